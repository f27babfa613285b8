/*
 * Turns a render-maps request into a run and its JSON report. resolve_render_maps_plan checks each
 * request member, fills in defaults, and routes product names into direct, light derived, windowed
 * and heavy derived lists. run_render_maps_plan first refuses domain slugs that cannot name a
 * folder and canvases over the memory budget. It then runs the hour runner for everything except
 * the heavy recipes, and runs the heavy derived batch once per domain, pinned to the run that the
 * first finished run chose. The runners arrive through RenderMapsRunners, and
 * render_maps_json_impl chains plan, run and pretty writing.
 */
#include "render_maps.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "domains.hpp"
#include "model_args.hpp"
#include "product_catalogues.hpp"
#include "request_checks.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/hour/choices.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/model_rule.hpp"
#include "velmora_render/renderer.hpp"
#include "windowed_names.hpp"

namespace velmora_python {

namespace json = velmora_core::json;
namespace text = velmora_core::text;
using velmora_core::ModelId;
using velmora_core::SourceId;

// ---- Routing --------------------------------------------------------------------------------

void push_unique(std::vector<std::string>& list, std::string item) {
  // A linear search keeps the first occurrence in its place and drops any later duplicate.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

tl::expected<RoutedRenderProducts, ModuleError> route_requested_products(ModelId model,
                                                                         const RenderMapsRequestJson& request) {
  // Explicit lane lists are taken as given, with no normalisation and no removal of their own
  // duplicates. Entries from "products" are normalised and appended after them only when not
  // already present.
  std::vector<std::string> direct = request.direct_recipes.value_or(std::vector<std::string>{});
  std::vector<std::string> derived = request.derived_recipes.value_or(std::vector<std::string>{});
  std::vector<HrrrWindowedProduct> windowed;
  if (request.windowed_products)
    for (const std::string& name : *request.windowed_products) {
      // One explicit windowed name that does not parse fails the whole request.
      auto product = parse_windowed_product(name);
      if (!product) return tl::unexpected(std::move(product.error()));
      windowed.push_back(*product);
    }
  if (request.products) {
    const std::vector<std::string> direct_slugs = direct_recipe_slugs(model);
    const std::vector<std::string> derived_slugs = derived_recipe_slugs(model);
    const auto contains = [](const std::vector<std::string>& list, const std::string& slug) {
      return std::find(list.begin(), list.end(), slug) != list.end();
    };
    // Each entry is tried as direct, then derived, then windowed, so a slug known to two lanes
    // goes to the first one that knows it.
    for (const std::string& entry : *request.products) {
      std::string slug = normalize_slug(entry);
      if (contains(direct_slugs, slug)) {
        push_unique(direct, std::move(slug));
      } else if (contains(derived_slugs, slug)) {
        push_unique(derived, std::move(slug));
      } else if (auto product = parse_windowed_product(slug)) {
        if (std::find(windowed.begin(), windowed.end(), *product) == windowed.end()) windowed.push_back(*product);
      } else {
        return tl::unexpected(ModuleError::value_error("unknown or unsupported product '" + entry + "' for model " +
                                                       std::string(velmora_core::slug(model))));
      }
    }
  }
  // When every lane is empty, the model's default direct product is used, for example
  // "2m_temperature_10m_winds" when the model offers it.
  if (direct.empty() && derived.empty() && windowed.empty()) direct.push_back(default_render_product(model));
  // Runs after routing, so windowed products found through "products" are checked against the
  // model just like explicit ones.
  auto allowed = velmora_products::windowed::check_windowed_products_for_routing(model, windowed);
  if (!allowed) return tl::unexpected(ModuleError::value_error(velmora_products::windowed::to_string(allowed.error())));

  RoutedRenderProducts routed;
  routed.direct_recipes = std::move(direct);
  routed.windowed_products = std::move(windowed);
  // A slug that parses to a heavy recipe goes to the heavy list run by the per-domain batch. Any
  // other slug, including one that does not parse as a recipe, goes to the light list handed to
  // the hour runner.
  for (std::string& slug : derived) {
    auto recipe = velmora_products::derived::parse_derived_recipe(slug);
    if (recipe && velmora_products::derived::is_heavy(*recipe))
      push_unique(routed.heavy_derived_recipes, std::move(slug));
    else
      push_unique(routed.light_derived_recipes, std::move(slug));
  }
  return routed;
}

// ---- Ensemble, forecast hour, cache folder -------------------------------------------------------

tl::expected<velmora_io::Earth2EnsembleStat, ModuleError> parse_earth2_stat(std::string_view value) {
  using velmora_io::Earth2EnsembleStat;
  // Several aliases map to one statistic, such as "stdev" and "standard_deviation" to Std or
  // "median" to P50. Matching uses the normalised value, which is also what the error quotes.
  static constexpr std::pair<std::string_view, Earth2EnsembleStat> kNames[] = {
      {"mean", Earth2EnsembleStat::Mean},  {"std", Earth2EnsembleStat::Std},
      {"stdev", Earth2EnsembleStat::Std},  {"standard_deviation", Earth2EnsembleStat::Std},
      {"min", Earth2EnsembleStat::Min},    {"max", Earth2EnsembleStat::Max},
      {"p10", Earth2EnsembleStat::P10},    {"p50", Earth2EnsembleStat::P50},
      {"median", Earth2EnsembleStat::P50}, {"p90", Earth2EnsembleStat::P90},
  };
  const std::string normalised = normalize_slug(value);
  for (const auto& [name, stat] : kNames)
    if (name == normalised) return stat;
  return tl::unexpected(ModuleError::value_error("unknown Earth2 ensemble stat '" + normalised + "'"));
}

tl::expected<std::optional<velmora_io::Earth2EnsembleSelector>, ModuleError> parse_render_maps_ensemble_selector(
    ModelId model, const RenderMapsRequestJson& request, const RoutedRenderProducts& routed) {
  using Selector = velmora_io::Earth2EnsembleSelector;
  // With no ensemble member there is simply no selector, which is not an error.
  if (!request.ensemble) return std::optional<Selector>();
  if (model != ModelId::Aifs)
    return tl::unexpected(ModuleError::value_error("ensemble selectors currently apply only to model=aifs"));
  // Checked against the routed lanes, so derived or windowed products named only through
  // "products" are refused as well.
  if (!routed.light_derived_recipes.empty() || !routed.heavy_derived_recipes.empty() ||
      !routed.windowed_products.empty())
    return tl::unexpected(
        ModuleError::value_error("AIFS ensemble selectors are currently supported only for direct map products"));
  const RenderMapsEnsembleRequestJson& ensemble = *request.ensemble;
  // Without an explicit selector, a member_index chooses "member" and its absence chooses "stat".
  // For example, {member_index: 3} gives member 3, and {stat: "median"} gives the P50 statistic.
  const std::string selector =
      ensemble.selector ? normalize_slug(*ensemble.selector) : (ensemble.member_index ? "member" : "stat");
  if (selector == "stat" || selector == "statistic") {
    if (!ensemble.stat) return tl::unexpected(ModuleError::value_error("ensemble selector=stat requires stat"));
    auto stat = parse_earth2_stat(*ensemble.stat);
    if (!stat) return tl::unexpected(std::move(stat.error()));
    return std::optional<Selector>(Selector::statistic(*stat));
  }
  if (selector == "member") {
    if (!ensemble.member_index)
      return tl::unexpected(ModuleError::value_error("ensemble selector=member requires member_index"));
    return std::optional<Selector>(Selector::member(*ensemble.member_index));
  }
  return tl::unexpected(
      ModuleError::value_error("unknown ensemble selector '" + selector + "', expected member or stat"));
}

tl::expected<std::uint16_t, ModuleError> resolve_render_maps_forecast_hour(ModelId model, SourceId source,
                                                                           std::string_view date_yyyymmdd,
                                                                           const RenderMapsRequestJson& request) {
  // An explicit hour wins for every model and source.
  if (request.forecast_hour) return *request.forecast_hour;
  // Only AIFS on the Earth2 archive asks the archive for a default hour. A failed lookup is a
  // RuntimeError, and when the archive gives no hour, 0 is used, as in every other case.
  if (model == ModelId::Aifs && source == SourceId::Earth2Archive) {
    auto hour = velmora_io::earth2_archive::default_forecast_hour_for_archive(model, date_yyyymmdd, request.cycle_utc);
    if (!hour) return tl::unexpected(ModuleError::runtime_error(velmora_io::to_string(hour.error())));
    return hour->value_or(0);
  }
  return 0;
}

std::filesystem::path default_render_maps_cache_dir() {
  // A set, non-empty VELMORA_CACHE_DIR wins. When it is empty or unset, the relative folder
  // velmora_outputs/cache is used.
  auto value = velmora_core::settings::text_even_empty("VELMORA_CACHE_DIR");
  if (value && !value->empty()) return std::filesystem::path(*value);
  return std::filesystem::path("velmora_outputs") / "cache";
}

// ---- Plan ---------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kCompositesRefusal =
    "custom JSON composites/grid_overlays are not implemented in velmora v0.5.0; use built-in direct recipes with "
    "fill/contour/isopleth layers such as 500mb_height_winds, mslp_10m_winds, cloud_cover_levels, and "
    "precipitation_type";

// Precedence is bounds first (labelled by domain, else region, else "custom"), then the domains
// list, then one named domain (domain, else region, else "conus"). An explicit empty domains list
// is an error rather than a fall-back, so the result always holds at least one domain.
tl::expected<std::vector<DomainSpec>, ModuleError> resolve_domains(const RenderMapsRequestJson& request) {
  std::vector<DomainSpec> domains;
  if (request.bounds) {
    const std::string label = request.domain ? *request.domain : request.region ? *request.region : "custom";
    auto domain = bounds_domain(label, *request.bounds);
    if (!domain) return tl::unexpected(std::move(domain.error()));
    domains.push_back(std::move(*domain));
  } else if (request.domains) {
    if (request.domains->empty()) return tl::unexpected(ModuleError::value_error("domains must not be empty"));
    for (const std::string& name : *request.domains) {
      auto domain = resolve_named_domain(name);
      if (!domain) return tl::unexpected(std::move(domain.error()));
      domains.push_back(std::move(*domain));
    }
  } else {
    const std::string name = request.domain ? *request.domain : request.region ? *request.region : "conus";
    auto domain = resolve_named_domain(name);
    if (!domain) return tl::unexpected(std::move(domain.error()));
    domains.push_back(std::move(*domain));
  }
  return domains;
}

tl::expected<PlaceLabelDensity, ModuleError> parse_place_label_density(std::string_view value) {
  // Lower-cases the value and turns '_' into '-' before matching, so "Major_And_Aux" matches
  // "major-and-aux". The digits 0 to 3 are aliases of the four densities.
  std::string normalised = text::ascii_lower(value);
  for (char& c : normalised)
    if (c == '_') c = '-';
  static constexpr std::pair<std::string_view, PlaceLabelDensity> kNames[] = {
      {"0", PlaceLabelDensity::None},
      {"off", PlaceLabelDensity::None},
      {"none", PlaceLabelDensity::None},
      {"1", PlaceLabelDensity::Major},
      {"major", PlaceLabelDensity::Major},
      {"2", PlaceLabelDensity::MajorAux},
      {"major+aux", PlaceLabelDensity::MajorAux},
      {"major-and-aux", PlaceLabelDensity::MajorAux},
      {"3", PlaceLabelDensity::Full},
      {"full", PlaceLabelDensity::Full},
      {"dense", PlaceLabelDensity::Full},
  };
  for (const auto& [name, density] : kNames)
    if (name == normalised) return density;
  return tl::unexpected(ModuleError::value_error("unsupported place_label_density '" + normalised + "'"));
}

std::optional<velmora_presentation::PlaceLabelOverlay> overlay_for(std::string_view slug, PlaceLabelDensity density) {
  // Only a domain with a place-label plan gets an overlay; any other domain renders without place
  // labels.
  if (!velmora_presentation::place_label_plan_for_domain(slug)) return std::nullopt;
  return velmora_presentation::PlaceLabelOverlay{{}, density};
}

}  // namespace

tl::expected<RenderMapsPlan, ModuleError> resolve_render_maps_plan(RenderMapsRequestJson request) {
  // The model defaults to hrrr. The date is the only member with no default.
  auto model = parse_model(request.model ? *request.model : "hrrr");
  if (!model) return tl::unexpected(std::move(model.error()));
  if (!request.date_yyyymmdd)
    return tl::unexpected(ModuleError::value_error("render-maps request requires date_yyyymmdd"));
  // The source default depends on the model: AIFS reads the Earth2 archive and every other model
  // reads NOMADS.
  const std::string source_text = request.source            ? *request.source
                                  : *model == ModelId::Aifs ? "earth2-archive"
                                                            : "nomads";
  auto source = velmora_core::parse_source_id(source_text);
  if (!source) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(source.error())));
  auto domains = resolve_domains(request);
  if (!domains) return tl::unexpected(std::move(domains.error()));
  // Both folder members are checked before any path is built from them.
  if (auto usable = check_folder_member("out_dir", request.out_dir); !usable) return tl::unexpected(usable.error());
  if (auto usable = check_folder_member("cache_dir", request.cache_dir); !usable) return tl::unexpected(usable.error());
  std::filesystem::path out_dir =
      request.out_dir ? std::filesystem::path(*request.out_dir) : std::filesystem::path("velmora_outputs") / "maps";
  std::filesystem::path cache_dir =
      request.cache_dir ? std::filesystem::path(*request.cache_dir) : default_render_maps_cache_dir();
  // Caching is on only when use_cache is not false and no_cache is not true, so {use_cache: true,
  // no_cache: true} turns it off.
  const bool use_cache = request.use_cache.value_or(true) && !request.no_cache.value_or(false);
  // source_mode is matched case-insensitively, and only "canonical" and "fastest" are accepted.
  const std::string mode = text::ascii_lower(request.source_mode ? *request.source_mode : "canonical");
  velmora_pipeline::SourceMode source_mode = velmora_pipeline::SourceMode::Canonical;
  if (mode == "fastest")
    source_mode = velmora_pipeline::SourceMode::Fastest;
  else if (mode != "canonical")
    return tl::unexpected(
        ModuleError::value_error("unsupported source_mode '" + mode + "'; expected canonical or fastest"));
  auto density =
      parse_place_label_density(request.place_label_density ? *request.place_label_density : "major-and-aux");
  if (!density) return tl::unexpected(std::move(density.error()));
  // An empty composites or grid_overlays list is allowed; only a non-empty one is refused.
  if ((request.composites && !request.composites->empty()) ||
      (request.grid_overlays && !request.grid_overlays->empty()))
    return tl::unexpected(ModuleError::value_error(std::string(kCompositesRefusal)));
  auto routed = route_requested_products(*model, request);
  if (!routed) return tl::unexpected(std::move(routed.error()));
  // The ensemble check comes after routing because it inspects the routed lanes.
  auto ensemble = parse_render_maps_ensemble_selector(*model, request, *routed);
  if (!ensemble) return tl::unexpected(std::move(ensemble.error()));
  auto hour = resolve_render_maps_forecast_hour(*model, *source, *request.date_yyyymmdd, request);
  if (!hour) return tl::unexpected(std::move(hour.error()));
  // With the run named, an hour that it never publishes is refused before any request.
  if (request.cycle_utc)
    if (auto refusal = unpublished_request_hour(*model, *source, *request.cycle_utc, *hour))
      return tl::unexpected(ModuleError::value_error(std::move(*refusal)));

  // The heavy recipes and the label density are kept beside the hour request, because
  // derived_request_for builds each domain's batch request from them.
  RenderMapsPlan plan;
  NonEcapeMultiDomainRequest& r = plan.request;
  r.model = *model;
  r.date_yyyymmdd = std::move(*request.date_yyyymmdd);
  r.cycle_utc = request.cycle_utc;
  r.forecast_hour = *hour;
  r.source = *source;
  r.domains = std::move(*domains);
  r.direct_recipes = std::move(routed->direct_recipes);
  r.derived_recipes = std::move(routed->light_derived_recipes);
  r.windowed_products = std::move(routed->windowed_products);
  r.out_dir = std::move(out_dir);
  r.cache_dir = std::move(cache_dir);
  r.use_cache = use_cache;
  r.source_mode = source_mode;
  r.allow_large_heavy_domain = request.allow_large_heavy_domain.value_or(false);
  // PNG compression is always Fast, and the canvas defaults to 1400 by 1100.
  r.png_compression = velmora_render::PngCompression::Fast;
  r.output_width = request.output_width.value_or(1400);
  r.output_height = request.output_height.value_or(1100);
  r.ensemble = *ensemble;
  r.surface_product_override = std::move(request.surface_product_override);
  r.pressure_product_override = std::move(request.pressure_product_override);
  r.direct_product_overrides = std::move(request.direct_product_overrides);
  // The hour run's overlay is chosen from the first domain, which resolve_domains guarantees
  // exists. The heavy batches choose an overlay per domain.
  r.place_label_overlay = overlay_for(r.domains.front().slug, *density);
  r.domain_jobs = request.domain_jobs;
  plan.heavy_derived_recipes = std::move(routed->heavy_derived_recipes);
  plan.place_label_density = *density;
  return plan;
}

