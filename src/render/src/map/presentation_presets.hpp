#pragma once
// The constant tables of the render presentation, one set per plot style family (private to
// the renderer; style.cpp turns them into RenderPresentation values and line styles).

#include <array>
#include <cstdint>
#include <optional>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render::presets {

// The six chrome metrics, pixels at chrome scale 1.
struct ChromeMetrics {
  std::uint32_t side_margin;
  std::uint32_t header_min_height;
  std::uint32_t bottom_margin;
  std::uint32_t colorbar_thickness;
  std::uint32_t colorbar_gap;
  std::uint32_t colorbar_inset;
};

// What a family gives one visual mode: metrics, canvas and map colours, basemap fills
// (nullopt: not painted).
struct ModeLook {
  ProductVisualMode mode;
  ChromeMetrics metrics;
  Rgba canvas_color;
  Rgba map_background;
  std::optional<Rgba> ocean_fill;
  std::optional<Rgba> land_fill;
  std::optional<Rgba> lake_fill;
};
using FamilyModes = std::array<ModeLook, kProductVisualModeCount>;

// Colours and switches of the chrome that a family shares across modes.
struct ChromeColors {
  PlotStyleFamily family;
  Rgba colorbar_frame_color;
  Rgba colorbar_separator_color;
  Rgba colorbar_tick_color;
  Rgba colorbar_label_color;
  bool outline;
  Rgba outline_color;
  Rgba title_color;
  Rgba subtitle_color;
};

// A fixed line style of the baseline family.
struct FixedLine {
  Rgba color;
  std::uint32_t width;
  bool visible;
};
// The baseline family's fixed styles of one mode, indexed by LineRole (Coast..County).
struct BaselineModeLines {
  ProductVisualMode mode;
  std::array<FixedLine, 5> roles;
};

// The width of a knob-tuned line: min(base + min(B, boost_cap) + add, max_width), B the
// width boost; base is the line's own width in one of its clamped forms.
enum class WidthBase : std::uint8_t {
  None,  // 0
  W1,    // max(w, 1)
  W12,   // min(max(w, 1), 2)
  One,   // 1, whatever the line's own width
};
enum class Visibility : std::uint8_t {
  Always,
  NotInFilledMeteorology,
  ShowCounties,  // VELMORA_SHOW_COUNTIES, or severe_diagnostic only when unset
};
// A line style of the clean-atlas or operational family. Without rgb the line keeps its own
// red, green and blue; without an alpha cap its alpha is kept and not scaled. The alpha is
// S x min(own alpha, cap), S the alpha scale. In upper_air_analysis the upper-air colour and
// cap replace the others where the line has them.
struct TunedLine {
  LineRole role;
  std::optional<Rgba> rgb;
  std::optional<std::uint8_t> alpha_cap;
  std::optional<Rgba> rgb_upper_air;
  std::optional<std::uint8_t> alpha_cap_upper_air;
  WidthBase base;
  std::uint32_t boost_cap;
  std::uint32_t add;
  std::uint32_t max_width;
  Visibility visibility;
};
using TunedLines = std::array<TunedLine, kLineRoleCount>;

const ModeLook& mode_look(PlotStyleFamily family, ProductVisualMode mode) noexcept;
const ChromeColors& chrome_colors(PlotStyleFamily family) noexcept;
const BaselineModeLines& baseline_lines(ProductVisualMode mode) noexcept;
// The clean-atlas or operational table (the baseline family has none).
const TunedLines& tuned_lines(PlotStyleFamily family) noexcept;

}  // namespace velmora_render::presets
