// Scalar parcel-theory kernels in four steps: saturation (vapour pressure, mixing ratio,
// virtual temperature), the lifting condensation level, the dry and saturated adiabats, and
// the choice of the lifted parcel. Sources, units and ranges of the formulas are in
// trevan_math/thermo.hpp; expressions are written in the order that fixes their rounding.
#include "trevan_math/thermo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "trevan_math/moist_adiabat_table.hpp"
#include "trevan_math/thermo_internal.hpp"
#include "velmora_core/numeric.hpp"

namespace trevan_math::thermo {
namespace {

// Returned when inputs are empty or shorter than the pressures.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Potential temperature (K) of air at (p hPa, t C): Poisson's equation.
double potential_temperature_k(double p_hpa, double t_c) noexcept {
  // Takes p in hPa and t in C and returns K.
  return (t_c + kCelsiusOffset) * std::pow(kReferencePressureHpa / p_hpa, kKappa);
}

}  // namespace

// Gives dT/dp in K per hPa along a saturated pseudo-adiabat at p hPa and T K. es is converted from
// Pa to hPa, and rs grows without bound as es nears p. Both the table integration and the RK4
// fallback call it.
double detail::moist_slope_k_per_hpa(double p, double t_k) noexcept {
  const double es = saturation_vapor_pressure(t_k) / 100.0;
  const double rs = kEpsilon * es / (p - es);
  return (kRd * t_k + kLv0 * rs) / (p * (kCp + kLv0Squared * rs * kEpsilon / (kRd * t_k * t_k)));
}

// --- Saturation ---------------------------------------------------------------------------

double vapor_pressure_poly(double t) noexcept {
  const double pol =
      0.99999683 +
      t * (-0.009082695 +
           t * (7.8736169e-5 +
                t * (-6.111796e-7 + t * (4.388418e-9 + t * (-2.988388e-11 +
                                                            t * (2.1874425e-13 +
                                                                 t * (-1.789232e-15 +
                                                                      t * (1.1112018e-17 + t * (-3.0994571e-20)))))))));
  // The eighth power of the polynomial is built by squaring three times.
  const double pol2 = pol * pol;
  const double pol4 = pol2 * pol2;
  return 6.1078 / (pol4 * pol4);
}

double mixing_ratio_enhanced(double p, double t) noexcept {
  // The vapour pressure from the polynomial is scaled by a pressure- and temperature-dependent
  // factor, then turned into a mixing ratio in g/kg.
  const double x = 0.02 * (t - 12.5 + 7500.0 / p);
  const double e = (1.0 + 4.5e-6 * p + 0.0014 * x * x) * vapor_pressure_poly(t);
  return 621.97 * e / (p - e);
}

double virtual_temperature_approx(double p, double t, double td) noexcept {
  // Converts g/kg to kg/kg; the virtual temperature is formed in K and returned in C.
  const double w = mixing_ratio_enhanced(p, td) / 1000.0;
  return (t + kCelsiusOffset) * (1.0 + 0.61 * w) - kCelsiusOffset;
}

double saturation_vapor_pressure(double t_k) noexcept {
  return velmora_core::physics::saturation_vapour_pressure_ambaum_pa(t_k);
}

double temperature_at_mixing_ratio(double w, double p) noexcept {
  // Inverts the saturated mixing ratio, taking w in g/kg and p in hPa and returning the
  // temperature in C.
  const double x = std::log10(w * p / (622.0 + w));
  const double a = std::pow(10.0, 0.0915 * x) - 1.2035;
  return std::pow(10.0, 0.0498646455 * x + 2.4082965) - 7.07475 + 38.9114 * a * a - kCelsiusOffset;
}

// --- Lifting condensation level -----------------------------------------------------------

double lcl_temperature(double t, double td) noexcept {
  // s is the dewpoint depression; with s 0 the LCL temperature equals t.
  const double s = t - td;
  return t - s * (1.2185 + 0.001278 * t + s * (-0.00219 + 1.173e-5 * s - 5.2e-6 * t));
}

Lcl lcl_of(double p, double t, double td) noexcept {
  const double t_lcl = lcl_temperature(t, td);
  const double theta = potential_temperature_k(p, t);
  // The dry adiabat through (p, t) reaches t_lcl at 1000 * (T_lcl / theta)^(1/kKappa) hPa.
  const double p_lcl = 1000.0 * std::pow((t_lcl + kCelsiusOffset) / theta, kInverseKappa);
  return {p_lcl, t_lcl, theta};
}

double lcl_pressure(double p, double t, double td) noexcept { return lcl_of(p, t, td).pressure_hpa; }

// --- Adiabats -----------------------------------------------------------------------------

double wobus(double t) noexcept {
  // The polynomial switches at t = 20 C, with one branch for u <= 0 and another above.
  const double u = t - 20.0;
  if (u <= 0.0) {
    const double n = 1.0 + u * (-0.0088416605 +
                                u * (0.00014714143 + u * (-9.671989e-7 + u * (-3.2607217e-8 + u * (-3.8598073e-10)))));
    const double n2 = n * n;
    return 15.13 / (n2 * n2);
  }
  const double q =
      1.0 + u * (0.0036182989 +
                 u * (-1.3603273e-5 +
                      u * (4.9618922e-7 +
                           u * (-6.1059365e-9 + u * (3.9401551e-11 + u * (-1.2588129e-13 + u * 1.668828e-16))))));
  const double q2 = q * q;
  return 29.93 / (q2 * q2) + 0.96 * u - 14.8;
}

double thetam_from_lcl(double p_lcl, double t_lcl) noexcept {
  const double theta_lcl = (t_lcl + kCelsiusOffset) * std::pow(1000.0 / p_lcl, kKappa) - kCelsiusOffset;
  // Labels the saturated adiabat through the LCL by its temperature at 1000 hPa, which satlift
  // expects.
  return theta_lcl - wobus(theta_lcl) + wobus(t_lcl);
}

// Returns an equivalent potential temperature in C, used only to rank levels in the most-unstable
// search.
double theta_e_choice(double p, double t, double td) noexcept {
  const Lcl lcl = lcl_of(p, t, td);
  const double t_lcl = lcl.temperature_c;
  const double theta_l = (t_lcl + kCelsiusOffset) * std::pow(1000.0 / lcl.pressure_hpa, kKappa);
  const double w = mixing_ratio_enhanced(p, td) / 1000.0;
  return theta_l * std::exp((2500.0 - 2.37 * t_lcl) * 1000.0 * w / (kCp * (t_lcl + kCelsiusOffset))) - kCelsiusOffset;
}

void moist_lapse_into(std::span<const double> p, double t0, std::vector<double>& out) {
  out.resize(p.size());
  if (p.empty()) return;
  // Tries the table first and falls back to RK4 whenever the table answers false.
  if (detail::moist_adiabat_from_table(p, t0, out)) return;
  moist_lapse_rk4_into(p, t0, out);
}

void moist_lapse_rk4_into(std::span<const double> p, double t0, std::vector<double>& out) {
  out.resize(p.size());
  if (p.empty()) return;
  double t = t0;
  out[0] = t;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double dp = p[i] - p[i - 1];
    if (std::fabs(dp) < 1e-10) {
      out[i] = t;
      continue;
    }
    // An infinite interval would ask for billions of sub-steps; its result is
    // undefined anyway.
    if (std::isinf(dp)) {
      t = std::numeric_limits<double>::quiet_NaN();
      out[i] = t;
      continue;
    }
    // Uses one sub-step per 5 hPa and at least 4; dp -50 gives 10 steps of -5, while dp -12 floors
    // to 2 and becomes 4 steps of -3. The saturating cast clamps huge counts.
    std::uint32_t n = velmora_core::numeric::saturating_cast<std::uint32_t>(std::floor(std::fabs(dp) / 5.0));
    if (n < 5) n = 4;
    const double h = dp / static_cast<double>(n);
    double pp = p[i - 1];
    for (std::uint32_t s = 0; s < n; ++s) {
      const double k1 = h * detail::moist_slope_k_per_hpa(pp, t + kCelsiusOffset);
      const double k2 = h * detail::moist_slope_k_per_hpa(pp + h / 2.0, t + k1 / 2.0 + kCelsiusOffset);
      const double k3 = h * detail::moist_slope_k_per_hpa(pp + h / 2.0, t + k2 / 2.0 + kCelsiusOffset);
      const double k4 = h * detail::moist_slope_k_per_hpa(pp + h, t + k3 + kCelsiusOffset);
      t = t + (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
      pp = pp + h;
    }
    out[i] = t;
  }
}

std::vector<double> moist_lapse(std::span<const double> p, double t0) {
  std::vector<double> out;
  moist_lapse_into(p, t0, out);
  return out;
}

double satlift(double p, double thetam) noexcept {
  // The label is the adiabat's temperature at 1000 hPa. Higher pressures (surfaces
  // above 1000 hPa) are solved by the same secant iteration as lower ones: returning
  // the label there would make saturated air at 1030 hPa read a wet bulb below its
  // own temperature.
  if (p == 1000.0) return thetam;
  return satlift_prepared(p, std::pow(p / 1000.0, kKappa), thetam, wobus(thetam));
}

// pw is (p/1000)^kKappa, supplied by the caller. A secant iteration seeks the temperature at p
// whose error against thetam is under 0.001, running at most seven passes.
double satlift_prepared(double p, double pw, double thetam, double wobus_thetam) noexcept {
  if (p == 1000.0) return thetam;
  // The first guess is the dry adiabat from thetam at 1000 hPa to p.
  double t1 = (thetam + kCelsiusOffset) * pw - kCelsiusOffset;
  double e1 = wobus(t1) - wobus_thetam;
  if (std::fabs(e1) < 0.001) return t1 - e1;
  double rate = 1.0;
  int passes = 0;
  for (;;) {
    const double t2 = t1 - rate * e1;
    const double tp = (t2 + kCelsiusOffset) / pw - kCelsiusOffset;
    const double e2 = tp + wobus(t2) - wobus(tp) - thetam;
    const double new_rate = (t2 - t1) / (e2 - e1);
    if (passes > 5) return t2 - e2 * new_rate;
    ++passes;
    if (std::fabs(e2) < 0.001) return t2 - e2 * new_rate;
    t1 = t2;
    e1 = e2;
    rate = new_rate;
  }
}

double wet_bulb_temperature(double p, double t, double td) noexcept {
  const Lcl lcl = lcl_of(p, t, td);
  // Lifts dry to the LCL, then follows that saturated adiabat to p.
  return satlift(p, thetam_from_lcl(lcl.pressure_hpa, lcl.temperature_c));
}

double lifted_index(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept {
  if (p.empty() || t.size() < p.size() || td.size() < p.size()) return kNaN;
  // The parcel is the first level; the result is the environment at 500 hPa minus the parcel, so
  // it is negative when the parcel is warmer.
  const Lcl lcl = lcl_of(p[0], t[0], td[0]);
  double parcel;
  if (lcl.pressure_hpa <= 500.0) {
    parcel = lcl.theta_k * 0.820335356007638 - kCelsiusOffset;  // 0.5^(2/7): the dry adiabat at 500 hPa
  } else {
    parcel = satlift(500.0, thetam_from_lcl(lcl.pressure_hpa, lcl.temperature_c));
  }
  const EnvValues env = get_env_at_pres(p, t, td, 500.0);
  return env.temperature_c - parcel;
}

// --- Sounding interpolation and parcel choice ---------------------------------------------

EnvValues get_env_at_pres(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                          double x) noexcept {
  // Expects pressures falling with index and interpolates linearly in ln p. For example p {1000,
  // 500} and t {20, -10} at x 707.1 give f 0.5 and 5 C.
  const std::size_t n = p.size();
  if (n == 0 || t.size() < n || td.size() < n) return {kNaN, kNaN};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (p[i] >= x && x >= p[i + 1]) {
      if (p[i] != p[i + 1]) {
        const double f = (std::log(x) - std::log(p[i])) / (std::log(p[i + 1]) - std::log(p[i]));
        return {t[i] + (t[i + 1] - t[i]) * f, td[i] + (td[i + 1] - td[i]) * f};
      }
      return {t[i], td[i]};
    }
  }
  // Any x not bracketed, including one above the first pressure, gets the last level's values.
  return {t[n - 1], td[n - 1]};
}

double get_height_at_pres(std::span<const double> x, std::span<const double> y, double v) noexcept {
  const std::size_t n = x.size();
  if (n == 0 || y.empty()) return kNaN;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (x[i] >= v && v >= x[i + 1]) {
      // Unlike get_env_at_pres, this interpolates linearly in pressure.
      if (x[i] != x[i + 1]) return y[i] + (y[i + 1] - y[i]) * (v - x[i]) / (x[i + 1] - x[i]);
      return y[i];
    }
  }
  // A value beyond the first pressure holds the first height, one beyond the last holds the last,
  // and anything else, such as NaN, gives NaN.
  if (v > x[0]) return y[0];
  if (!(v < x[n - 1])) return kNaN;
  return y[y.size() - 1];
}

