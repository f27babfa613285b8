#pragma once
// The JSON form of the point report: members in declared order, the pretty layout of core's
// writer; models and sources as variant names; the values object in ascending slug order;
// `fetches`, `blockers` and an hour's `missing` left out when empty; NaN and infinities null.
// The run, variables, fetches and blockers are written the same way inside the store build
// report (store_json.hpp).
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_timeseries/report.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_core::PointSampleMethod> : EnumCodec<velmora_core::PointSampleMethod> {
  static const EnumSpec<velmora_core::PointSampleMethod>& spec();
};
template <>
struct Codec<velmora_timeseries::GeoPoint> : RecordCodec<velmora_timeseries::GeoPoint> {
  static const RecordSpec<velmora_timeseries::GeoPoint>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesRun> : RecordCodec<velmora_timeseries::PointTimeseriesRun> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesRun>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesVariableDescriptor>
    : RecordCodec<velmora_timeseries::PointTimeseriesVariableDescriptor> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesVariableDescriptor>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesGridPoint> : RecordCodec<velmora_timeseries::PointTimeseriesGridPoint> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesGridPoint>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesHour> : RecordCodec<velmora_timeseries::PointTimeseriesHour> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesHour>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesFetchInfo> : RecordCodec<velmora_timeseries::PointTimeseriesFetchInfo> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesFetchInfo>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesBlocker> : RecordCodec<velmora_timeseries::PointTimeseriesBlocker> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesBlocker>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesReport> : RecordCodec<velmora_timeseries::PointTimeseriesReport> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesReport>& spec();
};

}  // namespace velmora_core::json

namespace velmora_timeseries {

// The report's pretty JSON text, or the writer's failure (message, line, column).
tl::expected<std::string, velmora_core::json::Error> write_point_timeseries_report_json(
    const PointTimeseriesReport& report);

}  // namespace velmora_timeseries
