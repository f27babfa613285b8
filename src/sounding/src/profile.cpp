// The sounding profile: cleaning, ordering, derived arrays and interpolation.
//
// Derived arrays use the profile family of formulas (sondrel/constants.hpp): Bolton's
// vapour pressure es = 6.112 exp(17.67 T / (T + 243.5)) hPa, w = 1000 eps es / (p - es) g/kg
// with eps = 0.62197, and Bolton's (1980) theta-e:
//   T_L = 1 / (1 / (Td_K - 56) + ln(T_K / Td_K) / 800) + 56                      (eq. 15)
//   theta_e = T_K (1000/p)^(0.2854 (1 - 0.00028 r)) exp((3.376/T_L - 0.00254) r (1 + 0.00081 r))  (eq. 43)
#include "sondrel/profile.hpp"

#include "profile_walk.hpp"
#include "walk.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sondrel::profile {
namespace {

using constants::kNaN;
using constants::kZeroCelsiusK;

double clean(double x) noexcept {
  if (!std::isfinite(x) || std::fabs(x - constants::kMissing) <= 1e-10) return kNaN;
  return x;
}

std::vector<double> cleaned(std::span<const double> in) {
  std::vector<double> out(in.size());
  std::transform(in.begin(), in.end(), out.begin(), clean);
  return out;
}

std::vector<double> reordered(const std::vector<double>& in, const std::vector<std::size_t>& order) {
  std::vector<double> out(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) out[i] = in[order[i]];
  return out;
}

double virtual_temperature(double p, double t, double td) noexcept {
  if (!(std::isfinite(p) && std::isfinite(t) && std::isfinite(td))) return t;
  const double w = mixing_ratio(p, td);
  const double tv = (t + kZeroCelsiusK) * (1.0 + w / 1000.0 / constants::kEpsilon) / (1.0 + w / 1000.0) - kZeroCelsiusK;
  return std::isnan(tv) ? t : tv;
}

// The dewpoint (degC) of air of mixing ratio w (g/kg) at p: the inverse of `mixing_ratio`.
double dewpoint_at_mixing_ratio(double p, double w) noexcept {
  if (!(std::isfinite(p) && p > 0.0 && std::isfinite(w) && w > 0.0)) return kNaN;
  return velmora_core::physics::magnus_dewpoint_c(w / 1000.0 * p / (constants::kEpsilon + w / 1000.0));
}

double potential_temperature_k(double p, double t) noexcept {
  if (!(std::isfinite(p) && p > 0.0 && std::isfinite(t))) return kNaN;
  const double theta_c = (t + kZeroCelsiusK) * std::pow(1000.0 / p, constants::kPoisson) - kZeroCelsiusK;
  return theta_c + kZeroCelsiusK;
}

}  // namespace

std::pair<double, double> direction_speed(double u, double v) noexcept {
  if (std::isnan(u) || std::isnan(v)) return {kNaN, kNaN};
  const double speed = std::sqrt(u * u + v * v);
  if (speed < 1e-10) return {0.0, 0.0};
  double dir = std::atan2(u, v) * constants::kDegPerRad + 180.0;
  if (dir >= 360.0) dir -= 360.0;
  if (dir < 0.0) dir += 360.0;
  return {dir, speed};
}

bool is_present(double x) noexcept { return std::isfinite(x) && std::fabs(x - constants::kMissing) > 1e-10; }

bool is_usable(double x) noexcept { return std::isfinite(x) && std::fabs(x - constants::kMissing) > 1.0; }

double sat_vapor_pressure(double t) noexcept { return velmora_core::physics::magnus_saturation_vapour_pressure_hpa(t); }

double mixing_ratio(double p, double td) noexcept {
  if (!(std::isfinite(p) && p > 0.0)) return kNaN;
  const double e = sat_vapor_pressure(td);
  return 1000.0 * constants::kEpsilon * e / (p - e);
}

double thetae_bolton(double p, double t, double td) noexcept {
  const double tk = t + kZeroCelsiusK;
  const double tdk = td + kZeroCelsiusK;
  const double r = mixing_ratio(p, td);
  const double tl = 1.0 / (1.0 / (tdk - 56.0) + std::log(tk / tdk) / 800.0) + 56.0;
  return tk * std::pow(1000.0 / p, constants::kBoltonThetaEExponent * (1.0 - 0.00028 * r)) *
         std::exp((3.376 / tl - 0.00254) * r * (1.0 + 0.00081 * r));
}

