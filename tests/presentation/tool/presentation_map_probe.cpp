// presentation_map_probe: the presentation projection, the projected maps of named domains and
// the environment settings they read, as JSON, for tests/python/test_presentation_projection.py
// (one process per case: the settings come from the environment).
//
//   presentation_map_probe knobs [WEST EAST SOUTH NORTH]
//       {"variant", "frame_source" (null, "native" or "bounds"), "presentation_pad" (for the
//        box, CONUS by default), "frame_pad", "geo_clip", "heavy_cells"}
//   presentation_map_probe plan < {"lat": [...], "lon": [...], "native": NATIVE|null,
//                                  "aspect": A, "bounds": [W, E, S, N]}
//       the plan (frame source, projection, options, extent box) and the inverse-raster record
//   presentation_map_probe grib FILE SLUG WIDTH HEIGHT [native|none]
//       the first message's grid of a GRIB2 file (its own projection, or none), the named
//       domain's box, the projected map of that output size (build_projected_maps_for_sizes):
//       {"nx", "ny", "lat", "lon", "aspect", "x", "y", "extent", "projector", "inverse_raster",
//        "points": [[lat, lon, x, y], ...]} with the points projected by the map's projector.
//   presentation_map_probe render FILE SLUG WIDTH HEIGHT OUT.png
//       the same map drawn through the renderer: a smooth synthetic 2 m temperature field
//       (degrees F, from latitude and longitude) with the operational 2 m temperature scale.
//
// NATIVE: {"kind": "latlon"} | {"kind": "lambert", "p1", "p2", "lon"} |
//         {"kind": "polar", "lat", "lon", "south"} | {"kind": "mercator", "lat", "lon"} |
//         {"kind": "other", "template"}.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_models/recipes.hpp"
#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/operational_scales.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/projected_sizes.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_volumes/heavy.hpp"
#include "velmora_volumes/surface.hpp"

#include "probe_support.hpp"

namespace {

namespace vp = velmora_presentation;
namespace vr = velmora_render;
namespace gp = velmora_core::grid_projection;
using nlohmann::json;

// Turns an absent optional into JSON null, so the key is still written and the Python side sees
// null instead of a missing key.
json number_or_null(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// Writes the projection's name from projection_name, then visits the spec's variant and adds only
// the parameters of the alternative it holds. An alternative that matches no branch below comes
// out with "kind" alone.
json spec_json(const vr::ProjectionSpec& spec) {
  json out = {{"kind", vr::projection_name(spec.kind())}};
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, vr::ProjectionSpec::Robinson>) {
          out["central_meridian"] = s.central_meridian;
        } else if constexpr (std::is_same_v<T, vr::ProjectionSpec::AlbersEqualArea>) {
          // Both standard parallels go out as one two-element array, in first-then-second order,
          // for Albers and Lambert alike.
          out["parallels"] = {s.standard_parallel_1, s.standard_parallel_2};
          out["central_meridian"] = s.central_meridian;
          out["latitude_of_origin"] = s.latitude_of_origin;
        } else if constexpr (std::is_same_v<T, vr::ProjectionSpec::LambertConformal>) {
          out["parallels"] = {s.standard_parallel_1, s.standard_parallel_2};
          out["central_meridian"] = s.central_meridian;
        } else if constexpr (std::is_same_v<T, vr::ProjectionSpec::PolarStereographic>) {
          out["true_latitude"] = s.true_latitude;
          out["central_meridian"] = s.central_meridian;
          out["south_pole"] = s.south_pole;
        } else if constexpr (std::is_same_v<T, vr::ProjectionSpec::Mercator>) {
          out["true_latitude"] = s.true_scale_latitude;
          out["central_meridian"] = s.central_meridian;
        } else if constexpr (std::is_same_v<T, vr::ProjectionSpec::Unsupported>) {
          // An unsupported projection may carry no grid template number; that case is written as
          // null rather than leaving the key out.
          out["template"] = s.grid_template ? json(*s.grid_template) : json(nullptr);
        }
      },
      spec.value);
  return out;
}

json bounds_json(const vr::GeographicBounds& b) { return {b.west, b.east, b.south, b.north}; }

// A map without an inverse-raster record prints null for the whole object. With a record, the keys
// are fixed, and "clip" stays null unless the record has clip bounds.
json inverse_json(const std::optional<vr::InverseRasterProjection>& record) {
  if (!record) return nullptr;
  json out = {{"projection", spec_json(record->projection)},
              {"reference_latitude", number_or_null(record->reference_latitude)},
              {"central_longitude", number_or_null(record->central_longitude)},
              {"clip", nullptr}};
  if (record->clip_bounds) {
    const auto& c = *record->clip_bounds;
    out["clip"] = {c.west, c.east, c.south, c.north};
  }
  return out;
}

