// The skew-T panel: its own parameters, then the drawing from the background lines up to the
// side column.
//
// Background lines:
//   mixing-ratio lines  Td from e = r p / (r + 0.622) by the inverse Magnus formula
//                       (243.5 a / (17.67 - a), a = ln(e / 6.112));
//   moist adiabats      dT = (10 / p) (Rd Tk / g) Gamma_m per 10 hPa, Gamma_m the saturated
//                       adiabatic lapse rate g/cp (1 + Lv rs / (Rd T)) / (1 + Lv^2 rs / (cp Rv T^2))
//                       with g/cp = 0.009751068907228795 K/m and cp Rv = 464130.55;
//   dry adiabats        T = theta (p / 1000)^0.28571426.
#include "sondrel/render/skewt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "panel_kit.hpp"
#include "sondrel/constants.hpp"
#include "velmora_core/text.hpp"

namespace sondrel::render::skewt {
namespace {

namespace cape = params::cape;
using canvas::Canvas;
using canvas::text_width_scaled;
using kit::fill_span;
using kit::offset_lines;
using kit::to_px;
using velmora_core::text::format_float_fixed;

// The plotted pressure range: Geometry::y puts 1050 hPa on the plot's bottom row and 100 hPa on
// row 28, and the traces and level marks are clipped to it.
constexpr double kPBottom = 1050.0;
constexpr double kPTop = 100.0;
// These four constants feed only the moist-adiabat step in draw_background.
constexpr double kRd = 287.04;                      // J kg-1 K-1, as the adiabats take it
constexpr double kLv = 2501000.0;                   // J kg-1
constexpr double kDryLapse = 0.009751068907228795;  // K m-1 (g / cp)
constexpr double kCpRv = 464130.55;                 // cp Rv, J2 kg-2 K-2

// ---- Colours (0xAABBGGRR) ---------------------------------------------------------------------
constexpr std::uint32_t kMixingRatioColour = 0x37416e23;
constexpr std::uint32_t kMoistAdiabatColour = 0x3e467823;
constexpr std::uint32_t kDryAdiabatColour = 0x46375a78;
constexpr std::uint32_t kIsobarColour = 0xd74c3e3a;
constexpr std::uint32_t kIsothermColour = 0xaf342a26;
constexpr std::uint32_t kZeroIsothermColour = 0xd2e6875a;
constexpr std::uint32_t kWarmShade = 0x46283cff;
constexpr std::uint32_t kColdShade = 0x3cff503c;
constexpr std::uint32_t kTemperatureColour = 0xff3232ff;
constexpr std::uint32_t kDewpointColour = 0xff32ff32;
constexpr std::uint32_t kWetBulbColour = 0xb4dcdc00;
constexpr std::uint32_t kMlParcelColour = 0xff32d2ff;
constexpr std::uint32_t kMuParcelColour = 0xe600a5ff;
constexpr std::uint32_t kDowndraftColour = 0xc8dc50dc;
constexpr std::uint32_t kBarbColour = 0xffdcdc00;
constexpr std::uint32_t kOmegaZeroColour = 0xc82d2323;
constexpr std::uint32_t kOmegaColour = 0xc828c828;
constexpr std::uint32_t kHeightColour = 0xffdcdc00;
constexpr std::uint32_t kEffColour = 0xdcdcdc00;
constexpr std::uint32_t kLabelBox = 0xc8160a0a;
constexpr std::uint32_t kMajorLabel = 0xffe6dcdc;
constexpr std::uint32_t kMinorLabel = 0xffd2c8c8;
constexpr std::uint32_t kBoxFill = 0xff201212;
constexpr std::uint32_t kBoxEdge = 0xff463232;
constexpr std::uint32_t kHeadingColour = 0xffffb464;
constexpr std::uint32_t kSideLabel = 0xff968c8c;
constexpr std::uint32_t kSideValue = 0xffe6e6e6;
constexpr std::uint32_t kSmallRing = 0xff413737;

// Temperature at pressure p, through the profile's own pressure interpolation of tmpc.
double interp_t(const profile::Profile& prof, double p) { return prof.interp_by_pressure(prof.tmpc, p); }

// (u, v) at a height above the surface, NaN outside the profile.
std::pair<double, double> wind_at_agl(const profile::Profile& prof, double h) {
  // h is added to the surface level's height, turned into a pressure, and the wind is interpolated
  // there, so h = 0 gives the wind at the surface level.
  return prof.interp_wind(prof.pres_at_height(prof.hght[prof.sfc_index] + h));
}

bool finite_pair(const std::pair<double, double>& v) { return std::isfinite(v.first) && std::isfinite(v.second); }

// Turns a missing result into 0, so the parameter box shows 0 rather than NaN for these fields.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Direction the motion comes from and its speed; 0 and 0 below 1e-10.
std::pair<double, double> dir_speed(std::pair<double, double> uv) {
  // The speed is in the same units as the components.
  const double s = std::hypot(uv.first, uv.second);
  // Written as a negated test so that a NaN speed also returns {0, 0}.
  if (!(s >= 1e-10)) return {0.0, 0.0};
  // atan2(u, v) is the compass bearing the air moves towards; adding 180 gives the bearing it
  // comes from. For example, u = 0 and v = 10 give atan2 = 0, so d = 180: a wind from the south.
  double d = std::atan2(uv.first, uv.second) * constants::kDegPerRad + 180.0;
  if (d >= 360.0) d -= 360.0;
  if (d < 0.0) d += 360.0;
  return {d, s};
}

// Environmental virtual temperature at p, linear in ln p between the nearest levels of the
// parcel profile that hold one (a level without a dewpoint holds none and is passed over).
double env_virtual_temperature(const cape::Profile& cp, double p) { return cape::log_p_interp(cp, cp.virt_tmpc, p); }

// Consecutive (finite pressure, finite value) level pairs within 100-1050 hPa.
template <class Draw>
void for_each_level_pair(const profile::Profile& prof, std::span<const double> values, Draw draw) {
  // size() marks "no earlier usable level yet".
  std::size_t prev = prof.size();
  for (std::size_t i = 0; i < prof.size(); ++i) {
    if (!std::isfinite(prof.pres[i]) || !std::isfinite(values[i])) continue;
    // Levels with a missing pressure or value are skipped, and prev keeps the last usable one, so
    // a segment bridges the gap. A pair is dropped when its earlier level lies above 100 hPa or
    // its later level lies below 1050 hPa. prev still advances when a pair is dropped.
    if (prev < prof.size() && !(prof.pres[prev] < kPTop) && !(prof.pres[i] > kPBottom)) draw(prev, i);
    prev = i;
  }
}

}  // namespace

// ---- Geometry ---------------------------------------------------------------------------------

Geometry Geometry::of(std::uint32_t width, std::uint32_t height) noexcept {
  Geometry g;
  // The side column starts at 70 % of the width. For example, a width of 1000 and a height of 700
  // give side_x = 700, pw = 575 and ph = 634.
  const auto side = static_cast<std::int64_t>(std::floor(0.7 * static_cast<double>(width)));
  g.side_x = static_cast<std::int32_t>(side);
  // The plot starts at x = 70 and leaves 55 px before the side column for the wind barbs.
  g.pw = static_cast<double>(side - 125);
  g.ph = static_cast<double>(static_cast<std::int64_t>(height) - 66);
  return g;
}

// The y axis is linear in ln p: ln(1050/p)/ln(10.5) runs from 0 at 1050 hPa to 1 at 100 hPa, so y
// runs from 28 + ph down to 28.
double Geometry::y(double p) const noexcept { return 28.0 + (1.0 - std::log(kPBottom / p) / std::log(10.5)) * ph; }

double Geometry::x(double t, double p) const noexcept {
  // The skew: each e-fold drop in pressure shifts an isotherm right by 25 degrees' worth of width.
  // At 1050 hPa, -40 C maps to x = 70 and 50 C to x = 70 + pw.
  return 70.0 + (t + 25.0 * std::log(kPBottom / p) + 40.0) / 90.0 * pw;
}

std::int32_t Geometry::py(double p) const noexcept { return to_px(y(p)); }
std::int32_t Geometry::px(double t, double p) const noexcept { return to_px(x(t, p)); }

// ---- Parameters -------------------------------------------------------------------------------

SkewTParams compute_skewt_params(const profile::Profile& prof, const cape::Profile& cp) {
  SkewTParams out;
  const std::size_t s = prof.sfc_index;
  // The three parcels are computed on every call and dereferenced here without a check. draw_skewt
  // and the drawing helpers test them before use.
  out.sb_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::Surface{}));
  out.sb_cape = finite_or_zero(out.sb_parcel->cape);
  out.sb_cin = finite_or_zero(out.sb_parcel->cin);
  out.lcl_height = finite_or_zero(out.sb_parcel->lcl_hght);
  out.lfc_height = finite_or_zero(out.sb_parcel->lfc_hght);
  out.el_height = finite_or_zero(out.sb_parcel->el_hght);
  out.ml_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::MixedLayer{100.0}));
  out.ml_cape = finite_or_zero(out.ml_parcel->cape);
  out.ml_cin = finite_or_zero(out.ml_parcel->cin);
  out.mu_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::MostUnstable{300.0}));
  out.mu_cape = finite_or_zero(out.mu_parcel->cape);
  out.mu_cin = finite_or_zero(out.mu_parcel->cin);
  out.dcape_result = cape::dcape(cp);
  out.dcape_value = finite_or_zero(out.dcape_result.dcape);
  // The returned pair is used later as pressures for g.py. A value of 0 here is read by
  // draw_marks_and_labels as "no layer".
  const auto [eb, et] = cape::effective_inflow_layer(cp, &*out.mu_parcel, 100.0, -250.0);
  out.eff_inflow_bottom = finite_or_zero(eb);
  out.eff_inflow_top = finite_or_zero(et);

  const double hs = prof.hght[s];
  const double ts = prof.tmpc[s];
  // Temperature at a height above ground: the surface height plus h, turned into a pressure and
  // then into a temperature.
  auto t_at = [&](double h) { return interp_t(prof, prof.pres_at_height(hs + h)); };
  const double t3 = t_at(3000.0), t6 = t_at(6000.0);
  // Lapse rates are in C per km, over a 3 km depth. For example, ts = 25 and t3 = 7 give 6.0.
  if (std::isfinite(t3) && std::isfinite(ts)) out.lapse_0_3km = (ts - t3) / 3.0;
  if (std::isfinite(t3) && std::isfinite(t6)) out.lapse_3_6km = (t3 - t6) / 3.0;
  const double t700 = interp_t(prof, 700.0), t500 = interp_t(prof, 500.0);
  const double z700 = prof.interp_by_pressure(prof.hght, 700.0), z500 = prof.interp_by_pressure(prof.hght, 500.0);
  if (std::isfinite(t700) && std::isfinite(t500) && std::isfinite(z700) && std::isfinite(z500))
    out.lapse_700_500 = finite_or_zero((t700 - t500) / ((z500 - z700) / 1000.0));

  const std::pair<double, double> sfc{prof.u[s], prof.v[s]};
  // Shear and storm motion need a surface wind. Without one, those fields keep SkewTParams'
  // defaults.
  const bool sfc_wind = finite_pair(sfc);
  if (sfc_wind) {
    auto shear = [&](double h, double& out_kt) {
      const auto w = wind_at_agl(prof, h);
      // The bulk shear is the length of the vector difference between the wind at h and the
      // surface wind. It is only written when the wind at h exists.
      if (finite_pair(w)) out_kt = std::hypot(w.first - sfc.first, w.second - sfc.second);
    };
    shear(1000.0, out.shear_0_1km);
    shear(3000.0, out.shear_0_3km);
    shear(6000.0, out.shear_0_6km);
  }

  // Consecutive levels holding a mixing ratio: a level without a dewpoint between levels holding
  // one takes its neighbours' dewpoint, no higher than its temperature.
  std::size_t below = prof.size();
  const auto mixratio = [&prof](std::size_t i) {
    return std::isnan(prof.dwpc[i]) ? profile::mixing_ratio(prof.pres[i], prof.moist_dwpc[i]) : prof.mixratio[i];
  };
  for (std::size_t i = 0; i < prof.size(); ++i) {
    // The column sum runs over every level with a finite pressure, not only those inside the
    // plotted range.
    if (!std::isfinite(prof.pres[i]) || !std::isfinite(mixratio(i))) continue;
    if (below < prof.size()) {
      const double p1 = prof.pres[below], p2 = prof.pres[i], r1 = mixratio(below), r2 = mixratio(i);
      // Trapezoid rule: the mean mixing ratio in g/kg becomes kg/kg, the pressure step in hPa
      // becomes Pa, and dividing by g gives kg m-2, which equals mm of water. For example, 10 and
      // 8 g/kg over 50 hPa give 0.009 × 5000 / 9.81 ≈ 4.6 mm.
      out.pwat_mm += ((r1 + r2) / 2.0 / 1000.0) * std::fabs(p1 - p2) * 100.0 / constants::kGravity;
    }
    below = i;
  }

  const double t850 = interp_t(prof, 850.0);
  // Both indices take dewpoints from moist_dwpc, the filled dewpoint column, not dwpc.
  const double td850 = prof.interp_by_pressure(prof.moist_dwpc, 850.0);
  const double td700 = prof.interp_by_pressure(prof.moist_dwpc, 700.0);
  if (std::isfinite(t850) && std::isfinite(t500) && std::isfinite(td850) && std::isfinite(t700) && std::isfinite(td700))
    out.k_index_value = (t850 - t500) + td850 - (t700 - td700);
  if (std::isfinite(t850) && std::isfinite(t500) && std::isfinite(td850))
    out.total_totals = (t850 - t500) + (td850 - t500);

  if (sfc_wind) {
    double su = 0.0, sv = 0.0;
    // 61 samples at 0, 100, ..., 6000 m above ground.
    for (int i = 0; i <= 60; ++i) {
      const auto w = wind_at_agl(prof, static_cast<double>(i) / 60.0 * 6000.0);
      if (finite_pair(w)) {
        su += w.first;
        sv += w.second;
      }
    }
    // The divisor is always 61, so a missing sample counts as a calm wind in the mean.
    out.mean_wind_0_6km = {su / 61.0, sv / 61.0};
    const auto w6 = wind_at_agl(prof, 6000.0);
    if (finite_pair(w6)) {
      const double sx = w6.first - sfc.first, sy = w6.second - sfc.second;
      // d scales the shear vector to a length of kBunkersDeviationKt. The lower bound of 1 keeps a
      // near-zero shear from blowing it up.
      const double d = constants::kBunkersDeviationKt / std::max(std::hypot(sx, sy), 1.0);
      // (sy, -sx) is the shear turned 90 degrees clockwise, so the right mover lies right of the
      // shear and the left mover mirrors it. For example, shear (30, 0) moves the right mover by
      // (0, -kBunkersDeviationKt) from the mean wind.
      out.bunkers_rm = {out.mean_wind_0_6km.first + d * sy, out.mean_wind_0_6km.second - d * sx};
      out.bunkers_lm = {out.mean_wind_0_6km.first - d * sy, out.mean_wind_0_6km.second + d * sx};
    }
  }
  return out;
}

