// Fetching the model files of volume bundles.
#include "velmora_volumes/fetch.hpp"

#include <chrono>

#include "velmora_core/numeric.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/latest_run.hpp"
#include "velmora_models/bundle_products.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/pressure.hpp"

namespace velmora_volumes {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;

// Returns the lowercase name of a family. The switch covers all three enumerators, so the trailing
// "surface" is reached only for a value outside them.
std::string_view slug(BundleFamilyKind family) {
  switch (family) {
    case BundleFamilyKind::Surface: return "surface";
    case BundleFamilyKind::Pressure: return "pressure";
    case BundleFamilyKind::Native: return "native";
  }
  return "surface";
}

namespace {

// Selectors in "NAME:level" form, copied into the fetch request's variable_patterns. This base
// surface list is used for every model that has_surface_list accepts.
constexpr const char* kSurfacePatterns[] = {"PRES:surface",          "HGT:surface",           "GP:surface",
                                            "TMP:2 m above ground",  "SPFH:2 m above ground", "UGRD:10 m above ground",
                                            "VGRD:10 m above ground"};
// Added after the base list for every surface model except Hrrr and HrrrAk, which get only the
// seven base selectors.
constexpr const char* kSurfaceMoisturePatterns[] = {"DPT:2 m above ground", "RH:2 m above ground"};
// Pressure selectors carry no level part. This list and the next differ only in the moisture field
// they ask for: RH here, SPFH in kPressureSpfh.
constexpr const char* kPressureRh[] = {"HGT", "TMP", "RH", "UGRD", "VGRD"};
constexpr const char* kPressureSpfh[] = {"HGT", "TMP", "SPFH", "UGRD", "VGRD"};
// Appended only for Hrrr and HrrrAk, after kPressureSpfh, and only while
// pressure_optional_decode_enabled() is true.
constexpr const char* kPressureOptional[] = {"VVEL", "ABSV", "CLWMR", "CIMIXR", "ICMR", "RWMR", "SNMR", "GRLE"};
// RrfsA asks for both height forms (HGT and GP) and all three moisture forms (SPFH, DPT, RH) in
// one request.
constexpr const char* kPressureRrfsA[] = {"HGT", "GP", "TMP", "SPFH", "DPT", "RH", "UGRD", "VGRD"};
// Taken only for Hrrr with native product "sfc".
constexpr const char* kNativeHrrrSfc[] = {"PRES:surface",           "APCP:surface",
                                          "TMP:2 m above ground",   "DPT:2 m above ground",
                                          "RH:2 m above ground",    "UGRD:10 m above ground",
                                          "VGRD:10 m above ground", "GUST:surface",
                                          "GUST:10 m above ground", "MSLMA:mean sea level",
                                          "PRMSL:mean sea level",   "MSLET:mean sea level",
                                          "LCDC:low cloud layer",   "MCDC:middle cloud layer",
                                          "HCDC:high cloud layer",  "MXUPHL:5000-2000 m above ground",
                                          "WIND:10 m above ground", "VIS:surface"};
// Taken for the "nat-na" native product of any model.
constexpr const char* kNativeNatNa[] = {"CAPE:surface",
                                        "CIN:surface",
                                        "LFTX:500-1000 mb",
                                        "CAPE:90-0 mb above ground",
                                        "CIN:90-0 mb above ground",
                                        "CAPE:255-0 mb above ground",
                                        "CIN:255-0 mb above ground",
                                        "HGT:cloud base",
                                        "PRES:cloud base"};

// Copies each literal of the array into out in array order, after what out already holds; N is
// deduced from the array, so no count is passed.
template <std::size_t N>
void append(std::vector<std::string>& out, const char* const (&list)[N]) {
  for (const char* p : list) out.emplace_back(p);
}

// Models that receive the surface selector lists; any other model gets an empty SurfaceAnalysis
// list.
bool has_surface_list(ModelId m) {
  switch (m) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk:
    case ModelId::Gfs:
    case ModelId::Gdas:
    case ModelId::Gefs:
    case ModelId::Aigfs:
    case ModelId::Aigefs:
    case ModelId::Rap:
    case ModelId::Nam:
    case ModelId::Hiresw:
    case ModelId::Sref:
    case ModelId::Rtma:
    case ModelId::Urma:
    case ModelId::Nbm:
    case ModelId::RrfsA: return true;
    default: return false;
  }
}

}  // namespace