// Null input means no native projection. Each field is converted from the JSON value by nlohmann's
// implicit conversion. Any kind other than the four named ones, "other" included, falls through to
// Other and needs a "template" key; without one, at() throws, and main reports the error and exits
// with 1.
std::optional<velmora_core::GridProjection> native_of(const json& j) {
  if (j.is_null()) return std::nullopt;
  const std::string kind = j.at("kind");
  if (kind == "latlon") return gp::LatitudeLongitude{};
  if (kind == "lambert") return gp::LambertConformal{j.at("p1"), j.at("p2"), j.at("lon")};
  if (kind == "polar") return gp::PolarStereographic{j.at("lat"), j.at("lon"), j.at("south")};
  if (kind == "mercator") return gp::Mercator{j.at("lat"), j.at("lon")};
  return gp::Other{j.at("template").get<std::uint16_t>()};
}

// Only Native prints "native"; every other value of the enum prints "bounds".
const char* frame_source_name(vp::ProjectedFrameSource source) {
  return source == vp::ProjectedFrameSource::Native ? "native" : "bounds";
}

// The box defaults to the CONUS box. Four arguments after "knobs" replace it, and only all four
// together (argc of at least 6). atof gives 0 for a word it cannot parse, so a mistyped bound
// silently becomes 0.
int knobs(int argc, char** argv) {
  vr::GeographicBounds box{-127.0, -66.0, 23.0, 51.5};
  if (argc >= 6) box = {std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])};
  const auto source = vp::projected_frame_source_override();
  // The variant is written as its underlying integer, so the Python side compares enum numbers,
  // not names.
  const json out = {{"variant", static_cast<int>(vp::projection_presentation_variant())},
                    {"frame_source", source ? json(frame_source_name(*source)) : json(nullptr)},
                    {"presentation_pad", vp::presentation_pad_fraction(box)},
                    {"frame_pad", vp::projected_frame_pad_fraction()},
                    {"geo_clip", vp::inverse_raster_geo_clip_enabled()},
                    {"heavy_cells", velmora_volumes::heavy_domain_cell_limit()}};
  std::cout << out.dump() << "\n";
  return 0;
}

// Reads one JSON document from standard input. A missing "lat", "lon", "bounds" or "aspect" key,
// or fewer than four bounds, throws and ends in exit code 1 through main. "native" alone may be
// left out and is then treated as null.
int plan() {
  const json in = json::parse(std::cin);
  const std::vector<float> lat = in.at("lat").get<std::vector<float>>();
  const std::vector<float> lon = in.at("lon").get<std::vector<float>>();
  const auto native = native_of(in.value("native", json(nullptr)));
  const auto b = in.at("bounds").get<std::vector<double>>();
  const vr::GeographicBounds bounds{b.at(0), b.at(1), b.at(2), b.at(3)};
  const vp::ProjectedMapPlan p = vp::plan_projected_map(lat, lon, native, in.at("aspect").get<double>(), bounds);
  // The inverse-raster record is built from the plan's extent box, not from the input bounds, so
  // the output shows what the plan actually chose.
  json out = {
      {"frame_source", frame_source_name(p.frame_source)},
      {"projection", p.projection ? spec_json(p.projection->spec) : json(nullptr)},
      {"extent_box", bounds_json(p.extent_box)},
      {"reference_latitude", number_or_null(p.options.reference_latitude)},
      {"bounds", p.options.bounds ? bounds_json(*p.options.bounds) : json(nullptr)},
      {"pad", p.options.frame_pad_fraction},
      {"scope", static_cast<int>(p.options.basemap_scope)},
      {"inverse_raster", inverse_json(vp::inverse_raster_projection_for_latlon_mesh(native, p.extent_box, lat, lon))}};
  std::cout << out.dump() << "\n";
  return 0;
}

// Places shown on CONUS maps (latitude, longitude).
constexpr double kPoints[][2] = {
    {37.6872, -97.3301},   // Wichita
    {47.6062, -122.3321},  // Seattle
    {25.7617, -80.1918},   // Miami
    {44.9778, -93.2650},   // Minneapolis
    {39.0, -96.5},         // the CONUS cone's origin
};