double relative_humidity(double p, double t, double td) noexcept {
  if (!(std::isfinite(p) && std::isfinite(t) && std::isfinite(td))) return kNaN;
  const double es_t = sat_vapor_pressure(t);
  if (!(std::fabs(es_t) >= 1e-10)) return kNaN;
  return std::min(100.0, 100.0 * sat_vapor_pressure(td) / es_t);
}

double wetbulb(double p, double t, double td) noexcept {
  if (!(std::isfinite(p) && std::isfinite(t) && p > 0.0 && std::isfinite(td))) return kNaN;
  const double target = thetae_bolton(p, t, td);
  if (!(sat_vapor_pressure(td) > 0.0) || !std::isfinite(target)) return kNaN;
  double hi = std::max(t, td) + 1.0;
  double lo = std::min(t, td) - 1.0;
  for (int pass = 0; pass < 50; ++pass) {
    const double mid = (lo + hi) / 2.0;
    const double saturated = thetae_bolton(p, mid, mid);
    if (!std::isfinite(saturated)) return kNaN;
    if (saturated < target) {
      lo = mid;
    } else {
      hi = mid;
    }
    if (hi - lo < 0.005) break;
  }
  return (lo + hi) / 2.0;
}

namespace {

bool moist(const Profile& prof, std::size_t i) noexcept {
  return std::isfinite(prof.pres[i]) && std::isfinite(prof.tmpc[i]) && std::isfinite(prof.dwpc[i]);
}

}  // namespace

std::size_t first_moist_level(const Profile& prof) noexcept {
  const std::size_t n = prof.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (moist(prof, i)) return i;
  }
  return n;
}

std::size_t last_moist_level(const Profile& prof) noexcept {
  const std::size_t n = prof.size();
  for (std::size_t i = n; i-- > 0;) {
    if (moist(prof, i)) return i;
  }
  return n;
}

double gap_dewpoint(const Profile& prof, std::size_t i) noexcept {
  const std::size_t n = prof.size();
  if (i >= n || !std::isfinite(prof.pres[i])) return kNaN;
  std::size_t below = i, above = i + 1;
  while (below > 0 && !moist(prof, below - 1)) --below;
  while (above < n && !moist(prof, above)) ++above;
  if (below == 0 || above >= n) return kNaN;
  --below;
  const double l0 = std::log(prof.pres[below]), l1 = std::log(prof.pres[above]);
  if (std::fabs(l0 - l1) < 1e-10) return prof.dwpc[below];
  return prof.dwpc[below] + (prof.dwpc[above] - prof.dwpc[below]) * (std::log(prof.pres[i]) - l0) / (l1 - l0);
}

tl::expected<Profile, ProfileError> Profile::from_uv(std::span<const double> pres, std::span<const double> hght,
                                                     std::span<const double> tmpc, std::span<const double> dwpc,
                                                     std::span<const double> u, std::span<const double> v,
                                                     std::span<const double> omeg, StationInfo station) {
  if (u.size() != pres.size() || v.size() != pres.size()) {
    return tl::unexpected(ProfileError::invalid_length("u and v arrays must match pres length"));
  }
  std::vector<double> wdir(pres.size()), wspd(pres.size());
  for (std::size_t i = 0; i < pres.size(); ++i) {
    std::tie(wdir[i], wspd[i]) = direction_speed(clean(u[i]), clean(v[i]));
  }
  return create(pres, hght, tmpc, dwpc, wdir, wspd, omeg, std::move(station));
}