// Builds the selector list for one model and bundle. Example: Gfs with SurfaceAnalysis gives 7 + 2
// = 9 selectors, Hrrr gives 7, and a model outside every case gives an empty vector.
// native_product matters only for NativeAnalysis.
std::vector<std::string> bundle_fetch_variable_patterns(ModelId model, CanonicalBundleDescriptor bundle,
                                                        std::string_view native_product) {
  std::vector<std::string> out;
  switch (bundle) {
    case CanonicalBundleDescriptor::SurfaceAnalysis:
      if (has_surface_list(model)) {
        append(out, kSurfacePatterns);
        // HRRR variants stop after the seven base selectors.
        if (model != ModelId::Hrrr && model != ModelId::HrrrAk) append(out, kSurfaceMoisturePatterns);
      }
      break;
    case CanonicalBundleDescriptor::PressureAnalysis:
      switch (model) {
        case ModelId::Gfs:
        case ModelId::Gdas:
        case ModelId::Gefs:
        case ModelId::Aigfs:
        case ModelId::Aigefs:
        case ModelId::Nam:
        case ModelId::Hiresw:
        case ModelId::Sref: append(out, kPressureRh); break;
        case ModelId::Hrrr:
        case ModelId::HrrrAk:
          append(out, kPressureSpfh);
          if (pressure_optional_decode_enabled()) append(out, kPressureOptional);
          break;
        case ModelId::RrfsA: append(out, kPressureRrfsA); break;
        default: break;
      }
      break;
    case CanonicalBundleDescriptor::NativeAnalysis:
      // Hrrr with any product other than "sfc" falls to the "nat-na" test; for other products the
      // list stays empty.
      if (model == ModelId::Hrrr && native_product == "sfc")
        append(out, kNativeHrrrSfc);
      else if (native_product == "nat-na")
        append(out, kNativeNatNa);
      break;
  }
  return out;
}

// Compares against the catalogue's per-model maximum. An hour equal to the maximum passes; only a
// greater hour fails.
tl::expected<void, velmora_core::VelmoraError> check_forecast_hour(ModelId model, std::uint16_t hour) {
  if (hour > velmora_models::max_request_forecast_hour(model))
    return tl::make_unexpected(velmora_core::VelmoraError::invalid_forecast_hour(hour));
  return {};
}

tl::expected<FetchedModelFile, VolumeError> fetch_family_file_with_patterns(
    ModelId model, const velmora_core::CycleSpec& cycle, std::uint16_t forecast_hour,
    std::optional<velmora_core::SourceId> source, std::string_view native_product,
    const std::vector<std::string>& patterns, const std::filesystem::path& cache_root, bool use_cache) {
  // The hour is checked before the request is built, so an invalid hour never reaches the fetch
  // layer.
  if (auto ok = check_forecast_hour(model, forecast_hour); !ok)
    return tl::make_unexpected(VolumeError::core(std::move(ok.error())));
  velmora_io::FetchRequest request;
  request.request.model = model;
  request.request.cycle = cycle;
  request.request.forecast_hour = forecast_hour;
  request.request.product = std::string(native_product);
  request.source_override = source;
  request.variable_patterns = patterns;
  // fetch_bytes_checked reads the cache under cache_root when use_cache is set; its IoError is
  // wrapped as VolumeError::io.
  auto fetched = fetch_bytes_checked(request, cache_root, use_cache);
  if (!fetched) return tl::make_unexpected(VolumeError::io(std::move(fetched.error())));
  // request and *fetched are moved in first, so bytes must be read from out's own fetch_result.
  // The moved-from fetched cannot be used here.
  FetchedModelFile out{std::move(request), std::move(*fetched), {}};
  out.bytes = out.fetch_result.result.bytes;
  return out;
}

// Same as fetch_family_file_with_patterns, with the selectors derived from bundle and
// native_product by bundle_fetch_variable_patterns.
tl::expected<FetchedModelFile, VolumeError> fetch_family_file(ModelId model, const velmora_core::CycleSpec& cycle,
                                                              std::uint16_t forecast_hour,
                                                              std::optional<velmora_core::SourceId> source,
                                                              std::string_view native_product,
                                                              CanonicalBundleDescriptor bundle,
                                                              const std::filesystem::path& cache_root, bool use_cache) {
  return fetch_family_file_with_patterns(model, cycle, forecast_hour, source, native_product,
                                         bundle_fetch_variable_patterns(model, bundle, native_product), cache_root,
                                         use_cache);
}

