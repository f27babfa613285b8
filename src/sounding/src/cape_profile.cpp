// The parcel profile, its interpolation and the choice of a parcel's start.
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "kernels_internal.hpp"
#include "sondrel/params/cape.hpp"
#include "walk.hpp"

namespace sondrel::params::cape {
namespace {

using constants::kNaN;
using constants::kZeroCelsiusK;
using detail::step_down;

bool inside(const Profile& prof, double p) noexcept {
  const std::size_t n = prof.size();
  return n >= 2 && !(p > prof.pres[0]) && !(p < prof.pres[n - 1]);
}

}  // namespace

Profile Profile::from_profile(const sondrel::profile::Profile& src) {
  Profile prof;
  prof.pres = src.pres;
  prof.hght = src.hght;
  prof.tmpc = src.tmpc;
  // A level without a dewpoint between levels holding one takes its neighbours', interpolated in
  // ln p and no higher than its temperature: its virtual temperature, theta-e and wet bulb, the
  // layer searches, the downdraft and the inflow layer's tests read it as they read a given one.
  prof.dwpc = src.moist_dwpc;
  const std::size_t n = prof.pres.size();
  prof.ln_pres.resize(n);
  prof.pow_up.resize(n);
  prof.pow_down.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    prof.ln_pres[i] = std::log(prof.pres[i]);
    prof.pow_up[i] = std::pow(1000.0 / prof.pres[i], constants::kPoisson);
    prof.pow_down[i] = std::pow(prof.pres[i] / 1000.0, constants::kPoisson);
  }
  prof.virt_tmpc.assign(n, kNaN);
  prof.thetae_c.assign(n, kNaN);
  prof.wetbulb_c.assign(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = prof.pres[i], t = prof.tmpc[i], td = prof.dwpc[i];
    if (std::isnan(t) || std::isnan(td)) continue;
    prof.virt_tmpc[i] = virtual_temp(p, t, td);
    // Theta-e and the wet bulb from the label of the moist adiabat through the level's LCL.
    const double label = moist_label(t, td, prof.ln_pres[i]);
    prof.thetae_c[i] = thetae_from_label(label);
    prof.wetbulb_c[i] = wetlift_from_label(label, p, prof.pow_down[i]);
  }
  // A level with a temperature but no dewpoint keeps its temperature: above the last dewpoint
  // the air holds too little moisture to count and its virtual temperature is its temperature.
  const std::size_t first_moist = sondrel::profile::first_moist_level(src);
  const std::size_t last_moist = sondrel::profile::last_moist_level(src);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = prof.pres[i], t = prof.tmpc[i];
    if (!std::isnan(prof.virt_tmpc[i]) || std::isnan(t) || std::isnan(p)) continue;
    if ((first_moist < i && i < last_moist) || (i > last_moist && last_moist < n)) prof.virt_tmpc[i] = t;
  }
  // The parcels start at the lowest level holding a dewpoint, as they would with the levels
  // below it left out.
  prof.sfc_index = first_moist < n ? first_moist : src.sfc_index;
  // The lifts end at the last level whose virtual temperature is known.
  prof.top_index = n == 0 ? 0 : n - 1;
  for (std::size_t i = n; i-- > 0;) {
    if (!std::isnan(prof.virt_tmpc[i])) {
      prof.top_index = i;
      break;
    }
  }
  return prof;
}

std::size_t locate(const Profile& prof, double p, std::size_t hint) noexcept {
  return sondrel::detail::locate_level(prof.pres, p, hint);
}

double log_p_interp_at(const Profile& prof, std::span<const double> values, double p, double ln_p,
                       std::size_t first) noexcept {
  const std::size_t n = std::min(prof.pres.size(), values.size());
  if (n < 2 || std::isnan(p) || p > prof.pres[0] || p < prof.pres[n - 1]) return kNaN;
  // Every pair before the first level at or above p (pressures fall with the index, missing
  // pressures last) fails to bracket p, so the scan starts at the last level below that one
  // holding a value: the answer is the one a scan from the ground gives.
  std::size_t start = std::min(first, n);
  while (start > 0) {
    --start;
    if (!std::isnan(values[start])) break;
  }
  std::size_t below = n;  // the last level so far with both pressure and value
  for (std::size_t k = start; k < n; ++k) {
    if (std::isnan(prof.pres[k]) || std::isnan(values[k])) continue;
    if (below < n && prof.pres[below] >= p && p >= prof.pres[k]) {
      if (p == prof.pres[k]) return values[k];  // a level's own value, exactly
      return values[below] +
             (values[k] - values[below]) * (ln_p - prof.ln_pres[below]) / (prof.ln_pres[k] - prof.ln_pres[below]);
    }
    below = k;
  }
  return kNaN;
}

