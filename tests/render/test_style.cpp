// Plot style names and environment, presentation presets sampled per family, polygon fills
// and line styles by role with the linework knobs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "../core/models/env_guard.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {
namespace {

using velmora_models::testing::EnvGuard;
using M = ProductVisualMode;
using S = StaticPlotStyle;

// Builds a fully opaque colour, alpha 255, for the table rows.
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// Parsing ignores case, trims surrounding whitespace, including a tab and a newline, and treats
// '-' and '_' alike. An empty or blank name means Baseline. Each style has several aliases. A
// blank inside a name, a doubled separator, a missing separator or an unknown multiplier such as
// 3x is rejected.
TEST(PlotStyleParse, NamesTable) {
  struct Case {
    std::string_view text;
    std::optional<S::Value> want;
  };
  const Case cases[] = {
      {"", S::Baseline},
      {"   ", S::Baseline},
      {"baseline", S::Baseline},
      {"Standard", S::Baseline},
      {"default", S::Baseline},
      {"classic", S::Baseline},
      {"clean", S::CleanAtlas},
      {"atlas", S::CleanAtlas},
      {"  Clean-Atlas  ", S::CleanAtlas},
      {"\tclean_atlas\n", S::CleanAtlas},
      {"fast", S::CleanAtlasFast},
      {"production", S::CleanAtlasFast},
      {"clean-atlas-fast", S::CleanAtlasFast},
      {"quality", S::CleanAtlasQuality},
      {"beauty", S::CleanAtlasQuality},
      {"export", S::CleanAtlasQuality},
      {"quality_2x", S::CleanAtlasQuality},
      {"clean_atlas_quality_2x", S::CleanAtlasQuality},
      {"best", S::CleanAtlasCombined},
      {"presentation", S::CleanAtlasCombined},
      {"atlas_combined", S::CleanAtlasCombined},
      {"ops", S::Operational},
      {"operational", S::Operational},
      {"reference", S::Operational},
      {"OPS-FAST", S::OperationalFast},
      {"operational_fast", S::OperationalFast},
      {"ops_quality", S::OperationalQuality},
      {"operational-quality-2x", S::OperationalQuality},
      {"clean atlas", std::nullopt},  // a blank inside names nothing
      {"clean__atlas", std::nullopt},
      {"opsfast", std::nullopt},
      {"quality_3x", std::nullopt},
      {"\xc3\x89", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = S::parse(c.text);
    // ASSERT stops at the first row whose presence differs, so the deref of c.want in the next
    // lines always has a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << "'" << c.text << "'";
    if (got) {
      EXPECT_EQ(got->value, *c.want) << "'" << c.text << "'";
    }
  }
}

// The four clean-atlas styles and the three operational ones each share one family. Ids are small
// integers: CleanAtlasCombined is 4, OperationalFast is 6, and 8 is out of range.
TEST(PlotStyleParse, FamiliesAndIds) {
  EXPECT_EQ(plot_style_family(S::Baseline), PlotStyleFamily::Baseline);
  for (auto s : {S::CleanAtlas, S::CleanAtlasFast, S::CleanAtlasQuality, S::CleanAtlasCombined}) {
    EXPECT_EQ(plot_style_family(s), PlotStyleFamily::CleanAtlas);
  }
  for (auto s : {S::Operational, S::OperationalFast, S::OperationalQuality}) {
    EXPECT_EQ(plot_style_family(s), PlotStyleFamily::Operational);
  }
  EXPECT_EQ(S::from_id(6)->value, S::OperationalFast);
  EXPECT_FALSE(S::from_id(8).has_value());
  EXPECT_EQ(S(S::CleanAtlasCombined).id(), 4);
}

// An unset variable, an unrecognised name and invalid Unicode all fall back to OperationalFast. An
// empty or blank value parses as Baseline, so setting the variable to nothing is not the same as
// leaving it unset.
TEST(PlotStyleEnv, FromEnvTable) {
  struct Case {
    std::optional<std::string> value;  // nullopt: unset
    S::Value want;
  };
  const Case cases[] = {
      {std::nullopt, S::OperationalFast},
      {"no-such-style", S::OperationalFast},
      {"", S::Baseline},
      {"   ", S::Baseline},
      {"clean", S::CleanAtlas},
      {" Ops-Quality ", S::OperationalQuality},
      {"\xff\xfe", S::OperationalFast},  // not valid Unicode counts as unset
  };
  for (const auto& c : cases) {
    EnvGuard env;
    if (c.value) {
      env.set("VELMORA_PLOT_STYLE", *c.value);
    } else {
      env.unset("VELMORA_PLOT_STYLE");
    }
    EXPECT_EQ(S::from_env().value, c.want) << (c.value ? *c.value : "<unset>");
  }
}

// The alpha scale is clamped to [0.25, 2], so 10 gives 2 and 0.1 gives 0.25. Zero, negative, NaN,
// infinite, empty or unparsable text all give 1. Surrounding blanks are trimmed first.
TEST(LineworkKnobs, AlphaScaleTable) {
  struct Case {
    std::optional<std::string> value;
    float want;
  };
  const Case cases[] = {
      {std::nullopt, 1.0f}, {"0", 1.0f},    {"-1", 1.0f},    {"NaN", 1.0f}, {"inf", 1.0f},
      {"10", 2.0f},         {"0.1", 0.25f}, {" 1.5 ", 1.5f}, {"abc", 1.0f}, {"", 1.0f},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    if (c.value) {
      env.set("VELMORA_LINEWORK_ALPHA_SCALE", *c.value);
    } else {
      env.unset("VELMORA_LINEWORK_ALPHA_SCALE");
    }
    EXPECT_EQ(static_linework_alpha_scale(), c.want) << (c.value ? *c.value : "<unset>");
  }
}

// The width boost takes a whole number with an optional '+' and is capped at 4, so 9 and even the
// overflowing 99999999999 give 4. Negative numbers, fractions, a bare '+' and empty text give 0.
TEST(LineworkKnobs, WidthBoostTable) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t want;
  };
  const Case cases[] = {
      {std::nullopt, 0}, {"+3", 3},  {"9", 4}, {"-1", 0}, {"2.5", 0},
      {"+", 0},          {" 2 ", 2}, {"", 0},  {"4", 4},  {"99999999999", 4},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    if (c.value) {
      env.set("VELMORA_LINEWORK_WIDTH_BOOST", *c.value);
    } else {
      env.unset("VELMORA_LINEWORK_WIDTH_BOOST");
    }
    EXPECT_EQ(static_linework_width_boost(), c.want) << (c.value ? *c.value : "<unset>");
  }
}

