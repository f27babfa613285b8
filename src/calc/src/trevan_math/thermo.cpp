#include "trevan_math/thermo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velmora_core/numeric.hpp"

namespace trevan_math::thermo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// dT/dp (K/hPa) of a saturated parcel at (p hPa, T K).
double moist_slope(double p, double t_k) noexcept {
  const double es = saturation_vapor_pressure(t_k) / 100.0;
  const double rs = kEpsilon * es / (p - es);
  return (kRd * t_k + kLv0 * rs) / (p * (kCp + kLv0Squared * rs * kEpsilon / (kRd * t_k * t_k)));
}

double potential_temperature_k(double p_hpa, double t_c) noexcept {
  return (t_c + kCelsiusOffset) * std::pow(kReferencePressureHpa / p_hpa, kKappa);
}

// Column scratch reused by every call on one thread (no allocation once warm).
struct CoreScratch {
  std::vector<double> P, T, Td, H, Z, Tve, Tvp, moist_p, moist_t, rev_h, rev_p;
};

CoreScratch& core_scratch() noexcept {
  thread_local CoreScratch scratch;
  return scratch;
}

double cap_dewpoint(double td, double t) noexcept { return td > t ? t : td; }

}  // namespace

double lcl_temperature(double t, double td) noexcept {
  const double s = t - td;
  return t - s * (1.2185 + 0.001278 * t + s * (-0.00219 + 1.173e-5 * s - 5.2e-6 * t));
}

double lcl_pressure(double p, double t, double td) noexcept {
  const double theta = potential_temperature_k(p, t);
  const double t_lcl = lcl_temperature(t, td);
  return 1000.0 * std::pow((t_lcl + kCelsiusOffset) / theta, kInverseKappa);
}

double vapor_pressure_poly(double t) noexcept {
  const double pol =
      0.99999683 +
      t * (-0.009082695 +
           t * (7.8736169e-5 +
                t * (-6.111796e-7 +
                     t * (4.388418e-9 +
                          t * (-2.988388e-11 +
                               t * (2.1874425e-13 + t * (-1.789232e-15 + t * (1.1112018e-17 + t * (-3.0994571e-20)))))))));
  return 6.1078 / std::pow(pol, 8);
}

double mixing_ratio_enhanced(double p, double t) noexcept {
  const double x = 0.02 * (t - 12.5 + 7500.0 / p);
  const double e = (1.0 + 4.5e-6 * p + 0.0014 * x * x) * vapor_pressure_poly(t);
  return 621.97 * e / (p - e);
}

double virtual_temperature_approx(double p, double t, double td) noexcept {
  const double w = mixing_ratio_enhanced(p, td) / 1000.0;
  return (t + kCelsiusOffset) * (1.0 + 0.61 * w) - kCelsiusOffset;
}

double saturation_vapor_pressure(double t_k) noexcept {
  return velmora_core::physics::saturation_vapour_pressure_ambaum_pa(t_k);
}

double wobus(double t) noexcept {
  const double u = t - 20.0;
  if (u <= 0.0) {
    const double n =
        1.0 + u * (-0.0088416605 + u * (0.00014714143 + u * (-9.671989e-7 + u * (-3.2607217e-8 + u * (-3.8598073e-10)))));
    return 15.13 / std::pow(n, 4);
  }
  const double q =
      1.0 + u * (0.0036182989 +
                 u * (-1.3603273e-5 +
                      u * (4.9618922e-7 + u * (-6.1059365e-9 + u * (3.9401551e-11 + u * (-1.2588129e-13 + u * 1.668828e-16))))));
  return 29.93 / std::pow(q, 4) + 0.96 * u - 14.8;
}

double thetam_from_lcl(double p_lcl, double t_lcl) noexcept {
  const double theta_lcl = (t_lcl + kCelsiusOffset) * std::pow(1000.0 / p_lcl, kKappa) - kCelsiusOffset;
  return theta_lcl - wobus(theta_lcl) + wobus(t_lcl);
}

double theta_e_choice(double p, double t, double td) noexcept {
  const double t_lcl = lcl_temperature(t, td);
  const double p_lcl = lcl_pressure(p, t, td);
  const double theta_l = (t_lcl + kCelsiusOffset) * std::pow(1000.0 / p_lcl, kKappa);
  const double w = mixing_ratio_enhanced(p, td) / 1000.0;
  return theta_l * std::exp((2500.0 - 2.37 * t_lcl) * 1000.0 * w / (kCp * (t_lcl + kCelsiusOffset))) - kCelsiusOffset;
}

double temperature_at_mixing_ratio(double w, double p) noexcept {
  const double x = std::log10(w * p / (622.0 + w));
  const double a = std::pow(10.0, 0.0915 * x) - 1.2035;
  return std::pow(10.0, 0.0498646455 * x + 2.4082965) - 7.07475 + 38.9114 * a * a - kCelsiusOffset;
}

