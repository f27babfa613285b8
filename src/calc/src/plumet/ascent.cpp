// The entraining parcel's ascent (Peters et al. 2022, "Lifted parcel" equations) in 20 m Euler
// steps, and its summary.
//
// Each step reads the environment at its new height once (the step's lapse rate and the new
// point's buoyancy share it), the saturation vapour pressures from their table, and the
// hydrostatic pressure step p exp(-dz g M / (R T)) from a fifth-order series (the exponent is
// below 0.01 in any air warmer than 70 K; a colder one takes the exponential).
//
// The summary is kept as the ascent goes, in the order of the points, and equals the one
// `summarize_lifted_profile` finds over the kept profile. Without a profile to keep the ascent
// ends where the remaining points cannot change the summary: they lie above z_min, so negative
// buoyancy there is neither CIN nor an LFC, and they cannot turn buoyant. The parcel is colder
// than -40 C and, mixing aside, cools by at least 7 K/km at the step; higher up its saturation
// mixing ratio only falls (its vapour pressure falls faster than the pressure), so that lapse
// rate only nears the dry one. In layers that cool by at most 5 K/km it falls further behind
// the environment, and mixing with the environment only draws it nearer at a rate in
// proportion to the gap, which never closes it; at 1 K (virtual) behind, the few hundredths of
// a kelvin its water vapour could add do not close the gap either.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "plumet/parcel_internal.hpp"
#include "plumet/saturation_internal.hpp"

namespace plumet::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStep = 20.0;             // m
constexpr std::size_t kMaxPoints = 20001;  // at most 20000 steps
constexpr double kStableLapse = 5e-3;      // K/m
constexpr double kColdParcelK = 233.15;    // -40 C
constexpr double kColdLapse = 7e-3;        // K/m, the least cooling of a parcel left behind
constexpr double kBehindK = 1.0;           // virtual-temperature deficit of a parcel left behind
// The hydrostatic step's exponent per kelvin of the environment: dz g M / R.
constexpr double kPressureStepK = kStep * kGravityTimesMolarMass / kRoundedMolarGasConstant;

// exp(-x) for 0 <= x < 0.01 by its series to x^5 (relative error below 2e-15).
double exp_minus_small(double x) noexcept {
  return 1.0 - x * (1.0 - x * (0.5 - x * (1.0 / 6.0 - x * (1.0 / 24.0 - x * (1.0 / 120.0)))));
}

// The environment at z: the column's end values outside it, else the layer's start value plus
// its slope; `i` carries the layer of the previous (lower) height.
struct Environment {
  double t, q;
};

[[gnu::always_inline]] inline Environment environment_at(const AscentColumn& c, double z, std::size_t& i) noexcept {
  const std::span<const double> h = c.height;
  const std::size_t n = c.levels;
  if (z <= h[0]) return {c.temperature[0], c.q[0]};
  if (z >= h[n - 1]) return {c.temperature[n - 1], c.q[n - 1]};
  while (i + 1 < n && !(z <= h[i + 1])) ++i;
  if (i + 1 >= n) return {c.temperature[n - 1], c.q[n - 1]};
  const double dz = z - h[i];
  return {c.temperature[i] + c.t_slope[i] * dz, c.q[i] + c.q_slope[i] * dz};
}

// The summary of the points so far, from the second point on (see summarize_lifted_profile).
// `saturated` tells whether the parcel was saturated at the point before: a parcel that is
// buoyant before it condenses (a mixed-layer parcel over a stable surface layer, the warm air
// of a superadiabatic one) has no convective energy there, so only buoyancy met once the parcel
// has condensed counts towards CAPE and the EL; negative buoyancy counts at any point.
class Summary {
 public:
  explicit Summary(double z_min) : z_min_(z_min) {}
  void add(double z, double dz, double b, bool saturated) noexcept {
    if (b > 0.0) {
      if (!saturated) return;
      el_ = z;
      has_el_ = true;
      above_lfc_ += b * dz;
    } else if (b < 0.0 && z < z_min_) {
      cin_ += b * dz;
      lfc_ = z;
      has_lfc_ = true;
      above_lfc_ = 0.0;
    }
  }
  CapeCinLfcEl result(double first_height) const noexcept {
    CapeCinLfcEl r;
    r.lfc_m = has_lfc_ ? lfc_ : first_height;
    if (has_el_) r.el_m = el_;
    r.cape_jkg = above_lfc_;
    r.cin_jkg = cin_;
    return r;
  }

