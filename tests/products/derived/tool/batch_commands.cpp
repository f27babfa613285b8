// derived_tool's batch commands (see derived_tool.cpp for the others):
//
//   batch WORK MODEL DATE CYCLE|- FHOUR SOURCE RECIPES [options]
//       runs the single-domain entry (run resolution, loading from the data services the
//       environment names, rendering into WORK/out, caches under WORK/cache) and writes the
//       report to WORK/report.json; prints {"report": path} or {"error": text}.
//   lane WORK MODEL DATE CYCLE FHOUR SOURCE RECIPES [options] [--shared] [--no-loaded]
//        [--prep-failure TEXT]
//       loads the hour's severe plan once (no loading with --no-loaded), prepares the shared
//       fields with --shared, and runs the derived lane body on them; report as for batch.
//   supported MODEL
//       the model's derived recipe slugs in catalogue order, as a JSON list.
//   ecape WORK MODEL DATE CYCLE FHOUR SOURCE --domain D [--bury INDEX]
//       the ECAPE map fields of the domain's crop of the hour's pair (each panel to
//       WORK/<kind slug>.f64, cropped grid order), and the triplet of single columns at
//       sampled cells; --bury puts every level of that cropped cell below ground first.
//   ecape-tiled WORK MODEL DATE CYCLE FHOUR SOURCE NX NY THREADS
//       the ECAPE triplet on an NX x NY grid whose columns repeat the hour's columns (cell (i, j)
//       takes column (i mod nx, j mod ny)), on at most THREADS threads (0: all); prints the
//       seconds, cells and failures, and writes 16 of the columns to WORK/columns.json.
// Options: --domain slug,west,east,south,north (default conus); --mode fastest; --size WxH;
// --allow-large; --no-cache; --surface-product P; --pressure-product P; and the seam:
// --fail SLUG (the recipe fails with "seam failure for SLUG"), --throw SLUG (throws a
// std::runtime_error "seam throw for SLUG"), --throw-bare SLUG (throws an int).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <chrono>

#include <tbb/global_control.h>

#include "velmora_calc/ecape.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/heavy_guard.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/weather_panel.hpp"
#include "velmora_products/derived/batch.hpp"

namespace json = velmora_core::json;
namespace derived = velmora_products::derived;

