// The parameter set: parcels, downdraft, inflow layer, motions, helicity, shears, indices,
// composites and the watch code, in that order.
#include "sondrel/render/compositor.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "sondrel/params/composites.hpp"
#include "sondrel/params/indices.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/watch_type.hpp"
#include "sondrel/winds.hpp"

namespace sondrel::render::compositor {
namespace {

namespace cape = params::cape;
namespace indices = params::indices;
using constants::kNaN;
using profile::is_usable;

// Euclidean length of the pair. A NaN component gives NaN.
double magnitude(const Pair& v) { return std::sqrt(v.first * v.first + v.second * v.second); }

bool usable_pair(const Pair& v) { return is_usable(v.first) && is_usable(v.second); }

// A non-finite component returns kNaNPair without calling profile::direction_speed.
Pair direction_speed(const Pair& uv) {
  const auto [u, v] = uv;
  if (!std::isfinite(u) || !std::isfinite(v)) return kNaNPair;
  return profile::direction_speed(u, v);
}

}  // namespace

// The top of the layer is the pressure halfway in height between the inflow base and the
// most-unstable EL, which is shifted by the surface height. For example, a base of 300 and an EL
// of 11300 put the top at 5800. The shear magnitude is scaled by kKnotToMs. A non-finite base or
// EL, or a failed shear, gives nullopt.
std::optional<double> effective_bulk_wind_difference(const profile::Profile& prof, double eff_bottom_pres,
                                                     const cape::ParcelResult& mu_parcel) {
  const double hs = prof.hght[prof.sfc_index];
  const double base = prof.interp_by_pressure(prof.hght, eff_bottom_pres);
  const double el = mu_parcel.el_hght + hs;
  if (!std::isfinite(base) || !std::isfinite(el)) return std::nullopt;
  const double ptop = prof.pres_at_height(base + (el - base) / 2.0);
  const auto shear = winds::wind_shear(prof, eff_bottom_pres, ptop);
  if (!shear) return std::nullopt;
  return magnitude(*shear) * constants::kKnotToMs;
}

namespace {
// Returns 1 below 1000 m and 0 above 2000 m, linear between. For example, 1500 gives 0.5.
double lcl_term(double lcl) { return lcl < 1000.0 ? 1.0 : lcl > 2000.0 ? 0.0 : (2000.0 - lcl) / 1000.0; }
}  // namespace

// The shear term is 0 below 12.5 and then min(shear, 30)/20, so it jumps to 0.625 at 12.5 and tops
// out at 1.5. For example, 3000, 500, 300 and 25 give 2·1·2·1.25 = 5. No floor is applied.
std::optional<double> stp_fixed(double sbcape, double sb_lcl_hght, double srh01, double shear06_ms) {
  if (!(is_usable(sbcape) && is_usable(sb_lcl_hght) && is_usable(srh01) && is_usable(shear06_ms))) {
    return std::nullopt;
  }
  const double sh = shear06_ms < 12.5 ? 0.0 : std::min(shear06_ms, 30.0) / 20.0;
  return (sbcape / 1500.0) * lcl_term(sb_lcl_hght) * (srh01 / 150.0) * sh;
}

// Unlike stp_fixed, the shear term is 1.5 above 30 rather than capped through min. The CIN term
// runs from 0 at -200 to 1 at -50, and the result is floored at 0.
std::optional<double> stp_cin(double mlcape, double esrh, double ebwd_ms, double ml_lcl_hght, double mlcin) {
  if (!(is_usable(mlcape) && is_usable(esrh) && is_usable(ebwd_ms) && is_usable(ml_lcl_hght) && is_usable(mlcin))) {
    return std::nullopt;
  }
  const double sh = ebwd_ms < 12.5 ? 0.0 : ebwd_ms > 30.0 ? 1.5 : ebwd_ms / 20.0;
  const double ci = mlcin > -50.0 ? 1.0 : mlcin < -200.0 ? 0.0 : (mlcin + 200.0) / 150.0;
  return std::max(0.0, (mlcape / 1500.0) * (esrh / 150.0) * sh * lcl_term(ml_lcl_hght) * ci);
}

// The shear term is 0 below 10 and capped at 20, so term/20 lies in 0.5–1. For example, 2000, 100
// and 15 give 2·2·0.75 = 3.
std::optional<double> scp(double mucape, double esrh, double ebwd_ms) {
  if (!(is_usable(mucape) && is_usable(esrh) && is_usable(ebwd_ms))) return std::nullopt;
  const double term = ebwd_ms < 10.0 ? 0.0 : ebwd_ms > 20.0 ? 20.0 : ebwd_ms;
  return (mucape / 1000.0) * (esrh / 50.0) * (term / 20.0);
}

// Returns nullopt for both when any input is unusable. Otherwise tehi uses the 0–3 km CAPE term,
// which is raised to at least 1 when mlcape exceeds 1500. tts caps mlcape03 at 150 and scales by
// mlcape in the range 1–1.5.
std::pair<std::optional<double>, std::optional<double>> low_level_composites(double mlcape, double mlcape03,
                                                                             double ml_lcl_hght, double mlcin,
                                                                             double sbcin, double srh01,
                                                                             double shear06_ms) {
  if (!(is_usable(shear06_ms) && is_usable(srh01) && is_usable(mlcape) && is_usable(mlcape03) &&
        is_usable(ml_lcl_hght) && is_usable(mlcin) && is_usable(sbcin))) {
    return {std::nullopt, std::nullopt};
  }
  const double sh = shear06_ms < 12.5 ? 0.0 : shear06_ms > 30.0 ? 1.5 : shear06_ms / 20.0;
  double k3 = mlcape03 > 300.0 ? 1.5 : mlcape03 / 200.0;
  if (mlcape > 1500.0) k3 = std::max(k3, 1.0);
  const double kc = mlcape < 2000.0 ? 1.0 : mlcape > 3000.0 ? 1.5 : mlcape / 2000.0;
  double tehi = std::max(0.0, srh01 * mlcape / 160000.0 * k3 * sh);
  double tts = std::max(0.0, std::min(mlcape03, 150.0) * srh01 / 6500.0 * kc * sh);
  // Strong CIN on either parcel, or a mixed-layer LCL above 1700, zeroes both results.
  if (sbcin < -200.0 || mlcin < -100.0 || ml_lcl_hght > 1700.0) tehi = tts = 0.0;
  return {tehi, tts};
}

// The steps depend on their order. The inflow layer reads the most-unstable parcel. Helicity and
// the critical angle use the right-mover motion left by step 2. ESRH and EBWD need the inflow
// layer. The composites and the watch inputs read fields set earlier. Fields no step sets keep the
// defaults of ComputedParams.
ComputedParams compute_all_params(const profile::Profile& prof) {
  ComputedParams out;
  const std::size_t s = prof.sfc_index;
  const double ps = prof.pres[s];
  const double hs = prof.hght[s];
  auto T = [&prof](double p) { return prof.interp_by_pressure(prof.tmpc, p); };
  auto Td = [&prof](double p) { return prof.interp_by_pressure(prof.moist_dwpc, p); };
  auto z = [&prof](double p) { return prof.interp_by_pressure(prof.hght, p); };

  // 1. Parcels, downdraft and the effective inflow layer.
  const cape::Profile cp = cape::Profile::from_profile(prof);
  // The parcels come from cp, whose sfc_index is the lowest level with a dewpoint when one exists.
  // So the parcels may start above ps, which the other steps use.
  out.sb_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::Surface{}));
  out.ml_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::MixedLayer{100.0}));
  out.mu_parcel = cape::parcelx(cp, cape::define_parcel(cp, cape::MostUnstable{300.0}));
  out.downdraft = cape::dcape(cp);
  // Takes a pointer to mu_parcel, so it must follow the most-unstable lift.
  out.eff_inflow = cape::effective_inflow_layer(cp, &out.mu_parcel, 100.0, -250.0);
  const auto [eff_bottom, eff_top] = out.eff_inflow;

  // 2. Storm motions.
  if (const auto b = winds::non_parcel_bunkers_motion(prof)) {
    out.bunkers_right = {std::get<0>(*b), std::get<1>(*b)};
    out.bunkers_left = {std::get<2>(*b), std::get<3>(*b)};
  }
  if (const auto c = winds::corfidi_mcs_motion(prof)) {
    out.corfidi_upshear = {std::get<0>(*c), std::get<1>(*c)};
    out.corfidi_downshear = {std::get<2>(*c), std::get<3>(*c)};
  }
  // If the Bunkers motion fails, out.bunkers_right keeps its default and the helicity calls get
  // that pair.
  const auto [rstu, rstv] = out.bunkers_right;

  // 3. Helicity.
  auto srh = [&](double lower, double upper) -> Triple {
    // lower and upper are heights above the surface. On failure the whole triple is NaN.
    const auto h = winds::helicity(prof, lower, upper, rstu, rstv, -1.0, false);
    if (!h) return kNaNTriple;
    return {std::get<0>(*h), std::get<1>(*h), std::get<2>(*h)};
  };
  out.srh_0_1km = srh(0.0, 1000.0);
  out.srh_0_3km = srh(0.0, 3000.0);

  // 4-5. Layer pressures and shears.
  const double p1 = prof.pres_at_height(hs + 1000.0), p3 = prof.pres_at_height(hs + 3000.0);
  const double p6 = prof.pres_at_height(hs + 6000.0), p8 = prof.pres_at_height(hs + 8000.0);
  auto shear = [&](double top) -> Pair {
    const auto v = winds::wind_shear(prof, ps, top);
    return v ? *v : kNaNPair;
  };
  out.shear_0_1km = shear(p1);
  out.shear_0_3km = shear(p3);
  out.shear_0_6km = shear(p6);
  out.shear_0_8km = shear(p8);

  // 6. Effective helicity.
  const double hb = z(eff_bottom) - hs, ht = z(eff_top) - hs;
  if (std::isfinite(hb) && std::isfinite(ht) && ht > hb) {
    if (const auto h = winds::helicity(prof, hb, ht, rstu, rstv, -1.0, false)) out.esrh = std::get<0>(*h);
  }

  // 7. Effective bulk wind difference: base to half the most-unstable EL height.
  if (std::isfinite(eff_bottom)) out.ebwd = effective_bulk_wind_difference(prof, eff_bottom, out.mu_parcel);

  // 8. Mean wind.
  if (const auto m = winds::mean_wind(prof, ps, p6, -1.0, 0.0, 0.0)) out.mean_wind_0_6km = *m;

  // 9-11. Totals, precipitable water and convective temperature.
  out.k_index = indices::k_index(prof);
  out.total_totals = indices::t_totals(prof);
  // Both terms must interpolate, or the totals stay unset.
  if (std::isfinite(T(850.0)) && std::isfinite(T(500.0))) out.vertical_totals = T(850.0) - T(500.0);
  if (std::isfinite(Td(850.0)) && std::isfinite(T(500.0))) out.cross_totals = Td(850.0) - T(500.0);
  out.precip_water = indices::precip_water(prof, std::nullopt, std::nullopt);
  out.conv_t = indices::conv_t(prof);

  // 12. Forecast maximum temperature.
  const double pm = ps - 100.0;
  if (std::isfinite(T(pm))) {
    out.max_t =
        (T(pm) + constants::kZeroCelsiusK + 2.0) * std::pow(ps / pm, constants::kPoisson) - constants::kZeroCelsiusK;
  }

  // 13. Lapse rates.
  out.lapse_0_3km = indices::lapse_rate(prof, false, 0.0, 3000.0);
  out.lapse_3_6km = indices::lapse_rate(prof, false, 3000.0, 6000.0);
  out.lapse_700_500 = indices::lapse_rate(prof, true, 700.0, 500.0);
  out.lapse_850_500 = indices::lapse_rate(prof, true, 850.0, 500.0);

  // 14. Freezing and wet-bulb-zero levels.
  if (const auto p = indices::temp_lvl(prof, false, 0.0)) out.frz_lvl_agl = z(*p) - hs;
  if (const auto p = indices::temp_lvl(prof, true, 0.0)) {
    if (std::isfinite(z(*p))) out.wbz_agl = z(*p) - hs;
  }

  // 15. Deep shear (m/s).
  const double s6 = magnitude(out.shear_0_6km) * constants::kKnotToMs;
  const bool s6_usable = usable_pair(out.shear_0_6km);
  // The first element of the 0–1 km helicity triple is read as SRH; NaN when helicity failed.
  const double srh01 = out.srh_0_1km[0];

  // 16. Energy-helicity indices.
  const double sbcape = out.sb_parcel.cape;
  if (is_usable(sbcape)) {
    if (is_usable(srh01)) out.ehi_0_1km = sbcape * srh01 / 160000.0;
    if (is_usable(out.srh_0_3km[0])) out.ehi_0_3km = sbcape * out.srh_0_3km[0] / 160000.0;
  }

  // 17-19. Tornado and supercell composites.
  const auto& ml = out.ml_parcel;
  const auto& mu = out.mu_parcel;
  if (s6_usable) out.stp_fixed = stp_fixed(sbcape, out.sb_parcel.lcl_hght, srh01, s6);
  if (out.esrh && out.ebwd) {
    out.stp_cin = stp_cin(ml.cape, *out.esrh, *out.ebwd, ml.lcl_hght, ml.cin);
    out.scp = scp(mu.cape, *out.esrh, *out.ebwd);
  }

  // 20. Significant hail parameter.
  if (out.lapse_700_500 && s6_usable) {
    // The most-unstable mixing ratio is NaN unless the parcel's pressure is positive and finite
    // and its dewpoint is finite. A NaN makes ship return nullopt.
    const double w = (std::isfinite(mu.pres) && mu.pres > 0.0 && std::isfinite(mu.dwpc))
                         ? profile::mixing_ratio(mu.pres, mu.dwpc)
                         : kNaN;
    // A missing freezing level enters as NaN, so ship returns nullopt.
    out.ship = params::composites::ship(mu.cape, w, *out.lapse_700_500, T(500.0), s6, out.frz_lvl_agl.value_or(kNaN));
  }

  // 21. Low-level composites.
  if (s6_usable) {
    // Both results are assigned at once.
    std::tie(out.tehi, out.tts) =
        low_level_composites(ml.cape, ml.cape_0_3km, ml.lcl_hght, ml.cin, out.sb_parcel.cin, srh01, s6);
  }

  // 22. Modified violent-tornado parameter.
  if (out.ebwd && out.esrh && out.lapse_700_500) {
    out.vtp_mod = params::composites::vtp_mod(ml.cape, *out.esrh, *out.ebwd, ml.lcl_hght, ml.cin, ml.cape_0_3km,
                                              *out.lapse_700_500);
  }

  // 23. Theta-e drop.
  out.thetae_diff = indices::thetae_diff(prof);

  // 24. Watch code. The inflow base is given as its height above the ground: exactly 0 for a
  // surface-based layer, NaN when there is no layer.
  watch_type::WatchInputs w;
  // Missing composites enter the watch test as 0, not NaN. tor_speed is always NaN, and tor_srh_b
  // repeats the 0–1 km SRH.
  w.stp_cin = out.stp_cin.value_or(0.0);
  w.stp_fixed = out.stp_fixed.value_or(0.0);
  w.tor_speed = kNaN;
  w.srh_0_1km = srh01;
  w.tor_srh_b = srh01;
  // Unlike s6, this magnitude is not scaled by kKnotToMs.
  w.shear_0_8km = magnitude(out.shear_0_8km);
  w.lapse_0_3km = out.lapse_0_3km.value_or(0.0);
  w.sb_lcl_hght = out.sb_parcel.lcl_hght;
  w.ml_lcl_hght = ml.lcl_hght;
  w.ml_cin = ml.cin;
  w.mu_cin = mu.cin;
  // Comparing with ps gives exactly 0 for a surface-based layer, avoiding interpolation round-off.
  w.eff_base = std::isfinite(eff_bottom) ? (eff_bottom == ps ? 0.0 : z(eff_bottom) - hs) : kNaN;
  w.scp = out.scp.value_or(0.0);
  w.ship = out.ship.value_or(0.0);
  w.dcape = out.downdraft.dcape;
  w.precip_water = out.precip_water.value_or(0.0);
  w.sfc_tmpc = prof.tmpc[s];
  w.sfc_dwpc = prof.dwpc[s];
  w.sfc_pres = ps;
  w.sfc_wspd = prof.wspd[s];
  // Only the first code in the returned list is kept.
  out.watch_code = watch_type::possible_watch(w).front();

  // 25. Critical angle.
  if (const auto a = winds::critical_angle(prof, rstu, rstv)) out.critical_angle = *a;

  // 26. Moisture.
  out.mean_mixratio = indices::mean_mixratio(prof, std::nullopt, std::nullopt);
  out.low_rh = indices::mean_relh(prof, std::nullopt, std::nullopt);
  out.mid_rh = indices::mean_relh(prof, 700.0, 500.0);

  // 27. Winds at 1 km and 6 km.
  if (std::isfinite(p1)) out.wind_1km = direction_speed(prof.interp_wind(p1));
  if (std::isfinite(p6)) out.wind_6km = direction_speed(prof.interp_wind(p6));

  // 28. The entraining-CAPE cells stay NaN (their defaults).
  return out;
}

}  // namespace sondrel::render::compositor
