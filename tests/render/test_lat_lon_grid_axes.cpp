// East and north on a latitude/longitude grid, whichever way its arrays run: the grid's axes
// read from its coordinates (columns running west, rows running south, arrays transposed, a
// grid across 180 degrees; no reading for a projected grid), barbs whose staffs point where an
// east and north wind comes from in every order, and streamlines that trace the same lines in
// every order, while a layer along the arrays' own axes keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/map/renderer.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kPi = 3.141592653589793;

// A grid's points in some array order: point k of nx x ny at latitude lat[k], longitude lon[k].
struct Points {
  std::size_t nx = 0, ny = 0;
  std::vector<float> lat, lon;
};

// The usual order (rows south to north, columns west to east) of a grid of nx x ny points
// `step` apart from (lat0, lon0); `order` turns it: "west" runs the columns west, "south" the
// rows south, "transposed" swaps the axes (the result has ny columns of nx rows).
Points grid_in(const std::string& order, std::size_t nx, std::size_t ny, double lat0, double lon0, double step) {
  const bool west = order.find("west") != std::string::npos;
  const bool south = order.find("south") != std::string::npos;
  const bool transposed = order.find("transposed") != std::string::npos;
  Points g;
  g.nx = transposed ? ny : nx;
  g.ny = transposed ? nx : ny;
  for (std::size_t r = 0; r < g.ny; ++r) {
    for (std::size_t c = 0; c < g.nx; ++c) {
      std::size_t i = transposed ? r : c;  // the usual column
      std::size_t j = transposed ? c : r;  // the usual row
      if (west) i = nx - 1 - i;
      if (south) j = ny - 1 - j;
      g.lat.push_back(static_cast<float>(lat0 + step * static_cast<double>(j)));
      double lon = lon0 + step * static_cast<double>(i);
      if (lon > 180.0) lon -= 360.0;
      g.lon.push_back(static_cast<float>(lon));
    }
  }
  return g;
}

TEST(LatLonGridAxes, ReadFromTheCoordinates) {
  struct Case {
    const char* order;
    double lon0;
    std::optional<LatLonGridAxes> expected;
  };
  const Case cases[] = {
      {"usual", -100.0, LatLonGridAxes{false, false, false}},
      {"west", -100.0, LatLonGridAxes{false, true, false}},
      {"south", -100.0, LatLonGridAxes{false, false, true}},
      {"west south", -100.0, LatLonGridAxes{false, true, true}},
      {"transposed", -100.0, LatLonGridAxes{true, false, false}},
      {"transposed west", -100.0, LatLonGridAxes{true, true, false}},
      {"transposed west south", -100.0, LatLonGridAxes{true, true, true}},
      // Across 180 degrees (178 .. 180, -179.5 ..): east the short way.
      {"usual", 178.0, LatLonGridAxes{false, false, false}},
      {"west", 178.0, LatLonGridAxes{false, true, false}},
  };
  for (const Case& c : cases) {
    const Points g = grid_in(c.order, 9, 6, 30.0, c.lon0, 0.5);
    EXPECT_EQ(lat_lon_grid_axes(g.lat, g.lon, g.nx, g.ny), c.expected) << c.order << " from " << c.lon0;
  }
  // Not a latitude/longitude grid: rows that are not parallels (a grid turned by 10 degrees),
  // a single row, coordinates missing.
  Points turned = grid_in("usual", 9, 6, 30.0, -100.0, 0.5);
  for (std::size_t k = 0; k < turned.lat.size(); ++k) {
    const double x = turned.lon[k] + 100.0, y = turned.lat[k] - 30.0;
    turned.lon[k] = static_cast<float>(-100.0 + x * std::cos(0.17) - y * std::sin(0.17));
    turned.lat[k] = static_cast<float>(30.0 + x * std::sin(0.17) + y * std::cos(0.17));
  }
  EXPECT_EQ(lat_lon_grid_axes(turned.lat, turned.lon, 9, 6), std::nullopt);
  const Points row = grid_in("usual", 9, 1, 30.0, -100.0, 0.5);
  EXPECT_EQ(lat_lon_grid_axes(row.lat, row.lon, 9, 1), std::nullopt);
  EXPECT_EQ(lat_lon_grid_axes({}, {}, 9, 6), std::nullopt);
}

