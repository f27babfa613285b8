// Test tool of the projected polygon fill and the mask outline.
//
//   polygon_tool < scene.json > canvas.rgba
//
// The scene: {"width": W, "height": H, "background": [r, g, b, a],
//             "map": [x, y, w, h], "extent": [x_min, x_max, y_min, y_max],
//             "clip": null | [x0, y0, x1, y1], "style": "ops", "mode": 2,
//             "polygons": [{"rings": [[[x, y], ...], ...], "color": [r, g, b, a], "role": 3}],
//             "outline": null | {"origin": [x, y], "width": w, "height": h,
//                                "inside": [[c, r], ...], "color": [r, g, b, a]}}
// Coordinates may be null (read as NaN). The canvas goes to stdout as raw RGBA bytes, rows top
// to bottom.
//
// With "layout": {"colorbar": bool, "title": "..." | null, "subtitle": "...", "scale": s | null}
// the canvas is laid out first (compute_layout; scale null is the automatic chrome scale): the
// canvas colour, the map background in the map rectangle (the scene's "map" is ignored), the
// polygons clipped to the map rectangle (unless the scene gives a clip), a one-pixel frame around the map, the title
// lines and a colour-bar gradient. The layout goes to the file named by the first argument as JSON.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/map/layout.hpp"