// ---- Run ------------------------------------------------------------------------------------------

tl::expected<velmora_pipeline::DerivedBatchReport, std::string> run_heavy_derived_batch(
    const DerivedBatchRequest& request) {
  auto report = velmora_products::derived::run_derived_batch(request);
  // The batch's typed error becomes text, which the runner interface carries.
  if (!report) return tl::unexpected(velmora_products::derived::to_string(report.error()));
  return std::move(*report);
}

RenderMapsRunners default_render_maps_runners() {
  // These are the runners used by default; another RenderMapsRunners can be passed to
  // render_maps_json_impl in their place.
  return {&velmora_products::non_ecape::run_model_non_ecape_hour_multi_domain, &run_heavy_derived_batch};
}

namespace {

ModuleError writer_failure(const json::Error& error) { return ModuleError::runtime_error(error.to_string()); }

// Bounds are written as [west, east, south, north].
json::Value domain_value(const DomainSpec& domain) {
  json::Value::Object object;
  object["bounds"] = json::Value::Array{domain.west, domain.east, domain.south, domain.north};
  object["slug"] = domain.slug;
  return object;
}

json::Value text_array(const std::vector<std::string>& items) {
  json::Value::Array array;
  for (const std::string& item : items) array.emplace_back(item);
  return array;
}

// With a pinned run, the batch uses that run's date, cycle and source, so every domain and the
// hour report describe the same run. Without one, it uses the request's date and cycle, and the
// cycle may be absent. Output goes to out_dir/slug.
DerivedBatchRequest derived_request_for(const RenderMapsPlan& plan, const DomainSpec& domain,
                                        const std::optional<std::pair<std::string, std::uint8_t>>& pin_run,
                                        SourceId pin_source) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  DerivedBatchRequest d;
  d.model = r.model;
  d.date_yyyymmdd = pin_run ? pin_run->first : r.date_yyyymmdd;
  d.cycle_utc = pin_run ? std::optional<std::uint8_t>(pin_run->second) : r.cycle_utc;
  d.source = pin_source;
  d.forecast_hour = r.forecast_hour;
  d.domain = domain;
  d.recipe_slugs = plan.heavy_derived_recipes;
  d.out_dir = r.out_dir / domain.slug;
  d.cache_dir = r.cache_dir;
  d.use_cache = r.use_cache;
  d.source_mode = r.source_mode;
  d.allow_large_heavy_domain = r.allow_large_heavy_domain;
  d.png_compression = r.png_compression;
  d.surface_product_override = r.surface_product_override;
  d.pressure_product_override = r.pressure_product_override;
  d.custom_poi_overlay = r.custom_poi_overlay;
  d.place_labels = overlay_for(domain.slug, plan.place_label_density);
  d.ensemble = r.ensemble;
  d.output_width = r.output_width;
  d.output_height = r.output_height;
  return d;
}

}  // namespace

