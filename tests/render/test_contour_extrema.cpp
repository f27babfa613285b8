// Highs and lows of contour overlays: window radius and border, the separable running max/min
// against a brute-force window scan, the smoothing, the percentile filter, the selection and
// the markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/text.hpp"
#include "velmora_render/layers/contour_extrema.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct WindowCase {
  std::size_t ny;
  std::size_t radius;
  std::size_t border;
};

TEST(ContourExtrema, RadiusAndBorderTable) {
  const WindowCase cases[] = {
      {200, 20, 13},                                                // nx = 300, ny = 200: the worked case
      {20, 10, 8},                                                  // floor(2) raised to 10; floor(1.33) raised to 8
      {100, 10, 8},                                                 // 10 and floor(6.67) = 6 raised to 8
      {150, 15, 10},  {299, 29, 19}, {300, 30, 20}, {600, 30, 40},  // floor(60) capped at 30
      {1059, 30, 70},                                               // the HRRR grid
  };
  for (const WindowCase& c : cases) {
    EXPECT_EQ(extrema_window(c.ny), (ExtremaWindow{c.radius, c.border})) << c.ny;
  }
}

// The window test of the search written out: every point against every other point of its
// window (clipped to the grid), non-finite neighbours ignored.
GridExtrema brute_force_extrema(const std::vector<double>& s, std::size_t nx, std::size_t ny) {
  GridExtrema out;
  const ExtremaWindow w = extrema_window(ny);
  const std::size_t b = w.border;
  if (nx <= 2 * b || ny <= 2 * b) return out;
  for (std::size_t r = b; r < ny - b; ++r) {
    for (std::size_t c = b; c < nx - b; ++c) {
      const double v = s[r * nx + c];
      if (!std::isfinite(v)) continue;
      bool is_max = true;
      bool is_min = true;
      const std::size_t r0 = r >= w.radius ? r - w.radius : 0;
      const std::size_t c0 = c >= w.radius ? c - w.radius : 0;
      for (std::size_t rr = r0; rr <= std::min(ny - 1, r + w.radius); ++rr) {
        for (std::size_t cc = c0; cc <= std::min(nx - 1, c + w.radius); ++cc) {
          if (rr == r && cc == c) continue;
          const double n = s[rr * nx + cc];
          if (!std::isfinite(n)) continue;
          if (n > v) is_max = false;
          if (n < v) is_min = false;
        }
      }
      if (is_max) out.maxima.push_back({r, c});
      if (is_min) out.minima.push_back({r, c});
    }
  }
  return out;
}

// Random fields with many ties (small integers), missing values and infinities, and smooth
// ones; sizes on both sides of the window.
std::vector<double> random_field(std::mt19937_64& rng, std::size_t n, int kind) {
  std::vector<double> v(n);
  std::uniform_int_distribution<int> small(0, 6);
  std::uniform_real_distribution<double> real(-50.0, 50.0);
  std::uniform_int_distribution<int> gap(0, 40);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = kind == 0 ? static_cast<double>(small(rng)) : real(rng);
    const int g = gap(rng);
    if (g == 0) v[i] = kNaN;
    if (g == 1) v[i] = kind == 0 ? kInf : -kInf;
  }
  return v;
}