// ---- Drawing helpers --------------------------------------------------------------------------

void draw_profile_trace(Canvas& c, const profile::Profile& prof, bool dewpoint, std::uint32_t colour,
                        const Geometry& g) {
  // The dewpoint trace uses moist_dwpc, so it runs on across levels where dwpc is missing.
  const std::vector<double>& values = dewpoint ? prof.moist_dwpc : prof.tmpc;
  for_each_level_pair(prof, values, [&](std::size_t a, std::size_t b) {
    offset_lines(c, g.x(values[a], prof.pres[a]), g.y(prof.pres[a]), g.x(values[b], prof.pres[b]), g.y(prof.pres[b]),
                 colour, 2);
  });
}

void draw_parcel_trace(Canvas& c, std::span<const double> pres, std::span<const double> tmpc, std::uint32_t colour,
                       const Geometry& g, double dash, double gap) {
  // A pair is skipped if either end has a missing pressure or temperature. It is also skipped when
  // its first point lies above 100 hPa or its second lies below 1050 hPa.
  const std::size_t n = std::min(pres.size(), tmpc.size());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double pa = pres[i], pb = pres[i + 1];
    if (!std::isfinite(pa) || !std::isfinite(pb) || !std::isfinite(tmpc[i]) || !std::isfinite(tmpc[i + 1])) continue;
    if (pa < kPTop || pb > kPBottom) continue;
    c.draw_thick_dashed_line(g.x(tmpc[i], pa), g.y(pa), g.x(tmpc[i + 1], pb), g.y(pb), colour, 2, dash, gap);
  }
}

