// calc_bench: times the severe-weather column diagnostics for N columns of 40 levels.
// Prints one JSON object: seconds and columns per second on one thread and on all
// threads (the severe set and the ECAPE triplet also timed apart), a digest of every
// output's bits (so that a faster build can be checked against the previous one), and the
// first columns (for the peer runs in run_bench.py).
//   calc_bench [columns] [single_thread_columns] [sample_columns]
//   calc_bench --grid PROFILES_FILE COLUMNS [CHUNK] [THREADS]
// The second form times the ECAPE triplet on all threads (or THREADS) over COLUMNS columns
// tiled from the profiles in PROFILES_FILE (written by run_bench.py: little-endian uint64 count
// and level count, then per profile psfc_pa, t2_k, q2_kgkg, u10, v10 and the level arrays
// p_pa, t_c, q_kgkg, h_m, u_ms, v_ms, all float64), CHUNK columns at a time, with the
// processor time of all its threads beside the wall-clock time.
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// FNV-1a over the bits of every value: equal digests mean bit-identical outputs.
struct Digest {
  std::uint64_t h = 1469598103934665603ULL;
  void add(const std::vector<double>& v) {
    for (const double x : v) {
      std::uint64_t b;
      std::memcpy(&b, &x, sizeof b);
      for (int i = 0; i < 8; ++i) {
        h ^= (b >> (8 * i)) & 0xffU;
        h *= 1099511628211ULL;
      }
    }
  }
  void add(const std::vector<bool>& v) {
    for (const bool x : v) {
      h ^= x ? 1U : 0U;
      h *= 1099511628211ULL;
    }
  }
  std::string hex() const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
  }
};

void add_ecape(Digest& d, const velmora_calc::ecape::EcapeTripletFieldsWithFailureMask& e) {
  for (const auto* f : {&e.sb, &e.ml, &e.mu}) {
    for (const auto* g : {&f->ecape_jkg, &f->ncape_jkg, &f->cape_jkg, &f->cin_jkg, &f->lfc_m, &f->el_m}) d.add(*g);
    d.add(f->failure_mask);
  }
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The processor time of every thread of the process (s): on a machine shared with other work
// it grows with the work done, where the wall-clock time also holds the waits for a core.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Timing {
  double severe = 0.0, ecape = 0.0;
  std::string severe_digest, ecape_digest;
  double checksum = 0.0;
};

// The severe set (SB/ML/MU CAPE and CIN, SRH, shear, STP), then the ECAPE triplet.
Timing run_all(const Grid& g) {
  Timing t;
  const velmora_calc::ThermoVolumeInputs vol{g.p, g.t, g.q, g.h, g.u, g.v, g.nz};
  const velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
  auto t0 = Clock::now();
  const auto parcels = velmora_calc::severe::compute_cape_cin_triplet(g.n, 1, vol, sfc);
  const velmora_calc::CapeCinOutputs* sb = &parcels->sb;
  const velmora_calc::CapeCinOutputs* ml = &parcels->ml;
  const velmora_calc::CapeCinOutputs* mu = &parcels->mu;
  const auto wind = velmora_calc::severe::compute_wind_diagnostics_bundle({g.u, g.v, g.h, g.n, 1, g.nz});
  const auto stp = velmora_calc::severe::compute_stp_fixed(
      g.n, 1, {sb->cape_jkg, sb->lcl_m, wind->srh_01km_m2s2, wind->shear_06km_ms});
  t.severe = since(t0);
  t0 = Clock::now();
  const auto ecape = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(g.n, 1, vol, sfc, {});
  t.ecape = since(t0);
  Digest d;
  for (const auto* r : {sb, ml, mu})
    for (const auto* v : {&r->cape_jkg, &r->cin_jkg, &r->lcl_m, &r->lfc_m}) d.add(*v);
  for (const auto* v : {&wind->srh_01km_m2s2, &wind->srh_03km_m2s2, &wind->shear_06km_ms, &*stp}) d.add(*v);
  t.severe_digest = d.hex();
  Digest de;
  add_ecape(de, *ecape);
  t.ecape_digest = de.hex();
  t.checksum = sb->cape_jkg[0] + ml->cape_jkg[0] + mu->cin_jkg[0] + (*stp)[0] + ecape->mu.ecape_jkg[0];
  return t;
}