void moist_lapse_into(std::span<const double> p, double t0, std::vector<double>& out) noexcept {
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
    std::uint32_t n = velmora_core::numeric::saturating_cast<std::uint32_t>(std::floor(std::fabs(dp) / 5.0));
    if (n < 5) n = 4;
    const double h = dp / static_cast<double>(n);
    double pp = p[i - 1];
    for (std::uint32_t s = 0; s < n; ++s) {
      const double k1 = h * moist_slope(pp, t + kCelsiusOffset);
      const double k2 = h * moist_slope(pp + h / 2.0, t + k1 / 2.0 + kCelsiusOffset);
      const double k3 = h * moist_slope(pp + h / 2.0, t + k2 / 2.0 + kCelsiusOffset);
      const double k4 = h * moist_slope(pp + h, t + k3 + kCelsiusOffset);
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
  const double pw = std::pow(p / 1000.0, kKappa);
  double t1 = (thetam + kCelsiusOffset) * pw - kCelsiusOffset;
  double e1 = wobus(t1) - wobus(thetam);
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
  const double t_lcl = lcl_temperature(t, td);
  const double p_lcl = lcl_pressure(p, t, td);
  return satlift(p, thetam_from_lcl(p_lcl, t_lcl));
}

double lifted_index(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept {
  if (p.empty() || t.size() < p.size() || td.size() < p.size()) return kNaN;
  const double p0 = p[0], t0 = t[0], td0 = td[0];
  const double t_lcl = lcl_temperature(t0, td0);
  const double theta = potential_temperature_k(p0, t0);
  const double p_lcl = 1000.0 * std::pow((t_lcl + kCelsiusOffset) / theta, kInverseKappa);
  double parcel;
  if (p_lcl <= 500.0) {
    parcel = theta * 0.820335356007638 - kCelsiusOffset;
  } else {
    parcel = satlift(500.0, thetam_from_lcl(p_lcl, t_lcl));
  }
  const EnvValues env = get_env_at_pres(p, t, td, 500.0);
  return env.temperature_c - parcel;
}

EnvValues get_env_at_pres(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                          double x) noexcept {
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
  return {t[n - 1], td[n - 1]};
}

double get_height_at_pres(std::span<const double> x, std::span<const double> y, double v) noexcept {
  const std::size_t n = x.size();
  if (n == 0 || y.empty()) return kNaN;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (x[i] >= v && v >= x[i + 1]) {
      if (x[i] != x[i + 1]) return y[i] + (y[i + 1] - y[i]) * (v - x[i]) / (x[i + 1] - x[i]);
      return y[i];
    }
  }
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
  const double parcel_t = theta_m * std::pow(p0 / 1000.0, kKappa) - kCelsiusOffset;
  const double parcel_td = temperature_at_mixing_ratio(mixing_ratio_enhanced(p_m, td_m), p0);
  return {p0, parcel_t, parcel_td};
}

Parcel get_most_unstable_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                                double depth) noexcept {
  const std::size_t n = p.size();
  if (n == 0 || t.size() < n || td.size() < n) return {kNaN, kNaN, kNaN};
  const double limit = p[0] - depth;
  double best = -999.0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < limit) break;
    const double te = theta_e_choice(p[i], t[i], td[i]);
    if (te > best) {
      best = te;
      k = i;
    }
  }
  return {p[k], t[k], td[k]};
}