// The six metrics, the two page colours and the bar side, sampled per family and mode.
TEST(RenderPresentationPresets, MetricsTable) {
  struct Case {
    S::Value style;
    M mode;
    std::uint32_t side, header, bottom, thickness, gap, inset;
    Rgba canvas, map;
    bool bar_right;
  };
  // Within a family, the four full-page modes share one set of metrics and the panel modes share a
  // smaller set. Baseline changes only the page colours by mode. Operational keeps white pages
  // throughout and places the colour bar on the right only for full-page modes.
  const Case cases[] = {
      {S::Baseline, M::FilledMeteorology, 18, 42, 30, 12, 8, 86, rgb(247, 248, 250), rgb(250, 250, 247), false},
      {S::Baseline, M::UpperAirAnalysis, 18, 42, 30, 12, 8, 86, rgb(246, 247, 249), rgb(238, 235, 227), false},
      {S::Baseline, M::OverlayAnalysis, 18, 42, 30, 12, 8, 86, rgb(255, 255, 255), rgb(255, 255, 255), false},
      {S::Baseline, M::SevereDiagnostic, 18, 42, 30, 12, 8, 86, rgb(247, 248, 249), rgb(252, 253, 251), false},
      {S::Baseline, M::PanelMember, 8, 34, 24, 10, 8, 42, rgb(246, 247, 249), rgb(250, 250, 247), false},
      {S::Baseline, M::ComparisonPanel, 8, 34, 24, 10, 8, 42, rgb(246, 247, 249), rgb(250, 250, 247), false},
      {S::CleanAtlas, M::FilledMeteorology, 18, 44, 36, 12, 10, 104, rgb(246, 248, 250), rgb(249, 250, 248), false},
      {S::CleanAtlasFast, M::UpperAirAnalysis, 18, 44, 36, 12, 10, 104, rgb(246, 248, 250), rgb(242, 244, 243), false},
      {S::CleanAtlasQuality, M::OverlayAnalysis, 18, 44, 36, 12, 10, 104, rgb(246, 248, 250), rgb(250, 251, 252),
       false},
      {S::CleanAtlasCombined, M::SevereDiagnostic, 18, 44, 36, 12, 10, 104, rgb(246, 248, 250), rgb(251, 252, 251),
       false},
      {S::CleanAtlas, M::PanelMember, 10, 36, 28, 11, 9, 50, rgb(246, 248, 250), rgb(249, 250, 248), false},
      {S::CleanAtlasQuality, M::ComparisonPanel, 10, 36, 28, 11, 9, 50, rgb(246, 248, 250), rgb(249, 250, 248), false},
      {S::Operational, M::FilledMeteorology, 20, 52, 8, 16, 8, 54, rgb(255, 255, 255), rgb(255, 255, 255), true},
      {S::OperationalFast, M::SevereDiagnostic, 20, 52, 8, 16, 8, 54, rgb(255, 255, 255), rgb(255, 255, 255), true},
      {S::OperationalQuality, M::UpperAirAnalysis, 20, 52, 8, 16, 8, 54, rgb(255, 255, 255), rgb(255, 255, 255), true},
      {S::OperationalFast, M::PanelMember, 8, 38, 24, 10, 7, 42, rgb(255, 255, 255), rgb(255, 255, 255), false},
      {S::Operational, M::ComparisonPanel, 8, 38, 24, 10, 7, 42, rgb(255, 255, 255), rgb(255, 255, 255), false},
  };
  for (const auto& c : cases) {
    const auto p = RenderPresentation::for_mode_with_style(c.mode, c.style);
    SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " mode " << int(c.mode));
    EXPECT_EQ(p.side_margin, c.side);
    EXPECT_EQ(p.header_min_height, c.header);
    EXPECT_EQ(p.bottom_margin, c.bottom);
    EXPECT_EQ(p.colorbar_thickness, c.thickness);
    EXPECT_EQ(p.colorbar_gap, c.gap);
    EXPECT_EQ(p.colorbar_inset, c.inset);
    EXPECT_EQ(p.canvas_color, c.canvas);
    EXPECT_EQ(p.map_background, c.map);
    EXPECT_EQ(p.colorbar_right, c.bar_right);
    EXPECT_EQ(p.plot_style.value, c.style);
    EXPECT_EQ(p.visual_mode, c.mode);
    // No preset sets a data frame, and every preset left-aligns the title.
    EXPECT_FALSE(p.data_frame.has_value());
    EXPECT_TRUE(p.title_left_aligned);
  }
}

