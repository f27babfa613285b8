// The plan decode: each planned surface and pressure bundle decoded once.
#include "velmora_pipeline/decode.hpp"

#include <chrono>
#include <utility>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/missing_input.hpp"

namespace velmora_pipeline {

namespace {

namespace archive = velmora_io::earth2_archive;
using velmora_volumes::CachedDecode;
using velmora_volumes::GridShape;
using velmora_volumes::PressureFields;
using velmora_volumes::SurfaceFields;
using velmora_volumes::VolumeError;

template <class T>
using Decoded = tl::expected<T, VolumeError>;

bool is_archive_file(const velmora_volumes::FetchedModelFile& file) {
  const auto source = file.fetch_request.source_override;
  return source && velmora_core::is_local_archive(*source);
}

// The archive file is read by path when the fetched path names an existing regular file, else
// from the bytes held in memory.
bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

Decoded<SurfaceFields> read_archive_surface(const velmora_volumes::FetchedModelFile& file) {
  const auto& path = file.fetch_result.bytes_path;
  auto a = names_regular_file(path) ? archive::decode_surface_from_path(path)
                                    : archive::decode_surface_from_bytes(file.bytes);
  if (!a) return tl::make_unexpected(VolumeError::io(std::move(a.error())));
  return velmora_volumes::surface_from_archive(std::move(*a));
}

Decoded<std::pair<PressureFields, GridShape>> read_archive_pressure(const velmora_volumes::FetchedModelFile& file) {
  const auto& path = file.fetch_result.bytes_path;
  auto a = names_regular_file(path) ? archive::decode_pressure_from_path(path)
                                    : archive::decode_pressure_from_bytes(file.bytes);
  if (!a) return tl::make_unexpected(VolumeError::io(std::move(a.error())));
  return velmora_volumes::pressure_from_archive(std::move(*a));
}

// The decode-cache read of an archive bundle: a hit, a miss (nullopt) or the read error.
template <class T>
Decoded<std::optional<T>> read_cached(const std::filesystem::path& path, bool use_cache) {
  if (!use_cache) return std::optional<T>{};
  auto cached = velmora_volumes::load_cached_record<T>(path);
  if (!cached) return tl::make_unexpected(VolumeError::io(std::move(cached.error())));
  return std::move(*cached);
}

// The decode-cache write of an archive bundle's fresh value, within the store limit. The value is
// used whether or not it could be kept (a failed store is noted).
template <class T>
void store(const std::filesystem::path& path, const T& value, std::uint64_t estimate, bool use_cache) {
  if (!use_cache || !velmora_volumes::decode_cache_store_allowed(estimate)) return;
  velmora_volumes::store_cached_record_or_note(path, value);
}

Decoded<CachedDecode<SurfaceFields>> decode_surface(const velmora_volumes::FetchedModelFile& file,
                                                    const std::filesystem::path& path, bool use_cache) {
  // A required field the file lacks is a gap of the volume: the lanes block what reads it.
  if (!is_archive_file(file))
    return velmora_volumes::load_or_decode_surface(path, file.bytes, use_cache,
                                                   velmora_io::RunHour::of(file.fetch_request.request),
                                                   velmora_volumes::MissingSurfaceField::Gap);
  auto cached = read_cached<SurfaceFields>(path, use_cache);
  if (!cached) return tl::make_unexpected(std::move(cached.error()));
  if (*cached) return CachedDecode<SurfaceFields>{std::move(**cached), path, true};
  auto value = read_archive_surface(file);
  if (!value) return tl::make_unexpected(std::move(value.error()));
  store(path, *value, velmora_volumes::estimated_surface_store_bytes(*value), use_cache);
  return CachedDecode<SurfaceFields>{std::move(*value), path, false};
}

using PressureDecode = std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>;

Decoded<PressureDecode> decode_pressure(const velmora_volumes::FetchedModelFile& file,
                                        const std::filesystem::path& path, bool use_cache) {
  if (!is_archive_file(file))
    return velmora_volumes::load_or_decode_pressure_with_shape(path, file.bytes, use_cache,
                                                               velmora_io::RunHour::of(file.fetch_request.request));
  auto cached = read_cached<PressureFields>(path, use_cache);
  if (!cached) return tl::make_unexpected(std::move(cached.error()));
  if (*cached) return PressureDecode{CachedDecode<PressureFields>{std::move(**cached), path, true}, std::nullopt};
  auto value = read_archive_pressure(file);
  if (!value) return tl::make_unexpected(std::move(value.error()));
  store(path, value->first, velmora_volumes::estimated_pressure_record_bytes(value->first), use_cache);
  return PressureDecode{CachedDecode<PressureFields>{std::move(value->first), path, false}, value->second};
}

// The surface bundle a pressure bundle is checked against: the first planned surface bundle of
// the same forecast hour, and only that one.
const PlannedBundle* surface_of_hour(const ExecutionPlan& plan, std::uint16_t forecast_hour) {
  for (const auto& b : plan.bundles)
    if (b.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis && b.id.forecast_hour == forecast_hour) return &b;
  return nullptr;
}

// A bundle that did not decode: its text (naming where a file of another run or hour came
// from), and whether its input was missing.
void fail_bundle(LoadedBundleSet& set, const PlannedBundle& bundle, const VolumeError& error,
                 const velmora_volumes::FetchedModelFile& file) {
  if (velmora_volumes::missing_input(error)) set.missing_bundles.insert(bundle.id);
  set.bundle_failures[bundle.id] = velmora_volumes::with_file_origin(velmora_volumes::to_string(error), file);
}

}  // namespace

LoadedBundleSet decode_loaded_execution_plan(LoadedBundleSet set, const PlanLoadOptions& options) {
  set.surface_decodes.clear();
  set.pressure_decodes.clear();
  set.bundle_failures.clear();
  set.missing_bundles.clear();
  set.decode_surface_ms = 0;
  set.decode_pressure_ms = 0;

  for (const PlannedBundle& bundle : set.plan.bundles) {
    const auto key = bundle.fetch_key();
    const auto fetched = set.fetched.find(key);
    if (fetched == set.fetched.end()) {
      const auto failure = set.fetch_failures.find(key);
      if (set.missing_fetches.contains(key)) set.missing_bundles.insert(bundle.id);
      set.bundle_failures[bundle.id] =
          failure != set.fetch_failures.end()
              ? failure->second
              : pipeline_text<PipelineMessage::MissedFetch>(velmora_core::to_string(bundle.id));
      continue;
    }
    const velmora_volumes::FetchedModelFile& file = fetched->second.file;
    switch (bundle.id.bundle) {
      case CanonicalBundleDescriptor::SurfaceAnalysis: {
        const auto path = velmora_volumes::decode_cache_path(options.cache_root, file.fetch_request, "surface");
        const auto start = std::chrono::steady_clock::now();
        auto decoded = decode_surface(file, path, options.use_cache);
        set.decode_surface_ms += velmora_core::numeric::elapsed_ms(start);
        if (decoded) {
          velmora_volumes::name_file_origin(decoded->gaps, file);
          set.surface_decodes.insert_or_assign(bundle.id, std::move(*decoded));
        } else {
          fail_bundle(set, bundle, decoded.error(), file);
        }
        break;
      }
      case CanonicalBundleDescriptor::PressureAnalysis: {
        // "pressure" names the volume's file under the current optional-volume setting.
        const auto path = velmora_volumes::decode_cache_path(options.cache_root, file.fetch_request, "pressure");
        const auto start = std::chrono::steady_clock::now();
        auto decoded = decode_pressure(file, path, options.use_cache);
        set.decode_pressure_ms += velmora_core::numeric::elapsed_ms(start);
        if (!decoded) {
          fail_bundle(set, bundle, decoded.error(), file);
          break;
        }
        if (const PlannedBundle* surface = surface_of_hour(set.plan, bundle.id.forecast_hour)) {
          if (const auto s = set.surface_decodes.find(surface->id); s != set.surface_decodes.end()) {
            const auto checked = velmora_volumes::validate_pressure_decode_against_surface(
                decoded->first.value, decoded->second, static_cast<std::size_t>(s->second.value.nx),
                static_cast<std::size_t>(s->second.value.ny));
            if (!checked) {
              fail_bundle(set, bundle, checked.error(), file);
              break;
            }
          }
        }
        velmora_volumes::name_file_origin(decoded->first.gaps, file);
        set.pressure_decodes.insert_or_assign(bundle.id, std::move(decoded->first));
        break;
      }
      case CanonicalBundleDescriptor::NativeAnalysis: break;  // the lanes that use native files read their bytes
    }
  }
  return set;
}

LoadedBundleSet load_execution_plan(ExecutionPlan plan, const PlanLoadOptions& options) {
  return decode_loaded_execution_plan(fetch_execution_plan(std::move(plan), options), options);
}

}  // namespace velmora_pipeline