CapeCinResult cape_cin_core(std::span<const double> p_in, std::span<const double> t_in, std::span<const double> td_in,
                            std::span<const double> h_in, double psfc, double t2, double td2,
                            std::string_view kind, double ml_depth, double mu_depth,
                            std::optional<double> top_m) noexcept {
  const std::size_t m = p_in.size();
  if (t_in.size() < m || td_in.size() < m || h_in.size() < m) return {kNaN, kNaN, kNaN, kNaN};
  // 1. Units.
  const bool pa = psfc > 2000.0;
  const bool kelvin = t2 > 150.0;
  const double p_scale = pa ? 100.0 : 1.0;
  const double t_off = kelvin ? kCelsiusOffset : 0.0;
  psfc /= p_scale;
  t2 -= t_off;
  td2 -= t_off;

  // 2. Surface-augmented profile, levels below ground left out.
  CoreScratch& s = core_scratch();
  s.P.clear();
  s.T.clear();
  s.Td.clear();
  s.H.clear();
  s.P.push_back(psfc);
  s.T.push_back(t2);
  s.Td.push_back(cap_dewpoint(td2, t2));
  s.H.push_back(0.0);
  for (std::size_t k = 0; k < m; ++k) {
    const double pk = p_in[k] / p_scale;
    if (pk >= psfc) continue;
    const double tk = t_in[k] - t_off;
    s.P.push_back(pk);
    s.T.push_back(tk);
    s.Td.push_back(cap_dewpoint(td_in[k] - t_off, tk));
    s.H.push_back(h_in[k]);
  }
  const std::span<const double> P(s.P), T(s.T), Td(s.Td), H(s.H);
  const std::size_t n = P.size();

  // 3. Parcel.
  Parcel parcel{P[0], T[0], Td[0]};
  if (kind == "ml") {
    parcel = get_mixed_layer_parcel(P, T, Td, ml_depth);
  } else if (kind == "mu") {
    parcel = get_most_unstable_parcel(P, T, Td, mu_depth);
  }
  const double p0 = parcel.pressure_hpa, t0 = parcel.temperature_c, td0 = parcel.dewpoint_c;

  // 4. LCL.
  const double t_lcl = lcl_temperature(t0, td0);
  const double theta = potential_temperature_k(p0, t0);
  const double p_lcl = 1000.0 * std::pow((t_lcl + kCelsiusOffset) / theta, kInverseKappa);
  const double lcl_h = get_height_at_pres(P, H, p_lcl);
  const double thetam = thetam_from_lcl(p_lcl, t_lcl);

  // 5. Scan for LFC and EL along the closed-form saturated adiabat.
  auto buoyancy = [&](std::size_t k) {
    const double tp = satlift(P[k], thetam);
    return virtual_temperature_approx(P[k], tp, tp) - virtual_temperature_approx(P[k], T[k], Td[k]);
  };
  std::size_t start = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (P[k] <= p_lcl) {
      start = k;
      break;
    }
  }
  bool positive = false, found = false;
  double lfc_p = p_lcl, el_p = p_lcl;
  for (std::size_t k = start; k < n; ++k) {
    const double bk = buoyancy(k);
    if (bk > 0.0 && !positive) {
      if (k == 0) {
        lfc_p = P[0];
      } else {
        const double bp = buoyancy(k - 1);
        if (!(bp < 0.0)) {
          lfc_p = p_lcl;
        } else if (bk == bp) {
          lfc_p = P[k];
        } else {
          lfc_p = P[k - 1] + (P[k] - P[k - 1]) * (0.0 - bp) / (bk - bp);
        }
      }
      el_p = P[n - 1];
      found = true;
      positive = true;
    } else if (!(bk > 0.0) && positive) {
      const double bp = buoyancy(k - 1);
      el_p = (bk == bp) ? P[k] : P[k - 1] + (P[k] - P[k - 1]) * (0.0 - bp) / (bk - bp);
      positive = false;
    }
  }
  // 6. No LFC.
  if (!found) return {0.0, 0.0, lcl_h, kNaN};
  if (positive) el_p = P[n - 1];
  // 7. LFC height.
  const double lfc_limited = std::isnan(lfc_p) ? p_lcl : std::min(lfc_p, p_lcl);
  const double lfc_h = get_height_at_pres(P, H, lfc_limited);
  // 8. Optional top.
  if (top_m) {
    s.rev_h.assign(H.rbegin(), H.rend());
    s.rev_p.assign(P.rbegin(), P.rend());
    const double p_top = get_height_at_pres(s.rev_h, s.rev_p, *top_m);
    if (el_p <= p_top) el_p = std::isnan(p_top) ? P[n - 1] : std::max(p_top, P[n - 1]);
  }
  // 9. Moist path for the integral.
  const double w0 = mixing_ratio_enhanced(p0, td0) / 1000.0;
  s.moist_p.clear();
  s.moist_p.push_back(p_lcl);
  for (std::size_t k = 0; k < n; ++k) {
    if (P[k] > 0.0 && P[k] < p_lcl) s.moist_p.push_back(P[k]);
  }
  if (s.moist_p.size() >= 2) {
    moist_lapse_into(s.moist_p, t_lcl, s.moist_t);
  } else {
    s.moist_t.assign(1, t_lcl);
  }
  const std::vector<double>& mp = s.moist_p;
  const std::vector<double>& mt = s.moist_t;
  // 10. Virtual temperature profiles.
  s.Tve.assign(n, 0.0);
  s.Tvp.assign(n, kNaN);
  for (std::size_t k = 0; k < n; ++k) {
    if (!(P[k] > 0.0)) continue;
    s.Tve[k] = virtual_temperature_approx(P[k], T[k], Td[k]);
    if (P[k] >= p_lcl) {
      s.Tvp[k] = theta * std::pow(P[k] / 1000.0, kKappa) * (1.0 + w0 / kEpsilon) / (1.0 + w0) - kCelsiusOffset;
    } else {
      double tm;
      if (P[k] >= mp.front()) {
        tm = mt.front();
      } else if (P[k] <= mp.back()) {
        tm = mt.back();
      } else {
        tm = mt.back();
        for (std::size_t j = 0; j + 1 < mp.size(); ++j) {
          if (mp[j] >= P[k] && P[k] >= mp[j + 1]) {
            const double f = (std::log(P[k]) - std::log(mp[j])) / (std::log(mp[j + 1]) - std::log(mp[j]));
            tm = mt[j] + (mt[j + 1] - mt[j]) * f;
            break;
          }
        }
      }
      s.Tvp[k] = virtual_temperature_approx(P[k], tm, tm);
    }
  }
  // 11. Heights for the integral.
  bool any_height = false;
  for (double v : H) any_height = any_height || v > 0.0;
  if (any_height) {
    s.Z.assign(H.begin(), H.end());
  } else {
    s.Z.assign(n, 0.0);
    for (std::size_t k = 1; k < n; ++k) {
      if (P[k - 1] > 0.0 && P[k] > 0.0) {
        s.Z[k] = s.Z[k - 1] + std::log(P[k - 1] / P[k]) * kRd * ((s.Tve[k - 1] + s.Tve[k]) / 2.0 + kCelsiusOffset) /
                                  kGravity;
      } else {
        s.Z[k] = s.Z[k - 1];
      }
    }
  }
  // 12.
  if (!(el_p > 0.0)) el_p = P[n - 1];
  // 13. Last crossing.
  bool crossing = false;
  std::size_t c = 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (std::isnan(s.Tvp[k]) || std::isnan(s.Tvp[k - 1])) continue;
    const bool warm_k = s.Tvp[k] + kCelsiusOffset > s.Tve[k] + kCelsiusOffset;
    const bool warm_prev = s.Tvp[k - 1] + kCelsiusOffset > s.Tve[k - 1] + kCelsiusOffset;
    if (warm_k && !warm_prev) {
      crossing = true;
      c = k;
    }
  }
  // 14. Energy integral. Layers above the EL are left out; the layer that holds the EL
  // (or the integration top) is integrated from its base up to the EL, as if a level stood
  // there: height and buoyancy are interpolated linearly in pressure, the way the scan
  // placed the EL between its levels.
  double cape = 0.0, cin = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    if (P[k] <= 0.0 || std::isnan(s.Tvp[k]) || std::isnan(s.Tvp[k - 1])) continue;
    const bool holds_el = P[k] < el_p;
    if (holds_el && !(P[k - 1] > el_p)) continue;
    if (std::fabs(s.Z[k] - s.Z[k - 1]) < 1e-6) continue;
    const double tve_lo = s.Tve[k - 1] + kCelsiusOffset, tve_hi = s.Tve[k] + kCelsiusOffset;
    if (tve_lo <= 0.0 || tve_hi <= 0.0) continue;
    const double b_lo = (s.Tvp[k - 1] + kCelsiusOffset - tve_lo) / tve_lo;
    double b_hi = (s.Tvp[k] + kCelsiusOffset - tve_hi) / tve_hi;
    double dz = s.Z[k] - s.Z[k - 1];
    if (holds_el) {
      const double f = (P[k - 1] - el_p) / (P[k - 1] - P[k]);
      b_hi = b_lo + f * (b_hi - b_lo);
      dz *= f;
    }
    const double e = kGravity * (b_lo + b_hi) / 2.0 * dz;
    if (crossing) {
      if (e > 0.0 && k >= c) cape += e;
      else if (e < 0.0 && k <= c) cin += e;
    } else {
      if (e > 0.0) cape += e;
      else cin += e;
    }
  }
  return {cape, cin, lcl_h, lfc_h};
}

