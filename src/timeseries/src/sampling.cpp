/*
 * Samples model values at one latitude/longitude point over a list of forecast hours.
 * sample_point_timeseries checks the request, resolves the variables and the run, then loads each
 * fetch hour through load_hour_fields. On the first field's grid it finds the nearest grid point,
 * fails when the point lies beyond the local grid spacing, and keeps one finite value per
 * selector. Failures to load an hour or to date it become blockers. The report then lists each
 * requested hour in request order, built from its samples and the previous hour's when these were
 * loaded, or as an empty hour otherwise.
 */
#include "velmora_timeseries/sampling.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "messages.hpp"
#include "velmora_core/enum_rows.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/sample.hpp"
#include "velmora_core/text.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_io/latest_run.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_timeseries/derived.hpp"
#include "velmora_timeseries/variables.hpp"

namespace velmora_timeseries {
namespace {

using velmora_core::ModelId;
using Message = detail::TimeseriesMessage;
namespace text = velmora_core::text;

// Pairs a model with the product name of its surface file.
struct ProductRow {
  ModelId model;
  std::string_view product;
};

// The surface file of each model, one row per model in ModelId order.
constexpr std::array<ProductRow, velmora_core::kModelCount> kSurfaceProducts = {{
    {ModelId::Hrrr, "sfc"},
    {ModelId::HrrrAk, "sfc"},
    {ModelId::Gfs, "pgrb2.0p25"},
    {ModelId::Gdas, "pgrb2.0p25"},
    {ModelId::Gefs, "pgrb2ap5/gec00"},
    {ModelId::Aigfs, "sfc"},
    {ModelId::Aigefs, "sfc/avg"},
    {ModelId::Hgefs, "sfc/avg"},
    {ModelId::EcmwfOpenData, "oper"},
    {ModelId::Aifs, "oper"},
    {ModelId::Rap, "awp130pgrb"},
    {ModelId::Nam, "awip3d"},
    {ModelId::Hiresw, "arw_2p5km/conus"},
    {ModelId::Href, "ensprod/conus/sprd"},
    {ModelId::Sref, "ensprod/pgrb212/mean_3hrly"},
    {ModelId::Rtma, "2dvaranl_ndfd"},
    {ModelId::Urma, "2dvaranl_ndfd"},
    {ModelId::Nbm, "core/co"},
    {ModelId::RrfsA, "nat-na"},
    {ModelId::RrfsPublic, "2dfld-conus"},
    {ModelId::Refs, "mean-conus"},
    {ModelId::RrfsFireWx, "2dfld-firewx"},
    {ModelId::WrfGdex, "d612005-hist2d"},
}};
// The build fails when a model gets no row here or the rows leave ModelId order.
static_assert(velmora_core::rows_follow_enum(kSurfaceProducts, &ProductRow::model),
              "one row per model, in ModelId order");

// Squared distances within this of the best count as a tie, and the earlier point is kept.
constexpr double kTieEpsilon = 1e-12;
// Floor on cos(latitude) when scaling longitude differences: beyond about 78° of latitude, one
// degree of longitude still counts as 0.2 of a degree of latitude.
constexpr double kMinLonScale = 0.2;
// pi / 180.
constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

std::string_view surface_product(ModelId model) {
  // The modulo keeps any enum value inside the table; since rows follow ModelId order, Gfs, for
  // example, gives "pgrb2.0p25".
  return kSurfaceProducts[static_cast<std::size_t>(model) % kSurfaceProducts.size()].product;
}

// Builds the RFC 3339 valid time as midnight of the date plus cycle plus lead hours. For example,
// 20240131 with cycle 18 and hour 12 is 30 hours after midnight, 06 UTC on 1 February.
tl::expected<std::string, TimeseriesError> valid_time_parts(std::string_view date, std::uint8_t cycle_utc,
                                                            std::uint16_t forecast_hour) {
  // The digit check comes first, so stoll and stoul never see text they cannot parse.
  const bool digits =
      date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return detail::message_error<Message::InvalidDateText>(date);
  const std::int64_t y = std::stoll(std::string(date.substr(0, 4)));
  const auto m = static_cast<unsigned>(std::stoul(std::string(date.substr(4, 2))));
  const auto d = static_cast<unsigned>(std::stoul(std::string(date.substr(6, 2))));
  const auto day = velmora_core::UtcTime::from_civil(y, m, d, 0, 0, 0);
  // A date that from_civil refuses fails with the same invalid-date message as malformed text.
  if (!day) return detail::message_error<Message::InvalidDateText>(date);
  // The cycle is checked only after the date, so a bad date is reported first.
  if (cycle_utc > 23) return detail::message_error<Message::InvalidCycleHour>();
  // Widened before the sum: 23 + 65535 does not fit 16 bits.
  const std::int64_t hours = static_cast<std::int64_t>(cycle_utc) + static_cast<std::int64_t>(forecast_hour);
  return velmora_core::format_rfc3339(day->plus_seconds(hours * 3600));
}

// Returns the position with the smallest squared degree distance, with longitude differences
// scaled by cos(query latitude) down to the floor. At 60° the scale is 0.5, so 1° east weighs like
// 0.5° north. Only the first min(lats, lons) entries count, and nullopt comes back only when that
// number is zero.
std::optional<NearestPoint> nearest_point(std::span<const float> lats, std::span<const float> lons, double lat_deg,
                                          double lon_deg) noexcept {
  const std::size_t n = std::min(lats.size(), lons.size());
  if (n == 0) return std::nullopt;
  const double s = std::max(std::fabs(std::cos(lat_deg * kRadiansPerDegree)), kMinLonScale);
  // The first point with a distance starts as the best (threshold +inf); a later one replaces it
  // only when below the best by more than the tie tolerance. NaN distances never compare.
  const float* la = lats.data();
  const float* lo = lons.data();
  std::size_t best = n;
  double best_d = 0.0;
  double threshold = std::numeric_limits<double>::infinity();
  for (std::size_t p = 0; p < n; ++p) {
    double dlon = static_cast<double>(lo[p]) - lon_deg;
    // Only differences outside (-180, 180] are wrapped, as for a grid across the antimeridian; a
    // NaN difference also takes this branch.
    if (!(dlon > -180.0 && dlon <= 180.0)) [[unlikely]]
      dlon = velmora_core::wrap_longitude(dlon);
    dlon *= s;
    const double dlat = static_cast<double>(la[p]) - lat_deg;
    const double d = dlon * dlon + dlat * dlat;
    if (d < threshold) {
      best = p;
      best_d = d;
      // Lowering the threshold by the tolerance means a later point must beat the best by more
      // than 1e-12 to replace it.
      threshold = d - kTieEpsilon;
    }
  }
  // No distance was ever below infinity (all NaN, for instance): position 0 is returned with its
  // own score, which may be NaN.
  if (best == n) {
    const double dlon = velmora_core::wrap_longitude(static_cast<double>(lo[0]) - lon_deg) * s;
    const double dlat = static_cast<double>(la[0]) - lat_deg;
    return NearestPoint{0, dlon * dlon + dlat * dlat};
  }
  return NearestPoint{best, best_d};
}

// Returns the largest great-circle distance from position at to whichever of its left, right,
// upper and lower grid neighbours are present. With empty grid_indices the spans cover the whole
// grid and a position equals its grid index; otherwise grid_indices gives each position's grid
// index and must be ascending for the binary search. Returns nullopt when at is out of range, nx
// is 0, there are too few indices, or no neighbour has a finite distance.
std::optional<double> local_grid_spacing_km(std::span<const float> lats, std::span<const float> lons,
                                            std::span<const std::uint64_t> grid_indices, std::uint64_t nx,
                                            std::size_t at) noexcept {
  const std::size_t n = std::min(lats.size(), lons.size());
  if (at >= n || nx == 0) return std::nullopt;
  const bool whole_grid = grid_indices.empty();
  if (!whole_grid && grid_indices.size() < n) return std::nullopt;
  const std::uint64_t k = whole_grid ? at : grid_indices[at];
  // The position that holds grid index g, if any.
  const auto position_of = [&](std::uint64_t g) -> std::optional<std::size_t> {
    if (whole_grid) return g < n ? std::optional<std::size_t>(static_cast<std::size_t>(g)) : std::nullopt;
    const auto end = grid_indices.begin() + static_cast<std::ptrdiff_t>(n);
    const auto it = std::lower_bound(grid_indices.begin(), end, g);
    if (it == end || *it != g) return std::nullopt;
    return static_cast<std::size_t>(it - grid_indices.begin());
  };
  std::optional<std::uint64_t> neighbours[4];
  // Row ends drop the side neighbour so that k-1 or k+1 never wraps into the next row; with nx 10,
  // index 20 has no left neighbour and index 29 no right one.
  if (k % nx != 0) neighbours[0] = k - 1;
  if (k % nx != nx - 1) neighbours[1] = k + 1;
  if (k >= nx) neighbours[2] = k - nx;
  // The row below is always tried, and position_of rejects it when it lies past the end.
  neighbours[3] = k + nx;
  const double lat0 = static_cast<double>(lats[at]);
  const double lon0 = static_cast<double>(lons[at]);
  std::optional<double> spacing;
  for (const auto& g : neighbours) {
    if (!g) continue;
    const auto p = position_of(*g);
    if (!p) continue;
    const double d =
        velmora_core::great_circle_km(lat0, lon0, static_cast<double>(lats[*p]), static_cast<double>(lons[*p]));
    // The widest gap is kept, so uneven spacing makes the off-grid test more lenient, not
    // stricter.
    if (std::isfinite(d) && (!spacing || d > *spacing)) spacing = d;
  }
  return spacing;
}

// Gives the distance in km only when it exceeds the spacing. With no spacing, a distance within
// it, or a NaN distance, the result is nullopt.
std::optional<double> off_grid_distance_km(double lat_deg, double lon_deg, double grid_lat_deg, double grid_lon_deg,
                                           std::optional<double> spacing_km) noexcept {
  if (!spacing_km) return std::nullopt;
  const double d = velmora_core::great_circle_km(lat_deg, lon_deg, grid_lat_deg, grid_lon_deg);
  if (!(d > *spacing_km)) return std::nullopt;
  return d;
}

// For example, grid_index 1234 with nx 100 gives i 34 and j 12; nx 0 gives 0 and 0.
PointTimeseriesGridPoint grid_point_at(std::uint64_t grid_index, std::uint64_t nx, float lat, float lon,
                                       double distance_score) {
  PointTimeseriesGridPoint g;
  g.grid_index = grid_index;
  g.i = nx == 0 ? 0 : grid_index % nx;
  g.j = nx == 0 ? 0 : grid_index / nx;
  g.lat_deg = static_cast<double>(lat);
  g.lon_deg = static_cast<double>(lon);
  g.distance_score = distance_score;
  return g;
}

// With a cycle given, the date and hour are only validated through CycleSpec, and the requested
// source is kept. Without one, the latest run for the surface product is looked up with max_hour,
// and its source replaces the requested one.
tl::expected<PointTimeseriesRun, TimeseriesError> resolve_point_run(ModelId model, std::string_view date,
                                                                    std::optional<std::uint8_t> cycle_utc,
                                                                    velmora_core::SourceId source,
                                                                    std::uint16_t max_hour) {
  PointTimeseriesRun run;
  run.model = model;
  run.surface_product = std::string(surface_product(model));
  if (cycle_utc) {
    auto cycle = velmora_core::CycleSpec::make(date, *cycle_utc);
    if (!cycle) return tl::unexpected(TimeseriesError::core(std::move(cycle.error())));
    run.date_yyyymmdd = cycle->date_yyyymmdd();
    run.cycle_utc = cycle->hour_utc();
    run.source = source;
    return run;
  }
  auto latest = velmora_models::latest_available_run_for_products_at_forecast_hour(
      model, source, date, std::vector<std::string>{run.surface_product}, max_hour);
  if (!latest) return tl::unexpected(TimeseriesError::model(velmora_models::to_string(latest.error())));
  run.date_yyyymmdd = latest->cycle.date_yyyymmdd();
  run.cycle_utc = latest->cycle.hour_utc();
  run.source = latest->source;
  return run;
}

tl::expected<PointTimeseriesReport, TimeseriesError> sample_point_timeseries(const PointTimeseriesRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  if (request.forecast_hours.empty()) return detail::message_error<Message::SampleNeedsHours>();
  if (!std::isfinite(request.point.lat_deg) || !std::isfinite(request.point.lon_deg))
    return detail::message_error<Message::NonFinitePoint>();
  auto variables = resolve_variables(request.variables);
  if (!variables) return tl::unexpected(std::move(variables.error()));
  // The highest requested hour, passed to the latest-run lookup when no cycle is given.
  const std::uint16_t max_hour = *std::max_element(request.forecast_hours.begin(), request.forecast_hours.end());
  auto run = resolve_point_run(request.model, request.date_yyyymmdd, request.cycle_utc, request.source, max_hour);
  if (!run) return tl::unexpected(std::move(run.error()));

  const auto selectors = selectors_for_variables(*variables);
  // Loading walks fetch_hours, which fetch_hours_for_variables derives from the hours and
  // variables. The report below still follows request.forecast_hours.
  const auto fetch_hours = fetch_hours_for_variables(request.forecast_hours, *variables);
  // The resolved date and cycle become a CycleSpec for the hour loader; a failure here fails the
  // call.
  auto cycle = velmora_core::CycleSpec::make(run->date_yyyymmdd, run->cycle_utc);
  if (!cycle) return tl::unexpected(TimeseriesError::core(std::move(cycle.error())));
  const HourRun hour_run{run->model, *cycle, run->source};

  PointTimeseriesReport report;
  std::map<std::uint16_t, HourSamples> samples_by_hour;
  const double lat = request.point.lat_deg;
  const double lon = request.point.lon_deg;
  for (const std::uint16_t hour : fetch_hours) {
    // Ctrl-C: the hours loaded so far are dropped with the call.
    if (velmora_core::interrupt::requested())
      return tl::unexpected(TimeseriesError::message(std::string(velmora_core::interrupt::kInterruptedText)));
    auto loaded =
        load_hour_fields(hour_run, hour, run->surface_product, selectors, request.cache_dir, request.use_cache);
    // A failed hour is recorded as a blocker, and the remaining hours still load.
    if (!loaded) {
      report.blockers.push_back({hour, std::nullopt, to_string(loaded.error())});
      continue;
    }
    HourSamples samples;
    samples.forecast_hour = hour;
    if (!loaded->fields.empty()) {
      // The nearest point is found on the first field's grid. In Nearest mode its index is used
      // for every field of the hour.
      const auto& grid = loaded->fields.front().grid();
      if (const auto nearest = nearest_point(grid.lat(), grid.lon(), lat, lon)) {
        samples.grid_point = grid_point_at(nearest->position, grid.nx(), grid.lat()[nearest->position],
                                           grid.lon()[nearest->position], nearest->distance_score);
        // A point off the grid would get an edge point's values: the call fails instead.
        const auto spacing = local_grid_spacing_km(grid.lat(), grid.lon(), {}, grid.nx(), nearest->position);
        const PointTimeseriesGridPoint& g = *samples.grid_point;
        // One point off the grid fails the whole call, not just this hour.
        if (const auto far = off_grid_distance_km(lat, lon, g.lat_deg, g.lon_deg, spacing))
          return detail::message_error<Message::PointOffGrid>(
              text::format_float(lat), text::format_float(lon), text::format_float_fixed(*far, 1),
              text::format_float(grid.lat()[nearest->position]), text::format_float(grid.lon()[nearest->position]),
              text::format_float_fixed(*spacing, 1), velmora_core::slug(run->model));
      }
    }
    for (const auto& field : loaded->fields) {
      std::optional<double> value;
      if (request.method == PointSampleMethod::Nearest) {
        // A field whose values are too few for that index gets no value.
        if (samples.grid_point && samples.grid_point->grid_index < field.values().size())
          value = static_cast<double>(field.values()[samples.grid_point->grid_index]);
      } else {
        // Other methods sample each field on its own grid instead of using the shared nearest
        // index.
        const auto sampled = velmora_core::sample_field_point(field.grid(), field.values(), lat, lon, request.method);
        if (sampled.value) value = static_cast<double>(*sampled.value);
      }
      // Non-finite values are dropped, so the selector counts as absent for this hour.
      if (value && std::isfinite(*value)) samples.samples.insert_or_assign(field.selector(), *value);
    }
    auto valid = valid_time_parts(run->date_yyyymmdd, run->cycle_utc, hour);
    // An hour that cannot be dated is blocked, and its fetch info and load blockers are dropped
    // with it.
    if (!valid) {
      report.blockers.push_back({hour, std::nullopt, to_string(valid.error())});
      continue;
    }
    samples.valid_time_utc = std::move(*valid);
    report.fetches.push_back(std::move(loaded->fetch));
    for (auto& blocker : loaded->blockers) report.blockers.push_back(std::move(blocker));
    samples_by_hour.insert_or_assign(hour, std::move(samples));
  }

  // Report hours follow the request's order; a duplicated hour appears twice.
  for (const std::uint16_t hour : request.forecast_hours) {
    const auto it = samples_by_hour.find(hour);
    if (it != samples_by_hour.end()) {
      const HourSamples* previous = nullptr;
      // previous is hour-1's samples, and only when that hour was loaded; hour 0 has none.
      if (hour > 0) {
        const auto prev = samples_by_hour.find(static_cast<std::uint16_t>(hour - 1));
        if (prev != samples_by_hour.end()) previous = &prev->second;
      }
      report.hours.push_back(build_report_hour(it->second, previous, *variables));
      continue;
    }
    // Here an undatable hour fails the whole call, while in the loop above it only blocked that
    // hour.
    auto valid = valid_time_parts(run->date_yyyymmdd, run->cycle_utc, hour);
    if (!valid) return tl::unexpected(std::move(valid.error()));
    report.hours.push_back(empty_report_hour(hour, std::move(*valid), std::nullopt, *variables));
  }

  report.schema_version = 1;
  report.run = std::move(*run);
  report.point = request.point;
  report.method = request.method;
  report.variables = variable_descriptors(*variables);
  // Measured from the start of the call, so it includes run resolution and every hour load.
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return report;
}

}  // namespace velmora_timeseries
