// Render-maps resolution: the request's members checked in a fixed order and turned into the plan
// (the ensemble choice, the forecast hour, the folders, the domains and the routed products).
#include <utility>

#include "domains.hpp"
#include "messages.hpp"
#include "model_args.hpp"
#include "render_maps.hpp"
#include "request_checks.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_presentation/place_labels.hpp"

namespace velmora_python {

namespace text = velmora_core::text;
using velmora_core::ModelId;
using velmora_core::SourceId;

// Looks a statistic up by its slug-normalised spelling, so several spellings reach one statistic:
// "std", "stdev" and "standard_deviation" all give Std, and "median" gives P50 like "p50". The
// first table row that matches wins. Text that matches no row is refused as a value error, and the
// message quotes the normalised text rather than the text as given.
tl::expected<velmora_io::Earth2EnsembleStat, ModuleError> parse_earth2_stat(std::string_view value) {
  using velmora_io::Earth2EnsembleStat;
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
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnknownEnsembleStat>(normalised)));
}

// Turns the request's ensemble member into an archive selector. The result is an empty optional,
// not an error, when the member is absent, for every model. Refusals come in a fixed order: a
// model other than Aifs first, then any light-derived, heavy-derived or windowed product in the
// routed lanes, then the selector's own members. So a non-Aifs request with derived recipes is
// refused for the model. The routed products must therefore come from route_requested_products
// before this call.
tl::expected<std::optional<velmora_io::Earth2EnsembleSelector>, ModuleError> parse_render_maps_ensemble_selector(
    ModelId model, const RenderMapsRequestJson& request, const RoutedRenderProducts& routed) {
  using Selector = velmora_io::Earth2EnsembleSelector;
  if (!request.ensemble) return std::optional<Selector>();
  if (model != ModelId::Aifs)
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EnsembleOnlyAifs>()));
  if (!routed.light_derived_recipes.empty() || !routed.heavy_derived_recipes.empty() ||
      !routed.windowed_products.empty())
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EnsembleOnlyDirect>()));
  const RenderMapsEnsembleRequestJson& ensemble = *request.ensemble;
  // With no selector given, a member index implies "member" and its absence implies "stat". For
  // example, {member_index: 3} becomes Selector::member(3), and {stat: "median"} becomes
  // Selector::statistic(P50).
  const std::string selector =
      ensemble.selector ? normalize_slug(*ensemble.selector) : (ensemble.member_index ? "member" : "stat");
  // In this branch member_index is ignored even when it is present. A missing stat is refused
  // rather than defaulted.
  if (selector == "stat" || selector == "statistic") {
    if (!ensemble.stat)
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EnsembleStatNeedsStat>()));
    auto stat = parse_earth2_stat(*ensemble.stat);
    if (!stat) return tl::unexpected(std::move(stat.error()));
    return std::optional<Selector>(Selector::statistic(*stat));
  }
  // In this branch stat is ignored even when it is present.
  if (selector == "member") {
    if (!ensemble.member_index)
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EnsembleMemberNeedsIndex>()));
    return std::optional<Selector>(Selector::member(*ensemble.member_index));
  }
  // Any other selector text is refused, named in its normalised form.
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnknownEnsembleSelector>(selector)));
}

