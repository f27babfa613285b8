#pragma once
// Display units of a direct recipe's filled field: the decoded SI values converted, in 32-bit
// floats, to what the map shows (degF at 2 m, degC aloft, hPa, knots, inches, miles, ...).

#include <optional>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/field.hpp"
#include "velmora_models/recipes.hpp"

namespace velmora_products::direct {

// The field in display units, named by its selector's key, on its own grid. The first row of the
// conversion table that matches applies (units.cpp); temperature-like spreads and standard
// deviations (ensemble statistic std, products ensemble_stddev and ensemble_spread) stay in
// kelvin.
velmora_core::Field2D convert_filled_field_with_ensemble(
    velmora_models::RecipeStyle style, const velmora_core::SelectedField2D& field,
    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble);

}  // namespace velmora_products::direct
