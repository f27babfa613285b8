// The table's own values: layer rows, lapse rates between heights and the composites the
// parameter set does not hold.
//
// The composites follow SPC's definitions:
//   WNDG = (MLCAPE / 2000) (LR03 / 9, or 0 below 7 degC/km) (MW / 15 m/s) ((max(MLCIN, -50) + 50) / 40)
//          with MW the 1-3.5 km mean wind;
//   ESP  = (MLCAPE03 / 50) (LR03 - 7), 0 when LR03 < 7 or MLCAPE < 250;
//   DCP  = (DCAPE / 980) (MUCAPE / 2000) (0-6 km shear / 20 kt) (0-6 km mean wind / 16 kt);
//   MMP  = 1 / (1 + exp(13 - 0.0459 S - 1.16 LR38 - 0.000617 MUCAPE - 0.17 W)), Coniglio et al.
//          (2007), S the largest 0-1 km to 6-10 km shear (m/s), LR38 the 3-8 km lapse rate, W the
//          3-12 km mean wind (m/s); 0 below 100 J/kg of MUCAPE.
#include "sondrel/render/table_values.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "sondrel/params/indices.hpp"
#include "sondrel/winds.hpp"

namespace sondrel::render::compositor {
namespace {

using constants::kNaN;
using profile::is_usable;

double length(double u, double v) { return std::sqrt(u * u + v * v); }

// |(u, v)| of a wind function's answer, NaN on error.
template <class Expected>
double magnitude_or_nan(const Expected& r) {
  // Any error from the wind call becomes NaN, which the callers below test with is_usable or
  // isfinite before using it.
  return r ? length(r->first, r->second) : kNaN;
}

// Temperature at height z (m MSL): linear in height on the first pair of neighbouring levels,
// with finite heights and temperatures, that encloses z.
double temperature_at_height(const profile::Profile& prof, double z) {
  if (!std::isfinite(z)) return kNaN;
  for (std::size_t i = 0; i + 1 < prof.hght.size(); ++i) {
    const double h0 = prof.hght[i], h1 = prof.hght[i + 1];
    const double t0 = prof.tmpc[i], t1 = prof.tmpc[i + 1];
    if (!std::isfinite(h0) || !std::isfinite(h1) || !std::isfinite(t0) || !std::isfinite(t1)) continue;
    // Either ordering of h0 and h1 is accepted, so heights that fall with the index still
    // interpolate; where layers overlap, the first enclosing pair wins.
    if (!((h0 <= z && z <= h1) || (h1 <= z && z <= h0))) continue;
    // Two levels at the same height would divide by zero, so the lower-index temperature is used
    // instead.
    if (std::fabs(h1 - h0) < 1e-6) return t0;
    // Example: h0 0, h1 1000, t0 20 and t1 14 give 18.5 degC at z 250.
    return t0 + (t1 - t0) * (z - h0) / (h1 - h0);
  }
  return kNaN;
}

double value_or_nan(const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : kNaN; }

}  // namespace

double pres_at_agl(const profile::Profile& prof, double h) noexcept {
  // h is metres above ground, turned into a height above sea level by adding the height of the
  // level at sfc_index.
  return prof.pres_at_height(prof.hght[prof.sfc_index] + h);
}

double lapse_rate_agl(const profile::Profile& prof, double bottom, double top) noexcept {
  // At least two levels are needed, and one temperature per height, because temperature_at_height
  // reads both arrays at the same index.
  if (prof.size() < 2 || prof.tmpc.size() != prof.hght.size()) return kNaN;
  // Layers 1 m thick or less give NaN, as do NaN bounds, since the comparison then fails.
  if (!(std::fabs(top - bottom) > 1.0)) return kNaN;
  const double zs = prof.hght[prof.sfc_index];
  const double t_bottom = temperature_at_height(prof, zs + bottom);
  const double t_top = temperature_at_height(prof, zs + top);
  if (!std::isfinite(t_bottom) || !std::isfinite(t_top)) return kNaN;
  // The sign is flipped so that cooling with height is positive, in degC per km: 20 degC at the
  // surface and 14 degC at 1000 m give 6.
  return -(t_top - t_bottom) / (top - bottom) * 1000.0;
}

std::vector<std::size_t> wind_indices_in_layer(const profile::Profile& prof, double bottom, double top) {
  std::vector<std::size_t> out;
  if (prof.size() == 0) return out;
  const double zs = prof.hght[prof.sfc_index];
  for (std::size_t i = 0; i < prof.size(); ++i) {
    const double h = prof.hght[i] - zs;
    // The bounds are inclusive heights above ground. A level with a missing height fails both
    // comparisons and is left out, as is any level without both wind components.
    if (bottom <= h && h <= top && std::isfinite(prof.u[i]) && std::isfinite(prof.v[i])) out.push_back(i);
  }
  return out;
}

std::pair<double, double> motion_direction_speed(std::pair<double, double> uv) noexcept {
  if (!std::isfinite(uv.first) || !std::isfinite(uv.second)) return {kNaN, kNaN};
  return profile::direction_speed(uv.first, uv.second);
}

param_table::ShearRow shear_row(const profile::Profile& prof, const ComputedParams& params, std::string name,
                                double pbot, double ptop, double hbot, double htop) {
  param_table::ShearRow row;
  row.name = std::move(name);
  // The pressures bound the shear, mean wind and storm-relative wind, and the heights bound the
  // helicity, so the caller must give the same layer both ways. A non-finite bound leaves every
  // field but the name at its default.
  if (!std::isfinite(pbot) || !std::isfinite(ptop) || !std::isfinite(hbot) || !std::isfinite(htop)) return row;
  // Storm-relative values use the right-moving Bunkers motion stored in params.
  const auto [stu, stv] = params.bunkers_right;
  // Helicity is sampled in 1 hPa steps (dp -1, exact false), and only its total, the first
  // element, is kept.
  if (const auto h = winds::helicity(prof, hbot, htop, stu, stv, -1.0, false); h && std::isfinite(std::get<0>(*h)))
    row.srh = std::get<0>(*h);
  const double sbcape = params.sb_parcel.cape;
  // Energy-helicity index: 2000 J/kg of CAPE with 160 m2/s2 of helicity gives 2000 * 160 / 160000
  // = 2.
  if (is_usable(sbcape) && is_usable(row.srh)) row.ehi = sbcape * row.srh / 160000.0;
  // Subtracting the storm motion makes this the storm-relative mean wind, which is stored as a
  // direction and a speed.
  if (const auto sr = winds::mean_wind(prof, pbot, ptop, -1.0, stu, stv)) {
    std::tie(row.sr_wind_dir, row.sr_wind_kts) = motion_direction_speed(*sr);
  }
  row.shear_kts = magnitude_or_nan(winds::wind_shear(prof, pbot, ptop));
  // A zero storm motion gives the ground-relative, pressure-weighted mean.
  row.mean_wind_kts = magnitude_or_nan(winds::mean_wind(prof, pbot, ptop, -1.0, 0.0, 0.0));
  return row;
}

double sfc_lcl_lapse_rate(const profile::Profile& prof, const ComputedParams& params) noexcept {
  const double lcl = params.sb_parcel.lcl_hght;
  // An LCL that is missing or at most 1 m above ground has no layer to take a lapse rate over.
  if (!std::isfinite(lcl) || !(lcl > 1.0)) return kNaN;
  const double lr = lapse_rate_agl(prof, 0.0, lcl);
  if (std::isfinite(lr)) return lr;
  // If interpolating by height fails, the fallback takes the temperature at the LCL pressure and
  // divides its difference from the surface-level temperature by the LCL height.
  const double t_lcl = prof.interp_by_pressure(prof.tmpc, params.sb_parcel.lcl_pres);
  return (prof.tmpc[prof.sfc_index] - t_lcl) / lcl * 1000.0;
}

double lapse_rate_0_3km(const profile::Profile& prof, const ComputedParams& params) noexcept {
  // A stored value is used even when it is not finite; it then yields NaN instead of falling back
  // to the profile's own lapse rate.
  const double v = params.lapse_0_3km ? *params.lapse_0_3km : lapse_rate_agl(prof, 0.0, 3000.0);
  return std::isfinite(v) ? v : kNaN;
}

double lapse_rate_3_6km(const profile::Profile& prof, const ComputedParams& params) noexcept {
  const double v = params.lapse_3_6km ? *params.lapse_3_6km : lapse_rate_agl(prof, 3000.0, 6000.0);
  return std::isfinite(v) ? v : kNaN;
}

double dgz_rh(const profile::Profile& prof) noexcept {
  const double ps = prof.pres[prof.sfc_index];
  // The pressures of the -12 and -17 degC levels bound the layer, and a level that cannot be found
  // falls back to the surface pressure.
  const double pbot = params::indices::temp_lvl(prof, false, -12.0).value_or(ps);
  const double ptop = params::indices::temp_lvl(prof, false, -17.0).value_or(ps);
  return value_or_nan(params::indices::mean_relh(prof, pbot, ptop));
}

double lcl_temperature(const profile::Profile& prof) noexcept {
  // The surface parcel's start: the lowest level holding a dewpoint.
  const std::size_t s = profile::first_moist_level(prof);
  if (s >= prof.size()) return kNaN;
  const double t = prof.tmpc[s];
  const double d = t - prof.dwpc[s];
  // The temperature minus the dewpoint depression times a polynomial in t and d. Example: t 30 and
  // dewpoint 20 (d 10) give a factor of about 1.2346, so the LCL temperature is about 17.65 degC.
  return t - d * (1.2185 + 0.001278 * t + d * (-0.00219 + 1.173e-5 * d - 5.2e-6 * t));
}

double downdraft_temperature(const ComputedParams& params) noexcept {
  const auto& trace = params.downdraft.trace_tmpc;
  // Uses the first entry of the downdraft trace; an empty trace gives NaN.
  return trace.empty() ? kNaN : trace.front();
}

double wndg(const profile::Profile& prof, const ComputedParams& params, double lr03) noexcept {
  // The mean wind from 1 to 3.5 km above ground is converted from knots to m/s to match the 15 m/s
  // scale.
  const double mw =
      magnitude_or_nan(winds::mean_wind(prof, pres_at_agl(prof, 1000.0), pres_at_agl(prof, 3500.0), -1.0, 0.0, 0.0)) *
      kTableKnotToMs;
  const double mlcape = params.ml_parcel.cape;
  const double mlcin = params.ml_parcel.cin;
  if (!(is_usable(mlcape) && is_usable(mlcin) && is_usable(lr03) && is_usable(mw))) return kNaN;
  // Below 7 degC/km this term is 0, which makes the whole index 0.
  const double lr_term = lr03 >= 7.0 ? lr03 / 9.0 : 0.0;
  // MLCIN is floored at -50, so the CIN term runs from 0 at -50 J/kg to 1.25 at 0. Example: 2000
  // J/kg, 9 degC/km, 15 m/s and zero CIN give 1.25.
  return (mlcape / 2000.0) * lr_term * (mw / 15.0) * ((std::max(mlcin, -50.0) + 50.0) / 40.0);
}

double esp(const ComputedParams& params, double lr03) noexcept {
  const double ml3 = params.ml_parcel.cape_0_3km;
  const double mlcape = params.ml_parcel.cape;
  if (!(is_usable(ml3) && is_usable(lr03) && is_usable(mlcape))) return kNaN;
  // Example: MLCAPE of at least 250, LR03 8 and 100 J/kg of 0-3 km CAPE give (8 - 7)(100 / 50) =
  // 2. Any other usable input gives 0.
  if (mlcape >= 250.0 && lr03 >= 7.0) return (lr03 - 7.0) * (ml3 / 50.0);
  return 0.0;
}

double dcp(const ComputedParams& params) noexcept {
  const double dcape = params.downdraft.dcape;
  const double mucape = params.mu_parcel.cape;
  // The shear and mean-wind magnitudes stay in knots to match the 20 kt and 16 kt scales; 0.0625
  // is 1/16.
  const double s6 = length(params.shear_0_6km.first, params.shear_0_6km.second);
  const double w6 = length(params.mean_wind_0_6km.first, params.mean_wind_0_6km.second);
  if (!(is_usable(dcape) && is_usable(mucape) && std::isfinite(s6) && std::isfinite(w6))) return kNaN;
  return (mucape / 2000.0) * (dcape / 980.0) * (s6 / 20.0) * (w6 * 0.0625);
}

double mmp(const profile::Profile& prof, const ComputedParams& params) {
  const double w =
      magnitude_or_nan(winds::mean_wind(prof, pres_at_agl(prof, 3000.0), pres_at_agl(prof, 12000.0), -1.0, 0.0, 0.0)) *
      kTableKnotToMs;
  const auto l = params::indices::lapse_rate(prof, false, 3000.0, 8000.0);
  const double lr38 = l ? *l : kNaN;
  // s starts as NaN, and !(shear <= s) is true against NaN, so the first finite shear sets s.
  // Later shears replace it only when they are larger.
  double s = kNaN;
  const auto low = wind_indices_in_layer(prof, 0.0, 1000.0);
  const auto high = wind_indices_in_layer(prof, 6000.0, 10000.0);
  // Every pairing of a 0-1 km wind with a 6-10 km wind is tried, and the largest vector
  // difference, in m/s, is kept.
  for (const std::size_t hi : high) {
    for (const std::size_t lo : low) {
      const double shear = length(prof.u[hi] - prof.u[lo], prof.v[hi] - prof.v[lo]) * kTableKnotToMs;
      if (std::isfinite(shear) && !(shear <= s)) s = shear;
    }
  }
  if (!std::isfinite(w) || !std::isfinite(s) || !std::isfinite(lr38)) return kNaN;
  const double mucape = params.mu_parcel.cape;
  // A non-finite MUCAPE also fails this test, so it gives 0 rather than NaN, just as MUCAPE below
  // 100 J/kg does.
  if (!(mucape >= 100.0)) return 0.0;
  return 1.0 / (1.0 + std::exp(13.0 - 0.0459 * s - 1.16 * lr38 - 0.000617 * mucape - 0.17 * w));
}

}  // namespace sondrel::render::compositor