tl::expected<Profile, ProfileError> Profile::create(std::span<const double> pres, std::span<const double> hght,
                                                    std::span<const double> tmpc, std::span<const double> dwpc,
                                                    std::span<const double> wdir, std::span<const double> wspd,
                                                    std::span<const double> omeg, StationInfo station) {
  const std::size_t n = pres.size();
  if (n < 2) return tl::unexpected(ProfileError::invalid_length("pressure array must have at least 2 levels"));
  if (hght.size() != n || tmpc.size() != n || dwpc.size() != n) {
    return tl::unexpected(
        ProfileError::invalid_length("pres, hght, tmpc, and dwpc arrays must all have the same length"));
  }
  if (!wdir.empty() && (wdir.size() != n || wspd.size() != n)) {
    return tl::unexpected(ProfileError::invalid_length("wdir and wspd arrays must match pres length"));
  }
  if (!omeg.empty() && omeg.size() != n) {
    return tl::unexpected(ProfileError::invalid_length("omeg array must match pres length"));
  }

  std::vector<double> p = cleaned(pres), h = cleaned(hght), t = cleaned(tmpc), td = cleaned(dwpc);
  std::vector<double> dir = wdir.empty() ? std::vector<double>(n, kNaN) : cleaned(wdir);
  std::vector<double> spd = wdir.empty() ? std::vector<double>(n, kNaN) : cleaned(wspd);
  std::vector<double> om = omeg.empty() ? std::vector<double>(n, kNaN) : cleaned(omeg);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(dir[i]) || std::isnan(spd[i])) dir[i] = spd[i] = kNaN;
  }
  // No surface lies deeper than 1100 hPa; a deeper level is a unit or data error, and the
  // parcel walks in 1 hPa steps would take the whole distance from it.
  for (double x : p) {
    if (x > constants::kMaxPressureHpa) return tl::unexpected(ProfileError::pressure_above_1100(x));
  }

  // Highest pressure first; NaN pressures last; equal pressures keep their order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&p](std::size_t a, std::size_t b) {
    if (std::isnan(p[a])) return false;
    if (std::isnan(p[b])) return true;
    return p[a] > p[b];
  });

  Profile prof;
  prof.pres = reordered(p, order);
  prof.hght = reordered(h, order);
  prof.tmpc = reordered(t, order);
  prof.dwpc = reordered(td, order);
  prof.wdir = reordered(dir, order);
  prof.wspd = reordered(spd, order);
  prof.omeg = reordered(om, order);

  if (!std::isfinite(prof.pres[0]) || prof.pres[0] <= 100.0) return tl::unexpected(ProfileError::pressure_below_100());

  bool found = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(prof.tmpc[i])) {
      if (!found) prof.sfc_index = i;
      prof.top_index = i;
      found = true;
    }
  }
  if (!found) return tl::unexpected(ProfileError::no_valid_temperature());

  prof.u.assign(n, kNaN);
  prof.v.assign(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(prof.wdir[i]) && std::isfinite(prof.wspd[i])) {
      prof.u[i] = -prof.wspd[i] * std::sin(prof.wdir[i] * constants::kRadPerDeg);
      prof.v[i] = -prof.wspd[i] * std::cos(prof.wdir[i] * constants::kRadPerDeg);
    }
  }

  prof.log10_pres.resize(n);
  prof.ln_pres.resize(n);
  prof.virt_tmpc.resize(n);
  prof.theta_k.resize(n);
  prof.thetae_k.resize(n);
  prof.mixratio.resize(n);
  prof.relh.resize(n);
  prof.wetbulb_c.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double pi = prof.pres[i], ti = prof.tmpc[i], tdi = prof.dwpc[i];
    const bool p_ok = std::isfinite(pi) && pi > 0.0;
    prof.log10_pres[i] = p_ok ? std::log10(pi) : kNaN;
    prof.ln_pres[i] = std::log(pi);
    prof.virt_tmpc[i] = virtual_temperature(pi, ti, tdi);
    prof.theta_k[i] = potential_temperature_k(pi, ti);
    prof.thetae_k[i] = (p_ok && std::isfinite(ti) && std::isfinite(tdi) && sat_vapor_pressure(tdi) > 0.0)
                           ? thetae_bolton(pi, ti, tdi)
                           : kNaN;
    prof.mixratio[i] = (p_ok && std::isfinite(tdi)) ? mixing_ratio(pi, tdi) : kNaN;
    prof.relh[i] = relative_humidity(pi, ti, tdi);
    prof.wetbulb_c[i] = wetbulb(pi, ti, tdi);
  }
  // A level with a temperature but no dewpoint keeps its temperature: between levels holding a
  // dewpoint its moisture is theirs, interpolated (no more than saturation); below the first
  // dewpoint the air keeps that level's mixing ratio (a mixed layer's); above the last dewpoint
  // its moisture is too little to count and its virtual temperature is its temperature.
  const std::size_t first_moist = first_moist_level(prof), last_moist = last_moist_level(prof);
  prof.moist_dwpc = prof.dwpc;
  for (std::size_t i = 0; i < last_moist; ++i) {
    if (i == first_moist || !std::isnan(prof.dwpc[i]) || std::isnan(prof.tmpc[i]) || !std::isfinite(prof.pres[i]))
      continue;
    double td = kNaN;
    if (i > first_moist) {
      td = gap_dewpoint(prof, i);
      if (!std::isnan(td)) prof.moist_dwpc[i] = std::fmin(td, prof.tmpc[i]);
    } else {
      td = dewpoint_at_mixing_ratio(prof.pres[i], prof.mixratio[first_moist]);
    }
    if (!std::isnan(td))
      prof.virt_tmpc[i] = virtual_temperature(prof.pres[i], prof.tmpc[i], std::fmin(td, prof.tmpc[i]));
  }
  prof.station = std::move(station);
  return prof;
}

