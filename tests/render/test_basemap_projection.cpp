// Basemap projection: line pieces cut at the frame, the geographic box and seams; the
// densification counts; the graticule and its switch; polygon rings kept or dropped; and rings
// cut at the seam meridian (a ring joined across the seam would smear its fill over the map).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../core/models/env_guard.hpp"
#include "velmora_render/geo/basemap_projection.hpp"
#include "velmora_render/geo/projected_map.hpp"

namespace velmora_render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Ring = std::vector<ProjectedPoint>;

ProjectionProjector plate_carree(double central) {
  return *ProjectionSpec{ProjectionSpec::PlateCarree{}}.build_projector(std::nullopt, central, {}, {});
}

ProjectionProjector robinson(double central) {
  return *ProjectionSpec{ProjectionSpec::Robinson{central}}.build_projector(std::nullopt, std::nullopt, {}, {});
}

BasemapProjectionContext context_for(const ProjectionProjector& projector, FrameExtent extent,
                                     BasemapScope scope = BasemapScope::Conus,
                                     std::optional<GeographicBounds> bounds = std::nullopt, double line_margin = 0.1,
                                     double polygon_margin = 0.5) {
  return BasemapProjectionContext::make(projector, extent, bounds, scope, line_margin, polygon_margin);
}

const FrameExtent kWorldDegrees{-180, 180, -90, 90};

std::vector<ProjectedLineOverlay> project_line(const BasemapProjectionContext& c, const LonLatLine& line) {
  std::vector<ProjectedLineOverlay> out;
  project_basemap_line(c, line, {1, 2, 3, 4}, 2, LineRole::Coast, out);
  return out;
}

double ring_area(const Ring& ring) {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % ring.size()];
    twice += a.first * b.second - b.first * a.second;
  }
  return std::fabs(twice) / 2.0;
}

double x_min_of(const Ring& r) {
  double v = r.at(0).first;
  for (const auto& p : r) v = std::min(v, p.first);
  return v;
}
double x_max_of(const Ring& r) {
  double v = r.at(0).first;
  for (const auto& p : r) v = std::max(v, p.first);
  return v;
}

// A closed lon/lat rectangle, counter-clockwise from its south-west corner.
LonLatLine box(double west, double east, double south, double north) {
  return {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}};
}

using velmora_models::testing::ScopedEnv;

TEST(BasemapContext, FramesJumpLimitAndSteps) {
  const auto c =
      context_for(plate_carree(0), {0, 10, 0, 20}, BasemapScope::Broad, GeographicBounds{0, 10, 0, 20}, 0.1, 0.5);
  EXPECT_EQ(c.line_frame, (FrameExtent{-0.5, 10.5, -1, 21}));
  EXPECT_EQ(c.polygon_frame, (FrameExtent{-2.5, 12.5, -5, 25}));
  EXPECT_DOUBLE_EQ(c.jump_limit, 0.3 * 22);
  EXPECT_EQ(c.line_step_deg, 0.9);
  EXPECT_EQ(c.polygon_step_deg, 1.5);
  ASSERT_TRUE(c.geographic_clip.has_value());
  // A global box clips nothing; negative and NaN margins count as 0; a small frame keeps the
  // jump limit at 0.3.
  const auto g = context_for(plate_carree(0), {0, 0.5, 0, 0.5}, BasemapScope::Global,
                             GeographicBounds{-180, 180, -90, 90}, -1.0, kNaN);
  EXPECT_FALSE(g.geographic_clip.has_value());
  EXPECT_EQ(g.line_frame, (FrameExtent{0, 0.5, 0, 0.5}));
  EXPECT_EQ(g.polygon_frame, (FrameExtent{0, 0.5, 0, 0.5}));
  EXPECT_DOUBLE_EQ(g.jump_limit, 0.3);
  EXPECT_EQ(g.line_step_deg, 1.25);
  EXPECT_EQ(g.polygon_step_deg, 2.0);
  EXPECT_EQ(basemap_line_step_deg(BasemapScope::Conus), 0.65);
  EXPECT_EQ(basemap_polygon_step_deg(BasemapScope::Conus), 1.0);
}

