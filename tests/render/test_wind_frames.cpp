// Winds in the map's frame: a barb's staff points where the wind comes from on the map at its
// station (east and north turn across a polar or conic map), a north-up map and a grid drawn
// in its own projection draw exactly the glyphs of u along x and v up the canvas, and the
// streamline tracer steps in the grid's own metric (a latitude/longitude cell narrows with the
// cosine of latitude).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/streamlines.hpp"
#include "velmora_render/map/render_pass.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kPi = 3.141592653589793;

// A latitude/longitude grid, northernmost row first (the decoders' order).
struct LatLonPoints {
  std::size_t nx = 0, ny = 0;
  std::vector<double> lat, lon;
};

LatLonPoints lat_lon_grid(double lat_south, double lat_north, double lon_west, double lon_east, double step) {
  LatLonPoints g;
  g.nx = static_cast<std::size_t>(std::round((lon_east - lon_west) / step)) + 1;
  g.ny = static_cast<std::size_t>(std::round((lat_north - lat_south) / step)) + 1;
  for (std::size_t j = 0; j < g.ny; ++j) {
    for (std::size_t i = 0; i < g.nx; ++i) {
      g.lat.push_back(lat_north - step * static_cast<double>(j));
      g.lon.push_back(lon_west + step * static_cast<double>(i));
    }
  }
  return g;
}

// The grid drawn by a projection on a map of map_w x map_h: the frame is the points' extent
// padded to the map's shape (one scale in x and y, as the renderer's frames are).
struct DrawnGrid {
  std::vector<ProjectedPixel> pixels;
  FrameExtent extent;
};

