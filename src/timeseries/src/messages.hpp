#pragma once
// Every message text of point sampling and the grid store, in one place.
//
// The table has one row per value of TimeseriesMessage, in enum order (checked below); "{}"
// stands for the next argument of the call (velmora_core/error_kit.hpp). `message_text<M>`
// fills the pattern of M and `message_error<M>` builds the TimeseriesError (kind Message) whose
// text it is; the compiler checks that a call passes one argument per placeholder.
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/error_kit.hpp"
#include "velmora_timeseries/error.hpp"

namespace velmora_timeseries::detail {

enum class TimeseriesMessage : std::uint8_t {
  // Variables
  UnsupportedVariable,
  // Sampling over hours
  SampleNeedsHours,
  NonFinitePoint,
  PointOffGrid,
  InvalidDateText,
  InvalidCycleHour,
  // Hour loading (blocker reasons; the cache note)
  MissingSelector,
  FieldCacheStoreFailed,
  // Grid store build
  StoreNeedsHours,
  StoreEmptyWindow,
  StoreEmptyWindowAcross180,
  StoreNoFields,
  StoreFieldTooSmall,
  StoreNoHours,
  StoreNoHoursFirstBlocker,
  StoreOverBudget,
  // Grid store sampling
  StoreNearestOnly,
  StoreNoWindowPoints,
  StorePointOffGrid,
  // The table of warmed stores
  TableLockPoisoned,
  TableUnknownId,
  TableEmpty,
  TableAmbiguous,
  Count
};

inline constexpr velmora_core::messages::Table<TimeseriesMessage> kTimeseriesMessages = {{
    // the name exactly as the caller gave it
    {TimeseriesMessage::UnsupportedVariable, "unsupported point-timeseries variable '{}'"},
    {TimeseriesMessage::SampleNeedsHours, "point timeseries request requires at least one forecast hour"},
    {TimeseriesMessage::NonFinitePoint, "point lat_deg and lon_deg must be finite numbers"},
    // the point, its distance, the grid point, the spacing there, the model
    {TimeseriesMessage::PointOffGrid,
     "point ({}, {}) is {} km from the nearest grid point ({}, {}), farther than the grid spacing there ({} km): "
     "it lies outside the {} grid"},
    // the date text
    {TimeseriesMessage::InvalidDateText, "invalid date '{}': expected %Y%m%d, eight digits of a calendar date"},
    {TimeseriesMessage::InvalidCycleHour, "invalid cycle hour"},
    // the selector's key
    {TimeseriesMessage::MissingSelector, "missing GRIB message for selector {}"},
    // the field file's path, the store's error
    {TimeseriesMessage::FieldCacheStoreFailed,
     "  selected-field cache could not keep {}; the decoded fields are used: {}"},
    {TimeseriesMessage::StoreNeedsHours, "point timeseries grid store requires at least one forecast hour"},
    {TimeseriesMessage::StoreEmptyWindow, "point timeseries grid store bounds selected no grid points"},
    // the box and the model's grid extent, each "w,e,s,n" with two decimals, the model's slug between
    {TimeseriesMessage::StoreEmptyWindowAcross180,
     "point timeseries grid store bounds selected no grid points: bounds {} are read as a box across 180° and do "
     "not overlap the {} grid ({}); for a box that does not cross 180° give west and east in -180..180 with west < "
     "east"},
    {TimeseriesMessage::StoreNoFields, "no fields loaded for store hour"},
    {TimeseriesMessage::StoreFieldTooSmall, "field grid is smaller than the store grid"},
    {TimeseriesMessage::StoreNoHours, "point timeseries grid store loaded no hours"},
    // the first blocker's hour and reason
    {TimeseriesMessage::StoreNoHoursFirstBlocker,
     "point timeseries grid store loaded no hours; first blocker: hour {}: {}"},
    // the build's estimate, the bytes of the other warmed stores, the budget
    {TimeseriesMessage::StoreOverBudget,
     "point timeseries grid store would keep about {} bytes beside {} bytes of other warmed stores, over the "
     "budget of {} bytes (VELMORA_POINT_STORE_MAX_BYTES); narrow the bounds, hours or variables or raise "
     "VELMORA_POINT_STORE_MAX_BYTES"},
    {TimeseriesMessage::StoreNearestOnly, "point timeseries grid store currently supports nearest sampling only"},
    {TimeseriesMessage::StoreNoWindowPoints, "point timeseries grid store contains no grid points"},
    // the point, its distance, the store's point, the spacing there
    {TimeseriesMessage::StorePointOffGrid,
     "point ({}, {}) is {} km from the nearest point of the warmed store ({}, {}), farther than the grid spacing "
     "there ({} km): it lies outside the store's bounds"},
    {TimeseriesMessage::TableLockPoisoned, "point store lock poisoned"},
    // the store id asked for
    {TimeseriesMessage::TableUnknownId, "point timeseries store '{}' is not warmed"},
    {TimeseriesMessage::TableEmpty, "no point timeseries store is warmed"},
    // the number of warmed stores
    {TimeseriesMessage::TableAmbiguous, "{} point timeseries stores are warmed; name one with store_id"},
}};
static_assert(velmora_core::messages::rows_in_order(kTimeseriesMessages));

constexpr const auto& message_table(TimeseriesMessage) { return kTimeseriesMessages; }

template <TimeseriesMessage M, class... Args>
std::string message_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

template <TimeseriesMessage M, class... Args>
tl::unexpected<TimeseriesError> message_error(const Args&... args) {
  return tl::unexpected(TimeseriesError::message(message_text<M>(args...)));
}

}  // namespace velmora_timeseries::detail
