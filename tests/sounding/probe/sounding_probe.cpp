// sounding_probe: evaluates the sounding analysis for requests given as JSON on stdin.
// Input: an array of objects with an "op" member; output: an array of results in the same
// order. null stands for NaN (and for an absent value) in both directions.
//
// A sounding is given as "spc_path" (an SPC %RAW% text file), "spc_text", or arrays "pres",
// "hght", "tmpc", "dwpc" with "wdir"/"wspd" or "u"/"v" (kt).
//
//   {"op": "params", <sounding>}              every ComputedParams field, parcels included
//   {"op": "kernels", "p", "t", "td", "p2"}   parcel-family and profile-family kernels
//   {"op": "winds", <sounding>, "stu", "stv", "height_layers": [[lo, hi]...],
//                   "pressure_layers": [[pbot, ptop]...]}
//   {"op": "watch", <WatchInputs members>}    the possible_watch list
//   {"op": "ship" | "vtp_mod" | "stp_fixed" | "stp_cin" | "scp", "args": [...]}
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sondrel/params/cape.hpp"
#include "sondrel/params/composites.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/spc_text.hpp"
#include "sondrel/watch_type.hpp"
#include "sondrel/winds.hpp"

using nlohmann::json;
namespace cape = sondrel::params::cape;
namespace compositor = sondrel::render::compositor;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An absent key gives an empty vector and a null element gives NaN. A non-numeric element makes
// `get<double>` throw; `main` catches that and fails the whole batch.
std::vector<double> vec(const json& j, const char* key) {
  std::vector<double> out;
  if (!j.contains(key)) return out;
  for (const json& x : j.at(key)) out.push_back(x.is_null() ? kNaN : x.get<double>());
  return out;
}

// Returns NaN both when the key is absent and when it is null.
double scalar(const json& j, const char* key) {
  if (!j.contains(key) || j.at(key).is_null()) return kNaN;
  return j.at(key).get<double>();
}

