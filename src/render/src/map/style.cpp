// Plot style names, the process plot style, the presentation of a (style, mode) pair and the
// role styles of lines and polygons. The values themselves live in presentation_presets.cpp.
#include "velmora_render/map/style.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "map/presentation_presets.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

using S = StaticPlotStyle;

// One accepted spelling and the style it selects; several spellings share a style.
struct StyleName {
  std::string_view name;
  StaticPlotStyle::Value style;
};

// Every accepted name (after trimming, lower-casing and '-' -> '_'); the empty text is
// Baseline and is handled before the lookup.
constexpr StyleName kStyleNames[] = {
    {"baseline", S::Baseline},
    {"standard", S::Baseline},
    {"default", S::Baseline},
    {"classic", S::Baseline},
    {"clean", S::CleanAtlas},
    {"atlas", S::CleanAtlas},
    {"clean_atlas", S::CleanAtlas},
    {"fast", S::CleanAtlasFast},
    {"clean_fast", S::CleanAtlasFast},
    {"atlas_fast", S::CleanAtlasFast},
    {"production", S::CleanAtlasFast},
    {"clean_atlas_fast", S::CleanAtlasFast},
    {"quality", S::CleanAtlasQuality},
    {"beauty", S::CleanAtlasQuality},
    {"export", S::CleanAtlasQuality},
    {"quality_2x", S::CleanAtlasQuality},
    {"clean_quality", S::CleanAtlasQuality},
    {"clean_quality_2x", S::CleanAtlasQuality},
    {"clean_atlas_quality", S::CleanAtlasQuality},
    {"clean_atlas_quality_2x", S::CleanAtlasQuality},
    {"best", S::CleanAtlasCombined},
    {"combined", S::CleanAtlasCombined},
    {"presentation", S::CleanAtlasCombined},
    {"clean_combined", S::CleanAtlasCombined},
    {"atlas_combined", S::CleanAtlasCombined},
    {"clean_atlas_combined", S::CleanAtlasCombined},
    {"ops", S::Operational},
    {"operational", S::Operational},
    {"reference", S::Operational},
    {"ops_fast", S::OperationalFast},
    {"operational_fast", S::OperationalFast},
    {"ops_quality", S::OperationalQuality},
    {"operational_quality", S::OperationalQuality},
    {"operational_quality_2x", S::OperationalQuality},
};

// Names of the environment settings read below; the linework settings are read again on each
// linework_style call.
constexpr std::string_view kPlotStyleVar = "VELMORA_PLOT_STYLE";
constexpr std::string_view kAlphaScaleVar = "VELMORA_LINEWORK_ALPHA_SCALE";
constexpr std::string_view kWidthBoostVar = "VELMORA_LINEWORK_WIDTH_BOOST";
constexpr std::string_view kShowCountiesVar = "VELMORA_SHOW_COUNTIES";

// The line's own width in the clamped form the table names.
std::uint64_t width_base(presets::WidthBase base, std::uint32_t width) noexcept {
  // A width of 0 counts as 1. For example, width 5 gives W1 = 5 and W12 = 2, and width 0 gives 1
  // for both.
  const std::uint64_t w1 = std::max<std::uint32_t>(width, 1);
  const std::uint64_t w12 = std::min<std::uint64_t>(w1, 2);
  switch (base) {
    case presets::WidthBase::None: return 0;
    case presets::WidthBase::W1: return w1;
    case presets::WidthBase::W12: return w12;
    case presets::WidthBase::One: return 1;
  }
  return 0;
}

// S x min(alpha, cap), rounded half away from zero and clamped to a byte.
std::uint8_t scaled_alpha(std::uint8_t alpha, std::uint8_t cap, float scale) noexcept {
  // For example, alpha 200, cap 160 and scale 1.25 give 200; alpha 200, cap 255 and scale 2 give
  // 400, clamped to 255.
  const float value = std::round(static_cast<float>(std::min(alpha, cap)) * scale);
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// ShowCounties is settled by the counties setting, read on each call, with whether the mode is
// SevereDiagnostic passed as the second argument.
bool tuned_visible(presets::Visibility visibility, ProductVisualMode mode) {
  switch (visibility) {
    case presets::Visibility::Always: return true;
    case presets::Visibility::NotInFilledMeteorology: return mode != ProductVisualMode::FilledMeteorology;
    case presets::Visibility::ShowCounties:
      return velmora_core::settings::flag_true_words(kShowCountiesVar, mode == ProductVisualMode::SevereDiagnostic);
  }
  return true;
}

}  // namespace

// For example, " Clean-Atlas " becomes "clean_atlas", which is CleanAtlas. Blank text is Baseline,
// and an unknown name gives nullopt.
std::optional<StaticPlotStyle> StaticPlotStyle::parse(std::string_view text) {
  std::string name = velmora_core::text::ascii_lower(velmora_core::text::trim(text));
  std::replace(name.begin(), name.end(), '-', '_');
  if (name.empty()) return StaticPlotStyle{Baseline};
  for (const StyleName& entry : kStyleNames) {
    if (entry.name == name) return StaticPlotStyle{entry.style};
  }
  return std::nullopt;
}

// An unset variable gives OperationalFast, while a set but empty one parses as Baseline. An
// invalid name is reported through the settings helper and then also falls back to
// OperationalFast.
StaticPlotStyle StaticPlotStyle::from_env() {
  const std::optional<std::string> value = velmora_core::settings::text_even_empty(kPlotStyleVar);
  if (!value) return StaticPlotStyle{OperationalFast};
  const auto style = parse(*value);
  if (!style)
    velmora_core::settings::name_invalid(kPlotStyleVar, *value,
                                         "a style such as default, clean_atlas, clean_atlas_fast, clean_atlas_quality, "
                                         "clean_atlas_combined, operational, operational_fast, operational_quality",
                                         "operational_fast");
  return style.value_or(StaticPlotStyle{OperationalFast});
}