double log_p_interp_ln(const Profile& prof, std::span<const double> values, double p, double ln_p) noexcept {
  std::size_t lo = 0, hi = prof.pres.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (prof.pres[mid] <= p || std::isnan(prof.pres[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return log_p_interp_at(prof, values, p, ln_p, lo);
}

double log_p_interp(const Profile& prof, std::span<const double> values, double p) noexcept {
  return log_p_interp_ln(prof, values, p, std::log(p));
}

double pres_from_hght(const Profile& prof, double h) noexcept {
  const std::size_t n = prof.size();
  if (n < 2 || std::isnan(h)) return kNaN;
  std::size_t below = n;
  for (std::size_t k = 0; k < n; ++k) {
    if (std::isnan(prof.pres[k]) || std::isnan(prof.hght[k])) continue;
    if (below < n && prof.hght[below] <= h && h <= prof.hght[k]) {
      if (h == prof.hght[below]) return prof.pres[below];  // a level's own pressure, exactly
      if (h == prof.hght[k]) return prof.pres[k];
      return std::exp(std::log(prof.pres[below]) + (std::log(prof.pres[k]) - std::log(prof.pres[below])) *
                                                       (h - prof.hght[below]) / (prof.hght[k] - prof.hght[below]));
    }
    below = k;
  }
  return kNaN;
}

double temp_lvl(const Profile& prof, double x) noexcept {
  const std::size_t n = prof.size();
  if (n < 2) return kNaN;
  // Consecutive levels holding a temperature: a level without one is passed over.
  std::size_t below = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(prof.tmpc[i]) || std::isnan(prof.pres[i])) continue;
    if (below < n) {
      const double a = prof.tmpc[below], b = prof.tmpc[i];
      if ((a >= x && x >= b) || (a <= x && x <= b)) {
        if (std::fabs(b - a) < 1e-12) return prof.pres[below];
        return std::exp(std::log(prof.pres[below]) +
                        (x - a) / (b - a) * (std::log(prof.pres[i]) - std::log(prof.pres[below])));
      }
    }
    below = i;
  }
  return kNaN;
}

double most_unstable_level(const Profile& prof, double pbot, double ptop) noexcept {
  double answer = pbot;
  if (pbot < ptop || prof.size() < 2) return answer;
  double best = -std::numeric_limits<double>::infinity();
  std::size_t level = 0;  // where the last sample was found
  for (double c = pbot; c >= ptop;) {
    if (inside(prof, c)) {
      const double ln_c = std::log(c);
      level = locate(prof, c, level);
      const double t = log_p_interp_at(prof, prof.tmpc, c, ln_c, level);
      const double td = log_p_interp_at(prof, prof.dwpc, c, ln_c, level);
      if (!std::isnan(t) && !std::isnan(td)) {
        // The parcel's moist adiabat at 1000 hPa: its label.
        const double v = moist_label(t, td, ln_c);
        if (v > best) {
          best = v;
          answer = c;
        }
      }
    }
    if (!step_down(c, 1.0)) break;
  }
  return answer;
}

ParcelDefinition define_parcel(const Profile& prof, const ParcelKind& kind) noexcept {
  ParcelDefinition out{kind, kNaN, kNaN, kNaN};
  const std::size_t n = prof.size();
  const std::size_t s = prof.sfc_index;
  const double p0 = n > 0 ? prof.pres[s] : kNaN;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Surface>) {
          out.pres = p0;
          out.tmpc = prof.tmpc[s];
          out.dwpc = prof.dwpc[s];
        } else if constexpr (std::is_same_v<K, SurfaceMoistLayer>) {
          const double ptop = p0 - k.depth;
          double sum = 0.0;
          int count = 0;
          if (n >= 2 && k.depth >= 0.0) {
            for (double c = p0; c >= ptop;) {
              if (inside(prof, c)) {
                const double td = log_p_interp(prof, prof.dwpc, c);
                if (!std::isnan(td)) {
                  sum += mixing_ratio(c, td);
                  ++count;
                }
              }
              if (!step_down(c, 1.0)) break;
            }
          }
          const double w = count > 0 ? sum / count : kNaN;
          out.pres = p0;
          out.tmpc = prof.tmpc[s];
          out.dwpc = temp_at_mixing_ratio(w, p0);
        } else if constexpr (std::is_same_v<K, MostUnstable>) {
          const double pm = most_unstable_level(prof, p0, p0 - k.depth);
          out.pres = pm;
          if (n >= 2 && !std::isnan(pm) && inside(prof, pm)) {
            out.tmpc = log_p_interp(prof, prof.tmpc, pm);
            out.dwpc = log_p_interp(prof, prof.dwpc, pm);
          }
        } else if constexpr (std::is_same_v<K, MixedLayer>) {
          const double pb = p0, pt = pb - k.depth;
          double theta_mean_k = kNaN;
          const double tb = log_p_interp(prof, prof.tmpc, pb), tt = log_p_interp(prof, prof.tmpc, pt);
          if (std::isfinite(pb) && std::isfinite(pt) && std::isfinite(tb) && std::isfinite(tt)) {
            double sum = theta(pb, tb) + theta(pt, tt), weight = 2.0;
            for (std::size_t i = 0; i < n; ++i) {
              const double p = prof.pres[i];
              if (std::isfinite(p) && pt < p && p < pb && std::isfinite(prof.tmpc[i])) {
                sum += 2.0 * theta(p, prof.tmpc[i]);
                weight += 2.0;
              }
            }
            theta_mean_k = sum / weight + kZeroCelsiusK;
          }
          double w = kNaN;
          const double tdb = log_p_interp(prof, prof.dwpc, pb), tdt = log_p_interp(prof, prof.dwpc, pt);
          if (std::isfinite(pb) && std::isfinite(pt) && std::isfinite(tdb) && std::isfinite(tdt)) {
            double sum_td = tdb + tdt, sum_p = pb + pt, weight = 2.0;
            for (std::size_t i = 0; i < n; ++i) {
              const double p = prof.pres[i];
              if (std::isfinite(p) && pt < p && p < pb && std::isfinite(prof.dwpc[i])) {
                sum_td += 2.0 * prof.dwpc[i];
                sum_p += 2.0 * p;
                weight += 2.0;
              }
            }
            w = mixing_ratio(sum_p / weight, sum_td / weight);
          }
          out.pres = pb;
          out.tmpc = theta_mean_k * std::pow(pb / 1000.0, constants::kPoisson) - kZeroCelsiusK;
          out.dwpc = temp_at_mixing_ratio(w, pb);
        } else {
          out.pres = k.pres;
          out.tmpc = k.tmpc;
          out.dwpc = k.dwpc;
        }
      },
      kind);
  return out;
}

}  // namespace sondrel::params::cape
