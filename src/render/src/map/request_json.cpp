/*
 * Describes, for the JSON codec, how the render request's colour, style and enum types look on the
 * wire. Record specs tie each JSON member name to a struct field, with options for required
 * members, minimum values and skipping empty optionals on output. Enum specs tie each enumerator
 * to its exact spelling. Each spec is a function-local static, built on first use and shared by
 * every later call. ContourPattern also has its own read, which checks the first character of the
 * value before handing it to the generic enum reader.
 */
#include "velmora_render/map/request_json.hpp"

namespace velmora_core::json {

using velmora_render::ContourPattern;
using velmora_render::ContourStyle;
using velmora_render::ExtendMode;
using velmora_render::PngCompression;
using velmora_render::ProductVisualMode;
using velmora_render::Rgba;
using velmora_render::WindBarbStyle;

// All four channels are required, so a colour written without "a" is rejected rather than assumed
// opaque.
const RecordSpec<Rgba>& Codec<Rgba>::spec() {
  static const RecordSpec<Rgba> spec{"Color",
                                     {
                                         field("r", &Rgba::r, {.required = true}),
                                         field("g", &Rgba::g, {.required = true}),
                                         field("b", &Rgba::b, {.required = true}),
                                         field("a", &Rgba::a, {.required = true}),
                                     }};
  return spec;
}

// Spellings are matched exactly and are capitalised, unlike ProductVisualMode and PngCompression;
// renaming one breaks documents already written with the old spelling.
const EnumSpec<ExtendMode>& Codec<ExtendMode>::spec() {
  static const EnumSpec<ExtendMode> spec{"ExtendMode",
                                         {
                                             {ExtendMode::Neither, "Neither"},
                                             {ExtendMode::Min, "Min"},
                                             {ExtendMode::Max, "Max"},
                                             {ExtendMode::Both, "Both"},
                                         }};
  return spec;
}

// Snake-case spellings; every enumerator has a row, so any mode set on a request can be written
// and read back.
const EnumSpec<ProductVisualMode>& Codec<ProductVisualMode>::spec() {
  static const EnumSpec<ProductVisualMode> spec{"ProductVisualMode",
                                                {
                                                    {ProductVisualMode::FilledMeteorology, "filled_meteorology"},
                                                    {ProductVisualMode::UpperAirAnalysis, "upper_air_analysis"},
                                                    {ProductVisualMode::OverlayAnalysis, "overlay_analysis"},
                                                    {ProductVisualMode::SevereDiagnostic, "severe_diagnostic"},
                                                    {ProductVisualMode::PanelMember, "panel_member"},
                                                    {ProductVisualMode::ComparisonPanel, "comparison_panel"},
                                                }};
  return spec;
}

// Only these three spellings are accepted for the PNG compression setting.
const EnumSpec<PngCompression>& Codec<PngCompression>::spec() {
  static const EnumSpec<PngCompression> spec{"PngCompression",
                                             {
                                                 {PngCompression::Default, "default"},
                                                 {PngCompression::Fast, "fast"},
                                                 {PngCompression::Fastest, "fastest"},
                                             }};
  return spec;
}

const EnumSpec<ContourPattern>& Codec<ContourPattern>::spec() {
  static const EnumSpec<ContourPattern> spec{"ContourPattern",
                                             {
                                                 {ContourPattern::Solid, "Solid"},
                                                 {ContourPattern::Dashed, "Dashed"},
                                             }};
  return spec;
}

// Only a string or a one-member map names a pattern; any other value, null included, is not
// one at all ("expected value" where it starts).
bool Codec<ContourPattern>::read(Reader& r, ContourPattern& out) {
  // A negative peek means the input ended where a value was due, which is reported separately from
  // a value of the wrong kind.
  const int c = r.peek();
  if (c < 0) return r.fail_peek(Message::EofValue);
  // For example `null`, `3` or `[` stops here with the error placed at that value, before the enum
  // reader sees it.
  if (c != '"' && c != '{') return r.fail_peek(Message::ExpectedValue);
  return read_enum(r, out, spec());
}

// Four members are required; "pattern" is optional, so a document without it leaves the style's
// existing pattern; the two major-line members are left out on output when they hold no value.
const RecordSpec<ContourStyle>& Codec<ContourStyle>::spec() {
  static const RecordSpec<ContourStyle> spec{
      "ContourStyle",
      {
          field("color", &ContourStyle::color, {.required = true}),
          field("width", &ContourStyle::width, {.required = true}),
          field("labels", &ContourStyle::labels, {.required = true}),
          field("show_extrema", &ContourStyle::show_extrema, {.required = true}),
          field("pattern", &ContourStyle::pattern),
          field("major_every", &ContourStyle::major_every, {.skip_if_none = true}),
          field("major_width", &ContourStyle::major_width, {.skip_if_none = true}),
      }};
  return spec;
}

const RecordSpec<WindBarbStyle>& Codec<WindBarbStyle>::spec() {
  static const RecordSpec<WindBarbStyle> spec{
      "WindBarbStyle",
      {
          field("stride_x", &WindBarbStyle::stride_x, {.required = true, .min = 1}),
          field("stride_y", &WindBarbStyle::stride_y, {.required = true, .min = 1}),
          field("color", &WindBarbStyle::color, {.required = true}),
          field("width", &WindBarbStyle::width, {.required = true}),
          field("length_px", &WindBarbStyle::length_px, {.required = true}),
      }};
  return spec;
}

}  // namespace velmora_core::json
