#pragma once
// The operational colour scales and isopleths of the catalogue maps: for each plot recipe the
// filled field's level set, palette, extension and the threshold below which nothing is
// painted, chosen by the recipe's scale family (the recipe's style byte) and the field's level;
// and for a recipe's contour field its isopleth levels, units rescaling (Pa to hPa, m to dam)
// and line style. The tables themselves are constant data (operational_scale_tables.cpp); the
// palettes are the renderer's (velmora_render/canvas/weather.hpp).
//
// Every function builds fresh values and keeps no state.

#include <cstdint>
#include <span>
#include <vector>

#include "velmora_core/field.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_presentation {

// The scale family of a plot recipe: the value of its style byte (velmora_models::RecipeStyle).
// Any value not listed (0, 1, above 20) takes the fallback scale.
enum class RecipeScaleFamily : std::uint8_t {
  Reflectivity = 2,
  UpdraftHelicity = 3,
  Temperature = 4,
  Dewpoint = 5,
  RelativeHumidity = 6,
  Probability = 7,
  WindSpeed = 8,
  HeightWinds = 9,
  Mslp = 10,
  WindGust = 11,
  CloudCover = 12,
  PrecipitableWater = 13,
  Precipitation = 14,
  PrecipitationType = 15,
  Visibility = 16,
  LowLevelReflectivity = 17,
  SatelliteIr = 18,
  Lightning = 19,
  Vorticity = 20,
};

RecipeScaleFamily recipe_scale_family(const velmora_models::PlotRecipe& recipe) noexcept;

// start, start + step, start + 2 step, ... by repeated addition while the value is <= stop +
// 1e-9; empty when start > stop or either is not finite. A step that is not a finite positive
// number, or one too small to move the value, ends the range after its first value (instead of
// repeating it for ever).
std::vector<double> range_step(double start, double stop, double step);

// The filled field's scale of a recipe: the two wind-and-pressure recipes by slug first, then
// the smoke fields by quantity, then the recipe's scale family (by the field's level where the
// family's table says so).
velmora_render::DiscreteColorScale operational_fill_scale_for_recipe(const velmora_models::PlotRecipe& recipe,
                                                                     const velmora_core::SelectedField2D& field);

// Whether a recipe's colour bar shows one labelled box per level (MapRenderRequest::
// colorbar_boxes) instead of a bar in proportion to the values: the level sets a linear bar
// cannot show, precipitation totals (0.01 to 15 in, most levels below 2) and smoke, and the
// short sets read level by level, precipitable water and precipitation type.
bool operational_colorbar_boxes(const velmora_models::PlotRecipe& recipe, const velmora_core::SelectedField2D& field);

// The contour layer of a recipe's contour field: the values copied (MSLP times 0.01, heights
// times 0.1, as 32-bit floats), the isopleth levels and the style of the field and level.
velmora_render::ContourLayer operational_contour_layer_for_values(const velmora_core::SelectedField2D& field,
                                                                  std::span<const float> values);

// Cloud cover in percent: 10, 20, ..., 100 with nine blue-greys darkening with cover, extend
// Both.
velmora_render::DiscreteColorScale cloud_cover_scale();
// The ten smoke colours, light blue to purple.
std::vector<velmora_render::Rgba> smoke_scale_colors();
// Dewpoint: -40..31 degrees C on isobaric levels, else -40..91 degrees F; one colour per pair of
// neighbouring levels at the pair's midpoint in degrees F; extend Both.
velmora_render::DiscreteColorScale dewpoint_scale_for_selector(velmora_core::VerticalSelector::Kind kind,
                                                               std::uint16_t value);
// Precipitable water in inches: 0.25 to 3.0 by 0.25, browns to purples, extend Both.
velmora_render::DiscreteColorScale precipitable_water_inches_scale();
// Precipitation totals in inches: 0.01 to 15 (26 levels), the Precip palette, extend Max,
// threshold 0.01.
velmora_render::DiscreteColorScale qpf_inches_scale();

}  // namespace velmora_presentation
