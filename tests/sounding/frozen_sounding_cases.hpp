/*
 * Builds a fixed set of soundings and flattens every parameter `compute_all_params` gives for each
 * into the Recorder's list of values. `frozen_soundings` makes the two SPC profiles, each followed
 * by 20 noisy copies, and then 80 synthetic columns, drawing all noise from one generator with a
 * fixed seed. Because every draw comes from that single stream, changing the count or the order of
 * any draw changes every sounding after it. `record_params` files each value under the sounding's
 * name with a key built from the field name and an Accuracy, and `sounding_values` chains the
 * steps for the table program.
 */
#pragma once
// The sounding parameter set's frozen cases (tests/sounding/data/frozen_results.json): the
// Omaha and Nashville SPC soundings, seeded perturbed copies of them (temperature and dewpoint
// +-0.5 C, winds +-1 kt) and seeded synthetic soundings (surface 700-1050 hPa, -10 to 40 C,
// levels 10-50 hPa apart), every field of `compute_all_params` recorded with its kind
// (../calc/frozen_table.hpp). The parcels' and the downdraft's traces are recorded by their
// point counts and, except for most perturbed copies, their temperatures (their pressures are
// the profile's levels with the start and the LCL, which are recorded).
#include <cmath>
#include <string>
#include <vector>

#include "../calc/frozen_table.hpp"
#include "columns.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"

namespace frozen {

namespace compositor = sondrel::render::compositor;
using sondrel::params::cape::ParcelResult;

// The name becomes the group of every value recorded for this sounding, so the names must stay
// distinct.
struct NamedSounding {
  std::string name;
  sondrel::profile::Profile profile;
  bool traces = true;  // whether the parcels' traces are recorded (not for most perturbed copies)
};

// A copy of `p` with seeded noise on temperature, dewpoint (kept at or below the temperature)
// and wind.
inline sondrel::profile::Profile perturbed(const sondrel::profile::Profile& p, Seeded& rng) {
  // Each level takes four draws, in the order t, td, u, v. `td`, `u` and `v` must be at least as
  // long as `t`. Clamping keeps dewpoint at or below the perturbed temperature; e.g. t 20 → 19.7
  // and td 19.8 → 20.1 gives td 19.7.
  std::vector<double> t = p.tmpc, td = p.dwpc, u = p.u, v = p.v;
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] += 0.5 * rng.normal();
    td[i] = std::min(t[i], td[i] + 0.5 * rng.normal());
    u[i] += rng.normal();
    v[i] += rng.normal();
  }
  // The profile is rebuilt from components, so the wind noise lands on u and v rather than on
  // direction and speed. Pressures and heights are kept as they were. A failure throws and stops
  // the whole table.
  auto out = sondrel::profile::Profile::from_uv(p.pres, p.hght, t, td, u, v, {}, {});
  if (!out) throw std::runtime_error(sondrel::profile::to_string(out.error()));
  return *out;
}

// Builds 122 soundings in this order: OAX and its 20 copies, BNA and its 20 copies, then synthetic
// 0 to 79.
inline std::vector<NamedSounding> frozen_soundings() {
  std::vector<NamedSounding> out;
  const std::string root = std::string(VELMORA_SHARED_DATA) + "/soundings/sharppy/";
  Seeded rng(20140616);
  for (const char* name : {"14061619.OAX", "14072800.BNA"}) {
    auto p = sondrel::profile::read_spc_text(sondrel_test::read_file(root + name));
    if (!p) throw std::runtime_error(sondrel::profile::to_string(p.error()));
    out.push_back({name, *p});
    // Only copies 0 to 3 of each real sounding keep their traces (`k < 4`); the other 16 record
    // only trace point counts.
    for (int k = 0; k < 20; ++k)
      out.push_back({std::string(name) + " copy " + std::to_string(k), perturbed(*p, rng), k < 4});
  }
  for (int k = 0; k < 80; ++k) {
    // The draw from [0, 2.999) truncates to index 0, 1 or 2 and picks the level spacing; e.g. a
    // draw of 1.7 gives index 1, which is 25 hPa.
    const double dps[] = {10.0, 25.0, 50.0};
    // The surface pressure is drawn on its own line, so it is always the first draw of each
    // synthetic sounding.
    const double p_sfc = rng.between(700.0, 1050.0);
    // The arguments map to the surface temperature (-10 to 40 C), the dewpoint depression (0 to
    // 15), the lapse rate (5 to 9.5 C/km), a fixed 100 hPa top, the spacing, `dd_gain` (0 to 4),
    // `t_floor` (-75 to -50), `veer` (0 to 120 deg) and `gain` (0 to 8 kt/km).
    const sondrel_test::Column c =
        sondrel_test::make_column(rng.between(-10.0, 40.0), rng.between(0.0, 15.0), rng.between(5.0, 9.5), p_sfc, 100.0,
                                  dps[static_cast<int>(rng.between(0.0, 2.999))], rng.between(0.0, 4.0),
                                  rng.between(-75.0, -50.0), rng.between(0.0, 120.0), rng.between(0.0, 8.0));
    // `build` keeps the winds and throws if the profile is rejected.
    out.push_back({"synthetic " + std::to_string(k), sondrel_test::build(c)});
  }
  return out;
}

