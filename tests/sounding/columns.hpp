#pragma once
// Synthetic soundings for the sondrel tests.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sondrel/profile.hpp"
#include "sondrel/spc_text.hpp"

namespace sondrel_test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Column {
  std::vector<double> pres, hght, tmpc, dwpc, wdir, wspd;
};

// A column from `p_sfc` up to `p_top` every `dp` hPa: temperature falling `lapse` degC/km from
// `t_sfc` up to an isothermal layer at `t_floor`; dewpoint depression `dd` (plus `dd_gain` per
// km); heights from the hypsometric equation with the mean layer temperature; a wind veering
// from 150 deg at 10 kt by `veer` degrees and gaining `gain` kt per km.
inline Column make_column(double t_sfc, double dd, double lapse = 6.5, double p_sfc = 1000.0, double p_top = 100.0,
                          double dp = 25.0, double dd_gain = 1.0, double t_floor = -60.0, double veer = 60.0,
                          double gain = 5.0) {
  Column c;
  double h = 100.0, t = t_sfc;
  for (double p = p_sfc; p >= p_top - 1e-9; p -= dp) {
    if (!c.pres.empty()) {
      const double p0 = c.pres.back(), t0 = c.tmpc.back();
      // Solve for the new temperature and thickness together (two passes are plenty).
      double dz = 287.04 * (t0 + 273.15) / 9.80665 * std::log(p0 / p);
      for (int k = 0; k < 3; ++k) {
        t = std::max(t_floor, t0 - lapse * dz / 1000.0);
        dz = 287.04 * ((t0 + t) / 2.0 + 273.15) / 9.80665 * std::log(p0 / p);
      }
      h += dz;
    }
    const double km = (h - 100.0) / 1000.0;
    c.pres.push_back(p);
    c.hght.push_back(h);
    c.tmpc.push_back(t);
    c.dwpc.push_back(t - dd - dd_gain * km);
    c.wdir.push_back(std::fmod(150.0 + veer * std::min(km, 6.0) / 6.0, 360.0));
    c.wspd.push_back(10.0 + gain * km);
  }
  return c;
}

inline sondrel::profile::Profile build(const Column& c, bool wind = true) {
  static const std::vector<double> none;
  auto p = sondrel::profile::Profile::create(c.pres, c.hght, c.tmpc, c.dwpc, wind ? c.wdir : none, wind ? c.wspd : none,
                                             none, {});
  if (!p) throw std::runtime_error(sondrel::profile::to_string(p.error()));
  return *p;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string oax_path() { return std::string(VELMORA_SHARED_DATA) + "/soundings/sharppy/14061619.OAX"; }

inline sondrel::profile::Profile oax() {
  auto p = sondrel::profile::read_spc_text(read_file(oax_path()));
  if (!p) throw std::runtime_error(sondrel::profile::to_string(p.error()));
  return *p;
}

}  // namespace sondrel_test