// The chrome colours depend only on the style family. Each expected row is therefore checked
// against all six modes.
TEST(RenderPresentationPresets, ChromeColoursPerFamily) {
  struct Case {
    S::Value style;
    Rgba frame, separator, tick, label;
    bool outline;
    Rgba outline_color, title, subtitle;
  };
  const Case cases[] = {
      {S::Baseline,
       rgb(92, 100, 112),
       {255, 255, 255, 70},
       rgb(92, 100, 112),
       rgb(0, 0, 0),
       false,
       {0, 0, 0, 0},
       rgb(0, 0, 0),
       rgb(0, 0, 0)},
      {S::CleanAtlasFast,
       rgb(76, 86, 100),
       {255, 255, 255, 82},
       rgb(76, 86, 100),
       rgb(44, 52, 64),
       true,
       {46, 56, 68, 118},
       rgb(16, 22, 30),
       rgb(82, 92, 106)},
      {S::OperationalQuality,
       rgb(0, 0, 0),
       {255, 255, 255, 115},
       rgb(0, 0, 0),
       rgb(0, 0, 0),
       true,
       rgb(0, 0, 0),
       rgb(0, 0, 0),
       rgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    // The values 0 to 5 cover every visual mode, relying on the ordinals pinned in the JSON test.
    for (int m = 0; m < 6; ++m) {
      const auto p = RenderPresentation::for_mode_with_style(static_cast<M>(m), c.style);
      SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " mode " << m);
      EXPECT_EQ(p.colorbar_frame_color, c.frame);
      EXPECT_EQ(p.colorbar_separator_color, c.separator);
      EXPECT_EQ(p.colorbar_tick_color, c.tick);
      EXPECT_EQ(p.colorbar_label_color, c.label);
      EXPECT_EQ(p.outline, c.outline);
      EXPECT_EQ(p.outline_color, c.outline_color);
      EXPECT_EQ(p.title_color, c.title);
      EXPECT_EQ(p.subtitle_color, c.subtitle);
    }
  }
}

