// Map chrome and colour bar: the tick table (automatic 1-2-5 steps, given steps, and the steps
// that fall back to the automatic ticks), ticks without accumulated sums, tick-label placement,
// title shortening, the smooth colour, separators and titles on a drawn canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/grid_bounds.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/request.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> range(double first, double step, int count) {
  std::vector<double> out;
  for (int k = 0; k < count; ++k) out.push_back(first + k * step);
  return out;
}

// ---- Ticks, one table -----------------------------------------------------------------------

struct TickCase {
  const char* name;
  double first, last;
  std::optional<double> step;
  std::vector<double> ticks;
};

class TickTable : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTable, Ticks) {
  const TickCase& c = GetParam();
  EXPECT_EQ(colorbar_ticks(c.first, c.last, c.step), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Colorbar, TickTable,
    ::testing::Values(
        // Automatic: raw (last - first) / 10, magnitude 10^floor(log10 raw), n = raw / magnitude.
        TickCase{"auto_0_4000", 0, 4000, std::nullopt, range(0, 500, 9)},        // raw 400, n 4 -> 500
        TickCase{"auto_minus10_10", -10, 10, std::nullopt, range(-10, 2, 11)},   // raw 2 -> 2
        TickCase{"auto_n_below_1_5", 0, 12, std::nullopt, range(0, 1, 13)},      // raw 1.2 -> 1
        TickCase{"auto_n_below_7_5", 0, 70, std::nullopt, range(0, 5, 15)},      // raw 7 -> 5
        TickCase{"auto_n_from_7_5", 0, 80, std::nullopt, range(0, 10, 9)},       // raw 8 -> 10
        TickCase{"auto_start_rounded_up", 3, 47, std::nullopt, range(5, 5, 9)},  // ceil(3 / 5) 5
        TickCase{"auto_single_value", 5, 5, std::nullopt, {5}}, TickCase{"auto_reversed", 5, 1, std::nullopt, {5}},
        // A given step: first + k step while at most last + 0.01 step.
        TickCase{"step_0_500_250", 0, 500, 250.0, {0, 250, 500}},
        TickCase{"step_0_497_250", 0, 497, 250.0, {0, 250}},  // 500 > 497 + 2.5
        TickCase{"step_within_hundredth", 0, 498, 200.0, {0, 200, 400}},
        TickCase{"step_1000_ticks_kept", 0, 999, 1.0, range(0, 1, 1000)},
        // Steps that are not used: the automatic ticks instead.
        TickCase{"step_nan", 0, 4000, kNaN, range(0, 500, 9)}, TickCase{"step_inf", 0, 4000, kInf, range(0, 500, 9)},
        TickCase{"step_zero", 0, 4000, 0.0, range(0, 500, 9)},
        TickCase{"step_negative", 0, 4000, -250.0, range(0, 500, 9)},
        TickCase{"step_1001_ticks", 0, 1000, 1.0, range(0, 100, 11)},
        TickCase{"step_tiny", 0, 4000, 1e-300, range(0, 500, 9)},
        // Non-finite levels: no ticks.
        TickCase{"levels_nan", kNaN, 10, std::nullopt, {}}, TickCase{"levels_inf", 0, kInf, 5.0, {}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Ticks are first + k x step: the 1000th tick of 0.1 steps is 999 x 0.1, where a running sum
// of 0.1 has drifted away from it.
TEST(ColorbarTicks, NoAccumulatedSums) {
  const std::vector<double> ticks = colorbar_ticks(0.0, 99.9, 0.1);
  ASSERT_EQ(ticks.size(), 1000u);
  double running = 0.0;
  for (int k = 0; k < 999; ++k) running += 0.1;
  EXPECT_EQ(ticks[999], 999 * 0.1);
  EXPECT_NE(ticks[999], running);  // the drift the product form avoids
  EXPECT_EQ(colorbar_ticks(-40.0, 40.0, 0.3)[200], -40.0 + 200 * 0.3);
}

// ---- Tick labels ----------------------------------------------------------------------------

TEST(ColorbarLabels, VerticalKeepsTheUpperOfTwoCloseLabels) {
  // Bar 20 x 200 at (100, 50); line height 16, step 3: a label is kept when its top lies more
  // than 6 pixels below the last label's bottom (top + 16).
  const auto bar = ColorbarRect::from_origin_size(100, 50, 20, 200);
  // rel 1 -> top clamped to 50; rel 0.89 -> centre round(22 + 50) = 72 - 8 = 64: 64 - 66 is not
  // > 6, dropped; rel 0.85 -> 80 - 8 = 72: 72 - 66 = 6, not more, dropped; rel 0.84 -> round(32)
  // + 50 - 8 = 74 kept; rel 0 -> bottom clamp 250 - 16 = 234.
  const std::vector<double> rels = {0.0, 0.84, 0.85, 0.89, 1.0};
  const auto got = colorbar_vertical_labels(bar, rels, 16, 3);
  const std::vector<ColorbarLabel> want = {{4, 138, 50}, {1, 138, 74}, {0, 138, 234}};
  EXPECT_EQ(got, want);
}

TEST(ColorbarLabels, HorizontalSkipsWideAndCrowdedLabels) {
  // Bar 300 x 12 at (50, 400), label band 20, step 2 (labels need a 12 pixel gap).
  const auto bar = ColorbarRect::from_origin_size(50, 400, 300, 12);
  const std::vector<double> rels = {0.0, 0.05, 0.5, 0.55, 1.0, 0.7};
  const std::vector<std::uint32_t> widths = {20, 20, 20, 20, 20, 301};
  const auto got = colorbar_horizontal_labels(bar, rels, widths, 20, 2);
  // 0: left clamp 50; 0.05 -> 65 - 10 = 55 too close; 0.5 -> 190; 0.55 -> 215 - 10 = 205 too
  // close; 1.0 -> 350 - 10 = 340 clamped to 330; the 301-wide label is wider than the bar.
  const std::vector<ColorbarLabel> want = {{0, 50, 380}, {2, 190, 380}, {4, 330, 380}};
  EXPECT_EQ(got, want);
}

// ---- Text shortening and smooth colour ------------------------------------------------------

TEST(EllipsizeTextToWidth, TitleCases) {
  const std::string title = "Surface-based CAPE and storm motion";
  const std::uint32_t full = text::measure_text(title, 3, true, 1.0f);
  const std::uint32_t dots = text::measure_text("...", 3, true, 1.0f);
  EXPECT_EQ(ellipsize_text_to_width(title, full, 3, true), title);
  const std::string cut = ellipsize_text_to_width(title, full / 2, 3, true);
  EXPECT_TRUE(cut.ends_with("...")) << cut;
  EXPECT_LE(text::measure_text(cut, 3, true, 1.0f), full / 2);
  EXPECT_TRUE(title.starts_with(cut.substr(0, cut.size() - 3)));
  EXPECT_EQ(ellipsize_text_to_width(title, dots - 1, 3, true), "...");
  EXPECT_EQ(ellipsize_text_to_width(title, 0, 3, true), "...");
}

TEST(SmoothColorAtRel, Interpolation) {
  const std::vector<double> levels = {0.0, 10.0, 20.0};
  const std::vector<Rgba> colors = {{0, 0, 0, 255}, {100, 200, 50, 255}, {200, 0, 0, 0}};
  EXPECT_EQ(smooth_color_at_rel(levels, colors, 0.0), colors[0]);
  EXPECT_EQ(smooth_color_at_rel(levels, colors, -1.0), colors[0]);
  EXPECT_EQ(smooth_color_at_rel(levels, colors, 2.0), colors[2]);
  EXPECT_EQ(smooth_color_at_rel(levels, colors, 0.25), (Rgba{50, 100, 25, 255}));
  EXPECT_EQ(smooth_color_at_rel(levels, colors, 0.75), (Rgba{150, 100, 25, 128}));  // 127.5 rounds up
  EXPECT_EQ(smooth_color_at_rel(levels, colors, kNaN), Rgba{});                     // NaN channels saturate to 0
  EXPECT_EQ(smooth_color_at_rel(std::vector<double>{5.0, 5.0}, colors, 0.5), Rgba{});
  EXPECT_EQ(smooth_color_at_rel(std::vector<double>{kNaN, 5.0}, colors, 0.5), Rgba{});
  EXPECT_EQ(smooth_color_at_rel(levels, std::vector<Rgba>{}, 0.5), Rgba{});
  EXPECT_EQ(smooth_color_at_rel(levels, std::vector<Rgba>{colors[1]}, 0.9), colors[1]);
}

// ---- Units, boxes and the colours of the bar ---------------------------------------------

RenderOpts bar_options(std::vector<double> levels, StaticPlotStyle style, ProductVisualMode mode) {
  RenderOpts o;
  const std::vector<Rgba> palette(levels.size() - 1, Rgba{200, 200, 200, 255});
  o.colormap = LeveledColormap::from_palette_with_options(palette, levels, ExtendMode::Neither, std::nullopt, {});
  o.presentation = RenderPresentation::for_mode_with_style(mode, style);
  o.width = 800;
  o.height = 600;
  o.show_colorbar = true;
  return o;
}

// The unit every bar names, from the field's units as products write them.
TEST(ColorbarUnits, LabelTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"degF", "\u00b0F"},
      {"degC", "\u00b0C"},
      {"J/kg", "J/kg"},
      {"kt", "kt"},
      {"dBZ", "dBZ"},
      {"in", "in"},
      {"hPa", "hPa"},
      {"K", "K"},
      {"%", "%"},
      {"m^2/s^2", "m\u00b2/s\u00b2"},
      {"degC/km", "\u00b0C/km"},
      {"degC/hr", "\u00b0C/h"},
      {"10^-5 s^-1", "10\u207b\u2075 s\u207b\u00b9"},
      {"ug/m^3", "\u00b5g/m\u00b3"},
      {"km^-2 day^-1", "km\u207b\u00b2 day\u207b\u00b9"},
      {" mi ", "mi"},
      {"m s**-1", "m s\u207b\u00b9"},  // netCDF attribute style
      {"a^b", "a^b"},                  // a caret without a power stays
      // Quantities without a unit name none.
      {"", ""},
      {"dimensionless", ""},
      {"index", ""},
      {"ratio", ""},
      {"0/1", ""},
      {"fraction", ""},
  };
  for (const auto& [units, label] : cases) EXPECT_EQ(colorbar_unit_label(units), label) << units;
}

request::Field2D unit_field(std::string units) {
  auto grid = request::LatLonGrid::make(2, 2, {40.0f, 40.0f, 39.0f, 39.0f}, {-100.0f, -99.0f, -100.0f, -99.0f});
  auto field = request::Field2D::make("f", units, std::move(*grid), {0.0f, 1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(field.has_value());
  return std::move(*field);
}

MapRenderRequest scale_request(DiscreteColorScale scale, bool boxes, bool smooth) {
  MapRenderRequest r = MapRenderRequest::for_palette_fill(unit_field("in"), WeatherPalette::Precip, {}, scale.extend);
  r.color_scale = ColorScale::discrete(std::move(scale));
  r.colorbar_boxes = boxes;
  r.colorbar_smooth = smooth;
  r.fill_density = 4;
  r.fill_min_levels = 2;
  r.palette_factor = 4;
  return r;
}

std::vector<Rgba> ramp(std::size_t n) {
  std::vector<Rgba> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(40 + 200 * i / std::max<std::size_t>(n - 1, 1));
    out.push_back({v, static_cast<std::uint8_t>(255 - v), 120, 255});
  }
  return out;
}

// Where the map paints a value, the bar shows that colour: one box per level for uneven sets
// and categories, whatever the plot style does to the fill, and nothing where the map paints
// nothing (below the threshold).
TEST(Colorbar, BarColourIsTheFillColourPerLevel) {
  DiscreteColorScale rain;  // categorical rain: 0 no, 1 yes, nothing painted below 0.5
  rain.levels = {0.0, 0.5, 1.0};
  rain.colors = {Rgba::from_hex("#f2f2f2"), Rgba::from_hex("#d82222")};
  rain.threshold = 0.5;
  DiscreteColorScale qpf;  // uneven totals over a long palette
  qpf.levels = {0.01, 0.05, 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 15.0};
  qpf.colors = ramp(60);
  qpf.threshold = 0.01;
  qpf.extend = ExtendMode::Max;
  DiscreteColorScale even;  // even steps
  even.levels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  even.colors = ramp(9);
  even.extend = ExtendMode::Both;
  for (const StaticPlotStyle style :
       {StaticPlotStyle{StaticPlotStyle::Baseline}, StaticPlotStyle{StaticPlotStyle::OperationalFast}}) {
    for (const DiscreteColorScale* scale : {&rain, &qpf, &even}) {
      SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(style.value) << ", " << scale->levels.size()
                                      << " levels");
      const RenderOpts o = colour_options_for(scale_request(*scale, true, true), style);
      EXPECT_FALSE(colorbar_scale(o).smooth);
      const std::size_t n = scale->levels.size() - 1;
      for (std::size_t i = 0; i < n; ++i) {
        const double lo = scale->levels[i];
        const double hi = scale->levels[i + 1];
        const std::optional<Rgba> bar = colorbar_color_at(o, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        EXPECT_EQ(bar, o.colormap.color_for_value(lo)) << "box " << i;
        EXPECT_EQ(bar, o.colormap.color_for_value((lo + hi) / 2)) << "box " << i;
        EXPECT_EQ(bar, o.colormap.color_for_value(hi - 1e-9 * (hi - lo))) << "box " << i;
      }
    }
  }
  // Categorical rain: the "no" box is blank as the map is, the "yes" box the rain red.
  const RenderOpts o =
      colour_options_for(scale_request(rain, true, true), StaticPlotStyle{StaticPlotStyle::OperationalFast});
  EXPECT_EQ(colorbar_color_at(o, 0.25), std::nullopt);
  EXPECT_EQ(colorbar_color_at(o, 0.75), Rgba::from_hex("#d82222"));
  EXPECT_EQ(o.colormap.color_for_value(1.0), Rgba::from_hex("#d82222"));
  // A bar in proportion, smooth or not, shows the fill's colours too: blank below the threshold,
  // the painted colour above it (not one spread between the two categories).
  for (const bool smooth : {true, false}) {
    const RenderOpts linear =
        colour_options_for(scale_request(rain, false, smooth), StaticPlotStyle{StaticPlotStyle::OperationalFast});
    EXPECT_EQ(colorbar_color_at(linear, 0.25), std::nullopt);
    EXPECT_EQ(colorbar_color_at(linear, 0.99), linear.colormap.color_for_value(0.995));
    EXPECT_EQ(colorbar_color_at(linear, 1.0), Rgba::from_hex("#d82222"));
    for (double rel = 0.0; rel <= 1.0; rel += 0.05)
      EXPECT_EQ(colorbar_color_at(linear, rel), linear.colormap.color_for_value(*colorbar_value_at(linear, rel)));
  }
}

// Boxes: every level a tick at its box edge, labelled with the level as written.
TEST(Colorbar, BoxesLabelEveryLevel) {
  DiscreteColorScale qpf;
  qpf.levels = {0.01, 0.05, 0.1, 0.25, 1.0, 2.5, 15.0};
  qpf.colors = ramp(6);
  const RenderOpts o = colour_options_for(scale_request(qpf, true, false), StaticPlotStyle{StaticPlotStyle::Baseline});
  const ColorbarScale bar = colorbar_scale(o);
  ASSERT_TRUE(bar.boxes);
  const std::vector<std::string> labels = {"0.01", "0.05", "0.1", "0.25", "1", "2.5", "15"};
  ASSERT_EQ(bar.ticks.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(bar.ticks[i].label, labels[i]);
    EXPECT_DOUBLE_EQ(bar.ticks[i].rel, static_cast<double>(i) / 6.0);
    EXPECT_DOUBLE_EQ(bar.stops[i], static_cast<double>(i) / 6.0);
  }
  EXPECT_EQ(o.colorbar_units, "in");
  // Within a box the bar stands for values linearly between its two levels.
  EXPECT_DOUBLE_EQ(*colorbar_value_at(o, 4.5 / 6.0), 1.75);
  // Without boxes the same levels sit in proportion to their values.
  const RenderOpts linear =
      colour_options_for(scale_request(qpf, false, false), StaticPlotStyle{StaticPlotStyle::Baseline});
  EXPECT_NEAR(colorbar_scale(linear).stops[5], (2.5 - 0.01) / (15.0 - 0.01), 1e-12);
}

// The unit is drawn beside the bar: right of a horizontal bar, above a vertical one, and
// nowhere when the quantity has no unit.
TEST(Colorbar, UnitDrawnBesideTheBar) {
  for (const StaticPlotStyle style :
       {StaticPlotStyle{StaticPlotStyle::Baseline}, StaticPlotStyle{StaticPlotStyle::Operational}}) {
    RenderOpts o = bar_options({0, 1, 2}, style, ProductVisualMode::FilledMeteorology);
    const MapLayout l = compute_layout(o.width, o.height, true, true, o.presentation, o.chrome_scale);
    Canvas without(o.width, o.height, kWhite);
    draw_chrome_and_colorbar(without, l, o, nullptr, std::nullopt, std::nullopt, false);
    o.colorbar_units = "\u00b0F";
    Canvas with(o.width, o.height, kWhite);
    draw_chrome_and_colorbar(with, l, o, nullptr, std::nullopt, std::nullopt, false);
    std::int64_t changed = 0;
    for (std::uint32_t y = 0; y < o.height; ++y) {
      for (std::uint32_t x = 0; x < o.width; ++x) {
        if (with.pixel(x, y) == without.pixel(x, y)) continue;
        ++changed;
        if (o.presentation.colorbar_right) {
          EXPECT_LT(y, l.colorbar_y) << x;  // above the bar
          EXPECT_GE(x, l.colorbar_x) << y;
        } else {
          EXPECT_GE(x, l.colorbar_x + l.colorbar_width) << y;  // right of the bar
          EXPECT_LT(y, l.colorbar_y + l.colorbar_height + 4) << x;
        }
      }
    }
    EXPECT_GT(changed, 10) << "the unit is drawn";
  }
}

// A unit wider than the label column right of a vertical bar (vorticity's, smoke's) moves left
// and keeps the tick labels' margin from the canvas edge instead of touching it.
TEST(Colorbar, WideUnitKeepsTheRightMargin) {
  for (const char* units : {"10\u207b\u2075 s\u207b\u00b9", "\u00b5g/m\u00b3", "m\u00b2/s\u00b2"}) {
    RenderOpts o =
        bar_options({0, 1, 2}, StaticPlotStyle{StaticPlotStyle::Operational}, ProductVisualMode::FilledMeteorology);
    ASSERT_TRUE(o.presentation.colorbar_right);
    const MapLayout l = compute_layout(o.width, o.height, true, true, o.presentation, o.chrome_scale);
    Canvas without(o.width, o.height, kWhite);
    draw_chrome_and_colorbar(without, l, o, nullptr, std::nullopt, std::nullopt, false);
    o.colorbar_units = units;
    Canvas with(o.width, o.height, kWhite);
    draw_chrome_and_colorbar(with, l, o, nullptr, std::nullopt, std::nullopt, false);
    std::int64_t rightmost = -1;
    for (std::uint32_t y = 0; y < l.colorbar_y; ++y) {
      for (std::uint32_t x = 0; x < o.width; ++x) {
        if (with.pixel(x, y) != without.pixel(x, y)) rightmost = std::max<std::int64_t>(rightmost, x);
      }
    }
    ASSERT_GE(rightmost, 0) << units << " is drawn";
    EXPECT_LE(rightmost, std::int64_t{o.width} - 1 - 2 * std::int64_t{l.text_scale}) << units;
  }
}

// ---- Drawn chrome ---------------------------------------------------------------------------

// Interior columns of the bar's middle row whose colour is not the fill colour: the separators.
int separator_columns(const Canvas& c, const MapLayout& l) {
  const std::uint32_t row = l.colorbar_y + l.colorbar_height / 2;
  int n = 0;
  for (std::uint32_t x = l.colorbar_x + 1; x + 1 < l.colorbar_x + l.colorbar_width; ++x)
    n += c.pixel(x, row) != Rgba{200, 200, 200, 255};
  return n;
}

TEST(Colorbar, SeparatorsAtInteriorLevels) {
  for (const auto& [levels, separators] :
       std::vector<std::pair<std::vector<double>, int>>{{{0, 4}, 0}, {{0, 1, 2, 3, 4}, 3}}) {
    const RenderOpts o = bar_options(levels, StaticPlotStyle::Baseline, ProductVisualMode::FilledMeteorology);
    const MapLayout l = compute_layout(o.width, o.height, true, false, o.presentation, o.chrome_scale);
    Canvas c(o.width, o.height, kWhite);
    draw_chrome_and_colorbar(c, l, o, nullptr, std::nullopt, std::nullopt, false);
    EXPECT_EQ(separator_columns(c, l), separators) << levels.size();
    // The separator at level 2 (rel 0.5) blends the presentation's tint over the fill.
    if (separators == 3) {
      const std::uint32_t col = l.colorbar_x + static_cast<std::uint32_t>(std::round(0.5 * l.colorbar_width));
      const Rgba px = c.pixel(col, l.colorbar_y + l.colorbar_height / 2);
      const Rgba tint = o.presentation.colorbar_separator_color;
      const double a = tint.a / 255.0;
      EXPECT_EQ(px.r, static_cast<std::uint8_t>(std::round(200 * (1 - a) + tint.r * a)));
      EXPECT_EQ(px.a, 255);
    }
    // The outline on the bar's first row.
    EXPECT_EQ(c.pixel(l.colorbar_x + 5, l.colorbar_y), o.presentation.colorbar_frame_color);
  }
}

TEST(Colorbar, BlankWhenLevelsDoNotSpanARange) {
  RenderOpts o = bar_options({0, 1}, StaticPlotStyle::Baseline, ProductVisualMode::FilledMeteorology);
  o.colormap.colorbar_levels = {3.0, 3.0};
  const MapLayout l = compute_layout(o.width, o.height, true, false, o.presentation, o.chrome_scale);
  Canvas c(o.width, o.height, kWhite);
  draw_chrome_and_colorbar(c, l, o, nullptr, std::nullopt, std::nullopt, false);
  EXPECT_EQ(c.pixel(l.colorbar_x + 5, l.colorbar_y + l.colorbar_height / 2), Rgba{});
}

TEST(Titles, NarrowAreaShowsDots) {
  RenderOpts o = bar_options({0, 1}, StaticPlotStyle::Baseline, ProductVisualMode::FilledMeteorology);
  o.show_colorbar = false;
  o.title = "A title far too long for the map";
  MapLayout l = compute_layout(o.width, o.height, false, true, o.presentation, o.chrome_scale);
  l.map_width = 4;  // narrower than "..."
  Canvas c(o.width, o.height, kWhite);
  draw_chrome_and_colorbar(c, l, o, nullptr, std::nullopt, std::nullopt, false);
  Canvas want(o.width, o.height, kWhite);
  text::draw_text_inner(want, "...", static_cast<std::int32_t>(l.map_x), static_cast<std::int32_t>(l.title_y),
                        o.presentation.title_color, l.text_scale, true, 1.0f);
  EXPECT_EQ(c, want);
}

TEST(Titles, OperationalSubtitlesLeftCentreRight) {
  RenderOpts o = bar_options({0, 1}, StaticPlotStyle::Operational, ProductVisualMode::FilledMeteorology);
  o.show_colorbar = false;
  o.title = "  Title  ";
  o.subtitle_left = " left ";
  o.subtitle_center = "centre";
  o.subtitle_right = "right";
  const MapLayout l = compute_layout(o.width, o.height, false, true, o.presentation, o.chrome_scale);
  Canvas c(o.width, o.height, kWhite);
  draw_chrome_and_colorbar(c, l, o, nullptr, std::nullopt, std::nullopt, false);
  Canvas want(o.width, o.height, kWhite);
  const auto step = l.text_scale;
  const auto x0 = static_cast<std::int32_t>(l.map_x);
  const auto right = static_cast<std::int32_t>(l.map_x + l.map_width);
  const auto centre = static_cast<std::int32_t>(l.map_x + l.map_width / 2);
  const auto ty = static_cast<std::int32_t>(l.title_y);
  const auto sy = static_cast<std::int32_t>(l.subtitle_y);
  text::draw_text_inner(want, "Title", x0, ty, o.presentation.title_color, step, true, 1.0f);
  text::draw_text_inner(want, "left", x0, sy, o.presentation.subtitle_color, step, false, 1.0f);
  const auto wc = static_cast<std::int32_t>(text::measure_text("centre", step, false, 1.0f));
  text::draw_text_inner(want, "centre", centre - wc / 2, sy, o.presentation.subtitle_color, step, false, 1.0f);
  const auto wr = static_cast<std::int32_t>(text::measure_text("right", step, false, 1.0f));
  text::draw_text_inner(want, "right", right - wr, sy, o.presentation.subtitle_color, step, false, 1.0f);
  // The operational pixel border around the map.
  const std::int64_t mx = l.map_x, my = l.map_y, mx1 = mx + l.map_width - 1, my1 = my + l.map_height - 1;
  for (std::int64_t x = mx; x <= mx1; ++x) {
    want.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(my), o.presentation.outline_color);
    want.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(my1), o.presentation.outline_color);
  }
  for (std::int64_t y = my; y <= my1; ++y) {
    want.set_pixel(static_cast<std::uint32_t>(mx), static_cast<std::uint32_t>(y), o.presentation.outline_color);
    want.set_pixel(static_cast<std::uint32_t>(mx1), static_cast<std::uint32_t>(y), o.presentation.outline_color);
  }
  EXPECT_EQ(c, want);
}

// The projected domain's outline: the grid's outer ring when every ring point is valid, the box
// of the valid points when one is not, the map rectangle without a projected list.
TEST(Borders, DomainOutlineRingBoxOrMapRectangle) {
  RenderOpts o = bar_options({0, 1}, StaticPlotStyle::Baseline, ProductVisualMode::FilledMeteorology);
  o.show_colorbar = false;
  o.width = 200;
  o.height = 200;
  const Rgba red{255, 0, 0, 255};
  o.presentation.data_frame = LineworkStyle{red, 1, true};
  o.projected_grid = overlay::ProjectedGrid{{}, {}, 2, 3};  // ny 2, nx 3
  MapLayout l;
  l.map_x = 10;
  l.map_y = 20;
  l.map_width = 180;
  l.map_height = 170;
  // A slanted 3 x 2 grid: the ring (0,0) (1,0) (2,0) | (2,1) | (1,1) (0,1).
  std::vector<ProjectedPixel> pts = {{true, 20.5, 100.5}, {true, 60.5, 90.5}, {true, 100.5, 80.5},
                                     {true, 20.5, 40.5},  {true, 60.5, 30.5}, {true, 100.5, 20.5}};
  const auto draw = [&](std::vector<ProjectedPixel> list) {
    Canvas c(200, 200, kWhite);
    draw_chrome_and_colorbar(c, l, o, std::make_shared<const std::vector<ProjectedPixel>>(std::move(list)),
                             std::nullopt, std::nullopt, false);
    return c;
  };
  const Canvas ring = draw(pts);
  Canvas want(200, 200, kWhite);
  std::vector<std::pair<double, double>> path = {{30.5, 120.5}, {70.5, 110.5}, {110.5, 100.5}, {110.5, 40.5},
                                                 {70.5, 50.5},  {30.5, 60.5},  {30.5, 120.5}};
  draw::draw_polyline_aa(want, path, red, 1);
  EXPECT_EQ(ring, want);

  pts[4].valid = false;  // a ring point: the box of the valid points
  const Canvas box = draw(pts);
  Canvas box_want(200, 200, kWhite);
  draw_visible_projected_grid_bounds(box_want, red, 1, 30.5, 110.5, 40.5, 120.5);
  EXPECT_EQ(box, box_want);

  for (auto& p : pts) p.valid = false;  // nothing valid: the map rectangle
  Canvas rect_want(200, 200, kWhite);
  draw_visible_projected_grid_bounds(rect_want, red, 1, 10, 189, 20, 189);
  EXPECT_EQ(draw(pts), rect_want);
}

// The domain frame of the clean-atlas styles: (18, 24, 32) at alpha 235, width 2 for a
// requested 3; a projection clip mask without a domain frame skips the pixel border.
TEST(Borders, DomainFrameAndSkippedPixelBorder) {
  RenderOpts o = bar_options({0, 1}, StaticPlotStyle::CleanAtlas, ProductVisualMode::FilledMeteorology);
  o.show_colorbar = false;
  o.width = 200;
  o.height = 200;
  MapLayout l;
  l.map_x = 10;
  l.map_y = 20;
  l.map_width = 180;
  l.map_height = 170;
  Canvas masked(200, 200, kWhite);
  draw_chrome_and_colorbar(masked, l, o, nullptr, std::nullopt, std::nullopt, true);
  EXPECT_EQ(masked, Canvas(200, 200, kWhite));

  o.domain_frame = DomainFrame{5, Rgba{1, 2, 3, 255}, 3, false, false, false};
  const InsetRect inset{5, 174, 5, 164};
  Canvas framed(200, 200, kWhite);
  draw_chrome_and_colorbar(framed, l, o, nullptr, inset, std::nullopt, true);
  Canvas want(200, 200, kWhite);
  // The pixel border (drawn because a domain frame is set), then the frame as four lines.
  for (std::uint32_t x = 10; x <= 189; ++x) {
    draw::blend_pixel(want, x, 20, o.presentation.outline_color, o.presentation.outline_color.a);
    draw::blend_pixel(want, x, 189, o.presentation.outline_color, o.presentation.outline_color.a);
  }
  for (std::uint32_t y = 21; y <= 188; ++y) {
    draw::blend_pixel(want, 10, y, o.presentation.outline_color, o.presentation.outline_color.a);
    draw::blend_pixel(want, 189, y, o.presentation.outline_color, o.presentation.outline_color.a);
  }
  draw_visible_projected_grid_bounds(want, Rgba{18, 24, 32, 235}, 2, 15, 184, 25, 184);
  EXPECT_EQ(framed, want);
}

}  // namespace
}  // namespace velmora_render
