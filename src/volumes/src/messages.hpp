#pragma once
// Every message text of the volume decoders, in one place.
//
// The table has one row per value of VolumeMessage, in enum order (checked below); "{}" stands
// for the next argument of the call (velmora_core/error_kit.hpp). `message_error<M>(args...)`
// builds the VolumeError (kind Message) whose text is the filled pattern of M, and the compiler
// checks that a call passes one argument per placeholder. Failures of the GRIB2 decoder, the
// fetch and cache layer, the core constructors and the catalogue pass through with their own
// texts (VolumeError's other kinds).
#include <cstdint>

#include <tl/expected.hpp>

#include "velmora_core/error_kit.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_volumes::detail {

enum class VolumeMessage : std::uint8_t {
  // Surface family
  NoSurfaceMessages,
  MissingMessage,
  MissingOrography,
  MissingSurfaceMoisture,
  // Pressure family
  MissingGribRecords,
  NoIsobaricMessages,
  InconsistentShapes,
  NoCommonLevels,
  MissingHeight,
  MissingPressureMoisture,
  MissingRhTemperatureLevel,
  MissingAlignedLevel,
  UnexpectedGridSize,
  UnexpectedCroppedGridSize,
  // Pressure volume against the surface grid
  PressureShapeMismatch,
  ShapeDidNotMatch,
  OptionalFieldShapeMismatch,
  // Decode cache (a note on standard error, not an error)
  DecodeCacheStoreFailed,
  // Either family
  OtherRunHour,
  Count
};

inline constexpr velmora_core::messages::Table<VolumeMessage> kVolumeMessages = {{
    {VolumeMessage::NoSurfaceMessages, "surface family GRIB had no messages"},
    {VolumeMessage::MissingMessage, "missing GRIB message for requested candidates"},
    {VolumeMessage::MissingOrography, "missing surface orography/geopotential-height field"},
    {VolumeMessage::MissingSurfaceMoisture,
     "missing 2m specific humidity/dewpoint/RH field for surface thermodynamics"},
    // discipline, category, number (of an isobaric field)
    {VolumeMessage::MissingGribRecords, "missing GRIB records for discipline={} category={} number={} level_type=100"},
    {VolumeMessage::NoIsobaricMessages, "pressure family had no isobaric GRIB messages"},
    {VolumeMessage::InconsistentShapes, "pressure family contained inconsistent grid shapes"},
    {VolumeMessage::NoCommonLevels, "pressure family had no common thermodynamic levels"},
    {VolumeMessage::MissingHeight, "missing pressure-level height/geopotential field"},
    {VolumeMessage::MissingPressureMoisture,
     "missing pressure-level specific humidity/dewpoint/RH field for thermodynamics"},
    {VolumeMessage::MissingRhTemperatureLevel, "missing temperature level {} for RH fallback"},  // level in Pa
    {VolumeMessage::MissingAlignedLevel, "missing aligned pressure level {}"},                   // level in Pa
    {VolumeMessage::UnexpectedGridSize, "decoded pressure field had unexpected grid size"},
    {VolumeMessage::UnexpectedCroppedGridSize, "decoded cropped pressure field had unexpected grid size"},
    // decoded nx, ny; surface nx, ny
    {VolumeMessage::PressureShapeMismatch, "pressure decode shape {}x{} did not match surface shape {}x{}"},
    {VolumeMessage::ShapeDidNotMatch, "pressure decode fields did not match the surface grid shape"},
    // the optional volume's name (kOptionalPressureFieldNames)
    {VolumeMessage::OptionalFieldShapeMismatch,
     "pressure decode optional field {} did not match the surface grid shape"},
    // the cache file's path, the store error (one standard-error line; the decoded value is used)
    {VolumeMessage::DecodeCacheStoreFailed, "  decode cache could not keep {}; the fresh decode is used: {}"},
    // the field read, velmora_io::other_run_hour_text (what the file holds and what was requested)
    {VolumeMessage::OtherRunHour, "GRIB message for {}: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kVolumeMessages));

constexpr const auto& message_table(VolumeMessage) { return kVolumeMessages; }

template <VolumeMessage M, class... Args>
tl::unexpected<VolumeError> message_error(const Args&... args) {
  return tl::unexpected(VolumeError::message(velmora_core::messages::format_message<M>(args...)));
}

// A field whose message the file holds at another run or hour than the requested one
// (velmora_io::held_elsewhere_text).
inline tl::unexpected<VolumeError> other_run_hour_error(const char* field, const std::string& held_text) {
  return message_error<VolumeMessage::OtherRunHour>(field, held_text);
}

}  // namespace velmora_volumes::detail
