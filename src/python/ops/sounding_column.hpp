#pragma once
// The sounding column functions' work, without the interpreter: the column JSON read into a
// SoundingColumn, the render (folders, bridge, image, atomic write) and the report,
// SoundingRenderResult, written as pretty JSON:
//   {"renderer": "...", "output_path": "...", "levels": 157, "station_id": "OAX",
//    "valid_time": "..."}
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_sounding/bridge.hpp"
#include "velmora_sounding/column.hpp"

namespace velmora_python {

using velmora_sounding::bridge::SoundingColumn;

// The report's fixed renderer label.
inline constexpr std::string_view kSoundingRendererLabel = "velmora-sounding native skew-T and hodograph renderer";

struct SoundingRenderResult {
  std::string renderer;
  std::string output_path;  // the argument, unchanged
  std::size_t levels = 0;   // entries of pressure_hpa, before the bridge drops any level
  std::string station_id;
  std::string valid_time;
  // Not in the report: the notes on levels left out (drop of a repeated pressure level), given
  // as warnings by the caller.
  std::vector<std::string> notes;
};

// Stand-ins for the overlay and the file write (tests make them fail).
struct SoundingRenderSeam {
  const velmora_sounding::bridge::OverlayFunction* overlay = nullptr;
  std::function<tl::expected<void, velmora_io::IoError>(const std::filesystem::path&, std::span<const std::uint8_t>)>
      write;
};

// One step of the way from a column given as Python objects down to one of its values: a
// member's name, or a position in an array.
struct SoundingValueStep {
  std::string member;                   // when position is unset
  std::optional<std::size_t> position;  // an index in an array
};

// The ValueError for a value that is not finite (NaN, inf, -inf) at `path` in a column given as
// Python objects, found before the column is written as JSON, which has no such numbers. The
// value is named as the member and index the caller wrote; a position at the top of the array
// form, or inside its metadata, stands for the member declared there:
//   "temperature_c[2] is NaN: expected a number, or -9999 for a missing value" (the members that
//   take the missing marker), "height_m_msl[2] is NaN: every level needs its pressure and
//   height; leave out a level that has none" (pressure_hpa, height_m_msl) and
//   "metadata.latitude_deg is inf: expected a finite number" (any other place).
ModuleError sounding_value_not_finite(std::span<const SoundingValueStep> path, double value);

// The ValueError for a pint quantity (a column straight from MetPy) at `path`, `units` its units
// as pint writes them short: the member, and the units the column takes there,
//   "temperature_c is a pint quantity in K: expected plain numbers in °C, such as the quantity's
//   .m_as(\"degC\")" (a list of quantities is named by its member), or
//   "comment is a pint quantity in m: expected plain numbers" at a place that takes no units.
ModuleError sounding_value_is_quantity(std::span<const SoundingValueStep> path, std::string_view units);

// ValueError "Invalid sounding column: {}": a column missing a required member names it and the
// members a column takes ("the column has no member 'temperature_c' but gives 'Temperature_C':
// name it 'temperature_c' (expected ...)" when a key near it, in any case, stands in its place);
// a column that is no object, nor a list of six to eight members, says what the column must be
// ("the column must be an object (a dict) with members pressure_hpa, ..., or a list of those
// members in that order; got null"); any other reader message is placed by its member, not by a
// position in a text the caller did not write (velmora_core::json::Error::to_member_string).
tl::expected<SoundingColumn, ModuleError> parse_sounding_column_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// Checks the column's values, creates the output's parent folders (before the bridge checks the
// column's form, so a column it refuses leaves them), renders the column and writes the PNG
// atomically: an existing file is replaced only by the whole new image and stays as it was on
// any failure. An output path holding a NUL character is refused before anything is made, and
// so are these values (ValueError, the first fault in this order):
//  - a value that is not finite, array by array in the bridge's order, named as above;
//  - the missing marker (-9999) as a pressure or a height: "pressure_hpa[3] is missing: every
//    level needs its pressure and height; leave out a level that has none" (the marker is
//    taken as missing in temperature_c, dewpoint_c, u_ms, v_ms and omega_pa_s);
//  - a column from the top down (its first pressure below its last): "pressure_hpa rises from
//    100 hPa at index 0 to 1000 hPa at index 10: the column is given from the top down, and a
//    column runs from the ground up (the highest pressure first); reverse the order of every
//    member";
//  - a temperature or dewpoint outside -150 to 60 (a column in kelvin or °F, say):
//    "temperature_c[0] is 300.15: expected degrees Celsius between -150 and 60 (no air
//    temperature reaches 60 °C; convert a column in °F or kelvin)" (the first such value,
//    temperature_c before dewpoint_c);
//  - a wind faster than 150 m/s (a column in knots or km/h): "u_ms[0] and v_ms[0] give a wind of
//    257 m/s: expected metres per second, at most 150 m/s (...)"; a level missing either
//    component passes;
//  - a metadata position off the Earth: "metadata.latitude_deg is 200: expected degrees north
//    between -90 and 90" (with " (latitude and longitude swapped?)" when the longitude would be
//    a latitude), longitude_deg outside -180..360, elevation_m outside -500..9000 m;
//  - heights that contradict the pressures (in km or feet, say): the thickness from the lowest
//    to the highest level that the pressures and (virtual) temperatures give, against the
//    heights' rise, off by more than a factor of 2 on a column at least 100 m thick:
//    "height_m_msl goes from 0.11 at 1000 hPa to 16.4 at 100 hPa, but the pressures and
//    temperatures give about 16170 m between them: expected metres above sea level".
// A level that repeats the pressure of the level below it with a lower height (as observed
// soundings do) is then left out and named in the result's notes: "velmora: sounding level 73
// repeats the pressure 44 hPa of the level below it with a lower height (21330 m after 21336 m);
// that level is left out and the rest drawn". The report's `levels` counts the levels given.
// Every other failure is a RuntimeError: "cannot create '{folder}': {system text}" for folders,
// "cannot write '{output_path}': {system text}" for the write, the bridge's text for a refused
// column or a failed image.
tl::expected<SoundingRenderResult, ModuleError> render_sounding_column_impl(SoundingColumn column,
                                                                            std::string output_path,
                                                                            const SoundingRenderSeam& seam = {});

// The report as pretty JSON (two-space indentation, declared member order).
tl::expected<std::string, ModuleError> sounding_render_result_json(const SoundingRenderResult& result);

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::SoundingRenderResult> : RecordCodec<velmora_python::SoundingRenderResult> {
  static const RecordSpec<velmora_python::SoundingRenderResult>& spec();
};
}  // namespace velmora_core::json
