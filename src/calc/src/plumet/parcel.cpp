#include "plumet/parcel.hpp"

#include "plumet/parcel_internal.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_core/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plumet {
namespace {

using namespace constants;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStep = 20.0;             // m
constexpr std::size_t kMaxPoints = 20001;  // at most 20000 steps
namespace physics = velmora_core::physics;
// Below this temperature (K) condensate is all ice; above kT0 all liquid.
constexpr double kAllIceK = 253.15;

// Form B (Rankine-Kirchhoff with constant heat capacities) constants, from the primitives.
constexpr double kKl = (kLv0 - (kCpv - kCpl) * kT0) / kRv;
constexpr double kAl = (kCpv - kCpl) / kRv;
constexpr double kKi = (kLv0 + kLf0 - (kCpv - kCpi) * kT0) / kRv;
constexpr double kAi = (kCpv - kCpi) / kRv;

double virtual_temperature_env(double t, double q) noexcept { return t * (1.0 - q + q / kEps); }

}  // namespace

void ParcelProfile::clear() noexcept {
  pressure_pa.clear();
  height_m.clear();
  temperature_k.clear();
  qv_kgkg.clear();
  qt_kgkg.clear();
  buoyancy_ms2.clear();
}

tl::expected<StormMotionType, StormMotionParseError> parse_storm_motion_type(std::string_view text) {
  std::string folded = velmora_core::text::ascii_lower(velmora_core::text::trim(text));
  for (char& ch : folded) {
    if (ch == ' ' || ch == '-') ch = '_';
  }
  static constexpr std::string_view kRight[] = {"rm", "right", "right_moving", "bunkers_rm", "bunkers_right"};
  static constexpr std::string_view kLeft[] = {"lm", "left", "left_moving", "bunkers_lm", "bunkers_left"};
  static constexpr std::string_view kMean[] = {"mw", "mean", "meanwind", "mean_wind"};
  static constexpr std::string_view kUser[] = {"user", "custom", "user_defined"};
  for (auto n : kRight)
    if (folded == n) return StormMotionType::RightMoving;
  for (auto n : kLeft)
    if (folded == n) return StormMotionType::LeftMoving;
  for (auto n : kMean)
    if (folded == n) return StormMotionType::MeanWind;
  for (auto n : kUser)
    if (folded == n) return StormMotionType::UserDefined;
  return tl::make_unexpected(StormMotionParseError{std::string(text)});
}

double saturation_vapor_pressure_a(double t) noexcept { return physics::saturation_vapour_pressure_ambaum_pa(t); }

double saturation_vapor_pressure_liquid(double t) noexcept {
  return kE0 * std::exp(kKl * (1.0 / kT0 - 1.0 / t)) * std::pow(t / kT0, kAl);
}

double saturation_vapor_pressure_ice(double t) noexcept {
  return kE0 * std::exp(kKi * (1.0 / kT0 - 1.0 / t)) * std::pow(t / kT0, kAi);
}

double ice_fraction(double t) noexcept {
  if (t >= kT0) return 0.0;
  if (t <= kAllIceK) return 1.0;
  return (t - kT0) / (kAllIceK - kT0);
}

double ice_fraction_slope(double t) noexcept { return (t > kAllIceK && t < kT0) ? 1.0 / (kAllIceK - kT0) : 0.0; }