DrawnGrid draw_grid(const LatLonPoints& g, const ProjectionProjector& projector, std::uint32_t map_w,
                    std::uint32_t map_h) {
  std::vector<double> xs, ys;
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (std::size_t k = 0; k < g.lat.size(); ++k) {
    const ProjectedXY p = projector.project(g.lat[k], g.lon[k]);
    xs.push_back(p.x);
    ys.push_back(p.y);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const double scale = std::max((x1 - x0) / (map_w - 1.0), (y1 - y0) / (map_h - 1.0)) * 1.05;
  const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
  const FrameExtent extent{cx - 0.5 * scale * (map_w - 1.0), cx + 0.5 * scale * (map_w - 1.0),
                           cy - 0.5 * scale * (map_h - 1.0), cy + 0.5 * scale * (map_h - 1.0)};
  return {projected_pixel_positions(xs, ys, extent, map_w, map_h), extent};
}

// The canvas direction (radians, canvas y down) from the point towards where a westerly comes
// from: west of it on the map, by a small step in longitude.
double west_on_canvas(const ProjectionProjector& projector, double lat, double lon) {
  const ProjectedXY here = projector.project(lat, lon);
  const ProjectedXY west = projector.project(lat, lon - 0.01);
  return std::atan2(-(west.y - here.y), west.x - here.x);
}

double angle_between(double a, double b) {
  double d = std::fmod(a - b, 2.0 * kPi);
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  return std::abs(d) * 180.0 / kPi;
}

// The canvas direction a station's barb staff points, from the station towards its tip (where the
// wind comes from); NaN when the glyph has no stroke.
double staff_direction(const BarbStation& s, const overlay::BarbOverlay& layer) {
  BarbGlyph glyph;
  build_barb_glyph(glyph, s.cx, s.cy, s.u, s.v, s.axes, layer.length_px, layer.width);
  if (glyph.strokes.empty()) return std::numeric_limits<double>::quiet_NaN();
  const BarbGlyph::Stroke& staff = glyph.strokes.front();  // from the tip to the station
  return std::atan2(staff.y0 - staff.y1, staff.x0 - staff.x1);
}

overlay::BarbOverlay westerly(std::size_t nx, std::size_t ny) {
  overlay::BarbOverlay b;
  b.nx = nx;
  b.ny = ny;
  b.u.assign(nx * ny, 20.0);  // 20 units from the west everywhere
  b.v.assign(nx * ny, 0.0);
  b.length_px = 20.0;
  b.width = 1;
  b.color = kBlack;
  b.stride_x = 2;
  b.stride_y = 2;
  return b;
}

struct FrameCase {
  const char* name;
  ProjectionProjector projector;
  bool north_up;  // a plate carree map: the old glyphs, bit for bit
};

// Canada and the northern United States (30 to 80 N, 140 to 40 W, 2.5 degrees) on a polar
// stereographic view, a Lambert cone (its central meridian 100 W: the error grows as n times the
// distance from it) and a north-up plate carree map. Each barb's staff runs west on the map at
// its station within 2 degrees; on the north-up map every glyph is the old one.
TEST(WindFrames, UniformWesterlyOnALatLonGridPointsWestAtEveryStation) {
  const std::vector<FrameCase> cases = {
      {"polar", ProjectionProjector::PolarStereographic{-100.0, (1.0 + std::sin(60.0 * kPi / 180.0)) / 2.0, false},
       false},
      {"lambert", LambertConformal::make(25.0, 25.0, -100.0, 50.0), false},
      {"plate_carree", ProjectionProjector::PlateCarree{0.0}, true},
  };
  const LatLonPoints g = lat_lon_grid(30.0, 80.0, -140.0, -40.0, 2.5);
  const MapLayout layout = layout_of(800, 600, 10, 30);
  for (const FrameCase& c : cases) {
    const DrawnGrid drawn = draw_grid(g, c.projector, layout.map_width, layout.map_height);
    const overlay::BarbOverlay layer = westerly(g.nx, g.ny);
    const auto stations = wind_barb_stations(layout, layer, &drawn.pixels, nullptr);
    ASSERT_GE(stations.size(), 20u) << c.name;
    double widest_turn = 0.0;
    for (const BarbStation& s : stations) {
      const BarbGlyph glyph = [&] {
        BarbGlyph out;
        build_barb_glyph(out, s.cx, s.cy, s.u, s.v, s.axes, layer.length_px, layer.width);
        return out;
      }();
      ASSERT_FALSE(glyph.strokes.empty()) << c.name;
      const BarbGlyph::Stroke& staff = glyph.strokes.front();  // from the tip to the station
      const double drawn_dir = std::atan2(staff.y0 - staff.y1, staff.x0 - staff.x1);
      const double west = west_on_canvas(c.projector, g.lat[s.point], g.lon[s.point]);
      EXPECT_LT(angle_between(drawn_dir, west), 2.0)
          << c.name << " at " << g.lat[s.point] << " N " << g.lon[s.point] << " E";
      widest_turn = std::max(widest_turn, angle_between(west, kPi));
      if (c.north_up) EXPECT_EQ(glyph, barb_glyph(s.cx, s.cy, s.u, s.v, layer.length_px, layer.width)) << c.name;
    }
    // West turns across the polar and conic views (by tens of degrees), and nowhere on the
    // north-up one.
    if (c.north_up)
      EXPECT_EQ(widest_turn, 0.0);
    else
      EXPECT_GT(widest_turn, 20.0) << c.name;
  }
}

// A rotated latitude/longitude grid (GRIB2 template 3.1, its southern pole at 36.0885 S 245.305 E
// as the Canadian HRDPS grid's), rotated latitudes 25 N to 25 S and longitudes 35 W to 35 E every
// 1.25 degrees: its rows lie on the rotated parallels, and its grid-relative u and v run along
// them and along the rotated meridians. turn[k] is the angle by which the grid's x axis is turned
// clockwise from east at point k (the bearing of the rotated north pole, written out here).
struct RotatedGrid {
  LatLonPoints g;
  std::vector<double> turn;
};

// A rotated latitude/longitude grid about any southern pole (degrees), nx x ny points `step`
// apart from rotated latitude rlat0 and longitude rlon0, its rotated-north row first (the
// decoders' order) or, `south_first`, its rotated-south row first (a caller's arrays); turn[k] as
// in RotatedGrid. rotated_grid is the HRDPS grid above.
struct RotatedSpec {
  const char* name;
  double pole_lat, pole_lon, rlat0, rlon0, step;
  std::size_t nx, ny;
  bool south_first;
};

RotatedGrid rotated_about(const RotatedSpec& s) {
  const double sn = std::sin(-s.pole_lat * kPi / 180.0), cs = std::cos(-s.pole_lat * kPi / 180.0);
  RotatedGrid r;
  LatLonPoints& g = r.g;
  g.nx = s.nx;
  g.ny = s.ny;
  for (std::size_t j = 0; j < g.ny; ++j) {
    const std::size_t row = s.south_first ? j : g.ny - 1 - j;  // rows from rotated latitude rlat0
    for (std::size_t i = 0; i < g.nx; ++i) {
      const double phi = (s.rlat0 + s.step * static_cast<double>(row)) * kPi / 180.0;
      const double lam = (s.rlon0 + s.step * static_cast<double>(i)) * kPi / 180.0;
      const double lat = std::asin(cs * std::cos(phi) * std::cos(lam) + sn * std::sin(phi));
      const double lon =
          std::atan2(std::cos(phi) * std::sin(lam), sn * std::cos(phi) * std::cos(lam) - cs * std::sin(phi)) +
          s.pole_lon * kPi / 180.0;
      g.lat.push_back(lat * 180.0 / kPi);
      g.lon.push_back(std::remainder(lon * 180.0 / kPi, 360.0));
    }
  }
  const double pole_lat = -s.pole_lat * kPi / 180.0, pole_lon = (s.pole_lon + 180.0) * kPi / 180.0;
  for (std::size_t k = 0; k < g.lat.size(); ++k) {
    const double lat = g.lat[k] * kPi / 180.0, lon = g.lon[k] * kPi / 180.0;
    r.turn.push_back(
        std::atan2(std::sin(pole_lon - lon) * std::cos(pole_lat),
                   std::cos(lat) * std::sin(pole_lat) - std::sin(lat) * std::cos(pole_lat) * std::cos(pole_lon - lon)));
  }
  return r;
}

RotatedGrid rotated_grid() { return rotated_about({"hrdps", -36.0885, 245.305, -25.0, -35.0, 1.25, 57, 41, false}); }

// An earth-relative westerly turned onto the rotated grid's axes is drawn pointing west on a
// Lambert and a polar view at every station within 2 degrees: the barbs take the grid's axes
// from its own points, whose rows turn from east by up to about 30 degrees here.
TEST(WindFrames, WesterlyOnARotatedGridAlongItsOwnAxesPointsWest) {
  const RotatedGrid r = rotated_grid();
  const LatLonPoints& g = r.g;
  // The grid's latitudes travel with the layer, as the renderer hands them on: a rotated grid's
  // rows lie on no parallel, so the map's pixels say which way they run.
  const std::vector<float> lats(g.lat.begin(), g.lat.end());
  overlay::BarbOverlay layer = westerly(g.nx, g.ny);
  layer.lats = lats;
  double widest = 0.0;
  for (std::size_t k = 0; k < g.lat.size(); ++k) {
    layer.u[k] = 20.0 * std::cos(r.turn[k]);
    layer.v[k] = 20.0 * std::sin(r.turn[k]);
    widest = std::max(widest, std::abs(r.turn[k]) * 180.0 / kPi);
  }
  ASSERT_GT(widest, 25.0);
  const std::vector<FrameCase> cases = {
      {"lambert", LambertConformal::make(25.0, 25.0, -100.0, 50.0), false},
      {"polar", ProjectionProjector::PolarStereographic{-100.0, (1.0 + std::sin(60.0 * kPi / 180.0)) / 2.0, false},
       false},
  };
  const MapLayout layout = layout_of(800, 600, 10, 30);
  for (const FrameCase& c : cases) {
    const DrawnGrid drawn = draw_grid(g, c.projector, layout.map_width, layout.map_height);
    const auto stations = wind_barb_stations(layout, layer, &drawn.pixels, nullptr);
    ASSERT_GE(stations.size(), 20u) << c.name;
    for (const BarbStation& s : stations) {
      const double drawn_dir = staff_direction(s, layer);
      ASSERT_TRUE(std::isfinite(drawn_dir)) << c.name;
      EXPECT_LT(angle_between(drawn_dir, west_on_canvas(c.projector, g.lat[s.point], g.lon[s.point])), 2.0)
          << c.name << " at " << g.lat[s.point] << " N " << g.lon[s.point] << " E";
    }
  }
}

// The rotated grid on a north-up plate carree map, which stretches east-west by 1 / cos(lat) and
// so turns the grid's axes apart: its winds, stored along its axes, are drawn as their east and
// north parts are, along the map's east and north (as a regular grid's winds are drawn). A
// southerly, a westerly and a north-westerly each point where they come from within half a degree
// at every station; the lean that projecting each axis on its own gives grows to tens of degrees
// in the north. The same layer on a Lambert view still points the right way (a map that keeps
// angles draws the grid's own axes). The layer carries the map's projection, as the renderer
// hands it on: the projection says whether the map keeps angles.
TEST(WindFrames, RotatedGridWindsOnAPlateCarreeMapComeFromTheirSide) {
  const RotatedGrid r = rotated_grid();
  const LatLonPoints& g = r.g;
  const std::vector<float> lats(g.lat.begin(), g.lat.end());
  const std::vector<float> lons(g.lon.begin(), g.lon.end());
  struct Wind {
    const char* name;
    double east, north;
  };
  const Wind winds[] = {{"southerly", 0.0, 20.0}, {"westerly", 20.0, 0.0}, {"north-westerly", 15.0, -15.0}};
  const FrameCase frames[] = {{"plate_carree", ProjectionProjector::PlateCarree{-100.0}, true},
                              {"lambert", LambertConformal::make(25.0, 25.0, -100.0, 50.0), false}};
  const MapLayout layout = layout_of(800, 600, 10, 30);
  for (const FrameCase& c : frames) {
    const DrawnGrid drawn = draw_grid(g, c.projector, layout.map_width, layout.map_height);
    for (const Wind& w : winds) {
      overlay::BarbOverlay layer = westerly(g.nx, g.ny);
      layer.lats = lats;
      layer.lons = lons;
      layer.map = overlay::MapProjection{c.projector, drawn.extent};
      for (std::size_t k = 0; k < g.lat.size(); ++k) {
        // Earth-relative to grid-relative: the inverse of the turn by the x axis's angle.
        const double a = r.turn[k];
        layer.u[k] = std::cos(a) * w.east - std::sin(a) * w.north;
        layer.v[k] = std::sin(a) * w.east + std::cos(a) * w.north;
      }
      const auto stations = wind_barb_stations(layout, layer, &drawn.pixels, nullptr);
      ASSERT_GE(stations.size(), 20u) << c.name;
      for (const BarbStation& s : stations) {
        const double drawn_dir = staff_direction(s, layer);
        ASSERT_TRUE(std::isfinite(drawn_dir)) << c.name;
        // Where the wind comes from, on the map: on the plate carree against its east and north
        // parts (canvas y down), on the Lambert view a small step upwind.
        double from = std::atan2(w.north, -w.east);
        if (!c.north_up) {
          const double lat = g.lat[s.point], lon = g.lon[s.point];
          const double d = 0.01 / std::hypot(w.east, w.north);
          const ProjectedXY here = c.projector.project(lat, lon);
          const ProjectedXY up = c.projector.project(lat - d * w.north, lon - d * w.east / std::cos(lat * kPi / 180.0));
          from = std::atan2(-(up.y - here.y), up.x - here.x);
        }
        EXPECT_LT(angle_between(drawn_dir, from), c.north_up ? 0.5 : 2.0)
            << c.name << " " << w.name << " at " << g.lat[s.point] << " N " << g.lon[s.point] << " E";
      }
    }
  }
}

// A polar view that holds the pole, of a grid cut from the meridian opposite the map's centre
// once round the globe (as the lane cuts a polar country's box): rows run down the map on the
// near side of the pole and up it on the far side, so only the grid's latitudes tell which row
// is north. A southerly and a westerly each point where they come from at every station.
TEST(WindFrames, UniformWindsAroundThePoleComeFromTheirSide) {
  const ProjectionProjector polar =
      ProjectionProjector::PolarStereographic{-100.0, (1.0 + std::sin(60.0 * kPi / 180.0)) / 2.0, false};
  const LatLonPoints g = lat_lon_grid(50.0, 85.0, 80.0, 437.5, 2.5);
  std::vector<float> lats(g.lat.begin(), g.lat.end());
  const MapLayout layout = layout_of(700, 700, 10, 30);
  const DrawnGrid drawn = draw_grid(g, polar, layout.map_width, layout.map_height);
  struct Wind {
    const char* name;
    double u, v;
  };
  for (const Wind& w : {Wind{"southerly", 0.0, 20.0}, Wind{"westerly", 20.0, 0.0}}) {
    overlay::BarbOverlay layer = westerly(g.nx, g.ny);
    layer.u.assign(g.nx * g.ny, w.u);
    layer.v.assign(g.nx * g.ny, w.v);
    layer.lats = lats;
    const auto stations = wind_barb_stations(layout, layer, &drawn.pixels, nullptr);
    ASSERT_GE(stations.size(), 40u) << w.name;
    for (const BarbStation& s : stations) {
      const double drawn_dir = staff_direction(s, layer);
      ASSERT_TRUE(std::isfinite(drawn_dir)) << w.name;
      // Where the wind comes from on the map: against u east and v north there.
      const double lat = g.lat[s.point], lon = g.lon[s.point];
      const ProjectedXY here = polar.project(lat, lon);
      const ProjectedXY east = polar.project(lat, lon + 0.01);
      const ProjectedXY north = polar.project(lat + 0.01, lon);
      // Canvas directions (y down) of east and north.
      const double ex = east.x - here.x, ey = here.y - east.y, nx = north.x - here.x, ny = here.y - north.y;
      const double e = std::hypot(ex, ey), n = std::hypot(nx, ny);
      const double fx = -(w.u * ex / e + w.v * nx / n), fy = -(w.u * ey / e + w.v * ny / n);
      EXPECT_LT(angle_between(drawn_dir, std::atan2(fy, fx)), 2.0) << w.name << " at " << lat << " N " << lon << " E";
    }
  }
}

// A grid drawn in its own frame (rows running down the map, evenly spaced, as HRRR on its native
// Lambert frame): the axes are the canvas's own, and the whole drawing is the north-up one of the
// linear placement's rules.
TEST(WindFrames, GridInItsOwnFrameDrawsTheNorthUpGlyphs) {
  std::vector<ProjectedPixel> pixels;
  for (std::size_t j = 0; j < 9; ++j) {
    for (std::size_t i = 0; i < 9; ++i) pixels.push_back({true, 40.0 + 40.0 * i, 40.0 + 40.0 * j});
  }
  for (std::size_t k : {10u, 40u, 70u}) {
    const auto axes = grid_axes_at(pixels, 9, 9, k % 9, k / 9, true);
    ASSERT_TRUE(axes);
    EXPECT_EQ(*axes, BarbAxes{}) << k;
  }
  overlay::BarbOverlay layer = westerly(9, 9);
  for (std::size_t k = 0; k < layer.u.size(); ++k) {
    layer.u[k] = 5.0 + static_cast<double>(k % 7) * 9.0;
    layer.v[k] = -30.0 + static_cast<double>(k % 5) * 13.0;
  }
  const MapLayout layout = layout_of(400, 400);
  for (const BarbStation& s : wind_barb_stations(layout, layer, &pixels, nullptr))
    EXPECT_EQ(s.axes, BarbAxes{}) << s.point;
  // A grid whose rows run up the map takes its y axis towards the next row.
  std::vector<ProjectedPixel> upward;
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < 3; ++i) upward.push_back({true, 40.0 + 40.0 * i, 200.0 - 40.0 * j});
  }
  const auto axes = grid_axes_at(upward, 3, 3, 1, 1, false);
  ASSERT_TRUE(axes);
  EXPECT_EQ(*axes, BarbAxes{});
}