namespace {

// The two archive sources and their settings, as a refusal names them.
constexpr std::string_view kEnsembleArchivesHint =
    "--source earth2-archive (the archive's folder in VELMORA_EARTH2_ARCHIVE) or --source aifs-inference (its "
    "folder in VELMORA_AIFS_INFERENCE_ARCHIVE, else VELMORA_EARTH2_ARCHIVE)";

// The model's sources that are no local archive, as "--source ecmwf" ("--source a or b").
std::string download_sources_text(ModelId model) {
  // Gathers the slugs of the model's non-archive sources in the order of the model's spec. A model
  // whose sources are all local archives leaves the text as "--source " with no names after it.
  std::vector<std::string_view> names;
  for (const auto& entry : velmora_models::model_spec(model).sources)
    if (!velmora_core::is_local_archive(entry.source)) names.push_back(velmora_core::slug(entry.source));
  std::string out = "--source ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each name after the first is preceded by ", ", except the last, which gets " or ". Three
    // names a, b, c: i=1 adds ", " and i=2 (i+1 == 3) adds " or ", giving "--source a, b or c".
    // Two names give "--source a or b".
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// Passes only when the source is a local archive whose root folder resolves. A download source is
// refused as a value error, because the request itself is wrong. An archive whose folder cannot be
// found is a runtime error, because the request is valid but the environment is not. That message
// offers the model's download sources as the way out.
tl::expected<void, ModuleError> check_ensemble_source(ModelId model, SourceId source,
                                                      const velmora_io::Earth2EnsembleSelector& selector) {
  const std::string label = selector.label();
  const std::string_view model_slug = velmora_core::slug(model);
  // Only a local archive holds members and statistics; a download source would send its one
  // forecast, drawn as if it were the member asked for.
  if (!velmora_core::is_local_archive(source))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EnsembleSourceUnserved>(
        label, model_slug, velmora_core::slug(source), kEnsembleArchivesHint)));
  // The resolver's own error text is carried into the message, ahead of the selector label.
  auto root = velmora_io::earth2_archive::archive_root_for_source(source);
  if (root) return {};
  // The advice depends on the source: for Earth2Archive it points to the other archive source as
  // an alternative, and for any other archive source it names both variables that source reads.
  const std::string_view how =
      source == SourceId::Earth2Archive
          ? "set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source aifs-inference with its folder in "
            "VELMORA_AIFS_INFERENCE_ARCHIVE"
          : "set VELMORA_AIFS_INFERENCE_ARCHIVE (or VELMORA_EARTH2_ARCHIVE) to the archive's folder";
  return tl::unexpected(ModuleError::runtime_error(ops_message<OpsMessage::EnsembleArchiveUnset>(
      velmora_io::to_string(root.error()), label, model_slug, how, download_sources_text(model))));
}

// An explicit hour always wins. Otherwise only Aifs on Earth2Archive asks the archive for a
// default hour for the date and cycle. Every other model and source pair gets hour 0. An archive
// lookup failure becomes a runtime error.
tl::expected<std::uint16_t, ModuleError> resolve_render_maps_forecast_hour(ModelId model, SourceId source,
                                                                           std::string_view date_yyyymmdd,
                                                                           const RenderMapsRequestJson& request) {
  if (request.forecast_hour) return *request.forecast_hour;
  if (model == ModelId::Aifs && source == SourceId::Earth2Archive) {
    auto hour = velmora_io::earth2_archive::default_forecast_hour_for_archive(model, date_yyyymmdd, request.cycle_utc);
    if (!hour) return tl::unexpected(ModuleError::runtime_error(velmora_io::to_string(hour.error())));
    // The archive may answer with no hour at all; that case falls back to 0, as for the other
    // sources.
    return hour->value_or(0);
  }
  return 0;
}

// VELMORA_CACHE_DIR is read even when it is set to an empty value, and an empty value is treated
// as unset. The fallback is velmora_outputs/cache, relative to the working directory.
std::filesystem::path default_render_maps_cache_dir() {
  auto value = velmora_core::settings::text_even_empty("VELMORA_CACHE_DIR");
  if (value && !value->empty()) return std::filesystem::path(*value);
  return std::filesystem::path("velmora_outputs") / "cache";
}

