// The per-cell operations: isoline cases with the saddle rule and tolerances, value clipping,
// band fragments, the whole-cell polygon, the in-bin test and fragment merging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmora_contour/engine.hpp"

namespace {

using namespace velmora_contour;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The unit square with corners 0 = (0, 0), 1 = (1, 0), 2 = (1, 1), 3 = (0, 1).
CellSample unit_cell(std::array<double, 4> values, double scale = 1.0) {
  // Quiet NaN stands for a missing sample, used both as a corner value and as an overridden centre
  // value.
  return CellSample::from_corners({{{0, 0}, {scale, 0}, {scale, scale}, {0, scale}}}, values);
}

// Crossings of level 0.5 on 0/1 corners are the edge midpoints.
constexpr Point2 kE0{0.5, 0}, kE1{1, 0.5}, kE2{0.5, 1}, kE3{0, 0.5};

// One table row: a label for SCOPED_TRACE, the four corner values, the level, and the segments
// expected in order and direction.
struct SegmentCase {
  const char* name;
  std::array<double, 4> values;
  double level;
  std::vector<CellSegment> segments;
};

// The count is asserted first so the loop never indexes past either list; 1e-15 absorbs
// interpolation rounding, but each segment's order and direction must match.
void expect_segments(const CellSegments& got, const std::vector<CellSegment>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].start.x, want[i].start.x, 1e-15);
    EXPECT_NEAR(got[i].start.y, want[i].start.y, 1e-15);
    EXPECT_NEAR(got[i].end.x, want[i].end.x, 1e-15);
    EXPECT_NEAR(got[i].end.y, want[i].end.y, 1e-15);
  }
}

// Worked numbers for the last row: edge 0 runs from corner 0 (value 0) to corner 1 (value 4), so
// level 1 lies at t = (1 - 0) / (4 - 0) = 0.25, giving (0.25, 0); in the level-0.6 saddle, the
// crossing on edge 3 lies 0.4 of the way from corner 0 (value 1) toward corner 3 (value 0), hence
// (0, 0.4).
TEST(ContourSegmentsForCell, EveryCaseOfTheMarchingSquaresTable) {
  // Case index bit k = corner k at or above the level; a case and its complement share the
  // same edge pair, segment from the first edge's crossing to the second's.
  const SegmentCase cases[] = {
      {"0 all below", {0, 0, 0, 0}, 0.5, {}},
      {"1", {1, 0, 0, 0}, 0.5, {{kE3, kE0}}},
      {"2", {0, 1, 0, 0}, 0.5, {{kE0, kE1}}},
      {"3", {1, 1, 0, 0}, 0.5, {{kE3, kE1}}},
      {"4", {0, 0, 1, 0}, 0.5, {{kE1, kE2}}},
      {"5 saddle, centre 0.5 counts as above: around corners 1 and 3", {1, 0, 1, 0}, 0.5, {{kE0, kE1}, {kE2, kE3}}},
      {"6", {0, 1, 1, 0}, 0.5, {{kE0, kE2}}},
      {"7", {1, 1, 1, 0}, 0.5, {{kE3, kE2}}},
      {"8", {0, 0, 0, 1}, 0.5, {{kE3, kE2}}},
      {"9", {1, 0, 0, 1}, 0.5, {{kE0, kE2}}},
      {"10 saddle, centre above: around corners 0 and 2", {0, 1, 0, 1}, 0.5, {{kE3, kE0}, {kE1, kE2}}},
      {"11", {1, 1, 0, 1}, 0.5, {{kE1, kE2}}},
      {"12", {0, 0, 1, 1}, 0.5, {{kE3, kE1}}},
      {"13", {1, 0, 1, 1}, 0.5, {{kE0, kE1}}},
      {"14", {0, 1, 1, 1}, 0.5, {{kE3, kE0}}},
      {"15 all at or above", {1, 1, 1, 1}, 0.5, {}},
      {"level on every corner counts as above: case 15", {0.5, 0.5, 0.5, 0.5}, 0.5, {}},
      {"5 saddle, centre 0.5 below level 0.6: around corners 0 and 2",
       {1, 0, 1, 0},
       0.6,
       {{{0, 0.4}, {0.4, 0}}, {{1, 0.6}, {0.6, 1}}}},
      {"10 saddle, centre below: around corners 1 and 3",
       {0, 1, 0, 1},
       0.6,
       {{{0.6, 0}, {1, 0.4}}, {{0.4, 1}, {0, 0.6}}}},
      {"NaN corner counts as below and its edges have no crossing", {kNaN, 0, 0, 0}, -1, {}},
      {"edge values 0.9e-9 apart have no crossing: the segment is dropped", {0.5, 0.5 - 0.9e-9, 0, 0}, 0.5, {}},
      {"a crossing interpolates from the edge's first corner", {0, 4, 4, 0}, 1, {{{0.25, 0}, {0.25, 1}}}},
  };
  const ContourEngine engine;
  for (const auto& c : cases) {
    // All rows share one loop, so the trace attaches the row's label to any failure raised inside
    // expect_segments.
    SCOPED_TRACE(c.name);
    expect_segments(engine.contour_segments_for_cell(unit_cell(c.values), c.level), c.segments);
  }
}

