// Render, surface and projection specs read from the caller's text: defaults, the integer and
// keyword rules, the array forms, the two readings of a projection spec, and the contour and
// wind-barb styles.
#include <gtest/gtest.h>

#include <string>

#include "spec_support.hpp"
#include "velmora_core/json.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/spec_text.hpp"
#include "velmora_render/map/request_json.hpp"

namespace {

namespace json = velmora_core::json;
using projected_test::outcome;
using projected_test::render_spec_ending_with;
using projected_test::render_spec_refusal;
using velmora_projected::BasemapStyleSpec;
using velmora_projected::ContourStyle;
using velmora_projected::ProductVisualMode;
using velmora_projected::WindBarbStyle;
using velmora_render::ContourPattern;

constexpr const char* kRequiredFive =
    R"({"output_path": "out/map.png", "product_key": "t2", "field_units": "K",
        "scale": {"kind": "palette", "palette": "temperature", "levels": [250, 300]},
        "projection": {"map_proj": 1, "truelat1": 30, "truelat2": 60, "stand_lon": -98, "cen_lat": 39}})";

// With only the required five, every optional surface member takes its default: a 1100 by 850
// canvas, a colorbar, no title, the filled-meteorology mode, no basemap, a domain frame and no
// tick step. Contour, overlay and wind barbs stay empty.
TEST(RenderSpecReader, TheFiveRequiredMembersAndEveryDefault) {
  auto spec = velmora_projected::parse_render_spec(kRequiredFive);
  // outcome gives "ok" for a spec that was read and the refusal text otherwise, so a failed read
  // prints its reason.
  ASSERT_TRUE(spec) << outcome(spec);
  EXPECT_EQ(spec->output_path, "out/map.png");
  EXPECT_EQ(spec->product_key, "t2");
  EXPECT_EQ(spec->field_units, "K");
  // The palette scale keeps its levels as given: [250, 300] reads back as {250.0, 300.0}.
  EXPECT_EQ(spec->scale.levels(), (std::vector<double>{250, 300}));
  const auto& surface = spec->surface;
  EXPECT_EQ(surface.projection.map_proj, 1);
  EXPECT_EQ(surface.projection.truelat2, 60.0);
  // cen_lon is optional in the projection and stays empty when the text leaves it out.
  EXPECT_FALSE(surface.projection.cen_lon);
  EXPECT_EQ(surface.canvas_width(), 1100u);
  EXPECT_EQ(surface.canvas_height(), 850u);
  EXPECT_TRUE(surface.shows_colorbar());
  EXPECT_FALSE(surface.has_title());
  EXPECT_EQ(surface.mode(), ProductVisualMode::FilledMeteorology);
  EXPECT_EQ(surface.basemap(), BasemapStyleSpec::None);
  EXPECT_TRUE(surface.draws_domain_frame());
  EXPECT_FALSE(surface.tick_step);
  EXPECT_FALSE(spec->contour);
  EXPECT_FALSE(spec->overlay);
  EXPECT_FALSE(spec->wind_barbs);
}