 private:
  double z_min_;
  double el_ = 0.0, lfc_ = 0.0, above_lfc_ = 0.0, cin_ = 0.0;
  bool has_el_ = false, has_lfc_ = false;
};

// The height of the first of the n levels with the least moist static energy (the first
// level's when n is 0: NaN).
double least_energy_height(std::span<const double> h, std::span<const double> t, std::span<const double> q,
                           std::size_t n) noexcept {
  double z = n > 0 ? h[0] : kNaN;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const double e = moist_static_energy(t[i], h[i], q[i]);
    if (e < least) {
      least = e;
      z = h[i];
    }
  }
  return z;
}

double first_height(const AscentColumn& c) noexcept { return c.levels > 0 ? c.height[0] : kNaN; }

}  // namespace

void AscentColumn::prepare(std::span<const double> h, std::span<const double> p, std::span<const double> t,
                           std::span<const double> qv) {
  height = h;
  pressure = p;
  temperature = t;
  q = qv;
  const std::size_t n = std::min({h.size(), t.size(), qv.size()});
  levels = n;
  t_slope.assign(n > 0 ? n - 1 : 0, 0.0);
  q_slope.assign(n > 0 ? n - 1 : 0, 0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double dz = h[i + 1] - h[i];
    if (std::fabs(dz) < 1e-12) continue;
    t_slope[i] = (t[i + 1] - t[i]) / dz;
    q_slope[i] = (qv[i + 1] - qv[i]) / dz;
  }
  z_min = least_energy_height(h, t, qv, n);
  std::size_t k = n > 0 ? n - 1 : 0;
  while (k > 0 && -t_slope[k - 1] <= kStableLapse) --k;
  z_stable = n > 0 ? h[k] : kNaN;
  track_count = 0;
}

namespace {

// Room for more steps on a track (kept for the next columns of the thread).
[[gnu::noinline]] void grow(AscentTrack& t) { t.steps.resize(std::max<std::size_t>(1024, 2 * t.steps.size())); }

// One parcel on its way up: its state after the last step and its summary so far.
class RisingParcel {
 public:
  RisingParcel(const AscentColumn& c, const ParcelStart& start, double eps_e, bool pseudo, ParcelProfile* profile,
               AscentTrack* track = nullptr)
      : c_(c), eps_e_(eps_e), pseudo_(pseudo), profile_(profile), track_(track), summary_(c.z_min) {
    if (profile_ != nullptr) profile_->clear();
    const std::size_t k = start.level;
    z_ = start.height_m.value_or(c.height[k]);
    p_ = interp_pressure_to_height(c.height, c.pressure, z_);
    t_ = start.theta_k ? *start.theta_k * std::pow(p_ / 100000.0, kRdOverCpd) : c.temperature[k];
    qv_ = start.q_kgkg.value_or(c.q[k]);
    qt_ = qv_;
    const Environment e = environment_at(c, z_, layer_);
    env_ = environment_terms(e.t, e.q);
    p_top_ = c.pressure[c.pressure.size() - 1];
    keep(kGravity * (t_ * (1.0 - qt_ + qv_ * kInvEps) - env_.t_ve) * env_.inv_t_ve);
  }

  bool rising() const noexcept { return rising_ && p_ >= p_top_ && points_ < kMaxPoints; }