namespace {
struct Saturation {
  double omega, q_sl, q_si, q_vs;
};
// Saturation vapour pressures over liquid and ice at one temperature, computed once
// and shared by every saturation evaluation at that temperature.
struct VapourPressures {
  double el, ei;
};
// A phase that carries no weight at this temperature (ice fraction 0 or 1, slope 0)
// only ever enters multiplied by zero, so its vapour pressure is not evaluated.
VapourPressures vapour_pressures(double t) noexcept {
  const double el = t <= kAllIceK ? 0.0 : saturation_vapor_pressure_liquid(t);
  const double ei = t >= kT0 ? 0.0 : saturation_vapor_pressure_ice(t);
  return {el, ei};
}
Saturation saturation(double t, double p, double qt, VapourPressures vp) noexcept {
  const double el = vp.el;
  const double ei = vp.ei;
  const double rl = kEps * el / std::max(p - el, 1e-9);
  const double ri = kEps * ei / std::max(p - ei, 1e-9);
  const double omega = ice_fraction(t);
  const double q_sl = (1.0 - qt) * rl, q_si = (1.0 - qt) * ri;
  return {omega, q_sl, q_si, (1.0 - omega) * q_sl + omega * q_si};
}

Saturation saturation(double t, double p, double qt) noexcept { return saturation(t, p, qt, vapour_pressures(t)); }

// Linear interpolation in increasing heights for increasing targets: `i` carries the
// segment of the previous target, so the search resumes there. The segment found is
// the same as a search from the bottom (the first i with z <= h[i+1]).
double interp_rising(std::span<const double> h, std::span<const double> v, double z, std::size_t& i) noexcept {
  const std::size_t n = std::min(h.size(), v.size());
  if (n == 0) return kNaN;
  if (z <= h[0]) return v[0];
  if (z >= h[n - 1]) return v[n - 1];
  while (i + 1 < n && !(z <= h[i + 1])) ++i;
  if (i + 1 >= n) return v[n - 1];
  const double dz = h[i + 1] - h[i];
  if (std::fabs(dz) < 1e-12) return v[i];
  return v[i] + (v[i + 1] - v[i]) * (z - h[i]) / dz;
}

// Buoyancy (m/s2) of a parcel point (T K, total water qt, vapour qv) against environment
// values te (K) and qe (kg/kg) at its height.
double point_buoyancy(double t, double qt, double qv, double te, double qe) noexcept {
  const double tve = virtual_temperature_env(te, qe);
  const double t_rho = t * (1.0 - qt + qv / kEps);
  return kGravity * (t_rho - tve) / tve;
}

// Buoyancy of every profile point against the column (profile heights increase).
void profile_buoyancy(ParcelProfile& prof, std::span<const double> height, std::span<const double> temperature,
                      std::span<const double> q) {
  const std::size_t m = prof.size();
  prof.buoyancy_ms2.resize(m);
  std::size_t it = 0, iq = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const double z = prof.height_m[j];
    // Heights of an ascent only rise; restart the search if a caller's profile does not.
    if (j > 0 && !(z >= prof.height_m[j - 1])) it = iq = 0;
    const double te = interp_rising(height, temperature, z, it);
    const double qe = interp_rising(height, q, z, iq);
    prof.buoyancy_ms2[j] = point_buoyancy(prof.temperature_k[j], prof.qt_kgkg[j], prof.qv_kgkg[j], te, qe);
  }
}
}  // namespace

double saturation_specific_humidity(double t, double p, double qt) noexcept { return saturation(t, p, qt).q_vs; }

double interp_profile_at_height(std::span<const double> h, std::span<const double> v, double z) noexcept {
  const std::size_t n = std::min(h.size(), v.size());
  if (n == 0) return kNaN;
  if (z <= h[0]) return v[0];
  if (z >= h[n - 1]) return v[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (z <= h[i + 1]) {
      const double dz = h[i + 1] - h[i];
      if (std::fabs(dz) < 1e-12) return v[i];
      return v[i] + (v[i + 1] - v[i]) * (z - h[i]) / dz;
    }
  }
  return v[n - 1];
}

double interp_pressure_to_height(std::span<const double> h, std::span<const double> p, double z) noexcept {
  const std::size_t n = std::min(h.size(), p.size());
  if (n < 2) return n == 1 ? p[0] : kNaN;
  std::size_t i = n - 2;
  if (z <= h[0]) {
    i = 0;
  } else {
    for (std::size_t k = 0; k + 1 < n; ++k) {
      if (z <= h[k + 1]) {
        i = k;
        break;
      }
    }
  }
  const double dz = h[i + 1] - h[i];
  if (std::fabs(dz) < 1e-12) return p[i];
  return p[i] + (p[i + 1] - p[i]) * (z - h[i]) / dz;
}

