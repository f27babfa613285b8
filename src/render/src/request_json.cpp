/*
 * Supplies the JSON codec descriptions for one colour record and three render enums. Each Codec
 * specialisation's spec() builds its RecordSpec or EnumSpec once, as a function-local static, and
 * returns a reference to it. The record spec binds JSON keys to Rgba members. The enum specs pair
 * each enumerator with the text that stands for it.
 */
#include "velmora_render/request_json.hpp"

namespace velmora_core::json {

using velmora_render::ExtendMode;
using velmora_render::PngCompression;
using velmora_render::ProductVisualMode;
using velmora_render::Rgba;

// All four channels carry required = true, so the colour spec treats none of r, g, b or a as
// optional.
const RecordSpec<Rgba>& Codec<Rgba>::spec() {
  // C++ initialises this local static once, on the first call, even when callers race; every later
  // call returns the same object.
  static const RecordSpec<Rgba> spec{"Color",
                                     {
                                         field("r", &Rgba::r, {.required = true}),
                                         field("g", &Rgba::g, {.required = true}),
                                         field("b", &Rgba::b, {.required = true}),
                                         field("a", &Rgba::a, {.required = true}),
                                     }};
  return spec;
}

// These names are capitalised, unlike the lowercase snake_case texts of the other enums, so this
// exact spelling is the text for each value.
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

// Six modes, each paired with its own distinct snake_case string.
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

// Three compression settings, each with its own lowercase string.
const EnumSpec<PngCompression>& Codec<PngCompression>::spec() {
  static const EnumSpec<PngCompression> spec{"PngCompression",
                                             {
                                                 {PngCompression::Default, "default"},
                                                 {PngCompression::Fast, "fast"},
                                                 {PngCompression::Fastest, "fastest"},
                                             }};
  return spec;
}

}  // namespace velmora_core::json