TEST(BasemapLines, PiecesOfWorkedExamples) {
  struct Case {
    const char* name;
    double central;
    FrameExtent extent;
    BasemapScope scope;
    LonLatLine line;
    std::vector<std::size_t> piece_sizes;
  };
  const std::vector<Case> cases = {
      // (179, 10) -> (-179, 10) goes the short way through 180: 4 steps of 0.5 degrees; on a
      // map centred at 0 the projected x jumps from 180 to -179.5, beyond the jump limit.
      {"date line segment, map centred at 0", 0, kWorldDegrees, BasemapScope::Conus, {{179, 10}, {-179, 10}}, {3, 2}},
      {"date line segment, map centred at 180", 180, kWorldDegrees, BasemapScope::Conus, {{179, 10}, {-179, 10}}, {5}},
      // Out of the frame at x > 10 (line frame 11 wide with margin 0.1) and back.
      {"leaves the frame and comes back",
       0,
       {-10, 10, -10, 10},
       BasemapScope::Conus,
       {{0, 0}, {20, 0}, {0, 1}},
       {18, 18}},
      // Steps of 1 degree (ceil(2 / 1.25) = 2): only (0, 0) lies in the half-degree frame.
      {"one point inside between two outside",
       0,
       {-0.5, 0.5, -0.5, 0.5},
       BasemapScope::Global,
       {{-2, 0}, {0, 0}, {2, 0}},
       {}},
      {"one vertex", 0, kWorldDegrees, BasemapScope::Conus, {{0, 0}}, {}},
      {"no vertex", 0, kWorldDegrees, BasemapScope::Conus, {}, {}},
      // ceil(10 / 1.25) = 8 steps after the first vertex.
      {"10 degrees on the Global scope", 0, kWorldDegrees, BasemapScope::Global, {{0, 0}, {10, 0}}, {9}},
      // A NaN vertex closes the piece; the finite vertex after it is not pushed either (its
      // segment starts at NaN), so the next piece starts one step later.
      {"NaN vertex splits the line",
       0,
       kWorldDegrees,
       BasemapScope::Global,
       {{0, 0}, {2, 0}, {kNaN, 0}, {4, 0}, {6, 0}},
       {3, 2}},
  };
  for (const auto& c : cases) {
    const auto ctx = context_for(plate_carree(c.central), c.extent, c.scope, std::nullopt, 0.1, 0.5);
    const auto out = project_line(ctx, c.line);
    ASSERT_EQ(out.size(), c.piece_sizes.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].points.size(), c.piece_sizes[i]) << c.name << " piece " << i;
      EXPECT_EQ(out[i].color, (Rgba{1, 2, 3, 4})) << c.name;
      EXPECT_EQ(out[i].width, 2u) << c.name;
      EXPECT_EQ(out[i].role, LineRole::Coast) << c.name;
    }
  }
}

TEST(BasemapLines, GeographicBoxCutsLines) {
  // Box -10..10 x -10..10 on a world frame: a parallel from -30 to 30 keeps only its inside part.
  const auto ctx =
      context_for(plate_carree(0), kWorldDegrees, BasemapScope::Global, GeographicBounds{-10, 10, -10, 10});
  const auto out = project_line(ctx, {{-30, 0}, {30, 0}});
  ASSERT_EQ(out.size(), 1u);
  for (const auto& [x, y] : out[0].points) EXPECT_LE(std::fabs(x), 10.0);
}