// Every optional member at once. The text also carries a "comment" key, which the reader skips
// whatever its value. The scale and the projection are in array form, and the enum words are in
// map form, such as {"white": null}, which reads the same as the bare word.
TEST(RenderSpecReader, EveryOptionalMember) {
  auto spec = velmora_projected::parse_render_spec(
      R"({"output_path": "o.png", "product_key": "k", "field_units": "u", "comment": {"any": [1, null]},
          "scale": ["palette", "cape", [0], "Max", null], "projection": [6, null, null, null, null, null],
          "width": 640, "height": 480, "colorbar": false, "tick_step": 5, "title": "",
          "visual_mode": {"panel_member": null}, "basemap_style": {"white": null}, "domain_frame": false,
          "contour": {"levels": []}, "overlay": {"scale": {"kind": "palette", "palette": "uh", "levels": [1]}},
          "wind_barbs": {"stride_x": 1, "stride_y": 2, "color": [0, 0, 0, 255], "width": 1, "length_px": 12}})");
  ASSERT_TRUE(spec) << outcome(spec);
  const auto& surface = spec->surface;
  EXPECT_EQ(surface.canvas_width(), 640u);
  EXPECT_EQ(surface.canvas_height(), 480u);
  EXPECT_FALSE(surface.shows_colorbar());
  // The whole number 5 in the text is read into the floating tick_step.
  EXPECT_EQ(surface.tick_step, 5.0);
  EXPECT_TRUE(surface.has_title());  // an empty title counts
  EXPECT_EQ(surface.mode(), ProductVisualMode::PanelMember);
  EXPECT_EQ(surface.basemap(), BasemapStyleSpec::White);
  EXPECT_FALSE(surface.draws_domain_frame());
  // A contour member with only "levels" is read, with an empty level list and no style.
  ASSERT_TRUE(spec->contour);
  EXPECT_TRUE(spec->contour->levels.empty());
  EXPECT_FALSE(spec->contour->style);
  ASSERT_TRUE(spec->overlay);
  // The overlay text gives only a scale, so its mode falls back to the overlay-analysis mode
  // rather than to the filled mode of the main surface.
  EXPECT_EQ(spec->overlay->mode(), ProductVisualMode::OverlayAnalysis);
  ASSERT_TRUE(spec->wind_barbs);
  EXPECT_EQ(spec->wind_barbs->stride_x, 1u);
  EXPECT_EQ(spec->wind_barbs->length_px, 12.0);
}

// The array form fills members by position in declaration order. The five required ones are
// enough, and fewer is refused with the full element count of 19.
TEST(RenderSpecReader, ArrayFormsByPosition) {
  const std::string five =
      R"(["o.png", "k", "u", {"kind": "palette", "palette": "cape", "levels": [0]}, {"map_proj": 6}])";
  auto spec = velmora_projected::parse_render_spec(five);
  ASSERT_TRUE(spec) << outcome(spec);
  EXPECT_EQ(spec->output_path, "o.png");
  EXPECT_EQ(spec->surface.projection.map_proj, 6);

  const std::string four = R"(["o.png", "k", "u", {"kind": "palette", "palette": "cape", "levels": [0]}])";
  // Four elements stop before the required projection. The read is refused, and the message names
  // the struct's 19 positions rather than five.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(four)),
            render_spec_refusal("invalid length 4, expected struct RenderSpec with 19 elements"));
  // Builds a 20-element array: the five elements without their closing bracket, then 14 nulls
  // bringing the count to 19, then one more value, 1, past the last position.
  std::string twenty = five.substr(0, five.size() - 1);
  for (int i = 0; i < 14; ++i) twenty += ", null";
  twenty += ", 1]";
  // The spec as a whole: no member and no position.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(twenty)), render_spec_refusal("trailing characters"));
}

// One member appended to the required five by render_spec_ending_with, with the outcome expected
// for it.
struct MemberCase {
  const char* key;
  const char* value;
  const char* message;  // nullptr: read
  const char* member;   // the member named after the message; nullptr: the message names it
};

