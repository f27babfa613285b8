#pragma once
// Point sampling over forecast hours: for one model run (given, or the newest available), one
// point and a list of hours, every needed hour's surface fields are loaded, sampled at the
// point and turned into the requested variables. Sequential on the caller's thread; only the
// point samples are kept from one hour to the next.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_timeseries/error.hpp"
#include "velmora_timeseries/hour_fields.hpp"
#include "velmora_timeseries/report.hpp"

namespace velmora_timeseries {

struct PointTimeseriesRequest {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::optional<std::uint8_t> cycle_utc;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
  std::vector<std::uint16_t> forecast_hours;  // report order
  std::vector<std::string> variables;         // empty: the default set
  GeoPoint point;
  PointSampleMethod method = PointSampleMethod::Nearest;
  std::filesystem::path cache_dir;
  bool use_cache = true;
};

// The surface product token fetched per model ("sfc" for hrrr, "pgrb2.0p25" for gfs, ...).
std::string_view surface_product(velmora_core::ModelId model);

// The valid time "%Y-%m-%dT%H:%M:%SZ" of a run date (eight digits of a calendar date), cycle
// hour (0-23) and forecast hour: the date plus (cycle + hour) div 24 days at (cycle + hour)
// mod 24 o'clock, computed without wrapping (cycle 23 + hour 65535 is 2731 days later).
tl::expected<std::string, TimeseriesError> valid_time_parts(std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                                                            std::uint16_t forecast_hour);

// Longitude differences brought into (-180, 180] in one bounded step (core's helper).
// The nearest point of a list of coordinates to (lat_deg, lon_deg): distance
// d = (dlon * s)^2 + dlat^2 with s = max(|cos(lat_deg)|, 0.2); the first position starts as the
// best and a later one replaces it only when closer by more than 1e-12, so ties keep the lower
// position. A point whose distance is not a number (a NaN coordinate) is never chosen while any
// other point has a distance. Nothing for an empty list.
struct NearestPoint {
  std::size_t position = 0;
  double distance_score = 0.0;
};
std::optional<NearestPoint> nearest_point(std::span<const float> lats, std::span<const float> lons, double lat_deg,
                                          double lon_deg) noexcept;

// The grid spacing (km) at position `at` of a list of grid coordinates: the largest great-circle
// distance to the row and column neighbours (grid index +- 1 in the same row, +- nx) that the
// list holds. `grid_indices` gives the grid index of each position (ascending, a store's
// window); empty means the list is the whole grid (position = grid index). None when no
// neighbour is held or none has coordinates (a one-point grid or window).
std::optional<double> local_grid_spacing_km(std::span<const float> lats, std::span<const float> lons,
                                            std::span<const std::uint64_t> grid_indices, std::uint64_t nx,
                                            std::size_t at) noexcept;

// A point lies off a grid when it is farther from its nearest grid point than the grid spacing
// there: the nearest point is then an edge point that says nothing about the place asked for.
// The distance (km) of such a point; none when the point is on the grid or no spacing is known.
std::optional<double> off_grid_distance_km(double lat_deg, double lon_deg, double grid_lat_deg, double grid_lon_deg,
                                           std::optional<double> spacing_km) noexcept;

// The grid point record of a grid position: i = index mod nx, j = index div nx.
PointTimeseriesGridPoint grid_point_at(std::uint64_t grid_index, std::uint64_t nx, float lat, float lon,
                                       double distance_score);

// The run to sample: the given cycle (checked by CycleSpec) on the request's source, else the
// newest run whose surface file has `max_hour` (the catalogue's latest-run search).
tl::expected<PointTimeseriesRun, TimeseriesError> resolve_point_run(velmora_core::ModelId model,
                                                                    std::string_view date_yyyymmdd,
                                                                    std::optional<std::uint8_t> cycle_utc,
                                                                    velmora_core::SourceId source,
                                                                    std::uint16_t max_hour);

// Fails as a whole on an empty hour list ("point timeseries request requires at least one
// forecast hour", checked first), a point with a non-finite coordinate, an unsupported variable
// name, a refused cycle or no run found. Everything else is per hour: a failed load is a
// blocker and the hour is reported with every variable missing.
tl::expected<PointTimeseriesReport, TimeseriesError> sample_point_timeseries(const PointTimeseriesRequest& request);

}  // namespace velmora_timeseries