// A grid torn at the map's seam: the neighbour across it is ignored (the one-sided difference).
TEST(WindFrames, AxisAcrossASeamTakesTheNearSide) {
  std::vector<ProjectedPixel> pixels = {
      {true, 100.0, 100.0}, {true, 110.0, 100.0}, {true, 700.0, 100.0},
      {true, 100.0, 110.0}, {true, 110.0, 110.0}, {true, 700.0, 110.0},
  };
  const auto axes = grid_axes_at(pixels, 3, 2, 1, 0, true);
  ASSERT_TRUE(axes);
  EXPECT_EQ(axes->ux, 1.0);
  EXPECT_EQ(axes->uy, 0.0);
}

// One streamline of a north-easterly-going wind (u = v) on a latitude/longitude grid, drawn
// linearly: near the equator it runs at 45 degrees on the map; around 60 N, where a column is
// half as wide as a row is tall, it crosses two columns per row (its step in cells is
// (u / cos(lat), v) in degrees of latitude).
TEST(WindFrames, StreamlinesTraceInTheGridsMetric) {
  struct Case {
    double lat_centre;
    double slope;  // rows per column on the map
  };
  for (const Case c : {Case{0.0, 1.0}, Case{60.0, 0.5}}) {
    constexpr std::size_t n = 41;
    std::vector<float> lats, lons;
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        lats.push_back(static_cast<float>(c.lat_centre - 1.0 + 0.05 * static_cast<double>(j)));  // row 0 south
        lons.push_back(static_cast<float>(-100.0 + 0.05 * static_cast<double>(i)));
      }
    }
    overlay::StreamlineOverlay line;
    line.nx = n;
    line.ny = n;
    line.u.assign(n * n, 10.0);
    line.v.assign(n * n, 10.0);
    line.color = kBlack;
    line.width = 1;
    line.steps = 12;
    line.step_cells = 1.0;
    line.min_speed = 0.1;
    line.lats = lats;
    line.lons = lons;
    Canvas canvas(401, 401, kWhite);
    // 10 pixels per cell; the seed in the middle (200, 200), row 0 at the bottom.
    draw_streamline_direction(canvas, layout_of(401, 401), line, nullptr, nullptr, 20.0, 20.0, 1.0);
    const auto dark_at = [&](double dx) {
      const double dy = c.slope * dx;
      return canvas.pixel(static_cast<std::uint32_t>(std::lround(200.0 + dx)),
                          static_cast<std::uint32_t>(std::lround(200.0 - dy))) != kWhite;
    };
    for (double dx : {20.0, 40.0, 60.0}) EXPECT_TRUE(dark_at(dx)) << c.lat_centre << " at " << dx;
    // Not along the other case's line.
    const double other = c.slope == 1.0 ? 0.5 : 1.0;
    EXPECT_EQ(canvas.pixel(260, static_cast<std::uint32_t>(std::lround(200.0 - other * 60.0))), kWhite) << c.lat_centre;
  }
}