TEST(ContourSegmentsForCell, NaNCentreCountsAsBelowAndTinySegmentsAreDropped) {
  const ContourEngine engine;
  CellSample saddle = unit_cell({1, 0, 1, 0});
  // Overwriting the centre with NaN gives the same pairing as a centre below the level (compare
  // the level-0.6 case 5 row): segments cut off corners 0 and 2.
  saddle.centre_value = kNaN;
  expect_segments(engine.contour_segments_for_cell(saddle, 0.5), {{kE3, kE0}, {kE1, kE2}});
  // A cell 1e-10 wide: the segment's squared length (about 5e-21) is at most 1e-18.
  EXPECT_EQ(engine.contour_segments_for_cell(unit_cell({1, 0, 0, 0}, 1e-10), 0.5).size(), 0u);
  // 1e-8 wide: squared length 5e-17 is kept.
  EXPECT_EQ(engine.contour_segments_for_cell(unit_cell({1, 0, 0, 0}, 1e-8), 0.5).size(), 1u);
}

// One clip row: input polygon with per-vertex values, the side of the threshold to keep, and the
// expected output in order.
struct ClipCase {
  const char* name;
  std::vector<ValuedPoint> in;
  ClipSide side;
  double threshold;
  std::vector<ValuedPoint> out;
};

// Trace of the second row: traversal starts with the closing edge c to a; c is kept and a is not,
// so crossing (0, 1) comes first, then edge a to b enters at (1, 0) followed by b, then c.
TEST(ClipPolygon, SutherlandHodgmanOverValues) {
  const ValuedPoint a{{0, 0}, 0}, b{{2, 0}, 2}, c{{0, 2}, 2};
  // t is 0.25e-9 above 1 and 0.25e-9 below 1 + 0.5e-9, so both ends of edge a to b in the last row
  // lie within 1e-9 of it and the crossing lands on (0, 0), not an interpolated point.
  const double t = 1.0 + 0.25e-9;
  const ClipCase cases[] = {
      {"empty", {}, ClipSide::AtOrAbove, 1, {}},
      {"at or above: one corner cut off", {a, b, c}, ClipSide::AtOrAbove, 1, {{{0, 1}, 1}, {{1, 0}, 1}, b, c}},
      {"below: the complement", {a, b, c}, ClipSide::Below, 1, {{{0, 1}, 1}, a, {{1, 0}, 1}}},
      {"at or below keeps values equal to the threshold", {a, b, c}, ClipSide::AtOrBelow, 2, {a, b, c}},
      {"below drops them; crossings clamp onto the vertices",
       {a, b, c},
       ClipSide::Below,
       2,
       {{{0, 2}, 2}, a, {{2, 0}, 2}}},
      {"all outside", {a, b, c}, ClipSide::AtOrAbove, 3, {}},
      {"values within 1e-9: the crossing is the edge's end first in (x, y) order",
       {{{0, 0}, 1}, {{1, 0}, 1 + 0.5e-9}, {{0, 1}, 3}},
       ClipSide::AtOrAbove,
       t,
       {{{0, 1 - (t - 3) / -2 * 1}, t}, {{0, 0}, t}, {{1, 0}, 1 + 0.5e-9}, {{0, 1}, 3}}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto got = clip_polygon(cs.in, cs.side, cs.threshold);
    // Values are compared exactly because every emitted crossing carries the threshold itself, as
    // the expected rows show.
    ASSERT_EQ(got.size(), cs.out.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].point.x, cs.out[i].point.x, 1e-15) << i;
      EXPECT_NEAR(got[i].point.y, cs.out[i].point.y, 1e-15) << i;
      EXPECT_EQ(got[i].value, cs.out[i].value) << i;
    }
  }
  // A NaN value is never kept: only the crossings (at the vertex's neighbours) carry it over.
  const auto got = clip_polygon(std::vector<ValuedPoint>{{{0, 0}, kNaN}, b, c}, ClipSide::AtOrAbove, 0);
  for (const auto& v : got) EXPECT_FALSE(std::isnan(v.value));
}