TEST(ContourExtrema, RunningMaxMinEqualsBruteForceWindowScan) {
  std::mt19937_64 rng(20260615);
  struct Size {
    std::size_t nx, ny;
  };
  const Size sizes[] = {{20, 20}, {23, 41}, {64, 33}, {37, 120}, {150, 25}, {90, 310}};
  for (const Size& sz : sizes) {
    for (int kind = 0; kind < 2; ++kind) {
      const std::vector<double> f = random_field(rng, sz.nx * sz.ny, kind);
      // The running max/min itself against the window written out, for several radii.
      for (const std::size_t radius :
           {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{10}, std::size_t{30}, std::size_t{500}}) {
        if (radius > 30 && sz.nx * sz.ny > 5000) continue;  // the written-out scan would take long
        const WindowMaxMin w = window_max_min(f, sz.nx, sz.ny, radius);
        for (std::size_t r = 0; r < sz.ny; ++r) {
          for (std::size_t c = 0; c < sz.nx; ++c) {
            double mx = -kInf;
            double mn = kInf;
            for (std::size_t rr = r >= radius ? r - radius : 0; rr <= std::min(sz.ny - 1, r + radius); ++rr) {
              for (std::size_t cc = c >= radius ? c - radius : 0; cc <= std::min(sz.nx - 1, c + radius); ++cc) {
                const double n = f[rr * sz.nx + cc];
                if (!std::isfinite(n)) continue;
                mx = std::max(mx, n);
                mn = std::min(mn, n);
              }
            }
            ASSERT_EQ(w.max[r * sz.nx + c], mx) << sz.nx << "x" << sz.ny << " r=" << radius << " at " << r << "," << c;
            ASSERT_EQ(w.min[r * sz.nx + c], mn) << sz.nx << "x" << sz.ny << " r=" << radius << " at " << r << "," << c;
          }
        }
      }
      // The search's window test against the scan of the search's own description.
      const GridExtrema got = find_window_extrema(f, sz.nx, sz.ny);
      const GridExtrema want = brute_force_extrema(f, sz.nx, sz.ny);
      EXPECT_EQ(got.maxima, want.maxima) << sz.nx << "x" << sz.ny << " kind " << kind;
      EXPECT_EQ(got.minima, want.minima) << sz.nx << "x" << sz.ny << " kind " << kind;
    }
  }
}

TEST(ContourExtrema, FlatWindowIsBothAndTiesBreakNeither) {
  const std::size_t nx = 40, ny = 40;
  std::vector<double> flat(nx * ny, 3.0);
  const GridExtrema both = find_window_extrema(flat, nx, ny);
  // Border 8: rows and columns 8..31, every one of them both a maximum and a minimum.
  EXPECT_EQ(both.maxima.size(), 24u * 24u);
  EXPECT_EQ(both.minima.size(), 24u * 24u);
  EXPECT_EQ(both.maxima.front(), (GridExtremum{8, 8}));
  // Two equal peaks within one window on a cone falling away from (20, 16): both are maxima (no
  // neighbour is greater) and nothing else is.
  std::vector<double> twin(nx * ny);
  for (std::size_t r = 0; r < ny; ++r)
    for (std::size_t c = 0; c < nx; ++c)
      twin[r * nx + c] = -0.01 * (std::fabs(static_cast<double>(r) - 20.0) + std::fabs(static_cast<double>(c) - 16.0));
  twin[20 * nx + 15] = 5.0;
  twin[20 * nx + 17] = 5.0;
  const GridExtrema t = find_window_extrema(twin, nx, ny);
  EXPECT_EQ(t.maxima, (std::vector<GridExtremum>{{20, 15}, {20, 17}}));
}

// The smoothing written out: three passes of the mean of the finite values of the 11 x 11
// window over the interior points.
std::vector<double> brute_force_smooth(std::vector<double> v, std::size_t nx, std::size_t ny) {
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<double> next = v;
    for (std::size_t r = 5; r + 5 < ny; ++r) {
      for (std::size_t c = 5; c + 5 < nx; ++c) {
        double s = 0.0;
        int n = 0;
        for (std::size_t rr = r - 5; rr <= r + 5; ++rr)
          for (std::size_t cc = c - 5; cc <= c + 5; ++cc)
            if (std::isfinite(v[rr * nx + cc])) {
              s += v[rr * nx + cc];
              ++n;
            }
        if (n > 0) next[r * nx + c] = s / n;
      }
    }
    v = next;
  }
  return v;
}

