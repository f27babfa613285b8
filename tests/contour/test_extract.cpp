// The extraction drivers: the cell walk and its skips, the whole-cell and clipped paths,
// upper-edge inclusion and open bins, output order, and the same output for any number of
// threads (checked against a literal serial walk).
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "velmora_contour/engine.hpp"

namespace {

using namespace velmora_contour;
// NaN and both infinities serve as the missing values in the skip tests below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A grid of nx x ny points at (c + shear r, r) with values f(c, r).
template <class F>
ScalarField2D field_of(std::size_t nx, std::size_t ny, F f, double shear = 0.0) {
  // Points and values are filled in the same row-major order, row outer and column inner, so the
  // value for (c, r) sits beside its point.
  std::vector<Point2> points;
  std::vector<double> values;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      points.push_back({static_cast<double>(c) + shear * static_cast<double>(r), static_cast<double>(r)});
      values.push_back(f(c, r));
    }
  }
  // Both factories succeed here because the loops always produce exactly nx * ny points and
  // values, so the unchecked dereferences hold.
  return *ScalarField2D::make(*ProjectedGrid::make(nx, ny, std::move(points)), std::move(values));
}

ScalarField2D constant_cell(double v) {
  // All four corners hold v, so the corner mean used as the centre value is also v and the cell's
  // five values sit in one bin.
  return field_of(2, 2, [v](std::size_t, std::size_t) { return v; });
}

// The walk exactly as written: levels outer, cells row-major inner; for bands the value
// range over centre and corners, the one-bin whole-cell case, else every overlapping bin.
std::vector<topology::ContourLayer> literal_isolines(const ScalarField2D& field, std::span<const double> levels) {
  const ContourEngine engine;
  std::vector<topology::ContourLayer> out;
  for (double level : levels) {
    topology::ContourLayer layer{level, {}};
    // Writing row + 1 < ny instead of row < ny - 1 keeps the loop empty for ny of 0 or 1 without
    // unsigned wrap-around.
    for (std::size_t row = 0; row + 1 < field.ny(); ++row) {
      for (std::size_t col = 0; col + 1 < field.nx(); ++col) {
        // col + 1 < nx and row + 1 < ny hold here, so cell_values always has a value to
        // dereference.
        const auto values = *field.cell_values(col, row);
        // A cell with any non-finite corner contributes nothing at this level, the skip the driver
        // must copy exactly.
        if (!std::isfinite(values[0]) || !std::isfinite(values[1]) || !std::isfinite(values[2]) ||
            !std::isfinite(values[3]))
          continue;
        const auto cell = *CellSample::of_cell(field, col, row);
        for (const auto& s : engine.contour_segments_for_cell(cell, level)) {
          // Each segment is tagged with its cell's col and row; the skip and order tests compare
          // on these.
          layer.segments.push_back({s.start, s.end, col, row});
        }
      }
    }
    // A layer is pushed for every level even when it has no segments, giving one layer per level
    // in input order.
    out.push_back(std::move(layer));
  }
  return out;
}