Parcel get_mixed_layer_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                              double depth) noexcept {
  const std::size_t n = p.size();
  if (n == 0 || t.size() < n || td.size() < n) return {kNaN, kNaN, kNaN};
  const double p0 = p[0];
  const double p_top = p0 - depth;
  const EnvValues top = get_env_at_pres(p, t, td, p_top);
  // The two layer bounds each weigh 1 and every level inside the layer weighs 2 in the means of
  // theta, dewpoint and pressure. For example p0 1000 and depth 100 average down to 900 hPa.
  double sum_theta = potential_temperature_k(p0, t[0]) + potential_temperature_k(p_top, top.temperature_c);
  double sum_td = td[0] + top.dewpoint_c;
  double sum_p = p0 + p_top;
  double weight = 2.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!(p[i + 1] > p_top)) break;
    sum_theta += 2.0 * potential_temperature_k(p[i + 1], t[i + 1]);
    sum_td += 2.0 * td[i + 1];
    sum_p += 2.0 * p[i + 1];
    weight += 2.0;
  }
  const double theta_m = sum_theta / weight;
  const double td_m = sum_td / weight;
  const double p_m = sum_p / weight;
  // The mean theta is brought dry to p0; the dewpoint is the one at p0 that has the mixing ratio
  // of the mean dewpoint at the mean pressure.
  const double parcel_t = theta_m * std::pow(p0 / 1000.0, kKappa) - kCelsiusOffset;
  const double parcel_td = temperature_at_mixing_ratio(mixing_ratio_enhanced(p_m, td_m), p0);
  return {p0, parcel_t, parcel_td};
}

