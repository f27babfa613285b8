#pragma once
// Fetching the model files of a volume bundle: the .idx patterns worth downloading per model
// and bundle kind, one file through the download cache, the facts a run report records about
// it, the run of a surface/pressure pair, and the surface-only geometry of a run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/bundle.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_volumes/error.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_volumes {

enum class BundleFamilyKind : std::uint8_t { Surface = 0, Pressure = 1, Native = 2 };
// "surface", "pressure", "native".
std::string_view slug(BundleFamilyKind family);

// Report facts of one planned bundle's fetch; JSON keys are the member names, in this order.
struct FetchRuntimeInfo {
  velmora_core::CanonicalBundleDescriptor planned_bundle = velmora_core::CanonicalBundleDescriptor::SurfaceAnalysis;
  BundleFamilyKind planned_family = BundleFamilyKind::Surface;
  std::string planned_product;
  std::string resolved_native_product;
  std::string fetched_product;
  velmora_core::SourceId requested_source = velmora_core::SourceId::Aws;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  friend bool operator==(const FetchRuntimeInfo&, const FetchRuntimeInfo&) = default;
};

struct FetchedModelFile {
  velmora_io::FetchRequest fetch_request;
  velmora_io::CachedFetchResult fetch_result;
  std::vector<std::uint8_t> bytes;  // an owned copy, read by the decoders

  // The report facts of this file for a planned bundle.
  FetchRuntimeInfo runtime_info(std::string_view planned_product, velmora_core::CanonicalBundleDescriptor bundle,
                                BundleFamilyKind family) const;
};

// Timing of an hour's surface/pressure pair; JSON keys are the member names, in this order.
struct SharedTiming {
  unsigned __int128 fetch_surface_ms = 0;
  unsigned __int128 fetch_pressure_ms = 0;
  unsigned __int128 decode_surface_ms = 0;
  unsigned __int128 decode_pressure_ms = 0;
  bool fetch_surface_cache_hit = false;
  bool fetch_pressure_cache_hit = false;
  bool decode_surface_cache_hit = false;
  bool decode_pressure_cache_hit = false;
  FetchRuntimeInfo surface_fetch;
  FetchRuntimeInfo pressure_fetch;
  friend bool operator==(const SharedTiming&, const SharedTiming&) = default;
};

struct ResolvedRun {
  velmora_core::CycleSpec cycle;
  std::optional<velmora_core::SourceId> source;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
};

struct SurfaceProductInfo {
  std::string native_product;
  velmora_core::CanonicalBundleDescriptor bundle = velmora_core::CanonicalBundleDescriptor::SurfaceAnalysis;
  BundleFamilyKind family = BundleFamilyKind::Surface;
};

struct LatestSurfaceGeometry {
  SurfaceProductInfo surface_product;
  velmora_core::LatLonGrid grid;
  unsigned __int128 fetch_ms = 0;
  unsigned __int128 decode_ms = 0;
  ResolvedRun run;
  FetchedModelFile fetched;
  CachedDecode<SurfaceFields> surface;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
};

// The .idx patterns of a bundle (owned copies); empty means the whole file.
std::vector<std::string> bundle_fetch_variable_patterns(velmora_core::ModelId model,
                                                        velmora_core::CanonicalBundleDescriptor bundle,
                                                        std::string_view native_product);

// InvalidForecastHour unless the hour is below 43849 (aifs) or 1000 (every other model).
tl::expected<void, velmora_core::VelmoraError> check_forecast_hour(velmora_core::ModelId model, std::uint16_t hour);

tl::expected<FetchedModelFile, VolumeError> fetch_family_file_with_patterns(
    velmora_core::ModelId model, const velmora_core::CycleSpec& cycle, std::uint16_t forecast_hour,
    std::optional<velmora_core::SourceId> source, std::string_view native_product,
    const std::vector<std::string>& patterns, const std::filesystem::path& cache_root, bool use_cache);

tl::expected<FetchedModelFile, VolumeError> fetch_family_file(
    velmora_core::ModelId model, const velmora_core::CycleSpec& cycle, std::uint16_t forecast_hour,
    std::optional<velmora_core::SourceId> source, std::string_view native_product,
    velmora_core::CanonicalBundleDescriptor bundle, const std::filesystem::path& cache_root, bool use_cache);

tl::expected<ResolvedRun, VolumeError> resolve_thermo_pair_run(velmora_core::ModelId model, std::string_view date,
                                                               std::optional<std::uint8_t> cycle_hour,
                                                               std::uint16_t forecast_hour,
                                                               std::optional<velmora_core::SourceId> source,
                                                               std::optional<std::string> surface_product,
                                                               std::optional<std::string> pressure_product);

tl::expected<LatestSurfaceGeometry, VolumeError> load_surface_geometry_from_latest(
    const ResolvedRun& run, std::uint16_t forecast_hour, std::optional<std::string> surface_product,
    const std::filesystem::path& cache_root, bool use_cache);

}  // namespace velmora_volumes