double downdraft_cape(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept {
  const std::size_t n = p.size();
  if (n < 3 || t.size() < n || td.size() < n) return 0.0;
  const double limit = p[0] - 400.0;
  std::size_t src = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n && p[i] >= limit; ++i) {
    const double te = theta_e_choice(p[i], t[i], td[i]);
    if (te < best) {
      best = te;
      src = i;
    }
  }
  if (src == 0) return 0.0;
  CoreScratch& s = core_scratch();
  s.moist_p.clear();
  for (std::size_t i = src + 1; i-- > 0;) s.moist_p.push_back(p[i]);
  const double start = wet_bulb_temperature(p[src], t[src], td[src]);
  moist_lapse_into(s.moist_p, start, s.moist_t);
  double dcape = 0.0;
  for (std::size_t j = 1; j < s.moist_p.size(); ++j) {
    const std::size_t m = src - j;
    const double tp = s.moist_t[j];
    const double parcel_tv = virtual_temperature_approx(p[m], tp, tp);
    const double env_tv = virtual_temperature_approx(p[m], t[m], td[m]);
    if (parcel_tv < env_tv) {
      dcape += std::fabs(parcel_tv - env_tv) * kRd * std::fabs(std::log(p[m]) - std::log(p[m + 1]));
    }
  }
  return dcape;
}

}  // namespace trevan_math::thermo
