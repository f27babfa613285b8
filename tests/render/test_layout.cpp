// Canvas layout: the chrome scale, the layout examples as a table, title bands with the
// faces' line heights, degenerate canvases, and the frame aspect of the map rectangle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "../core/models/env_guard.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/layout.hpp"

namespace velmora_render {
namespace {

using velmora_models::testing::EnvGuard;
using M = ProductVisualMode;

// A presentation with the given metrics (the other fields do not matter to the layout).
RenderPresentation metrics(std::uint32_t side, std::uint32_t header, std::uint32_t bottom, std::uint32_t thickness,
                           std::uint32_t gap, std::uint32_t inset, bool bar_right = false) {
  RenderPresentation p;
  p.side_margin = side;
  p.header_min_height = header;
  p.bottom_margin = bottom;
  p.colorbar_thickness = thickness;
  p.colorbar_gap = gap;
  p.colorbar_inset = inset;
  p.colorbar_right = bar_right;
  return p;
}

const RenderPresentation kClean = metrics(18, 44, 36, 12, 10, 104);
const RenderPresentation kOps = metrics(20, 52, 8, 16, 8, 54, true);
const RenderPresentation kBaseline = metrics(18, 42, 30, 12, 8, 86);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ChromeScale, FactorTable) {
  struct Case {
    std::string name;
    ChromeScale scale;
    std::uint32_t w, h;
    float want;  // NaN: stays NaN
  };
  const Case cases[] = {
      {"1100 x 850 automatic: r about 0.93, s = 1", ChromeScale::automatic(), 1100, 850, 1.0f},
      {"2400 x 1800 automatic", ChromeScale::automatic(), 2400, 1800, 2.0f},
      {"4800 x 3600 automatic reaches 3", ChromeScale::automatic(), 4800, 3600, 3.0f},
      {"1500 x 1200 automatic", ChromeScale::automatic(), 1500, 1200,
       static_cast<float>(std::sqrt(1500.0 * 1200.0 / (1200.0 * 900.0)))},
      {"zero canvas counts as 1 x 1", ChromeScale::automatic(1, 1, 0.0f, 10.0f), 0, 0, 1.0f},
      {"zero reference counts as 1 x 1", ChromeScale::automatic(0, 0, 0.0f, 100.0f), 30, 30, 30.0f},
      {"fixed 10 is used as 4", ChromeScale::fixed(10.0f), 100, 100, 4.0f},
      {"fixed 0.1 is used as 0.5", ChromeScale::fixed(0.1f), 100, 100, 0.5f},
      {"fixed 1.5", ChromeScale::fixed(1.5f), 100, 100, 1.5f},
      {"fixed NaN stays NaN", ChromeScale::fixed(kNaN), 100, 100, kNaN},
      // bounds the builders never produce: swapped, or NaN counted as absent
      {"minimum above maximum is swapped", ChromeScale::automatic(1200, 900, 3.0f, 1.0f), 1100, 850, 1.0f},
      {"swapped bounds, large canvas", ChromeScale::automatic(1200, 900, 3.0f, 1.0f), 6000, 4500, 3.0f},
      {"NaN minimum", ChromeScale::automatic(1200, 900, kNaN, 3.0f), 600, 450, 0.5f},
      {"NaN maximum", ChromeScale::automatic(1200, 900, 1.0f, kNaN), 6000, 4500, 5.0f},
      {"both NaN", ChromeScale::automatic(1200, 900, kNaN, kNaN), 2400, 1800, 2.0f},
  };
  for (const auto& c : cases) {
    const float got = c.scale.factor(c.w, c.h);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_FLOAT_EQ(got, c.want) << c.name;
    }
  }
}