void draw_text_with_bg_2x(Canvas& c, std::string_view text, std::int32_t y, std::uint32_t colour) {
  // The box covers the glyphs: a scale-2 line's capitals fill its rows 11 .. 31.
  const std::int64_t w = text_width_scaled(text, 2);
  // The box runs from x = 81 to 2 px past the text, which starts at x = 84. It is cut at the
  // canvas's last column and left out if that leaves nothing from 81 on.
  const std::int64_t right = std::min<std::int64_t>(86 + w, static_cast<std::int64_t>(c.width) - 1);
  if (right >= 81)
    for (std::int64_t row = static_cast<std::int64_t>(y) + 6; row <= static_cast<std::int64_t>(y) + 35; ++row)
      fill_span(c, 81, right, row, kLabelBox);
  c.draw_text_scaled(text, 84, y, colour, 2);
}

namespace {

// "NaN" for NaN, else the value with `decimals` decimals and the unit.
std::string fixed(double v, int decimals, std::string_view unit = {}) {
  // The unit, if given, follows after one space, e.g. "1234 J/KG".
  std::string s = format_float_fixed(v, decimals);
  if (!unit.empty()) {
    s += ' ';
    s += unit;
  }
  return s;
}

void draw_background(Canvas& c, const Geometry& g) {
  // 1. Mixing-ratio lines, dashed 4 on and 4 off from each segment's start.
  for (const double w : {1.0, 2.0, 4.0, 7.0, 10.0, 16.0, 24.0}) {
    // px, py and have carry the previous point, so each line starts with no segment.
    double px = 0.0, py = 0.0;
    bool have = false;
    // 1050 down to 410 hPa in 20-hPa steps, 33 points per line. The 1e-9 keeps 410 inside the
    // range despite rounding.
    for (double p = kPBottom; p >= 410.0 - 1e-9; p -= 20.0) {
      const double r = w / 1000.0;
      // Vapour pressure e in hPa from mixing ratio w (in g/kg, hence / 1000).
      const double e = r * p / (r + 0.622);
      // The lower bound on e keeps the log finite.
      const double a = std::log(std::max(e, 0.001)) - std::log(6.112);
      // If a comes within 0.001 of 17.67 the division would blow up, so -40 is used instead. For
      // example, w = 10 at 1000 hPa gives e ≈ 15.8 hPa, a ≈ 0.951 and td ≈ 13.9 C.
      const double td = std::fabs(17.67 - a) < 0.001 ? -40.0 : 243.5 * a / (17.67 - a);
      const double x = g.x(td, p), y = g.y(p);
      if (have) c.draw_thick_dashed_line(px, py, x, y, kMixingRatioColour, 1, 4.0, 4.0);
      px = x;
      py = y;
      have = true;
    }
  }
  // 2. Moist adiabats from 1050 hPa, 10 hPa steps down to 110 hPa.
  for (int t0 = -28; t0 <= 36; t0 += 4) {
    double t = t0;
    double p = kPBottom;
    std::int32_t lx = g.px(t, p), ly = g.py(p);
    // The last step ends at 110 hPa.
    while (p - 10.0 > kPTop) {
      const double tk = t + constants::kZeroCelsiusK;
      const double es = 6.112 * std::exp(17.67 * t / (t + 243.5));
      // Saturation mixing ratio in kg/kg. The 0.1 bound keeps the divisor positive when es nears
      // p.
      const double rs = 0.622 * es / std::max(p - es, 0.1);
      double gamma = kDryLapse;
      const double den = 1.0 + kLv * kLv * rs / (kCpRv * tk * tk);
      // The dry lapse rate stays in use when the temperature is not above absolute zero, the
      // denominator is almost 0, or the moist rate comes out non-finite.
      if (tk > 0.0 && std::fabs(den) >= 1e-10) {
        const double gm = kDryLapse * (1.0 + kLv * rs / (kRd * tk)) / den;
        if (std::isfinite(gm)) gamma = gm;
      }
      // (10 / p)(Rd Tk / g) is the height of a 10-hPa layer at p, from dz = (Rd T / g) dp / p. For
      // example, about 86 m at 20 C and 1000 hPa. Multiplied by the lapse rate, this gives the
      // cooling for the step.
      t -= (10.0 / p) * (kRd * tk / constants::kGravity) * gamma;
      p -= 10.0;
      // A non-finite temperature ends this adiabat, leaving the segments drawn so far.
      if (!std::isfinite(t)) break;
      const std::int32_t x = g.px(t, p), y = g.py(p);
      c.draw_line(lx, ly, x, y, kMoistAdiabatColour);
      lx = x;
      ly = y;
    }
  }
  // 3. Dry adiabats.
  for (int theta = -40; theta <= 80; theta += 20) {
    std::int32_t lx = 0, ly = 0;
    for (int i = 0; i <= 95; ++i) {
      // 96 points, from 1050 down to 100 hPa.
      const double p = kPBottom - 10.0 * i;
      // Poisson's relation in kelvin. For example, theta = 20 C at 500 hPa gives 293.15 ×
      // 0.5^0.2857 ≈ 240.5 K, about -32.7 C.
      const double t =
          (theta + constants::kZeroCelsiusK) * std::pow(p / 1000.0, constants::kPoisson) - constants::kZeroCelsiusK;
      const std::int32_t x = g.px(t, p), y = g.py(p);
      // The first point only sets the start of the first segment.
      if (i > 0) c.draw_line(lx, ly, x, y, kDryAdiabatColour);
      lx = x;
      ly = y;
    }
  }
  // 4. Isobars.
  for (const double p : {1000.0, 925.0, 850.0, 700.0, 500.0, 400.0, 300.0, 250.0, 200.0, 150.0, 100.0})
    c.draw_line(70, g.py(p), g.side_x - 55, g.py(p), kIsobarColour);
  // 5. Isotherms, the 0 degC one thicker.
  const std::int32_t bottom = to_px(28.0 + g.ph);
  // Each isotherm runs straight from its 1050 hPa point on the bottom row to its 100 hPa point on
  // row 28, since a fixed temperature is a straight line in this skew.
  for (int t = -80; t <= 60; t += 10) {
    const std::int32_t xb = g.px(t, kPBottom), xt = g.px(t, kPTop);
    if (t != 0)
      c.draw_line(xb, bottom, xt, 28, kIsothermColour);
    else
      offset_lines(c, xb, bottom, xt, 28.0, kZeroIsothermColour, 1);
  }
}

// Shades the gap between the mixed-layer parcel's virtual temperature and the environment's, level
// by level along the parcel trace.
void draw_shading(Canvas& c, const Geometry& g, const cape::Profile& cp, const cape::ParcelResult& ml) {
  const std::size_t n = std::min(ml.trace_pres.size(), ml.trace_vtmp.size());
  // Fewer than two trace points draw nothing.
  if (n < 2) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = ml.trace_pres[i], tp = ml.trace_vtmp[i];
    if (!std::isfinite(p) || p < kPTop || p > kPBottom || !std::isfinite(tp)) continue;
    const double te = env_virtual_temperature(cp, p);
    if (!std::isfinite(te)) continue;
    const std::int64_t xa = g.px(tp, p), xb = g.px(te, p);
    const std::int64_t y = g.py(p);
    // A parcel warmer than the environment gets the warm shade; equal or colder gets the cold
    // shade.
    const std::uint32_t colour = tp > te ? kWarmShade : kColdShade;
    // Each level is a 3-row horizontal band between the two temperatures.
    for (std::int64_t row = y - 1; row <= y + 1; ++row) fill_span(c, std::min(xa, xb), std::max(xa, xb), row, colour);
  }
}

