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
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_render/polygon.hpp"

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

int main() {
  using namespace velmora_render;
  const nlohmann::json scene = nlohmann::json::parse(std::cin);
  Canvas canvas(scene.at("width").get<std::uint32_t>(), scene.at("height").get<std::uint32_t>(),
                colour(scene.at("background")));
  const auto& m = scene.at("map");
  const MapRect map{m.at(0).get<std::uint32_t>(), m.at(1).get<std::uint32_t>(), m.at(2).get<std::uint32_t>(),
                    m.at(3).get<std::uint32_t>()};
  const auto& e = scene.at("extent");
  const FrameExtent extent{number(e.at(0)), number(e.at(1)), number(e.at(2)), number(e.at(3))};
  ClipRect clip;
  if (scene.contains("clip") && !scene.at("clip").is_null()) {
    const auto& c = scene.at("clip");
    clip = {true, c.at(0).get<std::int32_t>(), c.at(1).get<std::int32_t>(), c.at(2).get<std::int32_t>(),
            c.at(3).get<std::int32_t>()};
  }
  const auto style = StaticPlotStyle::parse(scene.value("style", std::string("ops")));
  const auto mode = static_cast<ProductVisualMode>(scene.value("mode", 2));
  const RenderPresentation presentation =
      RenderPresentation::for_mode_with_style(mode, style.value_or(StaticPlotStyle::OperationalFast));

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
  std::fwrite(canvas.rgba.data(), 1, canvas.rgba.size(), stdout);
  return 0;
}