TEST(BasemapLines, ConicFrameAroundABoxKeepsLinesBeyondTheBox) {
  // Russia's box (13.7 E across the date line to 163.9 W, 38.7-83.7 N) on its regional Lambert
  // cone: the frame fitted around the box reaches far south of 38.7 N (China, Japan, Alaska
  // lie inside it), so lines there are kept and only the frame cuts; a plate carree frame of
  // the same box still clips to it (GeographicBoxCutsLines).
  const auto lambert = *ProjectionSpec{ProjectionSpec::LambertConformal{46.2, 76.2, 104.9}}.build_projector(
      std::nullopt, std::nullopt, {}, {});
  const GeographicBounds box{13.66, -163.9, 38.75, 83.66};
  FrameExtent frame{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double lon = 13.66; lon <= 196.1; lon += 1.0) {
    for (const double lat : {38.75, 83.66}) {
      const ProjectedXY p = lambert.project(lat, lon);
      frame = {std::min(frame.x_min, p.x), std::max(frame.x_max, p.x), std::min(frame.y_min, p.y),
               std::max(frame.y_max, p.y)};
    }
  }
  // Fitted to the map's aspect, the frame reaches 23.5 N on the central meridian.
  frame.y_min = lambert.project(23.5, 104.9).y;
  const auto ctx = context_for(lambert, frame, BasemapScope::Broad, box);
  EXPECT_FALSE(ctx.geographic_clip.has_value());
  // The 35 N parallel under the box's middle: inside the frame, south of the box.
  const ProjectedXY south = lambert.project(35.0, 105.0);
  ASSERT_TRUE(south.y > frame.y_min && south.y < frame.y_max);
  const auto out = project_line(ctx, {{100, 35}, {110, 35}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0].points.size(), 2u);
  // A plate carree box clips as before.
  EXPECT_TRUE(context_for(plate_carree(0), kWorldDegrees, BasemapScope::Broad, box).geographic_clip.has_value());
}

TEST(BasemapLines, DamagedLatitudeDensifiesBoundedly) {
  // A latitude of 1e300 (a damaged file) is densified with at most ceil(180 / 0.65) = 277
  // steps per segment instead of about 1e300 / 0.65, and projects clamped like any latitude.
  const auto ctx = context_for(plate_carree(0), kWorldDegrees);
  const auto out = project_line(ctx, {{0, 0}, {0, 1e300}});
  std::size_t points = 0;
  for (const auto& piece : out) points += piece.points.size();
  EXPECT_LE(points, 278u);
  EXPECT_GE(points, 2u);
  const auto rings = project_basemap_ring(ctx, LonLatLine{{0, 0}, {1, 0}, {0, 1e300}, {0, 0}});
  std::size_t ring_points = 0;
  for (const auto& r : rings) ring_points += r.size();
  EXPECT_LE(ring_points, 1u + 1u + 180u + 180u);
}