ReferenceParcelStart reference_parcel_start(std::span<const double> pressure_pa, std::span<const double> t_k,
                                            std::span<const double> td_k, const EcapeParcelOptions& options) noexcept {
  const std::size_t n = std::min({pressure_pa.size(), t_k.size(), td_k.size()});
  if (n == 0) return {0, kNaN, kNaN, kNaN};
  const double p0 = pressure_pa[0] / 100.0;
  if (options.parcel_kind == ParcelKind::MostUnstable) {
    std::size_t c = 0;
    double best_diff = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      const double d = std::fabs(pressure_pa[i] / 100.0 - (p0 - 300.0));
      if (d < best_diff) {
        best_diff = d;
        c = i;
      }
    }
    std::size_t best = 0;
    double best_te = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= c; ++i) {
      const double p = pressure_pa[i] / 100.0, t = t_k[i], td = td_k[i];
      const double e = saturation_vapor_pressure_a(td) / 100.0;
      const double r = std::max(0.0, physics::mixing_ratio_from_vapour_pressure(e, p, kEpsA));
      const double tl = 56.0 + 1.0 / (1.0 / (td - 56.0) + std::log(t / td) / 800.0);
      const double te = t * std::pow(1000.0 / std::max(p - e, 1e-6), physics::kKappaDiatomic) *
                        std::pow(t / tl, 0.28 * r) * std::exp((3036.0 / tl - 1.78) * r * (1.0 + 0.448 * r));
      if (te > best_te) {
        best_te = te;
        best = i;
      }
    }
    return {best, pressure_pa[best] / 100.0, t_k[best] - physics::kZeroCelsiusK, td_k[best] - physics::kZeroCelsiusK};
  }
  if (options.parcel_kind == ParcelKind::MixedLayer) {
    const double depth = options.mixed_layer_depth_pa.value_or(10000.0) / 100.0;
    double sum_theta = 0.0, sum_q = 0.0;
    std::size_t count = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const double p = pressure_pa[j] / 100.0;
      if (!(p >= p0 - depth)) continue;
      const double tc = t_k[j] - physics::kZeroCelsiusK, tdc = td_k[j] - physics::kZeroCelsiusK;
      const double e = saturation_vapor_pressure_a(tdc + physics::kZeroCelsiusK) / 100.0;
      const double w = physics::mixing_ratio_from_vapour_pressure(e, p, kEpsA);
      sum_theta += (tc + physics::kZeroCelsiusK) * std::pow(1000.0 / p, physics::kKappaDiatomic);
      sum_q += w / (1.0 + w);
      ++count;
    }
    const double nn = count == 0 ? 1.0 : static_cast<double>(count);
    const double theta = sum_theta / nn, q = sum_q / nn;
    const double wm = q / (1.0 - q);
    const double em = physics::vapour_pressure_from_mixing_ratio(wm, p0, kEpsA);
    double td_ml = -physics::kZeroCelsiusK;
    if (em > 0.0) td_ml = physics::magnus_dewpoint_c(em);
    const double t_ml = theta * std::pow(p0 / 1000.0, physics::kKappaDiatomic) - physics::kZeroCelsiusK;
    return {0, p0, t_ml, td_ml};
  }
  return {0, p0, t_k[0] - physics::kZeroCelsiusK, td_k[0] - physics::kZeroCelsiusK};
}