TEST(ContourExtrema, SmoothingIsThreeElevenByElevenMeansOfFiniteValues) {
  std::mt19937_64 rng(7);
  const std::size_t nx = 47, ny = 31;
  std::vector<double> f = random_field(rng, nx * ny, 1);
  for (double& x : f)
    if (std::isinf(x)) x = kNaN;
  // A block of missing values wider than the window: its centre stays missing.
  for (std::size_t r = 10; r < 26; ++r)
    for (std::size_t c = 20; c < 44; ++c) f[r * nx + c] = kNaN;
  const std::vector<double> got = smooth_for_extrema(f, nx, ny);
  const std::vector<double> want = brute_force_smooth(f, nx, ny);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      // Sums taken in another order (rows first): equal to rounding.
      EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::fabs(want[i]))) << i;
    }
  }
  // Points outside the interior keep their values.
  EXPECT_TRUE(std::isnan(f[0]) ? std::isnan(got[0]) : got[0] == f[0]);
  EXPECT_TRUE(std::isnan(f[nx * ny - 1]) ? std::isnan(got[nx * ny - 1]) : got[nx * ny - 1] == f[nx * ny - 1]);
}

TEST(ContourExtrema, PercentilesOfTheFiniteValues) {
  std::vector<double> v;
  for (int i = 100; i >= 1; --i) v.push_back(i);
  v.push_back(kNaN);
  v.push_back(kInf);
  const auto p = extrema_percentiles(v);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->low, 21.0);   // sorted index floor(100 / 5) = 20
  EXPECT_EQ(p->high, 91.0);  // sorted index floor(floor(9000 / 4) / 25) = floor(2250 / 25) = 90
  const std::vector<double> seven = {7, 1, 5, 3, 6, 2, 4};  // n = 7: indexes 1 and floor(157 / 25) = 6
  EXPECT_EQ(extrema_percentiles(seven)->low, 2.0);
  EXPECT_EQ(extrema_percentiles(seven)->high, 7.0);
  EXPECT_FALSE(extrema_percentiles(std::vector<double>{kNaN, kInf}));
  EXPECT_FALSE(extrema_percentiles(std::vector<double>{}));
}

struct SelectCase {
  const char* name;
  std::uint32_t width, height;
  std::vector<ExtremumCandidate> candidates;
  bool highs;
  std::vector<double> want_scores;
};

TEST(ContourExtrema, SelectionTable) {
  const SelectCase cases[] = {
      {"1200 x 900: at most 2 (round(2.4))",
       1200,
       900,
       {{1, 1, 0, 0}, {2, 2, 400, 0}, {3, 3, 800, 0}, {4, 4, 0, 600}},
       true,
       {4, 3}},
      {"1600 x 1000: at most 3 (round(3.56) = 4, capped)",
       1600,
       1000,
       {{1, 1, 0, 0}, {2, 2, 400, 0}, {3, 3, 800, 0}, {4, 4, 0, 600}},
       true,
       {4, 3, 2}},
      {"lows by ascending score", 1600, 1000, {{1, 5, 0, 0}, {2, 1, 400, 0}, {3, 3, 800, 0}}, false, {1, 3, 5}},
      {"1200 x 900: D = 216; 215 pixels apart is too close",
       1200,
       900,
       {{1, 9, 100, 100}, {2, 8, 315, 100}},
       true,
       {9}},
      {"1200 x 900: 216 pixels apart is far enough", 1200, 900, {{1, 9, 100, 100}, {2, 8, 316, 100}}, true, {9, 8}},
      {"a small map: D at least 170", 500, 400, {{1, 9, 0, 0}, {2, 8, 169, 0}, {3, 7, 0, 170}}, true, {9, 7}},
      {"a huge map: D at most 280", 4000, 4000, {{1, 9, 0, 0}, {2, 8, 279, 0}, {3, 7, 280, 0}}, true, {9, 7}},
      {"equal scores keep their order (stable)",
       1600,
       1000,
       {{1, 5, 0, 0}, {2, 5, 500, 0}, {3, 5, 1000, 0}},
       true,
       {5, 5, 5}},
  };
  for (const SelectCase& c : cases) {
    const auto chosen = select_extrema_labels(c.candidates, c.highs, c.width, c.height);
    std::vector<double> scores;
    for (const auto& e : chosen) scores.push_back(e.score);
    EXPECT_EQ(scores, c.want_scores) << c.name;
  }
  // Stability: the first of equal scores comes first.
  const auto stable = select_extrema_labels({{1, 5, 0, 0}, {2, 5, 500, 0}}, true, 1600, 1000);
  EXPECT_EQ(stable[0].value, 1.0);
}