void draw_barbs_and_omega(Canvas& c, const Geometry& g, const profile::Profile& prof) {
  // 17 fixed levels, each wind interpolated by pressure.
  for (const double p : {1000.0, 925.0, 850.0, 800.0, 750.0, 700.0, 650.0, 600.0, 550.0, 500.0, 450.0, 400.0, 350.0,
                         300.0, 250.0, 200.0, 150.0}) {
    const auto [u, v] = prof.interp_wind(p);
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    const auto [d, s] = dir_speed({u, v});
    // Calm winds, which dir_speed returns as 0, and speeds under 0.5 get no barb.
    if (!std::isfinite(d) || !(s >= 0.5)) continue;
    const double rad = d * constants::kRadPerDeg;
    // Each barb sits 27.5 px left of the side column, in the gap left beside the isobars, with a
    // length of 23 px.
    c.draw_wind_barb(g.side_x - 27.5, g.y(p), -s * std::sin(rad), s * std::cos(rad), 23.0, kBarbColour, 1);
  }
  const std::int32_t bottom = to_px(28.0 + g.ph);
  // The omega axis is a vertical line at x = 25, the zero line, spanning the plot's height.
  c.draw_line(25, 28, 25, bottom, kOmegaZeroColour);
  // 20 px per unit of omega, kept within x = 5 .. 48. For example, -0.5 maps to 15, and 2 maps to
  // 65, clamped to 48.
  auto omega_x = [](double w) { return std::min(std::max(25.0 + 20.0 * w, 5.0), 48.0); };
  for_each_level_pair(prof, prof.omeg, [&](std::size_t a, std::size_t b) {
    c.draw_line_aa(omega_x(prof.omeg[a]), g.y(prof.pres[a]), omega_x(prof.omeg[b]), g.y(prof.pres[b]), kOmegaColour);
  });
}