// The layout examples without title text (no font metrics involved in the map and bar boxes).
TEST(ComputeLayout, ExamplesTable) {
  struct Case {
    std::string name;
    std::uint32_t w, h;
    bool colorbar;
    RenderPresentation p;
    ChromeScale scale;
    std::array<std::uint32_t, 4> map;  // x, y, width, height
    std::uint32_t bar_x, bar_y, bar_w, bar_h;
    std::uint32_t text_scale;
  };
  const Case cases[] = {
      {"clean atlas at s = 1, bar below",
       1100,
       850,
       true,
       kClean,
       ChromeScale::automatic(),
       {18, 0, 1064, 814},
       122,
       828,
       856,
       12,
       4},
      {"operational at s = 1, bar at the right",
       1100,
       850,
       true,
       kOps,
       ChromeScale::automatic(),
       {20, 0, 982, 842},
       1010,
       0,
       16,
       842,
       4},
      // every metric doubles: (36, 88, 72, 24, 20, 208)
      {"clean atlas at s = 2",
       2400,
       1800,
       true,
       kClean,
       ChromeScale::automatic(),
       {36, 0, 2328, 1728},
       244,
       1756,
       1912,
       24,
       7},
      // without a colour bar the bottom band is min(bottom, 18)
      {"clean atlas without a bar",
       1100,
       850,
       false,
       kClean,
       ChromeScale::automatic(),
       {18, 0, 1064, 832},
       0,
       0,
       0,
       0,
       4},
      {"baseline at s = 3 without a bar: bottom 18, not 90",
       3600,
       2700,
       false,
       kBaseline,
       ChromeScale::automatic(),
       {54, 0, 3492, 2682},
       0,
       0,
       0,
       0,
       10},
      // operational at s = 2: bottom min(16, 18); right = 32 + 16 + 108
      {"operational at s = 2",
       2400,
       1800,
       true,
       kOps,
       ChromeScale::automatic(),
       {40, 0, 2164, 1784},
       2220,
       0,
       32,
       1784,
       7},
      // the bar thickness is at least 8: thickness 2 at s = 1
      {"thin bar is 8 thick",
       1000,
       500,
       true,
       metrics(10, 10, 5, 2, 4, 20),
       ChromeScale::fixed(1.0f),
       {10, 0, 980, 484},
       30,
       488,
       940,
       8,
       4},
      {"fixed 10 lays out at 4",
       4000,
       3000,
       true,
       kClean,
       ChromeScale::fixed(10.0f),
       {72, 0, 3856, 2856},
       488,
       2912,
       3024,
       48,
       12},
      // (9, 22, 18, 6, 5, 52): bottom max(18, 5 + 6 + 10) = 21, thickness max(6, 8)
      {"fixed 0.1 lays out at 0.5",
       1100,
       850,
       true,
       kClean,
       ChromeScale::fixed(0.1f),
       {9, 0, 1082, 829},
       61,
       837,
       978,
       8,
       3},
      // NaN scale: every scaled metric 1; bottom max(1, 1 + 1 + 10) = 12, thickness 8
      {"fixed NaN", 1100, 850, true, kClean, ChromeScale::fixed(kNaN), {1, 0, 1098, 838}, 2, 841, 1096, 8, 3},
      // degenerate canvases: at least 1 x 1, boxes clamped into the canvas
      {"0 x 0", 0, 0, true, kClean, ChromeScale::automatic(), {0, 0, 1, 1}, 0, 1, 1, 12, 4},
      {"1 x 1", 1, 1, true, kOps, ChromeScale::automatic(), {0, 0, 1, 1}, 0, 0, 16, 1, 4},
      {"30 x 20 with a bar below", 30, 20, true, kClean, ChromeScale::automatic(), {18, 0, 1, 1}, 29, 1, 1, 12, 4},
  };
  for (const auto& c : cases) {
    const MapLayout l = compute_layout(c.w, c.h, c.colorbar, false, c.p, c.scale);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l.map_rect(), MapRect::from_origin_size(c.map[0], c.map[1], c.map[2], c.map[3]));
    EXPECT_EQ(l.colorbar_x, c.bar_x);
    EXPECT_EQ(l.colorbar_y, c.bar_y);
    EXPECT_EQ(l.colorbar_width, c.bar_w);
    EXPECT_EQ(l.colorbar_height, c.bar_h);
    EXPECT_EQ(l.text_scale, c.text_scale);
    EXPECT_EQ(l.title_y, 0u);
    EXPECT_EQ(l.subtitle_y, 0u);
  }
}

// With title text the header holds both lines: max(header, g5 + TL + g3 + SL + g5), with TL and
// SL the bold and regular line heights of the faces at the text scale step.
TEST(ComputeLayout, TitleBandTable) {
  struct Case {
    std::uint32_t w, h;
    RenderPresentation p;
    ChromeScale scale;
    std::uint32_t g3, g5, k, header_min;
  };
  const Case cases[] = {
      {1100, 850, kClean, ChromeScale::automatic(), 3, 5, 4, 44},
      {2400, 1800, kClean, ChromeScale::automatic(), 6, 10, 7, 88},
      {1100, 850, kOps, ChromeScale::fixed(1.5f), 5, 8, 6, 78},  // round(4.5) = 5, round(7.5) = 8
      {800, 600, metrics(8, 200, 24, 10, 7, 42), ChromeScale::fixed(1.0f), 3, 5, 4, 200},  // the minimum wins
  };
  for (const auto& c : cases) {
    const std::uint32_t tl = text::line_height(c.k, true, 1.0f);
    const std::uint32_t sl = text::line_height(c.k, false, 1.0f);
    ASSERT_GT(tl, 0u);
    ASSERT_GT(sl, 0u);
    const MapLayout l = compute_layout(c.w, c.h, true, true, c.p, c.scale);
    const std::uint32_t header = std::max(c.header_min, c.g5 + tl + c.g3 + sl + c.g5);
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " header " << header);
    EXPECT_EQ(l.text_scale, c.k);
    EXPECT_EQ(l.map_y, header);
    EXPECT_EQ(l.title_y, c.g5);
    EXPECT_EQ(l.subtitle_y, c.g5 + tl + c.g3);
    const float s = c.scale.factor(c.w, c.h);
    EXPECT_EQ(l.label_height, std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(12.0f * s)), sl + 6));
  }
}