tl::expected<ParcelStart, EcapeParcelError> parcel_start(std::span<const double> height,
                                                         std::span<const double> pressure,
                                                         std::span<const double> temperature,
                                                         std::span<const double> dewpoint, std::span<const double> q,
                                                         const EcapeParcelOptions& options) noexcept {
  const std::size_t n = height.size();
  auto last_start = [&]() -> std::size_t { return n >= 2 ? n - 2 : 0; };
  if (options.start_pressure_pa) {
    const double target = *options.start_pressure_pa;
    if (target >= pressure[0]) return ParcelStart{0, {}, {}, {}};
    for (std::size_t j = 1; j < n; ++j) {
      if (pressure[j] <= target) return ParcelStart{j - 1, {}, {}, {}};
    }
    return ParcelStart{last_start(), {}, {}, {}};
  }
  if (options.start_height_m) {
    const double target = *options.start_height_m;
    if (height[0] >= target) return ParcelStart{0, {}, {}, {}};
    for (std::size_t j = 1; j < n; ++j) {
      if (height[j] >= target) return ParcelStart{j - 1, {}, {}, {}};
    }
    return ParcelStart{last_start(), {}, {}, {}};
  }
  switch (options.parcel_kind) {
    case ParcelKind::SurfaceBased: return ParcelStart{0, {}, {}, {}};
    case ParcelKind::MostUnstable: {
      const ReferenceParcelStart r = reference_parcel_start(pressure, temperature, dewpoint, options);
      return ParcelStart{r.level, {}, {}, {}};
    }
    case ParcelKind::MixedLayer: {
      const ReferenceParcelStart r = reference_parcel_start(pressure, temperature, dewpoint, options);
      const double theta =
          (r.temperature_c + physics::kZeroCelsiusK) * std::pow(100000.0 / (100.0 * r.pressure_hpa), kRdOverCpd);
      const double e = saturation_vapor_pressure_a(r.dewpoint_c + physics::kZeroCelsiusK) / 100.0;
      const double w = physics::mixing_ratio_from_vapour_pressure(e, r.pressure_hpa, kEpsA);
      return ParcelStart{0, height[0], theta, w / (1.0 + w)};
    }
    case ParcelKind::UserDefined: break;
  }
  return tl::make_unexpected(EcapeParcelError::MissingParcelStart);
}

namespace {
// The lapse rate with the parcel's saturation state at (t, p, qt) passed in.
double salr(double t, double qt, double t_env, double q_env, double eps_e, bool pseudoadiabatic, double prev_dqt,
            const Saturation& s) noexcept {
  const double omega = s.omega, q_sl = s.q_sl, q_si = s.q_si, qv = s.q_vs;
  const double domega = ice_fraction_slope(t);
  const double lv = latent_heat_vaporisation(t);
  const double lf = latent_heat_fusion(t);
  const double ls = lv + lf;
  const double l = lv + omega * lf;
  const double t_rho = t * (1.0 - qt + qv / kEps);
  const double t_ve = virtual_temperature_env(t_env, q_env);
  const double b = kGravity * (t_rho - t_ve) / t_ve;
  const double r_env = kRd * (1.0 - q_env) + kRv * q_env;
  const double d = kEps * (1.0 - qt) + qv;
  const double qq = (1.0 - omega) * q_sl / (1.0 - q_sl / d) + omega * q_si / (1.0 - q_si / d);
  const double ss = (1.0 - omega) * lv * q_sl / (1.0 - q_sl / d) + omega * ls * q_si / (1.0 - q_si / d);
  const double cp = kCpd * (1.0 - qt) + kCpv * qv + kCpl * (1.0 - omega) * (qt - qv) + kCpi * omega * (qt - qv);
  const double dqt = pseudoadiabatic ? prev_dqt : -eps_e * (qt - q_env);
  const double nn = kGravity + b + kGravity * l * qq / (r_env * t_env) +
                    eps_e * (t - t_env) * (cp - domega * lf * (qt - qv)) -
                    l * (qv / (1.0 - qt) * dqt - eps_e * (qv - q_env));
  const double mm = cp - domega * (lf * (qt - qv) - l * (q_si - q_sl)) + l * ss / (kRv * t * t);
  return -nn / mm;
}
}  // namespace

double saturated_adiabatic_lapse_rate(double t, double qt, double p, double t_env, double q_env, double eps_e,
                                      bool pseudoadiabatic, double prev_dqt) noexcept {
  return salr(t, qt, t_env, q_env, eps_e, pseudoadiabatic, prev_dqt, saturation(t, p, qt, vapour_pressures(t)));
}