float static_linework_alpha_scale() {
  const auto value = velmora_core::settings::clamped_number(kAlphaScaleVar, 0.0, 0.25, 2.0, "1");
  // A setting that yields no value leaves the alpha scale at 1.
  return value ? static_cast<float>(*value) : 1.0f;
}

std::uint32_t static_linework_width_boost() {
  namespace settings = velmora_core::settings;
  constexpr std::uint32_t kMaxBoost = 4;
  // The boost is a whole number from 0 to 4, and 0 when the setting yields nothing.
  const auto value = settings::held_whole_number(kWidthBoostVar, 0, kMaxBoost, "0");
  return value ? static_cast<std::uint32_t>(*value) : 0;
}

// Metrics and colours come from the preset tables chosen by the style's family and the mode. The
// colour bar sits on the right only for the Operational family outside panel modes, and the data
// frame starts cleared.
RenderPresentation RenderPresentation::for_mode_with_style(ProductVisualMode mode, StaticPlotStyle style) {
  const PlotStyleFamily family = plot_style_family(style);
  const presets::ModeLook& look = presets::mode_look(family, mode);
  const presets::ChromeColors& chrome = presets::chrome_colors(family);
  RenderPresentation p;
  p.side_margin = look.metrics.side_margin;
  p.header_min_height = look.metrics.header_min_height;
  p.bottom_margin = look.metrics.bottom_margin;
  p.colorbar_thickness = look.metrics.colorbar_thickness;
  p.colorbar_gap = look.metrics.colorbar_gap;
  p.colorbar_inset = look.metrics.colorbar_inset;
  p.canvas_color = look.canvas_color;
  p.map_background = look.map_background;
  p.data_frame = std::nullopt;
  p.plot_style = style;
  p.visual_mode = mode;
  p.colorbar_right = family == PlotStyleFamily::Operational && !is_panel_mode(mode);
  p.colorbar_frame_color = chrome.colorbar_frame_color;
  p.colorbar_separator_color = chrome.colorbar_separator_color;
  p.colorbar_tick_color = chrome.colorbar_tick_color;
  p.colorbar_label_color = chrome.colorbar_label_color;
  p.title_left_aligned = true;
  p.outline = chrome.outline;
  p.outline_color = chrome.outline_color;
  p.title_color = chrome.title_color;
  p.subtitle_color = chrome.subtitle_color;
  return p;
}

// Ocean, land and lake take the fills of the current style and mode, ignoring the polygon's own
// colour; Generic keeps its own colour.
std::optional<Rgba> RenderPresentation::polygon_style(PolygonRole role, Rgba own) const noexcept {
  const presets::ModeLook& look = presets::mode_look(plot_style_family(plot_style), visual_mode);
  switch (role) {
    case PolygonRole::Ocean: return look.ocean_fill;
    case PolygonRole::Land: return look.land_fill;
    case PolygonRole::Lake: return look.lake_fill;
    case PolygonRole::Generic: break;
  }
  return own;
}

LineworkStyle RenderPresentation::linework_style(LineRole role, Rgba color, std::uint32_t width) const {
  const PlotStyleFamily family = plot_style_family(plot_style);
  const auto role_index = static_cast<std::size_t>(role);
  if (family == PlotStyleFamily::Baseline) {
    const auto& lines = presets::baseline_lines(visual_mode).roles;
    // In the Baseline family, a role past the fixed table keeps the caller's colour, with a width
    // of at least 1, and is visible.
    if (role_index >= lines.size()) return {color, std::max<std::uint32_t>(width, 1), true};  // Generic
    const presets::FixedLine& line = lines[role_index];
    return {line.color, line.width, line.visible};
  }

  const std::uint32_t boost = static_linework_width_boost();
  const float scale = static_linework_alpha_scale();
  const presets::TunedLines& table = presets::tuned_lines(family);
  // In tuned families, a role past the table uses the table's last row.
  const presets::TunedLine& line = table[role_index < table.size() ? role_index : table.size() - 1];

  const bool upper_air = visual_mode == ProductVisualMode::UpperAirAnalysis;
  LineworkStyle out;
  out.color = color;
  // The upper-air override is used only in UpperAirAnalysis mode when that row has one; only r, g
  // and b are replaced, so alpha stays the caller's until the cap step.
  if (const std::optional<Rgba>& rgb = upper_air && line.rgb_upper_air ? line.rgb_upper_air : line.rgb) {
    out.color.r = rgb->r;
    out.color.g = rgb->g;
    out.color.b = rgb->b;
  }
  const std::optional<std::uint8_t> cap =
      upper_air && line.alpha_cap_upper_air ? line.alpha_cap_upper_air : line.alpha_cap;
  // The cap scales the caller's alpha, not a table alpha; without a cap the caller's alpha stays
  // as it is.
  if (cap) out.color.a = scaled_alpha(color.a, *cap, scale);
  // Summed in 64 bits before the clamp, so the sum cannot wrap. For example, W1 with width 3 gives
  // 3, a boost of 4 capped at 2 adds 2, and add 1 makes 6; a max_width of 5 then gives 5.
  const std::uint64_t wide = width_base(line.base, width) + std::min(boost, line.boost_cap) + line.add;
  out.width = static_cast<std::uint32_t>(std::min<std::uint64_t>(wide, line.max_width));
  out.visible = tuned_visible(line.visibility, visual_mode);
  return out;
}

}  // namespace velmora_render
