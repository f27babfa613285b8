// Test tool of the projected map: builds a map from a grid, options and basemap layers given as
// JSON, prints the map as JSON and optionally draws its polygons and lines into a PNG.
//
//   projected_map_tool < scene.json > map.json
//
// The scene:
//   {"lat": [...], "lon": [...],                       grid coordinates (null reads as NaN)
//    "options": {"projection": null | {"kind": "plate_carree"} | {"kind": "robinson", "central_meridian": c}
//                  | {"kind": "albers_equal_area", "standard_parallel_1": .., "standard_parallel_2": ..,
//                     "central_meridian": .., "latitude_of_origin": ..}
//                  | {"kind": "lambert_conformal", "standard_parallel_1": .., "standard_parallel_2": ..,
//                     "central_meridian": ..}
//                  | {"kind": "polar_stereographic", "true_latitude": .., "central_meridian": .., "south_pole": b}
//                  | {"kind": "mercator", "true_scale_latitude": .., "central_meridian": ..}
//                  | {"kind": "unsupported"},
//                "reference_latitude": null | r, "bounds": null | [west, east, south, north],
//                "target_aspect": a, "frame_pad_fraction": p, "polygon_margin_fraction": m,
//                "line_margin_fraction": l, "basemap_scope": 0 | 1 | 2, "basemap_style": null | 0 | 1},
//    "basemap": "given" (default: the layers below) | "process" (the process-wide sets),
//    "line_layers": [{"lines": [[[lon, lat], ...], ...], "color": [r, g, b, a], "width": w, "role": k}],
//    "polygon_layers": [{"rings": [[[lon, lat], ...], ...], "color": [r, g, b, a], "role": k}],
//    "split_seam": true (default) | false (rings projected whole, to show what that does),
//    "domain_only": false (default) | true (build_projected_domain instead of the map),
//    "emit_grid": true (default) | false,
//    "png": null | {"path": "...", "width": W, "height": H, "background": [r, g, b, a]}}
//
// The output: {"ok": true, "projector": {"kind": name, ...constants}, "x": [...], "y": [...],
// "extent": [x_min, x_max, y_min, y_max], "line_overlays": [{"points", "color", "width", "role"}],
// "polygon_fills": [{"rings", "color", "role"}], "inverse_raster": null} or {"ok": false, "error": text}.
// Non-finite numbers are written as null. The PNG fills the polygons in their own colours
// (every fill drawn as a Generic polygon) over the whole canvas, then the lines.
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/style.hpp"