// Ocean, land and lake roles map to the preset's own fills. Baseline returns no fill (nullopt) for
// ocean and land in the filled and panel modes, but always fills lakes. The Generic role returns
// the caller's colour unchanged in every case.
TEST(RenderPresentationPolygons, FillsTable) {
  const Rgba own{10, 20, 30, 40};
  const std::optional<Rgba> none;
  struct Case {
    S::Value style;
    M mode;
    std::optional<Rgba> ocean, land, lake;
  };
  const Case cases[] = {
      {S::Baseline, M::FilledMeteorology, none, none, rgb(242, 247, 250)},
      {S::Baseline, M::PanelMember, none, none, rgb(242, 247, 250)},
      {S::Baseline, M::ComparisonPanel, none, none, rgb(242, 247, 250)},
      {S::Baseline, M::UpperAirAnalysis, rgb(242, 246, 250), rgb(232, 228, 217), rgb(232, 241, 247)},
      {S::Baseline, M::OverlayAnalysis, rgb(247, 250, 253), rgb(255, 255, 255), rgb(240, 247, 252)},
      {S::Baseline, M::SevereDiagnostic, rgb(246, 250, 253), rgb(252, 252, 249), rgb(239, 246, 251)},
      {S::CleanAtlas, M::FilledMeteorology, rgb(238, 244, 249), rgb(250, 250, 246), rgb(229, 239, 247)},
      {S::CleanAtlasCombined, M::SevereDiagnostic, rgb(238, 244, 249), rgb(250, 250, 246), rgb(229, 239, 247)},
      {S::CleanAtlasFast, M::ComparisonPanel, rgb(238, 244, 249), rgb(250, 250, 246), rgb(229, 239, 247)},
      {S::CleanAtlasQuality, M::UpperAirAnalysis, rgb(238, 243, 247), rgb(245, 245, 240), rgb(228, 238, 246)},
      {S::CleanAtlas, M::OverlayAnalysis, rgb(239, 245, 249), rgb(250, 250, 246), rgb(231, 240, 247)},
      {S::Operational, M::UpperAirAnalysis, rgb(255, 255, 255), rgb(255, 255, 255), rgb(232, 244, 253)},
      {S::OperationalFast, M::PanelMember, rgb(255, 255, 255), rgb(255, 255, 255), rgb(232, 244, 253)},
  };
  for (const auto& c : cases) {
    const auto p = RenderPresentation::for_mode_with_style(c.mode, c.style);
    SCOPED_TRACE(testing::Message() << "style " << int(c.style) << " mode " << int(c.mode));
    EXPECT_EQ(p.polygon_style(PolygonRole::Ocean, own), c.ocean);
    EXPECT_EQ(p.polygon_style(PolygonRole::Land, own), c.land);
    EXPECT_EQ(p.polygon_style(PolygonRole::Lake, own), c.lake);
    EXPECT_EQ(p.polygon_style(PolygonRole::Generic, own), own);  // generic keeps its colour
  }
}

