// calc_probe: evaluates calculation kernels for requests given as JSON on stdin.
// Input: an array of objects with an "op" member; output: an array of results in the
// same order. null stands for NaN in both directions.
#include <tbb/global_control.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "calvane/wind.hpp"
#include "plumet/ecape.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/thermo.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"

using nlohmann::json;
namespace thermo = trevan_math::thermo;
namespace composite = trevan_math::composite;

namespace {

// Stands in for every JSON null read from a request, so a missing value enters the kernels as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads the array under `key`; a missing key throws from `at`, which ends the whole run in `main`.
// Null elements become NaN and every other element must convert to a double.
std::vector<double> vec(const json& j, const char* key) {
  std::vector<double> out;
  for (const json& x : j.at(key)) out.push_back(x.is_null() ? kNaN : x.get<double>());
  return out;
}

// Any non-finite result, NaN or an infinity, is written as null so the output stays valid JSON; a
// reader therefore cannot tell an infinity from NaN.
json num(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

json arr(const std::vector<double>& v) {
  json a = json::array();
  for (double x : v) a.push_back(num(x));
  return a;
}

// An empty optional and a non-finite value both come out as null.
json opt(const std::optional<double>& x) { return x ? num(*x) : json(nullptr); }

// One set of point conversions per input index. `t` and `td` are in degrees Celsius and are
// indexed by the positions of `p`, so they must be at least as long as `p`.
json op_scalar(const json& r) {
  const auto p = vec(r, "p"), t = vec(r, "t"), td = vec(r, "td");
  // Every output key starts as an empty array, so an empty request gives seven empty arrays rather
  // than nulls; each array then runs parallel to the input.
  json out = {{"svp_pa", json::array()},
              {"mixing_ratio_gkg", json::array()},
              {"virtual_temperature_c", json::array()},
              {"lcl_p", json::array()},
              {"lcl_t", json::array()},
              {"wet_bulb_c", json::array()},
              {"theta_e_c", json::array()}};
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Only the vapour-pressure call takes Kelvin here; the other calls get the Celsius values as
    // given.
    out["svp_pa"].push_back(num(thermo::saturation_vapor_pressure(t[i] + 273.15)));
    out["mixing_ratio_gkg"].push_back(num(thermo::mixing_ratio_enhanced(p[i], td[i])));
    out["virtual_temperature_c"].push_back(num(thermo::virtual_temperature_approx(p[i], t[i], td[i])));
    out["lcl_p"].push_back(num(thermo::lcl_pressure(p[i], t[i], td[i])));
    out["lcl_t"].push_back(num(thermo::lcl_temperature(t[i], td[i])));
    out["wet_bulb_c"].push_back(num(thermo::wet_bulb_temperature(p[i], t[i], td[i])));
    out["theta_e_c"].push_back(num(thermo::theta_e_choice(p[i], t[i], td[i])));
  }
  return out;
}

// A sounding's first level is the surface; the rest is the column above it.
struct Sounding {
  // Parallel arrays, one entry per level; `h` is height as given, not yet relative to the surface.
  std::vector<double> p, t, td, h;
};

Sounding sounding(const json& r) { return {vec(r, "p"), vec(r, "t"), vec(r, "td"), vec(r, "h")}; }

// Heights are rebased so the surface is 0. For example, h = {250, 600, 1100} becomes {0, 350,
// 850}. The surface values go in as the starting point, and the column from index 1 goes in as the
// levels above it. `kind` defaults to "sb".
json op_cape(const json& r) {
  const Sounding s = sounding(r);
  const std::string kind = r.value("kind", "sb");
  // Works on a copy, so `s.h[0]` keeps the original surface height while the loop subtracts it
  // from every element.
  std::vector<double> h0 = s.h;
  for (double& x : h0) x -= s.h[0];
  // These spans only view `s` and `h0`, which must outlive them.
  const std::span<const double> p(s.p), t(s.t), td(s.td), h(h0);
  std::optional<double> top;
  // Without "top_m" the kernel receives an empty optional.
  if (r.contains("top_m")) top = r["top_m"].get<double>();
  const auto res = thermo::cape_cin_core(p.subspan(1), t.subspan(1), td.subspan(1), h.subspan(1), p[0], t[0], td[0],
                                         kind, 100.0, 300.0, top);
  // The reported parcel is rebuilt here from the full sounding, surface included. Any kind other
  // than "ml" or "mu" reports the surface parcel. The 100.0 and 300.0 match the values given to
  // `cape_cin_core` above.
  thermo::Parcel parcel{p[0], t[0], td[0]};
  if (kind == "ml") parcel = thermo::get_mixed_layer_parcel(p, t, td, 100.0);
  if (kind == "mu") parcel = thermo::get_most_unstable_parcel(p, t, td, 300.0);
  return {{"cape", num(res.cape_jkg)},
          {"cin", num(res.cin_jkg)},
          {"lcl_m", num(res.lcl_m)},
          {"lfc_m", num(res.lfc_m)},
          {"parcel", {num(parcel.pressure_hpa), num(parcel.temperature_c), num(parcel.dewpoint_c)}}};
}

json op_indices(const json& r) {
  const Sounding s = sounding(r);
  return {{"lifted_index", num(thermo::lifted_index(s.p, s.t, s.td))},
          {"dcape", num(thermo::downdraft_cape(s.p, s.t, s.td))}};
}

// "t0" is required; the result holds one temperature per pressure in "p".
json op_moist_lapse(const json& r) { return arr(thermo::moist_lapse(vec(r, "p"), r.at("t0").get<double>())); }

// Heights are rebased to the first level, as in `op_cape`, so the shear below measures from that
// level.
json op_wind(const json& r) {
  std::vector<double> h = vec(r, "h");
  const auto u = vec(r, "u"), v = vec(r, "v"), p = vec(r, "p");
  for (double& x : h) x -= vec(r, "h")[0];
  const auto motion = composite::srh_storm_motion(h, u, v, false);
  const auto bunkers = calvane::wind::bunkers_storm_motion(p, u, v, h);
  // Magnitude of the vector wind difference between `top` and height 0, both interpolated. For
  // example, du = 3 and dv = 4 give 5.
  auto shear = [&](double top) {
    const double du = composite::interp_at_height(h, u, top) - composite::interp_at_height(h, u, 0.0);
    const double dv = composite::interp_at_height(h, v, top) - composite::interp_at_height(h, v, 0.0);
    return std::sqrt(du * du + dv * dv);
  };
  // A storm motion that could not be found is written as null rather than as a pair.
  return {{"storm_motion", motion ? json{num(motion->first), num(motion->second)} : json(nullptr)},
          {"srh_1km", num(composite::compute_srh_column_for_motion(h, u, v, 1000.0, false))},
          {"srh_3km", num(composite::compute_srh_column_for_motion(h, u, v, 3000.0, false))},
          {"shear_1km", num(shear(1000.0))},
          {"shear_6km", num(shear(6000.0))},
          {"bunkers_right", {num(bunkers.right_mover.first), num(bunkers.right_mover.second)}},
          {"bunkers_left", {num(bunkers.left_mover.first), num(bunkers.left_mover.second)}},
          {"bunkers_mean", {num(bunkers.mean_wind.first), num(bunkers.mean_wind.second)}}};
}

// Each input array is treated as an n by 1 grid; n comes from "cape", and the other arrays line up
// with it point by point.
json op_composites(const json& r) {
  const auto cape = vec(r, "cape"), lcl = vec(r, "lcl"), srh = vec(r, "srh"), shear = vec(r, "shear");
  const std::size_t n = cape.size();
  const auto stp = velmora_calc::severe::compute_stp_fixed(n, 1, {cape, lcl, srh, shear});
  const auto scp = velmora_calc::severe::compute_scp_effective(n, 1, {cape, srh, shear});
  return {{"stp", arr(*stp)}, {"scp", arr(*scp)}};
}

// The length of "psfc_pa" sets the number of points; all other inputs are paired with it by index.
json op_surface(const json& r) {
  const auto psfc = vec(r, "psfc_pa"), t2 = vec(r, "t2_k"), q2 = vec(r, "q2_kgkg"), u = vec(r, "u10_ms"),
             v = vec(r, "v10_ms");
  const auto st = velmora_calc::derived::compute_surface_thermo_state(psfc.size(), 1, {psfc, t2, q2, u, v});
  return {{"dewpoint_c", arr(st->dewpoint_c)},
          {"relative_humidity_pct", arr(st->relative_humidity_pct)},
          {"theta_e_k", arr(st->theta_e_k)},
          {"wetbulb_c", arr(st->wetbulb_c)},
          {"dewpoint_depression_c", arr(st->dewpoint_depression_c)},
          {"vpd_hpa", arr(st->vpd_hpa)},
          {"fire_weather_composite", arr(st->fire_weather_composite)},
          {"heat_index_c", arr(st->heat_index_c)},
          {"wind_chill_c", arr(st->wind_chill_c)},
          {"apparent_temperature_c", arr(st->apparent_temperature_c)}};
}

// Any string other than "ml" or "mu", unknown ones included, selects the surface-based parcel.
plumet::ParcelKind parcel_kind(const std::string& k) {
  if (k == "ml") return plumet::ParcelKind::MixedLayer;
  if (k == "mu") return plumet::ParcelKind::MostUnstable;
  return plumet::ParcelKind::SurfaceBased;
}

// Inputs are in Pa and K. A storm motion is set only when "storm" is present; otherwise the
// options keep their own values. A failed calculation returns only its error code as an integer.
json op_ecape(const json& r) {
  const auto h = vec(r, "h"), p = vec(r, "p_pa"), t = vec(r, "t_k"), td = vec(r, "td_k"), u = vec(r, "u"),
             v = vec(r, "v");
  plumet::EcapeParcelOptions o;
  o.parcel_kind = parcel_kind(r.value("kind", "sb"));
  o.storm_motion_type = plumet::StormMotionType::RightMoving;
  if (r.contains("storm")) {
    o.storm_u_ms = r["storm"][0].get<double>();
    o.storm_v_ms = r["storm"][1].get<double>();
  }
  if (r.contains("entrainment_rate")) o.entrainment_rate_per_m = r["entrainment_rate"].get<double>();
  if (r.contains("undiluted_cape")) o.undiluted_cape_jkg = r["undiluted_cape"].get<double>();
  const auto res = plumet::calc_ecape_parcel(h, p, t, td, u, v, o);
  if (!res) return {{"error", static_cast<int>(res.error())}};
  // The undiluted reference pass, whose values the tests compare.
  std::vector<double> q(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    // `e` is converted from Pa to hPa to match `p[i] / 100.0`. The constant is the usual ratio of
    // the gas constants of dry air and water vapour, and q = w / (1 + w) turns the mixing ratio
    // into specific humidity. For example, e = 20 hPa at 1000 hPa gives w ≈ 0.012693 and q ≈
    // 0.012534.
    const double e = plumet::saturation_vapor_pressure_a(td[i]) / 100.0;
    const double w = 0.6219569100577033 * e / (p[i] / 100.0 - e);
    q[i] = w / (1.0 + w);
  }
  // The summary of this profile feeds `calc_ecape_ncape_from_reference`. The "reference" block
  // therefore reports values from this pass, not from `res`.
  const auto start = plumet::parcel_start(h, p, t, td, q, o);
  auto ref = plumet::parcel_profile_from(h, p, t, q, *start, 0.0, true);
  const auto summary = plumet::summarize_parcel_profile(ref, h, t, q);
  const auto values = plumet::calc_ecape_ncape_from_reference(h, p, t, q, u, v, o, summary);
  // "psi" is produced only when the reference profile has an equilibrium level; otherwise it is
  // null.
  return {{"ecape", num(res->ecape_jkg)},
          {"ncape", num(res->ncape_jkg)},
          {"cape", num(res->cape_jkg)},
          {"cin", num(res->cin_jkg)},
          {"lfc_m", opt(res->lfc_m)},
          {"el_m", opt(res->el_m)},
          {"storm", {num(res->storm_u_ms), num(res->storm_v_ms)}},
          {"profile_points", res->profile.size()},
          {"reference",
           {{"cape", num(summary.cape_jkg)},
            {"cin", num(summary.cin_jkg)},
            {"lfc_m", num(summary.lfc_m)},
            {"el_m", opt(summary.el_m)},
            {"ecape", num(values.ecape_jkg)},
            {"ncape", num(values.ncape_jkg)},
            {"inflow_wind", num(values.inflow_storm_relative_wind_ms)},
            {"psi", summary.el_m ? num(plumet::ecape_psi(*summary.el_m)) : json(nullptr)}}}};
}

// All four scalars are required; the result is a single number or null.
json op_ecape_formula(const json& r) {
  return num(plumet::analytic_ecape(r.at("cape").get<double>(), r.at("ncape").get<double>(),
                                    r.at("sr_wind").get<double>(), r.at("psi").get<double>()));
}

// Parcel temperature (C) at every sounding level: dry adiabat to the LCL, then the
// Runge-Kutta moist adiabat from the LCL, as the CAPE integral uses it.
json op_parcel_profile(const json& r) {
  const auto p = vec(r, "p");
  const double t0 = r.at("t0").get<double>(), td0 = r.at("td0").get<double>();
  const double t_lcl = thermo::lcl_temperature(t0, td0);
  const double p_lcl = thermo::lcl_pressure(p[0], t0, td0);
  // Potential temperature of the starting parcel, referenced to 1000 hPa. It fixes the dry adiabat
  // used at every level down to the LCL.
  const double theta = (t0 + 273.15) * std::pow(1000.0 / p[0], thermo::kKappa);
  // The list starts at the LCL, so `moist_t[0]` equals `t_lcl` and the levels above it begin at
  // index 1.
  std::vector<double> moist_p = {p_lcl};
  for (double x : p)
    if (x < p_lcl) moist_p.push_back(x);
  const auto moist_t = thermo::moist_lapse(moist_p, t_lcl);
  std::vector<double> out;
  // Both loops walk `p` in the same order with the same test, so `j` takes exactly the moist
  // values in sequence. For example, p = {1000, 900, 800} with p_lcl = 850 gives moist_p = {850,
  // 800}; the first two levels are dry and the third is `moist_t[1]`.
  std::size_t j = 1;
  for (double x : p) {
    if (x >= p_lcl)
      out.push_back(theta * std::pow(x / 1000.0, thermo::kKappa) - 273.15);
    else
      out.push_back(moist_t[j++]);
  }
  return {{"t", arr(out)}, {"lcl_p", num(p_lcl)}, {"lcl_t", num(t_lcl)}};
}

// One sounding as a 1 x 1 grid through the calculation layer's entries.
json op_grid_column(const json& r) {
  const auto p = vec(r, "p_pa"), t = vec(r, "t_c"), q = vec(r, "q_kgkg"), h = vec(r, "h_agl"), u = vec(r, "u"),
             v = vec(r, "v");
  // Each surface field is a one-point grid; latitude defaults to 40 when absent.
  const std::vector<double> psfc{r.at("psfc_pa").get<double>()}, t2{r.at("t2_k").get<double>()},
      q2{r.at("q2_kgkg").get<double>()}, u10{r.at("u10").get<double>()}, v10{r.at("v10").get<double>()},
      lat{r.value("lat", 40.0)};
  const velmora_calc::ThermoVolumeInputs vol{p, t, q, h, u, v, p.size()};
  const velmora_calc::SurfaceInputs sfc{psfc, t2, q2, u10, v10};
  json out;
  // The three parcel kinds are computed in separate calls on the same column.
  for (const char* kind : {"sb", "ml", "mu"}) {
    const auto c = velmora_calc::severe::compute_cape_cin(1, 1, vol, sfc, kind);
    out[kind] = {{"cape", num(c->cape_jkg[0])},
                 {"cin", num(c->cin_jkg[0])},
                 {"lcl_m", num(c->lcl_m[0])},
                 {"lfc_m", num(c->lfc_m[0])}};
  }
  namespace d = velmora_calc::derived;
  out["dcape"] = num(d::compute_dcape(1, 1, vol, sfc)->at(0));
  out["lifted_index"] = num(d::compute_lifted_index(1, 1, vol, sfc)->at(0));
  out["lapse_0_3km"] = num(d::compute_lapse_rate_0_3km(1, 1, vol, sfc)->at(0));
  // This lapse rate takes only the volume, with no surface inputs.
  out["lapse_700_500"] = num(d::compute_lapse_rate_700_500(1, 1, vol)->at(0));
  const velmora_calc::WindVolumeInputs w{u, v, h, 1, 1, p.size()};
  out["shear_01km"] = num(d::compute_shear_01km(w)->at(0));
  out["shear_06km"] = num(d::compute_shear_06km(w)->at(0));
  out["srh_01km"] = num(d::compute_srh_01km_hemispheric(w, lat)->at(0));
  out["srh_03km"] = num(d::compute_srh_03km_hemispheric(w, lat)->at(0));
  const auto b = velmora_calc::severe::compute_wind_diagnostics_bundle(w);
  out["bundle"] = {num(b->srh_01km_m2s2[0]), num(b->srh_03km_m2s2[0]), num(b->shear_06km_ms[0])};
  // Called with default options, given as `{}`.
  const auto e = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(1, 1, vol, sfc, {});
  // The failure mask is reported as a boolean per parcel kind.
  for (auto [name, f] : {std::pair{"ecape_sb", &e->sb}, {"ecape_ml", &e->ml}, {"ecape_mu", &e->mu}}) {
    out[name] = {{"ecape", num(f->ecape_jkg[0])},
                 {"ncape", num(f->ncape_jkg[0])},
                 {"cape", num(f->cape_jkg[0])},
                 {"cin", num(f->cin_jkg[0])},
                 {"lfc_m", num(f->lfc_m[0])},
                 {"el_m", num(f->el_m[0])},
                 {"failed", static_cast<bool>(f->failure_mask[0])}};
  }
  return out;
}

// An unknown "op" yields an error object, so the other requests are still answered. A missing "op"
// throws and ends the run.
json run(const json& r) {
  const std::string op = r.at("op").get<std::string>();
  if (op == "scalar") return op_scalar(r);
  if (op == "cape") return op_cape(r);
  if (op == "indices") return op_indices(r);
  if (op == "moist_lapse") return op_moist_lapse(r);
  if (op == "wind") return op_wind(r);
  if (op == "composites") return op_composites(r);
  if (op == "surface") return op_surface(r);
  if (op == "ecape") return op_ecape(r);
  if (op == "ecape_formula") return op_ecape_formula(r);
  if (op == "parcel_profile") return op_parcel_profile(r);
  if (op == "grid_column") return op_grid_column(r);
  return {{"error", "unknown op " + op}};
}

}  // namespace

// Reads all of stdin as one JSON array and answers in request order. Output is printed only after
// every request succeeds; any exception prints nothing to stdout, writes the message to stderr and
// exits with 2.
int main() {
  try {
    const json requests = json::parse(std::cin);
    json out = json::array();
    for (const json& r : requests) out.push_back(run(r));
    std::cout << out.dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "calc_probe: " << e.what() << "\n";
    return 2;
  }
}
