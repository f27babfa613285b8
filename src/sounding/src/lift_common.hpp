#pragma once
// Pieces shared by the full lift (`parcelx`) and the light CAPE pass (`cape`).
//
// A layer's energy is (h_top - h_bottom) (b_bottom + b_top) g / 2, with the buoyancy
// b = (parcel Tv - environment Tv) / (environment Tv + 273.15) and the parcel saturated.
#include <cmath>
#include <cstddef>
#include <optional>

#include "kernels_internal.hpp"
#include "sondrel/params/cape.hpp"
#include "walk.hpp"

namespace sondrel::params::cape::detail {

// Virtual temperature (degC) of a saturated parcel at (p, t).
inline double parcel_vtmp(double p, double t) noexcept { return virtual_temp(p, t, t); }

inline double buoyancy(double parcel_tv, double env_tv) noexcept {
  return (parcel_tv - env_tv) / (env_tv + constants::kZeroCelsiusK);
}

inline double layer_energy(double h_bottom, double h_top, double b_bottom, double b_top) noexcept {
  return (h_top - h_bottom) * (b_bottom + b_top) * constants::kGravity * 0.5;
}

// The running CAPE and CIN totals of a lift.
struct Totals {
  double cape = 0.0;
  double cin = 0.0;
  // A positive layer counts as CAPE; any other as CIN when its top lies below 500 hPa.
  void add(double energy, double p_top) noexcept {
    if (energy > 0.0) {
      cape += energy;
    } else if (p_top > 500.0) {
      cin += energy;
    }
  }
};

// Potential temperature (degC) of a parcel whose LCL is at (tlcl, plcl).
inline double lcl_theta(double tlcl, double plcl) noexcept {
  return (tlcl + constants::kZeroCelsiusK) * std::pow(1000.0 / plcl, constants::kPoisson) - constants::kZeroCelsiusK;
}

// Virtual temperature (degC) at q of a parcel below its LCL (tlcl, plcl): on its dry adiabat,
// with its start mixing ratio w0 (g/kg).
inline double dry_parcel_vtmp(double q, double tlcl, double plcl, double w0) noexcept {
  const double t = (lcl_theta(tlcl, plcl) + constants::kZeroCelsiusK) * std::pow(q / 1000.0, constants::kPoisson) -
                   constants::kZeroCelsiusK;
  return virtual_temp(q, t, temp_at_mixing_ratio(w0, q));
}

// CIN of the dry ascent below the LCL (tlcl, plcl): from pe_start up to 1 hPa above the LCL in
// 1 hPa steps, the parcel keeping its start mixing ratio w0 and its potential temperature at
// the LCL. Only negative layers count; 0 when the start lies above the LCL.
inline double dry_ascent_cin(const Profile& prof, double pe_start, double tlcl, double plcl, double w0) noexcept {
  double cin = 0.0;
  if (!(pe_start >= plcl - 1.0)) return cin;
  const auto& h = prof.hght;
  const double theta_parcel = lcl_theta(tlcl, plcl);
  // The parcel's dewpoint at q is `temp_at_mixing_ratio`(w0, q); its part that does not
  // depend on q once.
  const double log_w0 = std::log10(w0 / (constants::kEpsilonInverseFitGPerKg + w0));
  double b_prev = constants::kNaN, h_prev = constants::kNaN;
  std::size_t level = 0;
  for (double q = pe_start; q >= plcl - 1.0;) {
    const double ln_q = std::log(q);
    level = locate(prof, q, level);
    const double hq = log_p_interp_at(prof, h, q, ln_q, level);
    const double theta_env = theta_ln(log_p_interp_at(prof, prof.tmpc, q, ln_q, level), ln_q);
    const double tdq = log_p_interp_at(prof, prof.dwpc, q, ln_q, level);
    const double env = std::isnan(tdq) ? theta_env : virtual_temp(q, theta_env, tdq);
    const double b = buoyancy(virtual_temp(q, theta_parcel, temp_at_mixing_ratio_ln(log_w0, ln_q)), env);
    if (!std::isnan(b_prev) && !std::isnan(h_prev) && !std::isnan(hq)) {
      const double e = layer_energy(h_prev, hq, b_prev, b);
      if (e < 0.0) cin += e;
    }
    b_prev = b;
    h_prev = hq;
    if (!sondrel::detail::step_down(q, 1.0)) break;
  }
  return cin;
}

// The levels of the moist ascent from pb: `first`, the first level above pb, and `last`, the
// highest level below ptop (the data's top when there is none). Nothing when the data's top
// lies below pb or no level is above it.
struct MoistLevels {
  std::size_t first;
  std::size_t last;
};

inline std::optional<MoistLevels> moist_levels(const Profile& prof, double pb, double ptop) noexcept {
  const auto& p = prof.pres;
  const std::size_t n = prof.size();
  if (p[prof.top_index] > pb) return std::nullopt;
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < pb) {
      first = i;
      break;
    }
  }
  if (first == n) return std::nullopt;
  std::size_t last = prof.top_index;
  for (std::size_t i = n; i-- > 0;) {
    if (p[i] > ptop) {
      last = i;
      break;
    }
  }
  return MoistLevels{first, last};
}

// One end of a moist layer: pressure, height, environment Tv, parcel temperature.
struct LayerEnd {
  double p;
  double h;
  double te;
  double tp;
};

// CAPE and CIN of the column from the start to ptop, counted once. `before` are the totals
// below the current layer (bottom to top, energy `lyre`). When the current layer lies at or
// below ptop it is kept and the column is closed from its top; when its top is above ptop it
// is left out and the column is closed from its bottom. The closing layer runs to ptop with
// the environment interpolated there and the parcel lifted along its moist adiabat. A CAPE of
// exactly 0 makes the CIN 0.
inline Totals bounded_totals(const Profile& prof, double ptop, Totals before, double lyre, const LayerEnd& bottom,
                             const LayerEnd& top) noexcept {
  Totals t = before;
  LayerEnd from = bottom;
  if (top.p >= ptop) {
    t.add(lyre, top.p);
    from = top;
  }
  const double tp_top = wetlift(from.p, from.tp, ptop);
  const double h_top = log_p_interp(prof, prof.hght, ptop);
  const double te_top = log_p_interp(prof, prof.virt_tmpc, ptop);
  const double e = layer_energy(from.h, h_top, buoyancy(parcel_vtmp(from.p, from.tp), from.te),
                                buoyancy(parcel_vtmp(ptop, tp_top), te_top));
  t.add(e, ptop);
  if (t.cape == 0.0) t.cin = 0.0;
  return t;
}

}  // namespace sondrel::params::cape::detail