// Rotated grids every 2 degrees: RRFS-A's North American grid (its southern pole at 35 S 247 E,
// reaching past the North Pole) in both row orders, a South Atlantic grid whose rotated north
// points south (its southern pole at 60 N 150 E, so its rows run up a north-up map), and a grid
// holding the North Pole (southern pole at 10 S 20 E; its point at rotated 10 N 0 E is the pole).
const RotatedSpec kRotatedGrids[] = {
    {"rrfs", -35.0, 247.0, -37.0, -61.0, 2.0, 62, 38, false},
    {"rrfs rows south first", -35.0, 247.0, -37.0, -61.0, 2.0, 62, 38, true},
    {"south atlantic", 60.0, 150.0, 40.0, -40.0, 2.0, 41, 19, false},
    {"holding the pole", -10.0, 20.0, -30.0, -30.0, 2.0, 31, 31, false},
};

// Polar views of the north (central meridian 0, and 105 E as Russia's) and of the south, true
// scale at 71 degrees as the presentation draws polar boxes, and the whole-circle plate carree.
std::vector<FrameCase> polar_and_plate_carree_frames() {
  const double k71 = (1.0 + std::sin(71.0 * kPi / 180.0)) / 2.0;
  return {{"north polar", ProjectionProjector::PolarStereographic{0.0, k71, false}, false},
          {"north polar at 105 E", ProjectionProjector::PolarStereographic{105.0, k71, false}, false},
          {"south polar", ProjectionProjector::PolarStereographic{0.0, k71, true}, false},
          {"plate carree", ProjectionProjector::PlateCarree{0.0}, true}};
}

