// derived_tool: runs the derived products on real bytes for the Python tests and prints one
// JSON object.
//
//   compute CACHE MODEL DATE HOUR FHOUR SOURCE OUT [--surface-product P] [--pressure-product P]
//       loads the severe plan of that hour (from the data services the environment names,
//       e.g. the loopback mirror), computes every light derived recipe once on the full grid,
//       and writes into OUT: each present member as <member>.f64 (little-endian, grid order),
//       the grid spacing (dx_row_m.f64, one per row; dy in the JSON), and for a window of the
//       grid (the middle half each way) the styled request of every recipe: its field values as
//       crop/<slug>.f32 and a summary in the JSON. Route plans of both modes are in the JSON.
//       With --png DIR, a few recipes are also drawn on the projected map of the window's
//       box into DIR/<slug>.png (contour mode 0: the native fill where a recipe has one).
//   batch, lane, ecape: the batch commands (batch_commands.cpp).
//   native MODEL KIND FILE OUT_PREFIX
//       extracts native candidate KIND (0-7) of the model from FILE: values to
//       OUT_PREFIX.values.f64, latitudes and longitudes to .lat.f32 and .lon.f32.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/derived/levels.hpp"
#include "velmora_products/derived/routes.hpp"
#include "velmora_products/derived/shared.hpp"
#include "velmora_products/derived/style.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/heavy.hpp"

namespace json = velmora_core::json;
namespace derived = velmora_products::derived;

