// Colour scales read from a render spec's "scale" member: the two cases, "kind" anywhere, the
// held members judged after the scale (their failures placed at the spec's closing brace, the
// scale being its last member), the word forms, colours, and scales written back.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "spec_support.hpp"
#include "velmora_core/json.hpp"
#include "velmora_projected/scale_spec.hpp"
#include "velmora_projected/spec_text.hpp"

namespace {

namespace json = velmora_core::json;
using projected_test::outcome;
using projected_test::render_spec_ending_with;
using projected_test::render_spec_refusal;
using velmora_projected::DiscreteScale;
using velmora_projected::ExtendMode;
using velmora_projected::PaletteScale;
using velmora_projected::PaletteSpec;
using velmora_projected::Rgba;
using velmora_projected::ScaleSpec;

// Places the scale text as the last member of a complete render spec and returns the scale that
// was read. A refusal gives nullopt and loses its message.
std::optional<ScaleSpec> read_scale(std::string_view scale) {
  auto spec = velmora_projected::parse_render_spec(render_spec_ending_with("scale", scale).text);
  if (!spec) return std::nullopt;
  return spec->scale;
}

// A scale text and the scale it must read to.
struct ReadCase {
  const char* scale;
  ScaleSpec expected;
};

// Both scale cases, read in object and array form. "kind" may stand anywhere in the object, extend
// defaults to Both and mask_below to empty. palette and extend also take the map form {"word":
// null}. In the array form the tag comes first and the members follow by position.
TEST(ScaleSpecReader, ReadsBothCasesInEveryForm) {
  const Rgba red{255, 0, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  const ReadCase cases[] = {
      // Extend defaults to Both, no mask.
      {R"({"kind": "palette", "palette": "cape", "levels": [0, 250, 500]})",
       {PaletteScale{PaletteSpec::Cape, {0, 250, 500}, ExtendMode::Both, std::nullopt}}},
      {R"({"palette": "cape", "levels": [0, 250, 500], "kind": "palette"})",
       {PaletteScale{PaletteSpec::Cape, {0, 250, 500}, ExtendMode::Both, std::nullopt}}},
      {R"({"kind": "palette", "palette": {"cape": null}, "levels": [1], "extend": "Neither", "mask_below": 0.5})",
       {PaletteScale{PaletteSpec::Cape, {1}, ExtendMode::Neither, 0.5}}},
      {R"({"kind": "palette", "palette": {"shaded_overlay": {}}, "levels": [], "extend": {"Min": null}})",
       {PaletteScale{PaletteSpec::ShadedOverlay, {}, ExtendMode::Min, std::nullopt}}},
      {R"({"kind": "palette", "palette": "three_cape", "levels": [1], "mask_below": null})",
       {PaletteScale{PaletteSpec::ThreeCape, {1}, ExtendMode::Both, std::nullopt}}},
      // A member of the other case, and any other key, is skipped.
      {R"({"kind": "discrete", "palette": "nonsense", "comment": [1, {}], "levels": [0, 1, 2],
           "colors": [{"r": 255, "g": 0, "b": 0, "a": 255}]})",
       {DiscreteScale{{0, 1, 2}, {red}, ExtendMode::Both, std::nullopt}}},
      {R"(["discrete", [0, 1, 2], [[255, 0, 0, 255], [0, 0, 255, 255]], "Max", null])",
       {DiscreteScale{{0, 1, 2}, {red, blue}, ExtendMode::Max, std::nullopt}}},
      {R"(["palette", "uh", [10, 20.5], {"Both": null}, -1])",
       {PaletteScale{PaletteSpec::Uh, {10, 20.5}, ExtendMode::Both, -1.0}}},
  };
  // On failure the spec is read a second time, only to print its refusal.
  for (const auto& c : cases) {
    auto scale = read_scale(c.scale);
    ASSERT_TRUE(scale) << c.scale << ": "
                       << outcome(velmora_projected::parse_render_spec(render_spec_ending_with("scale", c.scale).text));
    EXPECT_EQ(*scale, c.expected) << c.scale;
  }
}