// The grid's points placed on a north-up plate carree map of w x h pixels (x east, y north).
std::vector<ProjectedPixel> plate_carree_pixels(const Points& g, std::uint32_t w, std::uint32_t h) {
  std::vector<double> xs, ys;
  for (std::size_t k = 0; k < g.lat.size(); ++k) {
    xs.push_back(g.lon[k]);
    ys.push_back(g.lat[k]);
  }
  return projected_pixel_positions(xs, ys, FrameExtent{-102.0, -88.0, 28.0, 42.0}, w, h);
}

// On a north-up map a southwesterly's staff points down and to the left of its station, in
// every array order; a layer along the arrays' own axes takes the columns' way as u's.
TEST(LatLonGridAxes, BarbsComeFromWhereTheWindDoes) {
  const MapLayout layout = layout_of(400, 400);
  const auto staff_direction = [&](const Points& g, WindFrame frame) {
    const std::vector<ProjectedPixel> pixels = plate_carree_pixels(g, layout.map_width, layout.map_height);
    overlay::BarbOverlay layer;
    layer.nx = g.nx;
    layer.ny = g.ny;
    layer.u.assign(g.nx * g.ny, 15.0);  // from the south-west, 21 units
    layer.v.assign(g.nx * g.ny, 15.0);
    layer.length_px = 20.0;
    layer.stride_x = 4;
    layer.stride_y = 4;
    layer.lats = g.lat;
    layer.lons = g.lon;
    layer.frame = frame;
    std::vector<double> out;
    for (const BarbStation& s : wind_barb_stations(layout, layer, &pixels, nullptr)) {
      BarbGlyph glyph;
      build_barb_glyph(glyph, s.cx, s.cy, s.u, s.v, s.axes, layer.length_px, layer.width);
      const BarbGlyph::Stroke& staff = glyph.strokes.front();  // from the tip to the station
      out.push_back(std::atan2(-(staff.y0 - staff.y1), staff.x0 - staff.x1) * 180.0 / kPi);
    }
    return out;
  };
  for (const char* order : {"usual", "west", "south", "west south", "transposed", "transposed west", "transposed south",
                            "transposed west south"}) {
    const Points g = grid_in(order, 25, 25, 30.0, -100.0, 0.4);
    const std::vector<double> along = staff_direction(g, WindFrame::EastNorth);
    ASSERT_GE(along.size(), 16u) << order;
    for (double d : along) EXPECT_NEAR(d, -135.0, 0.5) << order;  // towards the south-west
  }
  // Along the arrays: with the columns running west, u runs west (the wind from the south-east).
  for (double d : staff_direction(grid_in("west", 25, 25, 30.0, -100.0, 0.4), WindFrame::GridAxes))
    EXPECT_NEAR(d, -45.0, 0.5);
}

// The barb lattice is laid from the west and north ends, stride_x along the parallels and
// stride_y along the meridians: the same stations, in the same order, from arrays in any order,
// also where the strides differ and do not divide the grid's extent.
TEST(LatLonGridAxes, BarbStationsAreTheSamePlacesInAnyOrder) {
  const MapLayout layout = layout_of(400, 400);
  const auto places = [&](const std::string& order) {
    const Points g = grid_in(order, 26, 23, 30.0, -100.0, 0.4);
    const std::vector<ProjectedPixel> pixels = plate_carree_pixels(g, layout.map_width, layout.map_height);
    overlay::BarbOverlay layer;
    layer.nx = g.nx;
    layer.ny = g.ny;
    layer.u.assign(g.nx * g.ny, 10.0);
    layer.v.assign(g.nx * g.ny, 0.0);
    layer.length_px = 12.0;
    layer.stride_x = 4;  // 25 steps along the parallels
    layer.stride_y = 3;  // 22 along the meridians
    layer.lats = g.lat;
    layer.lons = g.lon;
    std::vector<std::pair<float, float>> out;
    for (const BarbStation& s : wind_barb_stations(layout, layer, &pixels, nullptr))
      out.emplace_back(g.lat[s.point], g.lon[s.point]);
    return out;
  };
  const auto usual = places("usual");
  ASSERT_GE(usual.size(), 30u);
  // Every station lies a multiple of 4 points east of the west end and of 3 south of the north end.
  for (const auto& [lat, lon] : usual) {
    const long south = std::lround((30.0 + 0.4 * 22 - lat) / 0.4);
    const long east = std::lround((lon + 100.0) / 0.4);
    EXPECT_EQ(south % 3, 0) << lat;
    EXPECT_EQ(east % 4, 0) << lon;
  }
  for (const char* order :
       {"west", "south", "west south", "transposed", "transposed west", "transposed south", "transposed west south"})
    EXPECT_EQ(places(order), usual) << order;
}