// A label right-aligned at `edge` (x = edge - width, 2 when that is below 3).
std::int32_t right_aligned(std::int32_t edge, std::uint32_t width) {
  // For example, edge 66 and width 30 give x = 36. The 64-bit sum keeps a wide label from wrapping
  // around.
  const std::int64_t x = static_cast<std::int64_t>(edge) - width;
  return x < 3 ? 2 : static_cast<std::int32_t>(x);
}

// The baseline of a scale-1 line lies 17 rows below its top (its capitals fill rows 6 .. 17);
// a scale-2 label's box is 30 rows, the glyphs' rows 11 .. 31 of its 42-row line with a margin.
constexpr std::int32_t kScale1CapBottom = 17;
// 30 rows: draw_text_with_bg_2x fills rows y + 6 .. y + 35.
constexpr std::int64_t kScale2Box = 30;

// A label in the column right of the effective-layer bar: its box (top row and height) is
// centred on the level it names, then moved up as far as needed to clear the label below it.
struct StackedLabel {
  std::string_view text;
  std::int32_t scale;  // 1 or 2
  std::uint32_t colour;
  // Box rows are 64-bit so that moving a box upwards cannot overflow.
  std::int64_t box_top;
  std::int64_t box_height;
};

// Labels are placed from the lowest on screen upwards. Each keeps its row unless it would overlap
// the label below, in which case it is moved up to sit on it.
void draw_stacked_labels(Canvas& c, std::vector<StackedLabel>& labels) {
  std::sort(labels.begin(), labels.end(),
            [](const StackedLabel& a, const StackedLabel& b) { return a.box_top > b.box_top; });
  // No limit applies to the first label placed.
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  for (StackedLabel& l : labels) {
    // For example, an LCL box at row 400 (30 rows) is placed first, which sets the limit to 400.
    // An EFF box at 390 (14 rows) would end at 404, so it moves to 386.
    if (l.box_top + l.box_height > limit) l.box_top = limit - l.box_height;
    limit = l.box_top;
    if (l.scale == 2) {
      // The text row is 6 above the box top, because draw_text_with_bg_2x fills from y + 6.
      draw_text_with_bg_2x(c, l.text, static_cast<std::int32_t>(l.box_top - 6), l.colour);
      continue;
    }
    const std::int64_t right =
        std::min<std::int64_t>(85 + text_width_scaled(l.text, 1), static_cast<std::int64_t>(c.width) - 1);
    // A scale-1 box spans x = 82 .. 85 + the text width, cut at the canvas edge.
    for (std::int64_t row = l.box_top; row < l.box_top + l.box_height; ++row) fill_span(c, 82, right, row, kLabelBox);
    c.draw_text_scaled(l.text, 84, static_cast<std::int32_t>(l.box_top - 4), l.colour, 1);
  }
}