  // One 20 m step (the parcel must be rising). Grows the track (may throw std::bad_alloc).
  [[gnu::always_inline]] void step(const VapourPressureTable& table) {
    const VapourPressures vp = vapour_pressures(table, t_);
    const double q_vs = saturation(t_, p_, qt_, vp).q_vs;
    const double z_prev = z_;
    z_ = z_ + kStep;
    EnvironmentTerms env2;
    if (track_ != nullptr && steps_ < track_->count) {
      const AscentStep& s = track_->steps[steps_];
      p_ = s.p;
      env2 = {s.t, s.q, s.t_ve, s.inv_t_ve, s.inv_r_t};
      layer_ = s.layer;
    } else {
      const double x = kPressureStepK / env_.t;
      p_ = p_ * (x < 0.01 ? exp_minus_small(x) : std::exp(-x));
      const Environment e2 = environment_at(c_, z_, layer_);
      env2 = environment_terms(e2.t, e2.q);
      if (track_ != nullptr) {
        if (track_->count == track_->steps.size()) grow(*track_);
        track_->steps[track_->count++] = {p_, env2.t, env2.q, env2.t_ve, env2.inv_t_ve, env2.inv_r_t, layer_};
      }
    }
    ++steps_;
    double dtdz;
    const bool was_saturated = !(q_vs > qv_);
    if (!was_saturated) {
      const double t_rho = t_ * (1.0 - qv_ + qv_ * kInvEps);
      const double b_over_g = (t_rho - env2.t_ve) * env2.inv_t_ve;
      const double cp = kCpd * (1.0 - qv_) + kCpv * qv_;
      dtdz = -kDryLapse * (1.0 + b_over_g) * kCpd / cp - eps_e_ * (t_ - env2.t);
      qv_ = qv_ - kStep * eps_e_ * (qv_ - env2.q);
      qt_ = qv_;
    } else {
      const Saturation sat = saturation(t_, p_, qt_, vp);
      dtdz = salr(t_, qt_, env2, eps_e_, pseudo_, dqt_, sat);
      const double q_vs2 = sat.q_vs;
      if (pseudo_) {
        dqt_ = (q_vs2 - qv_) * (1.0 / kStep);
        qv_ = q_vs2;
        qt_ = q_vs2;
      } else {
        dqt_ = -eps_e_ * (qt_ - env2.q);
        qt_ = qt_ + kStep * dqt_;
        qv_ = std::min(q_vs2, qt_);
      }
    }
    // The step's cooling apart from the mixing with the environment (which only draws the
    // parcel towards the environment's temperature).
    const double unmixed_dtdz = dtdz + eps_e_ * (t_ - env2.t);
    t_ = t_ + kStep * dtdz;
    env_ = env2;
    const double t_rho = t_ * (1.0 - qt_ + qv_ * kInvEps);
    const double b = kGravity * (t_rho - env_.t_ve) * env_.inv_t_ve;
    keep(b);
    summary_.add(z_, z_ - z_prev, b, was_saturated);
    if (profile_ == nullptr && z_ > c_.z_stable && z_ > c_.z_min && t_ < kColdParcelK && unmixed_dtdz <= -kColdLapse &&
        t_rho < env_.t_ve - kBehindK) {
      rising_ = false;
    }
  }

  CapeCinLfcEl result() const noexcept { return summary_.result(first_height(c_)); }

 private:
  void keep(double b) {
    ++points_;
    if (profile_ == nullptr) return;
    profile_->pressure_pa.push_back(p_);
    profile_->height_m.push_back(z_);
    profile_->temperature_k.push_back(t_);
    profile_->qv_kgkg.push_back(qv_);
    profile_->qt_kgkg.push_back(qt_);
    profile_->buoyancy_ms2.push_back(b);
  }

  const AscentColumn& c_;
  double eps_e_;
  bool pseudo_;
  ParcelProfile* profile_;
  AscentTrack* track_;
  std::size_t steps_ = 0;  // steps taken
  Summary summary_;
  double z_ = 0.0, p_ = 0.0, t_ = 0.0, qv_ = 0.0, qt_ = 0.0, dqt_ = 0.0, p_top_ = 0.0;
  std::size_t layer_ = 0;  // the environment's layer at the last height
  EnvironmentTerms env_{};
  std::size_t points_ = 0;
  bool rising_ = true;
};

}  // namespace

