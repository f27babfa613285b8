#pragma once
// Plot styles and the render presentation: the process-wide plot style (VELMORA_PLOT_STYLE),
// the look a (plot style, visual mode) pair gives the frame around the data (chrome metrics,
// canvas, map and chrome colours), the fills of basemap polygons and the styles of basemap
// lines by role (the roles themselves: roles.hpp), and the linework knobs VELMORA_LINEWORK_ALPHA_SCALE and
// VELMORA_LINEWORK_WIDTH_BOOST.
//
// The eight styles form three families that share every presentation value; within a family
// the styles differ only in rendering quality (supersampling, sharpening, colour-map density),
// which the render entry points apply. All settings are read at the moment of use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/roles.hpp"

namespace velmora_render {

// The plot style, one byte. A struct around a plain enum so that the values read as
// StaticPlotStyle::Baseline and the style can be switched on, while parse and from_env sit
// beside them.
struct StaticPlotStyle {
  enum Value : std::uint8_t {
    Baseline = 0,
    CleanAtlas = 1,
    CleanAtlasFast = 2,
    CleanAtlasQuality = 3,
    CleanAtlasCombined = 4,
    Operational = 5,
    OperationalFast = 6,
    OperationalQuality = 7,
  };
  static constexpr std::size_t kCount = 8;

  Value value = OperationalFast;

  constexpr StaticPlotStyle() noexcept = default;
  constexpr StaticPlotStyle(Value v) noexcept : value(v) {}    // NOLINT: implicit by design
  constexpr operator Value() const noexcept { return value; }  // NOLINT: implicit by design

  // The style with this byte code, or nullopt for a code above 7.
  static constexpr std::optional<StaticPlotStyle> from_id(std::uint8_t id) noexcept {
    if (id >= kCount) return std::nullopt;
    return StaticPlotStyle{static_cast<Value>(id)};
  }
  constexpr std::uint8_t id() const noexcept { return static_cast<std::uint8_t>(value); }

  // Trims white space, lower-cases ASCII letters and reads '-' as '_'; the empty result is
  // Baseline, any other text must be one of the style's accepted names, else nullopt.
  static std::optional<StaticPlotStyle> parse(std::string_view text);

  // VELMORA_PLOT_STYLE at this moment: unset, not valid Unicode or naming no style gives
  // OperationalFast; set but empty or blank gives Baseline.
  static StaticPlotStyle from_env();
};

// The three families that share presentation values and line and polygon styles.
enum class PlotStyleFamily : std::uint8_t { Baseline = 0, CleanAtlas = 1, Operational = 2 };
inline constexpr std::size_t kPlotStyleFamilyCount = 3;

constexpr PlotStyleFamily plot_style_family(StaticPlotStyle style) noexcept {
  if (style.value == StaticPlotStyle::Baseline) return PlotStyleFamily::Baseline;
  if (style.value <= StaticPlotStyle::CleanAtlasCombined) return PlotStyleFamily::CleanAtlas;
  return PlotStyleFamily::Operational;
}

// The look a product asks for; the plot style's presentation depends on it.
enum class ProductVisualMode : std::uint8_t {
  FilledMeteorology = 0,
  UpperAirAnalysis = 1,
  OverlayAnalysis = 2,
  SevereDiagnostic = 3,
  PanelMember = 4,
  ComparisonPanel = 5,
};

inline constexpr std::size_t kProductVisualModeCount = 6;

// Modes 4 (panel_member) and 5 (comparison_panel) are the panel modes.
constexpr bool is_panel_mode(ProductVisualMode mode) noexcept {
  return mode == ProductVisualMode::PanelMember || mode == ProductVisualMode::ComparisonPanel;
}

// The look of the frame around the data for one (plot style, visual mode) pair. The six
// metrics are pixels at chrome scale 1; the layout scales them.
struct RenderPresentation {
  std::uint32_t side_margin = 0;
  std::uint32_t header_min_height = 0;
  std::uint32_t bottom_margin = 0;
  std::uint32_t colorbar_thickness = 0;
  std::uint32_t colorbar_gap = 0;
  std::uint32_t colorbar_inset = 0;
  // Used in place of a request background of opaque white; any other background is kept.
  Rgba canvas_color;
  Rgba map_background;
  // Frame around the data area; absent in every preset.
  std::optional<LineworkStyle> data_frame;
  StaticPlotStyle plot_style;
  ProductVisualMode visual_mode = ProductVisualMode::FilledMeteorology;
  bool colorbar_right = false;  // vertical bar right of the map instead of below it
  Rgba colorbar_frame_color;
  Rgba colorbar_separator_color;  // blended over the bins
  Rgba colorbar_tick_color;
  Rgba colorbar_label_color;
  bool title_left_aligned = true;
  bool outline = false;  // one-pixel outlines around the map frame and masked data areas
  Rgba outline_color;
  Rgba title_color;
  Rgba subtitle_color;

  // The preset of the style's family for the mode.
  static RenderPresentation for_mode_with_style(ProductVisualMode mode, StaticPlotStyle style);

  // The fill of a polygon of this role, or nullopt when such polygons are not painted.
  // Generic polygons keep their own colour; the basemap roles get the family's colour.
  std::optional<Rgba> polygon_style(PolygonRole role, Rgba own) const noexcept;

  // The style of a line of this role with its own colour and width. The clean-atlas and
  // operational styles read the linework knobs (and the operational ones
  // VELMORA_SHOW_COUNTIES) on every call.
  LineworkStyle linework_style(LineRole role, Rgba color, std::uint32_t width) const;

  bool operator==(const RenderPresentation&) const = default;
};

// VELMORA_LINEWORK_ALPHA_SCALE: a finite 32-bit float above 0 (trimmed), else 1.0; then
// clamped to [0.25, 2].
float static_linework_alpha_scale();

// VELMORA_LINEWORK_WIDTH_BOOST: an unsigned decimal with an optional '+' (trimmed) from 0 to 4,
// else 0; a larger number gives 4 (each named with the range 0 to 4).
std::uint32_t static_linework_width_boost();

}  // namespace velmora_render