// The canvas direction (radians, y down) a wind (east, north) comes from at (lat, lon): on a
// plate carree against its east and north parts, elsewhere against them along the map's east
// and north there (a ten-thousandth of a degree along the parallel and the meridian). A point at
// a pole is taken a tenth of a degree from it on its meridian, where its longitude still says
// which way east and north run (the projections stop short of the poles).
double wind_from_on_canvas(const FrameCase& c, double lat, double lon, double east, double north) {
  if (c.north_up) return std::atan2(north, -east);
  lat = std::clamp(lat, -89.9, 89.9);
  const double d = 1e-4;
  const ProjectedXY here = c.projector.project(lat, lon);
  const ProjectedXY e = c.projector.project(lat, lon + d / std::cos(lat * kPi / 180.0));
  const ProjectedXY n = c.projector.project(lat + d, lon);
  // Unit canvas directions (y down) of east and north.
  const double ex = e.x - here.x, ey = here.y - e.y, nx = n.x - here.x, ny = here.y - n.y;
  const double le = std::hypot(ex, ey), ln = std::hypot(nx, ny);
  return std::atan2(-(east * ey / le + north * ny / ln), -(east * ex / le + north * nx / ln));
}

// Whether point k lies on the frame's side of the globe (a polar view shows one hemisphere).
bool on_frame(const FrameCase& c, double lat) {
  const auto* polar = c.projector.get<ProjectionProjector::PolarStereographic>();
  return polar == nullptr || (polar->south_pole ? lat < 0.0 : lat > 0.0);
}