namespace {

using velmora_render::Rgba;

double number(const nlohmann::json& v) {
  return v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>();
}

Rgba colour(const nlohmann::json& v) {
  return {v.at(0).get<std::uint8_t>(), v.at(1).get<std::uint8_t>(), v.at(2).get<std::uint8_t>(),
          v.at(3).get<std::uint8_t>()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora_render;
  const nlohmann::json scene = nlohmann::json::parse(std::cin);
  Canvas canvas(scene.at("width").get<std::uint32_t>(), scene.at("height").get<std::uint32_t>(),
                colour(scene.at("background")));
  MapRect map = MapRect::from_origin_size(0, 0, 0, 0);
  if (scene.contains("map")) {  // x, y, width, height
    const auto& m = scene.at("map");
    map = MapRect::from_origin_size(m.at(0).get<std::uint32_t>(), m.at(1).get<std::uint32_t>(),
                                    m.at(2).get<std::uint32_t>(), m.at(3).get<std::uint32_t>());
  }
  const auto& e = scene.at("extent");
  const FrameExtent extent{number(e.at(0)), number(e.at(1)), number(e.at(2)), number(e.at(3))};
  ClipRect clip;
  if (scene.contains("clip") && !scene.at("clip").is_null()) {
    const auto& c = scene.at("clip");
    clip = PixelRect<std::int32_t>{c.at(0).get<std::int32_t>(), c.at(2).get<std::int32_t>(),
                                   c.at(1).get<std::int32_t>(), c.at(3).get<std::int32_t>()};  // x0, y0, x1, y1
  }
  const auto style = StaticPlotStyle::parse(scene.value("style", std::string("ops")));
  const auto mode = static_cast<ProductVisualMode>(scene.value("mode", 2));
  const RenderPresentation presentation =
      RenderPresentation::for_mode_with_style(mode, style.value_or(StaticPlotStyle::OperationalFast));

  std::optional<MapLayout> layout;
  const nlohmann::json* lay = scene.contains("layout") && !scene.at("layout").is_null() ? &scene.at("layout") : nullptr;
  if (lay) {
    const auto& scale = lay->value("scale", nlohmann::json());
    const ChromeScale chrome = scale.is_null() ? ChromeScale::automatic() : ChromeScale::fixed(scale.get<float>());
    const bool title = lay->contains("title") && !lay->at("title").is_null();
    layout = compute_layout(canvas.width, canvas.height, lay->value("colorbar", true), title, presentation, chrome);
    map = layout->map_rect();
    // as the render pass clips the basemap polygons: the map rectangle
    if (!clip) {
      clip = PixelRect<std::int32_t>{static_cast<std::int32_t>(map.x0), static_cast<std::int32_t>(map.x1),
                                     static_cast<std::int32_t>(map.y0), static_cast<std::int32_t>(map.y1)};
    }
    canvas.fill(presentation.canvas_color);
    for (std::uint32_t y = map.y0; y < map.y0 + map.height() && y < canvas.height; ++y) {
      for (std::uint32_t x = map.x0; x < map.x0 + map.width() && x < canvas.width; ++x) {
        canvas.set_pixel(x, y, presentation.map_background);
      }
    }
    if (argc > 1) {
      std::ofstream(argv[1]) << nlohmann::json{{"map_x", layout->map_x},
                                               {"map_y", layout->map_y},
                                               {"map_width", layout->map_width},
                                               {"map_height", layout->map_height},
                                               {"colorbar_x", layout->colorbar_x},
                                               {"colorbar_y", layout->colorbar_y},
                                               {"colorbar_width", layout->colorbar_width},
                                               {"colorbar_height", layout->colorbar_height},
                                               {"title_y", layout->title_y},
                                               {"subtitle_y", layout->subtitle_y},
                                               {"text_scale", layout->text_scale},
                                               {"label_height", layout->label_height}};
    }
  }

  std::vector<overlay::ProjectedPolygon> polygons;
  for (const auto& p : scene.value("polygons", nlohmann::json::array())) {
    overlay::ProjectedPolygon polygon;
    for (const auto& ring : p.at("rings")) {
      auto& out = polygon.rings.emplace_back();
      for (const auto& point : ring) out.emplace_back(number(point.at(0)), number(point.at(1)));
    }
    polygon.color = colour(p.at("color"));
    polygon.role = static_cast<PolygonRole>(p.value("role", 3));
    polygons.push_back(std::move(polygon));
  }
  overlay::draw_projected_polygons(canvas, map, extent, polygons, presentation, clip);

  if (scene.contains("outline") && !scene.at("outline").is_null()) {
    const auto& o = scene.at("outline");
    Canvas mask(o.at("width").get<std::uint32_t>(), o.at("height").get<std::uint32_t>());
    for (const auto& cr : o.at("inside")) {
      mask.set_pixel(cr.at(0).get<std::uint32_t>(), cr.at(1).get<std::uint32_t>(), Rgba{0, 0, 0, 255});
    }
    overlay::draw_local_mask_outline(canvas, o.at("origin").at(0).get<std::int32_t>(),
                                     o.at("origin").at(1).get<std::int32_t>(), mask, colour(o.at("color")));
  }
  if (layout) {
    // A frame around the map, the title lines and a colour bar with its frame.
    const double x0 = map.x0 - 0.5, y0 = map.y0 - 0.5;
    const double x1 = map.x0 + map.width() - 0.5, y1 = map.y0 + map.height() - 0.5;
    const std::vector<std::pair<double, double>> frame = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    draw::draw_polyline_aa(canvas, frame,
                           presentation.outline_color.a ? presentation.outline_color : Rgba{0, 0, 0, 255}, 1);
    if (lay->contains("title") && !lay->at("title").is_null()) {
      text::draw_text_inner(canvas, lay->at("title").get<std::string>(), static_cast<std::int32_t>(map.x0),
                            static_cast<std::int32_t>(layout->title_y), presentation.title_color, layout->text_scale,
                            true, 1.0f);
      text::draw_text_inner(canvas, lay->value("subtitle", std::string()), static_cast<std::int32_t>(map.x0),
                            static_cast<std::int32_t>(layout->subtitle_y), presentation.subtitle_color,
                            layout->text_scale, false, 1.0f);
    }
    // The colour bar shows the CAPE preset through its leveled colour map, swept across the box.
    const DiscreteColorScale cape = scale(WeatherPreset::Cape);
    const LeveledColormap cmap =
        LeveledColormap::from_palette_with_options(cape.colors, cape.levels, cape.extend, cape.threshold, {});
    const double lo = cape.levels.front(), hi = cape.levels.back();
    const std::uint32_t bw = layout->colorbar_width, bh = layout->colorbar_height;
    const bool vertical = presentation.colorbar_right;
    for (std::uint32_t j = 0; j < bh; ++j) {
      for (std::uint32_t i = 0; i < bw; ++i) {
        const double t = vertical ? 1.0 - (j + 0.5) / bh : (i + 0.5) / bw;
        const auto x = layout->colorbar_x + i, y = layout->colorbar_y + j;
        const auto c = cmap.color_for_value(lo + t * (hi - lo));
        if (c && x < canvas.width && y < canvas.height) canvas.set_pixel(x, y, *c);
      }
    }
    const double bx0 = layout->colorbar_x - 0.5, by0 = layout->colorbar_y - 0.5;
    const double bx1 = bx0 + bw, by1 = by0 + bh;
    const std::vector<std::pair<double, double>> bar = {{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}, {bx0, by0}};
    draw::draw_polyline_aa(canvas, bar, Rgba{0, 0, 0, 255}, 1);
  }
  // With a second argument the canvas is also written as a PNG by the renderer's own encoder.
  if (argc > 2) {
    const auto png = encode_rgba_png_profile_with_options(canvas, PngOptions{});
    if (!png) {
      std::cerr << png.error().message() << '\n';
      return 1;
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  }
  std::fwrite(canvas.rgba.data(), 1, canvas.rgba.size(), stdout);
  return 0;
}
