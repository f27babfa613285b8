// Projected linework, point markers and place labels: polyline runs against the window and the
// mask (one table), markers, label tier factors, text fitting with "..." and the anchor table
// (one table each), clamping into the clip, halo radius, degenerate extents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/canvas/text_fit.hpp"
#include "velmora_render/layers/linework.hpp"
#include "velmora_render/layers/place_labels.hpp"
#include "velmora_render/map/style.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr Rgba kOpaque{0, 0, 0, 255};

// Extent 0..100 in x and y on a 101 x 101 map at the canvas origin: projected (x, y) lands on
// map pixel (x, 100 - y).
constexpr FrameExtent kExtent{0.0, 100.0, 0.0, 100.0};

std::size_t changed_pixels(const Canvas& c, Rgba background = kWhite) { return count_not(c, background); }

// ---- Runs, one table ------------------------------------------------------------------------

// A mask of the 101 x 101 map open (alpha 255) everywhere except columns 40..60.
LocalMask gap_mask() {
  LocalMask m(101, 101, kOpaque);
  for (std::uint32_t y = 0; y < 101; ++y)
    for (std::uint32_t x = 40; x <= 60; ++x) m.set_pixel(x, y, kClear);
  return m;
}

struct RunCase {
  const char* name;
  std::vector<PointXY> points;
  bool masked;
  std::vector<std::vector<PixelPoint>> runs;  // map pixels (= canvas pixels here)
};

class RunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTable, Runs) {
  const RunCase& c = GetParam();
  const LocalMask mask = gap_mask();
  std::vector<LineRun> runs;
  projected_polyline_runs(c.points, kExtent, layout_of(101, 101), c.masked ? &mask : nullptr, kBlack, 2, runs);
  std::vector<std::vector<PixelPoint>> got;
  for (const LineRun& r : runs) {
    got.push_back(r.points);
    EXPECT_EQ(r.color, kBlack);
    EXPECT_EQ(r.width, 2u);
  }
  ASSERT_EQ(got.size(), c.runs.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), c.runs[r].size()) << "run " << r;
    for (std::size_t i = 0; i < got[r].size(); ++i) {
      EXPECT_NEAR(got[r][i].first, c.runs[r][i].first, 1e-9) << "run " << r << " point " << i;
      EXPECT_NEAR(got[r][i].second, c.runs[r][i].second, 1e-9) << "run " << r << " point " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Linework, RunTable,
    ::testing::Values(
        // All points inside the map and the mask: one run of consecutive segments.
        RunCase{"one_run", {{10, 50}, {20, 50}, {30, 60}}, true, {{{10, 50}, {20, 50}, {30, 40}}}},
        // u = 1.2 (x = 120) leaves the window and splits the line.
        RunCase{"window_split",
                {{10, 50}, {20, 50}, {120, 50}, {80, 50}, {90, 50}},
                false,
                {{{10, 50}, {20, 50}}, {{80, 50}, {90, 50}}}},
        // A run left with one point draws nothing.
        RunCase{"single_point_dropped", {{10, 50}, {120, 50}, {80, 50}, {130, 50}}, false, {}},
        // Just outside the map but inside the window (u = -0.05) still counts.
        RunCase{"window_margin", {{-5, 50}, {10, 50}}, false, {{{-5, 50}, {10, 50}}}},
        // Across the no-data gap (columns 40..60): 45 -> 55 lies wholly in the gap and ends the
        // run; 55 -> 65 touches data again and resumes at 65, so the segment 55 -> 65 stays
        // undrawn.
        RunCase{"mask_gap",
                {{30, 50}, {45, 50}, {55, 50}, {65, 50}, {75, 50}},
                true,
                {{{30, 50}, {45, 50}}, {{65, 50}, {75, 50}}}},
        // Without the mask the same line is one run.
        RunCase{"no_mask", {{30, 50}, {45, 50}, {55, 50}, {65, 50}}, false, {{{30, 50}, {45, 50}, {55, 50}, {65, 50}}}},
        // A first point in the gap starts nothing; the next segment touches data and starts there.
        RunCase{"start_in_gap", {{50, 50}, {70, 50}, {80, 50}}, true, {{{70, 50}, {80, 50}}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(ProjectedPolylines, DegenerateExtentAndHiddenRolesDrawNothing) {
  overlay::ProjectedPolyline line{{{10, 10}, {90, 90}}, kBlack, 2, LineRole::Generic};
  const RenderPresentation p =
      RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, StaticPlotStyle::Baseline);
  Canvas c(101, 101, kWhite);
  draw_projected_polylines(c, layout_of(101, 101), p, FrameExtent{0, 100, 5, 5}, std::span(&line, 1), nullptr);
  EXPECT_EQ(changed_pixels(c), 0u);
  draw_projected_polylines(c, layout_of(101, 101), p, kExtent, std::span(&line, 1), nullptr);
  EXPECT_GT(changed_pixels(c), 0u);
}

// ---- Markers --------------------------------------------------------------------------------

TEST(ProjectedMarkers, ShapesSizesAndEdgeClamp) {
  const MapLayout l = layout_of(101, 101);
  // Size 0 and width 0 draw as radius 1 and width 1: a ring around (50, 50).
  overlay::ProjectedPointMarker m{50.0, 50.0, kBlack, 0, 0, 0};
  Canvas ring(101, 101, kWhite);
  draw_projected_point_markers(ring, l, kExtent, std::span(&m, 1), nullptr);
  Canvas want(101, 101, kWhite);
  draw::draw_circle_stroke_aa(want, kBlack, 1, 50.0, 50.0, 1.0);
  EXPECT_EQ(ring, want);
  // A marker at u = -0.05 is drawn at the map's left edge.
  overlay::ProjectedPointMarker edge{-5.0, 50.0, kBlack, 4, 1, 1};
  Canvas plus(101, 101, kWhite);
  draw_projected_point_markers(plus, l, kExtent, std::span(&edge, 1), nullptr);
  Canvas plus_want(101, 101, kWhite);
  draw::draw_line_aa_width(plus_want, kBlack, 1, -4.0, 50.0, 4.0, 50.0);
  draw::draw_line_aa_width(plus_want, kBlack, 1, 0.0, 46.0, 0.0, 54.0);
  EXPECT_EQ(plus, plus_want);
  // Outside the window (u = -0.2) or outside the mask: nothing.
  overlay::ProjectedPointMarker far{-20.0, 50.0, kBlack, 4, 1, 2};
  const LocalMask closed(101, 101, kClear);
  Canvas none(101, 101, kWhite);
  draw_projected_point_markers(none, l, kExtent, std::span(&far, 1), nullptr);
  draw_projected_point_markers(none, l, kExtent, std::span(&m, 1), &closed);
  EXPECT_EQ(changed_pixels(none), 0u);
}

// ---- Place labels ---------------------------------------------------------------------------

TEST(PlaceLabelTiers, FactorTable) {
  EXPECT_EQ(place_label_tier_factors(0), (PlaceLabelTierFactors{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(place_label_tier_factors(1), (PlaceLabelTierFactors{0.9f, 0.78f, 0.82f, 0.84f, 0.75f, 0.92f}));
  EXPECT_EQ(place_label_tier_factors(2), (PlaceLabelTierFactors{0.82f, 0.62f, 0.68f, 0.72f, 0.5f, 0.85f}));
  // Tiers run 0 to 2; a larger byte reads as the faintest tier instead of indexing past the table.
  EXPECT_EQ(place_label_tier_factors(3), place_label_tier_factors(2));
  EXPECT_EQ(place_label_tier_factors(255), place_label_tier_factors(2));
}

struct AnchorCase {
  std::uint8_t anchor;
  std::int64_t left, top;
};

// Point (100, 50), text 31 x 15: halves 15 and 7 (toward zero).
TEST(PlaceLabelAnchors, Table) {
  const std::vector<AnchorCase> cases = {
      {0, 85, 43},  {1, 69, 43}, {2, 100, 43}, {3, 85, 35}, {4, 85, 50},   {5, 69, 35},
      {6, 100, 35}, {7, 69, 50}, {8, 100, 50}, {9, 85, 43}, {255, 85, 43},  // anchors run 0 to 8; others read as the
                                                                            // centre
  };
  for (const AnchorCase& c : cases) {
    const auto [left, top] = place_label_top_left(c.anchor, 100, 50, 31, 15);
    EXPECT_EQ(left, c.left) << int(c.anchor);
    EXPECT_EQ(top, c.top) << int(c.anchor);
  }
}

struct FitCase {
  const char* name;
  std::string text;
  std::uint32_t max_width;  // in units of the measured widths below
  std::string want;
};

TEST(FitTextToWidth, EllipsisTable) {
  const auto w = [](std::string_view t) { return text::measure_text(t, 1, false, 1.0f); };
  const std::string text = "Minneapolis";
  const std::uint32_t dots = w("...");
  const std::uint32_t full = w(text);
  const std::uint32_t minn = w("Minn...");
  ASSERT_GT(full, minn);
  ASSERT_GT(minn, dots);
  const std::vector<FitCase> cases = {
      {"fits", text, full, text},
      {"wider", text, minn, "Minn..."},
      {"just_short_of_prefix", text, minn - 1, "Min..."},
      {"dots_only_fit", text, dots + 1, "..."},       // no character fits with "..."
      {"narrower_than_dots", text, dots - 1, "..."},  // "..." even though it overflows
      {"equal_to_dots", text, dots, "..."},
      {"empty", "", 0, ""},
      // Whole characters: a two-byte character is never cut in half.
      {"utf8", "Zürich", w("Zü..."), "Zü..."},
  };
  for (const FitCase& c : cases)
    EXPECT_EQ(text::fit_text_to_width(c.text, c.max_width, 1, false, 1.0f), c.want) << c.name;
}

overlay::ProjectedPlaceLabelOverlay label_at(double x, double y, std::string text) {
  overlay::ProjectedPlaceLabelOverlay l;
  l.text = std::move(text);
  l.x = x;
  l.y = y;
  l.text_color = kBlack;
  l.halo_color = kWhite;
  l.text_size_step = 1;
  return l;
}

// The bounding box of the pixels that differ from white.
struct Box {
  std::int64_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box ink_box(const Canvas& c) {
  Box b;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      if (c.pixel(x, y) != kWhite) {
        b.x0 = std::min<std::int64_t>(b.x0, x);
        b.x1 = std::max<std::int64_t>(b.x1, x);
        b.y0 = std::min<std::int64_t>(b.y0, y);
        b.y1 = std::max<std::int64_t>(b.y1, y);
      }
  return b;
}

TEST(PlaceLabels, RightEdgeAnchorEightIsPushedLeftToTheClip) {
  // Map 200 x 100 at canvas (10, 10); the label sits at the map's right edge with anchor 8
  // (text to the right): pushed left so the text box ends on the clip's last column.
  const MapLayout l = layout_of(200, 100, 10, 10);
  const FrameExtent e{0.0, 199.0, 0.0, 99.0};
  auto label = label_at(199.0, 50.0, "Duluth");
  label.anchor = 8;
  Canvas c(240, 140, kWhite);
  draw_projected_place_labels(c, l, e, std::span(&label, 1), nullptr, std::nullopt);
  const std::int64_t tw = text::measure_text("Duluth", 1, false, 1.0f);
  const Box b = ink_box(c);
  ASSERT_GE(b.x1, 0);
  EXPECT_LE(b.x1, 209);               // never past the clip's right edge
  EXPECT_GE(b.x0, 209 - tw + 1 - 1);  // the text box starts at 209 - tw + 1
  // With data bounds the clip is the bounds moved by the map origin.
  Canvas bounded(240, 140, kWhite);
  draw_projected_place_labels(bounded, l, e, std::span(&label, 1), nullptr,
                              std::array<std::uint32_t, 4>{20, 150, 10, 90});
  EXPECT_LE(ink_box(bounded).x1, 160);
}

TEST(PlaceLabels, LongTextIsShortenedAndTinyClipShowsDots) {
  const MapLayout l = layout_of(200, 101, 0, 0);
  const FrameExtent e{0.0, 199.0, 0.0, 100.0};
  auto label = label_at(100.0, 50.0, "A very long place name that cannot fit");
  Canvas c(200, 101, kWhite);
  // Clip 41 pixels wide (columns 80..120).
  draw_projected_place_labels(c, l, e, std::span(&label, 1), nullptr, std::array<std::uint32_t, 4>{80, 120, 0, 99});
  const Box b = ink_box(c);
  EXPECT_GE(b.x0, 80);
  EXPECT_LE(b.x1, 120);
  // A clip narrower than "...": "..." is drawn anyway, from the clip's left edge.
  const std::int64_t dots = text::measure_text("...", 1, false, 1.0f);
  Canvas tiny(200, 101, kWhite);
  draw_projected_place_labels(tiny, l, e, std::span(&label, 1), nullptr,
                              std::array<std::uint32_t, 4>{90, static_cast<std::uint32_t>(90 + dots - 3), 0, 99});
  Canvas want(200, 101, kWhite);
  const std::int64_t th = text::line_height(1, false, 1.0f);
  text::draw_text_inner(want, "...", 90, static_cast<std::int32_t>(50 - th / 2), kBlack, 1, false, 1.0f);
  EXPECT_EQ(tiny, want);
}

TEST(PlaceLabels, BlankTextDrawsOnlyTheDot) {
  const MapLayout l = layout_of(101, 101);
  auto label = label_at(50.0, 50.0, "   ");
  label.marker_radius_px = 3;
  label.marker_fill = kBlack;
  Canvas c(101, 101, kWhite);
  draw_projected_place_labels(c, l, kExtent, std::span(&label, 1), nullptr, std::nullopt);
  Canvas want(101, 101, kWhite);
  draw::draw_circle_fill_aa(want, kBlack, 50.0, 50.0, 3.0);
  EXPECT_EQ(c, want);
}

TEST(PlaceLabels, TierTwoHaloRadius) {
  // Tier 2 halves the halo (round(radius x 0.5)), but no halo is narrower than 2 pixels: radius
  // 1 and 3 give 2, radius 6 gives 3. The halo is the text drawn at every offset within the
  // radius, so its ink reaches hr pixels past the text.
  const MapLayout l = layout_of(201, 101);
  const FrameExtent e{0.0, 200.0, 0.0, 100.0};
  for (const auto& [radius, reach] : std::vector<std::pair<std::uint32_t, std::int64_t>>{{1, 2}, {3, 2}, {6, 3}}) {
    auto plain = label_at(100.0, 50.0, "Ames");
    plain.emphasis = 2;
    plain.text_color = Rgba{0, 0, 0, 255};
    auto haloed = plain;
    haloed.halo_color = Rgba{255, 0, 0, 255};
    haloed.halo_width_px = radius;
    Canvas a(201, 101, kWhite);
    Canvas b(201, 101, kWhite);
    draw_projected_place_labels(a, l, e, std::span(&plain, 1), nullptr, std::nullopt);
    draw_projected_place_labels(b, l, e, std::span(&haloed, 1), nullptr, std::nullopt);
    const Box ba = ink_box(a);
    const Box bb = ink_box(b);
    EXPECT_EQ(ba.x0 - bb.x0, reach) << radius;
    EXPECT_EQ(bb.x1 - ba.x1, reach) << radius;
    EXPECT_EQ(ba.y0 - bb.y0, reach) << radius;
  }
}

TEST(PlaceLabels, ZeroHeightExtentAndMaskDrawNothing) {
  const MapLayout l = layout_of(101, 101);
  auto label = label_at(50.0, 50.0, "Fargo");
  label.marker_radius_px = 3;
  label.marker_fill = kBlack;
  Canvas c(101, 101, kWhite);
  draw_projected_place_labels(c, l, FrameExtent{0, 100, 50, 50}, std::span(&label, 1), nullptr, std::nullopt);
  const LocalMask closed(101, 101, kClear);
  draw_projected_place_labels(c, l, kExtent, std::span(&label, 1), &closed, std::nullopt);
  EXPECT_EQ(changed_pixels(c), 0u);
}

TEST(LocalMask, ContainsRoundsHalfAwayAndRejectsNonFinite) {
  LocalMask m(4, 4, kClear);
  m.set_pixel(2, 2, kOpaque);
  EXPECT_TRUE(mask_contains_local_pixel(m, 2.0, 2.0));
  EXPECT_TRUE(mask_contains_local_pixel(m, 1.5, 2.4));  // 1.5 -> 2
  EXPECT_FALSE(mask_contains_local_pixel(m, 1.49, 2.0));
  EXPECT_FALSE(mask_contains_local_pixel(m, -0.6, 2.0));
  EXPECT_FALSE(mask_contains_local_pixel(m, std::nan(""), 2.0));
  EXPECT_FALSE(mask_contains_local_pixel(m, 1e300, 2.0));
  EXPECT_FALSE(mask_contains_local_pixel(m, 4.0, 2.0));
}

}  // namespace
}  // namespace velmora_render