// Copies a fragment's points into a vector so rings can be compared with ==.
std::vector<Point2> ring_of(const FragmentRing& r) { return {r.begin(), r.end()}; }

TEST(BandFragmentsForCell, TriangleSplitOfTheStraddlingUnitCell) {
  // Corner values (0, 0, 10, 10), thresholds (0, 5, 10), Neither: bins [0, 5) and [5, 10].
  const auto bins = *LevelBins::with_extend({0, 5, 10}, ExtendMode::Neither);
  const CellSample cell = unit_cell({0, 0, 10, 10});
  const ContourEngine engine;
  const Point2 c0{0, 0}, c1{1, 0}, c2{1, 1}, c3{0, 1}, centre{0.5, 0.5}, m1{1, 0.5}, m3{0, 0.5};

  // The centre sits exactly at the excluded edge 5, so the Below clip drops it and re-adds it as a
  // crossing clamped onto its own position, which is why the first two rings start at the centre.
  const CellFragments lower = engine.band_fragments_for_cell(cell, bins.bins()[0]);
  // Triangle (corner 2, corner 3, centre) lies wholly at or above 5: nothing from it.
  ASSERT_EQ(lower.size(), 3u);
  EXPECT_EQ(ring_of(lower[0]), (std::vector<Point2>{centre, c0, c1}));
  EXPECT_EQ(ring_of(lower[1]), (std::vector<Point2>{centre, c1, m1}));
  EXPECT_EQ(ring_of(lower[2]), (std::vector<Point2>{m3, c0, centre}));
  // Triangles 0 and 1 share edge centre to corner 1, and triangles 0 and 2 share centre to corner
  // 0; both cancel, leaving one ring.
  const auto lower_merged = merge_fragments(lower);
  ASSERT_EQ(lower_merged.size(), 1u);
  // Corner 0, corner 1, the midpoint of edge 1, the centre (a collinear vertex that stays),
  // the midpoint of edge 3.
  EXPECT_EQ(lower_merged[0].exterior, (std::vector<Point2>{c0, c1, m1, centre, m3}));
  EXPECT_TRUE(lower_merged[0].holes.empty());

  // The upper bin includes 10, so triangle 2 (values 10, 10, 5) stays whole and merges with the
  // upper halves of triangles 1 and 3.
  const auto upper_merged = merge_fragments(engine.band_fragments_for_cell(cell, bins.bins()[1]));
  ASSERT_EQ(upper_merged.size(), 1u);
  EXPECT_EQ(upper_merged[0].exterior, (std::vector<Point2>{centre, m1, c2, c3, m3}));
}

TEST(BandFragmentsForCell, OpenEdgesDoNotClipAndEmptyBinsGiveNothing) {
  const auto both = *LevelBins::with_extend({0, 5}, ExtendMode::Both);  // (-inf,0) [0,5) [5,+inf)
  const ContourEngine engine;
  // Corner values 1 to 4 all lie in [0, 5), so the open-ended bins hold nothing and the middle bin
  // keeps all four fan triangles unclipped, together covering the unit square.
  const CellSample cell = unit_cell({1, 2, 3, 4});
  EXPECT_EQ(engine.band_fragments_for_cell(cell, both.bins()[0]).size(), 0u);
  EXPECT_EQ(engine.band_fragments_for_cell(cell, both.bins()[2]).size(), 0u);
  const CellFragments all = engine.band_fragments_for_cell(cell, both.bins()[1]);
  ASSERT_EQ(all.size(), 4u);  // every triangle whole
  double area = 0;
  for (const auto& f : all) area += std::abs(shoelace_area(f.span()));
  EXPECT_DOUBLE_EQ(area, 1.0);
  // With both edges infinite neither clip runs, so every fan triangle comes back whole.
  const LevelBin open_both{BinEdge::neg_infinity(), BinEdge::pos_infinity(), 0, true};
  EXPECT_EQ(engine.band_fragments_for_cell(cell, open_both).size(), 4u);
}