// Each palette word reads to its PaletteSpec, is written back as the same word and maps to the
// renderer palette beside it.
TEST(ScaleSpecReader, EachPaletteWordNamesItsRendererPalette) {
  using velmora_render::WeatherPalette;
  const std::pair<const char*, WeatherPalette> words[] = {
      {"cape", WeatherPalette::Cape},
      {"three_cape", WeatherPalette::ThreeCape},
      {"ehi", WeatherPalette::Ehi},
      {"srh", WeatherPalette::Srh},
      {"stp", WeatherPalette::Stp},
      {"lapse_rate", WeatherPalette::LapseRate},
      {"uh", WeatherPalette::Uh},
      {"ml_metric", WeatherPalette::MlMetric},
      {"reflectivity", WeatherPalette::Reflectivity},
      {"winds", WeatherPalette::Winds},
      {"temperature", WeatherPalette::Temperature},
      {"dewpoint", WeatherPalette::Dewpoint},
      {"rh", WeatherPalette::Rh},
      {"rel_vort", WeatherPalette::RelVort},
      {"sim_ir", WeatherPalette::SimIr},
      {"geopot_anomaly", WeatherPalette::GeopotAnomaly},
      {"precip", WeatherPalette::Precip},
      {"shaded_overlay", WeatherPalette::ShadedOverlay},
  };
  // The table must have one row per PaletteSpec, so adding a palette without a row here fails to
  // compile.
  static_assert(std::size(words) == velmora_projected::kPaletteSpecCount);
  for (const auto& [word, palette] : words) {
    auto scale = read_scale(std::string(R"({"kind": "palette", "levels": [], "palette": ")") + word + "\"}");
    ASSERT_TRUE(scale) << word;
    // The palette kind in the text makes the scale a PaletteScale, which std::get requires.
    const auto& read = std::get<PaletteScale>(scale->scale);
    EXPECT_EQ(velmora_projected::palette_word(read.palette), word);
    EXPECT_EQ(velmora_projected::renderer_palette(read.palette), palette) << word;
  }
}

// A refusal names the member it concerns: the scale, or a member inside it.
struct ErrorCase {
  // The scale text, placed as the spec's last member.
  const char* scale;
  const char* message;
  const char* member;  // nullptr: the message names its member itself
};