// Each key is the element's index in decimal, so arrays of different lengths give different key
// sets.
inline void record_array(Recorder& r, const std::string& group, const std::vector<double>& a, Accuracy acc) {
  for (std::size_t i = 0; i < a.size(); ++i) r.add(group, std::to_string(i), a[i], acc);
}

// Scalar keys take the form "<name> <field>" inside the sounding's group. The virtual temperature
// trace goes to its own group, "<group> <name> trace_vtmp", and only when `traces` is set. The
// trace length is always recorded, with Exact accuracy.
inline void record_parcel(Recorder& r, const std::string& group, const char* name, const ParcelResult& p, bool traces) {
  const std::string n = std::string(name) + " ";
  const struct {
    const char* field;
    double value;
    Accuracy accuracy;
  } fields[] = {
      {"pres", p.pres, Accuracy::Pressure},
      {"tmpc", p.tmpc, Accuracy::Decimals1},
      {"dwpc", p.dwpc, Accuracy::Decimals1},
      {"cape", p.cape, Accuracy::Energy},
      {"cin", p.cin, Accuracy::Energy},
      {"lcl_pres", p.lcl_pres, Accuracy::Pressure},
      {"lcl_hght", p.lcl_hght, Accuracy::Height},
      {"lfc_pres", p.lfc_pres, Accuracy::Pressure},
      {"lfc_hght", p.lfc_hght, Accuracy::Height},
      {"el_pres", p.el_pres, Accuracy::Pressure},
      {"el_hght", p.el_hght, Accuracy::Height},
      {"mpl_pres", p.mpl_pres, Accuracy::Pressure},
      {"mpl_hght", p.mpl_hght, Accuracy::Height},
      {"cape_to_0c", p.cape_to_0c, Accuracy::Energy},
      {"cape_0_3km", p.cape_0_3km, Accuracy::Energy},
      {"cape_0_6km", p.cape_0_6km, Accuracy::Energy},
      {"li_500", p.li_500, Accuracy::Decimals1},
      {"li_300", p.li_300, Accuracy::Decimals1},
      {"min_li", p.min_li, Accuracy::Decimals1},
      {"min_li_pres", p.min_li_pres, Accuracy::Pressure},
      {"cap_strength", p.cap_strength, Accuracy::Decimals1},
      {"cap_strength_pres", p.cap_strength_pres, Accuracy::Pressure},
      {"min_buoyancy", p.min_buoyancy, Accuracy::Decimals1},
      {"min_buoyancy_pres", p.min_buoyancy_pres, Accuracy::Pressure},
      {"pres_0c", p.pres_0c, Accuracy::Pressure},
      {"pres_m10c", p.pres_m10c, Accuracy::Pressure},
      {"pres_m20c", p.pres_m20c, Accuracy::Pressure},
      {"pres_m30c", p.pres_m30c, Accuracy::Pressure},
      {"hght_0c", p.hght_0c, Accuracy::Height},
      {"hght_m10c", p.hght_m10c, Accuracy::Height},
      {"hght_m20c", p.hght_m20c, Accuracy::Height},
      {"hght_m30c", p.hght_m30c, Accuracy::Height},
      {"cape_to_m10c", p.cape_to_m10c, Accuracy::Energy},
      {"cape_to_m20c", p.cape_to_m20c, Accuracy::Energy},
      {"cape_to_m30c", p.cape_to_m30c, Accuracy::Energy},
      {"trace points", static_cast<double>(p.trace_pres.size()), Accuracy::Exact},
  };
  for (const auto& f : fields) r.add(group, n + f.field, f.value, f.accuracy);
  if (traces) record_array(r, group + " " + name + " trace_vtmp", p.trace_vtmp, Accuracy::Adiabat);
}

// An empty optional becomes NaN, so an absent parameter still gets its key in the table.
inline double value_or_nan(const std::optional<double>& x) { return x ? *x : std::nan(""); }