TEST(RenderPresentationLines, BaselineTable) {
  EnvGuard env;
  // Both knobs are set to non-default values. The expected rows match the unboosted baseline
  // colours and widths, which shows the baseline style ignores them.
  env.set("VELMORA_LINEWORK_WIDTH_BOOST", "4");  // not read by the baseline style
  env.set("VELMORA_LINEWORK_ALPHA_SCALE", "2");
  const Rgba own{1, 2, 3, 4};
  struct Case {
    M mode;
    LineRole role;
    LineworkStyle want;
  };
  const Case cases[] = {
      {M::FilledMeteorology, LineRole::Coast, {{22, 26, 32, 220}, 2, true}},
      {M::FilledMeteorology, LineRole::County, {{140, 148, 160, 70}, 1, false}},
      {M::UpperAirAnalysis, LineRole::International, {{68, 76, 86, 255}, 1, true}},
      {M::UpperAirAnalysis, LineRole::County, {{150, 158, 168, 90}, 1, true}},
      {M::OverlayAnalysis, LineRole::Lake, {{60, 66, 74, 160}, 2, true}},
      {M::OverlayAnalysis, LineRole::County, {{142, 151, 162, 150}, 1, true}},
      {M::SevereDiagnostic, LineRole::State, {{46, 54, 64, 170}, 1, true}},
      {M::SevereDiagnostic, LineRole::County, {{126, 134, 143, 90}, 1, false}},
      {M::PanelMember, LineRole::State, {{26, 30, 36, 215}, 2, true}},
      {M::ComparisonPanel, LineRole::Lake, {{68, 76, 86, 145}, 2, true}},
      {M::ComparisonPanel, LineRole::County, {{150, 158, 168, 70}, 1, true}},
      // generic: own colour, width max(w, 1)
      {M::FilledMeteorology, LineRole::Generic, {own, 1, true}},
  };
  for (const auto& c : cases) {
    const auto p = RenderPresentation::for_mode_with_style(c.mode, S::Baseline);
    // With width 0, Generic rows become max(0, 1) = 1. The call after the loop shows that a width
    // of 7 passes through unchanged.
    EXPECT_EQ(p.linework_style(c.role, own, 0), c.want) << int(c.mode) << " " << int(c.role);
  }
  const auto p = RenderPresentation::for_mode_with_style(M::SevereDiagnostic, S::Baseline);
  EXPECT_EQ(p.linework_style(LineRole::Generic, own, 7), (LineworkStyle{own, 7, true}));
}

// One row for the knob tables: boost and scale are the raw environment strings, and width is the
// caller's line width passed to linework_style.
struct KnobCase {
  S::Value style;
  M mode;
  LineRole role;
  Rgba own;
  std::uint32_t width;
  const char* boost;
  const char* scale;
  LineworkStyle want;
};

// Clears VELMORA_SHOW_COUNTIES for each row so that county visibility follows each style's own
// default rather than any ambient setting.
void run_knob_cases(const KnobCase* begin, const KnobCase* end) {
  for (const KnobCase* c = begin; c != end; ++c) {
    EnvGuard env;
    env.unset("VELMORA_SHOW_COUNTIES");
    env.set("VELMORA_LINEWORK_WIDTH_BOOST", c->boost);
    env.set("VELMORA_LINEWORK_ALPHA_SCALE", c->scale);
    const auto p = RenderPresentation::for_mode_with_style(c->mode, c->style);
    EXPECT_EQ(p.linework_style(c->role, c->own, c->width), c->want)
        << "case " << (c - begin) << " style " << int(c->style) << " mode " << int(c->mode) << " role "
        << line_role_name(c->role);
  }
}