void draw_marks_and_labels(Canvas& c, const Geometry& g, const profile::Profile& prof, const SkewTParams& sp) {
  // Heights are above ground, measured from the surface level's height.
  const double hs = prof.hght[prof.sfc_index];
  // 12. Heights above the ground: a tick on the plot's left edge with a small label just above
  // it (clear of the pressure labels, which sit just below their isobars).
  std::vector<std::int32_t> height_ticks;
  for (const int k : {0, 1, 3, 6, 9, 12, 15}) {
    // k = 0 gives the surface pressure. Heights that fall outside 100-1050 hPa get neither tick
    // nor label.
    const double p = prof.pres_at_height(hs + 1000.0 * k);
    if (!std::isfinite(p) || p > kPBottom || p < kPTop) continue;
    const std::string label = std::to_string(k) + "KM";
    const std::int32_t y = g.py(p);
    // The tick rows are kept so that the minor pressure labels below can give way to them.
    height_ticks.push_back(y);
    // The label is right-aligned to x = 66, with its capitals' bottom on the tick row.
    c.draw_text_scaled(label, right_aligned(66, text_width_scaled(label, 1)), y - kScale1CapBottom, kHeightColour, 1);
    // The tick is 2 rows high and runs from x = 62 to the plot's left edge.
    for (std::int32_t x = 62; x <= 70; ++x) {
      c.put_pixel_blend(x, y, kHeightColour);
      c.put_pixel_blend(x, y - 1, kHeightColour);
    }
  }
  // Labels in the column right of the effective-layer bar, stacked so none covers another.
  std::vector<StackedLabel> stack;
  // 13. Effective inflow layer.
  if (std::isfinite(sp.eff_inflow_bottom) && std::isfinite(sp.eff_inflow_top) && sp.eff_inflow_bottom > 0.0 &&
      sp.eff_inflow_top > 0.0) {
    const std::int64_t yb = g.py(sp.eff_inflow_bottom), yt = g.py(sp.eff_inflow_top);
    // The bar is drawn only when its two ends are at most 10000 rows apart.
    if (std::llabs(yb - yt) <= 10000)
      for (std::int32_t x = 76; x <= 79; ++x)
        c.draw_line(x, static_cast<std::int32_t>(yt), x, static_cast<std::int32_t>(yb), kEffColour);
    // Short 3-row caps mark the layer's bottom and top.
    for (const std::int64_t yc : {yb, yt})
      for (std::int64_t row = yc - 1; row <= yc + 1; ++row) fill_span(c, 71, 82, row, kEffColour);
    // The EFF label is a 14-row box centred between the two ends.
    stack.push_back({"EFF", 1, kEffColour, (yb + yt) / 2 - 7, 14});
  }
  // 17. Surface parcel levels: a mark on the left edge and a label beside it.
  if (sp.sb_parcel) {
    // LCL, LFC and EL of the surface parcel, each in its own colour.
    const struct {
      std::string_view label;
      double pres;
      std::uint32_t colour;
    } levels[] = {{"LCL", sp.sb_parcel->lcl_pres, 0xff00ff00},
                  {"LFC", sp.sb_parcel->lfc_pres, 0xff00ffff},
                  {"EL", sp.sb_parcel->el_pres, 0xffff64ff}};
    for (const auto& lv : levels) {
      // Only levels strictly inside the plotted pressure range are marked.
      if (!std::isfinite(lv.pres) || !(lv.pres > kPTop && lv.pres < kPBottom)) continue;
      const std::int32_t y = g.py(lv.pres);
      for (int k = -1; k <= 1; ++k) c.draw_line_aa(72.0, y + k, 82.0, y + k, lv.colour);
      // A 30-row box centred on the mark, so the stacking can move it up clear of a lower label.
      stack.push_back({lv.label, 2, lv.colour, static_cast<std::int64_t>(y) - kScale2Box / 2, kScale2Box});
    }
  }
  // 14. Pressure labels.
  for (const int p : {1000, 850, 700, 500, 300, 200, 100}) {
    const std::string s = std::to_string(p);
    // Major labels are right-aligned to x = 66 and raised 10 rows to sit over their isobars.
    c.draw_text_scaled(s, right_aligned(66, text_width_scaled(s, 2)), g.py(p) - 10, kMajorLabel, 2);
  }
  // The minor levels' small labels give way to a height label in the same rows.
  for (const int p : {925, 400, 250, 150}) {
    const std::string s = std::to_string(p);
    const std::int32_t y = g.py(p);
    const bool covered = std::any_of(height_ticks.begin(), height_ticks.end(), [y](std::int32_t tick) {
      return tick - kScale1CapBottom + 5 < y + 13 && y < tick;  // capitals y .. y + 12 against tick - 12 .. tick
    });
    // For example, a tick at row 300 hides a minor label at row 295, since 288 < 308 and 295 <
    // 300.
    if (!covered) c.draw_text_scaled(s, right_aligned(67, text_width_scaled(s, 1)), y - 5, kMinorLabel, 1);
  }
  // 15. Temperature labels under the plot.
  const std::int32_t under = to_px(28.0 + g.ph + 4.0);
  for (int t = -30; t <= 40; t += 10) {
    const std::string s = std::to_string(t) + "C";
    // Each label is centred on its isotherm's position at 1050 hPa, the bottom row.
    c.draw_text_scaled(s, g.px(t, kPBottom) - static_cast<std::int32_t>(text_width_scaled(s, 2) / 2), under,
                       kMajorLabel, 2);
  }
  // 16. Surface values in degF, inside the plot just above its bottom edge (the row under the
  // plot holds the degC labels): temperature and dewpoint, the wet bulb one row higher.
  const std::size_t s = prof.sfc_index;
  const double ps = prof.pres[s];
  const std::int32_t bottom = to_px(28.0 + g.ph);
  // Each value is placed at its own x on the surface isobar and rounded to whole degF. For
  // example, 25 C prints as "77F".
  auto fahrenheit = [&](double t, std::int32_t row, std::uint32_t colour) {
    if (!std::isfinite(t)) return;
    const std::string text = format_float_fixed(t * 9.0 / 5.0 + 32.0, 0) + "F";
    c.draw_text_scaled(text, g.px(t, ps) - static_cast<std::int32_t>(text_width_scaled(text, 1) / 2), row, colour, 1);
  };
  fahrenheit(prof.tmpc[s], bottom - kScale1CapBottom - 3, kTemperatureColour);
  // This uses dwpc, not moist_dwpc, so a missing surface dewpoint prints nothing.
  fahrenheit(prof.dwpc[s], bottom - kScale1CapBottom - 3, kDewpointColour);
  fahrenheit(prof.wetbulb_c[s], bottom - kScale1CapBottom - 17, kWetBulbColour);
  // The stacked labels are drawn last, so their boxes cover any marks drawn earlier in the same
  // rows.
  draw_stacked_labels(c, stack);
}