TEST(CellSample, FullCellPolygonAndDegenerateCells) {
  const auto square = unit_cell({0, 0, 0, 0}).full_cell_polygon();
  ASSERT_TRUE(square.has_value());
  EXPECT_EQ(square->exterior, (std::vector<Point2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_TRUE(square->holes.empty());
  // Two corners in one place: a triangle.
  const auto triangle = CellSample::from_corners({{{0, 0}, {1, 0}, {1, 0}, {0, 1}}}, {0, 0, 0, 0}).full_cell_polygon();
  ASSERT_TRUE(triangle.has_value());
  EXPECT_EQ(triangle->exterior.size(), 3u);
  // Area 1e-10 (at most 1e-9) and a point cell: none.
  EXPECT_FALSE(unit_cell({0, 0, 0, 0}, 1e-5).full_cell_polygon().has_value());
  // Value-initialised corners all sit at the origin: a point cell with no polygon.
  EXPECT_FALSE(CellSample::from_corners({}, {}).full_cell_polygon().has_value());
  // A bow tie has zero area.
  EXPECT_FALSE(CellSample::from_corners({{{0, 0}, {1, 1}, {1, 0}, {0, 1}}}, {}).full_cell_polygon().has_value());
}

// The NaN corner and the all-10 cell show that the upper edge counts only when include_upper is
// set and that NaN never lies in a bin.
TEST(CellSample, AllValuesInBinTestsTheCentreToo) {
  const LevelBin bin{BinEdge::at(0), BinEdge::at(10), 0, false};
  EXPECT_TRUE(unit_cell({1, 2, 3, 4}).all_values_in_bin(bin));
  EXPECT_FALSE(unit_cell({1, 2, 3, 10}).all_values_in_bin(bin));  // 10 is the excluded upper edge
  EXPECT_FALSE(unit_cell({1, 2, 3, kNaN}).all_values_in_bin(bin));
  CellSample odd = unit_cell({1, 2, 3, 4});
  // The corners pass on their own; only the overridden centre at the excluded edge makes the check
  // fail.
  odd.centre_value = 10.0;
  EXPECT_FALSE(odd.all_values_in_bin(bin));
  const LevelBin top{BinEdge::at(0), BinEdge::at(10), 0, true};
  EXPECT_TRUE(unit_cell({10, 10, 10, 10}).all_values_in_bin(top));
}

// Expected exterior rings are listed in output order; every case expects no holes.
struct MergeCase {
  const char* name;
  std::vector<std::vector<Point2>> fragments;
  std::vector<std::vector<Point2>> rings;
};

TEST(MergeFragments, SharedEdgesVanishAndBoundariesAreWalkedIntoRings) {
  const Point2 p00{0, 0}, p10{1, 0}, p11{1, 1}, p01{0, 1};
  // 1 + 1e-10 has the point key of 1; 1 + 0.6e-9 rounds to the next key.
  const Point2 near11{1 + 1e-10, 1}, apart11{1 + 0.6e-9, 1};
  // Trace of the three-fragment row: the three copies of edge a-b cancel, leaving b to c1, c1 to
  // a, a to c2 and c2 to b, which close into (b, c1, a, c2), and b to c3, c3 to a, which never
  // close.
  const Point2 a{0, 0}, b{2, 0}, c1{1, 1}, c2{1, -1}, c3{1, 2};
  const MergeCase cases[] = {
      {"two triangles of a square", {{p00, p10, p11}, {p00, p11, p01}}, {{p00, p10, p11, p01}}},
      {"shared edge in the same direction also vanishes", {{p00, p10, p11}, {p11, p00, p01}}, {{p00, p10, p11, p01}}},
      {"ends with the same point key cancel", {{p00, p10, p11}, {p00, near11, p01}}, {{p00, p10, p11, p01}}},
      {"ends with different keys do not cancel: both copies stay boundary edges",
       {{p00, p10, p11}, {p00, apart11, p01}},
       {{p00, p10, p11}, {p00, apart11, p01}}},
      {"disjoint fragments stay apart",
       {{p00, p10, p11}, {{5, 5}, {6, 5}, {6, 6}}},
       {{p00, p10, p11}, {{5, 5}, {6, 5}, {6, 6}}}},
      {"an edge counted three times vanishes and the open chain left over is discarded",
       {{a, b, c1}, {b, a, c2}, {a, b, c3}},
       {{b, c1, a, c2}}},
      {"collinear fragment: zero area, dropped", {{p00, p10, {2, 0}}}, {}},
      {"fragments of 2 or fewer points are skipped", {{p00, p10}, {p00, p00, p00}}, {}},
      {"repeated points are sanitised first", {{p00, p00, p10, p11, p00}}, {{p00, p10, p11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last row the doubled start and the closing repeat of (0, 0) go before merging,
    // leaving (0, 0), (1, 0), (1, 1).
    const auto got = merge_fragments(c.fragments);
    ASSERT_EQ(got.size(), c.rings.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].exterior, c.rings[i]) << i;
      EXPECT_TRUE(got[i].holes.empty());
    }
  }
}

}  // namespace

namespace {

// The fixed-size per-cell path against the vector forms on many random cells: the same
// fragments as clipping each triangle with clip_polygon, never more than 5 points per
// fragment (a triangle gains at most one vertex per clip), and the same merge.
TEST(BandFragmentsForCell, FixedListsAgreeWithTheVectorFormsOnRandomCells) {
  // A fixed seed for a xorshift generator, so every run draws the same 20000 cells.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  // Four thresholds with Both give five bins, the outer two open-ended, so clipped and unclipped
  // paths both run.
  const auto bins = *LevelBins::with_extend({-0.5, -0.1, 0.2, 0.6}, ExtendMode::Both);
  const ContourEngine engine;
  for (int i = 0; i < 20000; ++i) {
    // Each corner jitters within a unit square at (0, 0), (2, 0), (2, 2) or (0, 2), keeping
    // counterclockwise order.
    const std::array<Point2, 4> p = {
        {{next(), next()}, {2 + next(), next()}, {2 + next(), 2 + next()}, {next(), 2 + next()}}};
    // Some values sit exactly on thresholds.
    std::array<double, 4> v{};
    // About one value in ten is exactly the threshold 0.2, exercising the tie rules; the rest are
    // uniform in [-1, 1).
    for (double& x : v) x = next() < 0.1 ? 0.2 : 2 * next() - 1;
    const CellSample cell = CellSample::from_corners(p, v);
    for (const LevelBin& bin : bins.bins()) {
      std::vector<std::vector<Point2>> want;
      // The reference rebuilds each fan triangle (corner k, corner k + 1, centre) and clips it
      // with clip_polygon, skipping a clip whose edge is infinite.
      const ValuedPoint centre{cell.centre, cell.centre_value};
      for (int k = 0; k < 4; ++k) {
        std::vector<ValuedPoint> tri = {{p[k], v[k]}, {p[(k + 1) % 4], v[(k + 1) % 4]}, centre};
        if (bin.lower.kind == BinEdge::Kind::Value) tri = clip_polygon(tri, ClipSide::AtOrAbove, bin.lower.value);
        if (tri.size() < 3) continue;
        if (bin.upper.kind == BinEdge::Kind::Value)
          tri = clip_polygon(tri, bin.include_upper ? ClipSide::AtOrBelow : ClipSide::Below, bin.upper.value);
        if (tri.size() < 3) continue;
        std::vector<Point2> ring;
        for (const auto& q : tri) ring.push_back(q.point);
        // Sanitising and the kMinRingArea cut make the reference keep exactly the fragments the
        // engine must return, since counts are asserted equal.
        ring = sanitize_ring(ring);
        if (ring.size() > 2 && std::abs(shoelace_area(ring)) > kMinRingArea) want.push_back(ring);
      }
      const CellFragments got = engine.band_fragments_for_cell(cell, bin);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < want.size(); ++k) {
        // Each of the two clips adds at most one vertex to a triangle, so 3 + 2 = 5 bounds every
        // fragment.
        EXPECT_LE(got[k].size(), 5u);
        ASSERT_EQ(ring_of(got[k]), want[k]);
      }
      // Merging must give identical polygons whether fed the fixed-size rings or plain vectors.
      ASSERT_EQ(merge_fragments(got), merge_fragments(want));
    }
  }
}

}  // namespace
