#pragma once
// Pieces shared by the full lift (`parcelx`) and the light CAPE pass (`cape`).
//
// A layer's energy is (h_top - h_bottom) (b_bottom + b_top) g / 2, with the buoyancy
// b = (parcel Tv - environment Tv) / (environment Tv + 273.15) and the parcel saturated.
#include <cmath>

#include "sondrel/params/cape.hpp"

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