// --grid: the ECAPE triplet over columns tiled from real profiles, chunk by chunk (the
// inputs of the whole grid would not fit a small machine's memory; columns are independent).
int run_grid(const char* path, std::size_t columns, std::size_t chunk, int threads) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "calc_bench: cannot open %s\n", path);
    return 1;
  }
  std::uint64_t head[2] = {0, 0};
  if (std::fread(head, sizeof head, 1, f) != 1 || head[0] == 0 || head[1] == 0) {
    std::fprintf(stderr, "calc_bench: bad profile file\n");
    std::fclose(f);
    return 1;
  }
  const std::size_t np = head[0], nz = head[1], per = 5 + 6 * nz;
  std::vector<double> prof(np * per);
  const bool ok = std::fread(prof.data(), sizeof(double), prof.size(), f) == prof.size();
  std::fclose(f);
  if (!ok) {
    std::fprintf(stderr, "calc_bench: short profile file\n");
    return 1;
  }
  Grid g;
  g.nz = nz;
  Digest d;
  double seconds = 0.0, cpu_seconds = 0.0;
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  std::size_t failures = 0;
  for (std::size_t first = 0; first < columns; first += chunk) {
    const std::size_t n = std::min(chunk, columns - first);
    g.n = n;
    for (auto* v : {&g.p, &g.t, &g.q, &g.h, &g.u, &g.v}) v->resize(n * nz);
    for (auto* v : {&g.psfc, &g.t2, &g.q2, &g.u10, &g.v10}) v->resize(n);
    for (std::size_t c = 0; c < n; ++c) {
      const double* src = prof.data() + ((first + c) % np) * per;
      g.psfc[c] = src[0];
      g.t2[c] = src[1];
      g.q2[c] = src[2];
      g.u10[c] = src[3];
      g.v10[c] = src[4];
      std::vector<double>* vols[6] = {&g.p, &g.t, &g.q, &g.h, &g.u, &g.v};
      for (std::size_t a = 0; a < 6; ++a)
        for (std::size_t k = 0; k < nz; ++k) (*vols[a])[k * n + c] = src[5 + a * nz + k];
    }
    const velmora_calc::ThermoVolumeInputs vol{g.p, g.t, g.q, g.h, g.u, g.v, g.nz};
    const velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
    const auto t0 = Clock::now();
    const double c0 = process_cpu_seconds();
    const auto e = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(n, 1, vol, sfc, {});
    seconds += since(t0);
    cpu_seconds += process_cpu_seconds() - c0;
    if (!e) {
      std::fprintf(stderr, "calc_bench: %s\n", velmora_calc::to_string(e.error()).c_str());
      return 1;
    }
    failures += e->total_failure_count();
    add_ecape(d, *e);
  }
  std::printf(
      "{\"grid_columns\":%zu,\"levels\":%zu,\"profiles\":%zu,\"threads\":%d,\"seconds\":%.6f,"
      "\"cpu_seconds\":%.6f,\"columns_per_second\":%.3f,\"failures\":%zu,\"digest\":\"%s\"}\n",
      columns, nz, np, threads, seconds, cpu_seconds, static_cast<double>(columns) / seconds, failures,
      d.hex().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--grid") {
    if (argc < 4) {
      std::fprintf(stderr, "usage: calc_bench --grid PROFILES_FILE COLUMNS [CHUNK] [THREADS]\n");
      return 2;
    }
    const std::size_t chunk = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 200000;
    const int threads = argc > 5 ? std::atoi(argv[5]) : tbb::info::default_concurrency();
    return run_grid(argv[2], std::strtoull(argv[3], nullptr, 10), std::max<std::size_t>(chunk, 1),
                    std::max(threads, 1));
  }
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::size_t n1 = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : n;
  const std::size_t samples = std::min<std::size_t>(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10, n);
  const int threads = tbb::info::default_concurrency();
  Timing one;
  {
    const Grid g1 = make_grid(n1);
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = run_all(g1);
  }
  const Grid g = make_grid(n);
  const Timing all = run_all(g);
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
  const double one_s = one.severe + one.ecape, all_s = all.severe + all.ecape;
  std::printf(
      "{\"columns\":%zu,\"levels\":%zu,\"single_thread_columns\":%zu,\"threads\":%d,\"seconds_one_thread\":%.6f,"
      "\"seconds_all_threads\":%.6f,\"columns_per_second_one_thread\":%.3f,\"columns_per_second_all_threads\":%.3f,"
      "\"severe_columns_per_second_one_thread\":%.3f,\"ecape_columns_per_second_one_thread\":%.3f,"
      "\"severe_columns_per_second_all_threads\":%.3f,\"ecape_columns_per_second_all_threads\":%.3f,"
      "\"severe_digest_one_thread\":\"%s\",\"ecape_digest_one_thread\":\"%s\","
      "\"severe_digest_all_threads\":\"%s\",\"ecape_digest_all_threads\":\"%s\","
      "\"checksum\":%.10g,\"sample_columns\":%s}\n",
      n, g.nz, n1, threads, one_s, all_s, static_cast<double>(n1) / one_s, static_cast<double>(n) / all_s,
      static_cast<double>(n1) / one.severe, static_cast<double>(n1) / one.ecape, static_cast<double>(n) / all.severe,
      static_cast<double>(n) / all.ecape, one.severe_digest.c_str(), one.ecape_digest.c_str(),
      all.severe_digest.c_str(), all.ecape_digest.c_str(), one.checksum + all.checksum, cols.c_str());
  return 0;
}