// The tag is judged first, so a scale without a readable "kind" fails on the tag whatever else it
// holds, "[]" included. The other members are then checked against the case the tag chose. extend
// takes no null, unlike mask_below. Colour channels are whole numbers written without a fraction
// or an exponent: 1e2 is refused though it equals 100, and only a value above 255, such as 256,
// brings the upper bound into the message.
TEST(ScaleSpecReader, RefusalsWithTheirMembers) {
  // The eighteen palette words, in the order the refusal lists them, matching the rows of the word
  // table above.
  const char* const palette_words =
      "`cape`, `three_cape`, `ehi`, `srh`, `stp`, `lapse_rate`, `uh`, `ml_metric`, `reflectivity`, `winds`, "
      "`temperature`, `dewpoint`, `rh`, `rel_vort`, `sim_ir`, `geopot_anomaly`, `precip`, `shaded_overlay`";
  const std::string unknown_palette = std::string("unknown variant `CAPE`, expected one of ") + palette_words;
  // In the array form, ["palette", "cape"] is reported as length 1 and ["palette"] as length 0.
  // Six elements are reported as length 5, one more than the four a case takes.
  const ErrorCase cases[] = {
      // The tag, read where it stands.
      {R"({"kind": "Palette"})", "unknown variant `Palette`, expected `palette` or `discrete`", "scale"},
      {R"({"kind": 5})", "invalid type: integer `5`, expected variant identifier", "scale"},
      {R"({"kind": "palette", "kind": "palette"})", "duplicate field `kind`", "scale"},
      {R"({"levels": [1]})", "missing field `kind`", "scale"},
      {"[]", "missing field `kind`", "scale"},
      {R"("cape")", "invalid type: string \"cape\", expected internally tagged enum ScaleSpec", "scale"},
      {"null", "invalid type: null, expected internally tagged enum ScaleSpec", "scale"},
      // The held members, judged after the scale.
      {R"({"kind": "palette", "levels": [1]})", "missing field `palette`", "scale"},
      {R"({"kind": "palette"})", "missing field `palette`", "scale"},
      {R"({"kind": "discrete"})", "missing field `levels`", "scale"},
      {R"({"kind": "discrete", "levels": [1]})", "missing field `colors`", "scale"},
      {R"({"kind": "palette", "palette": "cape", "levels": [1], "levels": [2]})", "duplicate field `levels`", "scale"},
      {R"({"kind": "palette", "palette": "CAPE", "levels": [1]})", unknown_palette.c_str(), "scale.palette"},
      {R"({"kind": "palette", "palette": {"cape": 1}, "levels": [1]})",
       "invalid type: integer `1`, expected unit variant", "scale.palette"},
      {R"({"kind": "palette", "palette": {"cape": null, "uh": null}, "levels": [1]})",
       "invalid value: map, expected map with a single key", "scale.palette"},
      {R"({"kind": "palette", "palette": 3, "levels": [1]})", "invalid type: integer `3`, expected string or map",
       "scale.palette"},
      {R"({"kind": "palette", "palette": "cape", "levels": [1], "extend": "both"})",
       "unknown variant `both`, expected one of `Neither`, `Min`, `Max`, `Both`", "scale.extend"},
      {R"({"kind": "palette", "palette": "cape", "levels": [1], "extend": null})",
       "invalid type: null, expected string or map", "scale.extend"},
      {R"({"kind": "palette", "palette": "cape", "levels": 5})", "invalid type: integer `5`, expected a sequence",
       "scale.levels"},
      {R"({"kind": "palette", "palette": "cape", "levels": [1, "2"]})", "scale.levels[1] must be a number, got \"2\"",
       nullptr},
      {R"({"kind": "palette", "palette": "cape", "levels": [1], "mask_below": "x"})",
       "scale.mask_below must be a number, got \"x\"", nullptr},
      {R"({"kind": "discrete", "levels": [1], "colors": {}})", "invalid type: map, expected a sequence",
       "scale.colors"},
      {R"({"kind": "discrete", "levels": [1], "colors": [{"r": 255, "g": 0, "b": 0}]})", "missing field `a`",
       "scale.colors[0]"},
      {R"({"kind": "discrete", "levels": [1], "colors": [[255, 0, 0]]})",
       "invalid length 3, expected struct Color with 4 elements", "scale.colors[0]"},
      {R"({"kind": "discrete", "levels": [1], "colors": ["#ff0000"]})",
       "invalid type: string \"#ff0000\", expected struct Color", "scale.colors[0]"},
      {R"({"kind": "discrete", "levels": [1], "colors": [[254.5, 0, 0, 255]]})",
       "scale.colors[0].r must be a whole number from 0, got 254.5", nullptr},
      {R"({"kind": "discrete", "levels": [1], "colors": [[1e2, 0, 0, 255]]})",
       "scale.colors[0].r must be a whole number from 0, got 1e2", nullptr},
      {R"({"kind": "discrete", "levels": [1], "colors": [[256, 0, 0, 255]]})",
       "scale.colors[0].r must be a whole number from 0 to 255, got 256", nullptr},
      {R"({"kind": "discrete", "levels": [1], "colors": [[0, -1, 0, 255]]})",
       "scale.colors[0].g must be a whole number from 0, got -1", nullptr},
      // The array form: all four fields; "extend" alone may be left off, and then the count is
      // the missing mask's position.
      {R"(["discrete", [0, 1, 2], [[255, 0, 0, 255]]])",
       "invalid length 3, expected struct variant ScaleSpec::Discrete with 4 elements", "scale"},
      {R"(["palette", "cape"])", "invalid length 1, expected struct variant ScaleSpec::Palette with 4 elements",
       "scale"},
      {R"(["palette"])", "invalid length 0, expected struct variant ScaleSpec::Palette with 4 elements", "scale"},
      {R"(["palette", "cape", [1], "Both", null, 7])", "invalid length 5, expected 4 elements in sequence", "scale"},
      {R"(["Discrete", [1]])", "unknown variant `Discrete`, expected `palette` or `discrete`", "scale"},
  };
  // Each refusal is compared together with the member it concerns: the scale itself, or a path
  // inside it.
  for (const auto& c : cases) {
    const auto spec = render_spec_ending_with("scale", c.scale);
    EXPECT_EQ(outcome(velmora_projected::parse_render_spec(spec.text)), render_spec_refusal(c.message, c.member))
        << c.scale;
  }
}

