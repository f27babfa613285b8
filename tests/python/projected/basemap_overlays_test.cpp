// The projected basemap: line runs inside the keep box (runs of one dropped, nothing
// interpolated), whole rings kept by their box (touching counts), polygons kept with their
// near rings only, layer order, colours and roles carried, and the five counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmora_projected/basemap_overlays.hpp"

namespace {

namespace vr = velmora_render;
using velmora_projected::count_overlays;
using velmora_projected::project_line_layers;
using velmora_projected::project_polygon_layers;

// x = longitude, y = latitude: the boxes below read in degrees.
struct Identity final : velmora_projected::VertexProjection {
  // Skipping any real projection makes each projected point equal its input pair, so the
  // expectations below compare points with EXPECT_EQ and need no tolerance.
  vr::ProjectedPoint project(double lat, double lon) const noexcept override { return {lon, lat}; }
};

// A quiet NaN stands for a vertex with no finite position. The line case expects it kept inside a
// piece, and the polygon case expects an all-NaN ring dropped.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Frame 0..10 x 0..10: lines keep -1..11, polygons -5..15.
constexpr vr::FrameExtent kFrame{0.0, 10.0, 0.0, 10.0};

// Pairs are written longitude first, so {50, 2} is lon 50, lat 2. That puts it at x 50, outside
// the -1..11 line box.
vr::LonLatLine path(std::initializer_list<std::pair<double, double>> lon_lat) {
  vr::LonLatLine line;
  for (auto [lon, lat] : lon_lat) line.push_back({lon, lat});
  return line;
}

// Builds a closed five-point ring that repeats its first corner. For example, square(1, 1, 2) runs
// (1,1),(3,1),(3,3),(1,3),(1,1). A kept ring therefore has size 5, which the polygon tests use to
// show rings are never cut.
vr::LonLatLine square(double x0, double y0, double side) {
  return path({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}});
}

// Each case lists the piece sizes it expects. In the second case, (50, 2) falls outside -1..11, so
// (1,1),(2,2) and (3,3),(4,4) become two pieces of two points each.
TEST(ProjectedBasemapLines, RunsSplitAtOutsideVertices) {
  struct Case {
    const char* name;
    vr::LonLatLine line;
    std::vector<std::size_t> piece_sizes;
  };
  // In the third case every inside run is a single vertex, so no piece survives. In the 'just
  // beyond' case, -1.0001 misses the box by 0.0001, so only the last two vertices form a piece.
  const std::vector<Case> cases = {
      {"all inside: one piece", path({{1, 1}, {2, 2}, {3, 3}}), {3}},
      {"leaves and re-enters: two pieces", path({{1, 1}, {2, 2}, {50, 2}, {3, 3}, {4, 4}}), {2, 2}},
      {"inside, outside, inside: runs of one dropped", path({{1, 1}, {50, 1}, {2, 2}, {60, 2}, {3, 3}}), {}},
      {"box edge is inside", path({{-1, -1}, {11, 11}}), {2}},
      {"just beyond the edge is outside", path({{-1.0001, 5}, {5, 5}, {6, 5}}), {2}},
      {"NaN vertex is kept", path({{1, 1}, {kNaN, kNaN}, {2, 2}}), {3}},
      {"all outside", path({{20, 20}, {30, 30}}), {}},
  };
  for (const auto& c : cases) {
    // There is one layer holding one line. Its colour, width 2 and State role must be copied onto
    // every piece the line yields.
    const std::vector<vr::StyledLonLatLayer> layers = {{{c.line}, {1, 2, 3, 4}, 2, vr::LineRole::State}};
    const auto out = project_line_layers(Identity{}, kFrame, layers);
    std::vector<std::size_t> sizes;
    for (const auto& piece : out) {
      sizes.push_back(piece.points.size());
      EXPECT_EQ(piece.color, (vr::Rgba{1, 2, 3, 4})) << c.name;
      EXPECT_EQ(piece.width, 2u) << c.name;
      EXPECT_EQ(piece.role, vr::LineRole::State) << c.name;
    }
    // Comparing the whole size list also checks the piece count and order. An empty expectation
    // means the loop above never runs, so no style check happens in that case.
    EXPECT_EQ(sizes, c.piece_sizes) << c.name;
  }
}

