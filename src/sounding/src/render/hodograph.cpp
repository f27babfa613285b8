// The hodograph panel: data from the profile, then rings, trace, kilometre dots, motion markers,
// storm-relative layer arrows, texts and the legend.
#include "sondrel/render/hodograph.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <tuple>

#include "panel_kit.hpp"
#include "sondrel/constants.hpp"
#include "sondrel/winds.hpp"
#include "velmora_core/text.hpp"

namespace sondrel::render::hodograph {
namespace {

using canvas::Canvas;
using canvas::text_width_scaled;
using kit::fill_rows;
using kit::offset_lines;
using kit::to_px;
using velmora_core::text::format_float_fixed;

constexpr std::uint32_t kPanelFill = 0xff201212;
constexpr std::uint32_t kPanelEdge = 0xff463232;
constexpr std::uint32_t kTitleColour = 0xffffbe64;
constexpr std::uint32_t kRingColour = 0xff342828;
constexpr std::uint32_t kRingLabel = 0xff9b8282;
// With a top byte below 0xff, the label boxes and layer arrows are blended translucently over what
// lies beneath them.
constexpr std::uint32_t kLabelBox = 0xb4160a0a;
constexpr std::uint32_t kCrossHair = 0xff463737;
constexpr std::uint32_t kRightMover = 0xff3232ff;
constexpr std::uint32_t kLeftMover = 0xffff823c;
constexpr std::uint32_t kMeanWind = 0xffd2d2d2;
constexpr std::uint32_t kUpshear = 0xff3cb4ff;
constexpr std::uint32_t kDownshear = 0xffffdc3c;
constexpr std::uint32_t kLayerArrow = 0xc8b4ffb4;
constexpr std::uint32_t kHighlight = 0xff50d2ff;
constexpr std::uint32_t kLegendLabel = 0xffa59696;

// Height bands of the trace and the dots (m AGL), with the legend's labels.
constexpr kit::HeightBand kBands[] = {
    {1000.0, 0xff1e1eff, "0-1 KM"}, {3000.0, 0xff00a5ff, "1-3 KM"},   {6000.0, 0xff00ffff, "3-6 KM"},
    {9000.0, 0xff00e600, "6-9 KM"}, {12000.0, 0xffff8232, "9-12 KM"}, {constants::kNaN, 0xffff50c8, "12+ KM"},
};

std::uint32_t band_colour(double h) { return kit::band_colour(kBands, h); }

// Direction (from) and speed as the labels take them: (0, 0) below 0.01 kt.
std::pair<double, double> label_direction_speed(Vector uv) {
  const double s = std::sqrt(uv.first * uv.first + uv.second * uv.second);
  if (!(s >= 0.01)) return {0.0, 0.0};
  double d = std::atan2(uv.first, uv.second) * constants::kDegPerRad + 180.0;
  if (d >= 360.0) d -= 360.0;
  if (d < 0.0) d += 360.0;
  return {d, s};
}

// A VectorPair holds four components: the first two are one vector and the last two are the other.
Vector first_pair(const winds::VectorPair& v) { return {std::get<0>(v), std::get<1>(v)}; }
Vector second_pair(const winds::VectorPair& v) { return {std::get<2>(v), std::get<3>(v)}; }

// Label placement inside the panel.
struct Placer {
  // x, y and w are the panel's origin and width; ck is the frame's chart size. place_x keeps a
  // label between x + 12 and x + w - 12 - tw. For example, with x = 0, w = 720 and tw = 60, the
  // range is [12, 648]. When the label is wider than the panel allows, hi is raised to lo, so the
  // label pins to the left margin.
  std::int32_t x, y, w, ck;
  std::int32_t place_x(std::int64_t lx, std::uint32_t tw) const {
    const std::int64_t lo = static_cast<std::int64_t>(x) + 12;
    const std::int64_t hi = std::max(static_cast<std::int64_t>(x) + w - 12 - tw, lo);
    return static_cast<std::int32_t>(std::max(std::min(lx, hi), lo));
  }
  // Vertical placement stays between y + 44 (below the title) and y + ck + slack. Ring labels use
  // a slack of -2 and marker labels use +6.
  std::int32_t place_y(std::int64_t ly, std::int32_t slack) const {
    const std::int64_t lo = static_cast<std::int64_t>(y) + 44;
    const std::int64_t hi = std::max(static_cast<std::int64_t>(y) + ck + slack, lo);
    return static_cast<std::int32_t>(std::max(std::min(ly, hi), lo));
  }
  std::int32_t ring_y(std::int64_t ly) const { return place_y(ly, -2); }
  std::int32_t marker_y(std::int64_t ly) const { return place_y(ly, 6); }
};

// The wind at height H from the points: the first pair enclosing H, else the nearest point
// within 200 m. False when neither exists.
bool wind_at(const std::vector<std::array<double, 3>>& pts, double H, double& u, double& v) {
  // The first bracketing pair is used regardless of order, so descending heights also match. Pairs
  // less than 1 m apart take the lower point's wind to avoid a near-zero divisor. For example,
  // points (1000, 10, 0) and (1100, 20, 0) with H = 1050 give f = 0.5 and u = 15.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[i + 1];
    if (!((a[0] <= H && H <= b[0]) || (b[0] <= H && H <= a[0]))) continue;
    if (std::fabs(b[0] - a[0]) < 1.0) {
      u = a[1];
      v = a[2];
    } else {
      const double f = (H - a[0]) / (b[0] - a[0]);
      u = a[1] + f * (b[1] - a[1]);
      v = a[2] + f * (b[2] - a[2]);
    }
    return true;
  }
  // In the fallback, ties go to the earlier point. An empty list leaves best at size() and returns
  // false.
  std::size_t best = pts.size();
  double best_d = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const double d = std::fabs(pts[i][0] - H);
    if (best == pts.size() || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  if (best == pts.size() || !(best_d < 200.0)) return false;
  u = pts[best][1];
  v = pts[best][2];
  return true;
}

}  // namespace

// For w = 720 and h = 600: ck = 562, cx = 360, cy = 281 + 32 = 313, r80 = 562 / 2 - 8 = 273 (the
// 80 kt ring radius), and k = 3.4125 pixels per knot. The floors of 90 and 38 keep tiny panels
// drawable.
HodographFrame HodographFrame::of(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) noexcept {
  HodographFrame f;
  f.ck = std::max(h - 38, 90);
  f.cx = x + w / 2;
  f.cy = y + f.ck / 2 + 32;
  f.r80 = std::max(std::min(f.ck, w - 16) / 2, 38) - 8;
  f.k = f.r80 / 80.0;
  return f;
}

// Turning within ±0.5° counts as neutral. A NaN turning fails both tests and is also reported as
// neutral.
std::pair<std::string_view, std::uint32_t> temperature_advection(double turning_deg) noexcept {
  if (turning_deg > 0.5) return {"Temp Adv: WAA (WARM)", kHighlight};
  if (turning_deg < -0.5) return {"Temp Adv: CAA (COLD)", 0xffffa064};
  return {"Temp Adv: NEUTRAL", kLegendLabel};
}

// The highlight applies only inside the inclusive 80 to 120 degree band; a NaN angle gets the
// default colour.
std::uint32_t critical_angle_colour(double angle_deg) noexcept {
  return angle_deg >= 80.0 && angle_deg <= 120.0 ? kHighlight : 0xfff0f0f0;
}

std::string direction_speed_text(Vector uv) {
  const auto [d, s] = label_direction_speed(uv);
  std::string dir = format_float_fixed(d, 0);
  // The direction is zero-padded to three characters, so a direction of 45 and a speed of 12 read
  // "045/12".
  if (dir.size() < 3) dir.insert(0, 3 - dir.size(), '0');
  return dir + "/" + format_float_fixed(s, 0);
}

tl::expected<HodographData, winds::ParamError> hodograph_data_from_profile(const profile::Profile& prof) {
  HodographData data;
  const double hs = prof.hght[prof.sfc_index];
  // Samples are taken every 100 m from the surface to 14 km AGL (141 levels); levels with no
  // finite pressure or wind are dropped, so the point list can have gaps.
  for (int i = 0; i <= 140; ++i) {
    const double h = 100.0 * i;
    const double p = prof.pres_at_height(hs + h);
    if (!std::isfinite(p)) continue;
    const double u = prof.interp_by_pressure(prof.u, p);
    const double v = prof.interp_by_pressure(prof.v, p);
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    data.points.push_back({h, u, v});
  }
  const auto bunkers = winds::non_parcel_bunkers_motion(prof);
  // Failures of the Bunkers and Corfidi computations, and of the 0-6 km mean wind, abort the whole
  // build. The mean wind itself is computed only when 6 km AGL has a finite pressure.
  if (!bunkers) return tl::unexpected(bunkers.error());
  data.rm = first_pair(*bunkers);
  data.lm = second_pair(*bunkers);
  data.rm_label = direction_speed_text(data.rm) + " RM";
  data.lm_label = direction_speed_text(data.lm) + " LM";
  const auto corfidi = winds::corfidi_mcs_motion(prof);
  if (!corfidi) return tl::unexpected(corfidi.error());
  data.upshear = first_pair(*corfidi);
  data.downshear = second_pair(*corfidi);
  data.up_label = "UP=" + direction_speed_text(data.upshear);
  data.dn_label = "DN=" + direction_speed_text(data.downshear);
  const double p6 = prof.pres_at_height(hs + 6000.0);
  if (std::isfinite(p6)) {
    const auto mw = winds::mean_wind_npw(prof, prof.pres[prof.sfc_index], p6, -1.0, 0.0, 0.0);
    if (!mw) return tl::unexpected(mw.error());
    data.mw = *mw;
  }
  data.mw_label = "MW=" + direction_speed_text(data.mw);
  if (const auto a = winds::critical_angle(prof, data.rm.first, data.rm.second)) data.critical_angle_deg = *a;

  // The surface point is the first sample below 100 m. The 3 km point is the last sample within
  // 200 m of 3000 m, which is 3100 m when all samples are present.
  const std::array<double, 3>* surface = nullptr;
  const std::array<double, 3>* three_km = nullptr;
  for (const auto& pt : data.points) {
    if (surface == nullptr && pt[0] < 100.0) surface = &pt;
    if (std::fabs(pt[0] - 3000.0) < 200.0) three_km = &pt;
  }
  if (surface != nullptr && three_km != nullptr) {
    double d = label_direction_speed({(*three_km)[1], (*three_km)[2]}).first -
               label_direction_speed({(*surface)[1], (*surface)[2]}).first;
    // The difference is wrapped into [-180, 180]: 350 - 10 = 340 becomes -20, so the turning
    // across north keeps a small magnitude.
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    data.turning_0_3km = d;
  }

  const struct {
    double bottom, top;
    std::string_view label;
  } layers[] = {{0.0, 2000.0, "0-2 KM SR"}, {4000.0, 6000.0, "4-6 KM SR"}, {8000.0, 10000.0, "8-10 KM SR"}};
  for (const auto& layer : layers) {
    const double pb = prof.pres_at_height(hs + layer.bottom);
    const double pt = prof.pres_at_height(hs + layer.top);
    if (!std::isfinite(pb) || !std::isfinite(pt)) continue;
    // Each layer's mean wind is taken relative to the right mover. A layer whose pressures are not
    // finite, or whose mean wind fails, is left out silently.
    if (const auto w = winds::mean_wind_npw(prof, pb, pt, -1.0, data.rm.first, data.rm.second))
      data.sr_layers.push_back({std::string(layer.label), *w});
  }
  return data;
}

void draw_text_with_bg(Canvas& c, std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t color) {
  // The box spans from 2 px left of and above the text to one pixel past its width and 15 rows
  // below y.
  const std::int64_t tw = text_width_scaled(text, 1);
  fill_rows(c, static_cast<std::int64_t>(x) - 2, static_cast<std::int64_t>(x) + tw + 1,
            static_cast<std::int64_t>(y) - 2, static_cast<std::int64_t>(y) + 15, kLabelBox);
  c.draw_text_scaled(text, x, y, color, 1);
}

void draw_hodograph(Canvas& c, const HodographData& data, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h) {
  const HodographFrame f = HodographFrame::of(x, y, w, h);
  const std::int32_t ck = f.ck, cx = f.cx, cy = f.cy;
  const double k = f.k;
  const Placer place{x, y, w, ck};
  // East maps to the right and north maps up, which is why v is subtracted: canvas rows grow
  // downward.
  auto at = [&](Vector uv) { return std::pair<double, double>{cx + uv.first * k, cy - uv.second * k}; };
  auto pixel = [&](Vector uv) {
    const auto [fx, fy] = at(uv);
    return std::pair<std::int32_t, std::int32_t>{to_px(fx), to_px(fy)};
  };

  // 1-2. Background, frame and title.
  fill_rows(c, x, static_cast<std::int64_t>(x) + w - 1, y, static_cast<std::int64_t>(y) + h - 1, kPanelFill);
  c.draw_rect(x, y, w, h, kPanelEdge);
  const std::string_view title = "Hodograph (kts)";
  c.draw_text_scaled(title, x + (w - static_cast<std::int32_t>(text_width_scaled(title, 2))) / 2, y + 3, kTitleColour,
                     2);

  // 3. Rings with their labels.
  for (const double s : {20.0, 40.0, 60.0, 80.0}) {
    // Ring labels sit just right of each ring on the centre line, clamped into the panel by the
    // placer.
    const std::int32_t r = to_px(s * k);
    c.draw_circle(cx, cy, r, kRingColour);
    const std::string label = format_float_fixed(s, 0);
    const std::uint32_t tw = text_width_scaled(label, 2);
    const std::int32_t lx = place.place_x(static_cast<std::int64_t>(cx) + 4 + r, tw);
    const std::int32_t ly = place.ring_y(static_cast<std::int64_t>(cy) - 10);
    // The box behind the label covers its glyphs (a scale-2 line's digits fill rows 11 .. 31).
    fill_rows(c, static_cast<std::int64_t>(lx) - 3, static_cast<std::int64_t>(lx) + tw + 2,
              static_cast<std::int64_t>(ly) + 6, static_cast<std::int64_t>(ly) + 35, kLabelBox);
    c.draw_text_scaled(label, lx, ly, kRingLabel, 2);
  }

  // 4. Cross-hair.
  const std::int32_t r80 = to_px(80.0 * k);
  // The cross-hair spans the 80 kt ring's diameter.
  c.draw_line(cx - r80, cy, cx + r80, cy, kCrossHair);
  c.draw_line(cx, cy - r80, cx, cy + r80, kCrossHair);

  // 5-6. Trace and kilometre dots.
  const auto& pts = data.points;
  // Each segment takes the band colour of its upper end, so the segment ending at 1100 m is drawn
  // in the 1-3 km colour.
  if (pts.size() >= 2) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const auto [ax, ay] = at({pts[i][1], pts[i][2]});
      const auto [bx, by] = at({pts[i + 1][1], pts[i + 1][2]});
      offset_lines(c, ax, ay, bx, by, band_colour(pts[i + 1][0]), 1);
    }
    const double top = pts.back()[0];
    if (top >= 0.0) {
      // A dot is drawn at every whole kilometre up to the highest sample. A kilometre that wind_at
      // cannot resolve is skipped rather than ending the loop.
      for (int d = 0; d * 1000.0 <= top; ++d) {
        const double H = d * 1000.0;
        double u = 0.0, v = 0.0;
        if (!wind_at(pts, H, u, v)) continue;
        const auto [px, py] = pixel({u, v});
        // The large numbered dots mark the surface and each band boundary (1, 3, 6, 9 and 12 km).
        const bool big = d == 0 || d == 1 || d == 3 || d == 6 || d == 9 || d == 12;
        const std::int32_t r = big ? 7 : 4;
        c.fill_circle(px, py, r, 0xffffffff);
        c.draw_circle(px, py, r, band_colour(H));
        if (big) {
          // The number is centred on the dot and drawn in the background colour, so it reads
          // against the white fill.
          const std::string label = std::to_string(d);
          c.draw_text_scaled(label, px - static_cast<std::int32_t>(text_width_scaled(label, 1) / 2), py - 7,
                             canvas::kBackground, 1);
        }
      }
    }
  }

  // 7-9. Right mover, left mover and mean wind, labels beside them (left of the marker when
  // they would run past the panel's right edge).
  auto side_label = [&](const std::string& label, std::int32_t px, std::int32_t py, std::int32_t gap,
                        std::uint32_t colour) {
    // The label goes right of the marker when it ends before x + w - 14, and otherwise goes left.
    // For example, with px = 650, gap = 11, tw = 80 and w = 720: 661 + 80 > 706, so lx = 650 - 80
    // - 11 = 559.
    const std::uint32_t tw = text_width_scaled(label, 1);
    const std::int64_t right = static_cast<std::int64_t>(px) + gap;
    const std::int64_t lx =
        right + tw <= static_cast<std::int64_t>(x) + w - 14 ? right : static_cast<std::int64_t>(px) - tw - gap;
    draw_text_with_bg(c, label, place.place_x(lx, tw), place.marker_y(static_cast<std::int64_t>(py) - 7), colour);
  };
  const auto [rx, ry] = pixel(data.rm);
  c.fill_circle(rx, ry, 6, kRightMover);
  c.draw_circle(rx, ry, 6, 0xc8ffffff);
  side_label(data.rm_label, rx, ry, 11, kRightMover);
  const auto [lx, ly] = pixel(data.lm);
  // The left mover is an upward triangle, 16 px tall and 14 px wide, about its point.
  c.fill_triangle(lx, ly - 8.0, lx - 7.0, ly + 7.0, lx + 7.0, ly + 7.0, kLeftMover);
  c.draw_circle(lx, ly, 7, 0x8cffffff);
  side_label(data.lm_label, lx, ly, 12, kLeftMover);
  const auto [mx, my] = pixel(data.mw);
  c.draw_circle(mx, my, 5, kMeanWind);
  side_label(data.mw_label, mx, my, 10, kMeanWind);

  // 10-11. Corfidi vectors: an X and a plus, labels always on the right.
  auto fixed_label = [&](const std::string& label, std::int32_t px, std::int32_t py, std::uint32_t colour) {
    // Unlike side_label, this always starts 8 px right of the marker and relies only on the
    // placer's clamp.
    const std::uint32_t tw = text_width_scaled(label, 1);
    draw_text_with_bg(c, label, place.place_x(static_cast<std::int64_t>(px) + 8, tw),
                      place.marker_y(static_cast<std::int64_t>(py) - 7), colour);
  };
  const auto [ux, uy] = pixel(data.upshear);
  c.draw_line(ux - 5, uy - 5, ux + 5, uy + 5, kUpshear);
  c.draw_line(ux - 5, uy + 5, ux + 5, uy - 5, kUpshear);
  fixed_label(data.up_label, ux, uy, kUpshear);
  const auto [dx, dy] = pixel(data.downshear);
  c.draw_line(dx - 5, dy, dx + 5, dy, kDownshear);
  c.draw_line(dx, dy - 5, dx, dy + 5, kDownshear);
  fixed_label(data.dn_label, dx, dy, kDownshear);

  // 12. Storm-relative layer arrows from the right mover.
  for (std::size_t i = 0; i < data.sr_layers.size(); ++i) {
    const SRWindLayer& layer = data.sr_layers[i];
    const double sx = rx, sy = ry;
    // Arrows start at the right mover's pixel and are drawn at 0.6 of the hodograph's scale.
    const double tx = sx + layer.wind.first * k * 0.6, ty = sy - layer.wind.second * k * 0.6;
    offset_lines(c, sx, sy, tx, ty, kLayerArrow, 1);
    const double len = std::hypot(tx - sx, ty - sy);
    // The arrowhead strokes run 8 px back and 4 px to each side along the unit direction. They are
    // skipped below 2 px, where the direction would be meaningless and a zero length would divide
    // by zero.
    if (len >= 2.0) {
      const double ex = (tx - sx) / len, ey = (ty - sy) / len;
      c.draw_line_aa(tx, ty, tx - 8 * ex - 4 * ey, ty - 8 * ey + 4 * ex, kLayerArrow);
      c.draw_line_aa(tx, ty, tx - 8 * ex + 4 * ey, ty - 8 * ey - 4 * ex, kLayerArrow);
    }
    std::string label = layer.label;
    // Removing " KM SR" shortens "0-2 KM SR" to "0-2".
    for (std::size_t at_km = label.find(" KM SR"); at_km != std::string::npos; at_km = label.find(" KM SR"))
      label.erase(at_km, 6);
    const std::uint32_t tw = text_width_scaled(label, 1);
    // Each layer's label is pushed 16 px lower per index (ty - 23, then ty - 7, and so on), so
    // labels of arrows ending close together do not stack on one row.
    draw_text_with_bg(c, label, place.place_x(static_cast<std::int64_t>(to_px(tx)) + 4, tw),
                      place.marker_y(static_cast<std::int64_t>(to_px(ty)) + 16 * static_cast<std::int64_t>(i) - 23),
                      kLayerArrow);
  }

  // 13-14. Critical angle and temperature advection, two scale-2 lines whose glyphs (rows
  // 11 .. 42 of the line, descenders included) stay inside the panel and clear of each other.
  const double angle = data.critical_angle_deg;
  // A NaN angle still prints here, because format_float_fixed receives it as it is.
  c.draw_text_scaled("Critical Angle = " + format_float_fixed(angle, 0) + " deg", x + 6, y + h - 76,
                     critical_angle_colour(angle), 2);
  const auto [advection, advection_colour] = temperature_advection(data.turning_0_3km);
  c.draw_text_scaled(advection, x + 6, y + h - 44, advection_colour, 2);

  // 15. Legend of the height bands, two columns of three.
  for (int i = 0; i < 6; ++i) {
    // For i = 0 to 5, the columns are i / 3 and the rows are i % 3, 18 px apart from y + h - 62.
    // For w = 720 the second column starts (360 - 20) / 2 = 170 px right of the first, at cx +
    // 180.
    const std::int32_t col = i / 3, row = i % 3;
    const std::int32_t ly_ = y + h - 62 + 18 * row;
    const std::int32_t lx_ = cx + 10 + ((std::max(w / 2, 100) - 20) * col) / 2;
    // The swatch is 12 px wide and sits 3 to 12 rows below the line top; the label starts 16 px
    // right of it.
    fill_rows(c, lx_, static_cast<std::int64_t>(lx_) + 11, static_cast<std::int64_t>(ly_) + 3,
              static_cast<std::int64_t>(ly_) + 12, kBands[i].colour);
    c.draw_text_scaled(kBands[i].label, lx_ + 16, ly_, kLegendLabel, 1);
  }
}

}  // namespace sondrel::render::hodograph