// JSON has no NaN or infinity, so every non-finite value, ±inf included, comes out as null.
json num(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// An empty optional and a non-finite value both become null.
json opt(const std::optional<double>& x) { return x ? num(*x) : json(nullptr); }

json arr(const std::vector<double>& v) {
  json a = json::array();
  for (double x : v) a.push_back(num(x));
  return a;
}

// Encodes a pair as a two-element array, each element null if non-finite.
json pair(const std::pair<double, double>& p) { return json::array({num(p.first), num(p.second)}); }

// Sources are tried in the order "spc_path", then "spc_text", then the arrays. With arrays, a "u"
// key selects components ("u" and "v"); otherwise "wdir" and "wspd" are used, and an absent array
// is passed as empty. A path that cannot be opened yields empty text, and the resulting error
// comes from the SPC parser rather than this function.
tl::expected<sondrel::profile::Profile, sondrel::profile::ProfileError> read_profile(const json& r) {
  using sondrel::profile::Profile;
  if (r.contains("spc_path")) {
    std::ifstream f(r.at("spc_path").get<std::string>());
    std::stringstream text;
    text << f.rdbuf();
    return sondrel::profile::read_spc_text(text.str());
  }
  if (r.contains("spc_text")) return sondrel::profile::read_spc_text(r.at("spc_text").get<std::string>());
  const auto p = vec(r, "pres"), h = vec(r, "hght"), t = vec(r, "tmpc"), td = vec(r, "dwpc"), om = vec(r, "omeg");
  if (r.contains("u")) return Profile::from_uv(p, h, t, td, vec(r, "u"), vec(r, "v"), om, {});
  return Profile::create(p, h, t, td, vec(r, "wdir"), vec(r, "wspd"), om, {});
}

// The keys match the ParcelResult field names, including the full pressure and virtual temperature
// traces.
json parcel_json(const cape::ParcelResult& r) {
  return {{"trace_pres", arr(r.trace_pres)},
          {"trace_vtmp", arr(r.trace_vtmp)},
          {"pres", num(r.pres)},
          {"tmpc", num(r.tmpc)},
          {"dwpc", num(r.dwpc)},
          {"cape", num(r.cape)},
          {"cin", num(r.cin)},
          {"lcl_pres", num(r.lcl_pres)},
          {"lcl_hght", num(r.lcl_hght)},
          {"lfc_pres", num(r.lfc_pres)},
          {"lfc_hght", num(r.lfc_hght)},
          {"el_pres", num(r.el_pres)},
          {"el_hght", num(r.el_hght)},
          {"mpl_pres", num(r.mpl_pres)},
          {"mpl_hght", num(r.mpl_hght)},
          {"cape_to_0c", num(r.cape_to_0c)},
          {"cape_0_3km", num(r.cape_0_3km)},
          {"cape_0_6km", num(r.cape_0_6km)},
          {"li_500", num(r.li_500)},
          {"li_300", num(r.li_300)},
          {"min_li", num(r.min_li)},
          {"min_li_pres", num(r.min_li_pres)},
          {"cap_strength", num(r.cap_strength)},
          {"cap_strength_pres", num(r.cap_strength_pres)},
          {"min_buoyancy", num(r.min_buoyancy)},
          {"min_buoyancy_pres", num(r.min_buoyancy_pres)},
          {"pres_0c", num(r.pres_0c)},
          {"pres_m10c", num(r.pres_m10c)},
          {"pres_m20c", num(r.pres_m20c)},
          {"pres_m30c", num(r.pres_m30c)},
          {"hght_0c", num(r.hght_0c)},
          {"hght_m10c", num(r.hght_m10c)},
          {"hght_m20c", num(r.hght_m20c)},
          {"hght_m30c", num(r.hght_m30c)},
          {"cape_to_m10c", num(r.cape_to_m10c)},
          {"cape_to_m20c", num(r.cape_to_m20c)},
          {"cape_to_m30c", num(r.cape_to_m30c)}};
}

// Emits the cell values in order, with non-finite ones as null.
json cells_json(const compositor::EcapeCells& c) {
  json a = json::array();
  for (double x : c.values) a.push_back(num(x));
  return a;
}

// The keys match the ComputedParams field names. The SRH arrays are copied into vectors so `arr`
// can null their non-finite entries. `watch_code` is inserted as it is, without `num`.
json params_json(const compositor::ComputedParams& c) {
  return {{"esrh", opt(c.esrh)},
          {"ebwd", opt(c.ebwd)},
          {"k_index", opt(c.k_index)},
          {"total_totals", opt(c.total_totals)},
          {"vertical_totals", opt(c.vertical_totals)},
          {"cross_totals", opt(c.cross_totals)},
          {"precip_water", opt(c.precip_water)},
          {"conv_t", opt(c.conv_t)},
          {"max_t", opt(c.max_t)},
          {"lapse_0_3km", opt(c.lapse_0_3km)},
          {"lapse_3_6km", opt(c.lapse_3_6km)},
          {"lapse_700_500", opt(c.lapse_700_500)},
          {"lapse_850_500", opt(c.lapse_850_500)},
          {"stp_fixed", opt(c.stp_fixed)},
          {"stp_cin", opt(c.stp_cin)},
          {"scp", opt(c.scp)},
          {"ship", opt(c.ship)},
          {"tehi", opt(c.tehi)},
          {"tts", opt(c.tts)},
          {"vtp_mod", opt(c.vtp_mod)},
          {"ehi_0_1km", opt(c.ehi_0_1km)},
          {"ehi_0_3km", opt(c.ehi_0_3km)},
          {"frz_lvl_agl", opt(c.frz_lvl_agl)},
          {"wbz_agl", opt(c.wbz_agl)},
          {"thetae_diff", opt(c.thetae_diff)},
          {"mean_mixratio", opt(c.mean_mixratio)},
          {"low_rh", opt(c.low_rh)},
          {"mid_rh", opt(c.mid_rh)},
          {"sb_parcel", parcel_json(c.sb_parcel)},
          {"ml_parcel", parcel_json(c.ml_parcel)},
          {"mu_parcel", parcel_json(c.mu_parcel)},
          {"downdraft",
           {{"trace_tmpc", arr(c.downdraft.trace_tmpc)},
            {"trace_pres", arr(c.downdraft.trace_pres)},
            {"dcape", num(c.downdraft.dcape)}}},
          {"sb_ecape_cells", cells_json(c.sb_ecape_cells)},
          {"ml_ecape_cells", cells_json(c.ml_ecape_cells)},
          {"mu_ecape_cells", cells_json(c.mu_ecape_cells)},
          {"bunkers_right", pair(c.bunkers_right)},
          {"bunkers_left", pair(c.bunkers_left)},
          {"corfidi_upshear", pair(c.corfidi_upshear)},
          {"corfidi_downshear", pair(c.corfidi_downshear)},
          {"srh_0_1km", arr({c.srh_0_1km.begin(), c.srh_0_1km.end()})},
          {"srh_0_3km", arr({c.srh_0_3km.begin(), c.srh_0_3km.end()})},
          {"shear_0_1km", pair(c.shear_0_1km)},
          {"shear_0_3km", pair(c.shear_0_3km)},
          {"shear_0_6km", pair(c.shear_0_6km)},
          {"shear_0_8km", pair(c.shear_0_8km)},
          {"mean_wind_0_6km", pair(c.mean_wind_0_6km)},
          {"eff_inflow", pair(c.eff_inflow)},
          {"critical_angle", num(c.critical_angle)},
          {"wind_1km", pair(c.wind_1km)},
          {"wind_6km", pair(c.wind_6km)},
          {"watch_code", c.watch_code}};
}

// A rejected profile gives an error object in this request's slot. Otherwise the result holds the
// surface and top indices and the profile's stored arrays and derived arrays, next to all
// parameters, so a caller can check inputs and outputs together.
json op_params(const json& r) {
  const auto prof = read_profile(r);
  if (!prof) return {{"error", sondrel::profile::to_string(prof.error())}};
  const auto c = compositor::compute_all_params(*prof);
  return {{"sfc_index", prof->sfc_index},
          {"top_index", prof->top_index},
          {"profile",
           {{"pres", arr(prof->pres)},
            {"hght", arr(prof->hght)},
            {"tmpc", arr(prof->tmpc)},
            {"dwpc", arr(prof->dwpc)},
            {"u", arr(prof->u)},
            {"v", arr(prof->v)},
            {"thetae_k", arr(prof->thetae_k)},
            {"mixratio", arr(prof->mixratio)},
            {"relh", arr(prof->relh)},
            {"wetbulb_c", arr(prof->wetbulb_c)},
            {"virt_tmpc", arr(prof->virt_tmpc)}}},
          {"params", params_json(c)}};
}

// Iterates over the length of `t`, so "p" and "td" must be at least that long, as must "p2" when
// it is present. Without "p2", every `wetlift` target is NaN.
json op_kernels(const json& r) {
  const auto p = vec(r, "p"), t = vec(r, "t"), td = vec(r, "td"), p2 = vec(r, "p2");
  json out = {{"wobus", json::array()},
              {"lcl_temp", json::array()},
              {"lcl_pres", json::array()},
              {"wetlift", json::array()},
              {"sat_vp", json::array()},
              {"mixing_ratio", json::array()},
              {"virtual_temp", json::array()},
              {"theta", json::array()},
              {"thetae_bolton", json::array()},
              {"wetbulb", json::array()},
              {"relh", json::array()},
              {"mixing_ratio_bolton", json::array()},
              {"temp_at_mixing_ratio", json::array()}};
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double tl = cape::lcl_temp(t[i], td[i]);
    out["wobus"].push_back(num(cape::wobus(t[i])));
    out["lcl_temp"].push_back(num(tl));
    // Finds the pressure where the start's dry adiabat reaches the LCL temperature computed just
    // above.
    out["lcl_pres"].push_back(num(cape::dry_adiabat_pres(cape::theta(p[i], t[i]), tl)));
    out["wetlift"].push_back(num(cape::wetlift(p[i], t[i], p2.empty() ? kNaN : p2[i])));
    out["sat_vp"].push_back(num(cape::sat_vapor_pressure(t[i])));
    out["mixing_ratio"].push_back(num(cape::mixing_ratio(p[i], td[i])));
    out["virtual_temp"].push_back(num(cape::virtual_temp(p[i], t[i], td[i])));
    out["theta"].push_back(num(cape::theta(p[i], t[i])));
    out["thetae_bolton"].push_back(num(sondrel::profile::thetae_bolton(p[i], t[i], td[i])));
    out["wetbulb"].push_back(num(sondrel::profile::wetbulb(p[i], t[i], td[i])));
    out["relh"].push_back(num(sondrel::profile::relative_humidity(p[i], t[i], td[i])));
    out["mixing_ratio_bolton"].push_back(num(sondrel::profile::mixing_ratio(p[i], td[i])));
    // Feeds the cape-family mixing ratio at the dewpoint back into `temp_at_mixing_ratio`, so the
    // pair is exercised as a round trip.
    out["temp_at_mixing_ratio"].push_back(num(cape::temp_at_mixing_ratio(cape::mixing_ratio(p[i], td[i]), p[i])));
  }
  return out;
}