CapeCinLfcEl ascend(const AscentColumn& c, const ParcelStart& start, double eps_e, bool pseudo,
                    ParcelProfile* profile) {
  RisingParcel parcel(c, start, eps_e, pseudo, profile);
  const VapourPressureTable& table = vapour_pressure_table();
  while (parcel.rising()) parcel.step(table);
  return parcel.result();
}

namespace {

// The column's track of ascents from `height`, a new one when none starts there. The column
// must hold a spare track.
AscentTrack& track_from(AscentColumn& c, double height) noexcept {
  for (std::size_t i = 0; i < c.track_count; ++i)
    if (c.tracks[i].start_height == height) return c.tracks[i];
  AscentTrack& t = c.tracks[c.track_count++];
  t.start_height = height;
  t.count = 0;
  return t;
}

}  // namespace

void ascend_together(AscentColumn& c, std::span<const Ascent> ascents, bool pseudo, std::span<CapeCinLfcEl> out) {
  constexpr std::size_t kLanes = 3;
  const VapourPressureTable& table = vapour_pressure_table();
  for (std::size_t first = 0; first < ascents.size(); first += kLanes) {
    const std::size_t n = std::min(kLanes, ascents.size() - first);
    // A spare track for every lane, taken before any lane holds one.
    if (c.tracks.size() < c.track_count + n) c.tracks.resize(c.track_count + n);
    std::optional<RisingParcel> lane[kLanes];
    for (std::size_t i = 0; i < n; ++i) {
      const Ascent& a = ascents[first + i];
      AscentTrack& track = track_from(c, a.start.height_m.value_or(c.height[a.start.level]));
      lane[i].emplace(c, a.start, a.entrainment_rate, pseudo, nullptr, &track);
    }
    // Steps of different parcels do not depend on each other: taken in turn, the processor
    // overlaps them.
    for (bool any = true; any;) {
      any = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (!lane[i]->rising()) continue;
        lane[i]->step(table);
        any = true;
      }
    }
    for (std::size_t i = 0; i < n; ++i) out[first + i] = lane[i]->result();
  }
}

void profile_buoyancy(ParcelProfile& prof, const AscentColumn& c) {
  const std::size_t m = prof.size();
  prof.buoyancy_ms2.resize(m);
  if (c.levels == 0) {
    std::fill(prof.buoyancy_ms2.begin(), prof.buoyancy_ms2.end(), kNaN);
    return;
  }
  std::size_t layer = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const double z = prof.height_m[j];
    // Heights of an ascent only rise; restart the search if a caller's profile does not.
    if (j > 0 && !(z >= prof.height_m[j - 1])) layer = 0;
    const Environment e = environment_at(c, z, layer);
    const EnvironmentTerms env = environment_terms(e.t, e.q);
    const double t_rho = prof.temperature_k[j] * (1.0 - prof.qt_kgkg[j] + prof.qv_kgkg[j] * kInvEps);
    prof.buoyancy_ms2[j] = kGravity * (t_rho - env.t_ve) * env.inv_t_ve;
  }
}

CapeCinLfcEl summarize_lifted_profile(const ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) noexcept {
  const std::size_t n = std::min({height.size(), temperature.size(), q.size()});
  Summary summary(least_energy_height(height, temperature, q, n));
  const VapourPressureTable& table = vapour_pressure_table();
  for (std::size_t j = 1; j < profile.size(); ++j) {
    // Saturated at the point before, as the ascent's step from it decided.
    const double t = profile.temperature_k[j - 1];
    const double q_vs =
        saturation(t, profile.pressure_pa[j - 1], profile.qt_kgkg[j - 1], vapour_pressures(table, t)).q_vs;
    summary.add(profile.height_m[j], profile.height_m[j] - profile.height_m[j - 1], profile.buoyancy_ms2[j],
                !(q_vs > profile.qv_kgkg[j - 1]));
  }
  return summary.result(n > 0 ? height[0] : kNaN);
}

}  // namespace plumet::detail