void fill_box(Canvas& c, std::int32_t x0, std::int64_t y0, std::int64_t y1) {
  // The fill is inclusive of both y0 and y1 and runs to the canvas's last column.
  for (std::int64_t row = y0; row <= y1; ++row) fill_span(c, x0, static_cast<std::int64_t>(c.width) - 1, row, kBoxFill);
}

// The top half of the side column: rings, axes, a height-coloured wind trace, the right-mover
// cross and the mean-wind circle.
void draw_small_hodograph(Canvas& c, const Geometry& g, const profile::Profile& prof, const SkewTParams& sp) {
  const std::int32_t x0 = g.side_x;
  const std::int32_t w = static_cast<std::int32_t>(c.width);
  const std::int32_t h = static_cast<std::int32_t>(c.height);
  const std::int32_t sw = w - x0;
  fill_box(c, x0, 0, h / 2 - 1);
  c.draw_rect(x0, 0, sw, h / 2, kBoxEdge);
  c.draw_text_scaled("HODOGRAPH", x0 + 4, 3, kHeadingColour, 1);
  const std::int32_t cx = x0 + sw / 2;
  const std::int32_t cy = h / 4 + 8;
  // The radius is at least 40 px. k is pixels per wind unit, chosen so the 60 ring lies 20 px
  // inside the radius. For example, sw = 300 and h = 700 give r_px = 150 and k ≈ 2.17.
  const std::int32_t r_px = std::max(std::min(sw, h / 2) / 2, 40);
  const double k = (r_px - 20) / 60.0;
  for (const int s : {20, 40, 60}) {
    const std::int32_t r = to_px(s * k);
    c.draw_circle(cx, cy, r, kSmallRing);
    // Ring labels share one row, h/4 + 3, just right of each ring.
    c.draw_text_scaled(std::to_string(s), cx + 2 + r, h / 4 + 3, kSideLabel, 1);
  }
  const std::int32_t r60 = to_px(60 * k);
  c.draw_line(cx - r60, cy, cx + r60, cy, kSmallRing);
  c.draw_line(cx, cy - r60, cx, cy + r60, kSmallRing);
  if (prof.size() >= 2) {
    bool have = false;
    std::int32_t lx = 0, ly = 0;
    // 121 samples, 100 m apart, from the surface to 12 km.
    for (int i = 0; i <= 120; ++i) {
      const double agl = 100.0 * i;
      const auto [u, v] = wind_at_agl(prof, agl);
      // A missing sample is skipped without moving lx and ly, so the next segment bridges it.
      if (!std::isfinite(u) || !std::isfinite(v)) continue;
      // v is subtracted because canvas rows grow downwards.
      const std::int32_t x = cx + to_px(u * k), y = cy - to_px(v * k);
      // A segment is drawn only when its end point lies inside the hodograph box.
      if (have && x >= x0 && x < w && y >= 0 && y < h / 2) {
        // The colour follows the end sample's height band and matches the legend below.
        const std::uint32_t colour = agl < 3000.0   ? 0xff3c3cff
                                     : agl < 6000.0 ? 0xff3cdc3c
                                     : agl < 9000.0 ? 0xffff783c
                                                    : 0xffdc50b4;
        c.draw_line_aa(lx, ly, x, y, colour);
      }
      lx = x;
      ly = y;
      have = true;
    }
  }
  if (finite_pair(sp.bunkers_rm)) {
    const std::int32_t x = cx + to_px(sp.bunkers_rm.first * k), y = cy - to_px(sp.bunkers_rm.second * k);
    // A 9-px cross at the right mover.
    for (std::int32_t d = -4; d <= 4; ++d) {
      c.put_pixel_blend(x + d, y, 0xff3cc8ff);
      c.put_pixel_blend(x, y + d, 0xff3cc8ff);
    }
  }
  // The mean-wind circle is drawn whether or not a surface wind existed.
  c.draw_circle(cx + to_px(sp.mean_wind_0_6km.first * k), cy - to_px(sp.mean_wind_0_6km.second * k), 4, 0xffc8c8c8);
  const struct {
    std::string_view label;
    std::uint32_t colour;
  } legend[] = {{"0-3KM", 0xff3c3cff}, {"3-6KM", 0xff3cdc3c}, {"6-9KM", 0xffff783c}, {"9-12KM", 0xffdc50b4}};
  // Four legend rows 12 pixels apart, the last one clear of the box's lower edge; each swatch
  // level with its label's capitals (rows 6 .. 17 of the line).
  for (int i = 0; i < 4; ++i) {
    // The last row starts 20 rows above the box's bottom edge.
    const std::int32_t y = h / 2 - 56 + 12 * i;
    for (std::int32_t row = y + 8; row <= y + 14; ++row) fill_span(c, x0 + 4, x0 + 13, row, legend[i].colour);
    c.draw_text_scaled(legend[i].label, x0 + 18, y, kSideLabel, 1);
  }
}

