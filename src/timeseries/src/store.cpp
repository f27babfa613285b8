/*
 * Builds an in-memory store of forecast values cut to the grid points inside a latitude/longitude
 * box, and samples single points from it. The build resolves the variables and the run, derives
 * the field selectors and the hours to fetch, then loads hour by hour. The first hour that yields
 * fields fixes the window and passes the byte budget, and every later hour's fields are cut to
 * that same list of grid positions. Sampling picks the nearest window point, refuses points off
 * the grid, and pairs each hour with the hour before it. The store id keys the process-wide table,
 * and the budget reads the bytes already held there.
 */
#include "velmora_timeseries/store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/points_extent.hpp"
#include "velmora_timeseries/derived.hpp"
#include "velmora_timeseries/hour_fields.hpp"
#include "velmora_timeseries/sampling.hpp"
#include "velmora_timeseries/store_table.hpp"

namespace velmora_timeseries {
namespace {

using Message = detail::TimeseriesMessage;
namespace text = velmora_core::text;

constexpr std::uint64_t kBytesPerValue = 4;         // one f32 per window point, field and hour
constexpr std::uint64_t kBytesPerWindowPoint = 16;  // grid index (8) and latitude and longitude (4 + 4)
// Environment variable read by point_store_max_bytes to override the default byte limit.
constexpr const char* kMaxBytesVariable = "VELMORA_POINT_STORE_MAX_BYTES";

using velmora_core::numeric::saturating_add;
using velmora_core::numeric::saturating_mul;

// Parallel arrays: entry i of grid_indices, lats and lons describe the same grid point; nx is the
// grid's row width, kept so a flat index can later be turned back into a grid point.
struct Window {
  std::vector<std::uint64_t> grid_indices;
  std::vector<float> lats;
  std::vector<float> lons;
  std::uint64_t nx = 0;
};

// Every grid point inside the box, both edges included, the box read as every map request reads
// one (velmora_render::GeographicClipBounds): longitudes in -180..180 or 0..360 form alike, west
// east of east a box across 180 degrees; a NaN coordinate is never inside.
Window choose_window(const velmora_core::LatLonGrid& grid, const PointTimeseriesBounds& b) {
  // The constructor takes the edges in the order west, east, south, north.
  const velmora_render::GeographicClipBounds box{b.west_lon_deg, b.east_lon_deg, b.south_lat_deg, b.north_lat_deg};
  Window w;
  w.nx = grid.nx();
  const auto& lat = grid.lat();
  const auto& lon = grid.lon();
  // The scan runs k upward, so grid_indices comes out sorted ascending; the build relies on back()
  // being the largest index.
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (box.contains(static_cast<double>(lat[k]), static_cast<double>(lon[k]))) {
      w.grid_indices.push_back(k);
      w.lats.push_back(lat[k]);
      w.lons.push_back(lon[k]);
    }
  }
  return w;
}

// True when two boxes share a point (edges included), each read across 180 degrees where its
// wrapped east lies west of its wrapped west.
bool boxes_overlap(const velmora_render::GeographicBounds& a, const velmora_render::GeographicBounds& b) {
  // The latitude bands must meet first; for example a 10..20 and b 25..30 give max south 25 above
  // min north 20, so they do not overlap.
  if (std::max(a.south, b.south) > std::min(a.north, b.north)) return false;
  // Each box is probed at its own south edge, so only longitude decides: two wrapped spans meet
  // exactly when one of them holds the other's west edge.
  return a.contains(a.south, b.west) || b.contains(b.south, a.west);
}

// The refusal of a box that holds no grid point: for a box across 180 degrees (its wrapped east
// west of its wrapped west) that lies off the grid's extent, why, with the extent. A box within
// the extent that falls between the grid's points keeps the plain text.
TimeseriesError empty_window_error(velmora_core::ModelId model, const velmora_core::LatLonGrid& grid,
                                   const PointTimeseriesBounds& b) {
  const velmora_render::GeographicBounds box{b.west_lon_deg, b.east_lon_deg, b.south_lat_deg, b.north_lat_deg};
  // A global box is never treated as crossing. For example west 170 and east -170 wrap to east
  // -170 below west 170, so the box crosses 180.
  const bool across =
      !box.is_global() && velmora_core::wrap_longitude(box.east) < velmora_core::wrap_longitude(box.west);
  // The grid extent is computed only for a crossing box; without an extent, the plain message is
  // returned.
  const auto extent = across ? velmora_render::points_extent(grid.lat(), grid.lon()) : std::nullopt;
  if (!extent || boxes_overlap(box, *extent))
    return TimeseriesError::message(detail::message_text<Message::StoreEmptyWindow>());
  return TimeseriesError::message(detail::message_text<Message::StoreEmptyWindowAcross180>(
      velmora_render::bounds_text(box), velmora_core::slug(model), velmora_render::bounds_text(*extent)));
}

}  // namespace