namespace {

// The domain members are taken in precedence order: bounds, then the domains list, then the domain
// name, then the region, then "conus". Each branch either adds at least one domain or returns an
// error, so a successful result is never empty. The plan relies on this when it calls
// domains.front().
tl::expected<std::vector<DomainSpec>, ModuleError> resolve_domains(const RenderMapsRequestJson& request) {
  std::vector<DomainSpec> domains;
  if (request.bounds) {
    // Bounds win over a named domain: a box that is not that domain's is named "custom".
    const std::string label = request.domain   ? custom_box_label(*request.domain, *request.bounds)
                              : request.region ? custom_box_label(*request.region, *request.bounds)
                                               : "custom";
    // The box is built before its width is checked, so a malformed box reports the builder's error
    // rather than the width error.
    auto domain = bounds_domain(label, *request.bounds);
    if (!domain) return tl::unexpected(std::move(domain.error()));
    if (auto wide = check_bounds_width(*request.bounds); !wide) return tl::unexpected(std::move(wide.error()));
    domains.push_back(std::move(*domain));
  } else if (request.domains) {
    // An empty list is refused instead of falling back to the default domain.
    if (request.domains->empty())
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::DomainsEmpty>()));
    // Names resolve in list order and the first unknown name stops the loop. Duplicates pass here
    // and are refused by the caller.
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

// Lower-cases the text and turns underscores into hyphens before matching. So "Major_And_Aux"
// becomes "major-and-aux", which matches MajorAux. The digits 0 to 3 are short forms of the four
// levels in order.
tl::expected<PlaceLabelDensity, ModuleError> parse_place_label_density(std::string_view value) {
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
  // The message quotes the normalised text, not the raw value.
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnsupportedPlaceLabelDensity>(normalised)));
}

}  // namespace

// Gives no overlay for a slug that has no place-label plan, so no labels are drawn there whatever
// the density. When an overlay is made, its first member is left default-constructed.
std::optional<velmora_presentation::PlaceLabelOverlay> place_label_overlay_for(std::string_view slug,
                                                                               PlaceLabelDensity density) {
  if (!velmora_presentation::place_label_plan_for_domain(slug)) return std::nullopt;
  return velmora_presentation::PlaceLabelOverlay{{}, density};
}

// This note is advisory. It is produced only for bounds that both build and pass the width check,
// with the model defaulting to hrrr. Every failure on the way yields no note instead of an error.
std::optional<std::string> render_maps_bounds_note(const RenderMapsRequestJson& request) {
  if (!request.bounds || !bounds_domain("custom", *request.bounds) || !check_bounds_width(*request.bounds))
    return std::nullopt;
  const auto model = parse_model(request.model ? *request.model : "hrrr");
  if (!model) return std::nullopt;
  return bounds_across_180_note(*model, *request.bounds);
}

