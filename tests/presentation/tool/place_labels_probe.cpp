// place_labels_probe: a named domain's map on a grid read from a GRIB2 file, with its place
// labels and a few points of interest, as JSON (and optionally drawn), for
// tests/python/test_place_labels.py.
//
//   place_labels_probe FILE SLUG WIDTH HEIGHT native|none DENSITY [OUT.png]
//
// The first message's grid (its own projection, or none), the domain's box and the projected
// map of that size (build_projected_maps_for_sizes), as the products build them. DENSITY is
// none, major, major_aux or full. The points of interest are grid nodes inside the domain's
// box: the node nearest to each of seven targets (the box's centre, the centres of its four
// quarters and two points near its west and east edges, measured eastward from its west edge,
// so a box across the antimeridian has nodes on both sides), the first with a heading of 90
// degrees; one cluster, computed for exactly this box, covers
// the middle half of its latitudes and the eastern part of its width (from a half to 0.95 of it
// eastward from the west edge: across the antimeridian for "fji" and "rus"). Output:
//   {"projector", "extent", "width", "height",
//    "labels": [{"text", "x", "y", "anchor", "emphasis", "bold"}, ...],
//    "nodes": [{"index", "lat", "lon", "x", "y"}, ...]      grid nodes and their map position
//    "poi_lines": [[[x, y], ...], ...],                      every line the overlay added
//    "cluster": {"box": [W, E, S, N], "center": [lat, lon]}}
// With OUT.png the map is drawn through the renderer (a smooth synthetic 2 m temperature).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_core/geo.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/geo_box.hpp"
#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/projected_sizes.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_volumes/heavy.hpp"
#include "velmora_volumes/surface.hpp"

#include "probe_support.hpp"

namespace {

namespace vp = velmora_presentation;
namespace vr = velmora_render;
using nlohmann::json;

std::optional<vp::PlaceLabelDensity> density_of(const std::string& word) {
  if (word == "none") return vp::PlaceLabelDensity::None;
  if (word == "major") return vp::PlaceLabelDensity::Major;
  if (word == "major_aux") return vp::PlaceLabelDensity::MajorAux;
  if (word == "full") return vp::PlaceLabelDensity::Full;
  return std::nullopt;
}

// The grid node inside `box` nearest to (lat, lon); none when no node lies in the box.
std::optional<std::size_t> nearest_node(const std::vector<float>& lat, const std::vector<float>& lon,
                                        const vr::GeographicBounds& box, double target_lat, double target_lon) {
  std::optional<std::size_t> best;
  double best_km = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < lat.size(); ++i) {
    if (!vp::box_contains(box, lat[i], lon[i])) continue;
    const double km = vp::great_circle_km(lat[i], lon[i], target_lat, target_lon);
    if (km < best_km) {
      best_km = km;
      best = i;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: place_labels_probe FILE SLUG WIDTH HEIGHT native|none DENSITY [OUT.png]\n";
    return 2;
  }
  auto grid = velmora_volumes::decode_surface_grid(velmora_probe::file_bytes(argv[1]));
  if (!grid) {
    std::cerr << velmora_volumes::to_string(grid.error()) << "\n";
    return 1;
  }
  const std::string slug = argv[2];
  const auto asset = vp::find_built_in_named_geometry(slug);
  const auto density = density_of(argv[6]);
  if (!asset || !asset->bounds() || !density) {
    std::cerr << "no such domain or density\n";
    return 2;
  }
  const vr::GeographicBounds box = *asset->bounds();
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  std::optional<velmora_core::GridProjection> native;
  if (std::string(argv[5]) == "native" && grid->projection) {
    native = velmora_volumes::core_grid_projection(*grid->projection);
  }
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{width, height}};
  auto context = vp::build_projected_maps_for_sizes(grid->lat_deg, grid->lon_deg, native, box, sizes);
  if (!context) {
    std::cerr << vr::to_string(context.error()) << "\n";
    return 1;
  }
  const vr::ProjectedMap& map = *context->find(width, height);