namespace {

using namespace velmora_render;
using nlohmann::json;

double number(const json& v) { return v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>(); }

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

Rgba colour(const json& v) {
  return {v.at(0).get<std::uint8_t>(), v.at(1).get<std::uint8_t>(), v.at(2).get<std::uint8_t>(),
          v.at(3).get<std::uint8_t>()};
}

json colour_json(Rgba c) { return json::array({c.r, c.g, c.b, c.a}); }

std::optional<double> optional_number(const json& o, const char* key) {
  if (!o.contains(key) || o.at(key).is_null()) return std::nullopt;
  return o.at(key).get<double>();
}

std::optional<ProjectionSpec> spec_from(const json& p) {
  if (p.is_null()) return std::nullopt;
  const std::string kind = p.at("kind").get<std::string>();
  auto f = [&](const char* key) { return p.at(key).get<double>(); };
  if (kind == "plate_carree") return ProjectionSpec{ProjectionSpec::PlateCarree{}};
  if (kind == "robinson") return ProjectionSpec{ProjectionSpec::Robinson{f("central_meridian")}};
  if (kind == "albers_equal_area") {
    return ProjectionSpec{ProjectionSpec::AlbersEqualArea{f("standard_parallel_1"), f("standard_parallel_2"),
                                                          f("central_meridian"), f("latitude_of_origin")}};
  }
  if (kind == "lambert_conformal") {
    return ProjectionSpec{
        ProjectionSpec::LambertConformal{f("standard_parallel_1"), f("standard_parallel_2"), f("central_meridian")}};
  }
  if (kind == "polar_stereographic") {
    return ProjectionSpec{
        ProjectionSpec::PolarStereographic{f("true_latitude"), f("central_meridian"), p.at("south_pole").get<bool>()}};
  }
  if (kind == "mercator")
    return ProjectionSpec{ProjectionSpec::Mercator{f("true_scale_latitude"), f("central_meridian")}};
  return ProjectionSpec{ProjectionSpec::Unsupported{}};
}

ProjectedMapOptions options_from(const json& o) {
  ProjectedMapOptions options;
  options.reference_latitude = optional_number(o, "reference_latitude");
  if (o.contains("bounds") && !o.at("bounds").is_null()) {
    const auto& b = o.at("bounds");
    options.bounds = GeographicBounds{number(b.at(0)), number(b.at(1)), number(b.at(2)), number(b.at(3))};
  }
  options.projection = spec_from(o.value("projection", json()));
  options.target_aspect = number(o.value("target_aspect", json(1.0)));
  options.frame_pad_fraction = number(o.value("frame_pad_fraction", json(0.0)));
  options.polygon_margin_fraction = number(o.value("polygon_margin_fraction", json(0.5)));
  options.line_margin_fraction = number(o.value("line_margin_fraction", json(0.1)));
  options.basemap_scope = static_cast<BasemapScope>(o.value("basemap_scope", 0));
  if (o.contains("basemap_style") && !o.at("basemap_style").is_null()) {
    options.basemap_style = static_cast<BasemapStyle>(o.at("basemap_style").get<int>());
  }
  return options;
}

LonLatLine lonlat_line(const json& points) {
  LonLatLine line;
  for (const auto& p : points) line.push_back(LonLat{number(p.at(0)), number(p.at(1))});
  return line;
}

json projector_json(const ProjectionProjector& projector) {
  json out = {{"kind", std::string(projection_name(projector.kind()))}};
  if (const auto* p = projector.get<ProjectionProjector::PlateCarree>()) out["central_meridian"] = p->central_meridian;
  if (const auto* p = projector.get<ProjectionProjector::Robinson>()) out["central_meridian"] = p->central_meridian;
  if (const auto* p = projector.get<ProjectionProjector::AlbersEqualArea>()) {
    out["central_meridian"] = p->central_meridian;
    out["cone_constant"] = p->cone_constant;
  }
  if (const auto* p = projector.get<LambertConformal>()) {
    out["central_meridian"] = p->central_meridian;
    out["cone_constant"] = p->cone_constant;
    out["standard_parallel_1"] = p->standard_parallel_1;
    out["standard_parallel_2"] = p->standard_parallel_2;
    out["reference_latitude"] = p->reference_latitude;
    out["rho0"] = p->rho0;
  }
  if (const auto* p = projector.get<ProjectionProjector::PolarStereographic>()) {
    out["central_meridian"] = p->central_meridian;
    out["scale_k"] = p->scale_k;
    out["south_pole"] = p->south_pole;
  }
  if (const auto* p = projector.get<ProjectionProjector::Mercator>()) {
    out["central_meridian"] = p->central_meridian;
    out["scale_k"] = p->scale_k;
  }
  return out;
}

json points_json(const std::vector<ProjectedPoint>& points) {
  json out = json::array();
  for (const auto& [x, y] : points) out.push_back(json::array({finite_or_null(x), finite_or_null(y)}));
  return out;
}

void draw_png(const json& png, const ProjectedMap& map) {
  const auto width = png.at("width").get<std::uint32_t>();
  const auto height = png.at("height").get<std::uint32_t>();
  Canvas canvas(width, height, colour(png.value("background", json::array({255, 255, 255, 255}))));
  const MapRect rect = MapRect::from_origin_size(0, 0, width, height);
  std::vector<overlay::ProjectedPolygon> polygons;
  for (const auto& fill : map.polygon_fills) polygons.push_back({fill.rings, fill.color, PolygonRole::Generic});
  const RenderPresentation presentation =
      RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, StaticPlotStyle::OperationalFast);
  overlay::draw_projected_polygons(canvas, rect, map.extent, polygons, presentation, ClipRect{});
  const FrameExtent& e = map.extent;
  for (const auto& line : map.line_overlays) {
    std::vector<std::pair<double, double>> pixels;
    for (const auto& [x, y] : line.points) {
      pixels.emplace_back((x - e.x_min) / (e.x_max - e.x_min) * (width - 1),
                          (1.0 - (y - e.y_min) / (e.y_max - e.y_min)) * (height - 1));
    }
    draw::draw_polyline_aa(canvas, pixels, line.color, line.width);
  }
  auto encoded = encode_rgba_png_profile_with_options(canvas, PngOptions{});
  if (!encoded) throw std::runtime_error("PNG encoding failed");
  std::ofstream out(png.at("path").get<std::string>(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(encoded->bytes.data()), static_cast<std::streamsize>(encoded->bytes.size()));
}

}  // namespace