Parcel get_most_unstable_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                                double depth) noexcept {
  const std::size_t n = p.size();
  if (n == 0 || t.size() < n || td.size() < n) return {kNaN, kNaN, kNaN};
  const double limit = p[0] - depth;
  // The -999 floor means a column whose every value is NaN keeps level 0.
  double best = -999.0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Only levels within depth of the first pressure are searched.
    if (p[i] < limit) break;
    const double te = theta_e_choice(p[i], t[i], td[i]);
    if (te > best) {
      best = te;
      k = i;
    }
  }
  return {p[k], t[k], td[k]};
}

Parcel lifted_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                     const ParcelChoice& choice) noexcept {
  switch (choice.kind) {
    case ParcelKind::MixedLayer: return get_mixed_layer_parcel(p, t, td, choice.mixed_layer_depth_hpa);
    case ParcelKind::MostUnstable: return get_most_unstable_parcel(p, t, td, choice.most_unstable_depth_hpa);
    case ParcelKind::SurfaceBased:
    case ParcelKind::UserDefined: break;
  }
  // Surface-based and user-defined kinds both take the first level.
  if (p.empty() || t.empty() || td.empty()) return {kNaN, kNaN, kNaN};
  return {p[0], t[0], td[0]};
}

}  // namespace trevan_math::thermo