// "stu" and "stv" are NaN when absent. Each layer adds exactly one entry to its arrays, null when
// the call fails, so results stay aligned with the input layers. The critical angle and the
// Bunkers motion are computed on every request, whether or not any layers are given.
json op_winds(const json& r) {
  const auto prof = read_profile(r);
  if (!prof) return {{"error", sondrel::profile::to_string(prof.error())}};
  const double stu = scalar(r, "stu"), stv = scalar(r, "stv");
  json out = {{"helicity", json::array()},
              {"shear", json::array()},
              {"mean_wind", json::array()},
              {"mean_wind_npw", json::array()}};
  if (r.contains("height_layers")) {
    for (const json& l : r.at("height_layers")) {
      // Each height layer is read as [lo, hi] from its first two elements.
      const auto h = sondrel::winds::helicity(*prof, l[0].get<double>(), l[1].get<double>(), stu, stv, -1.0, false);
      out["helicity"].push_back(h ? arr({std::get<0>(*h), std::get<1>(*h), std::get<2>(*h)}) : json(nullptr));
    }
  }
  if (r.contains("pressure_layers")) {
    for (const json& l : r.at("pressure_layers")) {
      // Each pressure layer is read as [bottom, top]. Shear, the mean wind and the mean wind from
      // `mean_wind_npw` all use the same bounds.
      const double pb = l[0].get<double>(), pt = l[1].get<double>();
      const auto s = sondrel::winds::wind_shear(*prof, pb, pt);
      const auto m = sondrel::winds::mean_wind(*prof, pb, pt, -1.0, 0.0, 0.0);
      const auto n = sondrel::winds::mean_wind_npw(*prof, pb, pt, -1.0, 0.0, 0.0);
      out["shear"].push_back(s ? pair(*s) : json(nullptr));
      out["mean_wind"].push_back(m ? pair(*m) : json(nullptr));
      out["mean_wind_npw"].push_back(n ? pair(*n) : json(nullptr));
    }
  }
  const auto a = sondrel::winds::critical_angle(*prof, stu, stv);
  out["critical_angle"] = a ? num(*a) : json(nullptr);
  const auto b = sondrel::winds::non_parcel_bunkers_motion(*prof);
  out["bunkers"] = b ? arr({std::get<0>(*b), std::get<1>(*b), std::get<2>(*b), std::get<3>(*b)}) : json(nullptr);
  return out;
}