TEST(RenderPresentationLines, CleanAtlasTable) {
  const Rgba white{255, 255, 255, 255};
  const Rgba pale{200, 100, 50, 100};
  // For Generic lines the width is min(max(w, 1) + boost, 8), so 10 + 4 gives 8 and 0 gives 1. The
  // 0xFFFFFFFF row shows that adding boost 4 must not wrap around in 32 bits, and it still yields
  // 8. The pale row's alpha of 100 at scale 0.25 becomes 25.
  const KnobCase cases[] = {
      // coastline alpha 255 at scale 1: the cap 148; at scale 2: 296 clamped to 255
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::Coast, white, 1, "0", "1", {{34, 42, 52, 148}, 1, true}},
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::Coast, white, 1, "0", "2", {{34, 42, 52, 255}, 1, true}},
      // scale 0.25 and layer alpha 100: 25
      {S::CleanAtlasFast, M::FilledMeteorology, LineRole::Coast, pale, 5, "0", "0.25", {{34, 42, 52, 25}, 2, true}},
      {S::CleanAtlasQuality, M::SevereDiagnostic, LineRole::Lake, white, 0, "2", "1", {{70, 86, 102, 92}, 3, true}},
      {S::CleanAtlasCombined,
       M::UpperAirAnalysis,
       LineRole::International,
       white,
       3,
       "1",
       "1",
       {{44, 52, 64, 124}, 3, true}},
      {S::CleanAtlas, M::PanelMember, LineRole::State, pale, 2, "0", "1", {{38, 44, 54, 100}, 2, true}},
      // counties: hidden in filled_meteorology only, width boost + 1
      {S::CleanAtlas, M::FilledMeteorology, LineRole::County, white, 3, "2", "1", {{74, 82, 94, 46}, 3, false}},
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::County, white, 3, "0", "1", {{74, 82, 94, 46}, 1, true}},
      // generic: own colour and alpha, min(w1 + B, 8)
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::Generic, pale, 10, "4", "2", {pale, 8, true}},
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::Generic, pale, 0, "0", "0.25", {pale, 1, true}},
      {S::CleanAtlas, M::OverlayAnalysis, LineRole::Generic, pale, 0xFFFFFFFFu, "4", "1", {pale, 8, true}},
  };
  run_knob_cases(std::begin(cases), std::end(cases));
}

