/*
 * Turns a ContourError into text in three forms: a readable message, a debug form that names the
 * kind and lists its fields, and the bare kind name. Both text forms visit the error's payload
 * variant with a visitor holding one overload per alternative. Adding a kind therefore needs a
 * name in the table, a payload alternative and an overload in both visitors. The static asserts
 * check that the counts agree and that the last kind lines up with the last alternative.
 */
#include "velmora_contour/error.hpp"

#include <array>
#include <string>
#include <variant>

#include "velmora_core/text.hpp"

namespace velmora_contour {
namespace {

namespace text = velmora_core::text;
using text::format_float;
using text::format_float_debug;

// Decimal text of a count or an index.
std::string num(std::size_t value) { return std::to_string(value); }

// Kind names in the same order as ContourErrorKind and the payload alternatives; variant_name
// passes this table to kind_name.
constexpr std::array<const char*, kContourErrorKindCount> kVariantNames = {
    "GridTooSmall",       "AxisTooShort",   "AxisNotMonotonic",   "AxisValueNotFinite",
    "PointCountMismatch", "PointNotFinite", "ValueCountMismatch", "EmptyLevels",
    "TooFewThresholds",   "LevelNotFinite", "LevelsNotAscending",
};
// Ties the name table's length to the number of payload alternatives.
static_assert(std::variant_size_v<ContourError::Payload> == kContourErrorKindCount,
              "every error kind has exactly one payload alternative");
// LevelsNotAscending must be the last kind, so the enum's count matches the table.
static_assert(static_cast<std::size_t>(ContourErrorKind::LevelsNotAscending) + 1 == kContourErrorKindCount);
// The last kind's value must index its own payload type, which checks that the enum and the
// variant end on the same alternative.
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ContourErrorKind::LevelsNotAscending),
                                                        ContourError::Payload>,
                             contour_error::LevelsNotAscending>);

struct MessageVisitor {
  std::string operator()(const contour_error::GridTooSmall& e) const {
    return "grid shape must be at least 2x2, got " + num(e.nx) + "x" + num(e.ny);
  }
  std::string operator()(const contour_error::AxisTooShort& e) const {
    return std::string(e.axis) + " axis must contain at least 2 values, got " + num(e.count);
  }
  std::string operator()(const contour_error::AxisNotMonotonic& e) const {
    // The failing pair is (index, index + 1), so index 3 prints as values at 3 and 4.
    return std::string(e.axis) + " axis must be strictly monotonic; values at " + num(e.index) + " and " +
           num(e.index + 1) + " were " + format_float(e.a) + " and " + format_float(e.b);
  }
  std::string operator()(const contour_error::AxisValueNotFinite& e) const {
    return std::string(e.axis) + " axis value at " + num(e.index) + " was not finite: " + format_float(e.value);
  }
  std::string operator()(const contour_error::PointCountMismatch& e) const {
    return "projected grid point count mismatch: expected " + num(e.expected) + ", got " + num(e.actual);
  }
  std::string operator()(const contour_error::PointNotFinite& e) const {
    return "projected grid point at " + num(e.index) + " was not finite: (" + format_float(e.x) + ", " +
           format_float(e.y) + ")";
  }
  std::string operator()(const contour_error::ValueCountMismatch& e) const {
    return "field value count mismatch: expected " + num(e.expected) + ", got " + num(e.actual);
  }
  std::string operator()(const contour_error::EmptyLevels&) const { return "at least one contour level is required"; }
  std::string operator()(const contour_error::TooFewThresholds&) const {
    return "at least two thresholds are required to form bins";
  }
  std::string operator()(const contour_error::LevelNotFinite& e) const {
    return "level at index " + num(e.index) + " was not finite: " + format_float(e.value);
  }
  std::string operator()(const contour_error::LevelsNotAscending& e) const {
    return "levels must be strictly ascending; values at " + num(e.index) + " and " + num(e.index + 1) + " were " +
           format_float(e.a) + " and " + format_float(e.b);
  }
};

// Axis names pass through text::quote_debug in the debug form; the message form uses them as they
// are.
std::string quoted(const char* s) { return text::quote_debug(s); }

// Debug form: the kind name, then field: value pairs in braces, with floats through
// format_float_debug; kinds without fields print only the name.
struct DebugVisitor {
  std::string operator()(const contour_error::GridTooSmall& e) const {
    return "GridTooSmall { nx: " + num(e.nx) + ", ny: " + num(e.ny) + " }";
  }
  std::string operator()(const contour_error::AxisTooShort& e) const {
    return "AxisTooShort { axis: " + quoted(e.axis) + ", count: " + num(e.count) + " }";
  }
  std::string operator()(const contour_error::AxisNotMonotonic& e) const {
    return "AxisNotMonotonic { axis: " + quoted(e.axis) + ", index: " + num(e.index) +
           ", a: " + format_float_debug(e.a) + ", b: " + format_float_debug(e.b) + " }";
  }
  std::string operator()(const contour_error::AxisValueNotFinite& e) const {
    return "AxisValueNotFinite { axis: " + quoted(e.axis) + ", index: " + num(e.index) +
           ", value: " + format_float_debug(e.value) + " }";
  }
  std::string operator()(const contour_error::PointCountMismatch& e) const {
    return "PointCountMismatch { expected: " + num(e.expected) + ", actual: " + num(e.actual) + " }";
  }
  std::string operator()(const contour_error::PointNotFinite& e) const {
    return "PointNotFinite { index: " + num(e.index) + ", x: " + format_float_debug(e.x) +
           ", y: " + format_float_debug(e.y) + " }";
  }
  std::string operator()(const contour_error::ValueCountMismatch& e) const {
    return "ValueCountMismatch { expected: " + num(e.expected) + ", actual: " + num(e.actual) + " }";
  }
  std::string operator()(const contour_error::EmptyLevels&) const { return "EmptyLevels"; }
  std::string operator()(const contour_error::TooFewThresholds&) const { return "TooFewThresholds"; }
  std::string operator()(const contour_error::LevelNotFinite& e) const {
    return "LevelNotFinite { index: " + num(e.index) + ", value: " + format_float_debug(e.value) + " }";
  }
  std::string operator()(const contour_error::LevelsNotAscending& e) const {
    return "LevelsNotAscending { index: " + num(e.index) + ", a: " + format_float_debug(e.a) +
           ", b: " + format_float_debug(e.b) + " }";
  }
};

}  // namespace

// Looks the kind up in the name table through the shared kind_name helper.
const char* variant_name(ContourErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

// std::visit calls the overload for the payload's active alternative, so a kind without an
// overload fails to compile.
std::string to_string(const ContourError& error) { return std::visit(MessageVisitor{}, error.payload()); }

// Same dispatch as to_string, through the debug visitor.
std::string debug_string(const ContourError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_contour
