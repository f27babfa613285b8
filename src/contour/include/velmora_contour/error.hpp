#pragma once
// The contour engine's error: one variant per way a level list, a bin list or a projected
// grid can be refused. The per-cell operations and the extraction drivers never fail.
//
// Every variant has one fixed message (`to_string`) and one debug form (`debug_string`); both
// tables live in error.cpp beside a check that they cover every kind.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/error_kit.hpp"

namespace velmora_contour {

// Kinds in declaration order; the numeric value is the variant's position.
enum class ContourErrorKind : std::uint8_t {
  GridTooSmall = 0,
  AxisTooShort = 1,
  AxisNotMonotonic = 2,
  AxisValueNotFinite = 3,
  PointCountMismatch = 4,
  PointNotFinite = 5,
  ValueCountMismatch = 6,
  EmptyLevels = 7,
  TooFewThresholds = 8,
  LevelNotFinite = 9,
  LevelsNotAscending = 10,
};
inline constexpr std::size_t kContourErrorKindCount = 11;

// Payload records, one per kind, named after the kind. Axis names are static text ("x", "y").
namespace contour_error {
// Values compare by their bits, so a NaN payload equals itself in tests.
constexpr bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct GridTooSmall {
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool operator==(const GridTooSmall&) const = default;
};
struct AxisTooShort {
  const char* axis = "";
  std::size_t count = 0;
  bool operator==(const AxisTooShort& o) const { return std::string_view(axis) == o.axis && count == o.count; }
};
struct AxisNotMonotonic {
  const char* axis = "";
  std::size_t index = 0;  // the pair (index, index + 1) is at fault
  double a = 0.0;
  double b = 0.0;
  bool operator==(const AxisNotMonotonic& o) const {
    return std::string_view(axis) == o.axis && index == o.index && same_bits(a, o.a) && same_bits(b, o.b);
  }
};
struct AxisValueNotFinite {
  const char* axis = "";
  std::size_t index = 0;
  double value = 0.0;
  bool operator==(const AxisValueNotFinite& o) const {
    return std::string_view(axis) == o.axis && index == o.index && same_bits(value, o.value);
  }
};
struct PointCountMismatch {
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const PointCountMismatch&) const = default;
};
struct PointNotFinite {
  std::size_t index = 0;
  double x = 0.0;
  double y = 0.0;
  bool operator==(const PointNotFinite& o) const { return index == o.index && same_bits(x, o.x) && same_bits(y, o.y); }
};
struct ValueCountMismatch {
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const ValueCountMismatch&) const = default;
};
struct EmptyLevels {
  bool operator==(const EmptyLevels&) const = default;
};
struct TooFewThresholds {
  bool operator==(const TooFewThresholds&) const = default;
};
struct LevelNotFinite {
  std::size_t index = 0;
  double value = 0.0;
  bool operator==(const LevelNotFinite& o) const { return index == o.index && same_bits(value, o.value); }
};
struct LevelsNotAscending {
  std::size_t index = 0;  // the pair (index, index + 1) is at fault
  double a = 0.0;
  double b = 0.0;
  bool operator==(const LevelsNotAscending& o) const {
    return index == o.index && same_bits(a, o.a) && same_bits(b, o.b);
  }
};
}  // namespace contour_error

class ContourError
    : public velmora_core::VariantError<
          ContourErrorKind, contour_error::GridTooSmall, contour_error::AxisTooShort, contour_error::AxisNotMonotonic,
          contour_error::AxisValueNotFinite, contour_error::PointCountMismatch, contour_error::PointNotFinite,
          contour_error::ValueCountMismatch, contour_error::EmptyLevels, contour_error::TooFewThresholds,
          contour_error::LevelNotFinite, contour_error::LevelsNotAscending> {
 public:
  // From any payload record, so `return contour_error::EmptyLevels{};` works where a
  // ContourError is expected.
  using VariantError::VariantError;
};

// The variant's name ("GridTooSmall", ...).
const char* variant_name(ContourErrorKind kind);
// The fixed message, e.g. "level at index 1 was not finite: NaN".
std::string to_string(const ContourError& error);
// Structured form with variant and member names, e.g. "GridTooSmall { nx: 1, ny: 3 }".
std::string debug_string(const ContourError& error);

}  // namespace velmora_contour