// Calls visit(spec, grid, lats, lons, frame, drawn) for every rotated grid of kRotatedGrids on
// every frame of polar_and_plate_carree_frames, drawn on a map of the layout's size, with the
// grid's coordinates as a layer takes them.
template <class Visit>
void for_each_rotated_grid_on_frame(const MapLayout& layout, Visit&& visit) {
  for (const RotatedSpec& spec : kRotatedGrids) {
    const RotatedGrid r = rotated_about(spec);
    const std::vector<float> lats(r.g.lat.begin(), r.g.lat.end());
    const std::vector<float> lons(r.g.lon.begin(), r.g.lon.end());
    for (const FrameCase& c : polar_and_plate_carree_frames())
      visit(spec, r, lats, lons, c, draw_grid(r.g, c.projector, layout.map_width, layout.map_height));
  }
}

// A southerly and a westerly stored along each rotated grid's axes, on polar views of both
// hemispheres and on the plate carree: at every grid point of the frame's hemisphere, its edges,
// corners and the pole among them, the axes a station takes there (from the grid's own points on
// the polar views, which keep angles; from the east and north parts on the plate carree, as the
// map's projection says) draw the staff where the wind comes from within a degree. Which row is
// the grid's northern one is read once for the grid, from the turn of its cells (a polar view
// turns its rows down the map on one side of the pole and up it on the other; a rotated grid's
// north may point anywhere): taken from the first pair of rows, the staffs were up to 180 degrees
// off over whole grids or one side of them. Whether the map keeps angles comes from its
// projection: read from differenced latitudes and longitudes, the polar view next to the pole
// failed the test and its staffs there leaned up to 63 degrees.
TEST(WindFrames, RotatedGridsOnPolarAndPlateCarreeFramesEveryPoint) {
  const MapLayout layout = layout_of(800, 640, 10, 30);
  struct Wind {
    const char* name;
    double east, north;
  };
  const Wind winds[] = {{"southerly", 0.0, 20.0}, {"westerly", 20.0, 0.0}};
  for_each_rotated_grid_on_frame(
      layout, [&](const RotatedSpec& spec, const RotatedGrid& r, const std::vector<float>& lats,
                  const std::vector<float>& lons, const FrameCase& c, const DrawnGrid& drawn) {
        const LatLonPoints& g = r.g;
        const bool rows_down = grid_rows_run_south(&drawn.pixels, lats, g.nx, g.ny);
        EXPECT_EQ(rows_down, !spec.south_first) << spec.name << " on " << c.name;
        const overlay::MapProjection map{c.projector, drawn.extent};
        EXPECT_EQ(map_keeps_angles(c.projector.kind()), !c.north_up) << c.name;
        std::size_t checked = 0, edges = 0;
        for (std::size_t j = 0; j < g.ny; ++j) {
          for (std::size_t i = 0; i < g.nx; ++i) {
            const std::size_t k = j * g.nx + i;
            const ProjectedPixel& p = drawn.pixels[k];
            if (!p.valid || !on_frame(c, g.lat[k])) continue;
            const auto axes = c.north_up ? grid_axes_on_ground_at(drawn.pixels, lats, lons, g.nx, g.ny, i, j, rows_down,
                                                                  map, layout.map_width, layout.map_height)
                                         : grid_axes_at(drawn.pixels, g.nx, g.ny, i, j, rows_down);
            ASSERT_TRUE(axes) << spec.name << " on " << c.name;
            const bool edge = i == 0 || j == 0 || i + 1 == g.nx || j + 1 == g.ny;
            ++checked;
            edges += edge ? 1 : 0;
            for (const Wind& w : winds) {
              const double a = r.turn[k];
              const double u = std::cos(a) * w.east - std::sin(a) * w.north;
              const double v = std::sin(a) * w.east + std::cos(a) * w.north;
              const BarbStation station{k, p.px, p.py, u, v, *axes};
              overlay::BarbOverlay layer = westerly(g.nx, g.ny);
              const double drawn_dir = staff_direction(station, layer);
              EXPECT_LT(angle_between(drawn_dir, wind_from_on_canvas(c, g.lat[k], g.lon[k], w.east, w.north)), 1.0)
                  << spec.name << " on " << c.name << ", " << w.name << " at point " << i << ", " << j << " ("
                  << g.lat[k] << " N " << g.lon[k] << " E)";
            }
          }
        }
        // Each grid shows on every frame but the other hemisphere's polar view, edges and all.
        if (checked > 100) {
          EXPECT_GT(edges, 10u) << spec.name << " on " << c.name;
        }
      });
}