  // The map's request: a smooth synthetic field on the grid.
  const std::vector<float> lat(grid->lat_deg.begin(), grid->lat_deg.end());
  const std::vector<float> lon(grid->lon_deg.begin(), grid->lon_deg.end());
  const std::vector<float> values = velmora_probe::synthetic_temperature_f(lat, lon);
  auto render_grid = vr::request::LatLonGrid::make(grid->nx, grid->ny, lat, lon);
  auto field = render_grid ? vr::request::Field2D::make("2 m temperature", "F", *render_grid, values)
                           : tl::unexpected(render_grid.error());
  if (!field) return 1;
  std::vector<double> levels;
  for (int f = 20; f <= 110; f += 5) levels.push_back(f);
  vr::MapRenderRequest request =
      vr::MapRenderRequest::for_palette_fill(*field, vr::WeatherPalette::Temperature, levels, vr::ExtendMode::Both);
  request.title = "Place labels and points of interest: " + slug;
  request.width = width;
  request.height = height;
  request.apply_projected_map(map);
  const std::size_t base_lines = request.projected_lines.size();

  // Points of interest on grid nodes, then the place labels (the products' order).
  const double box_width = vp::eastward_width(box);
  const double box_height = box.north - box.south;
  const double targets[][2] = {{0.5, 0.5},   {0.25, 0.25}, {0.25, 0.75}, {0.75, 0.25},
                               {0.75, 0.75}, {0.5, 0.05},  {0.5, 0.95}};
  vp::CustomPoiOverlay overlay;
  json nodes = json::array();
  for (const auto& t : targets) {
    const double target_lat = box.south + t[0] * box_height;
    const double target_lon = velmora_core::wrap_longitude(box.west + t[1] * box_width);
    const auto node = nearest_node(lat, lon, box, target_lat, target_lon);
    if (!node) continue;
    bool seen = false;
    for (const auto& n : nodes) seen = seen || n.at("index") == *node;
    if (seen) continue;
    vp::CustomPoi point;
    point.identifier = "node_" + std::to_string(*node);
    point.name = point.identifier;
    point.lat = lat[*node];
    point.lon = lon[*node];
    if (nodes.empty()) point.heading = 90.0;
    overlay.catalog.points.push_back(point);
    nodes.push_back(
        {{"index", *node}, {"lat", lat[*node]}, {"lon", lon[*node]}, {"x", map.x[*node]}, {"y", map.y[*node]}});
  }
  vp::PoiCluster cluster;
  cluster.name = "Middle";
  cluster.member_count = overlay.catalog.points.size();
  cluster.west = velmora_core::wrap_longitude(box.west + 0.5 * box_width);
  cluster.east = velmora_core::wrap_longitude(box.west + 0.95 * box_width);
  cluster.south = box.south + 0.25 * box_height;
  cluster.north = box.south + 0.75 * box_height;
  cluster.center_lat = box.south + 0.5 * box_height;
  cluster.center_lon = velmora_core::wrap_longitude(box.west + 0.725 * box_width);
  overlay.clusters.push_back(cluster);
  overlay.cluster_bounds = box;
  vp::apply_custom_poi_overlay(request, overlay, box);

  const vp::DomainSpec domain{slug, box.west, box.east, box.south, box.north};
  vp::apply_place_label_overlay_with_density_styling(request, vp::PlaceLabelOverlay{{}, *density}, domain);

  json labels = json::array();
  for (const vr::ProjectedPlaceLabel& label : request.projected_place_labels) {
    labels.push_back({{"text", label.text.value_or("")},
                      {"x", label.x},
                      {"y", label.y},
                      {"anchor", label.anchor},
                      {"emphasis", label.emphasis},
                      {"bold", label.bold}});
  }
  json poi_lines = json::array();
  for (std::size_t i = base_lines; i < request.projected_lines.size(); ++i) {
    json points = json::array();
    for (const auto& [x, y] : request.projected_lines[i].points) points.push_back({x, y});
    poi_lines.push_back(points);
  }
  const json out = {{"projector", velmora_probe::projector_json(map.projector)},
                    {"extent", {map.extent.x_min, map.extent.x_max, map.extent.y_min, map.extent.y_max}},
                    {"width", width},
                    {"height", height},
                    {"labels", labels},
                    {"nodes", nodes},
                    {"poi_lines", poi_lines},
                    {"cluster",
                     {{"box", {cluster.west, cluster.east, cluster.south, cluster.north}},
                      {"center", {cluster.center_lat, cluster.center_lon}}}}};
  std::cout << out.dump() << "\n";

  if (argc >= 8) {
    auto saved =
        vr::MapRenderer::save_png_profile_with_options_and_style(request, argv[7], {}, vr::StaticPlotStyle::from_env());
    if (!saved) {
      std::cerr << "render failed\n";
      return 1;
    }
  }
  return 0;
}