namespace {

// Writes one compact JSON line to stdout; if the writer cannot finish, it prints "{}" instead.
void print(const json::Value& value) {
  json::Writer w(json::Writer::Style::Compact);
  w.value(value);
  std::printf("%s\n", w.finish().value_or("{}").c_str());
}

// Reports a runtime failure as {"error": text} and still returns exit code 0, so callers read
// failure from the JSON; only argument errors return 2.
int fail(const std::string& text) {
  json::Value out = json::Value::Object{};
  out["error"] = text;
  print(out);
  return 0;
}

// The parsed command line: the batch request, valued options keyed by name (a repeated option
// keeps its last value), and bare flags in the order given.
struct Args {
  std::filesystem::path work;
  derived::DerivedBatchRequest request;
  std::map<std::string, std::string> opt;
  std::vector<std::string> flags;
  bool has(const std::string& flag) const {
    for (const auto& f : flags)
      if (f == flag) return true;
    return false;
  }
};

// Parses the shared argument layout: argv[2] WORK, [3] MODEL, [4] DATE, [5] CYCLE or "-", [6]
// FHOUR, [7] SOURCE and, when with_recipes is set, [8] a comma-separated recipe list; options
// start at first_option. It returns nullopt when the model or source id is unknown or --domain is
// malformed. It does not check argc for the fixed positions, so callers must supply them.
std::optional<Args> parse(int argc, char** argv, int first_option, bool with_recipes) {
  Args a;
  a.work = argv[2];
  auto& r = a.request;
  const auto model = velmora_core::parse_model_id(argv[3]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  if (!model || !source) return std::nullopt;
  r.model = *model;
  r.source = *source;
  r.date_yyyymmdd = argv[4];
  // "-" leaves cycle_utc unset, so later steps fall back to cycle 0 through value_or; a
  // non-numeric cycle or hour also becomes 0 through atoi.
  if (std::string(argv[5]) != "-") r.cycle_utc = static_cast<std::uint8_t>(std::atoi(argv[5]));
  r.forecast_hour = static_cast<std::uint16_t>(std::atoi(argv[6]));
  if (with_recipes) {
    std::stringstream list(argv[8]);
    std::string item;
    while (std::getline(list, item, ',')) r.recipe_slugs.push_back(item);
  }
  // The four listed names are bare flags; any other token takes the next argument as its value, so
  // an unknown option swallows one argument and a valued option at the very end is dropped.
  for (int i = first_option; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--allow-large" || name == "--no-cache" || name == "--shared" || name == "--no-loaded") {
      a.flags.push_back(name);
    } else if (i + 1 < argc) {
      a.opt[name] = argv[++i];
    }
  }
  // The default domain, in slug, west, east, south, north order, is used unless --domain replaces
  // it.
  r.domain = {"conus", -127.0, -66.0, 23.0, 51.5};
  if (auto it = a.opt.find("--domain"); it != a.opt.end()) {
    std::stringstream parts(it->second);
    std::vector<std::string> p;
    std::string item;
    while (std::getline(parts, item, ',')) p.push_back(item);
    // The domain needs exactly five comma parts, e.g. "tx,-107,-93,25.5,37"; four or six parts
    // fail the whole parse.
    if (p.size() != 5) return std::nullopt;
    r.domain = {p[0], std::atof(p[1].c_str()), std::atof(p[2].c_str()), std::atof(p[3].c_str()),
                std::atof(p[4].c_str())};
  }
  if (auto it = a.opt.find("--mode"); it != a.opt.end() && it->second == "fastest")
    r.source_mode = derived::SourceMode::Fastest;
  // For "1200x900", atoi stops at 'x' and gives width 1200, and the text after 'x' gives height
  // 900. Without an 'x', find returns npos, npos + 1 wraps to 0, and "800" becomes 800x800.
  if (auto it = a.opt.find("--size"); it != a.opt.end()) {
    r.output_width = static_cast<std::uint32_t>(std::atoi(it->second.c_str()));
    r.output_height = static_cast<std::uint32_t>(std::atoi(it->second.substr(it->second.find('x') + 1).c_str()));
  }
  if (auto it = a.opt.find("--surface-product"); it != a.opt.end()) r.surface_product_override = it->second;
  if (auto it = a.opt.find("--pressure-product"); it != a.opt.end()) r.pressure_product_override = it->second;
  r.allow_large_heavy_domain = a.has("--allow-large");
  r.use_cache = !a.has("--no-cache");
  // Rendered output and caches both live under the work directory, beside report.json.
  r.out_dir = a.work / "out";
  r.cache_dir = a.work / "cache";
  return a;
}

// The native routes' map builds of this process's batch.
std::size_t g_native_map_builds = 0;

// Always points the seam's map-build counter at the process-wide total. It installs before_recipe
// only when at least one of --fail, --throw or --throw-bare is given.
derived::DerivedRenderSeam seam_of(const Args& a) {
  derived::DerivedRenderSeam seam;
  seam.native_map_builds = &g_native_map_builds;
  const auto fail_it = a.opt.find("--fail");
  const auto throw_it = a.opt.find("--throw");
  const auto bare_it = a.opt.find("--throw-bare");
  const std::string failing = fail_it == a.opt.end() ? "" : fail_it->second;
  const std::string throwing = throw_it == a.opt.end() ? "" : throw_it->second;
  const std::string bare = bare_it == a.opt.end() ? "" : bare_it->second;
  if (failing.empty() && throwing.empty() && bare.empty()) return seam;
  // The slugs are captured by value, so the hook stays valid after Args is gone. The tests run in
  // order fail, throw, bare, so a slug named by several options takes the first match.
  seam.before_recipe = [failing, throwing, bare](derived::DerivedRecipe recipe) -> std::optional<std::string> {
    const std::string s(derived::slug(recipe));
    if (s == failing) return "seam failure for " + s;
    if (s == throwing) throw std::runtime_error("seam throw for " + s);
    if (s == bare) throw 7;
    return std::nullopt;
  };
  return seam;
}

// Prints a batch or lane result. An error becomes {"error"}; otherwise the report is serialized,
// written to WORK/report.json, and its path printed together with the native map builds counted so
// far in this process.
int write_report(const Args& a, const tl::expected<derived::DerivedBatchReport, derived::DerivedError>& report) {
  if (!report) return fail(derived::to_string(report.error()));
  auto value = velmora_pipeline::derived_batch_report_json(*report);
  if (!value) return fail("report json failed");
  json::Writer w(json::Writer::Style::Compact);
  w.value(*value);
  const auto text = w.finish();
  if (!text) return fail("report text failed");
  std::filesystem::create_directories(a.work);
  const auto path = a.work / "report.json";
  std::ofstream(path) << *text;
  json::Value out = json::Value::Object{};
  out["report"] = path.string();
  out["native_map_builds"] = static_cast<unsigned long long>(g_native_map_builds);
  print(out);
  return 0;
}

// Builds the hour's severe execution plan for the request's model, cycle, source and product
// overrides, and loads it with the cache rooted at WORK/cache. An unset cycle is taken as 0.
velmora_pipeline::LoadedBundleSet load_pair(const Args& a) {
  const auto& r = a.request;
  const auto cycle = velmora_core::CycleSpec::make(r.date_yyyymmdd, r.cycle_utc.value_or(0));
  velmora_pipeline::PlanLoadOptions options;
  options.cache_root = r.cache_dir;
  return velmora_pipeline::load_execution_plan(
      velmora_pipeline::build_severe_execution_plan(velmora_models::LatestRun{r.model, *cycle, r.source},
                                                    r.forecast_hour, r.surface_product_override,
                                                    r.pressure_product_override),
      options);
}

// Dumps the vector's bytes in native order with no header; for doubles this gives 8 bytes per
// value, in the order of the vector.
template <class T>
void write_raw(const std::filesystem::path& path, const std::vector<T>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

}  // namespace

// Here argv[2] is the model; an unknown model returns 2 and prints nothing.
int supported_command(char** argv) {
  const auto model = velmora_core::parse_model_id(argv[2]);
  if (!model) return 2;
  json::Value::Array out;
  for (const auto s : derived::supported_derived_recipe_slugs(*model)) out.emplace_back(std::string(s));
  print(json::Value(std::move(out)));
  return 0;
}

// Options begin at argv[9], after the recipe list.
int batch_command(int argc, char** argv) {
  const auto a = parse(argc, argv, 9, true);
  if (!a) return 2;
  return write_report(*a, derived::run_derived_batch(a->request, seam_of(*a)));
}

// Recipe slugs are planned before anything loads, so an unknown slug fails without touching the
// data services. --shared has effect only when data was loaded, because preparation needs the
// loaded set.
int lane_command(int argc, char** argv) {
  const auto a = parse(argc, argv, 9, true);
  if (!a) return 2;
  const auto& r = a->request;
  auto recipes = derived::plan_derived_recipes(r.recipe_slugs);
  if (!recipes) return fail(recipes.error());
  std::optional<std::string> failure;
  if (auto it = a->opt.find("--prep-failure"); it != a->opt.end()) failure = it->second;
  std::optional<velmora_pipeline::LoadedBundleSet> loaded;
  if (!a->has("--no-loaded")) loaded = load_pair(*a);
  std::optional<derived::PreparedSharedDerivedFields> shared;
  if (loaded && a->has("--shared")) {
    auto prepared = derived::prepare_shared_derived_fields(r, *recipes, *loaded);
    if (!prepared) return fail(derived::to_string(prepared.error()));
    shared = std::move(*prepared);
  }
  // Absent loaded or shared data is passed as a null pointer; --prep-failure text, when given,
  // reaches the lane as its failure.
  return write_report(
      *a, derived::run_derived_lane(r.date_yyyymmdd, r.cycle_utc.value_or(0), r.source, r, *recipes, failure,
                                    loaded ? &*loaded : nullptr, shared ? &*shared : nullptr, seam_of(*a)));
}

// Options begin at argv[8] because there is no recipe list. The hour is loaded, a projected map is
// built over the domain bounds at a 1200:900 aspect, and the pair is cropped to it; the crop's
// fields are used when it produced them, and the full fields otherwise.
int ecape_command(int argc, char** argv) {
  const auto a = parse(argc, argv, 8, false);
  if (!a) return 2;
  const auto& r = a->request;
  const auto loaded = load_pair(*a);
  const auto pair = velmora_pipeline::require_surface_pressure_pair(loaded);
  if (!pair) return fail(pair.error());
  const auto& surface = pair->surface_decode->value;
  auto grid = surface.core_grid();
  if (!grid) return fail("grid");
  std::optional<velmora_core::GridProjection> projection;
  if (surface.projection) projection = velmora_volumes::core_grid_projection(*surface.projection);
  auto map = velmora_presentation::build_projected_map_with_projection(grid->lat(), grid->lon(), projection,
                                                                       1200.0 / 900.0, r.domain.bounds());
  if (!map) return fail("map");
  auto guarded = velmora_pipeline::crop_and_guard_heavy_domain(surface, pair->pressure_decode->value, *map,
                                                               r.domain.slug, 2, true);
  if (!guarded) return fail(velmora_pipeline::to_string(guarded.error()));
  // These are copies, because --bury edits them and the loaded pair must stay unchanged.
  velmora_volumes::SurfaceFields sfc = guarded->cropped_domain ? guarded->cropped_domain->surface : surface;
  velmora_volumes::PressureFields prs =
      guarded->cropped_domain ? guarded->cropped_domain->pressure : pair->pressure_decode->value;
  json::Value out = json::Value::Object{};
  // The index counts cells of the cropped grid in row-major order.
  if (auto it = a->opt.find("--bury"); it != a->opt.end()) {
    const auto cell = static_cast<std::size_t>(std::atoll(it->second.c_str()));
    sfc.psfc_pa[cell] = 1000.0;  // 10 hPa: every isobaric level lies below this ground
    sfc.orog_m[cell] = 40000.0;
  }
  // The volume is prepared after burying, so heights above ground and the panels both see the
  // buried cell.
  auto volume = velmora_volumes::prepare_heavy_volume_timed(sfc, prs, false);
  if (!volume) return fail(velmora_volumes::to_string(volume.error()));
  auto panels = derived::compute_ecape_map_fields_with_prepared_volume(sfc, prs, *volume);
  if (!panels) return fail(derived::to_string(panels.error()));
  std::filesystem::create_directories(a->work);
  json::Value::Array kinds;
  for (const auto& p : *panels) {
    const std::string name(velmora_presentation::weather_product_slug(p.kind));
    write_raw(a->work / (name + ".f64"), p.values);
    kinds.emplace_back(name);
  }
  out["panels"] = json::Value(std::move(kinds));
  // Volume arrays are level-major: level z of cell i sits at z * n + i.
  const std::size_t nx = volume->shape.nx, ny = volume->shape.ny, nz = volume->shape.nz;
  out["nx"] = static_cast<unsigned long long>(nx);
  out["ny"] = static_cast<unsigned long long>(ny);

  // Single columns through the same parcel run.
  json::Value::Array columns;
  const std::size_t n = nx * ny;
  // Samples 12 cells at (k * 7919 + 31) % n; for n = 100 this gives 31, 50, 69 and so on. On small
  // grids cells can repeat, and n must be nonzero.
  for (std::size_t k = 0; k < 12; ++k) {
    const std::size_t i = (k * 7919 + 31) % n;
    std::vector<double> t(nz), q(nz), h(nz), u(nz), v(nz);
    for (std::size_t z = 0; z < nz; ++z) {
      t[z] = prs.temperature_c_3d[z * n + i];
      q[z] = prs.qvapor_kgkg_3d[z * n + i];
      h[z] = volume->height_agl_3d[z * n + i];
      u[z] = prs.u_ms_3d[z * n + i];
      v[z] = prs.v_ms_3d[z * n + i];
    }
    // Each single-element vector makes a 1x1 grid, so the column goes through the same triplet
    // routine as the full map.
    const std::vector<double> ps{sfc.psfc_pa[i]}, t2{sfc.t2_k[i]}, q2{sfc.q2_kgkg[i]}, u10{sfc.u10_ms[i]},
        v10{sfc.v10_ms[i]};
    const velmora_calc::ThermoVolumeInputs col{volume->levels_pa, t, q, h, u, v, nz};
    const velmora_calc::SurfaceInputs s{ps, t2, q2, u10, v10};
    auto one = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(1, 1, col, s, {});
    if (!one) return fail("column");
    json::Value item = json::Value::Object{};
    item["index"] = static_cast<unsigned long long>(i);
    item["sb"] = one->sb.ecape_jkg[0];
    // Index 0 is the only cell of the 1x1 result.
    item["ml"] = one->ml.ecape_jkg[0];
    item["mu"] = one->mu.ecape_jkg[0];
    item["sb_ncape"] = one->sb.ncape_jkg[0];
    item["sb_failed"] = static_cast<bool>(one->sb.failure_mask[0]);
    columns.push_back(std::move(item));
  }
  out["columns"] = json::Value(std::move(columns));
  print(out);
  return 0;
}

// Passing argc as 8 means the options loop never runs, so no options apply and the default domain
// is kept. argv[8], [9] and [10] are NX, NY and THREADS.
int ecape_tiled_command(char** argv) {
  auto a = parse(8, argv, 8, false);
  if (!a) return 2;
  const std::size_t tx = static_cast<std::size_t>(std::atoll(argv[8]));
  const std::size_t ty = static_cast<std::size_t>(std::atoll(argv[9]));
  const int threads = std::atoi(argv[10]);
  const auto loaded = load_pair(*a);
  const auto pair = velmora_pipeline::require_surface_pressure_pair(loaded);
  if (!pair) return fail(pair.error());
  const auto& sfc = pair->surface_decode->value;
  const auto& prs = pair->pressure_decode->value;
  auto volume = velmora_volumes::prepare_heavy_volume_timed(sfc, prs, false);
  if (!volume) return fail(velmora_volumes::to_string(volume.error()));
  const std::size_t snx = sfc.nx, sny = sfc.ny, sn = snx * sny, nz = volume->shape.nz, n = tx * ty;
  // Tiled cell c sits at row c / tx and column c % tx; each is wrapped by the source size. With
  // snx = 3, sny = 2 and tx = 5, cell 7 is at row 1, column 2 and maps to 1 * 3 + 2 = 5, while
  // cell 9 is at column 4, wraps to column 1, and maps to 4.
  auto source_of = [&](std::size_t c) { return ((c / tx) % sny) * snx + (c % tx) % snx; };
  // Tiled arrays keep the level-major layout, z * n + c, read from source index z * sn + s.
  std::vector<double> t(n * nz), q(n * nz), h(n * nz), u(n * nz), v(n * nz);
  std::vector<double> ps(n), t2(n), q2(n), u10(n), v10(n);
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t s = source_of(c);
    ps[c] = sfc.psfc_pa[s];
    t2[c] = sfc.t2_k[s];
    q2[c] = sfc.q2_kgkg[s];
    u10[c] = sfc.u10_ms[s];
    v10[c] = sfc.v10_ms[s];
    for (std::size_t z = 0; z < nz; ++z) {
      t[z * n + c] = prs.temperature_c_3d[z * sn + s];
      q[z * n + c] = prs.qvapor_kgkg_3d[z * sn + s];
      h[z * n + c] = volume->height_agl_3d[z * sn + s];
      u[z * n + c] = prs.u_ms_3d[z * sn + s];
      v[z * n + c] = prs.v_ms_3d[z * sn + s];
    }
  }
  const velmora_calc::ThermoVolumeInputs vol{volume->levels_pa, t, q, h, u, v, nz};
  const velmora_calc::SurfaceInputs s{ps, t2, q2, u10, v10};
  // The TBB limit holds only while the control object lives, which covers the timed call; a thread
  // count of 0 or below leaves the default parallelism.
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  // Only the triplet computation is timed, not the copying of columns into the tiled arrays.
  const auto start = std::chrono::steady_clock::now();
  auto result = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(tx, ty, vol, s, {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) return fail("triplet failed");

  std::filesystem::create_directories(a->work);
  json::Value::Array columns;
  // Samples 16 cells at (k * 104729 + 17) % n; for n = 1000 this gives 17, 746 and so on.
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t c = (k * 104729 + 17) % n;
    json::Value col = json::Value::Object{};
    json::Value::Array lp, lt, lq, lh, lu, lv;
    for (std::size_t z = 0; z < nz; ++z) {
      lp.emplace_back(volume->levels_pa[z]);
      lt.emplace_back(t[z * n + c]);
      lq.emplace_back(q[z * n + c]);
      lh.emplace_back(h[z * n + c]);
      lu.emplace_back(u[z * n + c]);
      lv.emplace_back(v[z * n + c]);
    }
    col["pressure_pa"] = json::Value(std::move(lp));
    col["temperature_c"] = json::Value(std::move(lt));
    col["qvapor_kgkg"] = json::Value(std::move(lq));
    col["height_agl_m"] = json::Value(std::move(lh));
    col["u_ms"] = json::Value(std::move(lu));
    col["v_ms"] = json::Value(std::move(lv));
    col["psfc_pa"] = ps[c];
    col["t2_k"] = t2[c];
    col["q2_kgkg"] = q2[c];
    col["u10_ms"] = u10[c];
    col["v10_ms"] = v10[c];
    // Only the surface-based ECAPE is recorded with each column.
    col["sbecape"] = result->sb.ecape_jkg[c];
    columns.push_back(std::move(col));
  }
  json::Writer w(json::Writer::Style::Compact);
  w.value(json::Value(std::move(columns)));
  std::ofstream(a->work / "columns.json") << w.finish().value_or("[]");
  json::Value out = json::Value::Object{};
  out["seconds"] = seconds;
  out["cells"] = static_cast<unsigned long long>(n);
  out["levels"] = static_cast<unsigned long long>(nz);
  // The failure count is taken from the whole tiled result, not just the 16 sampled columns.
  out["failures"] = static_cast<unsigned long long>(result->total_failure_count());
  out["columns"] = (a->work / "columns.json").string();
  print(out);
  return 0;
}
