#pragma once
// The JSON form of the store build report: the point report's layout and number forms, its
// run, variables, fetches and blockers blocks; `fetches` always written, `blockers` left out
// when empty.
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"
#include "velmora_timeseries/report_json.hpp"
#include "velmora_timeseries/store.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_timeseries::PointTimeseriesBounds> : RecordCodec<velmora_timeseries::PointTimeseriesBounds> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesBounds>& spec();
};
template <>
struct Codec<velmora_timeseries::PointTimeseriesGridStoreBuildReport>
    : RecordCodec<velmora_timeseries::PointTimeseriesGridStoreBuildReport> {
  static const RecordSpec<velmora_timeseries::PointTimeseriesGridStoreBuildReport>& spec();
};

}  // namespace velmora_core::json

namespace velmora_timeseries {

tl::expected<std::string, velmora_core::json::Error> write_point_store_build_report_json(
    const PointTimeseriesGridStoreBuildReport& report);

}  // namespace velmora_timeseries