// The environment at each new height is interpolated once and serves both the step's
// lapse rate and the point's buoyancy (the values `profile_buoyancy` would find again).
void parcel_profile_into(std::span<const double> height, std::span<const double> pressure,
                         std::span<const double> temperature, std::span<const double> q, const ParcelStart& start,
                         double eps_e, bool pseudo, ParcelProfile& out) {
  out.clear();
  const std::size_t k = start.level;
  double z = start.height_m.value_or(height[k]);
  double p = interp_pressure_to_height(height, pressure, z);
  double t = start.theta_k ? *start.theta_k * std::pow(p / 100000.0, kRdOverCpd) : temperature[k];
  double qv = start.q_kgkg.value_or(q[k]);
  double qt = qv;
  std::size_t it = 0, iq = 0;  // rising-height search cursors
  double t_env = interp_rising(height, temperature, z, it);
  double q_env = interp_rising(height, q, z, iq);
  auto append = [&]() {
    out.pressure_pa.push_back(p);
    out.height_m.push_back(z);
    out.temperature_k.push_back(t);
    out.qv_kgkg.push_back(qv);
    out.qt_kgkg.push_back(qt);
    out.buoyancy_ms2.push_back(point_buoyancy(t, qt, qv, t_env, q_env));
  };
  append();
  double dqt = 0.0;
  const double p_top = pressure[pressure.size() - 1];
  while (p >= p_top && out.size() < kMaxPoints) {
    const VapourPressures vp = vapour_pressures(t);
    const double q_vs = saturation(t, p, qt, vp).q_vs;
    p = p * std::exp(-kStep * kGravityTimesMolarMass / (kRoundedMolarGasConstant * t_env));
    z = z + kStep;
    const double t_env2 = interp_rising(height, temperature, z, it);
    const double q_env2 = interp_rising(height, q, z, iq);
    double dtdz;
    if (q_vs > qv) {
      const double t_rho = t * (1.0 - qv + qv / kEps);
      const double t_ve = virtual_temperature_env(t_env2, q_env2);
      const double b = kGravity * (t_rho - t_ve) / t_ve;
      const double cp = kCpd * (1.0 - qv) + kCpv * qv;
      dtdz = -kDryLapse * (1.0 + b / kGravity) / (cp / kCpd) - eps_e * (t - t_env2);
      qv = qv - kStep * eps_e * (qv - q_env2);
      qt = qv;
    } else {
      const Saturation sat = saturation(t, p, qt, vp);
      dtdz = salr(t, qt, t_env2, q_env2, eps_e, pseudo, dqt, sat);
      const double q_vs2 = sat.q_vs;
      if (pseudo) {
        dqt = (q_vs2 - qv) / kStep;
        qv = q_vs2;
        qt = q_vs2;
      } else {
        dqt = -eps_e * (qt - q_env2);
        qt = qt + kStep * dqt;
        qv = std::min(q_vs2, qt);
      }
    }
    t = t + kStep * dtdz;
    t_env = t_env2;  // the environment at the new height, reused by the next step
    q_env = q_env2;
    append();
  }
}

ParcelProfile parcel_profile_from(std::span<const double> height, std::span<const double> pressure,
                                  std::span<const double> temperature, std::span<const double> q,
                                  const ParcelStart& start, double eps_e, bool pseudo) {
  ParcelProfile out;
  parcel_profile_into(height, pressure, temperature, q, start, eps_e, pseudo, out);
  return out;
}

namespace detail {

// Summary of a profile whose buoyancy was computed against this same column.
CapeCinLfcEl summarize_lifted_profile(const ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) noexcept {
  const std::size_t n = std::min({height.size(), temperature.size(), q.size()});
  double z_min = n > 0 ? height[0] : kNaN;
  double h_min = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const double h = moist_static_energy(temperature[i], height[i], q[i]);
    if (h < h_min) {
      h_min = h;
      z_min = height[i];
    }
  }
  const std::size_t m = profile.size();
  CapeCinLfcEl r;
  bool lfc_found = false;
  for (std::size_t j = m; j-- > 1;) {
    const double b = profile.buoyancy_ms2[j];
    const double zj = profile.height_m[j];
    const double dz = zj - profile.height_m[j - 1];
    if (b > 0.0) {
      if (!r.el_m) r.el_m = zj;
      if (!lfc_found) r.cape_jkg += b * dz;
    } else if (b < 0.0 && zj < z_min) {
      r.cin_jkg += b * dz;
      if (!lfc_found) {
        r.lfc_m = zj;
        lfc_found = true;
      }
    }
  }
  if (!lfc_found) r.lfc_m = n > 0 ? height[0] : kNaN;
  return r;
}

}  // namespace detail

CapeCinLfcEl summarize_parcel_profile(ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) {
  profile_buoyancy(profile, height, temperature, q);
  return detail::summarize_lifted_profile(profile, height, temperature, q);
}

}  // namespace plumet
