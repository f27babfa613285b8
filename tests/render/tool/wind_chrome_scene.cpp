// Draws a small synthetic map with the wind, linework, place-label and chrome stages, for the
// image baselines of tests/python/test_wind_chrome_baseline.py.
//
//   wind_chrome_scene STYLE OUT.png
// STYLE: "clean_atlas" (horizontal colour bar below the map) or "operational" (vertical colour
// bar right of the map, pixel border).
//
// The scene: a 41 x 31 grid laid linearly on the map (row 0 at the bottom) carrying a
// temperature-like field (a warm dome south-west of centre), a cyclonic vortex in a westerly
// current with a jet in the north for the winds, streamlines every 6th point, barbs every 5th, a generic
// polyline, two markers and five place labels of the three tiers. The fill is painted here
// pixel by pixel from the analytic field so that the picture depends only on the stages under
// test: layout, streamlines, barbs, linework, markers, place labels, titles and colour bar.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/linework.hpp"
#include "velmora_render/layers/place_labels.hpp"
#include "velmora_render/layers/streamlines.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/render_opts.hpp"

namespace {

using namespace velmora_render;

constexpr std::size_t kNx = 41;
constexpr std::size_t kNy = 31;

// The field at fractional grid position (gx, gy): degrees, 4 to 36.
double temperature(double gx, double gy) {
  const double dx = (gx - 14.0) / 12.0;
  const double dy = (gy - 11.0) / 10.0;
  return 4.0 + 32.0 * std::exp(-(dx * dx + dy * dy)) + 0.1 * gx;
}

// The wind (knots): a vortex around (24, 17) in a 15-knot westerly with a jet of up to 60
// knots more along row 25 (pennants), calm near the vortex centre.
void wind(double gx, double gy, double& u, double& v) {
  const double dx = gx - 24.0;
  const double dy = gy - 17.0;
  const double r2 = dx * dx + dy * dy;
  const double k = 70.0 / (1.0 + r2 / 30.0) / 8.0;
  const double jet = (gy - 25.0) / 3.0;
  u = 15.0 + 60.0 * std::exp(-jet * jet) - k * dy;
  v = k * dx;
  if (r2 < 2.0) u = v = 0.5;
}

overlay::ProjectedPlaceLabelOverlay label(const char* text, double x, double y, std::uint8_t tier, std::uint8_t anchor,
                                          std::int32_t ox, std::int32_t oy) {
  overlay::ProjectedPlaceLabelOverlay l;
  l.text = text;
  l.x = x;
  l.y = y;
  l.marker_radius_px = 3;
  l.marker_fill = {20, 20, 20, 255};
  l.marker_outline = {255, 255, 255, 255};
  l.marker_outline_width_px = 1;
  l.text_color = {10, 10, 10, 255};
  l.halo_color = {255, 255, 255, 230};
  l.halo_width_px = 2;
  l.text_size_step = 2;
  l.offset_x_px = ox;
  l.offset_y_px = oy;
  l.anchor = anchor;
  l.bold = tier == 0;
  l.emphasis = tier;
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wind_chrome_scene clean_atlas|operational OUT.png\n");
    return 2;
  }
  const std::string style_name = argv[1];
  const StaticPlotStyle style =
      style_name == "operational" ? StaticPlotStyle::Operational : StaticPlotStyle::CleanAtlas;

