#pragma once
// Derived map styling: the style of every light derived recipe (member drawn, units, colour
// scale, colour-bar step, mask, visual mode, title), the render request of one recipe for one
// domain, the native contour fill of the severe recipes, and the title, token and file-name
// helpers shared by the derived renderers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_products/derived/compute.hpp"
#include "velmora_products/derived/error.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_products::derived {

namespace vr = velmora_render;

// Which request builder a recipe's style uses.
enum class DerivedStyleBuilder : std::uint8_t {
  Weather,  // for_weather_product of a kind, with the kind's mask
  Palette,  // for_palette_fill of a palette over a level run
  Custom,   // an explicit colour list over a level run
  Scale,    // the surface temperature scale
  Style,    // for_derived_product of a derived kind
  Lapse,    // the lapse-rate palette over 71 levels from 3.0 by 0.1
};

// The explicit colour lists.
enum class DerivedColorList : std::uint8_t { None, Dcape, Vpd, DewpointDepression, FireWeather };

struct DerivedStyleRow {
  DerivedRecipe recipe;
  std::size_t member;  // index into DerivedComputedFields::kMembers
  DerivedStyleBuilder builder;
  std::string_view units;
  vr::WeatherProductKind weather_kind;  // Weather
  vr::DerivedProductKind derived_kind;  // Style
  vr::WeatherPalette palette;           // Palette
  DerivedColorList colors;              // Custom
  double start, stop, step;             // the level run (range_step), Palette and Custom
  vr::ExtendMode extend;
  double label_step;  // the colour-bar label step
  vr::ProductVisualMode visual_mode;
  std::string_view map_title;
};

// The 29 light recipes' styles, in catalogue order.
std::span<const DerivedStyleRow> derived_style_rows() noexcept;
// The style of a light recipe; nullptr for the heavy family.
const DerivedStyleRow* derived_style_row(DerivedRecipe recipe) noexcept;
// The units a heavy (entraining-CAPE family) recipe's map shows ("J/kg", "ratio",
// "dimensionless"); empty for a light recipe.
std::string_view heavy_recipe_units(DerivedRecipe recipe) noexcept;
// The mask-below value that the weather builder sets for a kind.
std::optional<double> weather_kind_mask(vr::WeatherProductKind kind) noexcept;

// start, start + step, ... while below stop - 1e-9 * step.
std::vector<double> range_step(double start, double stop, double step);

std::vector<vr::Rgba> dcape_scale_colors();
std::vector<vr::Rgba> vpd_scale_colors();
std::vector<vr::Rgba> dewpoint_depression_scale_colors();
std::vector<vr::Rgba> fire_weather_composite_scale_colors();
// 201 levels from -50 to 50 degC by 0.5, 201 colours over 17 stops, extend Both.
vr::ColorScale surface_temperature_scale_c();

struct DerivedRenderArtifact {
  vr::MapRenderRequest request;
  std::string recipe_slug;
  std::string title;  // the plain map title
  vr::request::Field2D field;
};

// The styled field: named with the recipe's slug, the units, a copy of the grid and the values
// narrowed to 32-bit floats (InvalidGridShape when their count is not nx * ny).
tl::expected<vr::request::Field2D, DerivedError> core_field(DerivedRecipe recipe, std::string_view units,
                                                            const velmora_core::LatLonGrid& grid,
                                                            std::span<const double> values);

// The member's values, or "derived field '{key}' was not computed for requested recipe '{slug}'".
tl::expected<std::span<const double>, DerivedError> required_values(const std::optional<std::vector<double>>& member,
                                                                    DerivedRecipe recipe, std::string_view key);

// The styled request of one light recipe for one domain.
tl::expected<DerivedRenderArtifact, DerivedError> build_render_artifact_with_contour_mode(
    DerivedRecipe recipe, const velmora_core::LatLonGrid& grid, const vr::ProjectedMap& map, std::string_view run_date,
    std::uint8_t cycle_hour, std::uint16_t forecast_hour, velmora_core::SourceId source, velmora_core::ModelId model,
    std::uint32_t width, std::uint32_t height, const DerivedComputedFields& fields, std::uint8_t contour_mode,
    std::uint64_t contour_density);

// The barbs of the 10 m wind in knots: strides from the visible part of the grid (visible
// columns / 30 and rows / 18, rounded half away from zero, clamped to 3..128 and 3..96).
vr::WindBarbLayer surface_wind_barb_layer(std::size_t nx, std::size_t ny, const vr::FrameExtent& extent,
                                          std::span<const double> x, std::span<const double> y, std::vector<float> u_kt,
                                          std::vector<float> v_kt);

std::string derived_title_for_request(const DerivedBatchRequest& request, std::string_view title);
// "d<digits>" prefix of a product text up to its first '_' or '-', when it is one.
std::optional<std::string> dataset_token_from_product(std::string_view product);
std::string derived_output_suffix(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble,
                                  const std::optional<std::string>& tag);

struct NativeContourProductConfig {
  std::optional<double> label_step;
  vr::DiscreteColorScale fill_scale;
  std::vector<double> contour_levels;
  vr::Rgba contour_color;
  std::uint32_t contour_width = 1;
};
std::optional<NativeContourProductConfig> native_contour_product_config(DerivedRecipe recipe);

// The whole call, then the six stages of the geometry build (whole milliseconds).
using NativeContourFillProfile = std::array<unsigned __int128, 7>;

// Modes 0 and 1 fill the recipes that have a config, 2 fills nothing, 3 fills every recipe
// (its config, else the request's own scale without isolines). Density above 1 densifies the
// fill scale.
tl::expected<NativeContourFillProfile, DerivedError> maybe_apply_native_contour_fill_for_mode_profiled(
    DerivedRecipe recipe, vr::MapRenderRequest& request, std::uint8_t contour_mode, std::uint64_t contour_density);

}  // namespace velmora_products::derived