std::vector<BandPolygon> literal_bands(const ScalarField2D& field, const LevelBins& bins) {
  const ContourEngine engine;
  std::vector<BandPolygon> out;
  for (std::size_t row = 0; row + 1 < field.ny(); ++row) {
    for (std::size_t col = 0; col + 1 < field.nx(); ++col) {
      const auto values = *field.cell_values(col, row);
      bool finite = true;
      for (double v : values) finite = finite && std::isfinite(v);
      if (!finite) continue;
      const auto cell = *CellSample::of_cell(field, col, row);
      // Start from the centre so a centre outside the corners' range still widens lo..hi and can
      // bring in another bin.
      double lo = cell.centre_value, hi = cell.centre_value;
      for (double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
      std::vector<const LevelBin*> overlapping;
      for (const auto& b : bins.bins())
        if (b.overlaps(lo, hi)) overlapping.push_back(&b);
      // The whole-cell path needs exactly one overlapping bin and all values inside it; even a
      // single overlapping bin goes through fragments otherwise.
      if (overlapping.size() == 1 && cell.all_values_in_bin(*overlapping[0])) {
        // When full_cell_polygon gives nothing the cell yields no piece, and the continue means
        // the fragment path is not tried instead.
        if (auto p = cell.full_cell_polygon()) out.push_back({*p, overlapping[0]->index, col, row});
        continue;
      }
      for (const LevelBin* b : overlapping) {
        // Bins are visited in bins() order, so within one cell the pieces come out by ascending
        // bin index.
        for (auto& p : merge_fragments(engine.band_fragments_for_cell(cell, *b))) {
          out.push_back({p, b->index, col, row});
        }
      }
    }
  }
  return out;
}

TEST(ExtractIsolines, LayersFollowTheLevelsEvenWhenEmpty) {
  const ContourEngine engine;
  // Values c + r run 0..4, so -1 and 99 lie outside the field and cross no cell while 1.5 crosses
  // several.
  const auto field = field_of(3, 3, [](std::size_t c, std::size_t r) { return static_cast<double>(c + r); });
  EXPECT_TRUE(engine.extract_isolines(field, std::span<const double>{}).empty());
  const auto layers = engine.extract_isolines(field, *ContourLevels::make({-1.0, 1.5, 99.0}));
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].level, -1.0);
  EXPECT_TRUE(layers[0].segments.empty());  // never crossed
  EXPECT_EQ(layers[1].level, 1.5);
  EXPECT_FALSE(layers[1].segments.empty());
  EXPECT_EQ(layers[2].level, 99.0);
  EXPECT_TRUE(layers[2].segments.empty());
}

