#pragma once
// Private view of the native-route constant tables.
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

}  // namespace velmora_products::derived