  RenderOpts o;
  o.width = 640;
  o.height = 480;
  o.presentation = RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, style);
  o.show_colorbar = true;
  o.title = "Synthetic 2 m temperature, 10 m wind and streamlines";
  o.subtitle_left = "Valid Tue 12Z";
  o.subtitle_right = "F012";
  o.tick_step = 8.0;
  const std::vector<double> levels = {4, 8, 12, 16, 20, 24, 28, 32, 36};
  const std::vector<Rgba> palette = {{49, 54, 149, 255},   {69, 117, 180, 255},  {116, 173, 209, 255},
                                     {171, 217, 233, 255}, {254, 224, 144, 255}, {253, 174, 97, 255},
                                     {244, 109, 67, 255},  {215, 48, 39, 255}};
  o.colormap = LeveledColormap::from_palette_with_options(palette, levels, ExtendMode::Both, std::nullopt, {});
  o.frame_extent = FrameExtent{0.0, kNx - 1.0, 0.0, kNy - 1.0};  // projected units = grid units

  overlay::BarbOverlay barbs;
  overlay::StreamlineOverlay stream;
  barbs.nx = stream.nx = kNx;
  barbs.ny = stream.ny = kNy;
  for (std::size_t j = 0; j < kNy; ++j)
    for (std::size_t i = 0; i < kNx; ++i) {
      double u = 0.0, v = 0.0;
      wind(static_cast<double>(i), static_cast<double>(j), u, v);
      barbs.u.push_back(u);
      barbs.v.push_back(v);
    }
  stream.u = barbs.u;
  stream.v = barbs.v;
  barbs.color = {0, 0, 0, 255};
  barbs.width = 1;
  barbs.length_px = 20.0;
  barbs.stride_x = barbs.stride_y = 5;
  stream.color = {40, 40, 90, 150};
  stream.width = 1;
  stream.stride_x = stream.stride_y = 6;
  stream.steps = 60;
  stream.step_cells = 0.3;
  stream.min_speed = 1.0;
  o.barbs.push_back(barbs);
  o.streamlines.push_back(stream);
  o.polylines.push_back(
      {{{2.0, 27.0}, {12.0, 25.0}, {20.0, 28.5}, {30.0, 26.0}, {39.0, 29.0}}, {90, 60, 30, 255}, 2, LineRole::Generic});
  o.markers.push_back({33.0, 6.0, {150, 0, 120, 255}, 5, 2, 0});
  o.markers.push_back({36.0, 6.0, {150, 0, 120, 255}, 5, 2, 2});
  o.place_labels = {label("Lakeport", 8.0, 20.0, 0, 2, 6, 0), label("Millbrook", 30.0, 9.0, 1, 6, 5, -3),
                    label("Ashford", 17.0, 4.0, 2, 4, 0, 5), label("Eastwick Junction", 39.5, 22.0, 1, 2, 6, 0),
                    label("   ", 4.0, 4.0, 0, 0, 0, 0)};

  const MapLayout layout =
      compute_layout(o.width, o.height, o.show_colorbar, o.title.has_value(), o.presentation, o.chrome_scale);
  Canvas canvas(o.width, o.height, o.presentation.canvas_color);
  // The fill: every map pixel takes the colour of the field at its grid position.
  for (std::uint32_t y = 0; y < layout.map_height; ++y)
    for (std::uint32_t x = 0; x < layout.map_width; ++x) {
      const double gx = static_cast<double>(x) / (layout.map_width - 1.0) * (kNx - 1.0);
      const double gy = (1.0 - static_cast<double>(y) / (layout.map_height - 1.0)) * (kNy - 1.0);
      if (const auto c = o.colormap.color_for_value(temperature(gx, gy)))
        canvas.set_pixel(layout.map_x + x, layout.map_y + y, *c);
    }
  // The stages in the layer order: linework and markers, streamlines and barbs, place labels;
  // then the chrome.
  draw_projected_polylines(canvas, layout, o.presentation, *o.frame_extent, o.polylines, nullptr);
  draw_projected_point_markers(canvas, layout, *o.frame_extent, o.markers, nullptr);
  draw_streamlines(canvas, layout, o.streamlines, nullptr, nullptr);
  draw_wind_barbs(canvas, layout, o.barbs, nullptr, nullptr);
  draw_projected_place_labels(canvas, layout, *o.frame_extent, o.place_labels, nullptr, std::nullopt);
  draw_chrome_and_colorbar(canvas, layout, o, nullptr, std::nullopt, std::nullopt, false);

  const auto png = encode_rgba_png_profile_with_options(canvas, PngOptions{});
  if (!png) {
    std::fprintf(stderr, "%s\n", std::string(png.error().message()).c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  return out ? 0 : 1;
}