// The bottom half of the side column: fixed rows of parameter names, with values right-aligned at
// the box edge.
void draw_parameter_box(Canvas& c, const Geometry& g, const SkewTParams& sp) {
  const std::int32_t x0 = g.side_x;
  const std::int32_t w = static_cast<std::int32_t>(c.width);
  const std::int32_t h = static_cast<std::int32_t>(c.height);
  const std::int32_t top = h / 2;
  fill_box(c, x0, top, h - 1);
  c.draw_rect(x0, top, w - x0, h - top, kBoxEdge);
  const auto rm = dir_speed(sp.bunkers_rm);
  const auto lm = dir_speed(sp.bunkers_lm);
  // Direction/speed rounded to whole numbers. For example, (u, v) = (10, 0) gives atan2 = 90, then
  // 270, so it prints "270/10 KT".
  auto motion = [](std::pair<double, double> ds) {
    return format_float_fixed(ds.first, 0) + "/" + format_float_fixed(ds.second, 0) + " KT";
  };
  const struct {
    std::int32_t y;
    std::string_view label;
    std::string value;  // empty for a heading
  } rows[] = {
      {6, "CAPE / CIN", {}},
      {19, "SB CAPE", fixed(sp.sb_cape, 0, "J/KG")},
      {32, "ML CAPE", fixed(sp.ml_cape, 0, "J/KG")},
      {45, "MU CAPE", fixed(sp.mu_cape, 0, "J/KG")},
      {58, "SB CIN", fixed(sp.sb_cin, 0, "J/KG")},
      {71, "ML CIN", fixed(sp.ml_cin, 0, "J/KG")},
      {84, "DCAPE", fixed(sp.dcape_value, 0, "J/KG")},
      {99, "HEIGHTS", {}},
      {112, "LCL", fixed(sp.lcl_height, 0, "M")},
      {125, "LFC", fixed(sp.lfc_height, 0, "M")},
      {138, "EL", fixed(sp.el_height, 0, "M")},
      {153, "LAPSE RATES", {}},
      {166, "0-3 KM", fixed(sp.lapse_0_3km, 1, "C/KM")},
      {179, "3-6 KM", fixed(sp.lapse_3_6km, 1, "C/KM")},
      {192, "700-500", fixed(sp.lapse_700_500, 1, "C/KM")},
      {207, "BULK SHEAR", {}},
      {220, "0-1 KM", fixed(sp.shear_0_1km, 0, "KT")},
      {233, "0-3 KM", fixed(sp.shear_0_3km, 0, "KT")},
      {246, "0-6 KM", fixed(sp.shear_0_6km, 0, "KT")},
      {261, "OTHER", {}},
      {274, "PWAT", fixed(sp.pwat_mm, 1, "MM")},
      {287, "K-INDEX", fixed(sp.k_index_value, 0)},
      {300, "TT", fixed(sp.total_totals, 0)},
      {315, "STORM MOTION", {}},
      {328, "BNK RM", motion(rm)},
      {341, "BNK LM", motion(lm)},
  };
  // Row offsets are relative to the box top at h/2.
  for (const auto& row : rows) {
    const std::int32_t y = top + row.y;
    // A row with an empty value is drawn as a heading, in the heading colour.
    if (row.value.empty()) {
      c.draw_text_scaled(row.label, x0 + 6, y, kHeadingColour, 1);
      continue;
    }
    c.draw_text_scaled(row.label, x0 + 6, y, kSideLabel, 1);
    // Values are right-aligned 8 px from the canvas's right edge.
    c.draw_text_scaled(row.value, w - 8 - static_cast<std::int32_t>(text_width_scaled(row.value, 1)), y, kSideValue, 1);
  }
}

}  // namespace

void draw_skewt(Canvas& c, const profile::Profile& prof) {
  // An empty profile or a zero-sized canvas draws nothing.
  if (prof.size() == 0 || c.width == 0 || c.height == 0) return;
  const Geometry g = Geometry::of(c.width, c.height);
  // cp is built once and shared by the parameters and the shading.
  const cape::Profile cp = cape::Profile::from_profile(prof);
  const SkewTParams sp = compute_skewt_params(prof, cp);

  // The order sets the layering: background lines, then the parcel shading, then the traces,
  // labels and side column. The two side panels, drawn last, fill their boxes and cover anything
  // that spilled past side_x.
  draw_background(c, g);
  if (sp.ml_parcel) draw_shading(c, g, cp, *sp.ml_parcel);
  draw_profile_trace(c, prof, false, kTemperatureColour, g);
  draw_profile_trace(c, prof, true, kDewpointColour, g);
  for_each_level_pair(prof, prof.wetbulb_c, [&](std::size_t a, std::size_t b) {
    c.draw_line_aa(g.x(prof.wetbulb_c[a], prof.pres[a]), g.y(prof.pres[a]), g.x(prof.wetbulb_c[b], prof.pres[b]),
                   g.y(prof.pres[b]), kWetBulbColour);
  });
  if (sp.ml_parcel) draw_parcel_trace(c, sp.ml_parcel->trace_pres, sp.ml_parcel->trace_vtmp, kMlParcelColour, g);
  if (sp.mu_parcel) draw_parcel_trace(c, sp.mu_parcel->trace_pres, sp.mu_parcel->trace_vtmp, kMuParcelColour, g);
  // The downdraft trace has at least two points, is drawn with its plain temperatures, and uses
  // 6-on, 4-off dashes.
  if (sp.dcape_result.trace_pres.size() >= 2)
    draw_parcel_trace(c, sp.dcape_result.trace_pres, sp.dcape_result.trace_tmpc, kDowndraftColour, g, 6.0, 4.0);
  draw_barbs_and_omega(c, g, prof);
  draw_marks_and_labels(c, g, prof, sp);
  draw_small_hodograph(c, g, prof, sp);
  draw_parameter_box(c, g, sp);
}

std::vector<std::uint8_t> render_skewt(const profile::Profile& prof, std::uint32_t width, std::uint32_t height) {
  Canvas c(width, height);
  draw_skewt(c, prof);
  // The canvas's pixel buffer is moved out as the result.
  return std::move(c.pixels);
}

}  // namespace sondrel::render::skewt