// Fails only when a batch report cannot become JSON. output_count sums the recipes of every report
// and blocker_count their blockers. source_mode is taken from the first report, and is "canonical"
// when there are none.
tl::expected<json::Value, ModuleError> heavy_derived_summary_value(
    const std::vector<std::string>& heavy_slugs, const std::vector<velmora_pipeline::DerivedBatchReport>& reports,
    std::uint64_t total_ms) {
  json::Value::Array values;
  std::uint64_t outputs = 0, blockers = 0;
  for (const auto& report : reports) {
    auto value = json::to_value(report);
    if (!value) return tl::unexpected(writer_failure(value.error()));
    values.push_back(std::move(*value));
    outputs += report.recipes.size();
    blockers += report.blockers.size();
  }
  json::Value::Object summary;
  summary["blocker_count"] = blockers;
  summary["domain_count"] = static_cast<std::uint64_t>(reports.size());
  summary["domains"] = std::move(values);
  summary["output_count"] = outputs;
  summary["requested_recipe_slugs"] = text_array(heavy_slugs);
  summary["route"] = "heavy_ecape";
  summary["runner"] = "derived_batch";
  summary["source_mode"] = !reports.empty() && reports.front().source_mode == velmora_pipeline::SourceMode::Fastest
                               ? "fastest"
                               : "canonical";
  summary["total_ms"] = total_ms;
  return json::Value(std::move(summary));
}