TEST(ProjectedBasemapLines, PiecesKeepLayerAndLineOrderWithoutInterpolation) {
  const std::vector<vr::StyledLonLatLayer> layers = {
      {{path({{1, 1}, {2, 1}}), path({{3, 3}, {4, 4}, {40, 4}, {5, 5}, {6, 6}})},
       {9, 9, 9, 255},
       1,
       vr::LineRole::Coast},
      {{path({{7, 7}, {8, 8}})}, {8, 8, 8, 255}, 1, vr::LineRole::County},
  };
  // The output is one flat list across layers. The first layer's two lines give three pieces,
  // because the second line splits at lon 40. The second layer then adds its single piece.
  const auto out = project_line_layers(Identity{}, kFrame, layers);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].points, (std::vector<vr::ProjectedPoint>{{1, 1}, {2, 1}}));
  // The piece ends at (4,4) with no point added where the line crosses x = 11, which shows nothing
  // is interpolated.
  EXPECT_EQ(out[1].points, (std::vector<vr::ProjectedPoint>{{3, 3}, {4, 4}}));
  EXPECT_EQ(out[2].points, (std::vector<vr::ProjectedPoint>{{5, 5}, {6, 6}}));
  EXPECT_EQ(out[3].role, vr::LineRole::County);
}

TEST(ProjectedBasemapPolygons, RingsKeptByTheirBoxPolygonsByTheirRings) {
  // Rings are assigned after construction so that the ring grouping can be set right beside them.
  vr::StyledLonLatPolygonLayer land{{}, {5, 6, 7, 255}, vr::PolygonRole::Land, {}};
  // Polygon 0: a near ring and a far ring; polygon 1: a ring touching the keep box at x = 15;
  // polygon 2: only far rings; polygon 3: one near ring.
  land.rings = {square(1, 1, 2),   square(100, 100, 1), square(15, 0, 3),
                square(200, 0, 1), square(-300, 0, 1),  square(4, 4, 1)};
  // Counts group rings in sequence: {2,1,2,1} takes rings 0-1, 2, 3-4 and 5. Polygon 2 has no ring
  // near the -5..15 box, so it vanishes and three fills remain.
  land.polygon_ring_counts = {2, 1, 2, 1};
  const auto out = project_polygon_layers(Identity{}, kFrame, {land});
  ASSERT_EQ(out.size(), 3u);
  // The far ring square(100, 100, 1) is dropped from polygon 0, leaving only its near ring.
  EXPECT_EQ(out[0].rings.size(), 1u);
  EXPECT_EQ(out[0].rings[0].front(), (vr::ProjectedPoint{1, 1}));
  // square(15, 0, 3) spans x 15..18. Its box meets the keep box only along x = 15, and touching is
  // enough to keep it.
  EXPECT_EQ(out[1].rings[0].front(), (vr::ProjectedPoint{15, 0}));
  EXPECT_EQ(out[2].rings[0].front(), (vr::ProjectedPoint{4, 4}));
  for (const auto& fill : out) {
    EXPECT_EQ(fill.color, (vr::Rgba{5, 6, 7, 255}));
    EXPECT_EQ(fill.role, vr::PolygonRole::Land);
    EXPECT_EQ(fill.rings.front().size(), 5u);  // never cut
  }
}

TEST(ProjectedBasemapPolygons, WithoutPolygonListEveryRingIsAPolygon) {
  const vr::StyledLonLatPolygonLayer lakes{
      {square(1, 1, 1), square(2, 2, 1), square(90, 90, 1)}, {1, 1, 1, 255}, vr::PolygonRole::Lake, {}};
  // With an empty ring-count list, each ring is its own polygon. The lake at (90, 90) is dropped,
  // leaving two single-ring fills.
  const auto out = project_polygon_layers(Identity{}, kFrame, {lakes});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rings.size(), 1u);
  EXPECT_EQ(out[1].rings.size(), 1u);
}

TEST(ProjectedBasemapPolygons, NaNRingsAndEmptyRingsAreDropped) {
  // Ring 0 is all NaN and ring 1 is empty. The count {3} groups all three rings into one polygon,
  // and only the square survives in it.
  const vr::StyledLonLatPolygonLayer ocean{{path({{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}), {}, square(1, 1, 1)},
                                           {1, 1, 1, 255},
                                           vr::PolygonRole::Ocean,
                                           {3}};
  const auto out = project_polygon_layers(Identity{}, kFrame, {ocean});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].rings.size(), 1u);
  EXPECT_EQ(out[0].rings[0].size(), 5u);
}

// Counting reads only sizes: 3+4 = 7 line points, 2 rings and 5+6 = 11 polygon points. The points
// themselves are left default-constructed.
TEST(ProjectedBasemapCounts, SumsOverLinesFillsRingsAndPoints) {
  std::vector<vr::ProjectedLineOverlay> lines(2);
  lines[0].points.resize(3);
  lines[1].points.resize(4);
  std::vector<vr::ProjectedPolygonFill> fills(1);
  fills[0].rings = {std::vector<vr::ProjectedPoint>(5), std::vector<vr::ProjectedPoint>(6)};
  const auto c = count_overlays(lines, fills);
  EXPECT_EQ(c.line_overlays, 2u);
  EXPECT_EQ(c.line_points, 7u);
  EXPECT_EQ(c.polygon_fills, 1u);
  EXPECT_EQ(c.polygon_rings, 2u);
  EXPECT_EQ(c.polygon_points, 11u);
}

}  // namespace
