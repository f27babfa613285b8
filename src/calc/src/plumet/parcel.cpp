/*
 * Supplies the parcel-theory building blocks that the ECAPE code lifts parcels with. It includes
 * saturation vapour pressures over liquid and ice with constant heat capacities, a lookup table
 * built once from them, and linear interpolation along a profile. It also parses storm-motion
 * names and chooses the level, or mixed-layer state, a parcel starts from. The profile functions
 * at the end fill a per-thread AscentColumn from the given column and hand it to detail::ascend,
 * or to profile_buoyancy and then summarize_lifted_profile. The column is re-prepared on every
 * call, so nothing carries over between columns except buffer capacity.
 */
#include "plumet/parcel.hpp"

#include "plumet/parcel_internal.hpp"
#include "plumet/saturation_internal.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_core/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plumet {
namespace {

using namespace constants;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
namespace physics = velmora_core::physics;
using detail::kAllIceK;

// Form B (Rankine-Kirchhoff with constant heat capacities) constants, from the primitives.
constexpr double kKl = (kLv0 - (kCpv - kCpl) * kT0) / kRv;
constexpr double kAl = (kCpv - kCpl) / kRv;
// The ice form adds the fusion heat to the latent heat and uses the ice heat capacity in place of
// the liquid one.
constexpr double kKi = (kLv0 + kLf0 - (kCpv - kCpi) * kT0) / kRv;
constexpr double kAi = (kCpv - kCpi) / kRv;

}  // namespace

// std::vector::clear keeps capacity, so a profile that is refilled for the next parcel reuses its
// storage.
void ParcelProfile::clear() noexcept {
  pressure_pa.clear();
  height_m.clear();
  temperature_k.clear();
  qv_kgkg.clear();
  qt_kgkg.clear();
  buoyancy_ms2.clear();
}

tl::expected<StormMotionType, StormMotionParseError> parse_storm_motion_type(std::string_view text) {
  // Trimming, lower-casing and mapping spaces and hyphens to underscores lets variants match one
  // list. For example, " Bunkers-RM" folds to "bunkers_rm", which is in kRight.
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
  // The error carries the caller's original text, not the folded form.
  return tl::make_unexpected(StormMotionParseError{std::string(text)});
}

// Returns pascals; callers divide by 100 where a formula wants hPa.
double saturation_vapor_pressure_a(double t) noexcept { return physics::saturation_vapour_pressure_ambaum_pa(t); }

double saturation_vapor_pressure_liquid(double t) noexcept {
  return kE0 * std::exp(kKl * (1.0 / kT0 - 1.0 / t)) * std::pow(t / kT0, kAl);
}

double saturation_vapor_pressure_ice(double t) noexcept {
  return kE0 * std::exp(kKi * (1.0 / kT0 - 1.0 / t)) * std::pow(t / kT0, kAi);
}

double ice_fraction(double t) noexcept { return detail::ice_fraction_at(t); }

double ice_fraction_slope(double t) noexcept { return detail::ice_fraction_slope_at(t); }

const detail::VapourPressureTable& detail::vapour_pressure_table() noexcept {
  // The static local is built once, on the first call, and later calls read the same table. Node i
  // sits kLowK plus i / kNodesPerK kelvin up.
  static const VapourPressureTable table = [] {
    VapourPressureTable t;
    for (int i = 0; i < VapourPressureTable::kNodes; ++i) {
      const double tk = VapourPressureTable::kLowK + i / VapourPressureTable::kNodesPerK;
      t.liquid[static_cast<std::size_t>(i)] = saturation_vapor_pressure_liquid(tk);
      t.ice[static_cast<std::size_t>(i)] = saturation_vapor_pressure_ice(tk);
    }
    return t;
  }();
  return table;
}

double saturation_specific_humidity(double t, double p, double qt) noexcept {
  return detail::saturation(t, p, qt, detail::vapour_pressures(t)).q_vs;
}

// Expects h ascending and clamps outside it rather than extrapolating. For h = {0, 1000} and v =
// {10, 20}, z = 250 gives 12.5. A zero-thickness segment returns its lower value.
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