// Without a colour bar, or with the bar at the right, the bottom band is at most 18 pixels.
TEST(ComputeLayout, BottomBandAtMost18WithoutBarBelow) {
  for (float s : {0.5f, 1.0f, 2.0f, 4.0f}) {
    for (const auto& [p, bar] : {std::pair{kBaseline, false}, std::pair{kOps, true}, std::pair{kClean, false}}) {
      const MapLayout l = compute_layout(2000, 1500, bar, false, p, ChromeScale::fixed(s));
      EXPECT_LE(1500u - l.map_y - l.map_height, 18u) << s;
    }
  }
}

// The text scale step ceil(3 s) + 1, clamped to 3..12.
TEST(ComputeLayout, TextScaleStep) {
  struct Case {
    float s;
    std::uint32_t k;
  };
  const Case cases[] = {{0.5f, 3}, {0.6f, 3},  {0.7f, 4},  {1.0f, 4}, {1.01f, 5},
                        {2.0f, 7}, {3.0f, 10}, {3.5f, 12}, {4.0f, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(compute_layout(500, 500, false, false, kClean, ChromeScale::fixed(c.s)).text_scale, c.k) << c.s;
  }
}

TEST(FrameAspect, MatchesTheLayoutOfTheEnvironmentStyle) {
  struct Case {
    const char* style;
    M mode;
    std::uint32_t w, h;
    bool colorbar, title;
  };
  const Case cases[] = {
      {"clean", M::FilledMeteorology, 1100, 850, true, true},
      {nullptr, M::FilledMeteorology, 1100, 850, true, true},  // unset: operational_fast
      {"baseline", M::ComparisonPanel, 600, 450, true, false},
      {"ops", M::OverlayAnalysis, 1600, 1000, false, true},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    if (c.style) {
      env.set("VELMORA_PLOT_STYLE", c.style);
    } else {
      env.unset("VELMORA_PLOT_STYLE");
    }
    const auto style = c.style ? *StaticPlotStyle::parse(c.style) : StaticPlotStyle{StaticPlotStyle::OperationalFast};
    const MapLayout l =
        compute_layout(c.w, c.h, c.colorbar, c.title, RenderPresentation::for_mode_with_style(c.mode, style),
                       ChromeScale::automatic());
    const MapFrameAspect got = map_frame_aspect_ratio_for_mode_with_chrome_scale(c.mode, c.w, c.h, c.colorbar, c.title,
                                                                                 ChromeScale::automatic());
    EXPECT_EQ(got.height, l.map_height) << (c.style ? c.style : "<unset>");
    EXPECT_DOUBLE_EQ(got.ratio, static_cast<double>(l.map_width) / l.map_height);
  }
  // the clean-atlas example: 1064 / 814 without title text
  EnvGuard env;
  env.set("VELMORA_PLOT_STYLE", "clean");
  const MapFrameAspect clean = map_frame_aspect_ratio_for_mode_with_chrome_scale(M::FilledMeteorology, 1100, 850, true,
                                                                                 false, ChromeScale::automatic());
  EXPECT_EQ(clean, (MapFrameAspect{814, 1064.0 / 814.0}));
}

TEST(FrameAspect, DomainFrameShortensTheMapAboveABarBelow) {
  EnvGuard env;
  env.set("VELMORA_PLOT_STYLE", "clean");
  const auto p = RenderPresentation::for_mode_with_style(M::FilledMeteorology, StaticPlotStyle::CleanAtlas);
  const MapLayout l = compute_layout(1100, 850, true, false, p, ChromeScale::automatic());
  // limit = bar y - label band - 6 x step; bottom = map y + height - 1
  const std::uint32_t limit = l.colorbar_y - l.label_height - 6 * l.text_scale;
  const std::uint32_t bottom = l.map_y + l.map_height - 1;
  ASSERT_LT(limit, bottom);
  const std::uint32_t want = l.map_height - (bottom - limit);
  const auto framed = map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
      M::FilledMeteorology, 1100, 850, true, false, true, ChromeScale::automatic());
  EXPECT_EQ(framed, (MapFrameAspect{want, 1064.0 / want}));
  // frame off, or no colour bar: the plain layout
  EXPECT_EQ(map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(M::FilledMeteorology, 1100, 850, true,
                                                                               false, false, ChromeScale::automatic()),
            (MapFrameAspect{814, 1064.0 / 814.0}));
  const MapLayout no_bar = compute_layout(1100, 850, false, false, p, ChromeScale::automatic());
  EXPECT_EQ(map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(M::FilledMeteorology, 1100, 850, false,
                                                                               false, true, ChromeScale::automatic())
                .height,
            no_bar.map_height);
  // a bar at the right (operational styles) is never in the way
  env.set("VELMORA_PLOT_STYLE", "ops");
  EXPECT_EQ(map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(M::FilledMeteorology, 1100, 850, true,
                                                                               false, true, ChromeScale::automatic()),
            (MapFrameAspect{842, 982.0 / 842.0}));
  // a tiny canvas keeps a height of at least 1
  env.set("VELMORA_PLOT_STYLE", "clean");
  EXPECT_EQ(map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(M::FilledMeteorology, 40, 30, true, true,
                                                                               true, ChromeScale::automatic())
                .height,
            1u);
}

}  // namespace
}  // namespace velmora_render
