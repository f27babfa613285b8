#pragma once
// The calculation kernels' frozen cases (tests/calc/data/frozen_results.json): the moist
// adiabat from the LCLs of surface parcels at 500-1075 hPa and -40 to 45 C up to 100 hPa, and
// seeded model columns through the severe set (SB/ML/MU CAPE, CIN, LCL and LFC, SRH, shear,
// STP), the ECAPE triplet, downdraft CAPE and the lifted index.
//
// The columns stand on HRRR's 40 pressure levels (1025 to 50 hPa, levels below the ground
// included as a model writes them): surface pressure 600-1050 hPa, surface temperature -25 to
// 40 C, lapse rates of 5-9 K/km under a tropopause at 10-16 km, capping inversions, dry
// layers and veering, strengthening winds, all drawn from one seed.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frozen_table.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/thermo.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"

namespace frozen {

inline std::string key_of(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

// The moist adiabat of each surface parcel: its LCL, then every 25 hPa multiple above it up to
// 100 hPa, temperatures from `moist_lapse` along that path.
inline void adiabat_cases(Recorder& r) {
  namespace th = trevan_math::thermo;
  for (double ps = 500.0; ps <= 1050.0; ps += 50.0) {
    for (double t0 = -40.0; t0 <= 45.0; t0 += 5.0) {
      for (const double depression : {0.0, 8.0, 25.0}) {
        const th::Lcl lcl = th::lcl_of(ps, t0, t0 - depression);
        std::vector<double> path{lcl.pressure_hpa};
        for (double p = std::floor(lcl.pressure_hpa / 25.0) * 25.0; p >= 100.0; p -= 25.0) {
          if (p < lcl.pressure_hpa) path.push_back(p);
        }
        const std::vector<double> t = th::moist_lapse(path, lcl.temperature_c);
        const std::string group = key_of("adiabat p%.0f t%.0f d%.0f", ps, t0, depression);
        for (std::size_t k = 0; k < path.size(); ++k) {
          r.add(group, k == 0 ? std::string("lcl") : key_of("%.0f hPa", path[k]), t[k], Accuracy::Adiabat);
        }
      }
    }
  }
  // The top of the range, 1075 hPa itself.
  for (double t0 = -40.0; t0 <= 45.0; t0 += 5.0) {
    const th::Lcl lcl = th::lcl_of(1075.0, t0, t0 - 3.0);
    std::vector<double> path{lcl.pressure_hpa};
    for (double p = 1050.0; p >= 100.0; p -= 25.0) {
      if (p < lcl.pressure_hpa) path.push_back(p);
    }
    const std::vector<double> t = th::moist_lapse(path, lcl.temperature_c);
    const std::string group = key_of("adiabat p1075 t%.0f d3", t0);
    for (std::size_t k = 1; k < path.size(); ++k) r.add(group, key_of("%.0f hPa", path[k]), t[k], Accuracy::Adiabat);
  }
}

// Seeded columns on a level list, as the grid entry points take them (Pa, C, kg/kg, m above
// ground, m/s; the surface in Pa and K).
struct SeededGrid {
  std::size_t n = 0, nz = 40;
  std::vector<double> levels_pa;
  std::vector<double> t, q, h, u, v;  // level-major
  std::vector<double> psfc, t2, q2, u10, v10;
};

inline SeededGrid seeded_grid(std::size_t n, std::uint64_t seed) {
  SeededGrid g;
  g.n = n;
  const std::size_t nz = g.nz;
  for (std::size_t k = 0; k < nz; ++k) g.levels_pa.push_back((1025.0 - 25.0 * static_cast<double>(k)) * 100.0);
  for (auto* a : {&g.t, &g.q, &g.h, &g.u, &g.v}) a->assign(n * nz, 0.0);
  Seeded rng(seed);
  constexpr double kRd = 287.04, kG = 9.80665;
  for (std::size_t c = 0; c < n; ++c) {
    const double psfc = rng.between(600.0, 1050.0);
    const double t_sfc = rng.between(-25.0, 40.0);
    const double lapse_low = rng.between(5.0, 9.5) * 1e-3, lapse_high = rng.between(6.0, 7.5) * 1e-3;
    const double z_trop = rng.between(10000.0, 16000.0), strat = rng.between(0.0, 2.0) * 1e-3;
    const bool capped = rng.chance(0.4);
    const double z_inv = rng.between(400.0, 2500.0), inv = rng.between(1.0, 8.0);
    const double rh0 = rng.between(0.3, 0.98), rh_scale = rng.between(2500.0, 9000.0);
    const bool dry_layer = rng.chance(0.3);
    const double dry_bottom = rng.between(1500.0, 5000.0), dry_depth = rng.between(500.0, 3000.0);
    const double s0 = rng.between(0.0, 10.0), shear = rng.between(0.0, 6.0e-3), dir0 = rng.between(0.0, 6.283);
    const double veer = rng.between(0.0, 2.0);
    auto temperature = [&](double z) {  // C at z m above the ground
      const double zl = std::min(z, 3000.0);
      double t = t_sfc - lapse_low * zl - lapse_high * std::max(0.0, std::min(z, z_trop) - 3000.0);
      if (z > z_trop) t += strat * (z - z_trop);
      if (capped && z > z_inv) t += inv * std::min(1.0, (z - z_inv) / 200.0);
      return t;
    };
    auto humidity = [&](double z) {
      double rh = rh0 * std::exp(-std::max(z, 0.0) / rh_scale);
      if (dry_layer && z > dry_bottom && z < dry_bottom + dry_depth) rh *= 0.25;
      return std::max(rh, 0.02);
    };
    auto mixing_ratio = [](double t_c, double p_hpa, double rh) {
      const double e = rh * 6.112 * std::exp(17.67 * t_c / (t_c + 243.5));
      return 0.622 * e / (p_hpa - e);
    };
    // Heights by the hypsometric equation from the surface, two passes per layer.
    double z = 0.0, p_prev = psfc, t_prev = t_sfc;
    for (std::size_t k = 0; k < nz; ++k) {
      const double p = g.levels_pa[k] / 100.0;
      double zk, tk;
      if (p >= psfc) {
        zk = -kRd * (t_sfc + 273.15) / kG * std::log(p / psfc);
        tk = t_sfc - 6.5e-3 * zk;
      } else {
        double dz = kRd * (t_prev + 273.15) / kG * std::log(p_prev / p);
        for (int pass = 0; pass < 2; ++pass) {
          tk = temperature(z + dz);
          dz = kRd * ((t_prev + tk) / 2.0 + 273.15) / kG * std::log(p_prev / p);
        }
        zk = z + dz;
        tk = temperature(zk);
        z = zk;
        p_prev = p;
        t_prev = tk;
      }
      const double speed = s0 + shear * std::min(std::max(zk, 0.0), 10000.0);
      const double dir = dir0 + veer * std::min(std::max(zk, 0.0), 6000.0) / 6000.0;
      const std::size_t i = k * n + c;
      g.t[i] = tk;
      g.q[i] = mixing_ratio(tk, p, humidity(zk));
      g.h[i] = zk;
      g.u[i] = speed * std::sin(dir);
      g.v[i] = speed * std::cos(dir);
    }
    g.psfc.push_back(psfc * 100.0);
    g.t2.push_back(t_sfc + 273.15 + rng.between(-0.5, 1.5));
    g.q2.push_back(mixing_ratio(t_sfc, psfc, humidity(0.0)));
    g.u10.push_back(s0 * 0.8 * std::sin(dir0));
    g.v10.push_back(s0 * 0.8 * std::cos(dir0));
  }
  return g;
}

inline void column_cases(Recorder& r, std::size_t n, std::uint64_t seed) {
  const SeededGrid g = seeded_grid(n, seed);
  const velmora_calc::ThermoVolumeInputs vol{g.levels_pa, g.t, g.q, g.h, g.u, g.v, g.nz};
  const velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
  const auto parcels = velmora_calc::severe::compute_cape_cin_triplet(n, 1, vol, sfc);
  const auto wind = velmora_calc::severe::compute_wind_diagnostics_bundle({g.u, g.v, g.h, n, 1, g.nz});
  if (!parcels || !wind) return;
  const auto stp = velmora_calc::severe::compute_stp_fixed(
      n, 1, {parcels->sb.cape_jkg, parcels->sb.lcl_m, wind->srh_01km_m2s2, wind->shear_06km_ms});
  const auto ecape = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(n, 1, vol, sfc, {});
  if (!stp || !ecape) return;
  for (std::size_t c = 0; c < n; ++c) {
    const std::string col = "column " + std::to_string(c);
    const struct {
      const char* name;
      const velmora_calc::CapeCinOutputs* o;
    } kinds[] = {{"sb", &parcels->sb}, {"ml", &parcels->ml}, {"mu", &parcels->mu}};
    for (const auto& k : kinds) {
      const std::string p = std::string(k.name) + " ";
      r.add(col, p + "cape", k.o->cape_jkg[c], Accuracy::Energy);
      r.add(col, p + "cin", k.o->cin_jkg[c], Accuracy::Energy);
      r.add(col, p + "lcl_m", k.o->lcl_m[c], Accuracy::Height);
      r.add(col, p + "lfc_m", k.o->lfc_m[c], Accuracy::Height);
    }
    // SRH and shear are printed whole (m2/s2, kt), STP with one decimal.
    r.add(col, "srh_01km", wind->srh_01km_m2s2[c], Accuracy::Decimals0);
    r.add(col, "srh_03km", wind->srh_03km_m2s2[c], Accuracy::Decimals0);
    r.add(col, "shear_06km", wind->shear_06km_ms[c], Accuracy::Decimals0);
    r.add(col, "stp_fixed", (*stp)[c], Accuracy::Decimals1);
    const struct {
      const char* name;
      const velmora_calc::ecape::EcapeFieldsWithFailureMask* e;
    } ecapes[] = {{"sb", &ecape->sb}, {"ml", &ecape->ml}, {"mu", &ecape->mu}};
    for (const auto& k : ecapes) {
      const std::string p = std::string("ecape ") + k.name + " ";
      r.add(col, p + "ecape", k.e->ecape_jkg[c], Accuracy::Energy);
      r.add(col, p + "ncape", k.e->ncape_jkg[c], Accuracy::Decimals1);
      r.add(col, p + "cape", k.e->cape_jkg[c], Accuracy::Energy);
      r.add(col, p + "cin", k.e->cin_jkg[c], Accuracy::Energy);
      r.add(col, p + "lfc_m", k.e->lfc_m[c], Accuracy::Height);
      r.add(col, p + "el_m", k.e->el_m[c], Accuracy::Height);
      r.add(col, p + "failed", k.e->failure_mask[c] ? 1.0 : 0.0, Accuracy::Exact);
    }
    // Downdraft CAPE and the lifted index of the column with its surface first (hPa, C).
    std::vector<double> p{g.psfc[c] / 100.0}, t{g.t2[c] - 273.15}, td;
    td.push_back(std::min(t[0], trevan_math::composite::dewpoint_from_mixing_ratio(g.q2[c], p[0])));
    for (std::size_t k = 0; k < g.nz; ++k) {
      const double pk = g.levels_pa[k] / 100.0;
      if (pk >= p[0]) continue;
      const std::size_t i = k * n + c;
      p.push_back(pk);
      t.push_back(g.t[i]);
      td.push_back(std::min(g.t[i], trevan_math::composite::dewpoint_from_mixing_ratio(g.q[i], pk)));
    }
    r.add(col, "dcape", trevan_math::thermo::downdraft_cape(p, t, td), Accuracy::Energy);
    r.add(col, "lifted_index", trevan_math::thermo::lifted_index(p, t, td), Accuracy::Decimals1);
  }
}

inline constexpr std::size_t kFrozenColumns = 320;
inline constexpr std::uint64_t kFrozenSeed = 20260615;

inline std::vector<Value> calc_values() {
  Recorder r;
  adiabat_cases(r);
  column_cases(r, kFrozenColumns, kFrozenSeed);
  return r.values;
}

}  // namespace frozen
