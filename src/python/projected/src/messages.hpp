#pragma once
// Every message text of the projected-array operations, in one place.
//
// The table has one row per value of ProjectedMessage, in enum order (checked below); "{}"
// stands for the next argument of the call (velmora_core/error_kit.hpp). `message_text<M>`
// fills the pattern of M; `value_error<M>` and `runtime_error<M>` build the ProjectedError of
// that kind whose text it is. The compiler checks that a call passes one argument per
// placeholder.
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/error_kit.hpp"
#include "velmora_projected/error.hpp"

namespace velmora_projected::detail {

enum class ProjectedMessage : std::uint8_t {
  // Spec texts
  InvalidSpec,
  InvalidProjectionSpec,
  WindBarbsMembers,
  MissingMemberNear,
  // Layers of a render and their arrays
  OverlayFieldWithoutSpec,
  WindPair,
  ContourFieldWithoutSpec,
  OverlaySpecWithoutField,
  ScaleLevelsOrder,
  // Cross-section requests
  PointLatitude,
  PointLongitude,
  SamePathPoints,
  EmptyText,
  ContourProductKeyName,
  EmptyContourLevels,
  SampleCountTooSmall,
  VerticalScaleNotPositive,
  PressureAxisOrder,
  HeightAxisOrder,
  // Projections
  MissingProjectionParameter,
  UnsupportedMapProj,
  // Input arrays
  EmptyArray,
  ShapeMismatch,
  LatitudeOutOfRange,
  NoFiniteCoordinate,
  ConstantCoordinate,
  NoFiniteValue,
  // The PNG file
  CannotWrite,
  Count
};

inline constexpr velmora_core::messages::Table<ProjectedMessage> kProjectedMessages = {{
    // the spec's label ("projected map render spec"), the JSON reader's message placed by its member
    {ProjectedMessage::InvalidSpec, "Invalid {}: {}"},
    // the JSON reader's message of the second reading (the holder of a "projection" member)
    {ProjectedMessage::InvalidProjectionSpec, "Invalid projection spec: {}"},
    // the members wind_barbs lacks ("stride_x, stride_y and color")
    {ProjectedMessage::WindBarbsMembers,
     "wind_barbs lacks {}: it takes stride_x and stride_y (a barb every so many grid columns and rows, whole "
     "numbers from 1), color ({\"r\", \"g\", \"b\", \"a\"}, 0 to 255 each), width (line width in pixels) and "
     "length_px (shaft length in pixels), all five required; without wind_barbs the barbs are drawn every 8 "
     "columns and rows, black, 1 px wide and 20 px long"},
    // the reader's message placed by its member, the key given in place of the missing one, the missing key
    {ProjectedMessage::MissingMemberNear, "{} but gives '{}': name it '{}'"},
    {ProjectedMessage::OverlayFieldWithoutSpec, "Overlay field provided without overlay spec"},
    {ProjectedMessage::WindPair, "wind_u and wind_v must both be provided or both be omitted"},
    {ProjectedMessage::ContourFieldWithoutSpec, "Contour field provided without contour spec"},
    {ProjectedMessage::OverlaySpecWithoutField, "Overlay spec provided without overlay field array"},
    // the levels' member ("scale.levels"), the two positions from 0 and their values
    {ProjectedMessage::ScaleLevelsOrder, "{} must be strictly ascending; values at {} and {} were {} and {}"},
    // the point's name ("path.start", "path.end")
    {ProjectedMessage::PointLatitude, "{}.lat must be between -90 and 90 degrees"},
    {ProjectedMessage::PointLongitude, "{}.lon must be between -180 and 180 degrees"},
    {ProjectedMessage::SamePathPoints, "path.start and path.end must describe two distinct points"},
    // the member's name ("field.product_key", "contours[1].product_key")
    {ProjectedMessage::EmptyText, "{} must not be empty"},
    // the contour's index from 0
    {ProjectedMessage::ContourProductKeyName, "contours[{}].product_key"},
    {ProjectedMessage::EmptyContourLevels, "contours[{}].levels must not be empty"},
    {ProjectedMessage::SampleCountTooSmall, "path.sample_count must be at least 2"},
    {ProjectedMessage::VerticalScaleNotPositive, "axis.vertical_scale must be greater than zero"},
    {ProjectedMessage::PressureAxisOrder, "pressure cross-sections require axis.top < axis.bottom"},
    {ProjectedMessage::HeightAxisOrder, "height/altitude cross-sections require axis.top > axis.bottom"},
    // the WRF attribute's upper-case name ("TRUELAT1")
    {ProjectedMessage::MissingProjectionParameter, "Missing projection parameter {}"},
    // the spec's map_proj
    {ProjectedMessage::UnsupportedMapProj, "Unsupported MAP_PROJ value {}; expected one of 1, 2, 3, 6"},
    // the array's name ("lat")
    {ProjectedMessage::EmptyArray, "{} must be a non-empty 2-D array"},
    // the array's name, the expected rows and columns, the array's rows and columns
    {ProjectedMessage::ShapeMismatch, "{} shape mismatch: expected ({}, {}), got ({}, {})"},
    // the array's name ("lat"), the row and column of the first value outside the range, the value
    {ProjectedMessage::LatitudeOutOfRange, "{}[{}, {}] is {}: expected latitudes between -90 and 90 degrees"},
    // the array's name ("lat", "lon"), the coordinate's word ("latitudes", "longitudes")
    {ProjectedMessage::NoFiniteCoordinate,
     "{} has no finite value: the grid cannot be placed on the map; expected {} in degrees"},
    // the array's name, its one value, the coordinate's word
    {ProjectedMessage::ConstantCoordinate,
     "{} is {} at every point: the grid cannot be placed on the map; expected {} that differ across the grid"},
    // the array's name ("field", "overlay_field"): a note, not an error
    {ProjectedMessage::NoFiniteValue,
     "{} has no finite value (every value NaN, infinite or masked): the map shows none of it"},
    // the output path as given, the system's text
    {ProjectedMessage::CannotWrite, "cannot write '{}': {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kProjectedMessages));

constexpr const auto& message_table(ProjectedMessage) { return kProjectedMessages; }

template <ProjectedMessage M, class... Args>
std::string message_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

template <ProjectedMessage M, class... Args>
tl::unexpected<ProjectedError> value_error(const Args&... args) {
  return tl::unexpected(ProjectedError::value(message_text<M>(args...)));
}

template <ProjectedMessage M, class... Args>
tl::unexpected<ProjectedError> runtime_error(const Args&... args) {
  return tl::unexpected(ProjectedError::runtime(message_text<M>(args...)));
}

}  // namespace velmora_projected::detail
