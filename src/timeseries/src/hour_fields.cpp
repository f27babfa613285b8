/*
 * Loads the decoded fields of one forecast hour of a run. load_hour_fields checks the hour's range
 * and fetches the model file's bytes, narrowing HRRR's sfc file to the listed surface patterns. It
 * takes each selector from the selected-field cache when allowed and decodes the rest from the
 * bytes. Newly decoded fields are written back to the cache, and a failed write is noted once per
 * cache folder. Selectors with no message become blockers rather than errors, wind pairs are
 * turned earth-relative, and the hour's fetch info collects timings, source and cache counts.
 */
#include "velmora_timeseries/hour_fields.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "messages.hpp"
#include "velmora_core/bounded_memo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/grib_extract.hpp"
#include "velmora_io/selected_field_cache.hpp"
#include "velmora_volumes/checked_fetch.hpp"

namespace velmora_timeseries {

// GRIB inventory patterns passed as the request's variable patterns when load_hour_fields fetches
// HRRR's sfc product.
const std::array<std::string_view, 15> kHrrrSurfacePatterns = {
    "PRES:surface",           "APCP:surface",
    "TMP:2 m above ground",   "DPT:2 m above ground",
    "RH:2 m above ground",    "UGRD:10 m above ground",
    "VGRD:10 m above ground", "GUST:surface",
    "GUST:10 m above ground", "MSLMA:mean sea level",
    "PRMSL:mean sea level",   "MSLET:mean sea level",
    "LCDC:low cloud layer",   "MCDC:middle cloud layer",
    "HCDC:high cloud layer",
};

namespace {

// A field that cannot be kept in the cache (a read-only or full folder) is still used: the hour
// has it in memory. The first such failure under each cache folder is written to standard error
// with the file's path, once per process, since every hour of a series meets the same folder.
void note_field_store_failure(const std::filesystem::path& cache_dir, const std::filesystem::path& path,
                              const velmora_io::IoError& error) {
  // Shared by every call and thread; the mutex guards only the memo, and the line is printed
  // outside the lock.
  static std::mutex mutex;
  static velmora_core::BoundedMemo<bool> noted{velmora_core::kNotedCacheStores};
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // A false return means this folder was already noted, so later failures under it are silent.
    if (!noted.put(cache_dir.string(), true)) return;
  }
  const std::string line = detail::message_text<detail::TimeseriesMessage::FieldCacheStoreFailed>(
      path.string(), velmora_io::to_string(error));
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// AIFS hours must be below 43849 and every other model's below 1000; for example, hour 999 passes
// for GFS and hour 1000 fails.
bool forecast_hour_in_range(velmora_core::ModelId model, std::uint16_t forecast_hour) {
  return forecast_hour < (model == velmora_core::ModelId::Aifs ? 43849u : 1000u);
}

// For each U wind field, the first V field with the same vertical level and product is its pair.
// If either of the two is grid-relative, both are rotated to earth-relative in place. Each U looks
// only at that first matching V: any check that fails leaves the pair unchanged.
void turn_winds_earth_relative(std::vector<velmora_core::SelectedField2D>& fields) {
  using velmora_core::CanonicalField;
  for (auto& u : fields) {
    if (u.selector().field != CanonicalField::UWind) continue;
    for (auto& v : fields) {
      if (v.selector().field != CanonicalField::VWind || !(v.selector().vertical == u.selector().vertical) ||
          !(v.selector().product == u.selector().product))
        continue;
      if (!u.uv_relative_to_grid() && !v.uv_relative_to_grid()) break;
      // Without a projection, or with grids or value counts that differ, the values cannot be
      // turned point by point, so the pair keeps its flags.
      if (!u.projection() || !(u.grid() == v.grid()) || u.values().size() != v.values().size()) break;
      const auto& projection = *u.projection();
      // A projection that gives no x-axis angle at longitude 0 cannot be turned, and the pair
      // stays grid-relative.
      if (!velmora_core::grid_x_axis_angle_rad(projection, 0.0)) break;
      const velmora_core::LatLonGrid& grid = u.grid();
      // A regular latitude/longitude grid's axes run east and north: nothing to turn.
      const bool regular = std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(projection) &&
                           velmora_core::grid_rows_lie_on_parallels(grid);
      if (!regular) {
        std::span<float> us = u.values_mut();
        std::span<float> vs = v.values_mut();
        // Blocks of 4096 points run in parallel, and each point's angle comes from its index k. An
        // unknown angle is taken as 0, and a zero angle leaves the point as it is.
        velmora_core::numeric::parallel_rows(us.size(), 4096, [&](std::size_t begin, std::size_t end) {
          for (std::size_t k = begin; k < end; ++k) {
            const double angle = velmora_core::grid_x_axis_angle_at(projection, grid, k).value_or(0.0);
            if (angle == 0.0) continue;
            const auto [ue, ve] = velmora_core::earth_relative_wind(us[k], vs[k], angle);
            us[k] = static_cast<float>(ue);
            vs[k] = static_cast<float>(ve);
          }
        });
      }
      // The flags are also cleared for a regular lat/lon grid, whose values were left untouched,
      // so a later call does not turn the pair again.
      u.set_uv_relative_to_grid(false);
      v.set_uv_relative_to_grid(false);
      break;
    }
  }
}

tl::expected<LoadedHour, TimeseriesError> load_hour_fields(const HourRun& run, std::uint16_t forecast_hour,
                                                           const std::string& product,
                                                           const std::vector<velmora_core::FieldSelector>& selectors,
                                                           const std::filesystem::path& cache_dir, bool use_cache) {
  using Clock = std::chrono::steady_clock;
  // An out-of-range hour fails before anything is fetched.
  if (!forecast_hour_in_range(run.model, forecast_hour))
    return tl::unexpected(TimeseriesError::core(velmora_core::VelmoraError::invalid_forecast_hour(forecast_hour)));

  velmora_io::FetchRequest request;
  request.request = velmora_core::ModelRunRequest{run.model, run.cycle, forecast_hour, product};
  request.source_override = run.source;
  // Only HRRR's sfc product is narrowed; other models and products keep the request's default
  // patterns.
  if (run.model == velmora_core::ModelId::Hrrr && product == "sfc")
    request.variable_patterns.assign(kHrrrSurfacePatterns.begin(), kHrrrSurfacePatterns.end());

  const auto fetch_start = Clock::now();
  auto fetched = velmora_volumes::fetch_bytes_checked(request, cache_dir, use_cache);
  if (!fetched) return tl::unexpected(TimeseriesError::io(std::move(fetched.error())));
  LoadedHour out;
  // fetch_ms covers only the byte fetch; the extract clock starts after it.
  out.fetch.fetch_ms = velmora_core::numeric::elapsed_ms(fetch_start);
  const auto extract_start = Clock::now();

  std::vector<velmora_core::FieldSelector> to_decode;
  for (const auto& selector : selectors) {
    if (use_cache) {
      // A cache hit skips decoding for that selector. With use_cache off, every selector is
      // decoded.
      if (auto cached = velmora_io::load_cached_selected_field(cache_dir, request, selector)) {
        out.fields.push_back(std::move(cached->field));
        ++out.fetch.selected_field_cache_hits;
        continue;
      }
    }
    to_decode.push_back(selector);
  }
  // The misses count every selector that goes to decoding, so hits plus misses equal the number of
  // selectors.
  out.fetch.selected_field_cache_misses = to_decode.size();

  if (!to_decode.empty()) {
    std::optional<std::string> path;
    // An empty bytes_path is passed to the extractor as no path at all.
    if (!fetched->bytes_path.empty()) path = fetched->bytes_path.string();
    // Only the messages of the requested run and hour are read; a file of another run or hour
    // fails the hour naming what it holds.
    auto extracted = velmora_io::extract_fields_partial_from_model_bytes_at_run_hour(
        run.model, fetched->result.bytes, path, to_decode, std::nullopt, velmora_io::RunHour::of(request.request));
    if (!extracted) return tl::unexpected(TimeseriesError::io(std::move(extracted.error())));
    // Only the first message held by another run or hour is reported, as an I/O GRIB error that
    // fails the whole hour.
    if (!extracted->held_elsewhere.empty())
      return tl::unexpected(
          TimeseriesError::io(velmora_io::IoError::grib(std::move(extracted->held_elsewhere.front().second))));
    if (use_cache) {
      for (const auto& field : extracted->fields) {
        // Fields are stored before the winds are turned below, so cached fields keep their
        // grid-relative flag and are turned again on every later load.
        auto stored = velmora_io::store_cached_selected_field(cache_dir, request, field);
        // A failed store does not fail the hour, because the decoded field is still used.
        if (!stored)
          note_field_store_failure(cache_dir, velmora_io::field_cache_path(cache_dir, request, field.selector()),
                                   stored.error());
      }
    }
    for (auto& field : extracted->fields) out.fields.push_back(std::move(field));
    // A selector with no message becomes a blocker with no variable, and the hour still succeeds
    // with the fields it has.
    for (const auto& missing : extracted->missing)
      out.blockers.push_back({forecast_hour, std::nullopt,
                              detail::message_text<detail::TimeseriesMessage::MissingSelector>(missing.key())});
  }

  // This runs on cached and decoded fields alike, after they are merged into one list.
  turn_winds_earth_relative(out.fields);
  // extract_ms includes the cache lookups, decoding, cache stores and wind turning.
  out.fetch.extract_ms = velmora_core::numeric::elapsed_ms(extract_start);
  out.fetch.forecast_hour = forecast_hour;
  out.fetch.product = product;
  out.fetch.resolved_source = fetched->result.resolved_source;
  out.fetch.resolved_url = fetched->result.resolved_url;
  out.fetch.fetch_cache_hit = fetched->from_cache;
  out.fetch.bytes_len = fetched->result.bytes.size();
  return out;
}

}  // namespace velmora_timeseries
