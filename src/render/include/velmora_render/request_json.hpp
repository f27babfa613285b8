#pragma once
// JSON forms of the renderer's request values, read and written by core's codecs:
//   colour (Rgba)       {"r": 10, "g": 20, "b": 30, "a": 255}, members in that order, each a u8;
//                       as a record it is named "Color" in messages
//   ExtendMode          "Neither", "Min", "Max", "Both"
//   ProductVisualMode   "filled_meteorology", "upper_air_analysis", "overlay_analysis",
//                       "severe_diagnostic", "panel_member", "comparison_panel"
//   PngCompression      "default", "fast", "fastest"
// Variant words match exactly (case-sensitive); any other word is the reader's unknown-variant
// error listing the names in the order above.

#include "velmora_core/json.hpp"
#include "velmora_render/color.hpp"
#include "velmora_render/png.hpp"
#include "velmora_render/scale.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_render::Rgba> : RecordCodec<velmora_render::Rgba> {
  static const RecordSpec<velmora_render::Rgba>& spec();
};

template <>
struct Codec<velmora_render::ExtendMode> : EnumCodec<velmora_render::ExtendMode> {
  static const EnumSpec<velmora_render::ExtendMode>& spec();
};

template <>
struct Codec<velmora_render::ProductVisualMode> : EnumCodec<velmora_render::ProductVisualMode> {
  static const EnumSpec<velmora_render::ProductVisualMode>& spec();
};

template <>
struct Codec<velmora_render::PngCompression> : EnumCodec<velmora_render::PngCompression> {
  static const EnumSpec<velmora_render::PngCompression>& spec();
};

}  // namespace velmora_core::json
