#pragma once
// The records of a point time series: the run that was sampled, the grid point that served
// an hour, one hour's samples and its report entry, the fetch and blocker records, and the
// whole report. On-demand sampling and store sampling produce the same report.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_core/sample.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_timeseries/variables.hpp"

namespace velmora_timeseries {

using velmora_core::PointSampleMethod;

// A point in degrees.
struct GeoPoint {
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

struct PointTimeseriesRun {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
  std::string surface_product;
  friend bool operator==(const PointTimeseriesRun&, const PointTimeseriesRun&) = default;
};

// The grid point that served an hour: its row-major index, column i = index mod nx, row
// j = index div nx, its own coordinates (widened from the grid's 32-bit values), and the
// squared scaled distance of the nearest-point search (degrees squared).
struct PointTimeseriesGridPoint {
  std::uint64_t grid_index = 0;
  std::uint64_t i = 0;
  std::uint64_t j = 0;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double distance_score = 0.0;
  friend bool operator==(const PointTimeseriesGridPoint&, const PointTimeseriesGridPoint&) = default;
};

// What one forecast hour yielded at the point: one entry per field whose sample was finite,
// in the field's own units (K, %, m/s, Pa, kg m-2).
struct HourSamples {
  std::optional<PointTimeseriesGridPoint> grid_point;
  std::string valid_time_utc;
  std::unordered_map<velmora_core::FieldSelector, double> samples;
  std::uint16_t forecast_hour = 0;
};

// One hour of the report: `values` holds every requested variable by slug (ascending byte
// order of the slugs), absent values included; `missing` the slugs without a value in
// request order.
struct PointTimeseriesHour {
  std::uint16_t forecast_hour = 0;
  std::string valid_time_utc;
  std::optional<PointTimeseriesGridPoint> grid_point;
  std::map<std::string, std::optional<double>> values;
  std::vector<std::string> missing;
  friend bool operator==(const PointTimeseriesHour&, const PointTimeseriesHour&) = default;
};

struct PointTimeseriesFetchInfo {
  std::uint16_t forecast_hour = 0;
  std::string product;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Nomads;
  std::string resolved_url;
  bool fetch_cache_hit = false;
  std::uint64_t bytes_len = 0;
  unsigned __int128 fetch_ms = 0;
  unsigned __int128 extract_ms = 0;
  std::uint64_t selected_field_cache_hits = 0;
  std::uint64_t selected_field_cache_misses = 0;
};

// Why some data is missing.
struct PointTimeseriesBlocker {
  std::optional<std::uint16_t> forecast_hour;
  std::optional<std::string> variable;
  std::string reason;
  friend bool operator==(const PointTimeseriesBlocker&, const PointTimeseriesBlocker&) = default;
};

struct PointTimeseriesReport {
  std::uint32_t schema_version = 1;
  PointTimeseriesRun run;
  GeoPoint point;
  PointSampleMethod method = PointSampleMethod::Nearest;
  std::vector<PointTimeseriesVariableDescriptor> variables;
  std::vector<PointTimeseriesHour> hours;
  std::vector<PointTimeseriesFetchInfo> fetches;
  std::vector<PointTimeseriesBlocker> blockers;
  unsigned __int128 total_ms = 0;
};

}  // namespace velmora_timeseries