// A held failure is named after scale even when another member follows it, and also in an
// array-form spec.
TEST(ScaleSpecReader, HeldFailuresNameTheScaleWhereverItStands) {
  // Followed by another member, and in an array-form spec: the scale's member either way.
  const std::string text =
      R"({"output_path": "o", "product_key": "k", "field_units": "u", "scale": {"kind": "palette"} , "projection": {"map_proj": 6}})";
  // The space before the comma after the scale object is ordinary whitespace and does not change
  // the refusal.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(text)),
            render_spec_refusal("missing field `palette`", "scale"));
  const std::string array = R"(["o", "k", "u", {"kind": "discrete"},   {"map_proj": 6}])";
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(array)),
            render_spec_refusal("missing field `levels`", "scale"));
}

// A written scale lists kind first, then the members of its case in order. mask_below is written
// as null when empty, and levels are written with a fraction, so 0 becomes 0.0.
TEST(ScaleSpecWriter, WritesEveryMemberAndReadsBackEqual) {
  const auto palette = read_scale(R"({"kind": "palette", "palette": "cape", "levels": [0, 250, 500]})");
  ASSERT_TRUE(palette);
  EXPECT_EQ(json::to_pretty(*palette), R"({
  "kind": "palette",
  "palette": "cape",
  "levels": [
    0.0,
    250.0,
    500.0
  ],
  "extend": "Both",
  "mask_below": null
})");
  // The level 1e-3 is written as 0.001.
  const ScaleSpec discrete{DiscreteScale{{0, 0.5, 1e-3}, {Rgba{1, 2, 3, 4}}, ExtendMode::Neither, -2.5}};
  EXPECT_EQ(json::to_compact(discrete),
            R"({"kind":"discrete","levels":[0.0,0.5,0.001],"colors":[{"r":1,"g":2,"b":3,"a":4}],)"
            R"("extend":"Neither","mask_below":-2.5})");
  // Empty levels and an empty colour list are each written as [].
  const ScaleSpec empty{DiscreteScale{{}, {}, ExtendMode::Max, std::nullopt}};
  EXPECT_EQ(json::to_compact(empty), R"({"kind":"discrete","levels":[],"colors":[],"extend":"Max","mask_below":null})");

  // Each scale is written in both styles and read back through a render spec, and every result
  // must equal the original.
  const ScaleSpec written[] = {*palette,
                               discrete,
                               empty,
                               {PaletteScale{PaletteSpec::GeopotAnomaly, {-3, 3}, ExtendMode::Min, 0.0}},
                               {PaletteScale{PaletteSpec::Precip, {0.01, 0.1, 1}, ExtendMode::Both, 1e-9}}};
  for (const auto& scale : written) {
    for (auto style : {json::Writer::Style::Pretty, json::Writer::Style::Compact}) {
      auto text = json::write_text(scale, style);
      ASSERT_TRUE(text);
      auto back = read_scale(*text);
      ASSERT_TRUE(back) << *text;
      EXPECT_EQ(*back, scale) << *text;
    }
  }
}

// NaN levels and a NaN mask are written as null. Read back, that null mask_below gives an empty
// mask rather than NaN.
TEST(ScaleSpecWriter, NonFiniteLevelsAreWrittenNull) {
  const ScaleSpec scale{PaletteScale{PaletteSpec::Rh, {std::nan(""), 1.0}, ExtendMode::Both, std::nan("")}};
  EXPECT_EQ(json::to_compact(scale),
            R"({"kind":"palette","palette":"rh","levels":[null,1.0],"extend":"Both","mask_below":null})");
}

}  // namespace
