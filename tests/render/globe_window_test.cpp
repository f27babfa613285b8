// Frames that reach past the globe: a plate carree frame fitted to a map much taller than the
// box (the whole globe on a 4:3 canvas) shows data, basemap and its frame between 90 S and 90 N
// only; the rows beyond stay canvas, and nothing there is sampled from the polar rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/render_pass.hpp"
#include "velmora_render/map/renderer.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

ProjectionProjector plate_carree() { return ProjectionProjector{ProjectionProjector::PlateCarree{0.0}}; }

TEST(GlobeWindow, PlateCarreeFramesStopAtThePoles) {
  struct Case {
    FrameExtent extent;
    std::optional<FrameExtent> window;
  };
  const Case cases[] = {
      // The globe framed 4:3 with a 6 % pad: 151 degrees above and below the equator.
      {{-190.8, 190.8, -151.0, 151.0}, FrameExtent{-190.8, 190.8, -90.0, 90.0}},
      // Reaching past one pole only.
      {{0.0, 60.0, 40.0, 100.0}, FrameExtent{0.0, 60.0, 40.0, 90.0}},
      // Inside the globe, or touching a pole: no window.
      {{-20.0, 20.0, -10.0, 10.0}, std::nullopt},
      {{-180.0, 180.0, -90.0, 90.0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_globe_window(plate_carree(), c.extent), c.window);
  // Other projections measure y in metres: no window, whatever the numbers.
  const ProjectionProjector lambert = LambertConformal::make(30.0, 60.0, 100.0, 45.0);
  EXPECT_FALSE(frame_globe_window(lambert, {-1e6, 1e6, -1e6, 1e6}).has_value());
}

TEST(GlobeWindow, PixelsOfTheWindow) {
  // y runs from 150 (row 0) to -150 (row 300) in steps of 1: rows 60 to 240 lie on the globe.
  RenderOpts opts;
  opts.frame_extent = FrameExtent{-200.0, 200.0, -150.0, 150.0};
  opts.globe_window = FrameExtent{-200.0, 200.0, -90.0, 90.0};
  const auto rect = globe_window_rect(opts, 401, 301);
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(*rect, (InsetRect{0, 400, 60, 240}));
  opts.globe_window.reset();
  EXPECT_FALSE(globe_window_rect(opts, 401, 301).has_value());
}

TEST(PlateCarreeInverse, NothingBeyondThePoles) {
  const ProjectionProjector p = plate_carree();
  ASSERT_TRUE(p.inverse(10.0, 90.0).has_value());
  EXPECT_DOUBLE_EQ(p.inverse(10.0, 90.0)->latitude, 89.999);
  EXPECT_FALSE(p.inverse(10.0, 90.5).has_value());
  EXPECT_FALSE(p.inverse(10.0, -120.0).has_value());
}

// A 1-degree global field drawn on the globe framed for a 1100 x 850 operational map: the
// request, the frame, and after drawing the canvas and the map rectangle it was drawn in.
struct GlobalMap {
  MapRenderRequest request;
  FrameExtent extent;
  Canvas canvas;
  MapLayout layout;
};

GlobalMap global_map(bool framed) {
  request::LatLonGrid g;
  g.nx = 360;
  g.ny = 181;
  std::vector<float> values;
  for (std::size_t j = 0; j < g.ny; ++j)
    for (std::size_t i = 0; i < g.nx; ++i) {
      const float lat = 90.0f - static_cast<float>(j);
      g.lats.push_back(lat);
      g.lons.push_back(-180.0f + static_cast<float>(i));
      // Coldest at the poles: the polar rows would smear a dark blue band past them.
      values.push_back(300.0f - 0.6f * std::fabs(lat));
    }
  ProjectedMapOptions options;
  options.projection = ProjectionSpec{ProjectionSpec::PlateCarree{}};
  options.bounds = GeographicBounds{-180.0, 179.999, -90.0, 90.0};
  options.target_aspect = 1.3;
  options.frame_pad_fraction = 0.06;
  auto map = build_projected_map_with_options(g.lats, g.lons, options);
  EXPECT_TRUE(map.has_value());
  std::vector<double> levels;
  for (double l = 240.0; l <= 310.0; l += 5.0) levels.push_back(l);
  auto field = *request::Field2D::make("T", "K", g, std::move(values));
  GlobalMap out{
      MapRenderRequest::for_palette_fill(std::move(field), WeatherPalette::Temperature, levels, ExtendMode::Both),
      map->extent, Canvas(), MapLayout()};
  out.request.apply_projected_map(*map);
  out.request.projection = InverseRasterProjection{std::nullopt, 0.0, std::nullopt, ProjectionSpec{}};
  // The titles stay in the header (a frame with title_in_frame carries them down to just above
  // its top line, into the rows off the globe).
  if (framed) out.request.domain_frame = DomainFrame{5, Rgba{0, 0, 0, 255}, 3, true, false, false};
  out.request.width = 1100;
  out.request.height = 850;
  out.request.visual_mode = ProductVisualMode::FilledMeteorology;
  auto image = MapRenderer::render_image_with_style(out.request, StaticPlotStyle::Operational);
  EXPECT_TRUE(image.has_value());
  if (image) out.canvas = std::move(image->canvas);
  const RenderPresentation p =
      RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, StaticPlotStyle::Operational);
  out.layout = compute_layout(1100, 850, true, true, p, out.request.chrome_scale);
  return out;
}

TEST(GlobeWindow, GlobalMapHasNoDataPixelBeyondThePoles) {
  for (const bool framed : {true, false}) {
    const GlobalMap m = global_map(framed);
    ASSERT_GT(m.extent.y_max, 140.0) << "the globe's frame reaches far past the poles";
    const Canvas& c = m.canvas;
    const MapLayout& l = m.layout;
    const double dy = m.extent.y_max - m.extent.y_min;
    std::size_t data_rows = 0;
    for (std::uint32_t r = 0; r < l.map_height; ++r) {
      const double y = m.extent.y_max - static_cast<double>(r) / (l.map_height - 1.0) * dy;
      const double pixel = dy / (l.map_height - 1.0);
      std::size_t blank = 0;
      for (std::uint32_t col = 0; col < l.map_width; ++col) {
        if (c.pixel(l.map_x + col, l.map_y + r) == kWhite) ++blank;
      }
      if (std::fabs(y) > 90.0 + 1.5 * pixel) {
        // Off the globe: canvas from edge to edge, no data, no frame, no border.
        EXPECT_EQ(blank, l.map_width) << "row " << r << " at y " << y << (framed ? " framed" : "");
      } else if (std::fabs(y) < 85.0) {
        if (blank < l.map_width / 2) ++data_rows;
      }
    }
    // Every row well inside the globe shows the field.
    const double globe_rows = 170.0 / dy * (l.map_height - 1.0);
    EXPECT_GE(static_cast<double>(data_rows), globe_rows - 2.0) << framed;
  }
}

TEST(GlobeWindow, TheFrameRunsAlongThePoles) {
  // With a domain frame, its top and bottom lines lie on the rows of 90 N and 90 S (within the
  // frame's inset and width), not at the map rectangle's edges.
  const GlobalMap m = global_map(true);
  const Canvas& c = m.canvas;
  const MapLayout& l = m.layout;
  const double dy = m.extent.y_max - m.extent.y_min;
  const auto row_of = [&](double y) { return (m.extent.y_max - y) / dy * (l.map_height - 1.0); };
  const auto dark_share = [&](std::uint32_t r) {
    std::size_t dark = 0;
    for (std::uint32_t col = 0; col < l.map_width; ++col) {
      const Rgba px = c.pixel(l.map_x + col, l.map_y + r);
      if (px.r < 40 && px.g < 40 && px.b < 40) ++dark;
    }
    return static_cast<double>(dark) / l.map_width;
  };
  const auto line_near = [&](double row) {
    for (int d = -7; d <= 7; ++d) {
      const double r = std::round(row) + d;
      if (r >= 0 && r < l.map_height && dark_share(static_cast<std::uint32_t>(r)) > 0.8) return true;
    }
    return false;
  };
  EXPECT_TRUE(line_near(row_of(90.0)));
  EXPECT_TRUE(line_near(row_of(-90.0)));
  EXPECT_LT(dark_share(0), 0.05) << "no border on the map rectangle's top row";
  EXPECT_LT(dark_share(l.map_height - 1), 0.05);
}

}  // namespace
}  // namespace velmora_render