// Grids of 5x1, 1x5 and 0x0 have no cells, yet layers still match the levels and the fill keeps
// the bin set: thresholds 0, 1, 2 under Both make two finite bins plus one open bin below and one
// above, four in all.
TEST(ExtractDrivers, OneRowOrOneColumnGivesEmptyLayersAndCopiedBins) {
  const ContourEngine engine;
  const auto bins = *LevelBins::with_extend({0, 1, 2}, ExtendMode::Both);
  for (auto [nx, ny] : {std::pair<std::size_t, std::size_t>{5, 1}, {1, 5}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << nx << "x" << ny);
    const auto field = field_of(nx, ny, [](std::size_t c, std::size_t r) { return 0.1 * static_cast<double>(c + r); });
    const auto layers = engine.extract_isolines(field, *ContourLevels::make({0.15, 0.25}));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_TRUE(layers[0].segments.empty());
    EXPECT_TRUE(layers[1].segments.empty());
    const auto fill = engine.extract_filled_bands(field, bins);
    EXPECT_TRUE(fill.polygons().empty());
    EXPECT_EQ(fill.bins.size(), 4u);
    EXPECT_EQ(fill.thresholds, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(fill.extend, ExtendMode::Both);
  }
}

// Each of NaN, +inf and -inf must drop only the pieces of cell (0, 0), leaving every other segment
// and band piece equal and in the same order.
TEST(ExtractDrivers, ANonFiniteCornerSkipsOnlyItsCells) {
  // 4 x 3 points, values c + 10 r; the missing value sits at point (0, 0), a corner of cell
  // (0, 0) only.
  const auto full = field_of(4, 3, [](std::size_t c, std::size_t r) { return c + 10.0 * r; });
  const ContourEngine engine;
  // Under Neither the thresholds give two bins meeting at 4.5, the same value as the isoline
  // level.
  const auto bins = *LevelBins::with_extend({-100, 4.5, 100}, ExtendMode::Neither);
  for (double missing : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(missing);
    const auto holed =
        field_of(4, 3, [&](std::size_t c, std::size_t r) { return c == 0 && r == 0 ? missing : c + 10.0 * r; });
    const auto want = engine.extract_isolines(full, std::vector<double>{4.5});
    const auto got = engine.extract_isolines(holed, std::vector<double>{4.5});
    std::vector<ContourSegment> expected;
    for (const auto& s : want[0].segments)
      if (s.col != 0 || s.row != 0) expected.push_back(s);
    EXPECT_EQ(got[0].segments, expected);
    // The full field has exactly one segment in cell (0, 0), so the holed field must lose that one
    // and no more.
    EXPECT_EQ(expected.size() + 1, want[0].segments.size());

    std::vector<BandPolygon> expected_bands;
    for (const auto& p : engine.extract_filled_bands(full, bins).polygons())
      if (p.col != 0 || p.row != 0) expected_bands.push_back(p);
    EXPECT_EQ(engine.extract_filled_bands(holed, bins).polygons(), expected_bands);
  }
}

// Case table for a constant cell: the value, the extend mode and the bin index expected for the
// whole-cell polygon.
struct WholeCellCase {
  const char* name;
  double value;
  ExtendMode mode;
  int bin;  // -1: no polygon
};

// Bin indices count an open bin below first: Neither gives bin 0 from 0 and bin 1 from 10, Min
// adds bin 0 below so the finite bins become 1 and 2, Max adds bin 2 above, Both runs from 0 below
// to 3 above. A value on the top threshold goes to the open bin above when one exists, else to the
// last finite bin.
TEST(ExtractFilledBands, WholeCellsUpperEdgeInclusionAndOpenBins) {
  // Thresholds 0, 10, 20 on a constant unit cell: the cell's five values share one bin.
  const WholeCellCase cases[] = {
      {"inside a finite bin", 5, ExtendMode::Neither, 0},
      {"inner threshold starts its bin", 10, ExtendMode::Neither, 1},
      {"top threshold, no open bin above: last finite bin", 20, ExtendMode::Neither, 1},
      {"top threshold under Min: last finite bin", 20, ExtendMode::Min, 2},
      {"top threshold, open bin above: the open bin", 20, ExtendMode::Max, 2},
      {"top threshold under Both: the open bin", 20, ExtendMode::Both, 3},
      {"above the top without an open bin: nothing", 25, ExtendMode::Min, -1},
      {"below the first threshold without an open bin: nothing", -1, ExtendMode::Max, -1},
      {"below the first threshold with an open bin (NegInfinity edge)", -1e300, ExtendMode::Min, 0},
      {"far above with an open bin (PosInfinity edge)", 1e300, ExtendMode::Both, 3},
  };
  const ContourEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fill = engine.extract_filled_bands(constant_cell(c.value), *LevelBins::with_extend({0, 10, 20}, c.mode));
    if (c.bin < 0) {
      EXPECT_TRUE(fill.polygons().empty());
      continue;
    }
    ASSERT_EQ(fill.polygons().size(), 1u);
    EXPECT_EQ(fill.polygons()[0].bin_index, static_cast<std::size_t>(c.bin));
    // The whole-cell polygon is the cell's four corners in corner order, with no holes.
    EXPECT_EQ(fill.polygons()[0].polygon.exterior, (std::vector<Point2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_TRUE(fill.polygons()[0].polygon.holes.empty());
  }
}

TEST(ExtractFilledBands, StraddlingCellTakesTheTrianglePathForEveryOverlappingBin) {
  // 2 x 2 points with values (0, 0) on row 0 and (10, 10) on row 1: thresholds 0, 5, 10.
  const auto field = field_of(2, 2, [](std::size_t, std::size_t r) { return 10.0 * static_cast<double>(r); });
  // Corners give a centre value of 5, on the inner threshold, and on each side edge the value
  // climbs 0 to 10 over y 0..1, crossing 5 at y 0.5. So bin 0 fills the lower half, bin 1 the
  // upper, and the centre (0.5, 0.5) is a vertex of both.
  const auto bins = *LevelBins::with_extend({0, 5, 10}, ExtendMode::Neither);
  const auto fill = ContourEngine().extract_filled_bands(field, bins);
  ASSERT_EQ(fill.polygons().size(), 2u);
  EXPECT_EQ(fill.polygons()[0].bin_index, 0u);
  EXPECT_EQ(fill.polygons()[0].polygon.exterior, (std::vector<Point2>{{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0, 0.5}}));
  EXPECT_EQ(fill.polygons()[1].bin_index, 1u);
  EXPECT_EQ(fill.polygons()[1].polygon.exterior, (std::vector<Point2>{{0.5, 0.5}, {1, 0.5}, {1, 1}, {0, 1}, {0, 0.5}}));
}

TEST(ExtractFilledBands, DegenerateWholeCellGivesNothing) {
  // All four points at one place.
  auto grid = *ProjectedGrid::make(2, 2, std::vector<Point2>(4, Point2{3, 3}));
  const auto field = *ScalarField2D::make(std::move(grid), {1, 1, 1, 1});
  const auto bins = *LevelBins::with_extend({0, 2}, ExtendMode::Neither);
  EXPECT_TRUE(ContourEngine().extract_filled_bands(field, bins).polygons().empty());
}

// A smooth field with missing values and plateaus on thresholds, big enough for many chunks.
ScalarField2D big_field() {
  // Per point: NaN where (7c + 13r) % 997 == 0; the constant 2.0 over columns 301..319 and rows
  // 101..109; a smooth sine mix elsewhere. The shear 0.3 shifts row r by 0.3 r in x, so cells are
  // parallelograms.
  return field_of(
      701, 413,
      [](std::size_t c, std::size_t r) {
        if ((c * 7 + r * 13) % 997 == 0) return kNaN;
        if (c > 300 && c < 320 && r > 100 && r < 110) return 2.0;  // a plateau exactly on a threshold
        const double x = static_cast<double>(c) * 0.031, y = static_cast<double>(r) * 0.047;
        return 3.0 * std::sin(x) * std::cos(y) + 0.5 * std::sin(3.1 * x + 1.7 * y);
      },
      0.3);
}

TEST(ExtractDrivers, SameOutputAsTheLiteralWalkForAnyThreadCount) {
  const auto field = big_field();
  const std::vector<double> levels = {-3.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0};
  const auto bins = *LevelBins::with_extend({-2.0, -1.0, 0.0, 1.0, 2.0}, ExtendMode::Both);
  const ContourEngine engine;
  // The literal walks are serial and computed once; every thread count must then reproduce them
  // exactly, order included.
  const auto want_lines = literal_isolines(field, levels);
  const auto want_bands = literal_bands(field, bins);
  for (std::size_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // The cap lasts while limit lives, so it lifts at the end of each iteration before the next
    // count is set.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    EXPECT_TRUE(engine.extract_isolines(field, levels) == want_lines);
    const auto fill = engine.extract_filled_bands(field, bins);
    EXPECT_TRUE(fill.polygons() == want_bands);
  }
  // Unordered levels take the same walk without the bisection.
  const std::vector<double> shuffled = {1.0, -3.0, 0.5, 3.0};
  EXPECT_TRUE(engine.extract_isolines(field, shuffled) == literal_isolines(field, shuffled));
}

// Fields that stress the whole-cell test and the cell merge of the driver: values on the
// thresholds, saddles, grids whose cells collapse to segments or points, points a bit apart
// at map scale, and random values. The driver must give the literal walk's pieces exactly.
struct StressField {
  // A field described by per-point value and position functions, with the thresholds and extend
  // mode for its bins.
  const char* name;
  std::size_t nx;
  std::size_t ny;
  std::function<double(std::size_t, std::size_t)> value;
  std::function<Point2(std::size_t, std::size_t)> point;
  std::vector<double> thresholds;
  ExtendMode extend;
};

// A fixed xor-shift and multiply scramble, so the pseudo-random test values are the same on every
// run.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}
double unit(std::size_t c, std::size_t r, std::uint64_t salt) {
  // The top 53 bits times 2^-53 give a double in [0, 1); the salt separates independent streams
  // for the same (c, r).
  return static_cast<double>(mix((c * 1000003u + r) ^ salt) >> 11) * 0x1.0p-53;
}

TEST(ExtractDrivers, StressFieldsGiveTheLiteralWalkExactly) {
  const auto lattice = [](std::size_t c, std::size_t r) {
    return Point2{static_cast<double>(c), static_cast<double>(r)};
  };
  const std::vector<StressField> fields = {
      {"random values, a third on thresholds",
       60,
       45,
       [](std::size_t c, std::size_t r) {
         const double u = unit(c, r, 1);
         // For about a third of points floor(u * 5) * 0.5 - 1 yields one of -1, -0.5, 0, 0.5, 1,
         // exactly the thresholds; the rest spread uniformly over [-2, 2).
         return u < 0.33 ? std::floor(unit(c, r, 2) * 5.0) * 0.5 - 1.0 : 4.0 * u - 2.0;
       },
       lattice,
       {-1.0, -0.5, 0.0, 0.5, 1.0},
       ExtendMode::Both},
      {"checkerboard saddles, centres on a threshold",
       40,
       30,
       [](std::size_t c, std::size_t r) { return (c + r) % 2 == 0 ? 1.0 : -1.0; },
       lattice,
       {-0.5, 0.0, 0.5},
       ExtendMode::Neither},
      {"collapsed cells: every other column repeats its neighbour's points",
       50,
       40,
       [](std::size_t c, std::size_t r) { return std::sin(0.3 * c) + std::cos(0.2 * r); },
       [](std::size_t c, std::size_t r) {
         // Integer division makes columns 2k and 2k + 1 share x and every three rows share y, so
         // many cells have zero width or height, or collapse to a point.
         return Point2{static_cast<double>(c / 2), static_cast<double>(r / 3)};
       },
       {-1.0, 0.0, 1.0},
       ExtendMode::Both},
      {"map scale: 3 km cells near 5e6 m, points 1e-10 m apart",
       45,
       35,
       [](std::size_t c, std::size_t r) { return std::sin(0.17 * c) * std::cos(0.23 * r) + 0.3 * unit(c, r, 3); },
       [](std::size_t c, std::size_t r) {
         // Cells are 3000 wide, and the 1e-10 and 2.5e-10 offsets break exact repeats in x and y
         // by less than the 1e-9 repeat tolerance.
         return Point2{-4.9e6 + 3000.0 * c + 1e-10 * (r % 3), 3.1e6 + 3000.0 * r + 2.5e-10 * (c % 2)};
       },
       {-0.6, -0.2, 0.0, 0.2, 0.6},
       ExtendMode::Max},
      {"points jittered below the point tolerance",
       40,
       40,
       [](std::size_t c, std::size_t r) { return 2.0 * unit(c, r, 4) - 1.0; },
       [](std::size_t c, std::size_t r) {
         // Each coordinate is shifted by under 4e-10, so neighbouring cells share corners only up
         // to that jitter.
         return Point2{0.5 * c + 4e-10 * unit(c, r, 5), 0.5 * r + 4e-10 * unit(c, r, 6)};
       },
       {-0.75, -0.25, 0.25, 0.75},
       ExtendMode::Min},
  };
  const ContourEngine engine;
  for (const StressField& f : fields) {
    SCOPED_TRACE(f.name);
    std::vector<Point2> points;
    std::vector<double> values;
    for (std::size_t r = 0; r < f.ny; ++r) {
      for (std::size_t c = 0; c < f.nx; ++c) {
        points.push_back(f.point(c, r));
        values.push_back(f.value(c, r));
      }
    }
    const auto field = *ScalarField2D::make(*ProjectedGrid::make(f.nx, f.ny, std::move(points)), std::move(values));
    const auto bins = *LevelBins::with_extend(f.thresholds, f.extend);
    const auto want = literal_bands(field, bins);
    const auto fill = engine.extract_filled_bands(field, bins);
    // The counts are compared first so a mismatch reports the sizes before the full,
    // order-sensitive comparison.
    EXPECT_EQ(fill.piece_count(), want.size());
    EXPECT_TRUE(fill.polygons() == want);
  }
}

TEST(FillTopology, PiecesReadTheSameWhateverTheBlocks) {
  // Two blockings of the same three pieces: equal, with the same polygons.
  FillTopology one;
  // Each piece's first number is its ring's start within its block's points and the second its
  // length: one block holds rings at 0..2, 3..6 and 7..9.
  one.blocks.push_back({{{0, 3, 0, 0, 0}, {3, 4, 1, 1, 0}, {7, 3, 1, 2, 0}},
                        {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {2, 0}, {3, 0}, {3, 1}}});
  FillTopology two;
  // The second block begins with two {9, 9} points no piece refers to, so its rings start at 2 and
  // 6; equality must follow the rings alone.
  two.blocks.push_back({{{0, 3, 0, 0, 0}}, {{0, 0}, {1, 0}, {0, 1}}});
  two.blocks.push_back(
      {{{2, 4, 1, 1, 0}, {6, 3, 1, 2, 0}}, {{9, 9}, {9, 9}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {2, 0}, {3, 0}, {3, 1}}});
  EXPECT_EQ(one.piece_count(), 3u);
  EXPECT_EQ(two.piece_count(), 3u);
  EXPECT_TRUE(one == two);
  const auto polygons = two.polygons();
  ASSERT_EQ(polygons.size(), 3u);
  EXPECT_EQ(polygons[1].polygon.exterior, (std::vector<Point2>{{1, 0}, {2, 0}, {2, 1}, {1, 1}}));
  EXPECT_EQ(polygons[1].bin_index, 1u);
  EXPECT_EQ(polygons[2].col, 2u);
  std::size_t seen = 0;
  two.for_each_piece([&](const BandPiece& piece, std::span<const Point2> ring) {
    EXPECT_EQ(ring.size(), piece.count);
    EXPECT_EQ(ring.front(), polygons[seen].polygon.exterior.front());
    ++seen;
  });
  EXPECT_EQ(seen, 3u);
  // Index 8 of the second block is the last point of the third ring, so only that ring changes.
  two.blocks[1].points[8] = {3, 2};  // the last ring differs
  EXPECT_FALSE(one == two);
}

TEST(ExtractDrivers, OutputFollowsRowsThenColumnsThenBins) {
  const auto field = big_field();
  const ContourEngine engine;
  // Within each layer segments must not go back in row, or in column within a row; equal cells may
  // repeat.
  for (const auto& layer : engine.extract_isolines(field, std::vector<double>{-1.0, 0.7})) {
    for (std::size_t i = 1; i < layer.segments.size(); ++i) {
      const auto& a = layer.segments[i - 1];
      const auto& b = layer.segments[i];
      ASSERT_TRUE(a.row < b.row || (a.row == b.row && a.col <= b.col)) << i;
    }
  }
  // Band pieces must follow row, then column, then bin index, the order the literal walk produces.
  const auto fill = engine.extract_filled_bands(field, *LevelBins::with_extend({-1.0, 0.0, 1.0}, ExtendMode::Both));
  const auto pieces = fill.polygons();
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const auto& a = pieces[i - 1];
    const auto& b = pieces[i];
    ASSERT_TRUE(a.row < b.row || (a.row == b.row && (a.col < b.col || (a.col == b.col && a.bin_index <= b.bin_index))))
        << i;
  }
}

}  // namespace
