#pragma once
// Render request assembly of one direct recipe: what is filled (the recipe's field in display
// units, or wind speed in knots from the recipe's wind pair), its colour scale, the isolines,
// wind barbs and streamlines laid over it, the visual mode, the below-ground mask of isobaric
// fields and the optional polygon fill. Shared pieces come from the batch caches
// (layer_caches.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/field.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_products/common/below_ground.hpp"
#include "velmora_products/direct/error.hpp"
#include "velmora_products/direct/layer_caches.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_products::direct {

using FieldsBySelector = std::unordered_map<FieldSelector, velmora_core::SelectedField2D>;
using velmora_pipeline::Millis;

// Knots per metre per second, for wind speed (64-bit) and wind components (nearest 32-bit).
inline constexpr double kKnotsPerMetrePerSecond = 1.9438445;
inline constexpr float kKnotsPerMetrePerSecondF32 = static_cast<float>(kKnotsPerMetrePerSecond);

// The fill mode value that selects polygon fill.
inline constexpr std::uint8_t kPolygonFillMode = 3;

// VELMORA_BARB_WIDTH: trimmed unsigned decimal ("+" allowed) from 1 to 8; 0 or unparsable give
// 1, a larger number 8 (each named with the range 1 to 8).
std::uint32_t barb_width_setting();
// VELMORA_BARB_LENGTH_PX: trimmed real; unparsable, zero, negative or non-finite give 17;
// clamped to 6..48.
double barb_length_setting();
// VELMORA_WIND_STREAMLINES, trimmed and lower-cased: on, off, or automatic (streamlines when
// the wind grid is not a regular latitude/longitude mesh).
enum class StreamlineSetting : std::uint8_t { Automatic = 0, On = 1, Off = 2 };
StreamlineSetting streamline_setting();

// Speed in knots of each (u, v) pair in m/s, computed in 64 bits, stored as 32-bit floats (NaN
// in either gives NaN); as many values as the shorter list.
std::vector<float> wind_speed_knots(std::span<const float> u, std::span<const float> v);
// Components in knots (each times the 32-bit factor).
std::vector<float> components_to_knots(std::span<const float> values);

// True when the batch selects the ensemble statistic std, min or max: no contours, wind layers,
// below-ground mask or polygon fill.
bool ensemble_overlays_suppressed(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) noexcept;
// True for the spread products (ensemble standard deviation and spread), drawn with the spread
// scale.
bool is_spread_product(const FieldSelector& selector) noexcept;
// Whether the map fills the wind speed of the recipe's barbs, in knots, instead of its fill field:
// the MSLP / 10 m wind maps and the height-style maps filling a geopotential height (the map
// needs both barb fields, and an ensemble selector that suppresses overlays turns it off).
bool fills_wind_speed(const velmora_models::PlotRecipe& recipe, const FieldSelector& filled) noexcept;
// The units of that wind speed.
inline constexpr std::string_view kWindSpeedFillUnits = "kt";

// Contour-only: a recipe without a contour slot filling a geopotential height that is not a
// spread product; `suppressed` (ensemble_overlays_suppressed) turns it off. Spread fields are
// filled with the spread scale instead: their values never reach the height isolines.
bool direct_contour_only(const velmora_models::PlotRecipe& recipe, const FieldSelector& filled,
                         bool suppressed) noexcept;

// The visual mode of a direct recipe: overlay_analysis when contour-only; upper_air_analysis for
// the height style or an isobaric field; severe_diagnostic for a slug holding "cape", "cin",
// "stp", "scp", "ehi", "srh", "shear", "lapse", "uh" or "helicity"; else filled_meteorology.
velmora_render::ProductVisualMode visual_mode_for_direct_recipe(const velmora_models::PlotRecipe& recipe,
                                                                velmora_core::VerticalSelector::Kind level_kind,
                                                                bool contour_only);

// The colour scale of spread and standard-deviation maps from the field's finite values.
velmora_render::DiscreteColorScale spread_color_scale(std::span<const float> values);

// 8-neighbour dilation of a mask and the below-ground polygons of a dilated mask
// (velmora_products/common/below_ground.hpp).
using common::below_ground_polygons;
using common::dilate_mask;

// Fill colour-map options (level subdivisions, minimum level count, colour factor) and domain
// frame of a frame: 4, 2, 4 with the frame, but 8, 5, 8 (not for contour-only maps) and no frame
// for a global frame (>= 100 degrees of latitude and >= 300 of longitude).
struct FrameFillOptions {
  std::size_t fill_density = 4;
  std::size_t fill_min_levels = 2;
  std::size_t palette_factor = 4;
  bool domain_frame = true;
  friend bool operator==(const FrameFillOptions&, const FrameFillOptions&) = default;
};
FrameFillOptions frame_fill_options(const velmora_render::GeographicBounds& frame, bool contour_only) noexcept;

// The contour layer of a selector, built once per batch (an absent layer is stored too).
std::optional<velmora_render::ContourLayer> cached_contour_layer(const velmora_core::SelectedField2D& field,
                                                                 DirectRenderCaches& caches);
// The recipe's contour layers: the cached layer of its bound contour field when found.
std::vector<velmora_render::ContourLayer> build_contour_layers(const velmora_models::PlotRecipe& recipe,
                                                               const FieldsBySelector& fields,
                                                               DirectRenderCaches& caches);

struct BuiltRenderRequest {
  velmora_render::MapRenderRequest request;
  Millis field_prepare_ms = 0;
  Millis contour_prepare_ms = 0;
  Millis barb_prepare_ms = 0;
};

// The render request of one recipe (or composite panel member). Takes over the projected map.
// On an isobaric level, where the surface pressure lies below the level (the mask dilated by one
// grid point) the fill, barbs and streamlines are cleared to NaN and the isolines one grid point
// further, and the ground is filled in its own colour: nothing of the level is drawn over it.
tl::expected<BuiltRenderRequest, DirectError> build_render_request(
    const velmora_models::PlotRecipe& recipe, const velmora_core::SelectedField2D& filled,
    const FieldsBySelector& fields, velmora_render::ProjectedMap projected_map,
    const velmora_render::GeographicBounds& frame, std::uint32_t width, std::uint32_t height,
    DirectRenderCaches& caches, std::uint8_t fill_mode, std::uint64_t fill_subdivisions,
    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble);

}  // namespace velmora_products::direct