TEST(BasemapGraticule, Switch) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const std::vector<Case> cases = {
      {"1", true},        {"true", true}, {" Yes ", true}, {"ON", true}, {"on\t", true},   {"2", false},
      {"enabled", false}, {"", false},    {"off", false},  {"0", false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VELMORA_BASEMAP_GRATICULE", c.value);
    EXPECT_EQ(basemap_graticule_enabled(), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(BasemapGraticule, LinesOfEachScope) {
  struct Case {
    const char* name;
    BasemapScope scope;
    std::vector<std::size_t> sizes;  // parallels, then meridians
    Rgba color;
  };
  // Parallels start at -180, which a map centred at 0 draws at x = 180: the one-point piece is
  // dropped at the jump to -178 (or -179). Meridians run -80..80.
  std::vector<std::size_t> global(5, 180);
  global.insert(global.end(), 13, 81);
  std::vector<std::size_t> broad(8, 360);
  broad.insert(broad.end(), 19, 161);
  const std::vector<Case> cases = {
      {"Conus draws none", BasemapScope::Conus, {}, {}},
      {"Global", BasemapScope::Global, global, {42, 52, 66, 30}},
      {"Broad", BasemapScope::Broad, broad, {42, 52, 66, 24}},
  };
  for (const auto& c : cases) {
    const auto ctx = context_for(plate_carree(0), kWorldDegrees, c.scope);
    std::vector<ProjectedLineOverlay> out;
    project_graticule(ctx, c.scope, out);
    ASSERT_EQ(out.size(), c.sizes.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].points.size(), c.sizes[i]) << c.name << " line " << i;
      EXPECT_EQ(out[i].color, c.color) << c.name;
      EXPECT_EQ(out[i].width, 1u) << c.name;
      EXPECT_EQ(out[i].role, LineRole::Generic) << c.name;
    }
  }
}

TEST(BasemapGraticule, DrawnByTheBuilderOnlyWhenOnAndNotConus) {
  const std::vector<float> lat = {-80, -80, 80, 80};
  const std::vector<float> lon = {-10, 10, -10, 10};
  struct Case {
    const char* name;
    const char* env;
    BasemapScope scope;
    bool graticule;
  };
  const std::vector<Case> cases = {
      {"Conus with the switch on", "1", BasemapScope::Conus, false},
      {"Global with the switch on", "1", BasemapScope::Global, true},
      {"Broad with the switch on", "yes", BasemapScope::Broad, true},
      {"Global with the switch off", "enabled", BasemapScope::Global, false},
  };
  const std::vector<StyledLonLatLayer> lines = {{{{{0, 0}, {1, 1}}}, {9, 9, 9, 255}, 1, LineRole::Coast}};
  for (const auto& c : cases) {
    ScopedEnv env("VELMORA_BASEMAP_GRATICULE", c.env);
    ProjectedMapOptions o;
    o.projection = ProjectionSpec{ProjectionSpec::PlateCarree{}};
    o.basemap_scope = c.scope;
    o.basemap_style = BasemapStyle::Filled;
    auto map = build_projected_map_with_basemap(lat, lon, o, {lines, {}});
    ASSERT_TRUE(map.has_value()) << c.name;
    ASSERT_FALSE(map->line_overlays.empty()) << c.name;
    EXPECT_EQ(map->line_overlays.front().role == LineRole::Generic, c.graticule) << c.name;
    EXPECT_EQ(map->line_overlays.back().role, LineRole::Coast) << c.name;  // basemap lines come last
  }
}

TEST(BasemapPolygons, RingsKeptOrDropped) {
  struct Case {
    const char* name;
    FrameExtent extent;
    std::optional<GeographicBounds> bounds;
    double polygon_margin;
    LonLatLine ring;
    std::size_t kept;
  };
  const GeographicBounds plains{-100, -90, 30, 40};
  const std::vector<Case> cases = {
      {"outside the box, inside the frame", {-10, 110, 0, 60}, plains, 0.5, box(0, 5, 30, 35), 0},
      {"inside the box, beyond the polygon frame", {-1, 1, 34, 36}, plains, 0.0, box(-99, -98, 31, 32), 0},
      {"inside both", {-10, 10, 25, 45}, plains, 0.0, box(-99, -98, 31, 32), 1},
      {"one vertex inside the box keeps the ring", {-10, 10, 25, 45}, plains, 0.0, box(-91, -80, 31, 32), 1},
      {"frame margin reaches the ring", {-1, 1, 34, 36}, plains, 4.0, box(-99, -98, 31, 32), 1},
      {"no box: frame decides", {-1, 1, 34, 36}, std::nullopt, 0.0, box(-95.5, -94.5, 35, 35.5), 1},
      {"empty ring", {-1, 1, 34, 36}, std::nullopt, 0.0, {}, 0},
      {"only non-finite points", {-1, 1, 34, 36}, std::nullopt, 0.0, {{kNaN, 1}, {kNaN, 2}}, 0},
  };
  for (const auto& c : cases) {
    const auto ctx = context_for(plate_carree(-95), c.extent, BasemapScope::Conus, c.bounds, 0.1, c.polygon_margin);
    EXPECT_EQ(project_basemap_ring(ctx, c.ring).size(), c.kept) << c.name;
  }
}

TEST(BasemapPolygons, DensifiedRingAndNonFinitePoints) {
  const auto ctx = context_for(plate_carree(0), kWorldDegrees, BasemapScope::Global);
  // 10 degrees in steps of 2 (5), 1 degree (1), back diagonally (5): 1 + 5 + 1 + 5 points.
  const auto rings = project_basemap_ring(ctx, LonLatLine{{0, 0}, {10, 0}, {10, 1}, {0, 0}});
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 12u);
  EXPECT_EQ(rings[0][5], (ProjectedPoint{10, 0}));
  // A NaN vertex is skipped without splitting the ring; the vertex after it is reached through
  // a segment that starts at NaN and is skipped too.
  const auto with_nan = project_basemap_ring(ctx, LonLatLine{{0, 0}, {kNaN, 0}, {4, 0}, {4, 4}, {0, 0}});
  ASSERT_EQ(with_nan.size(), 1u);
  const Ring want = {{0, 0}, {4, 2}, {4, 4}, {2, 2}, {0, 0}};
  EXPECT_EQ(with_nan[0], want);
}

