// The storm slinky panel.
#include "sondrel/render/panels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "panel_kit.hpp"
#include "velmora_core/text.hpp"

namespace sondrel::render::panels {
namespace {

using canvas::text_width_scaled;
using kit::to_px;

// Colours shared by the drawing steps below; kInnerEdge draws both the inner frame and the speed
// rings.
constexpr std::uint32_t kFill = 0xff201212;
constexpr std::uint32_t kOuterEdge = 0xff553c3c;
constexpr std::uint32_t kInnerEdge = 0xff3c2828;
constexpr std::uint32_t kTitle = 0xffffff00;
constexpr std::uint32_t kDim = 0xff968c8c;
constexpr std::uint32_t kCrossHair = 0xff412d2d;
constexpr std::uint32_t kPath = 0xc8967878;

// Height bands of the dots (m AGL), with the legend's labels.
constexpr kit::HeightBand kBands[] = {{3000.0, 0xff5050ff, "0-3km"},
                                      {6000.0, 0xff50ff50, "3-6km"},
                                      {9000.0, 0xffffa050, "6-9km"},
                                      {std::numeric_limits<double>::quiet_NaN(), 0xffff64c8, "9+km"}};

// Picks a dot's colour by height from kBands: below 3000 m takes the first band, 3000 up to 6000
// the second, and so on. 9000 m and above, and a NaN height, fall to the last band.
std::uint32_t band_colour(double h) { return kit::band_colour(kBands, h); }

}  // namespace

// Each point is (height, x-component, y-component). Steps paint over earlier ones, so the dots sit
// on top of the path.
void draw_storm_slinky(canvas::Canvas& c, std::span<const std::array<double, 3>> points, std::optional<double> angle,
                       std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  // 1-3. Background, frames, title and the rule under it.
  kit::fill_rows(c, x, static_cast<std::int64_t>(x) + w - 1, y, static_cast<std::int64_t>(y) + h - 1, kFill);
  c.draw_rect(x, y, w, h, kOuterEdge);
  c.draw_rect(x + 1, y + 1, w - 2, h - 2, kInnerEdge);
  const std::string_view title = "Storm Slinky";
  // Centred: text_width_scaled at scale 2 gives the title's width, and half of the space left over
  // goes on each side.
  c.draw_text_scaled(title, x + (w - static_cast<std::int32_t>(text_width_scaled(title, 2))) / 2, y + 5, kTitle, 2);
  c.draw_line(x + 2, y + 30, x + w - 2, y + 30, kOuterEdge);
  // With no points, only the frame and title are drawn, plus a roughly centred "No Data" note.
  if (points.empty()) {
    c.draw_text_scaled("No Data", x + w / 2 - 24, y + h / 2, kDim, 1);
    return;
  }

  // 5. Scale: the fastest point lies size / 2 - 8 pixels from the centre (at least 4 kt).
  double smax = 4.0;
  // A point whose speed is NaN fails the comparison and leaves the scale unchanged.
  for (const auto& p : points) {
    const double s = std::sqrt(p[1] * p[1] + p[2] * p[2]);
    if (s > smax) smax = s;
  }
  // Example: a 400 x 500 panel gives size = min(344, 426) = 344 and half = 172, and the centre
  // sits 38 + 172 pixels below the panel top.
  const std::int32_t size = std::min(w - 56, h - 74);
  const std::int32_t half = size / 2;
  const std::int32_t cx = x + w / 2;
  const std::int32_t cy = y + half + 38;
  // With size 344 and smax 20 kt, k = (172 - 8) / 20 = 8.2 pixels per knot. The 4 kt floor keeps k
  // finite when every point is calm.
  const double k = (static_cast<double>(size) / 2.0 - 8.0) / smax;

  // 6-8. Cross-hair, rings at a third and two thirds, the radius text.
  c.draw_line(cx - half, cy, cx + half, cy, kCrossHair);
  c.draw_line(cx, y + 38, cx, y + 38 + size, kCrossHair);
  // With smax 20 and k 8.2 the rings get radii to_px(54.12) = 54 and to_px(107.6) = 107. A ring
  // under 5 pixels is skipped.
  for (const double f : {0.33, 0.66}) {
    const std::int32_t r = to_px(f * smax * k);
    if (r >= 5) c.draw_circle(cx, cy, r, kInnerEdge);
  }
  c.draw_text_scaled(velmora_core::text::format_float_fixed(smax, 0) + " kt radius", x + 12, y + 42, kDim, 2);

  // 9-10. The path, then the dots.
  auto pixel = [&](const std::array<double, 3>& p) {
    // Screen y grows downward, so the second component is subtracted to make it point up.
    return std::pair<std::int32_t, std::int32_t>{cx + to_px(p[1] * k), cy - to_px(p[2] * k)};
  };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const auto [ax, ay] = pixel(points[i]);
    const auto [bx, by] = pixel(points[i + 1]);
    // A spread of 1 draws three parallel lines, giving a path about three pixels wide.
    kit::offset_lines(c, ax, ay, bx, by, kPath, 1);
  }
  for (const auto& p : points) {
    const auto [px, py] = pixel(p);
    // The dots are drawn after the whole path, so no segment covers them.
    c.fill_circle(px, py, 7, band_colour(p[0]));
    c.draw_circle(px, py, 7, 0xffffffff);
  }

  // 11. The angle, when given.
  if (angle) {
    // Right-aligned 12 pixels inside the panel's right edge, on the same row as the radius text.
    const std::string text = velmora_core::text::format_float_fixed(*angle, 0) + " deg";
    c.draw_text_scaled(text, x + w - static_cast<std::int32_t>(text_width_scaled(text, 2)) - 12, y + 42, 0xffffffff, 2);
  }

  // 12. Legend.
  for (int i = 0; i < 4; ++i) {
    c.fill_circle(x + 14, y + h - 98 + 24 * i, 5, kBands[i].colour);
    c.draw_text_scaled(kBands[i].label, x + 28, y + h - 104 + 24 * i, 0xffe6e6e6, 1);
  }
}

}  // namespace sondrel::render::panels