// Estimates how many canvases may be drawn at once, for the memory check. Each lane is capped at
// the render thread count: with 4 threads, 5 direct, 2 derived and 0 windowed give 4, 2 and 0.
// That is 6 per domain when lanes run threaded, else 4, multiplied by the domain worker count.
std::uint64_t renders_in_flight(const RenderMapsPlan& plan) {
  namespace hour = velmora_products::non_ecape;
  const NonEcapeMultiDomainRequest& r = plan.request;
  const std::size_t threads =
      velmora_products::direct::render_threads_setting().value_or(velmora_products::direct::default_render_threads());
  const auto lane = [&](std::size_t items) -> std::uint64_t { return std::min(items, threads); };
  const std::uint64_t direct = lane(r.direct_recipes.size());
  const std::uint64_t derived = lane(r.derived_recipes.size());
  const std::uint64_t windowed = lane(r.windowed_products.size());
  const std::size_t domains = r.domains.size();
  // Several domains share their lane data whenever the hour loads it: counted as shared.
  const bool threaded =
      hour::lanes_run_threaded(hour::read_lane_concurrency_variable(), domains, domains >= 2, r.model, r.source);
  const std::uint64_t per_domain = threaded ? direct + derived + windowed : std::max({direct, derived, windowed});
  const std::uint64_t hour_renders =
      per_domain * hour::domain_worker_count(domains, r.domain_jobs, hour::read_domain_jobs_variable());
  // The heavy batches run one domain after another, after the hour run.
  const std::uint64_t heavy = lane(plan.heavy_derived_recipes.size());
  // Because the heavy batches run after the hour run, the result is the larger of the two counts,
  // never below 1.
  return std::max<std::uint64_t>({hour_renders, heavy, 1});
}

