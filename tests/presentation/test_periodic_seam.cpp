// The seam of a grid whose columns go once round the globe: which grids make one turn, the
// column a copy starts at so that the seam leaves the window, and the row rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "velmora_presentation/periodic_seam.hpp"

namespace vp = velmora_presentation;

namespace {

// One row of n longitudes from `first` at `step` degrees (not reduced).
std::vector<float> row(double first, double step, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t c = 0; c < n; ++c) out[c] = static_cast<float>(first + step * static_cast<double>(c));
  return out;
}

// Columns marked inside the window [west, east] (reduced into (-180, 180]; west > east crosses
// 180), as a domain crop marks them.
std::vector<std::uint8_t> marks(const std::vector<float>& lon, double west, double east) {
  std::vector<std::uint8_t> out(lon.size(), 0);
  for (std::size_t c = 0; c < lon.size(); ++c) {
    double l = std::remainder(static_cast<double>(lon[c]), 360.0);
    if (l <= -180.0) l += 360.0;
    out[c] = (west <= east ? (west <= l && l <= east) : (l >= west || l <= east)) ? 1 : 0;
  }
  return out;
}

}  // namespace

TEST(PeriodicSeam, OneTurnGrids) {
  struct Case {
    std::string name;
    std::vector<float> lon;
    bool one_turn;
  };
  const Case cases[] = {
      {"1 degree from -179", row(-179.0, 1.0, 360), true},
      {"1 degree from 0", row(0.0, 1.0, 360), true},
      {"quarter degree from -180", row(-180.0, 0.25, 1440), true},
      {"east to west", row(180.0, -1.0, 360), true},
      {"stored 0 to 360 with 360 repeated", row(0.0, 1.0, 361), false},
      {"regional", row(-130.0, 0.5, 120), false},
      {"one column", row(0.0, 1.0, 1), false},
      {"no step", std::vector<float>(360, 5.0f), false},
      {"first step across the wrap, 179.5 then -180", {179.5f, -180.0f, -179.5f, -179.0f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(vp::longitudes_make_one_turn(c.lon), c.one_turn) << c.name;
  std::vector<float> across(720);
  for (std::size_t c = 0; c < 720; ++c)
    across[c] = static_cast<float>(std::remainder(179.5 + 0.5 * static_cast<double>(c), 360.0));
  EXPECT_TRUE(vp::longitudes_make_one_turn(across)) << "the first step folded across 180";
}

TEST(PeriodicSeam, StartColumnMovesTheSeamOutOfTheWindow) {
  struct Case {
    std::string name;
    std::vector<float> lon;
    double west, east, centre;
    std::size_t start;
  };
  const Case cases[] = {
      // The sample's GFS layout (-179 .. 180): a window across 180 starts at 0 degrees.
      {"1 degree across 180", row(-179.0, 1.0, 360), 150.0, -150.0, 180.0, 179},
      {"quarter degree across 180", row(-180.0, 0.25, 1440), 170.0, -170.0, 180.0, 720},
      // A window away from the seam keeps the stored order.
      {"1 degree over Greenwich", row(-179.0, 1.0, 360), -30.0, 30.0, 0.0, 0},
      {"1 degree over North America", row(-179.0, 1.0, 360), -127.0, -66.0, -96.5, 0},
      // A grid stored from 0 has its seam at Greenwich.
      {"0 to 359 over Greenwich", row(0.0, 1.0, 360), -30.0, 30.0, 0.0, 181},
      {"0 to 359 across 180", row(0.0, 1.0, 360), 150.0, -150.0, 180.0, 0},
      // East-to-west columns: the jump is found the same way.
      {"east to west across 180", row(180.0, -1.0, 360), 150.0, -150.0, 180.0, 181},
      // Only the last or only the first column inside: the seam is at the window's edge.
      {"last column only", row(-179.0, 1.0, 360), 150.0, 180.0, 165.0, 0},
      {"first column only", row(-179.0, 1.0, 360), -179.5, -150.0, -165.0, 0},
      // Every column inside: there is no room for the seam.
      {"every column", row(-179.0, 1.0, 360), -180.0, 180.0, 0.0, 0},
      // A repeated last meridian joins across it already.
      {"0 to 360 repeated over Greenwich", row(0.0, 1.0, 361), -30.0, 30.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp::seam_free_start_column(c.lon, marks(c.lon, c.west, c.east), c.centre), c.start) << c.name;
  }
}

TEST(PeriodicSeam, StartColumnNeedsAJumpOutsideTheWindow) {
  const std::vector<float> lon = row(-179.0, 1.0, 360);
  // A centre whose opposite meridian lies inside the marked run gives no start.
  EXPECT_EQ(vp::seam_free_start_column(lon, marks(lon, 150.0, -150.0), 0.0), 0u);
  // Marks of the wrong length, or a centre that is not finite.
  EXPECT_EQ(vp::seam_free_start_column(lon, std::vector<std::uint8_t>(359, 1), 180.0), 0u);
  EXPECT_EQ(vp::seam_free_start_column(lon, marks(lon, 150.0, -150.0), std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(PeriodicSeam, WholeTurnCutStartsOppositeTheCentreAndClosesASeamTheFrameShows) {
  // A 1-degree grid from 0 to 359: the meridian opposite a centre of 0 is 180, column 181 the
  // first past it (relative longitudes jump from 180 to -179 there).
  const auto lon = row(0.0, 1.0, 360);
  const std::vector<std::uint8_t> all(360, 1);
  EXPECT_EQ(vp::whole_turn_seam_cut(lon, all, 0.0), (vp::SeamCut{181, true}));
  // A frame that leaves the opposite meridian out: turned, not closed.
  EXPECT_EQ(vp::whole_turn_seam_cut(lon, marks(lon, -60.0, 60.0), 0.0), (vp::SeamCut{181, false}));
  // A grid from -180 to 179 centred on 0: the seam is the grid's own, no turn; closed when shown.
  const auto dateline = row(-180.0, 1.0, 360);
  EXPECT_EQ(vp::whole_turn_seam_cut(dateline, all, 0.0), (vp::SeamCut{0, true}));
  EXPECT_EQ(vp::whole_turn_seam_cut(dateline, marks(dateline, -60.0, 60.0), 0.0), (vp::SeamCut{0, false}));
  // Not one turn, marks of the wrong length, a centre that is not finite: no cut.
  EXPECT_EQ(vp::whole_turn_seam_cut(row(0.0, 1.0, 359), std::vector<std::uint8_t>(359, 1), 0.0), vp::SeamCut{});
  EXPECT_EQ(vp::whole_turn_seam_cut(lon, std::vector<std::uint8_t>(359, 1), 0.0), vp::SeamCut{});
  EXPECT_EQ(vp::whole_turn_seam_cut(lon, all, std::numeric_limits<double>::quiet_NaN()), vp::SeamCut{});
}

TEST(PeriodicSeam, SeamCutRowsTurnAndRepeatTheFirstColumn) {
  const std::vector<int> values{0, 1, 2, 3, 10, 11, 12, 13};
  EXPECT_EQ(vp::seam_cut_rows(std::span<const int>(values), 4, {1, true}),
            (std::vector<int>{1, 2, 3, 0, 1, 11, 12, 13, 10, 11}));
  EXPECT_EQ(vp::seam_cut_rows(std::span<const int>(values), 4, {2, false}),
            (std::vector<int>{2, 3, 0, 1, 12, 13, 10, 11}));
  EXPECT_EQ(vp::seam_cut_rows(std::span<const int>(values), 4, {0, true}),
            (std::vector<int>{0, 1, 2, 3, 0, 10, 11, 12, 13, 10}));
  EXPECT_EQ(vp::seam_cut_rows(std::span<const int>(values), 4, {0, false}), values);
}

TEST(PeriodicSeam, RotatedRowsAreRolledCopies) {
  // Three rows of four columns; the start column 1 turns each row alike.
  std::vector<int> values{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
  vp::rotate_grid_rows(std::span<int>(values), 4, 1);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 0, 11, 12, 13, 10, 21, 22, 23, 20}));
  // Start 0 or past the row, or no columns, leaves the values.
  for (const std::size_t start : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
    std::vector<int> same{0, 1, 2, 3};
    vp::rotate_grid_rows(std::span<int>(same), 4, start);
    EXPECT_EQ(same, (std::vector<int>{0, 1, 2, 3})) << start;
  }
  std::vector<int> none{1, 2};
  vp::rotate_grid_rows(std::span<int>(none), 0, 1);
  EXPECT_EQ(none, (std::vector<int>{1, 2}));
}

// A plate carree frame's x along rows cut round the globe run on across the meridian opposite
// the centre: the frame centred on 0 with a grid from -179 to 180 closed by its first column
// again (x 180, then the wrap's -179 taken as 181); centred on 180 with the cut starting at 0
// (the wrap puts its first column at 180, taken as -180); rows unwrapped each from its middle;
// a missing x passed over; a trailing part shorter than a row left as it is.
TEST(PeriodicSeam, UnwrappedTurnRowsRunOnAcrossTheSeam) {
  struct Case {
    std::vector<double> x;
    std::size_t nx;
    std::vector<double> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {{-179, -90, 0, 90, 180, -179}, 6, {-179, -90, 0, 90, 180, 181}},
      {{180, -90, 0, 90, 179, 180}, 6, {-180, -90, 0, 90, 179, 180}},
      {{-135, -45, 45, 135, 135, -135, -45, 45}, 4, {-135, -45, 45, 135, -225, -135, -45, 45}},
      {{-179, nan, 0, 90, 180, -179}, 6, {-179, nan, 0, 90, 180, 181}},
      {{100, 180, -170, -100, 7}, 2, {100, 180, -170, -100, 7}},
  };
  for (const Case& c : cases) {
    std::vector<double> x = c.x;
    vp::unwrap_turn_rows(std::span<double>(x), c.nx);
    ASSERT_EQ(x.size(), c.want.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::isnan(c.want[i]))
        EXPECT_TRUE(std::isnan(x[i])) << i;
      else
        EXPECT_DOUBLE_EQ(x[i], c.want[i]) << "case of " << c.x.size() << " values, index " << i;
    }
  }
}

// Rows of a grid cut round the globe (4 columns a turn, the first repeated a turn on: 5 per row)
// led and followed by columns copied a turn west and east: longitudes (turn 360) continue the
// repetition, values (turn 0) repeat; no copies, a period of 0 or one longer than the row leave
// the values as they are; a trailing part shorter than a row is dropped.
TEST(PeriodicSeam, TurnCopiedRowsContinueTheRepetition) {
  const std::vector<double> lon{-135, -45, 45, 135, 225, -135, -45, 45, 135, 225};
  EXPECT_EQ(vp::turn_copied_rows(std::span<const double>(lon), 5, 4, {2, 3}, 360.0),
            (std::vector<double>{-315, -225, -135, -45, 45, 135, 225, 315, 405, 495,  //
                                 -315, -225, -135, -45, 45, 135, 225, 315, 405, 495}));
  const std::vector<int> values{0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 9};
  EXPECT_EQ(vp::turn_copied_rows(std::span<const int>(values), 5, 4, {1, 1}, 0),
            (std::vector<int>{3, 0, 1, 2, 3, 0, 1, 7, 4, 5, 6, 7, 4, 5}));
  // Copies past a whole turn keep counting turns.
  EXPECT_EQ(vp::turn_copied_rows(std::span<const double>(lon).first(5), 5, 4, {5, 0}, 360.0),
            (std::vector<double>{-585, -495, -405, -315, -225, -135, -45, 45, 135, 225}));
  const std::vector<int> row{1, 2, 3};
  EXPECT_EQ(vp::turn_copied_rows(std::span<const int>(row), 3, 3, {0, 0}, 0), row);
  EXPECT_EQ(vp::turn_copied_rows(std::span<const int>(row), 3, 0, {1, 1}, 0), row);
  EXPECT_EQ(vp::turn_copied_rows(std::span<const int>(row), 3, 4, {1, 1}, 0), row);
}