namespace {

// The pair of levels that brackets p for the values (laid out like pres): the first pair, in
// index order, of consecutive levels holding both a pressure and a value with
// pres[below] >= p >= pres[above]. Every pair before the first level at or above p (pressures
// fall with the index, missing pressures last) fails, so the scan starts at the last level
// below that one holding a value: the pair is the one a scan from the ground finds.
struct Bracket {
  std::size_t below;
  std::size_t above;
  bool found;
};

// The first level whose pressure is at or below p (or missing), by bisection.
std::size_t first_at_or_above(const std::vector<double>& pres, double p) noexcept {
  std::size_t lo = 0, hi = pres.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (pres[mid] <= p || std::isnan(pres[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

Bracket bracket(const std::vector<double>& pres, std::span<const double> values, double p, std::size_t first) noexcept {
  const std::size_t n = std::min(pres.size(), values.size());
  std::size_t start = std::min(first, n);
  while (start > 0) {
    --start;
    if (std::isfinite(values[start])) break;
  }
  std::size_t below = n;  // the last level so far with both pressure and value
  for (std::size_t i = start; i < n; ++i) {
    if (!std::isfinite(pres[i]) || !std::isfinite(values[i])) continue;
    if (below < n && pres[below] >= p && p >= pres[i]) return {below, i, true};
    below = i;
  }
  return {0, 0, false};
}

}  // namespace

namespace detail {

std::size_t locate(const Profile& prof, double p, std::size_t hint) noexcept {
  return sondrel::detail::locate_level(prof.pres, p, hint);
}

double interp_at(const Profile& prof, std::span<const double> values, double p, std::size_t first) noexcept {
  if (!(std::isfinite(p) && p > 0.0)) return kNaN;
  const Bracket b = bracket(prof.pres, values, p, first);
  if (!b.found) return kNaN;
  if (p == prof.pres[b.below]) return values[b.below];  // a level's own value, exactly
  if (p == prof.pres[b.above]) return values[b.above];
  const double l0 = prof.ln_pres[b.below], l1 = prof.ln_pres[b.above];
  if (std::fabs(l0 - l1) < 1e-10) return values[b.below];
  return values[b.above] + (values[b.below] - values[b.above]) * (std::log(p) - l1) / (l0 - l1);
}

std::pair<double, double> interp_wind_at(const Profile& prof, double p, std::size_t first) noexcept {
  // u and v are missing at the same levels, so one bracket serves both.
  if (!(std::isfinite(p) && p > 0.0)) return {kNaN, kNaN};
  const Bracket b = bracket(prof.pres, prof.u, p, first);
  if (!b.found) return {kNaN, kNaN};
  const auto& u = prof.u;
  const auto& v = prof.v;
  if (p == prof.pres[b.below]) return {u[b.below], v[b.below]};
  if (p == prof.pres[b.above]) return {u[b.above], v[b.above]};
  const double l0 = prof.ln_pres[b.below], l1 = prof.ln_pres[b.above];
  if (std::fabs(l0 - l1) < 1e-10) return {u[b.below], v[b.below]};
  const double lp = std::log(p) - l1, span = l0 - l1;
  return {u[b.above] + (u[b.below] - u[b.above]) * lp / span, v[b.above] + (v[b.below] - v[b.above]) * lp / span};
}

}  // namespace detail

double Profile::interp_by_pressure(std::span<const double> values, double p) const noexcept {
  if (!(std::isfinite(p) && p > 0.0)) return kNaN;
  return detail::interp_at(*this, values, p, first_at_or_above(pres, p));
}

std::pair<double, double> Profile::interp_wind(double p) const noexcept {
  if (!(std::isfinite(p) && p > 0.0)) return {kNaN, kNaN};
  return detail::interp_wind_at(*this, p, first_at_or_above(pres, p));
}

double Profile::pres_at_height(double h) const noexcept {
  if (!std::isfinite(h)) return kNaN;
  const std::size_t n = std::min(pres.size(), hght.size());
  std::size_t below = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(pres[i]) || !std::isfinite(hght[i])) continue;
    if (below < n) {
      const double h0 = hght[below], h1 = hght[i];
      if ((h0 <= h && h <= h1) || (h1 <= h && h <= h0)) {
        if (std::fabs(h1 - h0) < 1e-10) return pres[below];
        if (h == h0) return pres[below];  // a level's own pressure, exactly
        if (h == h1) return pres[i];
        return std::exp(std::log(pres[below]) + (h - h0) / (h1 - h0) * (std::log(pres[i]) - std::log(pres[below])));
      }
    }
    below = i;
  }
  return kNaN;
}

}  // namespace sondrel::profile
