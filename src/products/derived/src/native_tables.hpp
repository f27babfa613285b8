#pragma once
// Private view of the native-route constant tables.
#include <cstdint>
#include <span>
#include <string_view>

#include "velmora_products/derived/routes.hpp"

namespace velmora_products::derived {

// One WRF diagnostic source: a scalar variable, or a vector when v_variable is not empty.
struct WrfDiagnosticRow {
  DerivedRecipe recipe;
  std::string_view label;
  std::string_view detail;
  std::string_view u_variable;  // the scalar's variable, or the vector's u
  std::string_view v_variable;  // empty for a scalar
};

std::span<const WrfDiagnosticRow> wrf_diagnostic_rows() noexcept;

// The units text of a range of GRIB2 parameter numbers in one discipline and category.
struct NativeUnitsRow {
  std::uint8_t discipline, category;
  std::uint8_t first, last;  // parameter numbers, inclusive
  std::string_view units;
};

std::span<const NativeUnitsRow> native_units_rows() noexcept;

}  // namespace velmora_products::derived