// The number rules judge the text as written. 1200 and 1200.0 are whole numbers, but 1200.5, a
// negative number and the exponent form 1.2e3 are refused, even though 1.2e3 equals 1200. Word
// members take only their lowercase spelling, and a null optional member reads as absent. Messages
// from the number rules name the member path themselves; type and shape messages get their member
// from render_spec_refusal.
TEST(RenderSpecReader, MemberRefusals) {
  const char* const modes =
      "`filled_meteorology`, `upper_air_analysis`, `overlay_analysis`, `severe_diagnostic`, `panel_member`, "
      "`comparison_panel`";
  // The six visual-mode words, in the order the refusal lists them.
  const std::string unknown_mode = std::string("unknown variant `Filled`, expected one of ") + modes;
  // The height 4294967296 is one past 4294967295, the top of the allowed range, so its message
  // states the upper bound as well. projection.map_proj likewise takes only whole numbers from
  // -2147483648 to 2147483647: 1.0 is read and 1.5 is refused.
  const MemberCase cases[] = {
      {"width", "1200", nullptr, nullptr},
      {"width", "1200.0", nullptr, nullptr},  // a whole number written with a zero fraction
      {"width", "1200.5", "width must be a whole number from 0, got 1200.5", nullptr},
      {"width", "1.2e3", "width must be a whole number from 0, got 1.2e3", nullptr},
      {"width", "-1", "width must be a whole number from 0, got -1", nullptr},
      {"height", "4294967296", "height must be a whole number from 0 to 4294967295, got 4294967296", nullptr},
      {"width", "null", nullptr, nullptr},
      {"colorbar", "\"yes\"", "invalid type: string \"yes\", expected a boolean", "colorbar"},
      {"tick_step", "5", nullptr, nullptr},
      {"tick_step", "\"5\"", "tick_step must be a number, got \"5\"", nullptr},
      {"title", "7", "invalid type: integer `7`, expected a string", "title"},
      {"basemap_style", "\"White\"", "unknown variant `White`, expected one of `filled`, `white`, `none`",
       "basemap_style"},
      {"basemap_style", R"({"white": null})", nullptr, nullptr},
      {"basemap_style", "1", "invalid type: integer `1`, expected variant identifier", "basemap_style"},
      {"visual_mode", "\"Filled\"", unknown_mode.c_str(), "visual_mode"},
      {"domain_frame", "0", "invalid type: integer `0`, expected a boolean", "domain_frame"},
      {"contour", R"({"style": null})", "missing field `levels`", "contour"},
      {"contour", "null", nullptr, nullptr},
      {"contour", R"([[1, 2], null])", nullptr, nullptr},
      {"contour", "[]", "invalid length 0, expected struct ContourSpec with 2 elements", "contour"},
      {"overlay", R"({"visual_mode": "overlay_analysis"})", "missing field `scale`", "overlay"},
      {"overlay", "5", "invalid type: integer `5`, expected struct OverlaySpec", "overlay"},
      {"projection", "[6, null, null, null, null]", "invalid length 5, expected struct ProjectionSpec with 6 elements",
       "projection"},
      {"projection", R"({"map_proj": 1.0})", nullptr, nullptr},
      {"projection", R"({"map_proj": 1.5})",
       "projection.map_proj must be a whole number from -2147483648 to 2147483647, got 1.5", nullptr},
      {"projection", R"({"map_proj": 5})", nullptr, nullptr},
      {"projection", R"({"map_proj": -2147483649})",
       "projection.map_proj must be a whole number from -2147483648 to 2147483647, got -2147483649", nullptr},
      {"projection", R"({"cen_lon": 5})", "missing field `map_proj`", "projection"},
      {"projection", "null", "invalid type: null, expected struct ProjectionSpec", "projection"},
  };
  // Each case is placed as the last member of an otherwise complete spec.
  for (const auto& c : cases) {
    const auto spec = render_spec_ending_with(c.key, c.value);
    // A case with no message expects the plain "ok". Otherwise render_spec_refusal builds the full
    // text, adding the member name when the case gives one.
    const std::string expected = c.message ? render_spec_refusal(c.message, c.member) : std::string("ok");
    EXPECT_EQ(outcome(velmora_projected::parse_render_spec(spec.text)), expected) << c.key << ": " << c.value;
  }
}

