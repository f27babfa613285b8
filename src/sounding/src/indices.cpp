// Indices of the sounding profile.
#include "sondrel/params/indices.hpp"

#include <algorithm>
#include <cmath>

#include "profile_walk.hpp"
#include "walk.hpp"

namespace sondrel::params::indices {
namespace {

using constants::kNaN;
using profile::mixing_ratio;
using profile::Profile;

// Calls f(p) at p_i = max(pt, pb - i), i = 0 .. ceil(pb - pt), stopping early when f returns
// false. Returns false when the sampling stalls before reaching pt.
template <class F>
bool sample_1hpa(double pb, double pt, F&& f) noexcept {
  // The last sample is pt itself. For pb = 1000.3 and pt = 990, count = ceil(10.3) = 11 and the
  // samples run 1000.3, 999.3, ..., 990.3. At i = 11, max(990, 989.3) gives 990.
  const double count = std::ceil(pb - pt);
  double prev = kNaN;
  for (double i = 0.0; i <= count; i += 1.0) {
    const double p = std::max(pt, pb - i);
    // A sample that does not fall below the previous one (NaN, or a pb too large for subtracting 1
    // to change it) ends the walk as stalled.
    if (i > 0.0 && !(p < prev)) return false;
    // When f stops the walk, the walk still counts as complete; f records any failure of its own.
    if (!f(p)) return true;
    prev = p;
  }
  return true;
}

}  // namespace

// With by_pressure, lower and upper are pressures (hPa); otherwise they are heights above the
// surface (m). The result is the virtual-temperature drop per km. Tv 20 at 0 m and 14 at 3000 m
// gives 6 / 3000 * 1000 = 2.
std::optional<double> lapse_rate(const Profile& prof, bool by_pressure, double lower, double upper) noexcept {
  double p_lo, p_hi, z_lo, z_hi;
  if (by_pressure) {
    const double ptop = prof.pres[prof.top_index];
    // An upper pressure above the top of the data gives nothing. A NaN top skips this check.
    if (std::isfinite(ptop) && upper < ptop) return std::nullopt;
    z_lo = prof.interp_by_pressure(prof.hght, lower);
    z_hi = prof.interp_by_pressure(prof.hght, upper);
    if (std::isnan(z_lo) || std::isnan(z_hi)) return std::nullopt;
    p_lo = lower;
    p_hi = upper;
  } else {
    const double hs = prof.hght[prof.sfc_index];
    z_lo = lower + hs;
    z_hi = upper + hs;
    p_lo = prof.pres_at_height(z_lo);
    p_hi = prof.pres_at_height(z_hi);
    if (std::isnan(p_lo) || std::isnan(p_hi)) return std::nullopt;
  }
  const double tv_lo = prof.interp_by_pressure(prof.virt_tmpc, p_lo);
  const double tv_hi = prof.interp_by_pressure(prof.virt_tmpc, p_hi);
  // Layers under 1 m deep are rejected so the division stays away from near-zero depths.
  if (std::isnan(tv_lo) || std::isnan(tv_hi) || std::fabs(z_hi - z_lo) < 1.0) return std::nullopt;
  return (tv_lo - tv_hi) / (z_hi - z_lo) * 1000.0;
}

std::optional<double> thetae_diff(const Profile& prof) noexcept {
  // Only levels up to 3000 m above the surface count. The walk stops at the first missing height,
  // so no level above a gap is seen.
  const double limit = prof.hght[prof.sfc_index] + 3000.0;
  double max_v = kNaN, max_p = kNaN, min_v = kNaN, min_p = kNaN;
  for (std::size_t i = 0; i < prof.size(); ++i) {
    const double h = prof.hght[i];
    if (!std::isfinite(h) || h > limit) break;
    if (!std::isfinite(prof.tmpc[i]) || !std::isfinite(prof.moist_dwpc[i])) continue;
    const double te = profile::thetae_bolton(prof.pres[i], prof.tmpc[i], prof.moist_dwpc[i]);
    if (!std::isfinite(te)) continue;
    if (std::isnan(max_v) || te > max_v) {
      max_v = te;
      max_p = prof.pres[i];
    }
    if (std::isnan(min_v) || te < min_v) {
      min_v = te;
      min_p = prof.pres[i];
    }
  }
  if (std::isnan(max_v)) return std::nullopt;
  // The difference counts only when the maximum theta-e lies at a higher pressure (lower) than the
  // minimum. A max of 340 at 950 hPa and a min of 325 at 700 hPa gives 15; the reverse order gives
  // 0.
  return max_p > min_p ? max_v - min_v : 0.0;
}

std::optional<double> precip_water(const Profile& prof, std::optional<double> pbot,
                                   std::optional<double> ptop) noexcept {
  // The water of the levels holding a dewpoint: from the lowest of them to the highest (a level
  // without one between them takes its neighbours' moisture, no more than saturation).
  const std::size_t first_moist = profile::first_moist_level(prof), last_moist = profile::last_moist_level(prof);
  // No level holds a dewpoint.
  if (first_moist >= prof.size()) return std::nullopt;
  const double pb = pbot.value_or(prof.pres[first_moist]);
  double pt = ptop.value_or(400.0);
  // The default top is 400 hPa, raised to the highest moist level so the samples never leave the
  // moist data.
  pt = std::max(pt, prof.pres[last_moist]);
  if (!(pt < pb)) return std::nullopt;
  double sum = 0.0, prev_p = kNaN, prev_w = kNaN;
  bool ok = true;
  std::size_t level = 0;  // where the last sample was found
  const bool complete = sample_1hpa(pb, pt, [&](double p) {
    level = profile::detail::locate(prof, p, level);
    const double td = profile::detail::interp_at(prof, prof.moist_dwpc, p, level);
    const double w = mixing_ratio(p, td);
    if (std::isnan(td) || std::isnan(w)) {
      ok = false;
      return false;
    }
    // Trapezoid rule in pressure: a 1 hPa step between mixing ratios 10 and 9 adds 9.5 before the
    // final scaling.
    if (!std::isnan(prev_p)) sum += (prev_p - p) * (prev_w + w) / 2.0;
    prev_p = p;
    prev_w = w;
    // Stops after the sample at pt.
    return p > pt;
  });
  // A missing dewpoint anywhere in the layer gives nothing rather than a partial sum.
  if (!ok || !complete) return std::nullopt;
  return sum * constants::kPrecipWaterFactor;
}

std::optional<double> mean_mixratio(const Profile& prof, std::optional<double> pbot,
                                    std::optional<double> ptop) noexcept {
  const double pb = pbot.value_or(prof.pres[prof.sfc_index]);
  // The default layer runs from the surface to 100 hPa above it.
  const double pt = ptop.value_or(prof.pres[prof.sfc_index] - 100.0);
  if (!(pt < pb)) return std::nullopt;
  double sum = 0.0;
  std::size_t count = 0;
  std::size_t level = 0;  // where the last sample was found
  const bool complete = sample_1hpa(pb, pt, [&](double p) {
    level = profile::detail::locate(prof, p, level);
    const double w = mixing_ratio(p, profile::detail::interp_at(prof, prof.moist_dwpc, p, level));
    // Samples without a mixing ratio are skipped, and the mean is taken over the rest.
    if (!std::isnan(w)) {
      sum += w;
      ++count;
    }
    return true;
  });
  if (!complete || count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

std::optional<double> mean_relh(const Profile& prof, std::optional<double> pbot, std::optional<double> ptop) noexcept {
  const double pb = pbot.value_or(prof.pres[prof.sfc_index]);
  const double pt = ptop.value_or(prof.pres[prof.sfc_index] - 100.0);
  if (!(pt < pb)) return std::nullopt;
  double sum = 0.0, sum_p = 0.0;
  std::size_t level = 0;  // where the last sample was found
  const bool complete = sample_1hpa(pb, pt, [&](double p) {
    level = profile::detail::locate(prof, p, level);
    const double rh = profile::relative_humidity(p, profile::detail::interp_at(prof, prof.tmpc, p, level),
                                                 profile::detail::interp_at(prof, prof.moist_dwpc, p, level));
    if (!std::isnan(rh)) {
      // Pressure-weighted mean: each sample counts in proportion to its pressure.
      sum += rh * p;
      sum_p += p;
    }
    return true;
  });
  if (!complete || sum_p == 0.0) return std::nullopt;
  return sum / sum_p;
}

std::optional<double> conv_t(const Profile& prof) noexcept {
  // The mean mixing ratio of the lowest 100 hPa sets the moisture that the search below must
  // reach.
  const auto m = mean_mixratio(prof, std::nullopt, std::nullopt);
  if (!m) return std::nullopt;
  const double ps = prof.pres[prof.sfc_index];
  // With ps = 1000, count = 900 and the samples run 1000, 999, ..., 101 hPa.
  const double count = std::ceil(std::max(ps - 100.0, 0.0));
  double prev = kNaN;
  std::size_t level = 0;  // where the last sample was found
  for (double i = 0.0; i < count; i += 1.0) {
    const double p = ps - i;
    if (i > 0.0 && !(p < prev)) break;
    prev = p;
    if (!(std::isfinite(p) && p > 0.0)) continue;
    level = profile::detail::locate(prof, p, level);
    const double t = profile::detail::interp_at(prof, prof.tmpc, p, level);
    if (std::isnan(t)) continue;
    const double ws = mixing_ratio(p, t);
    // This is the first pressure where the environment's saturation mixing ratio is no more than
    // the mean. Its temperature is brought down the dry adiabat to ps; the two powers combine to
    // (t + 273.15)(ps / p)^kPoisson.
    if (std::isfinite(ws) && *m >= ws) {
      return (t + constants::kZeroCelsiusK) * std::pow(1000.0 / p, constants::kPoisson) *
                 std::pow(ps / 1000.0, constants::kPoisson) -
             constants::kZeroCelsiusK;
    }
  }
  return std::nullopt;
}

std::optional<double> k_index(const Profile& prof) noexcept {
  const double t850 = prof.interp_by_pressure(prof.tmpc, 850.0), t700 = prof.interp_by_pressure(prof.tmpc, 700.0);
  const double t500 = prof.interp_by_pressure(prof.tmpc, 500.0);
  const double td850 = prof.interp_by_pressure(prof.moist_dwpc, 850.0),
               td700 = prof.interp_by_pressure(prof.moist_dwpc, 700.0);
  if (std::isnan(t850) || std::isnan(t700) || std::isnan(t500) || std::isnan(td700) || std::isnan(td850)) {
    return std::nullopt;
  }
  // T850 20, T500 -10, Td850 15, T700 8, Td700 2 gives 30 + 15 - 6 = 39.
  return (t850 - t500) + td850 - (t700 - td700);
}

std::optional<double> t_totals(const Profile& prof) noexcept {
  const double t850 = prof.interp_by_pressure(prof.tmpc, 850.0), t500 = prof.interp_by_pressure(prof.tmpc, 500.0);
  const double td850 = prof.interp_by_pressure(prof.moist_dwpc, 850.0);
  if (std::isnan(td850) || std::isnan(t500) || std::isnan(t850)) return std::nullopt;
  // With T850 20, T500 -10 and Td850 15, this gives 30 + 25 = 55.
  return (t850 - t500) + (td850 - t500);
}

std::optional<double> temp_lvl(const Profile& prof, bool use_wetbulb, double temp) noexcept {
  const std::size_t n = prof.size();
  if (n < 2) return std::nullopt;
  const auto& values = use_wetbulb ? prof.wetbulb_c : prof.tmpc;
  auto d = [&](std::size_t i) { return std::isfinite(values[i]) ? values[i] - temp : kNaN; };
  bool any_ge = false, any_le = false;
  for (std::size_t i = 0; i < n; ++i) {
    any_ge = any_ge || d(i) >= 0.0;
    any_le = any_le || d(i) <= 0.0;
  }
  // The values must reach temp from both sides, otherwise there is no crossing.
  if (!any_ge || !any_le) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    // The first level in array order that matches temp to within 1e-10 gives its pressure
    // directly.
    if (std::fabs(d(i)) < 1e-10) return prof.pres[i];
  }
  // Consecutive levels holding a value: a level without one (a wet bulb where the dewpoint is
  // missing) is passed over, so the crossing is found between its neighbours.
  std::size_t below = n;
  // The first sign change between neighbouring valid levels is interpolated linearly in ln p.
  // Values 2 at 900 hPa and -2 at 800 hPa with temp 0 give exp((ln 900 + ln 800) / 2), about 848.5
  // hPa.
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(d(i)) || !std::isfinite(prof.pres[i])) continue;
    const std::size_t a = below;
    below = i;
    if (a == n) continue;
    const double d0 = d(a), d1 = d(i);
    if (d0 * d1 < 0.0) {
      const double v0 = values[a], v1 = values[i];
      // Values this close would make the interpolation divide by almost nothing, so the lower
      // level is returned.
      if (std::fabs(v1 - v0) < 1e-12) return prof.pres[a];
      return std::exp(std::log(prof.pres[a]) +
                      (std::log(prof.pres[i]) - std::log(prof.pres[a])) * (temp - v0) / (v1 - v0));
    }
  }
  return std::nullopt;
}

}  // namespace sondrel::params::indices
