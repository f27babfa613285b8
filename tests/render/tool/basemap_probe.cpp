// Reads basemap data the way the renderer does, for tests/python/test_basemap_features.py.
// The layer caches live once per process, so the tests run one probe per case.
//
//   basemap_probe subdir NAME                -> {"path": "..."} or {"path": null}
//   basemap_probe cartopy                    -> the same for the Cartopy folder
//   basemap_probe lines PATH                 -> {"ok": true, "parts": [points per part, ...]}
//   basemap_probe polygons PATH              -> {"ok": true, "polygons": [[points per ring], ...]}
//                                               (or {"ok": false, "error": "..."})
//   basemap_probe set conus|broad|global lines|polygons white|filled
//                                            -> [{"role", "color", "width", "count", "points"}...]
//   basemap_probe counties | default         -> {"count": lines, "points": total}
//
// basemap_probe_test_root is the same program with the recorded source root replaced by
// $VELMORA_TEST_SOURCE_ROOT (empty or unset: no root), see basemap_root_from_env.cpp.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "velmora_render/features.hpp"

namespace {

using namespace velmora_render;
using nlohmann::json;

json path_json(const std::optional<std::filesystem::path>& path) {
  return {{"path", path ? json(path->string()) : json(nullptr)}};
}

json color_json(Rgba c) { return json::array({c.r, c.g, c.b, c.a}); }

std::size_t total_points(const std::vector<LonLatLine>& lines) {
  std::size_t n = 0;
  for (const auto& line : lines) n += line.size();
  return n;
}

json layer_list(const std::vector<StyledLonLatLayer>& layers) {
  json out = json::array();
  for (const auto& layer : layers) {
    out.push_back({{"role", std::string(line_role_name(layer.role))},
                   {"color", color_json(layer.color)},
                   {"width", layer.width},
                   {"count", layer.lines.size()},
                   {"points", total_points(layer.lines)}});
  }
  return out;
}

json layer_list(const std::vector<StyledLonLatPolygonLayer>& layers) {
  json out = json::array();
  for (const auto& layer : layers) {
    out.push_back({{"role", std::string(polygon_role_name(layer.role))},
                   {"color", color_json(layer.color)},
                   {"count", layer.rings.size()},
                   {"points", total_points(layer.rings)}});
  }
  return out;
}

std::optional<json> run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "subdir" && argc == 3) return path_json(workspace_basemap_subdir(argv[2]));
  if (command == "cartopy" && argc == 2) return path_json(cartopy_natural_earth_root());
  if (command == "lines" && argc == 3) {
    const auto lines = load_lines_from_shapefile(argv[2]);
    if (!lines) return json{{"ok", false}, {"error", lines.error()}};
    json parts = json::array();
    for (const auto& line : *lines) parts.push_back(line.size());
    return json{{"ok", true}, {"parts", parts}};
  }
  if (command == "polygons" && argc == 3) {
    const auto polygons = load_polygons_from_shapefile(argv[2]);
    if (!polygons) return json{{"ok", false}, {"error", polygons.error()}};
    json out = json::array();
    for (const auto& polygon : *polygons) {
      json rings = json::array();
      for (const auto& ring : polygon) rings.push_back(ring.size());
      out.push_back(rings);
    }
    return json{{"ok", true}, {"polygons", out}};
  }
  if (command == "set" && argc == 5) {
    const std::string scope = argv[2];
    const std::string kind = argv[3];
    const std::string style_name = argv[4];
    if (style_name != "white" && style_name != "filled") return std::nullopt;
    const BasemapStyle style = style_name == "white" ? BasemapStyle::White : BasemapStyle::Filled;
    if (kind == "lines") {
      if (scope == "conus") return layer_list(load_styled_conus_features_for(style));
      if (scope == "broad") return layer_list(load_styled_broad_features_for(style));
      if (scope == "global") return layer_list(load_styled_global_features_for(style));
    } else if (kind == "polygons") {
      if (scope == "conus") return layer_list(load_styled_conus_polygons_for(style));
      if (scope == "broad") return layer_list(load_styled_broad_polygons_for(style));
      if (scope == "global") return layer_list(load_styled_global_polygons_for(style));
    }
    return std::nullopt;
  }
  if ((command == "counties" || command == "default") && argc == 2) {
    const auto& lines = command == "counties" ? load_us_county_lines() : load_default_conus_features();
    return json{{"count", lines.size()}, {"points", total_points(lines)}};
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto out = run(argc, argv);
  if (!out) {
    std::fprintf(stderr,
                 "usage: basemap_probe subdir NAME | cartopy | lines PATH | polygons PATH | "
                 "set conus|broad|global lines|polygons white|filled | counties | default\n");
    return 2;
  }
  std::printf("%s\n", out->dump().c_str());
  return 0;
}
