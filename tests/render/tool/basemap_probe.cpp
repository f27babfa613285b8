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
//   basemap_probe coast PATH W E S N         -> the coast reader on PATH: {"ok", "parts": [points
//                                               per line, ...], "edge_segments", "box_points"}
//   basemap_probe set-role conus|broad|global white|filled ROLE W E S N
//                                            -> the same counts for the set's ROLE layer
//                                               ({"parts": []...} when it has none)
//
// edge_segments: segments whose two ends both lie within 1e-6 degrees of longitude +-180 (or
// of latitude +-90); box_points: points inside the box W..E, S..N (degrees).
//
// basemap_probe_test_root is the same program with the recorded source root replaced by
// $VELMORA_TEST_SOURCE_ROOT (empty or unset: no root), see basemap_root_from_env.cpp.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "velmora_render/geo/features.hpp"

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

struct Box {
  double west, east, south, north;
};

json line_stats(const std::vector<LonLatLine>& lines, const Box& box) {
  const auto on_edge = [](double v, double edge) { return std::abs(std::abs(v) - edge) <= 1e-6; };
  json parts = json::array();
  std::size_t edge_segments = 0;
  std::size_t box_points = 0;
  for (const auto& line : lines) {
    parts.push_back(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      const LonLat& p = line[i];
      if (p.lon >= box.west && p.lon <= box.east && p.lat >= box.south && p.lat <= box.north) ++box_points;
      if (i == 0) continue;
      const LonLat& a = line[i - 1];
      if ((on_edge(a.lon, 180.0) && on_edge(p.lon, 180.0)) || (on_edge(a.lat, 90.0) && on_edge(p.lat, 90.0)))
        ++edge_segments;
    }
  }
  return {{"parts", parts}, {"edge_segments", edge_segments}, {"box_points", box_points}};
}

std::optional<Box> box_of(char** args) {
  try {
    return Box{std::stod(args[0]), std::stod(args[1]), std::stod(args[2]), std::stod(args[3])};
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
  if (command == "coast" && argc == 7) {
    const auto box = box_of(argv + 3);
    if (!box) return std::nullopt;
    const auto lines = load_coast_lines_from_shapefile(argv[2]);
    if (!lines) return json{{"ok", false}, {"error", lines.error()}};
    json out = line_stats(*lines, *box);
    out["ok"] = true;
    return out;
  }
  if (command == "set-role" && argc == 9) {
    const std::string scope = argv[2];
    const std::string style_name = argv[3];
    const std::string role = argv[4];
    const auto box = box_of(argv + 5);
    if (!box || (style_name != "white" && style_name != "filled")) return std::nullopt;
    const BasemapStyle style = style_name == "white" ? BasemapStyle::White : BasemapStyle::Filled;
    const std::vector<StyledLonLatLayer>* layers = scope == "conus"    ? &load_styled_conus_features_for(style)
                                                   : scope == "broad"  ? &load_styled_broad_features_for(style)
                                                   : scope == "global" ? &load_styled_global_features_for(style)
                                                                       : nullptr;
    if (layers == nullptr) return std::nullopt;
    for (const auto& layer : *layers) {
      if (line_role_name(layer.role) == role) return line_stats(layer.lines, *box);
    }
    return line_stats({}, *box);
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
                 "set conus|broad|global lines|polygons white|filled | counties | default | coast PATH W E S N | "
                 "set-role SCOPE STYLE ROLE W E S N\n");
    return 2;
  }
  std::printf("%s\n", out->dump().c_str());
  return 0;
}
