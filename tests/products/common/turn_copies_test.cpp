// The columns a grid cut round the globe needs a turn west and east of its rows on a plate
// carree frame wider than the turn (common::turn_copies_reaching_frame).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "velmora_products/common/frame_window.hpp"

namespace {

namespace vr = velmora_render;
using velmora_presentation::TurnCopies;
using velmora_products::common::turn_copies_reaching_frame;

// The x of one row of 73 columns every 5 degrees from -180 to 180 (a turn closed by its first
// column again).
std::vector<double> turn_row() {
  std::vector<double> x;
  for (int i = 0; i <= 72; ++i) x.push_back(-180.0 + 5.0 * i);
  return x;
}

TEST(TurnCopies, EnoughColumnsToPassTheFramesEdgesAtMostATurn) {
  struct Case {
    const char* name;
    vr::ProjectionKind kind;
    std::vector<double> x;
    vr::FrameExtent frame;
    TurnCopies want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> with_nan = turn_row();
  with_nan[3] = nan;
  std::vector<double> short_row = turn_row();
  short_row.pop_back();
  short_row.pop_back();  // -180 .. 175: under a turn
  const std::vector<Case> cases{
      // 12 degrees past each side: 3 columns of 5 degrees reach past, one more passes the edge.
      {"frame 12 degrees wider each way", vr::ProjectionKind::PlateCarree, turn_row(), {-192, 192, -95, 95}, {4, 4}},
      {"only the west side", vr::ProjectionKind::PlateCarree, turn_row(), {-190, 180, -95, 95}, {3, 0}},
      {"a missing x passed over", vr::ProjectionKind::PlateCarree, with_nan, {-192, 192, -95, 95}, {4, 4}},
      {"at most a turn", vr::ProjectionKind::PlateCarree, turn_row(), {-1000, 180, -95, 95}, {72, 0}},
      {"frame within the grid", vr::ProjectionKind::PlateCarree, turn_row(), {-170, 170, -95, 95}, {}},
      {"grid under a turn", vr::ProjectionKind::PlateCarree, short_row, {-192, 192, -95, 95}, {}},
      {"another projection", vr::ProjectionKind::LambertConformal, turn_row(), {-192, 192, -95, 95}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_copies_reaching_frame(c.kind, c.x, c.frame, 72), c.want) << c.name;
  EXPECT_EQ(turn_copies_reaching_frame(vr::ProjectionKind::PlateCarree, turn_row(), {-192, 192, -95, 95}, 0),
            TurnCopies{});
}

}  // namespace