// The drawn stations of the same layers (the renderer's choice of axes by the map's projection,
// which the layer carries): every staff where the wind comes from within a degree, on every
// frame that shows the grid.
TEST(WindFrames, RotatedGridStationsOnPolarAndPlateCarreeFrames) {
  const MapLayout layout = layout_of(800, 640, 10, 30);
  for_each_rotated_grid_on_frame(layout, [&](const RotatedSpec& spec, const RotatedGrid& r,
                                             const std::vector<float>& lats, const std::vector<float>& lons,
                                             const FrameCase& c, const DrawnGrid& drawn) {
    const LatLonPoints& g = r.g;
    overlay::BarbOverlay layer = westerly(g.nx, g.ny);
    layer.lats = lats;
    layer.lons = lons;
    layer.map = overlay::MapProjection{c.projector, drawn.extent};
    for (std::size_t k = 0; k < g.lat.size(); ++k) {
      const double a = r.turn[k];  // a southerly along the grid's axes
      layer.u[k] = -std::sin(a) * 20.0;
      layer.v[k] = std::cos(a) * 20.0;
    }
    std::size_t drawn_count = 0;
    for (const BarbStation& s : wind_barb_stations(layout, layer, &drawn.pixels, nullptr)) {
      if (!on_frame(c, g.lat[s.point])) continue;
      ++drawn_count;
      EXPECT_LT(
          angle_between(staff_direction(s, layer), wind_from_on_canvas(c, g.lat[s.point], g.lon[s.point], 0.0, 20.0)),
          1.0)
          << spec.name << " on " << c.name << " at " << g.lat[s.point] << " N " << g.lon[s.point] << " E";
    }
    if (on_frame(c, g.lat[g.lat.size() / 2])) {
      EXPECT_GE(drawn_count, 10u) << spec.name << " on " << c.name;
    }
  });
}