// Unlike interp_profile_at_height, this extrapolates. A height above the top keeps i = n - 2 and a
// height below the bottom uses segment 0. For h = {0, 1000} and p = {1000, 900}, z = 1500 gives
// 850.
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
  // An empty column returns level 0 with NaN pressure, temperature and dewpoint.
  if (n == 0) return {0, kNaN, kNaN, kNaN};
  const double p0 = pressure_pa[0] / 100.0;
  if (options.parcel_kind == ParcelKind::MostUnstable) {
    std::size_t c = 0;
    double best_diff = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      // The most-unstable search covers only the levels from the surface up to the one whose
      // pressure is nearest 300 hPa below the surface pressure. With p0 = 1000 hPa that is the
      // level nearest 700 hPa.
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
      // tl is a condensation temperature from T and Td, and te an equivalent potential
      // temperature. The strict comparison below keeps the lowest level on ties.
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
    // The default depth is 10000 Pa, i.e. 100 hPa. Every level with pressure at or above p0 -
    // depth adds its potential temperature and specific humidity to the means.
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
    // Without vapour (em <= 0) the dewpoint stays at -273.15 °C, i.e. 0 K.
    if (em > 0.0) td_ml = physics::magnus_dewpoint_c(em);
    // The mean potential temperature is brought back to the surface pressure to give the
    // mixed-layer start temperature in °C.
    const double t_ml = theta * std::pow(p0 / 1000.0, physics::kKappaDiatomic) - physics::kZeroCelsiusK;
    return {0, p0, t_ml, td_ml};
  }
  // Surface-based and user-defined kinds start from the first level as it is.
  return {0, p0, t_k[0] - physics::kZeroCelsiusK, td_k[0] - physics::kZeroCelsiusK};
}

// An explicit start pressure wins over a start height, and either wins over the parcel kind.
tl::expected<ParcelStart, EcapeParcelError> parcel_start(std::span<const double> height,
                                                         std::span<const double> pressure,
                                                         std::span<const double> temperature,
                                                         std::span<const double> dewpoint, std::span<const double> q,
                                                         const EcapeParcelOptions& options) noexcept {
  const std::size_t n = height.size();
  auto last_start = [&]() -> std::size_t { return n >= 2 ? n - 2 : 0; };
  if (options.start_pressure_pa) {
    const double target = *options.start_pressure_pa;
    // The returned level is the base of the segment holding the target. With pressures 1000, 950
    // and 900 hPa and a target of 960 hPa, j = 1 matches, so the start is level 0.
    if (target >= pressure[0]) return ParcelStart{0, {}, {}, {}};
    for (std::size_t j = 1; j < n; ++j) {
      if (pressure[j] <= target) return ParcelStart{j - 1, {}, {}, {}};
    }
    // A target beyond the top starts at n - 2, so the parcel still has one segment to lift
    // through.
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
      // The mixed-layer start keeps level 0 but sets the height, potential temperature and
      // specific humidity explicitly, so the ascent starts from the mean state rather than from
      // the first level's values.
      return ParcelStart{0, height[0], theta, w / (1.0 + w)};
    }
    // UserDefined with neither a start pressure nor a start height falls through to
    // MissingParcelStart.
    case ParcelKind::UserDefined: break;
  }
  return tl::make_unexpected(EcapeParcelError::MissingParcelStart);
}

double saturated_adiabatic_lapse_rate(double t, double qt, double p, double t_env, double q_env, double eps_e,
                                      bool pseudoadiabatic, double prev_dqt) noexcept {
  // Environment terms and the saturation state are recomputed on each call; nothing is cached
  // here.
  return detail::salr(t, qt, detail::environment_terms(t_env, q_env), eps_e, pseudoadiabatic, prev_dqt,
                      detail::saturation(t, p, qt, detail::vapour_pressures(t)));
}

void parcel_profile_into(std::span<const double> height, std::span<const double> pressure,
                         std::span<const double> temperature, std::span<const double> q, const ParcelStart& start,
                         double eps_e, bool pseudo, ParcelProfile& out) {
  // Each thread has its own column, prepared afresh on every call, so calls from different threads
  // never share buffers.
  thread_local detail::AscentColumn column;
  column.prepare(height, pressure, temperature, q);
  detail::ascend(column, start, eps_e, pseudo, &out);
}

ParcelProfile parcel_profile_from(std::span<const double> height, std::span<const double> pressure,
                                  std::span<const double> temperature, std::span<const double> q,
                                  const ParcelStart& start, double eps_e, bool pseudo) {
  ParcelProfile out;
  parcel_profile_into(height, pressure, temperature, q, start, eps_e, pseudo, out);
  return out;
}

CapeCinLfcEl summarize_parcel_profile(ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) {
  thread_local detail::AscentColumn column;
  // Pressure is passed empty because only heights, temperature and humidity are read here.
  // profile_buoyancy writes into the profile, which is why it is taken by non-const reference.
  column.prepare(height, {}, temperature, q);
  detail::profile_buoyancy(profile, column);
  return detail::summarize_lifted_profile(profile, height, temperature, q);
}

}  // namespace plumet
