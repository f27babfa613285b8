#pragma once
// Small analytic surface and isobaric volumes for the derived tests: a warm, moist, veering
// column on standard isobaric levels, varied a little from point to point, on a small
// latitude/longitude grid whose rows run north to south.
#include <cmath>
#include <vector>

#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace derived_test {

struct Pair {
  velmora_volumes::SurfaceFields surface;
  velmora_volumes::PressureFields pressure;
};

inline Pair analytic_pair(std::size_t nx, std::size_t ny,
                          std::vector<double> levels_hpa = {1000, 925, 850, 700, 600, 500, 400, 300, 250, 200, 150,
                                                            100}) {
  Pair pair;
  auto& s = pair.surface;
  auto& p = pair.pressure;
  const std::size_t n = nx * ny, nz = levels_hpa.size();
  s.nx = nx;
  s.ny = ny;
  p.pressure_levels_hpa = levels_hpa;
  for (auto* v : {&p.temperature_c_3d, &p.qvapor_kgkg_3d, &p.u_ms_3d, &p.v_ms_3d, &p.gh_m_3d}) v->resize(n * nz);
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t c = j * nx + i;
      const double f = n > 1 ? static_cast<double>(c) / static_cast<double>(n - 1) : 0.5;
      const double t_sfc = 24.0 + 8.0 * f + 0.5 * static_cast<double>(j);  // warmer to the south
      const double rh0 = 0.6 + 0.3 * f;
      s.lat_deg.push_back(40.0 - 0.5 * static_cast<double>(j));
      s.lon_deg.push_back(-100.0 + 0.5 * static_cast<double>(i));
      s.orog_m.push_back(50.0 * f);
      s.psfc_pa.push_back(100500.0 - 500.0 * f);
      for (std::size_t k = 0; k < nz; ++k) {
        const double pk = levels_hpa[k];
        // Height from a 6.5 K/km atmosphere through the surface temperature.
        const double t0 = t_sfc + 273.15;
        const double z = t0 / 0.0065 * (1.0 - std::pow(pk / 1013.25, 0.0065 * 287.04 / 9.80665));
        const double t = (z < 12000.0 ? t0 - 0.0065 * z : t0 - 78.0) - 273.15;
        const double rh = rh0 * std::exp(-z / 5000.0);
        const double es = 6.112 * std::exp(17.67 * t / (t + 243.5));
        const double e = rh * es;
        const std::size_t idx = k * n + c;
        p.gh_m_3d[idx] = z;
        p.temperature_c_3d[idx] = t;
        p.qvapor_kgkg_3d[idx] = 0.622 * e / (pk - e);
        const double speed = 5.0 + 3.0e-3 * z * (0.5 + f);
        const double dir = 3.14159265358979 * (0.25 + 0.5 * std::min(z, 6000.0) / 6000.0);
        p.u_ms_3d[idx] = -speed * std::sin(dir);
        p.v_ms_3d[idx] = -speed * std::cos(dir);
      }
      s.t2_k.push_back(t_sfc + 273.15 + 0.5);
      const double es2 = 6.112 * std::exp(17.67 * (t_sfc + 0.5) / (t_sfc + 0.5 + 243.5));
      s.q2_kgkg.push_back(0.622 * rh0 * es2 / (s.psfc_pa.back() / 100.0 - rh0 * es2));
      s.u10_ms.push_back(3.0 + f);
      s.v10_ms.push_back(4.0 - f);
    }
  }
  return pair;
}

}  // namespace derived_test