// Combines the planned choices with what the fetch resolved. The resolved native product is set to
// the planned one. requested_source falls back to the resolved source when the request had no
// override.
FetchRuntimeInfo FetchedModelFile::runtime_info(std::string_view planned_product, CanonicalBundleDescriptor bundle,
                                                BundleFamilyKind family) const {
  FetchRuntimeInfo info;
  info.planned_bundle = bundle;
  info.planned_family = family;
  info.planned_product = std::string(planned_product);
  info.resolved_native_product = std::string(planned_product);
  info.fetched_product = fetch_request.request.product;
  info.resolved_source = fetch_result.result.resolved_source;
  info.requested_source = fetch_request.source_override.value_or(info.resolved_source);
  info.resolved_url = fetch_result.result.resolved_url;
  return info;
}

// Chooses the run for a surface and pressure pair. When a cycle hour is given, the run is built
// directly from date and hour with no availability lookup, and source passes through unchanged,
// possibly empty.
tl::expected<ResolvedRun, VolumeError> resolve_thermo_pair_run(ModelId model, std::string_view date,
                                                               std::optional<std::uint8_t> cycle_hour,
                                                               std::uint16_t forecast_hour,
                                                               std::optional<velmora_core::SourceId> source,
                                                               std::optional<std::string> surface_product,
                                                               std::optional<std::string> pressure_product) {
  if (cycle_hour) {
    auto cycle = velmora_core::CycleSpec::make(date, *cycle_hour);
    if (!cycle) return tl::make_unexpected(VolumeError::core(std::move(cycle.error())));
    return ResolvedRun{std::move(*cycle), source, model};
  }
  // Product order is surface, then pressure. Each missing product is replaced by the catalogue's
  // default for its bundle.
  std::vector<std::string> products;
  products.push_back(surface_product ? *surface_product
                                     : std::string(velmora_models::default_canonical_bundle_product(
                                           model, CanonicalBundleDescriptor::SurfaceAnalysis)));
  products.push_back(pressure_product ? *pressure_product
                                      : std::string(velmora_models::default_canonical_bundle_product(
                                            model, CanonicalBundleDescriptor::PressureAnalysis)));
  auto latest =
      velmora_models::latest_available_run_for_products_at_forecast_hour(model, source, date, products, forecast_hour);
  // The catalogue's error is carried as text, since VolumeError::model takes a string.
  if (!latest) return tl::make_unexpected(VolumeError::model(velmora_models::to_string(latest.error())));
  return ResolvedRun{latest->cycle, latest->source, latest->model};
}

// Fetches the surface file of a resolved run, then decodes it through the decode cache, timing the
// two phases separately. The grid comes from the decoded surface fields.
tl::expected<LatestSurfaceGeometry, VolumeError> load_surface_geometry_from_latest(
    const ResolvedRun& run, std::uint16_t forecast_hour, std::optional<std::string> surface_product,
    const std::filesystem::path& cache_root, bool use_cache) {
  const std::string product = surface_product ? *surface_product
                                              : std::string(velmora_models::default_canonical_bundle_product(
                                                    run.model, CanonicalBundleDescriptor::SurfaceAnalysis));
  // The fetch timer also covers building the selector list.
  auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> patterns =
      bundle_fetch_variable_patterns(run.model, CanonicalBundleDescriptor::SurfaceAnalysis, product);
  auto fetched = fetch_family_file_with_patterns(run.model, run.cycle, forecast_hour, run.source, product, patterns,
                                                 cache_root, use_cache);
  if (!fetched) return tl::make_unexpected(std::move(fetched.error()));
  // fetch_ms is measured only on success; a failed fetch returns before it.
  const auto fetch_ms = velmora_core::numeric::elapsed_ms(start);

  start = std::chrono::steady_clock::now();
  // The cache file is keyed by the fetch request and the "surface" kind, so requests that differ
  // in any request field use different decode files.
  const auto path = decode_cache_path(cache_root, fetched->fetch_request, "surface");
  // The requested run and hour go to the decoder, so a file holding another run or hour can be
  // reported rather than decoded silently.
  auto surface =
      load_or_decode_surface(path, fetched->bytes, use_cache, velmora_io::RunHour::of(fetched->fetch_request.request));
  if (!surface) return tl::make_unexpected(std::move(surface.error()));
  const auto decode_ms = velmora_core::numeric::elapsed_ms(start);

  // The core grid is built from the decoded surface fields, not from the request; its failure is
  // wrapped as VolumeError::core.
  auto grid = surface->value.core_grid();
  if (!grid) return tl::make_unexpected(VolumeError::core(std::move(grid.error())));
  return LatestSurfaceGeometry{
      SurfaceProductInfo{product, CanonicalBundleDescriptor::SurfaceAnalysis, BundleFamilyKind::Surface},
      std::move(*grid),
      fetch_ms,
      decode_ms,
      run,
      std::move(*fetched),
      std::move(*surface),
      run.model};
}

}  // namespace velmora_volumes