// Absent STP keys keep the WatchInputs defaults, but a key present with null becomes NaN. The
// precipitation type defaults to an empty string, and the surface values become NaN when absent.
// The heat index is computed from the same surface temperature and dewpoint.
json op_watch(const json& r) {
  sondrel::watch_type::WatchInputs w;
  w.precip_type = r.value("precip_type", std::string());
  w.stp_cin = r.contains("stp_cin") ? scalar(r, "stp_cin") : w.stp_cin;
  w.stp_fixed = r.contains("stp_fixed") ? scalar(r, "stp_fixed") : w.stp_fixed;
  w.sfc_tmpc = scalar(r, "sfc_tmpc");
  w.sfc_dwpc = scalar(r, "sfc_dwpc");
  w.sfc_wspd = scalar(r, "sfc_wspd");
  json out = json::array();
  for (auto c : sondrel::watch_type::possible_watch(w)) out.push_back(c);
  return {{"codes", out}, {"heat_index_f", num(sondrel::watch_type::heat_index_f(w.sfc_tmpc, w.sfc_dwpc))}};
}

// The argument count must match the op exactly (stp_fixed 4, stp_cin 5, scp 3, ship 6, vtp_mod 7);
// any other count returns the error object. Null arguments arrive as NaN.
json op_composite(const json& r, const std::string& op) {
  const auto a = vec(r, "args");
  if (op == "stp_fixed" && a.size() == 4) return opt(compositor::stp_fixed(a[0], a[1], a[2], a[3]));
  if (op == "stp_cin" && a.size() == 5) return opt(compositor::stp_cin(a[0], a[1], a[2], a[3], a[4]));
  if (op == "scp" && a.size() == 3) return opt(compositor::scp(a[0], a[1], a[2]));
  if (op == "ship" && a.size() == 6) return opt(sondrel::params::composites::ship(a[0], a[1], a[2], a[3], a[4], a[5]));
  if (op == "vtp_mod" && a.size() == 7) {
    return opt(sondrel::params::composites::vtp_mod(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
  }
  return {{"error", "bad composite request"}};
}

}  // namespace

// Reads all of stdin as one JSON value and produces one result per request, in order. An unknown
// op yields an error entry and processing continues. Any exception, such as a parse error or a
// wrong JSON type, abandons the batch: nothing goes to stdout and the exit code is 2.
int main() {
  try {
    const json requests = json::parse(std::cin);
    json results = json::array();
    for (const json& r : requests) {
      // A request without "op" gets an empty string and lands in the unknown-op branch.
      const std::string op = r.value("op", std::string());
      if (op == "params") {
        results.push_back(op_params(r));
      } else if (op == "kernels") {
        results.push_back(op_kernels(r));
      } else if (op == "winds") {
        results.push_back(op_winds(r));
      } else if (op == "watch") {
        results.push_back(op_watch(r));
      } else if (op == "ship" || op == "vtp_mod" || op == "stp_fixed" || op == "stp_cin" || op == "scp") {
        results.push_back(op_composite(r, op));
      } else {
        results.push_back({{"error", "unknown op '" + op + "'"}});
      }
    }
    // The results are written as a single compact line.
    std::cout << results.dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "sounding_probe: " << e.what() << "\n";
    return 2;
  }
}