TEST(ContourExtrema, MarkerAtScaleZeroDrawsAsScaleOne) {
  Canvas zero(120, 120, kWhite);
  Canvas one(120, 120, kWhite);
  draw_extrema_marker(zero, 0, "H", 60, 60, kHighMarkerColor, 1012.0);
  draw_extrema_marker(one, 1, "H", 60, 60, kHighMarkerColor, 1012.0);
  EXPECT_EQ(zero, one);
  EXPECT_GT(count_not(one, kWhite), 50u);
}

TEST(ContourExtrema, MarkerLayout) {
  // Scale 1: letter at step 2 (bold), value at step 1 (regular), 1 pixel between them; the block
  // is centred vertically on y, each text horizontally on x. Drawn by hand the same way:
  const std::uint32_t lw = text::measure_text("L", 2, true, 1.0f);
  const std::uint32_t vw = text::measure_text("-3.5", 1, false, 1.0f);
  const std::uint32_t lh = text::line_height(2, true, 1.0f);
  const std::uint32_t vh = text::line_height(1, false, 1.0f);
  const std::int32_t top = 60 - static_cast<std::int32_t>((lh + 1 + vh) / 2);
  Canvas want(120, 120, kWhite);
  const auto halo_then_text = [&](const char* t, std::int32_t x, std::int32_t y, std::uint32_t step, bool bold) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (dx != 0 || dy != 0) text::draw_text_inner(want, t, x + dx, y + dy, {255, 255, 255, 230}, step, bold, 1.0f);
    text::draw_text_inner(want, t, x, y, kLowMarkerColor, step, bold, 1.0f);
  };
  halo_then_text("L", 60 - static_cast<std::int32_t>(lw / 2), top, 2, true);
  halo_then_text("-3.5", 60 - static_cast<std::int32_t>(vw / 2), top + static_cast<std::int32_t>(lh) + 1, 1, false);
  Canvas got(120, 120, kWhite);
  draw_extrema_marker(got, 1, "L", 60, 60, kLowMarkerColor, -3.5);
  EXPECT_EQ(got, want);
  // Large scales are capped: letter step 4 and value step 3 from scale 3 up.
  Canvas s3(200, 200, kWhite);
  Canvas s9(200, 200, kWhite);
  draw_extrema_marker(s3, 3, "H", 100, 100, kHighMarkerColor, 5.0);
  draw_extrema_marker(s9, 9, "H", 100, 100, kHighMarkerColor, 5.0);
  EXPECT_NE(s3, s9) << "the gap between letter and value still grows with the scale";
}

// A field with one pronounced high: a Gaussian bump centred exactly on the grid's middle point
// (odd sizes), of the given height.
overlay::ContourOverlay bump_overlay(std::size_t nx, std::size_t ny, double height) {
  overlay::ContourOverlay o;
  o.nx = nx;
  o.ny = ny;
  o.show_extrema = true;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const double dx = (static_cast<double>(i) - (nx - 1) / 2.0) / 6.0;
      const double dy = (static_cast<double>(j) - (ny - 1) / 2.0) / 6.0;
      o.values.push_back(height * std::exp(-(dx * dx + dy * dy)));
    }
  }
  return o;
}

