#pragma once
// Analytic soundings and small grids for the calculation tests.
#include <cmath>
#include <vector>

namespace calc_test {

struct Column {
  std::vector<double> p_pa, t_c, q_kgkg, h_m, u_ms, v_ms;
};

// A warm, moist, sheared column on nz levels: temperature falls 6.5 K/km to 12 km,
// then stays constant; relative humidity falls from `rh0` at the ground; the wind
// veers and strengthens with height. Heights above ground; pressures hydrostatic.
inline Column analytic_column(std::size_t nz, double t_sfc_c = 30.0, double rh0 = 0.8, double dz = 400.0,
                              double z0 = 100.0, double psfc_pa = 100000.0) {
  Column c;
  double p = psfc_pa;
  double z_prev = 0.0;
  double t_prev = t_sfc_c + 273.15;
  for (std::size_t k = 0; k < nz; ++k) {
    const double z = z0 + dz * static_cast<double>(k);
    const double t = (z < 12000.0 ? t_sfc_c - 6.5e-3 * z : t_sfc_c - 78.0) + 273.15;
    p *= std::exp(-9.80665 * (z - z_prev) / (287.04 * 0.5 * (t + t_prev)));
    z_prev = z;
    t_prev = t;
    const double rh = rh0 * std::exp(-z / 6000.0);
    const double es = 611.2 * std::exp(17.67 * (t - 273.15) / (t - 29.65));
    const double e = rh * es;
    const double w = 0.622 * e / (p - e);
    const double speed = 5.0 + 3.0e-3 * z;
    const double dir = 3.14159265358979 * (0.25 + 0.5 * std::min(z, 6000.0) / 6000.0);
    c.p_pa.push_back(p);
    c.t_c.push_back(t - 273.15);
    c.q_kgkg.push_back(w);
    c.h_m.push_back(z);
    c.u_ms.push_back(-speed * std::sin(dir) + 0.0);
    c.v_ms.push_back(-speed * std::cos(dir) + 0.0);
  }
  return c;
}

struct Grid3 {
  std::size_t nx = 0, ny = 0, nz = 0;
  std::vector<double> p, t, q, h, u, v;             // level-major volumes
  std::vector<double> psfc, t2, q2, u10, v10, lat;  // surface grids
};

// nx*ny columns that differ a little from point to point (warmer, moister, more or
// less wind), surface fields consistent with the lowest level.
inline Grid3 analytic_grid(std::size_t nx, std::size_t ny, std::size_t nz) {
  Grid3 g;
  g.nx = nx;
  g.ny = ny;
  g.nz = nz;
  const std::size_t plane = nx * ny;
  for (auto* v : {&g.p, &g.t, &g.q, &g.h, &g.u, &g.v}) v->resize(plane * nz);
  for (std::size_t c = 0; c < plane; ++c) {
    const double f = plane > 1 ? static_cast<double>(c) / static_cast<double>(plane - 1) : 1.0;
    const Column col = analytic_column(nz, 22.0 + 12.0 * f, 0.55 + 0.4 * f);
    for (std::size_t k = 0; k < nz; ++k) {
      const std::size_t i = k * plane + c;
      g.p[i] = col.p_pa[k];
      g.t[i] = col.t_c[k];
      g.q[i] = col.q_kgkg[k];
      g.h[i] = col.h_m[k];
      g.u[i] = col.u_ms[k] * (0.5 + f);
      g.v[i] = col.v_ms[k] * (0.5 + f);
    }
    g.psfc.push_back(100000.0 + 120.0);
    g.t2.push_back(col.t_c[0] + 273.15 + 0.6);
    g.q2.push_back(col.q_kgkg[0] * 1.02);
    g.u10.push_back(col.u_ms[0] * 0.8);
    g.v10.push_back(col.v_ms[0] * 0.8);
    g.lat.push_back(-40.0 + 80.0 * f);
  }
  return g;
}

}  // namespace calc_test
