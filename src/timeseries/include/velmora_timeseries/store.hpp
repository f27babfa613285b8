#pragma once
// The point grid store: every loaded hour's fields of a run kept in memory at the grid points
// inside a longitude/latitude box (the window), warmed once and then sampled for many points
// without fetching or decoding again. A store is immutable once built.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_timeseries/error.hpp"
#include "velmora_timeseries/report.hpp"
#include "velmora_timeseries/variables.hpp"

namespace velmora_timeseries {

// The box in degrees, read as every map request reads one: longitudes in -180..180 or 0..360 form
// (or mixed), west east of east a box across 180 degrees.
struct PointTimeseriesBounds {
  double west_lon_deg = 0.0;
  double east_lon_deg = 0.0;
  double south_lat_deg = 0.0;
  double north_lat_deg = 0.0;
  friend bool operator==(const PointTimeseriesBounds&, const PointTimeseriesBounds&) = default;
};

struct PointTimeseriesGridStoreRequest {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::optional<std::uint8_t> cycle_utc;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
  std::vector<std::uint16_t> forecast_hours;  // must not be empty
  std::vector<std::string> variables;         // empty: the default set
  PointTimeseriesBounds bounds;
  std::filesystem::path cache_dir;
  bool use_cache = true;
};

// One loaded hour: every field's values at the window points, in window order, as decoded
// (missing values stay NaN).
struct GridStoreHour {
  std::uint16_t forecast_hour = 0;
  std::string valid_time_utc;
  std::unordered_map<velmora_core::FieldSelector, std::vector<float>> fields;
};

struct PointTimeseriesGridStore {
  std::string store_id;
  PointTimeseriesRun run;
  std::vector<PointVariable> variables;
  std::vector<std::uint16_t> requested_forecast_hours;
  std::vector<std::uint16_t> loaded_forecast_hours;
  PointTimeseriesBounds bounds;
  std::vector<std::uint64_t> grid_indices;  // ascending
  std::vector<float> lats;
  std::vector<float> lons;
  std::uint64_t nx = 0;
  std::map<std::uint16_t, GridStoreHour> hours;
  std::uint64_t memory_bytes_estimate = 0;
};

struct PointTimeseriesGridStoreBuildReport {
  std::uint32_t schema_version = 1;
  std::string store_id;
  PointTimeseriesRun run;
  PointTimeseriesBounds bounds;
  std::vector<PointTimeseriesVariableDescriptor> variables;
  std::vector<std::uint16_t> requested_forecast_hours;
  std::vector<std::uint16_t> loaded_forecast_hours;
  std::uint64_t grid_points = 0;
  std::vector<PointTimeseriesFetchInfo> fetches;
  std::vector<PointTimeseriesBlocker> blockers;
  std::uint64_t memory_bytes_estimate = 0;
  unsigned __int128 total_ms = 0;
};

struct BuiltGridStore {
  PointTimeseriesGridStore store;
  PointTimeseriesGridStoreBuildReport report;
};

// "{model}:{date}:{cycle:02}:{source}:{west:.3f}:{east:.3f}:{south:.3f}:{north:.3f}:f{first:03}-f{last:03}:{slugs}",
// the bounds in fixed notation with three decimals (correctly rounded, ties to even, "-0.000"
// kept), the smallest and largest requested hour, the resolved slugs joined by ",".
std::string point_store_id(const PointTimeseriesRun& run, const PointTimeseriesBounds& bounds,
                           const std::vector<std::uint16_t>& requested_hours,
                           const std::vector<PointVariable>& variables);

// The memory budget of a build. Once the window is known and before any value is kept, the
// build's estimate (16 bytes per window point plus 4 per value of every selector and fetched
// hour) plus `held_by_others(store_id)` must not pass `max_bytes`.
struct PointStoreBudget {
  std::uint64_t max_bytes = 0;
  std::function<std::uint64_t(const std::string& store_id)> held_by_others;
};

// VELMORA_POINT_STORE_MAX_BYTES (unsigned decimal, trimmed; unset, empty, 0 or unparsable: half
// the physical memory), read at each call.
std::uint64_t point_store_max_bytes();
// The process budget: point_store_max_bytes() and the stores of the table under other ids.
PointStoreBudget process_point_store_budget();

// Builds a store (not touching the table). Fails as a whole on an empty hour list (checked
// first), an unsupported variable, a refused cycle, no run found, an empty window ("point
// timeseries grid store bounds selected no grid points"; for a box across 180 degrees, whose
// wrapped east lies west of its wrapped west, and that lies off the grid's extent (not between
// its points), the text goes on to say so and to name the grid's extent: ": bounds {w},{e},{s},{n} are read as a box
// across 180° and do not overlap the {model} grid ({w},{e},{s},{n}); for a box that does not cross 180° give west and
// east in -180..180 with west < east", every number with two decimals), a window over the budget, or no hour stored
// ("...loaded no hours; first blocker: hour {h}: {reason}" when a blocker explains it). Per-hour problems are the
// report's blockers.
tl::expected<BuiltGridStore, TimeseriesError> build_point_timeseries_grid_store(
    const PointTimeseriesGridStoreRequest& request, const PointStoreBudget& budget);

// The samples of one stored hour at window position p: every field with a finite value there.
HourSamples hour_samples_from_store_hour(const GridStoreHour& hour, const PointTimeseriesGridPoint& grid_point,
                                         std::size_t position);

// Samples a store at a point (nearest window point, the same search as on-demand sampling) for
// `hours` (absent: the store's requested hours). Refuses InverseDistance4 first, then a store
// without window points and a point with a non-finite coordinate.
tl::expected<PointTimeseriesReport, TimeseriesError> sample_point_timeseries_grid_store(
    const PointTimeseriesGridStore& store, double lat_deg, double lon_deg, PointSampleMethod method,
    const std::optional<std::vector<std::uint16_t>>& hours);

}  // namespace velmora_timeseries