int main() {
  const json scene = json::parse(std::cin);
  std::vector<float> lat;
  std::vector<float> lon;
  for (const auto& v : scene.at("lat")) lat.push_back(static_cast<float>(number(v)));
  for (const auto& v : scene.at("lon")) lon.push_back(static_cast<float>(number(v)));
  const ProjectedMapOptions options = options_from(scene.value("options", json::object()));

  std::vector<StyledLonLatLayer> line_layers;
  for (const auto& l : scene.value("line_layers", json::array())) {
    StyledLonLatLayer layer{{}, colour(l.at("color")), l.value("width", 1u), static_cast<LineRole>(l.value("role", 5))};
    for (const auto& line : l.at("lines")) layer.lines.push_back(lonlat_line(line));
    line_layers.push_back(std::move(layer));
  }
  std::vector<StyledLonLatPolygonLayer> polygon_layers;
  for (const auto& l : scene.value("polygon_layers", json::array())) {
    StyledLonLatPolygonLayer layer{{}, colour(l.at("color")), static_cast<PolygonRole>(l.value("role", 3)), {}};
    for (const auto& ring : l.at("rings")) layer.rings.push_back(lonlat_line(ring));
    polygon_layers.push_back(std::move(layer));
  }

  tl::expected<ProjectedMap, ProjectedMapError> map = tl::unexpected(ProjectedMapError::EmptyArrays);
  if (scene.value("domain_only", false)) {
    auto domain = build_projected_domain(lat, lon, options);
    if (domain) {
      ProjectedMap m;
      m.projector = domain->projector;
      m.x = domain->x;
      m.y = domain->y;
      m.extent = domain->extent;
      map = std::move(m);
    } else {
      map = tl::unexpected(domain.error());
    }
  } else if (scene.value("basemap", std::string("given")) == "process") {
    map = build_projected_map_with_options(lat, lon, options);
  } else if (scene.value("split_seam", true)) {
    map = build_projected_map_with_basemap(lat, lon, options, BasemapLayers{line_layers, polygon_layers});
  } else {
    map = build_projected_map_with_basemap(lat, lon, options, BasemapLayers{line_layers, {}});
    if (map && options.basemap_style) {
      BasemapProjectionContext context =
          BasemapProjectionContext::make(map->projector, map->extent, options.bounds, options.basemap_scope,
                                         options.line_margin_fraction, options.polygon_margin_fraction);
      context.split_rings_at_seam = false;
      project_basemap_polygon_layers(context, polygon_layers, map->polygon_fills);
    }
  }

  json out;
  if (!map) {
    out = {{"ok", false}, {"error", std::string(to_string(map.error()))}};
    std::cout << out.dump() << "\n";
    return 0;
  }
  out["ok"] = true;
  out["projector"] = projector_json(map->projector);
  out["extent"] = json::array({map->extent.x_min, map->extent.x_max, map->extent.y_min, map->extent.y_max});
  if (scene.value("emit_grid", true)) {
    json x = json::array();
    json y = json::array();
    for (double v : map->x) x.push_back(finite_or_null(v));
    for (double v : map->y) y.push_back(finite_or_null(v));
    out["x"] = std::move(x);
    out["y"] = std::move(y);
  }
  json lines = json::array();
  for (const auto& l : map->line_overlays) {
    lines.push_back({{"points", points_json(l.points)},
                     {"color", colour_json(l.color)},
                     {"width", l.width},
                     {"role", static_cast<int>(l.role)}});
  }
  json fills = json::array();
  for (const auto& f : map->polygon_fills) {
    json rings = json::array();
    for (const auto& r : f.rings) rings.push_back(points_json(r));
    fills.push_back({{"rings", std::move(rings)}, {"color", colour_json(f.color)}, {"role", static_cast<int>(f.role)}});
  }
  out["line_overlays"] = std::move(lines);
  out["polygon_fills"] = std::move(fills);
  out["inverse_raster"] = nullptr;
  if (scene.contains("png") && !scene.at("png").is_null()) draw_png(scene.at("png"), *map);
  std::cout << out.dump() << "\n";
  return 0;
}