// Which way a grid's rows turn from its columns on the map, by the majority of its placed cells:
// a north-up grid (rows running down), the same with its rows stored south first, a grid round
// the pole of a polar view (rows down the map on one side, up it on the other: one turn
// everywhere), one whose first cell lies torn across the map, and none without cells.
TEST(WindFrames, GridRowsTurnClockwiseTable) {
  const auto lattice = [](std::size_t nx, std::size_t ny, auto&& place) {
    std::vector<ProjectedPixel> out;
    for (std::size_t j = 0; j < ny; ++j)
      for (std::size_t i = 0; i < nx; ++i) out.push_back(place(i, j));
    return out;
  };
  const auto north_up = lattice(4, 3, [](std::size_t i, std::size_t j) {
    return ProjectedPixel{true, 10.0 * static_cast<double>(i), 10.0 * static_cast<double>(j)};
  });
  const auto south_first = lattice(4, 3, [](std::size_t i, std::size_t j) {
    return ProjectedPixel{true, 10.0 * static_cast<double>(i), 100.0 - 10.0 * static_cast<double>(j)};
  });
  // Rows are circles round (200, 200), from the pole outward; columns the meridians. Column i + 1
  // lies clockwise round the pole, and row j + 1 outward: a quarter turn anticlockwise of the
  // columns everywhere, though outward is down the map below the pole and up it above.
  const auto round_the_pole = lattice(36, 5, [](std::size_t i, std::size_t j) {
    const double a = -2.0 * kPi * static_cast<double>(i) / 36.0;
    const double radius = 40.0 + 20.0 * static_cast<double>(j);
    return ProjectedPixel{true, 200.0 + radius * std::cos(a), 200.0 - radius * std::sin(a)};
  });
  auto torn_first = north_up;
  torn_first[0] = ProjectedPixel{true, 700.0, 300.0};
  const std::vector<ProjectedPixel> none_valid(12);
  EXPECT_EQ(grid_rows_turn_clockwise(&north_up, 4, 3), std::optional<bool>(true));
  EXPECT_EQ(grid_rows_turn_clockwise(&south_first, 4, 3), std::optional<bool>(false));
  EXPECT_EQ(grid_rows_turn_clockwise(&torn_first, 4, 3), std::optional<bool>(true));
  EXPECT_EQ(grid_rows_turn_clockwise(&none_valid, 4, 3), std::nullopt);
  EXPECT_EQ(grid_rows_turn_clockwise(&north_up, 4, 4), std::nullopt) << "a list too short for the grid";
  EXPECT_EQ(grid_rows_turn_clockwise(nullptr, 4, 3), std::nullopt);
  // Round the pole the first pair of rows (column 0, right of the pole) runs across the map, and
  // the rows run down the map below the pole and up it above; the cells all turn one way.
  ASSERT_EQ(grid_rows_turn_clockwise(&round_the_pole, 36, 5), std::optional<bool>(false));
  const std::vector<float> no_lats;
  EXPECT_FALSE(grid_rows_run_south(&round_the_pole, no_lats, 36, 5));
}

}  // namespace
}  // namespace velmora_render
