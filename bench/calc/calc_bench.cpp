// calc_bench: times the severe-weather column diagnostics for N columns of 40 levels.
// Prints one JSON object: seconds and columns per second on one thread and on all
// threads, and the first column (for the MetPy comparison in run_bench.py).
//   calc_bench [columns] [single_thread_columns] [sample_columns]
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"

namespace {

struct Grid {
  std::size_t n = 0, nz = 40;
  std::vector<double> p, t, q, h, u, v, psfc, t2, q2, u10, v10;
};

// Column c: a moist, conditionally unstable, sheared sounding whose surface
// temperature, moisture and wind speed vary smoothly with c.
Grid make_grid(std::size_t n) {
  Grid g;
  g.n = n;
  const std::size_t nz = g.nz;
  for (auto* v : {&g.p, &g.t, &g.q, &g.h, &g.u, &g.v}) v->resize(n * nz);
  for (std::size_t c = 0; c < n; ++c) {
    const double f = 0.5 + 0.5 * std::sin(0.37 * static_cast<double>(c));
    const double t_sfc = 22.0 + 12.0 * f, rh0 = 0.55 + 0.4 * f;
    double p = 100000.0, z_prev = 0.0, t_prev = t_sfc + 273.15;
    for (std::size_t k = 0; k < nz; ++k) {
      const double z = 60.0 + 400.0 * static_cast<double>(k);
      const double tk = (z < 12000.0 ? t_sfc - 6.5e-3 * z : t_sfc - 78.0) + 273.15;
      p *= std::exp(-9.80665 * (z - z_prev) / (287.04 * 0.5 * (tk + t_prev)));
      z_prev = z;
      t_prev = tk;
      const double es = 611.2 * std::exp(17.67 * (tk - 273.15) / (tk - 29.65));
      const double e = rh0 * std::exp(-z / 6000.0) * es;
      const double speed = (5.0 + 3.0e-3 * z) * (0.6 + 0.8 * f);
      const double dir = 3.14159265358979 * (0.25 + 0.5 * std::min(z, 6000.0) / 6000.0);
      const std::size_t i = k * n + c;
      g.p[i] = p;
      g.t[i] = tk - 273.15;
      g.q[i] = 0.622 * e / (p - e);
      g.h[i] = z;
      g.u[i] = -speed * std::sin(dir);
      g.v[i] = -speed * std::cos(dir);
    }
    g.psfc.push_back(100000.0);
    g.t2.push_back(g.t[c] + 273.15 + 0.4);
    g.q2.push_back(g.q[c]);
    g.u10.push_back(g.u[c] * 0.8);
    g.v10.push_back(g.v[c] * 0.8);
  }
  return g;
}

double run_all(const Grid& g, double& checksum) {
  const auto start = std::chrono::steady_clock::now();
  const velmora_calc::ThermoVolumeInputs vol{g.p, g.t, g.q, g.h, g.u, g.v, g.nz};
  const velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
  const auto sb = velmora_calc::severe::compute_cape_cin(g.n, 1, vol, sfc, "sb");
  const auto ml = velmora_calc::severe::compute_cape_cin(g.n, 1, vol, sfc, "ml");
  const auto mu = velmora_calc::severe::compute_cape_cin(g.n, 1, vol, sfc, "mu");
  const auto wind = velmora_calc::severe::compute_wind_diagnostics_bundle({g.u, g.v, g.h, g.n, 1, g.nz});
  const auto stp = velmora_calc::severe::compute_stp_fixed(
      g.n, 1, {sb->cape_jkg, sb->lcl_m, wind->srh_01km_m2s2, wind->shear_06km_ms});
  const auto ecape = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(g.n, 1, vol, sfc, {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  checksum = sb->cape_jkg[0] + ml->cape_jkg[0] + mu->cin_jkg[0] + (*stp)[0] + ecape->mu.ecape_jkg[0];
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::size_t n1 = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : n;
  const std::size_t samples = std::min<std::size_t>(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10, n);
  const int threads = tbb::info::default_concurrency();
  double checksum = 0.0;
  double one;
  {
    const Grid g1 = make_grid(n1);
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = run_all(g1, checksum);
  }
  const Grid g = make_grid(n);
  const double all = run_all(g, checksum);
  // The first columns, for the peer run.
  std::string cols = "[";
  for (std::size_t c = 0; c < samples; ++c) {
    std::string col = c ? ",{" : "{";
    auto list = [&](const char* name, const std::vector<double>& v) {
      col += std::string("\"") + name + "\":[";
      for (std::size_t k = 0; k < g.nz; ++k) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? "," : "", v[k * n + c]);
        col += buf;
      }
      col += "],";
    };
    list("p_pa", g.p);
    list("t_c", g.t);
    list("q_kgkg", g.q);
    list("h_m", g.h);
    list("u_ms", g.u);
    list("v_ms", g.v);
    char tail[256];
    std::snprintf(tail, sizeof tail, "\"psfc_pa\":%.17g,\"t2_k\":%.17g,\"q2_kgkg\":%.17g,\"u10\":%.17g,\"v10\":%.17g}",
                  g.psfc[c], g.t2[c], g.q2[c], g.u10[c], g.v10[c]);
    cols += col + tail;
  }
  cols += "]";
  std::printf(
      "{\"columns\":%zu,\"levels\":%zu,\"single_thread_columns\":%zu,\"threads\":%d,\"seconds_one_thread\":%.6f,"
      "\"seconds_all_threads\":%.6f,\"columns_per_second_one_thread\":%.3f,\"columns_per_second_all_threads\":%.3f,"
      "\"checksum\":%.10g,\"sample_columns\":%s}\n",
      n, g.nz, n1, threads, one, all, static_cast<double>(n1) / one, static_cast<double>(n) / all, checksum,
      cols.c_str());
  return 0;
}
