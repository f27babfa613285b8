#pragma once
// The core error: one variant per way a core constructor or parser can refuse its input.
//
// Every variant has one fixed message (`to_string`); the message table lives in error.cpp
// beside a check that it covers every kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_core {

// Kinds in declaration order; the numeric value is the variant's position.
enum class VelmoraErrorKind : std::uint8_t {
  InvalidGridShape = 0,
  InvalidFieldDataLength = 1,
  UnknownModel = 2,
  UnknownSource = 3,
  InvalidCycleDate = 4,
  InvalidCycleHour = 5,
  InvalidTimeStamp = 6,
  InvalidForecastHour = 7,
  EmptyPressureLevels = 8,
  InvalidPressureLevel = 9,
  EmptyHybridLevels = 10,
  InvalidHybridLevel = 11,
};
inline constexpr std::size_t kVelmoraErrorKindCount = 12;

// Payload records, one per kind, named after the kind.
namespace velmora_error {
struct InvalidGridShape {
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool operator==(const InvalidGridShape&) const = default;
};
struct InvalidFieldDataLength {
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const InvalidFieldDataLength&) const = default;
};
struct UnknownModel {
  std::string text;  // trimmed and lower-cased
  bool operator==(const UnknownModel&) const = default;
};
struct UnknownSource {
  std::string text;  // trimmed and lower-cased
  bool operator==(const UnknownSource&) const = default;
};
struct InvalidCycleDate {
  std::string text;  // exactly as given
  bool operator==(const InvalidCycleDate&) const = default;
};
struct InvalidCycleHour {
  std::uint8_t hour = 0;
  bool operator==(const InvalidCycleHour&) const = default;
};
struct InvalidTimeStamp {
  std::string text;
  bool operator==(const InvalidTimeStamp&) const = default;
};
struct InvalidForecastHour {
  std::uint16_t hour = 0;
  bool operator==(const InvalidForecastHour&) const = default;
};
struct EmptyPressureLevels {
  bool operator==(const EmptyPressureLevels&) const = default;
};
struct InvalidPressureLevel {
  std::size_t index = 0;
  float value = 0.0f;
  bool operator==(const InvalidPressureLevel&) const = default;
};
struct EmptyHybridLevels {
  bool operator==(const EmptyHybridLevels&) const = default;
};
struct InvalidHybridLevel {
  std::size_t index = 0;
  std::uint16_t value = 0;
  bool operator==(const InvalidHybridLevel&) const = default;
};
}  // namespace velmora_error

class VelmoraError
    : public VariantError<VelmoraErrorKind, velmora_error::InvalidGridShape, velmora_error::InvalidFieldDataLength,
                          velmora_error::UnknownModel, velmora_error::UnknownSource, velmora_error::InvalidCycleDate,
                          velmora_error::InvalidCycleHour, velmora_error::InvalidTimeStamp,
                          velmora_error::InvalidForecastHour, velmora_error::EmptyPressureLevels,
                          velmora_error::InvalidPressureLevel, velmora_error::EmptyHybridLevels,
                          velmora_error::InvalidHybridLevel> {
 public:
  // From any payload record, so `return velmora_error::UnknownModel{t};` works where a
  // VelmoraError is expected.
  using VariantError::VariantError;

  static VelmoraError invalid_grid_shape(std::size_t nx, std::size_t ny) {
    return velmora_error::InvalidGridShape{nx, ny};
  }
  static VelmoraError invalid_field_data_length(std::size_t expected, std::size_t actual) {
    return velmora_error::InvalidFieldDataLength{expected, actual};
  }
  static VelmoraError unknown_model(std::string text) { return velmora_error::UnknownModel{std::move(text)}; }
  static VelmoraError unknown_source(std::string text) { return velmora_error::UnknownSource{std::move(text)}; }
  static VelmoraError invalid_cycle_date(std::string text) { return velmora_error::InvalidCycleDate{std::move(text)}; }
  static VelmoraError invalid_cycle_hour(std::uint8_t hour) { return velmora_error::InvalidCycleHour{hour}; }
  static VelmoraError invalid_time_stamp(std::string text) { return velmora_error::InvalidTimeStamp{std::move(text)}; }
  static VelmoraError invalid_forecast_hour(std::uint16_t hour) { return velmora_error::InvalidForecastHour{hour}; }
  static VelmoraError empty_pressure_levels() { return velmora_error::EmptyPressureLevels{}; }
  static VelmoraError invalid_pressure_level(std::size_t index, float value) {
    return velmora_error::InvalidPressureLevel{index, value};
  }
  static VelmoraError empty_hybrid_levels() { return velmora_error::EmptyHybridLevels{}; }
  static VelmoraError invalid_hybrid_level(std::size_t index, std::uint16_t value) {
    return velmora_error::InvalidHybridLevel{index, value};
  }
};

// The variant's name ("InvalidGridShape", ...).
const char* variant_name(VelmoraErrorKind kind);
// The fixed message, e.g. "invalid grid shape: nx=3, ny=2".
std::string to_string(const VelmoraError& error);
// Structured form with variant and member names, e.g. "InvalidGridShape { nx: 3, ny: 2 }",
// "UnknownModel(\"hrrrx\")", "EmptyPressureLevels".
std::string debug_string(const VelmoraError& error);

}  // namespace velmora_core
