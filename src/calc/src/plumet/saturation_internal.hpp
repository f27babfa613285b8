#pragma once
// The parcel model's saturation state and saturated lapse rate, inline for the ascent's inner
// loop (ascent.cpp), with the saturation vapour pressures read from a table.
//
// Form B vapour pressures (Rankine-Kirchhoff with constant heat capacities) over liquid and ice,
// es = e0 exp(K (1/T0 - 1/T)) (T/T0)^A, cost an exponential and a power each; the ascent needs
// both at every 20 m step of a mixed-phase parcel. The table holds both every 0.05 K from 140 to
// 340 K and interpolates linearly, within 1e-5 of the formulas (relative) above 190 K and 3e-5
// below, where es curves most (tests). A parcel's temperature then moves by about
// L q / cp 1e-5, a thousandth of a kelvin at most. Outside its range the formulas are
// evaluated.
#include <algorithm>
#include <array>

#include "plumet/parcel.hpp"

namespace plumet::detail {

using namespace constants;

// Below this temperature (K) condensate is all ice; above kT0 all liquid.
inline constexpr double kAllIceK = 253.15;
// 1 / eps = Rv / Rd, for the virtual temperatures of the inner loop.
inline constexpr double kInvEps = 1.0 / kEps;

[[gnu::always_inline]] inline double virtual_temperature_env(double t, double q) noexcept {
  return t * (1.0 - q + q * kInvEps);
}

struct VapourPressureTable {
  static constexpr double kLowK = 140.0;
  static constexpr double kNodesPerK = 20.0;
  static constexpr int kNodes = 4001;  // 140 to 340 K
  std::array<double, kNodes> liquid{}, ice{};
};

// Built on first use (both formulas at every node), kept for the life of the process.
const VapourPressureTable& vapour_pressure_table() noexcept;

// Saturation vapour pressures over liquid and ice at one temperature, shared by every
// saturation evaluation at that temperature.
struct VapourPressures {
  double el, ei;
};

// A phase that carries no weight at this temperature (ice fraction 0 or 1, slope 0) only ever
// enters multiplied by zero, so its vapour pressure is not evaluated (it is 0).
[[gnu::always_inline]] inline VapourPressures vapour_pressures(const VapourPressureTable& tab, double t) noexcept {
  const double s = (t - VapourPressureTable::kLowK) * VapourPressureTable::kNodesPerK;
  if (!(s >= 0.0 && s < VapourPressureTable::kNodes - 1)) {
    return {t <= kAllIceK ? 0.0 : saturation_vapor_pressure_liquid(t),
            t >= kT0 ? 0.0 : saturation_vapor_pressure_ice(t)};
  }
  const std::size_t i = static_cast<std::size_t>(s);
  const double u = s - static_cast<double>(i);
  double el = 0.0, ei = 0.0;
  if (t > kAllIceK) el = tab.liquid[i] + u * (tab.liquid[i + 1] - tab.liquid[i]);
  if (t < kT0) ei = tab.ice[i] + u * (tab.ice[i + 1] - tab.ice[i]);
  return {el, ei};
}

inline VapourPressures vapour_pressures(double t) noexcept { return vapour_pressures(vapour_pressure_table(), t); }

// Ice fraction of condensate at t (K) and its slope (1/K): 0 above kT0, 1 below kAllIceK,
// linear between.
[[gnu::always_inline]] inline double ice_fraction_at(double t) noexcept {
  if (t >= kT0) return 0.0;
  if (t <= kAllIceK) return 1.0;
  return (t - kT0) / (kAllIceK - kT0);
}
[[gnu::always_inline]] inline double ice_fraction_slope_at(double t) noexcept {
  return (t > kAllIceK && t < kT0) ? 1.0 / (kAllIceK - kT0) : 0.0;
}

struct Saturation {
  double omega, q_sl, q_si, q_vs;
};

[[gnu::always_inline]] inline Saturation saturation(double t, double p, double qt, VapourPressures vp) noexcept {
  // A phase without vapour pressure (the other one's alone) takes no division.
  const double rl = vp.el != 0.0 ? kEps * vp.el / std::max(p - vp.el, 1e-9) : 0.0;
  const double ri = vp.ei != 0.0 ? kEps * vp.ei / std::max(p - vp.ei, 1e-9) : 0.0;
  const double omega = ice_fraction_at(t);
  const double q_sl = (1.0 - qt) * rl, q_si = (1.0 - qt) * ri;
  return {omega, q_sl, q_si, (1.0 - omega) * q_sl + omega * q_si};
}

// The environment's terms of the lapse rate at one height: temperature (K), humidity, virtual
// temperature and the two reciprocals the lapse rate takes.
struct EnvironmentTerms {
  double t, q, t_ve, inv_t_ve, inv_r_t;  // inv_r_t = 1 / (R_env T_env)
};

// R_env T_env = (Rd (1 - q) + Rv q) T_env is Rd T_ve.
[[gnu::always_inline]] inline EnvironmentTerms environment_terms(double t_env, double q_env) noexcept {
  const double t_ve = virtual_temperature_env(t_env, q_env);
  const double inv_t_ve = 1.0 / t_ve;
  return {t_env, q_env, t_ve, inv_t_ve, inv_t_ve * (1.0 / kRd)};
}

// The saturated lapse rate (K/m) of the parcel (Peters et al. 2022) with its saturation state
// at (t, p, qt) passed in. Each phase's q / (1 - q / d) is written q d / (d - q); with one phase
// only, q is the parcel's vapour and d - q is eps (1 - qt).
[[gnu::always_inline]] inline double salr(double t, double qt, const EnvironmentTerms& env, double eps_e,
                                          bool pseudoadiabatic, double prev_dqt, const Saturation& s) noexcept {
  const double omega = s.omega, q_sl = s.q_sl, q_si = s.q_si, qv = s.q_vs;
  const double domega = ice_fraction_slope_at(t);
  const double lv = latent_heat_vaporisation(t);
  const double lf = latent_heat_fusion(t);
  const double ls = lv + lf;
  const double l = lv + omega * lf;
  const double t_rho = t * (1.0 - qt + qv * kInvEps);
  const double b = kGravity * (t_rho - env.t_ve) * env.inv_t_ve;
  const double dry = kEps * (1.0 - qt);
  const double d = dry + qv;
  double fl = 0.0, fi = 0.0;
  if (omega == 0.0) {
    fl = q_sl * d / dry;
  } else if (omega == 1.0) {
    fi = q_si * d / dry;
  } else {
    fl = q_sl * d / (d - q_sl);
    fi = q_si * d / (d - q_si);
  }
  const double qq = (1.0 - omega) * fl + omega * fi;
  const double ss = (1.0 - omega) * lv * fl + omega * ls * fi;
  const double cp = kCpd * (1.0 - qt) + kCpv * qv + kCpl * (1.0 - omega) * (qt - qv) + kCpi * omega * (qt - qv);
  const double dqt = pseudoadiabatic ? prev_dqt : -eps_e * (qt - env.q);
  const double nn = kGravity + b + kGravity * l * qq * env.inv_r_t +
                    eps_e * (t - env.t) * (cp - domega * lf * (qt - qv)) -
                    l * (qv / (1.0 - qt) * dqt - eps_e * (qv - env.q));
  const double mm = cp - domega * (lf * (qt - qv) - l * (q_si - q_sl)) + l * ss / (kRv * t * t);
  return -nn / mm;
}

}  // namespace plumet::detail