// Pixels in the high marker's blue (text or its antialiased edge over white).
std::size_t bluish(const Canvas& c, int cx, int cy, int radius) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const Rgba p = c.pixel(x, y);
      if (!(p.b > p.r + 40)) continue;
      if (radius < 0 || (std::abs(static_cast<int>(x) - cx) < radius && std::abs(static_cast<int>(y) - cy) < radius))
        ++n;
    }
  }
  return n;
}

TEST(ContourExtrema, GridsBelowTwentyPointsGetNoMarkers) {
  // A 4 x 4 block of 100 in the middle of zeros: a clear high once the grid is large enough.
  // (The smoothing leaves the five outer rows and columns as they are, so on grids this small a
  // smooth bump would lose to its own unsmoothed flanks; a block stands out after smoothing.)
  for (const auto& [nx, ny] : {std::pair<std::size_t, std::size_t>{19, 60}, {60, 19}, {20, 20}, {19, 19}}) {
    overlay::ContourOverlay o;
    o.nx = nx;
    o.ny = ny;
    o.show_extrema = true;
    o.values.assign(nx * ny, 0.0);
    for (std::size_t j = ny / 2 - 2; j < ny / 2 + 2; ++j)
      for (std::size_t i = nx / 2 - 2; i < nx / 2 + 2; ++i) o.values[j * nx + i] = 100.0;
    Canvas canvas(400, 400, kWhite);
    draw_contour_extrema(canvas, layout_of(380, 360, 10, 20), o, nullptr, nullptr);
    EXPECT_EQ(bluish(canvas, 0, 0, -1) > 0, nx >= 20 && ny >= 20) << nx << " x " << ny;
  }
}

TEST(ContourExtrema, HighIsMarkedAtItsPlaceOnlyAboveTheNinetiethPercentile) {
  const overlay::ContourOverlay o = bump_overlay(61, 41, 100.0);
  const MapLayout layout = layout_of(600, 400, 10, 20);
  Canvas canvas(640, 440, kWhite);
  draw_contour_extrema(canvas, layout, o, nullptr, nullptr);
  // The high at column 30 (x = 30 / 60 x 599 = 299.5 -> 10 + 299) and row 20 (the middle row,
  // y = 0.5 x 399 + 20 = 219.5 -> 219): blue pixels around there and nowhere else.
  EXPECT_GT(bluish(canvas, 309, 219, 40), 20u);
  EXPECT_EQ(bluish(canvas, 309, 219, 40), bluish(canvas, 0, 0, -1));

  // The same bump with the first 8 columns (328 values, more than a tenth of 2501) set to the
  // peak value 100: the sorted values from index 2172 on are 100, so the high percentile (index
  // floor(floor(90 x 2501 / 4) / 25) = 2250) is 100 itself and the peak, not strictly above it,
  // is not marked. The columns lie outside the border, so they are no candidates themselves.
  overlay::ContourOverlay capped = o;
  for (std::size_t j = 0; j < 41; ++j)
    for (std::size_t i = 0; i < 8; ++i) capped.values[j * 61 + i] = 100.0;
  const auto pct = extrema_percentiles(capped.values);
  ASSERT_TRUE(pct);
  ASSERT_EQ(pct->high, 100.0);
  Canvas flat(640, 440, kWhite);
  draw_contour_extrema(flat, layout, capped, nullptr, nullptr);
  EXPECT_EQ(bluish(flat, 0, 0, -1), 0u);
}