TEST(BasemapPolygons, LayersBecomeFillsInOrder) {
  const auto ctx = context_for(plate_carree(0), {-10, 10, -10, 10});
  const std::vector<StyledLonLatPolygonLayer> layers = {
      {{box(0, 1, 0, 1), box(2, 3, 2, 3)}, {1, 1, 1, 255}, PolygonRole::Ocean, {}},
      {{box(100, 101, 0, 1)}, {2, 2, 2, 255}, PolygonRole::Land, {}},  // beyond the frame: no fill
      {{box(-3, -2, 0, 1)}, {3, 3, 3, 255}, PolygonRole::Lake, {}},
  };
  std::vector<ProjectedPolygonFill> fills;
  project_basemap_polygon_layers(ctx, layers, fills);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].rings.size(), 2u);
  EXPECT_EQ(fills[0].role, PolygonRole::Ocean);
  EXPECT_EQ(fills[0].color, (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(fills[1].role, PolygonRole::Lake);
}

// Rings at the seam. "whole" is the ring projected point by point (the cut switched off): its
// pieces jump across the map, so its bounding box spans nearly the whole frame width.
struct SeamCase {
  const char* name;
  ProjectionProjector projector;
  FrameExtent extent;
  LonLatLine ring;
  std::size_t pieces;
  double total_area;      // of the pieces in projected units; < 0: not checked
  double whole_min_span;  // the uncut ring's bounding box is at least this wide (0: a pole cap,
                          // not checked); each piece then spans less than half the frame
};

TEST(BasemapPolygons, RingsAreCutAtTheSeam) {
  const FrameExtent world_lambert{-2e7, 2e7, -2e7, 2e7};
  const auto lambert =
      *ProjectionSpec{ProjectionSpec::LambertConformal{30, 60, -97.5}}.build_projector(40.0, std::nullopt, {}, {});
  const auto stereo = *ProjectionSpec{ProjectionSpec::PolarStereographic{60, -105, false}}.build_projector(
      std::nullopt, std::nullopt, {}, {});
  // Antarctica-like: the coast east at -70 all round, then along the pole (an edge without
  // length in longitude); a map's latitudes stop at 89.999.
  LonLatLine south_cap;
  for (int lon = -180; lon <= 180; lon += 10) south_cap.push_back({static_cast<double>(lon), -70});
  south_cap.push_back({180, -90});
  south_cap.push_back({-180, -90});
  south_cap.push_back({-180, -70});
  // Its northern twin, running west (the filled side on the right is the north).
  LonLatLine north_cap;
  for (int lon = 180; lon >= -180; lon -= 10) north_cap.push_back({static_cast<double>(lon), 70});
  const double cap_area = 360.0 * (89.999 - 70.0);

  const std::vector<SeamCase> cases = {
      {"square across the seam of a map centred at 150", plate_carree(150), kWorldDegrees, box(-40, -20, 0, 10), 2,
       200.0, 340},
      {"ring with vertices at exactly -180 on a map centred at 0", plate_carree(0), kWorldDegrees,
       box(-180, -170, 65, 70), 1, 50.0, 340},
      {"ring reaching a few ulps past +180", plate_carree(0), kWorldDegrees, box(178, 180.00000000000014, -17, -16), 1,
       2.0, 340},
      {"ring winding east round the south pole", plate_carree(0), kWorldDegrees, south_cap, 1, cap_area, 0},
      {"ring winding west round the north pole", plate_carree(0), kWorldDegrees, north_cap, 1, cap_area, 0},
      {"ring across the seam of a Robinson map centred at -100",
       robinson(-100),
       {-1.6e7, 1.6e7, -9e6, 9e6},
       box(70, 90, 50, 60),
       2,
       -1,
       2.8e7},
      {"ring across the seam (82.5 E) of a Lambert map", lambert, world_lambert, box(80, 85, 40, 45), 2, -1, 1e7},
  };
  for (const auto& c : cases) {
    auto ctx = context_for(c.projector, c.extent, BasemapScope::Global, std::nullopt, 0.1, 0.5);
    const auto cut = project_basemap_ring(ctx, c.ring);
    ASSERT_EQ(cut.size(), c.pieces) << c.name;
    double area = 0.0;
    for (const auto& piece : cut) {
      area += ring_area(piece);
      // Each piece lies on one side: it spans less than half the frame.
      if (c.whole_min_span > 0) {
        EXPECT_LT(x_max_of(piece) - x_min_of(piece), 0.5 * (c.extent.x_max - c.extent.x_min)) << c.name;
      }
    }
    if (c.total_area >= 0) {
      EXPECT_NEAR(area, c.total_area, 1e-6 * c.total_area) << c.name;
    }

    ctx.split_rings_at_seam = false;
    const auto whole = project_basemap_ring(ctx, c.ring);
    ASSERT_EQ(whole.size(), 1u) << c.name;
    EXPECT_GE(x_max_of(whole[0]) - x_min_of(whole[0]), c.whole_min_span) << c.name;
  }
  // Polar stereographic has no seam: a ring across 180 is projected whole.
  auto polar = context_for(stereo, world_lambert, BasemapScope::Global);
  const auto across = project_basemap_ring(polar, box(170, 190, 60, 70));
  polar.split_rings_at_seam = false;
  EXPECT_EQ(across, project_basemap_ring(polar, box(170, 190, 60, 70)));
  ASSERT_EQ(across.size(), 1u);
}

TEST(BasemapPolygons, RingsAwayFromTheSeamAreUnchanged) {
  // The cut leaves every ring that stays on one side of the seam exactly as projected whole.
  struct Case {
    const char* name;
    ProjectionProjector projector;
    LonLatLine ring;
  };
  const std::vector<Case> cases = {
      {"square on a map centred at 0", plate_carree(0), box(-40, -20, 0, 10)},
      {"ring touching +180 from the west", plate_carree(0), box(170, 180, 0, 10)},
      {"square on a map centred at 150", plate_carree(150), box(100, 120, -10, 10)},
      {"Robinson", robinson(0), box(10, 60, 40, 70)},
  };
  for (const auto& c : cases) {
    auto ctx = context_for(c.projector, {-2e7, 2e7, -1e7, 1e7}, BasemapScope::Broad);
    const auto cut = project_basemap_ring(ctx, c.ring);
    ctx.split_rings_at_seam = false;
    EXPECT_EQ(cut, project_basemap_ring(ctx, c.ring)) << c.name;
    EXPECT_EQ(cut.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace velmora_render
