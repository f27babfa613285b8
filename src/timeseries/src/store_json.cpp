/*
 * Declares the JSON record layouts that map field names to members of the box bounds and of the
 * store build report, and writes a build report as JSON text through the shared writer. Each
 * layout is a function-local static, built on first call and reused afterwards. The field order
 * listed is the order the writer uses, and the blockers list is left out of the output when it is
 * empty.
 */
#include "velmora_timeseries/store_json.hpp"

namespace velmora_core::json {

using namespace velmora_timeseries;

const RecordSpec<PointTimeseriesBounds>& Codec<PointTimeseriesBounds>::spec() {
  using R = PointTimeseriesBounds;
  // Function-local static, so it is built once on first use and initialized only once even when
  // calls run concurrently.
  static const RecordSpec<R> s{"PointTimeseriesBounds",
                               {
                                   field("west_lon_deg", &R::west_lon_deg),
                                   field("east_lon_deg", &R::east_lon_deg),
                                   field("south_lat_deg", &R::south_lat_deg),
                                   field("north_lat_deg", &R::north_lat_deg),
                               }};
  return s;
}

const RecordSpec<PointTimeseriesGridStoreBuildReport>& Codec<PointTimeseriesGridStoreBuildReport>::spec() {
  using R = PointTimeseriesGridStoreBuildReport;
  // The blockers entry carries skip_if_empty, so a build with no blockers writes no blockers key.
  static const RecordSpec<R> s{"PointTimeseriesGridStoreBuildReport",
                               {
                                   field("schema_version", &R::schema_version),
                                   field("store_id", &R::store_id),
                                   field("run", &R::run),
                                   field("bounds", &R::bounds),
                                   field("variables", &R::variables),
                                   field("requested_forecast_hours", &R::requested_forecast_hours),
                                   field("loaded_forecast_hours", &R::loaded_forecast_hours),
                                   field("grid_points", &R::grid_points),
                                   field("fetches", &R::fetches),
                                   field("blockers", &R::blockers, {.skip_if_empty = true}),
                                   field("memory_bytes_estimate", &R::memory_bytes_estimate),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_timeseries {

tl::expected<std::string, velmora_core::json::Error> write_point_store_build_report_json(
    const PointTimeseriesGridStoreBuildReport& report) {
  // Relies on the Codec spec for PointTimeseriesGridStoreBuildReport declared above.
  return velmora_core::json::write_text(report);
}

}  // namespace velmora_timeseries