// Records in this order: the optional scalars, the pairs, the SRH triples, the scalar wind and
// downdraft values, the three parcels, then, when `traces` is set, the downdraft's temperature
// trace.
inline void record_params(Recorder& r, const std::string& group, const compositor::ComputedParams& c, bool traces) {
  const struct {
    const char* field;
    std::optional<double> value;
    Accuracy accuracy;
  } optionals[] = {
      {"esrh", c.esrh, Accuracy::Decimals0},
      {"ebwd", c.ebwd, Accuracy::Decimals0},
      {"k_index", c.k_index, Accuracy::Decimals1},
      {"total_totals", c.total_totals, Accuracy::Decimals1},
      {"vertical_totals", c.vertical_totals, Accuracy::Decimals1},
      {"cross_totals", c.cross_totals, Accuracy::Decimals1},
      {"precip_water", c.precip_water, Accuracy::Decimals2},
      {"conv_t", c.conv_t, Accuracy::Decimals1},
      {"max_t", c.max_t, Accuracy::Decimals1},
      {"lapse_0_3km", c.lapse_0_3km, Accuracy::Decimals1},
      {"lapse_3_6km", c.lapse_3_6km, Accuracy::Decimals1},
      {"lapse_700_500", c.lapse_700_500, Accuracy::Decimals1},
      {"lapse_850_500", c.lapse_850_500, Accuracy::Decimals1},
      {"stp_fixed", c.stp_fixed, Accuracy::Decimals1},
      {"stp_cin", c.stp_cin, Accuracy::Decimals1},
      {"scp", c.scp, Accuracy::Decimals1},
      {"ship", c.ship, Accuracy::Decimals1},
      {"tehi", c.tehi, Accuracy::Decimals1},
      {"tts", c.tts, Accuracy::Decimals1},
      {"vtp_mod", c.vtp_mod, Accuracy::Decimals1},
      {"ehi_0_1km", c.ehi_0_1km, Accuracy::Decimals1},
      {"ehi_0_3km", c.ehi_0_3km, Accuracy::Decimals1},
      {"frz_lvl_agl", c.frz_lvl_agl, Accuracy::Decimals0},
      {"wbz_agl", c.wbz_agl, Accuracy::Decimals0},
      {"thetae_diff", c.thetae_diff, Accuracy::Decimals0},
      {"mean_mixratio", c.mean_mixratio, Accuracy::Decimals1},
      {"low_rh", c.low_rh, Accuracy::Decimals0},
      {"mid_rh", c.mid_rh, Accuracy::Decimals0},
  };
  for (const auto& f : optionals) r.add(group, f.field, value_or_nan(f.value), f.accuracy);
  const struct {
    const char* field;
    std::pair<double, double> value;
    Accuracy accuracy;
  } pairs[] = {
      {"bunkers_right", c.bunkers_right, Accuracy::Decimals0},
      {"bunkers_left", c.bunkers_left, Accuracy::Decimals0},
      {"corfidi_upshear", c.corfidi_upshear, Accuracy::Decimals0},
      {"corfidi_downshear", c.corfidi_downshear, Accuracy::Decimals0},
      {"shear_0_1km", c.shear_0_1km, Accuracy::Decimals0},
      {"shear_0_3km", c.shear_0_3km, Accuracy::Decimals0},
      {"shear_0_6km", c.shear_0_6km, Accuracy::Decimals0},
      {"shear_0_8km", c.shear_0_8km, Accuracy::Decimals0},
      {"mean_wind_0_6km", c.mean_wind_0_6km, Accuracy::Decimals0},
      {"eff_inflow", c.eff_inflow, Accuracy::Pressure},
      {"wind_1km", c.wind_1km, Accuracy::Decimals0},
      {"wind_6km", c.wind_6km, Accuracy::Decimals0},
  };
  // Each pair is split into two keys, "<field> 0" for the first element and "<field> 1" for the
  // second.
  for (const auto& f : pairs) {
    r.add(group, std::string(f.field) + " 0", f.value.first, f.accuracy);
    r.add(group, std::string(f.field) + " 1", f.value.second, f.accuracy);
  }
  // Reads indices 0 to 2 of each SRH array, so both arrays must hold at least three values.
  for (int i = 0; i < 3; ++i) {
    r.add(group, "srh_0_1km " + std::to_string(i), c.srh_0_1km[i], Accuracy::Decimals0);
    r.add(group, "srh_0_3km " + std::to_string(i), c.srh_0_3km[i], Accuracy::Decimals0);
  }
  r.add(group, "critical_angle", c.critical_angle, Accuracy::Decimals0);
  r.add(group, "watch_code", c.watch_code, Accuracy::Exact);
  r.add(group, "dcape", c.downdraft.dcape, Accuracy::Energy);
  r.add(group, "downdraft trace points", static_cast<double>(c.downdraft.trace_pres.size()), Accuracy::Exact);
  // The downdraft start is taken as the last pressure of the trace. An empty trace gives NaN, so
  // `back()` is never called on an empty vector.
  r.add(group, "downdraft start", c.downdraft.trace_pres.empty() ? std::nan("") : c.downdraft.trace_pres.back(),
        Accuracy::Pressure);
  // The parcels are recorded in the order surface-based, mixed-layer, most-unstable, each under
  // its own name prefix.
  record_parcel(r, group, "sb", c.sb_parcel, traces);
  record_parcel(r, group, "ml", c.ml_parcel, traces);
  record_parcel(r, group, "mu", c.mu_parcel, traces);
  if (traces) record_array(r, group + " downdraft trace_tmpc", c.downdraft.trace_tmpc, Accuracy::Adiabat);
}

// Every sounding is rebuilt and recomputed on each call. The values come back in recording order.
inline std::vector<Value> sounding_values() {
  Recorder r;
  for (const NamedSounding& s : frozen_soundings())
    record_params(r, s.name, compositor::compute_all_params(s.profile), s.traces);
  return r.values;
}

}  // namespace frozen