TEST(ContourExtrema, MarkersOutsideTheMaskOrWithoutAPixelAreDropped) {
  const overlay::ContourOverlay o = bump_overlay(61, 41, 100.0);
  const MapLayout layout = layout_of(600, 400, 10, 20);
  // An empty mask drops every marker; a full one keeps the high.
  LocalMask empty(600, 400);
  LocalMask full(600, 400, {0, 0, 0, 255});
  Canvas a(640, 440, kWhite);
  Canvas b(640, 440, kWhite);
  draw_contour_extrema(a, layout, o, nullptr, &empty);
  draw_contour_extrema(b, layout, o, nullptr, &full);
  EXPECT_EQ(count_not(a, kWhite), 0u);
  EXPECT_GT(bluish(b, 309, 219, 40), 20u);
  // With a pixel list the marker sits at the point's pixel; an invalid pixel drops it.
  std::vector<ProjectedPixel> pixels(61 * 41, ProjectedPixel{true, 100.0, 100.0});
  Canvas c(640, 440, kWhite);
  draw_contour_extrema(c, layout, o, &pixels, nullptr);
  EXPECT_GT(bluish(c, 110, 120, 30), 20u);
  for (auto& p : pixels) p.valid = false;
  Canvas d(640, 440, kWhite);
  draw_contour_extrema(d, layout, o, &pixels, nullptr);
  EXPECT_EQ(count_not(d, kWhite), 0u);
}

TEST(ContourExtrema, MarkersGiveTheBoxesTheyCover) {
  // Every pixel a marker changes lies in the box it gives (letter, value and halos), and the box
  // is no larger than that ink: text drawn later can keep clear of the mark and its value.
  for (const auto& [letter, value] : std::vector<std::pair<const char*, double>>{{"L", 1004.1}, {"H", -3.5}}) {
    Canvas c(200, 200, kWhite);
    const LabelBox box = draw_extrema_marker(c, 2, letter, 100, 100, kLowMarkerColor, value);
    std::int64_t x0 = 1000, x1 = -1, y0 = 1000, y1 = -1;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        if (c.pixel(x, y) != kWhite) {
          x0 = std::min<std::int64_t>(x0, x);
          x1 = std::max<std::int64_t>(x1, x);
          y0 = std::min<std::int64_t>(y0, y);
          y1 = std::max<std::int64_t>(y1, y);
        }
    EXPECT_LE(box.x0, x0) << letter;
    EXPECT_GE(box.x1, x1) << letter;
    EXPECT_LE(box.y0, y0) << letter;
    EXPECT_GE(box.y1, y1) << letter;
    EXPECT_LE(x0 - box.x0, 3) << letter;
    EXPECT_LE(box.y1 - y1, 6) << letter;  // the line height holds room below the digits
  }
  // draw_contour_extrema gives one box per mark, around the mark's place.
  const overlay::ContourOverlay o = bump_overlay(61, 41, 100.0);
  Canvas canvas(640, 440, kWhite);
  const std::vector<LabelBox> boxes = draw_contour_extrema(canvas, layout_of(600, 400, 10, 20), o, nullptr, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].x0 < 309 && 309 < boxes[0].x1 && boxes[0].y0 < 219 && 219 < boxes[0].y1);
}

TEST(ContourExtrema, MarksOnlyWherePointsLieOnTheMap) {
  // A position just outside the map is valid for the fill but carries no mark.
  const overlay::ContourOverlay o = bump_overlay(61, 41, 100.0);
  const MapLayout layout = layout_of(600, 400, 10, 20);
  std::vector<ProjectedPixel> pixels(61 * 41, ProjectedPixel{true, 604.0, 100.0});
  Canvas c(640, 440, kWhite);
  EXPECT_TRUE(draw_contour_extrema(c, layout, o, &pixels, nullptr).empty());
  EXPECT_EQ(count_not(c, kWhite), 0u);
}

TEST(ContourExtrema, AllValuesMissingDrawsNothing) {
  overlay::ContourOverlay o = bump_overlay(40, 40, 1.0);
  for (double& v : o.values) v = kNaN;
  Canvas canvas(300, 300, kWhite);
  draw_contour_extrema(canvas, layout_of(280, 260, 10, 20), o, nullptr, nullptr);
  EXPECT_EQ(count_not(canvas, kWhite), 0u);
}

}  // namespace
}  // namespace velmora_render