namespace {

// Dumps the vector's in-memory bytes with no header, so the file holds exactly size() * sizeof(T)
// bytes in host byte order; the file extension (.f64 or .f32) tells the reader the element type.
template <class T>
void write_raw(const std::filesystem::path& path, const std::vector<T>& values) {
  // Opening in binary mode truncates any file already at the path, so each run replaces earlier
  // output.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// Reads the whole file into a byte vector through stream-buffer iterators; when the file cannot be
// opened the buffer reports end at once and the vector is empty.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every command's result leaves as one compact JSON line on stdout; if the writer's finish() gives
// no text, "{}" is printed so the caller still receives an object.
void print(const json::Value& value) {
  json::Writer w(json::Writer::Style::Compact);
  w.value(value);
  std::printf("%s\n", w.finish().value_or("{}").c_str());
}

// Argument errors go to stderr and yield exit status 2, which keeps them apart from compute
// failures, which print an error object and return 1.
int usage() {
  std::fprintf(stderr,
               "usage: derived_tool compute CACHE MODEL DATE HOUR FHOUR SOURCE OUT [options]\n"
               "       derived_tool native MODEL KIND FILE OUT_PREFIX\n");
  return 2;
}

// Turns recipes into their slugs in input order, so the JSON lists keep the plan's order.
json::Value strings(const std::vector<derived::DerivedRecipe>& recipes) {
  json::Value::Array out;
  for (auto r : recipes) out.emplace_back(std::string(derived::slug(r)));
  return json::Value(std::move(out));
}

// Converts a route plan into an object of planned, compute and heavy slug lists, native routes
// (recipe slug plus the candidate's proxy, label and fetch product) and blockers (recipe slug and
// reason), all in plan order.
json::Value route_plan(const derived::PlannedDerivedSourceRoutes& plan) {
  json::Value out = json::Value::Object{};
  out["planned"] = strings(plan.planned);
  out["compute"] = strings(plan.compute);
  out["heavy"] = strings(plan.heavy);
  json::Value::Array routes;
  for (const auto& r : plan.native_routes) {
    json::Value item = json::Value::Object{};
    item["recipe"] = std::string(derived::slug(r.recipe));
    item["proxy"] = r.candidate.proxy;
    item["label"] = r.candidate.label;
    item["fetch_product"] = r.candidate.fetch_product;
    routes.push_back(std::move(item));
  }
  out["native_routes"] = json::Value(std::move(routes));
  json::Value::Array blockers;
  for (const auto& b : plan.blockers) {
    json::Value item = json::Value::Object{};
    item["recipe_slug"] = b.recipe_slug;
    item["reason"] = b.reason;
    blockers.push_back(std::move(item));
  }
  out["blockers"] = json::Value(std::move(blockers));
  return out;
}

// Positional arguments: argv[2] cache root, argv[3] model, argv[4] date, argv[5] cycle hour,
// argv[6] forecast hour, argv[7] source, argv[8] output directory; main only calls this with argc
// >= 9, so each is present.
int compute(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  // Options start after the eight positionals and are read two at a time; a trailing option with
  // no value is dropped, and a repeated option keeps its last value.
  for (int i = 9; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];  // --option value pairs
  const auto model = velmora_core::parse_model_id(argv[3]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  const auto cycle = velmora_core::CycleSpec::make(argv[4], static_cast<std::uint8_t>(std::atoi(argv[5])));
  // Model, source and cycle must all parse before anything is loaded; if any fails, the usage text
  // is printed and the exit status is 2.
  if (!model || !source || !cycle) return usage();
  const auto hour = static_cast<std::uint16_t>(std::atoi(argv[6]));
  const std::filesystem::path out_dir = argv[8];
  // create_directories also creates out_dir as the parent of crop and does nothing when both
  // already exist.
  std::filesystem::create_directories(out_dir / "crop");
  // Returns the option's value, or nullopt when it was not given, so absent overrides reach the
  // plan builder and the request as nullopt.
  auto optional_text = [&](const char* name) -> std::optional<std::string> {
    const auto it = opt.find(name);
    return it == opt.end() ? std::nullopt : std::optional<std::string>(it->second);
  };

  velmora_pipeline::PlanLoadOptions options;
  options.cache_root = argv[2];
  // Builds the severe plan for this run and forecast hour, with the optional surface and pressure
  // product overrides, then loads it under the given cache root.
  const velmora_pipeline::LoadedBundleSet set = velmora_pipeline::load_execution_plan(
      velmora_pipeline::build_severe_execution_plan(velmora_models::LatestRun{*model, *cycle, *source}, hour,
                                                    optional_text("--surface-product"),
                                                    optional_text("--pressure-product")),
      options);

  // Collects the recipes not marked heavy; this single list drives shared preparation, both route
  // plans and the styled loop, so all three see the same recipes in the same order.
  std::vector<derived::DerivedRecipe> light;
  for (const auto& row : derived::derived_recipe_rows())
    if (!row.heavy) light.push_back(row.recipe);
  derived::DerivedBatchRequest request;
  request.model = *model;
  request.source = *source;
  request.date_yyyymmdd = argv[4];
  request.forecast_hour = hour;
  request.surface_product_override = optional_text("--surface-product");

  json::Value out = json::Value::Object{};
  // Both the surface and the pressure decode must be present; otherwise the reason is printed as
  // the error and the exit status is 1.
  const auto pair = velmora_pipeline::require_surface_pressure_pair(set);
  if (!pair) {
    out["error"] = pair.error();
    print(out);
    return 1;
  }
  out["surface_path"] = pair->surface_decode->path.string();
  out["pressure_path"] = pair->pressure_decode->path.string();
  const auto& surface = pair->surface_decode->value;
  // nx and ny of the surface decode are the full-grid dimensions used later for the window and the
  // crop.
  out["nx"] = static_cast<unsigned long long>(surface.nx);
  out["ny"] = static_cast<unsigned long long>(surface.ny);

  auto prepared = derived::prepare_shared_derived_fields(request, light, set);
  // Two failure shapes are reported: an error value, or a success holding nothing, which is
  // reported as "nothing computed".
  if (!prepared || !*prepared) {
    out["error"] = prepared ? std::string("nothing computed") : derived::to_string(prepared.error());
    print(out);
    return 1;
  }
  const derived::PreparedSharedDerivedFields& shared = **prepared;
  json::Value::Array members;
  // kMembers pairs each name with a pointer to an optional member; absent members are skipped, so
  // "members" lists exactly the .f64 files written.
  for (const auto& m : derived::DerivedComputedFields::kMembers) {
    const auto& values = shared.fields.*(m.member);
    if (!values) continue;
    write_raw(out_dir / (std::string(m.name) + ".f64"), *values);
    members.emplace_back(std::string(m.name));
  }
  out["members"] = json::Value(std::move(members));
  // The cache-hit flag is reported only when the shared preparation recorded timing.
  if (shared.timing) out["timing_fetch_surface_cache_hit"] = shared.timing->fetch_surface_cache_hit;

  auto spacing = derived::estimate_grid_spacing_m(surface);
  // When the spacing cannot be estimated, neither dx_row_m.f64 nor dy_m appears in the output.
  if (spacing) {
    write_raw(out_dir / "dx_row_m.f64", spacing->dx_row_m);
    out["dy_m"] = spacing->dy_m;
  }

  json::Value routes = json::Value::Object{};
  // Both route plans use the model, the light recipes and the override only, not the loaded data,
  // so they differ only in source mode.
  routes["canonical"] = route_plan(derived::plan_native_thermo_routes_with_surface_product(
      *model, light, derived::SourceMode::Canonical, request.surface_product_override));
  routes["fastest"] = route_plan(derived::plan_native_thermo_routes_with_surface_product(
      *model, light, derived::SourceMode::Fastest, request.surface_product_override));
  out["routes"] = routes;

  // One domain window: the middle half of the grid each way, styled per recipe.
  const std::size_t nx = surface.nx, ny = surface.ny;
  // Integer division sets the middle half: for nx = 1799, nx / 4 = 449 and nx / 2 = 899, giving
  // x_start 449 and x_end 1348; rows use ny the same way.
  const velmora_volumes::GridCropWindow window{nx / 4, nx / 4 + nx / 2, ny / 4, ny / 4 + ny / 2};
  json::Value w = json::Value::Object{};
  w["x_start"] = static_cast<unsigned long long>(window.x_start);
  w["x_end"] = static_cast<unsigned long long>(window.x_end);
  w["y_start"] = static_cast<unsigned long long>(window.y_start);
  w["y_end"] = static_cast<unsigned long long>(window.y_end);
  out["window"] = w;
  // Cropping the computed fields needs the full row length nx to step from row to row; the lat/lon
  // crop can fail, and that failure ends the run with exit status 1.
  const auto cropped = derived::crop_computed_fields(shared.fields, nx, window);
  auto grid = velmora_volumes::crop_latlon_grid(shared.grid, window);
  if (!grid) {
    out["error"] = velmora_core::to_string(grid.error());
    print(out);
    return 1;
  }
  // This map's x and y are the cropped grid's raw longitudes and latitudes, and the ±1e9 extent
  // encloses all of them; it feeds only the styled summaries, while the PNG pass builds a properly
  // projected map.
  velmora_render::ProjectedMap map;
  for (std::size_t c = 0; c < grid->size(); ++c) {
    map.x.push_back(grid->lon()[c]);
    map.y.push_back(grid->lat()[c]);
  }
  map.extent = {-1e9, 1e9, -1e9, 1e9};
  json::Value::Array styled;
  for (auto recipe : light) {
    // Each light recipe is styled at 1200x900 on the cropped fields; the PNG pass below repeats
    // this call with contour mode 0.
    auto artifact = derived::build_render_artifact_with_contour_mode(
        recipe, *grid, map, request.date_yyyymmdd, cycle->hour_utc(), hour, *source, *model, 1200, 900, cropped, 2, 1);
    json::Value item = json::Value::Object{};
    item["recipe"] = std::string(derived::slug(recipe));
    // A recipe that fails to style records its error and the loop moves on, so "styled" holds one
    // entry per light recipe, in order.
    if (!artifact) {
      item["error"] = derived::to_string(artifact.error());
      styled.push_back(std::move(item));
      continue;
    }
    const auto& r = artifact->request;
    // The styled field's values go to crop/<slug>.f32, one float per cell of the styled grid whose
    // nx and ny are reported below.
    write_raw(out_dir / "crop" / (std::string(derived::slug(recipe)) + ".f32"), r.field.values());
    item["title"] = r.title.value_or("");
    item["units"] = r.field.units();
    item["nx"] = static_cast<unsigned long long>(r.field.grid().nx);
    item["ny"] = static_cast<unsigned long long>(r.field.grid().ny);
    item["tick_step"] = r.tick_step.value_or(0.0);
    // The discrete scale is reported as its level count, plus its threshold as "mask" when it has
    // one.
    const auto scale = r.color_scale.resolved_discrete();
    item["levels"] = static_cast<unsigned long long>(scale.levels.size());
    if (scale.threshold) item["mask"] = *scale.threshold;
    item["barbs"] = static_cast<unsigned long long>(r.wind_barbs.size());
    // Only the first barb set is reported; barb_v.f32 has a single fixed name, so each recipe with
    // barbs rewrites it and the last such recipe in light order leaves its v component there.
    if (!r.wind_barbs.empty()) {
      item["stride_x"] = static_cast<unsigned long long>(r.wind_barbs[0].style.stride_x);
      item["stride_y"] = static_cast<unsigned long long>(r.wind_barbs[0].style.stride_y);
      write_raw(out_dir / "crop" / "barb_v.f32", r.wind_barbs[0].v);
    }
    styled.push_back(std::move(item));
  }
  out["styled"] = json::Value(std::move(styled));

  // The PNG pass runs only when --png is given, and it creates the directory first.
  if (const auto png_dir = optional_text("--png")) {
    std::filesystem::create_directories(*png_dir);
    // The ±1e9 starting values make the first cell set every bound, leaving the min/max box of the
    // cropped latitudes and longitudes.
    float west = 1e9f, east = -1e9f, south = 1e9f, north = -1e9f;
    for (std::size_t c = 0; c < grid->size(); ++c) {
      west = std::min(west, grid->lon()[c]);
      east = std::max(east, grid->lon()[c]);
      south = std::min(south, grid->lat()[c]);
      north = std::max(north, grid->lat()[c]);
    }
    std::optional<velmora_core::GridProjection> native;
    // The shared grid projection, when present, is converted for the projected map; otherwise
    // nullopt is passed.
    if (shared.projection) native = velmora_volumes::core_grid_projection(*shared.projection);
    auto projected = velmora_presentation::build_projected_map_with_projection(
        grid->lat(), grid->lon(), native, 1200.0 / 900.0, {west, east, south, north});
    json::Value::Array pngs;
    // If the projected map cannot be built, no recipe is drawn and "pngs" is an empty array.
    if (projected) {
      for (auto recipe :
           {derived::DerivedRecipe::Sbcape, derived::DerivedRecipe::ThetaE2m10mWinds, derived::DerivedRecipe::Vpd2m,
            derived::DerivedRecipe::Srh01km, derived::DerivedRecipe::TemperatureAdvection850mb}) {
        auto artifact = derived::build_render_artifact_with_contour_mode(recipe, *grid, *projected,
                                                                         request.date_yyyymmdd, cycle->hour_utc(), hour,
                                                                         *source, *model, 1200, 900, cropped, 0, 1);
        // Recipes whose artifact fails are left out of "pngs" entirely, while a failed save is
        // still listed with its error.
        if (!artifact) continue;
        const auto path = std::filesystem::path(*png_dir) / (std::string(derived::slug(recipe)) + ".png");
        // The plot style comes from the environment, so the same run can draw differently under
        // different settings.
        auto saved = velmora_render::MapRenderer::save_png_profile_with_options_and_style(
            artifact->request, path, {}, velmora_render::StaticPlotStyle::from_env());
        json::Value item = json::Value::Object{};
        item["recipe"] = std::string(derived::slug(recipe));
        item["path"] = path.string();
        if (!saved) item["error"] = velmora_render::to_string(saved.error());
        pngs.push_back(std::move(item));
      }
    }
    out["pngs"] = json::Value(std::move(pngs));
  }
  print(out);
  return 0;
}

// argv[2] model, argv[3] kind, argv[4] input file, argv[5] output prefix; main calls this only
// when argc is 6. The kind integer from atoi is cast to the enum as given.
int native(char** argv) {
  const auto model = velmora_core::parse_model_id(argv[2]);
  if (!model) return usage();
  const auto kind = static_cast<derived::NativeThermoKind>(std::atoi(argv[3]));
  const auto bytes = read_bytes(argv[4]);
  const std::string prefix = argv[5];
  json::Value out = json::Value::Object{};
  auto field = derived::extract_native_thermo_field(*model, kind, bytes, std::nullopt);
  // Three outcomes: an extraction error, a success with no field ("present": false), or a field;
  // all of them print and exit with status 0.
  if (!field) {
    out["error"] = derived::to_string(field.error());
  } else if (!field->field) {
    out["present"] = false;
  } else {
    const auto& f = *field->field;
    out["present"] = true;
    out["units"] = f.units;
    out["nx"] = static_cast<unsigned long long>(f.grid.nx());
    out["ny"] = static_cast<unsigned long long>(f.grid.ny());
    out["parameter_name"] = f.parameter_name;
    out["level_name"] = f.level_name;
    out["label"] = f.candidate_label;
    out["level_value"] = f.level_value;
    out["level_type"] = static_cast<unsigned>(f.level_type);
    out["proxy"] = f.proxy;
    // The three raw files are written only when a field is present: values as f64, then latitudes
    // and longitudes as f32.
    write_raw(prefix + ".values.f64", f.values);
    write_raw(prefix + ".lat.f32", f.grid.lat());
    write_raw(prefix + ".lon.f32", f.grid.lon());
  }
  print(out);
  return 0;
}

}  // namespace

// These commands are declared here and selected by main alongside the local compute and native
// commands.
int batch_command(int argc, char** argv);
int lane_command(int argc, char** argv);
int ecape_command(int argc, char** argv);
int supported_command(char** argv);
int ecape_tiled_command(char** argv);

// Each branch tests argc before reading argv[1], so a bare call never touches a missing argument;
// ecape-tiled, supported and native need an exact count, the rest a minimum, and anything
// unmatched prints usage and exits 2.
int main(int argc, char** argv) {
  if (argc == 11 && std::string(argv[1]) == "ecape-tiled") return ecape_tiled_command(argv);
  if (argc == 3 && std::string(argv[1]) == "supported") return supported_command(argv);
  if (argc >= 9 && std::string(argv[1]) == "batch") return batch_command(argc, argv);
  if (argc >= 9 && std::string(argv[1]) == "lane") return lane_command(argc, argv);
  if (argc >= 8 && std::string(argv[1]) == "ecape") return ecape_command(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "native" && argc == 6) return native(argv);
  if (argc >= 9 && std::string(argv[1]) == "compute") return compute(argc, argv);
  return usage();
}