// Key format, colon-separated: model slug, date, two-digit cycle, source slug, the four edges with
// three decimals, first and last hour, then variable slugs joined by commas in the given order.
// Hours {6, 0, 12} give "f000-f012", so hour lists with the same ends share an id. An empty list
// gives f000-f000.
std::string point_store_id(const PointTimeseriesRun& run, const PointTimeseriesBounds& bounds,
                           const std::vector<std::uint16_t>& requested_hours,
                           const std::vector<PointVariable>& variables) {
  std::uint16_t first = 0, last = 0;
  if (!requested_hours.empty()) {
    first = *std::min_element(requested_hours.begin(), requested_hours.end());
    last = *std::max_element(requested_hours.begin(), requested_hours.end());
  }
  std::string id;
  id += velmora_core::slug(run.model);
  id += ":" + run.date_yyyymmdd;
  id += ":" + text::zero_pad(run.cycle_utc, 2);
  id += ":";
  id += velmora_core::slug(run.source);
  for (const double edge : {bounds.west_lon_deg, bounds.east_lon_deg, bounds.south_lat_deg, bounds.north_lat_deg})
    id += ":" + text::format_float_fixed(edge, 3);
  id += ":f" + text::zero_pad(first, 3) + "-f" + text::zero_pad(last, 3) + ":";
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (i > 0) id += ",";
    id += slug(variables[i]);
  }
  return id;
}

// A whole number from 1 up to the uint64 maximum read from the variable wins; without one, the
// limit is half the physical memory.
std::uint64_t point_store_max_bytes() {
  if (const auto v = velmora_core::settings::whole_number(
          kMaxBytesVariable, 1, std::numeric_limits<std::uint64_t>::max(), "half the physical memory"))
    return *v;
  return velmora_core::memory::half_physical_memory_bytes();
}

PointStoreBudget process_point_store_budget() {
  PointStoreBudget budget;
  budget.max_bytes = point_store_max_bytes();
  // Sums the estimates of every other stored store; the one with this same id is left out because
  // inserting the new store replaces it.
  budget.held_by_others = [](const std::string& store_id) -> std::uint64_t {
    // A poisoned table holds nothing usable; its stores still count as unknown, so nothing.
    return point_timeseries_grid_stores().held_by_others(store_id).value_or(0);
  };
  return budget;
}

