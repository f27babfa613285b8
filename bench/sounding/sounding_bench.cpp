// sounding_bench: times compute_all_params on one thread.
//
// Reads {"soundings": [{"pres", "hght", "tmpc", "dwpc", "u", "v"}...], "repeat": k} on stdin
// (null for a missing value; hPa, m, degC, kt), builds every profile first, then times k
// passes of compute_all_params over all of them on the calling thread. Prints the timing and,
// for each sounding, a few results that the driver checks against the probe.
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"

using nlohmann::json;

namespace {

std::vector<double> vec(const json& j, const char* key) {
  std::vector<double> out;
  for (const json& x : j.at(key)) {
    out.push_back(x.is_null() ? std::numeric_limits<double>::quiet_NaN() : x.get<double>());
  }
  return out;
}

json num(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

}  // namespace

int main() {
  try {
    const json in = json::parse(std::cin);
    const int repeat = in.value("repeat", 1);
    std::vector<sondrel::profile::Profile> profiles;
    for (const json& s : in.at("soundings")) {
      auto p = sondrel::profile::Profile::from_uv(vec(s, "pres"), vec(s, "hght"), vec(s, "tmpc"), vec(s, "dwpc"),
                                                  vec(s, "u"), vec(s, "v"), {}, {});
      if (!p) {
        std::cerr << "sounding_bench: " << sondrel::profile::to_string(p.error()) << "\n";
        return 2;
      }
      profiles.push_back(std::move(*p));
    }
    json results = json::array();
    double checksum = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeat; ++r) {
      for (std::size_t i = 0; i < profiles.size(); ++i) {
        const auto c = sondrel::render::compositor::compute_all_params(profiles[i]);
        checksum += std::isfinite(c.sb_parcel.cape) ? c.sb_parcel.cape : 0.0;
        if (r == 0) {
          results.push_back({{"sb_cape", num(c.sb_parcel.cape)},
                             {"ml_cape", num(c.ml_parcel.cape)},
                             {"mu_cape", num(c.mu_parcel.cape)},
                             {"dcape", num(c.downdraft.dcape)},
                             {"srh_0_1km", num(c.srh_0_1km[0])},
                             {"stp_cin", num(c.stp_cin.value_or(std::numeric_limits<double>::quiet_NaN()))}});
        }
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double sets = static_cast<double>(profiles.size()) * repeat;
    std::cout << json{{"sets", sets},
                      {"seconds", seconds},
                      {"sets_per_second", sets / seconds},
                      {"checksum", checksum},
                      {"results", results}}
                     .dump()
              << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "sounding_bench: " << e.what() << "\n";
    return 2;
  }
}