// A streamline layer through the whole render pass on a plate carree frame: a wind from the
// south-west, stronger to the east, traces the same lines from arrays in any order, its seeds
// laid from the west and north ends (also where the strides differ and do not divide the grid).
TEST(LatLonGridAxes, StreamlinesTraceTheSameLinesInAnyOrder) {
  struct Shape {
    std::size_t nx, ny, stride_x, stride_y;
  };
  for (const Shape shape : {Shape{33, 33, 4, 4}, Shape{35, 31, 4, 6}}) {
    const std::size_t nx = shape.nx, ny = shape.ny;
    const auto render = [&](const std::string& order) {
      const Points g = grid_in(order, nx, ny, 30.0, -100.0, 0.3);
      const std::size_t n = g.nx * g.ny;
      auto grid = request::LatLonGrid::make(g.nx, g.ny, g.lat, g.lon);
      EXPECT_TRUE(grid.has_value());
      auto field = request::Field2D::make("blank", "K", *grid, std::vector<float>(n, 0.5f));
      EXPECT_TRUE(field.has_value());
      auto r = MapRenderRequest::contour_only(std::move(*field));
      r.width = 500;
      r.height = 500;
      ProjectedDomain domain;
      for (std::size_t k = 0; k < n; ++k) {
        domain.x.push_back(g.lon[k]);
        domain.y.push_back(g.lat[k]);
      }
      domain.extent = FrameExtent{-100.5, -89.9, 29.5, 40.1};
      r.projected_domain = std::move(domain);
      // Faster to the east, so the lines are not all one straight line.
      std::vector<float> u(n), v(n, 12.0f);
      for (std::size_t k = 0; k < n; ++k) u[k] = static_cast<float>(6.0 + (g.lon[k] + 100.0));
      r.wind_streamlines.push_back({u, v, {shape.stride_x, shape.stride_y, 10, 0.8, 0.5, Rgba{0, 0, 0, 255}, 1}});
      auto canvas = MapRenderer::render_image(r);
      EXPECT_TRUE(canvas.has_value());
      return std::move(*canvas);
    };
    const Canvas usual = render("usual");
    std::size_t inked = 0;
    for (std::uint32_t y = 0; y < usual.height; ++y)
      for (std::uint32_t x = 0; x < usual.width; ++x) inked += usual.pixel(x, y).r < 128 ? 1 : 0;
    ASSERT_GT(inked, 2000u);
    for (const char* order : {"west", "south", "transposed", "transposed west south"}) {
      const Canvas other = render(order);
      ASSERT_EQ(other.width, usual.width);
      ASSERT_EQ(other.height, usual.height);
      // The same lines. Under some plot styles a step's antialiased edge rounds the other way
      // where its ends are blended from the corners in another order: a few pixels, each by
      // little.
      std::size_t differ = 0;
      for (std::uint32_t y = 0; y < usual.height; ++y)
        for (std::uint32_t x = 0; x < usual.width; ++x)
          differ += std::abs(int(usual.pixel(x, y).r) - int(other.pixel(x, y).r)) > 16 ? 1 : 0;
      EXPECT_LE(differ, inked / 200) << order << " " << nx << "x" << ny;
    }
  }
}

}  // namespace
}  // namespace velmora_render