tl::expected<BuiltGridStore, TimeseriesError> build_point_timeseries_grid_store(
    const PointTimeseriesGridStoreRequest& request, const PointStoreBudget& budget) {
  const auto start = std::chrono::steady_clock::now();
  // Refused before anything is resolved; max_element below needs a non-empty list.
  if (request.forecast_hours.empty()) return detail::message_error<Message::StoreNeedsHours>();
  auto variables = resolve_variables(request.variables);
  if (!variables) return tl::unexpected(std::move(variables.error()));
  // The run is resolved against the largest requested hour.
  const std::uint16_t max_hour = *std::max_element(request.forecast_hours.begin(), request.forecast_hours.end());
  auto run = resolve_point_run(request.model, request.date_yyyymmdd, request.cycle_utc, request.source, max_hour);
  if (!run) return tl::unexpected(std::move(run.error()));
  auto cycle = velmora_core::CycleSpec::make(run->date_yyyymmdd, run->cycle_utc);
  if (!cycle) return tl::unexpected(TimeseriesError::core(std::move(cycle.error())));

  const auto selectors = selectors_for_variables(*variables);
  // Sorted, without duplicates, and including h-1 for hours that need hourly precipitation, so the
  // fetched hours can be more than the requested ones.
  const auto fetch_hours = fetch_hours_for_variables(request.forecast_hours, *variables);
  const HourRun hour_run{run->model, *cycle, run->source};

  BuiltGridStore built;
  PointTimeseriesGridStore& store = built.store;
  PointTimeseriesGridStoreBuildReport& report = built.report;
  store.store_id = point_store_id(*run, request.bounds, request.forecast_hours, *variables);
  bool window_chosen = false;

  // A failed hour adds a blocker and is skipped; only an empty window, the budget or an interrupt
  // ends the loop early.
  for (const std::uint16_t hour : fetch_hours) {
    // Ctrl-C: the hours loaded so far are dropped with the call.
    if (velmora_core::interrupt::requested())
      return tl::unexpected(TimeseriesError::message(std::string(velmora_core::interrupt::kInterruptedText)));
    auto loaded =
        load_hour_fields(hour_run, hour, run->surface_product, selectors, request.cache_dir, request.use_cache);
    if (!loaded) {
      report.blockers.push_back({hour, std::nullopt, to_string(loaded.error())});
      continue;
    }
    report.fetches.push_back(std::move(loaded->fetch));
    for (auto& blocker : loaded->blockers) report.blockers.push_back(std::move(blocker));
    if (loaded->fields.empty()) {
      report.blockers.push_back({hour, std::nullopt, detail::message_text<Message::StoreNoFields>()});
      continue;
    }
    // The window comes from the first hour that has fields; later hours are cut by the same grid
    // indices, so a field on a smaller grid is caught at the size check below.
    if (!window_chosen) {
      Window window = choose_window(loaded->fields.front().grid(), request.bounds);
      if (window.grid_indices.empty())
        return tl::unexpected(empty_window_error(run->model, loaded->fields.front().grid(), request.bounds));
      // The budget is checked before any value is kept.
      const std::uint64_t n = window.grid_indices.size();
      // Planned bytes assume every selector loads for every fetch hour. For example 1000 points, 5
      // selectors and 3 hours give 1000*16 + 1000*4*5*3 = 76000. Saturating arithmetic caps the
      // product at the maximum instead of wrapping.
      const std::uint64_t planned = saturating_add(
          saturating_mul(n, kBytesPerWindowPoint),
          saturating_mul(saturating_mul(saturating_mul(n, kBytesPerValue), selectors.size()), fetch_hours.size()));
      const std::uint64_t others = budget.held_by_others ? budget.held_by_others(store.store_id) : 0;
      if (saturating_add(planned, others) > budget.max_bytes)
        return detail::message_error<Message::StoreOverBudget>(planned, others, budget.max_bytes);
      store.grid_indices = std::move(window.grid_indices);
      store.lats = std::move(window.lats);
      store.lons = std::move(window.lons);
      store.nx = window.nx;
      window_chosen = true;
    }
    // The last index is the largest because choose_window fills the indices in ascending order.
    const std::uint64_t largest = store.grid_indices.back();
    GridStoreHour stored;
    stored.forecast_hour = hour;
    for (const auto& field : loaded->fields) {
      const auto& values = field.values();
      // A field whose length does not reach the largest window index cannot be cut; it is skipped
      // with a blocker keyed by its selector.
      if (values.size() <= largest) {
        report.blockers.push_back({hour, field.selector().key(), detail::message_text<Message::StoreFieldTooSmall>()});
        continue;
      }
      std::vector<float> cut(store.grid_indices.size());
      for (std::size_t p = 0; p < store.grid_indices.size(); ++p) cut[p] = values[store.grid_indices[p]];
      // A second field with the same selector in one hour replaces the first.
      stored.fields.insert_or_assign(field.selector(), std::move(cut));
    }
    // An hour whose valid time cannot be computed is dropped, even though its fields were already
    // cut.
    auto valid = valid_time_parts(run->date_yyyymmdd, run->cycle_utc, hour);
    if (!valid) {
      report.blockers.push_back({hour, std::nullopt, to_string(valid.error())});
      continue;
    }
    stored.valid_time_utc = std::move(*valid);
    store.hours.insert_or_assign(hour, std::move(stored));
  }

  // With no stored hour, the error names the first blocker that carries an hour; blockers without
  // one are skipped in that search.
  if (store.hours.empty()) {
    for (const auto& blocker : report.blockers) {
      if (blocker.forecast_hour)
        return detail::message_error<Message::StoreNoHoursFirstBlocker>(*blocker.forecast_hour, blocker.reason);
    }
    return detail::message_error<Message::StoreNoHours>();
  }

  // The estimate counts the values actually stored, so skipped fields or hours make it smaller
  // than the planned figure checked against the budget.
  std::uint64_t values = 0;
  for (const auto& [hour, stored] : store.hours) {
    store.loaded_forecast_hours.push_back(hour);
    for (const auto& [selector, cut] : stored.fields) values = saturating_add(values, cut.size());
  }
  store.memory_bytes_estimate = saturating_add(saturating_mul(values, kBytesPerValue),
                                               saturating_mul(store.grid_indices.size(), kBytesPerWindowPoint));
  store.run = *run;
  store.variables = *variables;
  store.requested_forecast_hours = request.forecast_hours;
  store.bounds = request.bounds;

  // The report copies the store's final fields, so it reflects only the hours that were kept.
  report.schema_version = 1;
  report.store_id = store.store_id;
  report.run = store.run;
  report.bounds = store.bounds;
  report.variables = variable_descriptors(store.variables);
  report.requested_forecast_hours = store.requested_forecast_hours;
  report.loaded_forecast_hours = store.loaded_forecast_hours;
  report.grid_points = store.grid_indices.size();
  report.memory_bytes_estimate = store.memory_bytes_estimate;
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return built;
}