// Validates the request in a fixed order and stops at the first refusal. The order is: model,
// date, source, whether the source serves the model, domains and their distinctness, cycle,
// folders, cache flags, source mode, label density, unimplemented overlays, product routing,
// ensemble, ensemble source, hour, and whether the hour is published. The request is taken by
// value so that its strings and lists can be moved into the plan.
tl::expected<RenderMapsPlan, ModuleError> resolve_render_maps_plan(RenderMapsRequestJson request) {
  auto model = parse_model(request.model ? *request.model : "hrrr");
  if (!model) return tl::unexpected(std::move(model.error()));
  if (auto date = check_request_date(request.date_yyyymmdd, "render-maps"); !date) return tl::unexpected(date.error());
  // With no source given, Aifs defaults to its archive and every other model defaults to NOMADS.
  const std::string source_text = request.source            ? *request.source
                                  : *model == ModelId::Aifs ? "earth2-archive"
                                                            : "nomads";
  auto source = velmora_core::parse_source_id(source_text);
  if (!source) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(source.error())));
  // A source that does not carry the model (NOMADS, the default, for ecmwf-open-data) would be
  // asked for nothing: refused before any request, naming the sources the model has.
  if (auto unserved = velmora_models::unserved_source_text(*model, *source))
    return tl::unexpected(ModuleError::value_error(std::move(*unserved)));
  auto domains = resolve_domains(request);
  if (!domains) return tl::unexpected(std::move(domains.error()));
  // A domain named twice would draw into one folder twice: a request error, in the hour run's words.
  if (auto distinct = velmora_products::hour::validate_requested_domains(*domains); !distinct)
    return tl::unexpected(ModuleError::value_error({distinct.error().id(), distinct.error().text()}));
  // The cycle is checked here, before the hour lookup reads request.cycle_utc.
  if (auto cycle = check_cycle_hour(request.cycle_utc); !cycle) return tl::unexpected(cycle.error());
  // Both folder members are checked before either default path is chosen, so an unusable value the
  // caller gave is refused rather than replaced.
  if (auto usable = check_folder_member("out_dir", request.out_dir); !usable) return tl::unexpected(usable.error());
  if (auto usable = check_folder_member("cache_dir", request.cache_dir); !usable) return tl::unexpected(usable.error());
  std::filesystem::path out_dir =
      request.out_dir ? std::filesystem::path(*request.out_dir) : std::filesystem::path("velmora_outputs") / "maps";
  std::filesystem::path cache_dir =
      request.cache_dir ? std::filesystem::path(*request.cache_dir) : default_render_maps_cache_dir();
  // Caching is on unless use_cache is false or no_cache is true; use_cache true with no_cache true
  // gives false.
  const bool use_cache = request.use_cache.value_or(true) && !request.no_cache.value_or(false);
  // Lower-cased before matching, so "FASTEST" selects Fastest; any value other than canonical or
  // fastest is refused.
  const std::string mode = text::ascii_lower(request.source_mode ? *request.source_mode : "canonical");
  velmora_pipeline::SourceMode source_mode = velmora_pipeline::SourceMode::Canonical;
  if (mode == "fastest")
    source_mode = velmora_pipeline::SourceMode::Fastest;
  else if (mode != "canonical")
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnsupportedSourceMode>(mode)));
  auto density =
      parse_place_label_density(request.place_label_density ? *request.place_label_density : "major-and-aux");
  if (!density) return tl::unexpected(std::move(density.error()));
  // Lists that are present but empty pass this check; only non-empty ones are refused.
  if ((request.composites && !request.composites->empty()) ||
      (request.grid_overlays && !request.grid_overlays->empty()))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::CompositesNotImplemented>()));
  // Routing must happen before the ensemble parse, which refuses any lane other than direct.
  auto routed = route_requested_products(*model, request);
  if (!routed) return tl::unexpected(std::move(routed.error()));
  auto ensemble = parse_render_maps_ensemble_selector(*model, request, *routed);
  if (!ensemble) return tl::unexpected(std::move(ensemble.error()));
  // The archive check runs only when a selector was made; a plain run never needs an archive root.
  if (*ensemble)
    if (auto served = check_ensemble_source(*model, *source, **ensemble); !served)
      return tl::unexpected(std::move(served.error()));
  auto hour = resolve_render_maps_forecast_hour(*model, *source, *request.date_yyyymmdd, request);
  if (!hour) return tl::unexpected(std::move(hour.error()));
  // With the run named, an hour that it never publishes is refused before any request.
  if (request.cycle_utc)
    if (auto refusal = unpublished_request_hour(*model, *source, *request.cycle_utc, *hour))
      return tl::unexpected(ModuleError::value_error(std::move(*refusal)));

  // Light derived recipes go into the hour request as derived_recipes. Heavy derived recipes stay
  // beside it in the plan, for a separate batch run.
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
  // PNG compression is always Fast. The canvas defaults to 1400 by 1100 when no size is given.
  r.png_compression = velmora_render::PngCompression::Fast;
  r.output_width = request.output_width.value_or(1400);
  r.output_height = request.output_height.value_or(1100);
  r.ensemble = *ensemble;
  r.surface_product_override = std::move(request.surface_product_override);
  r.pressure_product_override = std::move(request.pressure_product_override);
  r.direct_product_overrides = std::move(request.direct_product_overrides);
  // A single overlay serves the whole request. Its availability is judged by the first domain's
  // slug only.
  r.place_label_overlay = place_label_overlay_for(r.domains.front().slug, *density);
  r.domain_jobs = request.domain_jobs;
  plan.heavy_derived_recipes = std::move(routed->heavy_derived_recipes);
  plan.place_label_density = *density;
  return plan;
}

}  // namespace velmora_python