tl::expected<void, ModuleError> check_render_maps_memory(const RenderMapsPlan& plan) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  const std::uint32_t factor = velmora_render::effective_supersample_factor(
      velmora_presentation::static_supersample_factor(), velmora_render::StaticPlotStyle::from_env());
  // A size the renderer refuses whatever the memory (a side of 0, over the pixel limit) is left
  // to each render's own refusal, as it always was.
  if (!velmora_render::check_canvas_budget(r.output_width, r.output_height, factor)) return {};
  // Checks the supersampled canvas, drawn by renders_in_flight concurrent renders, against half of
  // physical memory. Exceeding it is a ValueError raised before any fetch.
  auto budget = velmora_render::check_canvas_budget(r.output_width, r.output_height, factor, renders_in_flight(plan),
                                                    velmora_core::memory::half_physical_memory_bytes());
  if (!budget) return tl::unexpected(ModuleError::value_error(velmora_render::to_string(budget.error())));
  return {};
}

tl::expected<json::Value, ModuleError> run_render_maps_plan(RenderMapsPlan plan, const RenderMapsRunners& runners) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  // Each domain writes below out_dir / slug: a slug that is no plain folder name (a custom label
  // such as "../x" or "a/b") would write outside the output folder, so nothing runs.
  for (const DomainSpec& domain : r.domains)
    if (unusable_folder_name(domain.slug))
      return tl::unexpected(ModuleError::value_error("domain slug '" + domain.slug + "' cannot name an output folder"));
  // A canvas the machine cannot draw on the planned workers is refused before anything is fetched.
  if (auto memory = check_render_maps_memory(plan); !memory) return tl::unexpected(std::move(memory.error()));
  const bool heavy = !plan.heavy_derived_recipes.empty();
  const bool others = !r.direct_recipes.empty() || !r.derived_recipes.empty() || !r.windowed_products.empty();

  const auto start = std::chrono::steady_clock::now();
  std::optional<NonEcapeMultiDomainReport> hour_report;
  // The hour runner is skipped only when the request holds heavy recipes alone. When there are no
  // heavy recipes, its report is the whole answer.
  if (!heavy || others) {
    auto report = runners.hour(r);
    // Stopped by Ctrl-C: the failure is the interrupt, not what the stopped work ended with.
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    if (!report) return tl::unexpected(ModuleError::runtime_error(std::move(report.error())));
    if (!heavy) {
      auto value = json::to_value(*report);
      if (!value) return tl::unexpected(writer_failure(value.error()));
      return std::move(*value);
    }
    hour_report = std::move(*report);
  }

  // The pinned run comes from the hour report when there is one, else from the first batch that
  // returns. Later domains then reuse the date, cycle and source that were first resolved.
  std::optional<std::pair<std::string, std::uint8_t>> pin_run;
  SourceId pin_source = r.source;
  if (hour_report) {
    pin_run = std::make_pair(hour_report->date_yyyymmdd, hour_report->cycle_utc);
    pin_source = hour_report->source;
  }
  std::vector<velmora_pipeline::DerivedBatchReport> reports;
  for (const DomainSpec& domain : r.domains) {
    // Checking for an interrupt before and after each batch stops the loop between domains, and
    // reports a batch that ended under Ctrl-C as the interrupt rather than its own failure.
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    auto report = runners.derived(derived_request_for(plan, domain, pin_run, pin_source));
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    if (!report) return tl::unexpected(ModuleError::runtime_error(std::move(report.error())));
    if (!pin_run) {
      pin_run = std::make_pair(report->date_yyyymmdd, report->cycle_utc);
      pin_source = report->source;
    }
    reports.push_back(std::move(*report));
  }
  const auto total_ms = static_cast<std::uint64_t>(velmora_core::numeric::elapsed_ms(start));
  auto summary = heavy_derived_summary_value(plan.heavy_derived_recipes, reports, total_ms);
  if (!summary) return tl::unexpected(std::move(summary.error()));
  // derived_values refers into summary's own "domains" array, which heavy_derived_summary_value
  // always writes. Every use must come before summary is moved into the heavy-only report.
  const json::Value::Array& derived_values = *summary->find("domains")->as_array();

  // Mixed run: the hour report is the base. Each of its domain entries whose domain.slug matches a
  // batch gets that batch's summary as "heavy_derived", and entries without a match are left
  // unchanged.
  if (hour_report) {
    auto value = json::to_value(*hour_report);
    if (!value) return tl::unexpected(writer_failure(value.error()));
    json::Value::Object* top = value->as_object();
    if (!top) return tl::unexpected(ModuleError::runtime_error("render-maps report was not a JSON object"));
    std::map<std::string, const json::Value*> by_slug;
    // If two batches share a slug, the later one wins in the map.
    for (std::size_t i = 0; i < reports.size(); ++i) by_slug[reports[i].domain.slug] = &derived_values[i];
    (*top)["agent_api"] = "velmora-agent-v1";
    (*top)["run_kind"] = "render_maps_mixed";
    (*top)["agent_total_ms"] = total_ms;
    (*top)["heavy_derived"] = *summary;
    if (json::Value::Array* domains = (*top)["domains"].as_array())
      for (json::Value& entry : *domains) {
        const json::Value* domain = entry.find("domain");
        const json::Value* slug = domain && domain->as_object() ? domain->find("slug") : nullptr;
        if (!slug || !slug->as_string()) continue;
        auto found = by_slug.find(*slug->as_string());
        if (found != by_slug.end() && entry.as_object()) (*entry.as_object())["heavy_derived"] = *found->second;
      }
    return std::move(*value);
  }

  // Heavy-only run: the report is built here with one entry per domain, in request order, since
  // reports[i] was produced for r.domains[i]. The batch summary appears under both "derived" and
  // "heavy_derived".
  json::Value::Array domain_entries;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    json::Value::Object entry;
    entry["derived"] = derived_values[i];
    entry["domain"] = domain_value(r.domains[i]);
    entry["heavy_derived"] = derived_values[i];
    json::Value::Object counts;
    counts["blocker_count"] = static_cast<std::uint64_t>(reports[i].blockers.size());
    counts["png_count"] = static_cast<std::uint64_t>(reports[i].recipes.size());
    entry["summary"] = std::move(counts);
    auto own_total = json::to_value(reports[i].total_ms);
    if (!own_total) return tl::unexpected(writer_failure(own_total.error()));
    entry["total_ms"] = std::move(*own_total);
    domain_entries.emplace_back(std::move(entry));
  }
  json::Value::Object top;
  top["agent_api"] = "velmora-agent-v1";
  top["agent_total_ms"] = total_ms;
  auto cache_root = json::to_value(r.cache_dir);
  auto out_dir = json::to_value(r.out_dir);
  if (!cache_root) return tl::unexpected(writer_failure(cache_root.error()));
  if (!out_dir) return tl::unexpected(writer_failure(out_dir.error()));
  top["cache_root"] = std::move(*cache_root);
  // The run identity comes from the first batch's report, which is the pinned run. With no reports
  // it falls back to the request's date and cycle, writing null for an absent cycle.
  if (!reports.empty())
    top["cycle_utc"] = static_cast<std::uint64_t>(reports.front().cycle_utc);
  else
    top["cycle_utc"] = r.cycle_utc ? json::Value(static_cast<std::uint64_t>(*r.cycle_utc)) : json::Value(nullptr);
  top["date_yyyymmdd"] = reports.empty() ? r.date_yyyymmdd : reports.front().date_yyyymmdd;
  top["domains"] = std::move(domain_entries);
  top["forecast_hour"] = static_cast<std::uint64_t>(r.forecast_hour);
  top["heavy_derived"] = std::move(*summary);
  top["model"] = std::string(velmora_core::variant_name(r.model));
  top["out_dir"] = std::move(*out_dir);
  // Only heavy recipes are listed, because this branch is reached only when no other lane had
  // work; the direct and windowed lists are therefore empty.
  json::Value::Object requested;
  requested["derived_recipe_slugs"] = text_array(plan.heavy_derived_recipes);
  requested["direct_recipe_slugs"] = json::Value::Array{};
  requested["windowed_products"] = json::Value::Array{};
  top["requested"] = std::move(requested);
  top["run_kind"] = "render_maps_heavy_derived";
  top["source"] = std::string(velmora_core::variant_name(reports.empty() ? r.source : reports.front().source));
  top["source_mode"] = std::string(r.source_mode == velmora_pipeline::SourceMode::Fastest ? "fastest" : "canonical");
  top["total_ms"] = total_ms;
  top["use_cache"] = r.use_cache;
  return json::Value(std::move(top));
}

tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request,
                                                             const RenderMapsRunners& runners) {
  // Plan errors return before any runner is called. A successful report is written in the pretty
  // style, and a writer failure becomes a RuntimeError.
  auto plan = resolve_render_maps_plan(std::move(request));
  if (!plan) return tl::unexpected(std::move(plan.error()));
  auto report = run_render_maps_plan(std::move(*plan), runners);
  if (!report) return tl::unexpected(std::move(report.error()));
  json::Writer writer(json::Writer::Style::Pretty);
  writer.value(*report);
  auto text = writer.finish();
  if (!text) return tl::unexpected(writer_failure(text.error()));
  return std::move(*text);
}

tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request) {
  // Uses the default runners: the hour multi-domain runner and the heavy derived batch.
  return render_maps_json_impl(std::move(request), default_render_maps_runners());
}

}  // namespace velmora_python