// Too few arguments return 2 with no message, matching main's usage exit code.
int grib(int argc, char** argv) {
  if (argc < 6) return 2;
  auto grid = velmora_volumes::decode_surface_grid(velmora_probe::file_bytes(argv[2]));
  if (!grid) {
    std::cerr << velmora_volumes::to_string(grid.error()) << "\n";
    return 1;
  }
  const auto domain = vp::find_built_in_named_geometry(argv[3]);
  if (!domain || !domain->bounds()) {
    std::cerr << "no such domain\n";
    return 1;
  }
  // strtoul parses decimal and gives 0 for text that is not a number, so a bad size reaches the
  // map builder as 0.
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
  // The native projection is kept unless the sixth argument is exactly "none". A grid that has no
  // projection of its own gets none either way.
  const bool keep_native = argc < 7 || std::string(argv[6]) != "none";
  std::optional<velmora_core::GridProjection> native;
  if (keep_native && grid->projection) native = velmora_volumes::core_grid_projection(*grid->projection);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{width, height}};
  auto context = vp::build_projected_maps_for_sizes(grid->lat_deg, grid->lon_deg, native, *domain->bounds(), sizes);
  if (!context) {
    std::cerr << vr::to_string(context.error()) << "\n";
    return 1;
  }
  // Looks up the map for the one size that was requested above.
  const vr::ProjectedMap& map = *context->find(width, height);
  json points = json::array();
  // The fixed places are run through the map's own projector, so their x and y can be checked
  // against the projected grid nodes in the same coordinates.
  for (const auto& p : kPoints) {
    const vr::ProjectedXY xy = map.projector.project(p[0], p[1]);
    points.push_back({p[0], p[1], xy.x, xy.y});
  }
  std::vector<double> lat(grid->lat_deg.begin(), grid->lat_deg.end());
  std::vector<double> lon(grid->lon_deg.begin(), grid->lon_deg.end());
  // Narrowing to float and widening back rounds each coordinate to its nearest 32-bit value, for
  // example 0.1 becomes about 0.100000001490116, so the JSON holds exactly the values the map was
  // built from.
  for (double& v : lat) v = static_cast<float>(v);  // the map's 32-bit inputs
  for (double& v : lon) v = static_cast<float>(v);
  // The aspect reported is the one the filled-meteorology mode gives for this width and height.
  // The Python side can use it to replan the same map.
  const double aspect = vp::product_map_frame_aspect(vr::ProductVisualMode::FilledMeteorology, width, height);
  const json out = {{"nx", grid->nx},
                    {"ny", grid->ny},
                    {"native", native.has_value()},
                    {"lat", lat},
                    {"lon", lon},
                    {"aspect", aspect},
                    {"x", map.x},
                    {"y", map.y},
                    {"extent", {map.extent.x_min, map.extent.x_max, map.extent.y_min, map.extent.y_max}},
                    {"projector", velmora_probe::projector_json(map.projector)},
                    {"inverse_raster", inverse_json(map.inverse_raster)},
                    {"line_overlays", map.line_overlays.size()},
                    {"points", points}};
  std::cout << out.dump() << "\n";
  return 0;
}

// Unlike grib, render has no "none" switch: any projection the file declares is always used. Every
// failure before drawing returns 1 without a message.
int render(int argc, char** argv) {
  if (argc < 7) return 2;
  auto grid = velmora_volumes::decode_surface_grid(velmora_probe::file_bytes(argv[2]));
  const auto domain = vp::find_built_in_named_geometry(argv[3]);
  if (!grid || !domain || !domain->bounds()) return 1;
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
  std::optional<velmora_core::GridProjection> native;
  if (grid->projection) native = velmora_volumes::core_grid_projection(*grid->projection);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{width, height}};
  auto context = vp::build_projected_maps_for_sizes(grid->lat_deg, grid->lon_deg, native, *domain->bounds(), sizes);
  if (!context) return 1;
  std::vector<float> lat(grid->lat_deg.begin(), grid->lat_deg.end());
  std::vector<float> lon(grid->lon_deg.begin(), grid->lon_deg.end());
  const std::vector<float> values = velmora_probe::synthetic_temperature_f(lat, lon);
  auto render_grid = vr::request::LatLonGrid::make(grid->nx, grid->ny, lat, lon);
  if (!render_grid) return 1;
  auto field = vr::request::Field2D::make("2 m temperature", "F", *render_grid, values);
  if (!field) return 1;
  // The recipe's selector is used to build a core selected field from the same synthetic values.
  // That field is needed only to derive the operational fill scale below.
  const velmora_models::PlotRecipe* recipe = velmora_models::plot_recipe("2m_temperature");
  auto selected = velmora_core::LatLonGrid::make(grid->nx, grid->ny, lat, lon);
  auto selected_field = velmora_core::SelectedField2D::make(*recipe->fill->selector, "F", *selected, values);
  if (!selected_field) return 1;
  // The palette fill's colour scale is replaced on the next line by the recipe's discrete
  // operational scale, so the colours come from the recipe, not from these two levels.
  vr::MapRenderRequest request =
      vr::MapRenderRequest::for_palette_fill(*field, vr::WeatherPalette::Temperature, {0.0, 1.0}, vr::ExtendMode::Both);
  request.color_scale = vr::ColorScale::discrete(vp::operational_fill_scale_for_recipe(*recipe, *selected_field));
  request.title = std::string("conus presentation check: ") + argv[3];
  request.width = width;
  request.height = height;
  // Applied after the size is set, and taken from the map built for that same size.
  request.apply_projected_map(*context->find(width, height));
  auto saved =
      vr::MapRenderer::save_png_profile_with_options_and_style(request, argv[6], {}, vr::StaticPlotStyle::from_env());
  if (!saved) {
    std::cerr << "render failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

// A missing or unknown command returns 2. Errors thrown inside a command, such as a failed JSON
// parse or a missing key, are caught here, printed, and turned into exit code 1.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  try {
    if (command == "knobs") return knobs(argc, argv);
    if (command == "plan") return plan();
    if (command == "grib") return grib(argc, argv);
    if (command == "render") return render(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 2;
}