// Operational generic lines keep the caller's colour but cap alpha at 150 before scaling, so red's
// 255 becomes 150, or 75 at scale 0.5. Their width is capped at 4. A state border's cap of 160 at
// scale 0.5 becomes 80. County width is min(boost, 3) + 1, so boost 4 gives 4.
TEST(RenderPresentationLines, OperationalTable) {
  const Rgba white{255, 255, 255, 255};
  const Rgba red{200, 10, 20, 255};
  const KnobCase cases[] = {
      // a state border of width 3, boost 0: black, 1 wide and cap 185 in filled_meteorology; on
      // upper-air maps slate grey, 1 wide and cap 160, beneath the isohypses
      {S::Operational, M::UpperAirAnalysis, LineRole::State, white, 3, "0", "1", {{90, 98, 110, 160}, 1, true}},
      {S::Operational, M::FilledMeteorology, LineRole::State, white, 3, "0", "1", {{0, 0, 0, 185}, 1, true}},
      {S::OperationalFast, M::FilledMeteorology, LineRole::Coast, white, 3, "4", "1", {{0, 0, 0, 230}, 4, true}},
      {S::OperationalFast, M::UpperAirAnalysis, LineRole::Coast, white, 2, "0", "1", {{90, 98, 110, 200}, 1, true}},
      {S::OperationalFast,
       M::UpperAirAnalysis,
       LineRole::International,
       white,
       1,
       "2",
       "1",
       {{90, 98, 110, 190}, 3, true}},
      {S::OperationalFast, M::UpperAirAnalysis, LineRole::State, white, 2, "0", "0.5", {{90, 98, 110, 80}, 1, true}},
      {S::OperationalQuality, M::SevereDiagnostic, LineRole::Lake, white, 9, "1", "1", {{72, 142, 196, 125}, 3, true}},
      // counties: min(B, 3) + 1; shown (unset) only in severe_diagnostic
      {S::Operational, M::SevereDiagnostic, LineRole::County, white, 5, "4", "1", {{0, 0, 0, 64}, 4, true}},
      {S::Operational, M::OverlayAnalysis, LineRole::County, white, 5, "0", "1", {{0, 0, 0, 64}, 1, false}},
      // generic: own rgb, alpha capped at 150 and scaled, min(w1 + B, 4)
      {S::Operational, M::OverlayAnalysis, LineRole::Generic, red, 10, "4", "1", {{200, 10, 20, 150}, 4, true}},
      {S::Operational, M::OverlayAnalysis, LineRole::Generic, red, 0, "0", "0.5", {{200, 10, 20, 75}, 1, true}},
  };
  run_knob_cases(std::begin(cases), std::end(cases));
}

// For operational styles, leaving the variable unset shows counties only in severe_diagnostic
// (mode 3). Yes-like values, compared case-insensitively after trimming, show them in every mode.
// Any other text, including empty, hides them everywhere.
TEST(RenderPresentationLines, ShowCountiesSetting) {
  const Rgba own{0, 0, 0, 255};
  struct Case {
    std::optional<std::string> value;
    bool shown[6];  // by mode
  };
  const Case cases[] = {
      {std::nullopt, {false, false, false, true, false, false}},
      {"no", {false, false, false, false, false, false}},
      {"", {false, false, false, false, false, false}},
      {"maybe", {false, false, false, false, false, false}},
      {"  YES ", {true, true, true, true, true, true}},
      {"On", {true, true, true, true, true, true}},
      {"1", {true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    if (c.value) {
      env.set("VELMORA_SHOW_COUNTIES", *c.value);
    } else {
      env.unset("VELMORA_SHOW_COUNTIES");
    }
    for (int m = 0; m < 6; ++m) {
      const auto ops = RenderPresentation::for_mode_with_style(static_cast<M>(m), S::OperationalFast);
      EXPECT_EQ(ops.linework_style(LineRole::County, own, 1).visible, c.shown[m])
          << (c.value ? *c.value : "<unset>") << " mode " << m;
      // the clean-atlas styles ignore the setting
      const auto clean = RenderPresentation::for_mode_with_style(static_cast<M>(m), S::CleanAtlas);
      // CleanAtlas hides counties only in filled_meteorology (mode 0), whatever the variable says.
      EXPECT_EQ(clean.linework_style(LineRole::County, own, 1).visible, m != 0);
    }
  }
}

// Role names are the lowercase enum names, and both role enums use "generic" for their catch-all
// role.
TEST(RenderPresentationLines, RoleNames) {
  EXPECT_EQ(line_role_name(LineRole::Coast), "coast");
  EXPECT_EQ(line_role_name(LineRole::International), "international");
  EXPECT_EQ(line_role_name(LineRole::Generic), "generic");
  EXPECT_EQ(polygon_role_name(PolygonRole::Ocean), "ocean");
  EXPECT_EQ(polygon_role_name(PolygonRole::Lake), "lake");
  EXPECT_EQ(polygon_role_name(PolygonRole::Generic), "generic");
}

}  // namespace
}  // namespace velmora_render