// Only values at an in-range position that are finite become samples, so a missing selector key in
// the result means no usable value.
HourSamples hour_samples_from_store_hour(const GridStoreHour& hour, const PointTimeseriesGridPoint& grid_point,
                                         std::size_t position) {
  HourSamples samples;
  samples.grid_point = grid_point;
  samples.valid_time_utc = hour.valid_time_utc;
  samples.forecast_hour = hour.forecast_hour;
  for (const auto& [selector, values] : hour.fields) {
    if (position < values.size() && std::isfinite(values[position]))
      samples.samples.insert_or_assign(selector, static_cast<double>(values[position]));
  }
  return samples;
}

tl::expected<PointTimeseriesReport, TimeseriesError> sample_point_timeseries_grid_store(
    const PointTimeseriesGridStore& store, double lat_deg, double lon_deg, PointSampleMethod method,
    const std::optional<std::vector<std::uint16_t>>& hours) {
  const auto start = std::chrono::steady_clock::now();
  // Only nearest-point sampling is served.
  if (method != PointSampleMethod::Nearest) return detail::message_error<Message::StoreNearestOnly>();
  if (store.grid_indices.empty()) return detail::message_error<Message::StoreNoWindowPoints>();
  if (!std::isfinite(lat_deg) || !std::isfinite(lon_deg)) return detail::message_error<Message::NonFinitePoint>();
  const auto nearest = nearest_point(store.lats, store.lons, lat_deg, lon_deg);
  // p indexes the parallel window arrays lats, lons and grid_indices.
  const std::size_t p = nearest->position;
  const PointTimeseriesGridPoint grid_point =
      grid_point_at(store.grid_indices[p], store.nx, store.lats[p], store.lons[p], nearest->distance_score);
  // A point outside the warmed bounds would get the values of the window's edge: refused.
  const auto spacing = local_grid_spacing_km(store.lats, store.lons, store.grid_indices, store.nx, p);
  if (const auto far = off_grid_distance_km(lat_deg, lon_deg, grid_point.lat_deg, grid_point.lon_deg, spacing))
    return detail::message_error<Message::StorePointOffGrid>(
        text::format_float(lat_deg), text::format_float(lon_deg), text::format_float_fixed(*far, 1),
        text::format_float(store.lats[p]), text::format_float(store.lons[p]), text::format_float_fixed(*spacing, 1));

  PointTimeseriesReport report;
  // Without an explicit list, the requested hours are reported, not the extra hours fetched only
  // for hourly precipitation.
  const std::vector<std::uint16_t>& wanted = hours ? *hours : store.requested_forecast_hours;
  for (const std::uint16_t h : wanted) {
    const auto it = store.hours.find(h);
    if (it != store.hours.end()) {
      const HourSamples current = hour_samples_from_store_hour(it->second, grid_point, p);
      std::optional<HourSamples> previous;
      // The previous hour, when stored, is passed along for values derived across hours; hour 0
      // has none.
      if (h > 0) {
        const auto prev = store.hours.find(static_cast<std::uint16_t>(h - 1));
        if (prev != store.hours.end()) previous = hour_samples_from_store_hour(prev->second, grid_point, p);
      }
      report.hours.push_back(build_report_hour(current, previous ? &*previous : nullptr, store.variables));
      continue;
    }
    // A requested hour missing from the store still gets a row with its valid time and no samples,
    // but a valid-time failure ends the whole call.
    auto valid = valid_time_parts(store.run.date_yyyymmdd, store.run.cycle_utc, h);
    if (!valid) return tl::unexpected(std::move(valid.error()));
    report.hours.push_back(empty_report_hour(h, std::move(*valid), grid_point, store.variables));
  }
  report.schema_version = 1;
  report.run = store.run;
  report.point = GeoPoint{lat_deg, lon_deg};
  report.method = PointSampleMethod::Nearest;
  report.variables = variable_descriptors(store.variables);
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return report;
}

}  // namespace velmora_timeseries
