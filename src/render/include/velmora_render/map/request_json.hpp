#pragma once
// JSON forms of the renderer's request values, read and written by core's codecs:
//   colour (Rgba)       {"r": 10, "g": 20, "b": 30, "a": 255}, members in that order, each a u8;
//                       as a record it is named "Color" in messages
//   ExtendMode          "Neither", "Min", "Max", "Both"
//   ProductVisualMode   "filled_meteorology", "upper_air_analysis", "overlay_analysis",
//                       "severe_diagnostic", "panel_member", "comparison_panel"
//   PngCompression      "default", "fast", "fastest"
//   ContourPattern      "Solid", "Dashed"
//   ContourStyle        {"color", "width", "labels", "show_extrema", "pattern", "major_every",
//                       "major_width"}: the first four required, pattern "Solid" when absent,
//                       the two majors optional (null is absent) and written only when present;
//                       the array form needs the first four ("struct ContourStyle with 7
//                       elements")
//   WindBarbStyle       {"stride_x", "stride_y", "color", "width", "length_px"}, all required;
//                       the strides whole numbers from 1 ("wind_barbs.stride_x must be a whole
//                       number from 1, got 0": a barb every 0 columns means nothing)
// Variant words match exactly (case-sensitive); any other word is the reader's unknown-variant
// error listing the names in the order above. A word is a string or a one-member map whose
// value is null ({"Dashed": null}); a contour pattern of another JSON type (null included)
// fails with "expected value", the other words with "invalid type: ..., expected variant
// identifier". Counts and widths are JSON integers in their type's range (255.0 is refused as
// a channel); length_px takes any number.

#include "velmora_core/json.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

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

template <>
struct Codec<velmora_render::ContourPattern> : EnumCodec<velmora_render::ContourPattern> {
  static const EnumSpec<velmora_render::ContourPattern>& spec();
  static bool read(Reader& r, velmora_render::ContourPattern& out);
};

template <>
struct Codec<velmora_render::ContourStyle> : RecordCodec<velmora_render::ContourStyle> {
  static const RecordSpec<velmora_render::ContourStyle>& spec();
};

template <>
struct Codec<velmora_render::WindBarbStyle> : RecordCodec<velmora_render::WindBarbStyle> {
  static const RecordSpec<velmora_render::WindBarbStyle>& spec();
};

}  // namespace velmora_core::json
