// sounding_image_tool: the sounding image's drawing, driven from outside the library.
//
//   sounding_image_tool render SPC_FILE OUT.png   composes the image of an SPC text sounding
//                                                  (the parameter set computed from it) and
//                                                  writes its PNG
//   sounding_image_tool widths                     reads [{"text": "...", "scale": s}, ...] on
//                                                  stdin and prints {"face": bool, "widths":
//                                                  [...]}, the canvas's text widths
//   sounding_image_tool table SPC_FILE             prints the parameter table's numbers as JSON
//                                                  (null for NaN)
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sondrel/render/canvas.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/render/full_sounding.hpp"
#include "sondrel/spc_text.hpp"

using nlohmann::json;
namespace compositor = sondrel::render::compositor;
namespace pt = sondrel::render::param_table;

namespace {

// Copies the whole stream through its buffer into one string, for both the SPC file and stdin
// JSON.
std::string read_all(std::istream& in) {
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// JSON has no number for NaN or infinity, so every non-finite value is written as null.
json num(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// On an unreadable file or a parse failure, prints the reason to stderr and returns false with out
// untouched. Only a successful parse is moved into out.
bool load(const char* path, sondrel::profile::Profile& out) {
  std::ifstream f(path);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  auto prof = sondrel::profile::read_spc_text(read_all(f));
  if (!prof) {
    std::fprintf(stderr, "%s\n", sondrel::profile::to_string(prof.error()).c_str());
    return false;
  }
  out = std::move(*prof);
  return true;
}

// Parcel and shear rows become arrays of objects in the table's own order, and storm motions
// become [dir, speed] pairs. Lapse rates are keyed by row name, so a repeated name keeps only its
// last value.
json table_json(const pt::ParamTableData& d) {
  json j;
  j["parcels"] = json::array();
  for (const auto& r : d.parcels)
    j["parcels"].push_back({{"name", r.name},
                            {"ecape", num(r.ecape)},
                            {"ncape", num(r.ncape)},
                            {"cape", num(r.cape)},
                            {"cape_3km", num(r.cape_3km)},
                            {"cape_6km", num(r.cape_6km)},
                            {"cinh", num(r.cinh)},
                            {"lcl_m", num(r.lcl_m)},
                            {"lfc_m", num(r.lfc_m)},
                            {"el_m", num(r.el_m)}});
  j["shear_rows"] = json::array();
  for (const auto& r : d.shear_rows)
    j["shear_rows"].push_back({{"name", r.name},
                               {"ehi", num(r.ehi)},
                               {"srh", num(r.srh)},
                               {"shear_kts", num(r.shear_kts)},
                               {"mean_wind_kts", num(r.mean_wind_kts)},
                               {"sr_wind_dir", num(r.sr_wind_dir)},
                               {"sr_wind_kts", num(r.sr_wind_kts)}});
  j["lapse_rates"] = json::object();
  for (const auto& r : d.lapse_rates) j["lapse_rates"][r.name] = num(r.lapse_rate);
  j["storm_motions"] = json::array();
  for (const auto& m : d.storm_motions) j["storm_motions"].push_back({num(m.dir), num(m.speed_kts)});
  // Flat name/value list for the single numbers. A new field only needs a row here, since the loop
  // below sends each one through num.
  const std::pair<const char*, double> scalars[] = {
      {"pw_in", d.pw_in},
      {"mean_mixratio", d.mean_mixratio},
      {"sfc_rh", d.sfc_rh},
      {"low_rh", d.low_rh},
      {"mid_rh", d.mid_rh},
      {"dgz_rh", d.dgz_rh},
      {"freezing_level_m", d.freezing_level_m},
      {"wet_bulb_zero_m", d.wet_bulb_zero_m},
      {"mu_mpl_m", d.mu_mpl_m},
      {"theta_e_diff_3km", d.theta_e_diff_3km},
      {"lcl_temp_c", d.lcl_temp_c},
      {"cape_0_3km", d.cape_0_3km},
      {"k_index", d.k_index},
      {"total_totals", d.total_totals},
      {"tei", d.tei},
      {"tehi", d.tehi},
      {"tts", d.tts},
      {"conv_t", d.conv_t},
      {"max_t", d.max_t},
      {"dcape", d.dcape},
      {"downdraft_t", d.downdraft_t},
      {"mmp", d.mmp},
      {"sig_severe", d.sig_severe},
      {"esp", d.esp},
      {"wndg", d.wndg},
      {"stp_cin", d.stp_cin},
      {"stp_fixed", d.stp_fixed},
      {"ship", d.ship},
      {"scp", d.scp},
      {"vtp_mod", d.vtp_mod},
      {"dcp", d.dcp},
      {"lhp", d.lhp},
      {"brn_shear", d.brn_shear},
      {"wind_1km_dir", d.wind_1km_dir},
      {"wind_1km_kts", d.wind_1km_kts},
      {"wind_6km_dir", d.wind_6km_dir},
      {"wind_6km_kts", d.wind_6km_kts},
  };
  for (const auto& [name, value] : scalars) j[name] = num(value);
  return j;
}

}  // namespace

// Each mode requires an exact argument count. Any other form prints the usage line and exits with
// 2, apart from 1 for load or render failures.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "widths" && argc == 2) {
    // Each input entry needs "text" and "scale" keys, with scale read as a 32-bit integer. Widths
    // come back in input order.
    const json in = json::parse(read_all(std::cin));
    json widths = json::array();
    for (const json& r : in)
      widths.push_back(sondrel::render::canvas::text_width_scaled(r.at("text").get<std::string>(),
                                                                  r.at("scale").get<std::int32_t>()));
    // The face flag comes with the widths so a caller can tell which text face produced them.
    std::cout << json{{"face", sondrel::render::canvas::text_face_loaded()}, {"widths", widths}}.dump() << "\n";
    return 0;
  }
  // Both file modes load the profile and compute the parameter set once. table then stops before
  // any drawing.
  if ((mode == "render" && argc == 4) || (mode == "table" && argc == 3)) {
    sondrel::profile::Profile prof;
    if (!load(argv[2], prof)) return 1;
    const auto params = compositor::compute_all_params(prof);
    if (mode == "table") {
      std::cout << table_json(compositor::build_param_table(prof, params)).dump() << "\n";
      return 0;
    }
    // A render failure prints its message and exits with 1, and no output file is opened.
    const auto png = compositor::render_full_sounding(prof, params);
    if (!png) {
      std::fprintf(stderr, "%s\n", std::string(png.error().message()).c_str());
      return 1;
    }
    // Written in binary mode so the PNG bytes pass unchanged. The exit code is 0 only if the
    // stream is still good after opening and writing.
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return out ? 0 : 1;
  }
  std::fprintf(stderr, "usage: sounding_image_tool render SPC_FILE OUT.png | widths | table SPC_FILE\n");
  return 2;
}
