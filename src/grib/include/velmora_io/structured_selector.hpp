#pragma once
// Structured selectors: a FieldSelector translated into the GRIB2 parameter codes that may
// carry it, the level rule a message must satisfy and the field's units; and the ranking of
// the messages a selector admits (statistical product and forecast hour).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/message.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

// GRIB2 parameter code: discipline, parameter category, parameter number.
struct ParameterCode {
  std::uint8_t discipline = 0, category = 0, number = 0;
  friend bool operator==(const ParameterCode&, const ParameterCode&) = default;
};

// The level rule of a structured selector, by the level types of section 4 octet 23 it accepts.
struct StructuredLevel {
  enum class Kind : std::uint8_t {
    Surface = 0,                           // type 1
    MeanSeaLevel = 1,                      // 101
    IsobaricHpa = 2,                       // 100, |value / 100 - p| < 0.25
    HybridLevel = 3,                       // 105, |value - n| < 0.25
    EntireAtmosphere = 4,                  // 10 or 200
    NominalTop = 5,                        // 8
    FixedSurfaceType = 6,                  // the type t itself
    HeightAboveGroundMeters = 7,           // 103 or 118, |value - h| < 0.25
    HeightAboveGroundOrSurfaceMeters = 8,  // 1 (any value), or as HeightAboveGroundMeters
  };
  Kind kind = Kind::Surface;
  std::uint16_t value = 0;  // hPa, level number, level type or metres by kind

  bool accepts(std::uint8_t level_type, double level_value) const noexcept;
  friend bool operator==(const StructuredLevel&, const StructuredLevel&) = default;
};

struct StructuredMessageSelector {
  std::vector<ParameterCode> parameters;  // non-empty, table order
  std::string units;
  StructuredLevel level;

  // The translation table; every combination it does not list is refused with
  // IoError::UnsupportedStructuredSelector.
  static tl::expected<StructuredMessageSelector, IoError> try_from(velmora_core::FieldSelector selector);

  // Parameter codes and level rule only; product and forecast time are not looked at.
  bool matches(const kelvor::Grib2Message& message) const noexcept;
};

// Score of a message the selector admits (lowest wins), or nothing when the statistical
// product or the forecast-hour rule refuses it.
std::optional<std::uint8_t> product_score(const velmora_core::FieldSelector& selector,
                                          const kelvor::ProductDefinition& product) noexcept;
std::optional<std::uint8_t> rank_message(const velmora_core::FieldSelector& selector,
                                         const kelvor::Grib2Message& message,
                                         std::optional<std::uint16_t> forecast_hour) noexcept;

// Units of an extracted field: "%" for probability products, else the canonical field's.
std::string_view extraction_units(const velmora_core::FieldSelector& selector) noexcept;

}  // namespace velmora_io