TEST(RenderSpecReader, WholeTextRefusals) {
  const std::pair<std::string, const char*> cases[] = {
      {"{}", "Invalid projected map render spec: missing field `output_path`"},
      {"", "Invalid projected map render spec: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "Invalid projected map render spec: EOF while parsing a value at line 2 column 1"},
      {"null", "Invalid projected map render spec: invalid type: null, expected struct RenderSpec"},
      {R"({"output_path": "o", "title": null, "title": "x"})",
       "Invalid projected map render spec: duplicate field `title`"},
      {std::string(kRequiredFive) + " {}",
       "Invalid projected map render spec: trailing characters at line 3 column 105"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(outcome(velmora_projected::parse_render_spec(text)), message);
  // Whitespace after the spec, including a tab, a carriage return and a newline, is accepted.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(std::string(kRequiredFive) + " \t\r\n ")), "ok");
}

// A surface spec needs only its projection. Its array form has 12 positions, and the first seven
// are given here, so width comes from the second element and tick_step from the fifth.
TEST(SurfaceSpecReader, ProjectionRequiredOthersOptional) {
  EXPECT_EQ(outcome(velmora_projected::parse_surface_spec("{}")),
            "Invalid projected surface spec: missing field `projection`");
  EXPECT_EQ(outcome(velmora_projected::parse_surface_spec("[]")),
            "Invalid projected surface spec: invalid length 0, expected struct ProjectedSurfaceSpec with 12 elements");
  auto spec = velmora_projected::parse_surface_spec(R"([{"map_proj": 2}, 2400, 1800, true, 2.5, null, "l"])");
  ASSERT_TRUE(spec) << outcome(spec);
  EXPECT_EQ(spec->canvas_width(), 2400u);
  EXPECT_EQ(spec->tick_step, 2.5);
  EXPECT_TRUE(spec->has_title());
  // A render spec's surface members are the surface spec's.
  auto render = velmora_projected::parse_render_spec(kRequiredFive);
  // The surface reader skips the render spec's own members, so the required five also read as a
  // surface spec, and the result equals the render spec's surface.
  auto surface = velmora_projected::parse_surface_spec(kRequiredFive);
  ASSERT_TRUE(render && surface);
  EXPECT_EQ(render->surface, *surface);
}

// A projection spec is read either bare or held in a "projection" member, in object or array form.
// A one-element array is the holder, and a six-element array is the bare spec.
TEST(ProjectionSpecReader, BareOrHeldAndTheHoldersMessage) {
  const std::pair<const char*, int> read[] = {
      {R"({"map_proj": 6})", 6},
      {R"({"projection": {"map_proj": 6}})", 6},
      {R"([{"map_proj": 6}])", 6},
      {R"([3, 10, null, null, null, -40])", 3},
      {R"({"map_proj": 1, "projection": {"map_proj": 6}})", 1},  // the first reading wins
      {kRequiredFive, 1},                                        // any spec with a projection
  };
  // Each text must read to the map_proj listed beside it.
  for (const auto& [text, map_proj] : read) {
    auto spec = velmora_projected::parse_projection_spec(text);
    ASSERT_TRUE(spec) << text << ": " << outcome(spec);
    EXPECT_EQ(spec->map_proj, map_proj) << text;
  }
  // In each refused case the message is the holder's. A bare reading that fails, such as map_proj
  // written as the string "1", is reported as the missing "projection" member. A held projection
  // with a bad map_proj is reported by the number rule under its path.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"truelat1": 30})", "Invalid projection spec: missing field `projection`"},
      {R"({"map_proj": "1"})", "Invalid projection spec: missing field `projection`"},
      {R"({"projection": {"map_proj": "1"}})",
       "Invalid projection spec: projection.map_proj must be a whole number from -2147483648 to 2147483647, got "
       "\"1\""},
      {"[]", "Invalid projection spec: invalid length 0, expected struct ProjectionSpecHolder with 1 element"},
      {"", "Invalid projection spec: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(outcome(velmora_projected::parse_projection_spec(text)), message);
}

// Contour styles and wind-barb styles, each checked inside a complete render spec.
TEST(StyleReader, ContourAndWindBarbStyles) {
  const char* const black = R"({"r": 0, "g": 0, "b": 0, "a": 255})";
  // A contour style text paired with either its refusal or the style it reads to.
  struct StyleCase {
    std::string style;
    const char* message;  // nullptr: read
    const char* member;   // the member named after the message; nullptr: the message names it
    // Left at its default in refusal cases, which never compare it.
    ContourStyle expected = {};
  };
  // Object and array forms both read. A four-element array leaves the pattern Solid and both major
  // members empty, and in the array form the fifth and sixth elements give the pattern and
  // major_every (5 here). The refusals cover a three-element array (the message counts 7
  // positions), null or integer patterns, lowercase "dashed", a Dashed map with a non-null value,
  // a fractional width and a colour written as a string.
  const StyleCase contour[] = {
      {std::string(R"({"color": )") + black + R"(, "width": 2, "labels": true, "show_extrema": false})", nullptr,
       nullptr, ContourStyle{{0, 0, 0, 255}, 2, true, false, ContourPattern::Solid, std::nullopt, std::nullopt}},
      {std::string(R"({"color": )") + black +
           R"(, "width": 1, "labels": false, "show_extrema": true, "pattern": {"Dashed": null}, "major_every": null, "major_width": 3})",
       nullptr, nullptr, ContourStyle{{0, 0, 0, 255}, 1, false, true, ContourPattern::Dashed, std::nullopt, 3u}},
      {std::string("[") + black + ", 1, false, false]", nullptr, nullptr,
       ContourStyle{{0, 0, 0, 255}, 1, false, false, ContourPattern::Solid, std::nullopt, std::nullopt}},
      {std::string("[") + black + R"(, 1, false, false, "Dashed", 5])", nullptr, nullptr,
       ContourStyle{{0, 0, 0, 255}, 1, false, false, ContourPattern::Dashed, 5u, std::nullopt}},
      {std::string(R"({"color": )") + black + R"(, "labels": true, "show_extrema": false})", "missing field `width`",
       "contour.style"},
      {std::string("[") + black + ", 1, false]", "invalid length 3, expected struct ContourStyle with 7 elements",
       "contour.style"},
      {std::string(R"({"pattern": null, "color": )") + black + "}", "expected value", "contour.style.pattern"},
      {std::string(R"({"pattern": 1})"), "expected value", "contour.style.pattern"},
      {std::string(R"({"pattern": "dashed"})"), "unknown variant `dashed`, expected `Solid` or `Dashed`",
       "contour.style.pattern"},
      {std::string(R"({"pattern": {"Dashed": {}}})"), "invalid type: map, expected unit variant",
       "contour.style.pattern"},
      {std::string(R"("solid")"), "invalid type: string \"solid\", expected struct ContourStyle", "contour.style"},
      {std::string(R"({"width": 2.5})"), "contour.style.width must be a whole number from 0, got 2.5", nullptr},
      {std::string(R"({"color": "#000000"})"), "invalid type: string \"#000000\", expected struct Color",
       "contour.style.color"},
  };
  for (const auto& c : contour) {
    // The style sits inside a contour member with one level, so its paths start at contour.style.
    const auto spec = render_spec_ending_with("contour", R"({"levels": [1], "style": )" + c.style + "}");
    auto read = velmora_projected::parse_render_spec(spec.text);
    // Cases that should read must yield a style equal to the expected one; the rest compare the
    // refusal text.
    if (!c.message) {
      ASSERT_TRUE(read) << c.style << ": " << outcome(read);
      ASSERT_TRUE(read->contour && read->contour->style) << c.style;
      EXPECT_EQ(*read->contour->style, c.expected) << c.style;
      continue;
    }
    EXPECT_EQ(outcome(read), render_spec_refusal(c.message, c.member)) << c.style;
  }

  // A complete wind-barb style with all five members.
  const std::string barb =
      std::string(R"({"stride_x": 1, "stride_y": 3, "color": )") + black + R"(, "width": 2, "length_px": 12})";
  auto read = velmora_projected::parse_render_spec(render_spec_ending_with("wind_barbs", barb).text);
  ASSERT_TRUE(read && read->wind_barbs) << outcome(read);
  // The integer 12 in the text is read into the floating length_px as 12.0.
  EXPECT_EQ(*read->wind_barbs, (WindBarbStyle{1, 3, {0, 0, 0, 255}, 2, 12.0}));
  // A member left out is named with every member the style takes, and the defaults, with no position.
  const std::string barb_members_text =
      "Invalid projected map render spec: wind_barbs lacks length_px: it takes stride_x and stride_y (a barb every "
      "so many grid columns and rows, whole numbers from 1), color ({\"r\", \"g\", \"b\", \"a\"}, 0 to 255 each), "
      "width (line width in pixels) and length_px (shaft length in pixels), all five required; without wind_barbs "
      "the barbs are drawn every 8 columns and rows, black, 1 px wide and 20 px long";
  // The object form and the array form, both missing length_px, get the same full text. That text
  // is compared as it stands rather than built with render_spec_refusal.
  for (const std::string& style :
       {std::string(R"({"stride_x": 1, "stride_y": 1, "color": )") + black + R"(, "width": 2})",
        std::string("[1, 1, ") + black + ", 2]"})
    EXPECT_EQ(outcome(velmora_projected::parse_render_spec(render_spec_ending_with("wind_barbs", style).text)),
              barb_members_text)
        << style;
  // A value of the wrong type is refused, with the member named.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(render_spec_ending_with("wind_barbs", "true").text)),
            render_spec_refusal("invalid type: boolean `true`, expected struct WindBarbStyle", "wind_barbs"));
  // A member's number of the wrong form is named by its path, with no position; a stride takes a
  // whole number from 1 (a barb every 0 columns means nothing).
  const std::pair<std::string, const char*> barb_members[] = {
      {R"({"stride_x": -1})", "wind_barbs.stride_x must be a whole number from 1, got -1"},
      {std::string(R"({"stride_x": 0, "stride_y": 3, "color": )") + black + R"(, "width": 2, "length_px": 12})",
       "wind_barbs.stride_x must be a whole number from 1, got 0"},
      {std::string(R"({"stride_x": 2, "stride_y": 0.0, "color": )") + black + R"(, "width": 2, "length_px": 12})",
       "wind_barbs.stride_y must be a whole number from 1, got 0.0"},
      {std::string("[0, 3, ") + black + ", 2, 12]", "wind_barbs.stride_x must be a whole number from 1, got 0"},
      {R"({"length_px": "12"})", "wind_barbs.length_px must be a number, got \"12\""},
  };
  // These messages carry their own paths, so render_spec_refusal gets no member. stride_y 0.0 is
  // refused as written, with "got 0.0".
  for (const auto& [style, message] : barb_members)
    EXPECT_EQ(outcome(velmora_projected::parse_render_spec(render_spec_ending_with("wind_barbs", style).text)),
              render_spec_refusal(message))
        << style;
  // A null wind_barbs member reads as absent, and the spec is accepted.
  EXPECT_EQ(outcome(velmora_projected::parse_render_spec(render_spec_ending_with("wind_barbs", "null").text)), "ok");
}

// Written styles list their members in declaration order and write the pattern as its bare word.
// They leave out major_every and major_width when these are empty, as plain shows. Each style read
// back from its pretty text equals the original. The third style, with width 0 and major_every 0,
// shows that a zero is kept rather than dropped.
TEST(StyleWriter, StylesWrittenAndReadBackEqual) {
  const ContourStyle dashed{{10, 20, 30, 40}, 3, true, false, ContourPattern::Dashed, 4u, 5u};
  EXPECT_EQ(json::to_compact(dashed),
            R"({"color":{"r":10,"g":20,"b":30,"a":40},"width":3,"labels":true,"show_extrema":false,)"
            R"("pattern":"Dashed","major_every":4,"major_width":5})");
  const ContourStyle plain{{0, 0, 0, 255}, 1, false, false, ContourPattern::Solid, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_compact(plain),
            R"({"color":{"r":0,"g":0,"b":0,"a":255},"width":1,"labels":false,"show_extrema":false,"pattern":"Solid"})");
  const WindBarbStyle barbs{4, 5, {1, 2, 3, 4}, 2, 18.5};
  EXPECT_EQ(json::to_compact(barbs),
            R"({"stride_x":4,"stride_y":5,"color":{"r":1,"g":2,"b":3,"a":4},"width":2,"length_px":18.5})");
  for (const auto& style :
       {dashed, plain, ContourStyle{{1, 1, 1, 1}, 0, true, true, ContourPattern::Solid, 0u, std::nullopt}}) {
    // The pretty text makes the reader also go through newlines and indentation.
    auto back = json::read<ContourStyle>(json::to_pretty(style));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, style);
  }
  // The barb length of 18.5 shows that the floating member keeps its fraction through the round
  // trip.
  auto back = json::read<WindBarbStyle>(json::to_pretty(barbs));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, barbs);
}

}  // namespace
