#include "velmora_calc/severe.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "calvane/wind.hpp"
#include "checks.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/thermo.hpp"
#include "velmora_core/physics.hpp"

namespace velmora_calc::severe {
namespace {

using detail::first_mismatch;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double pos(double x) noexcept { return x > 0.0 ? x : 0.0; }

double lcl_term(double lcl) noexcept {
  if (lcl >= 2000.0) return 0.0;
  if (lcl <= 1000.0) return 1.0;
  return (2000.0 - lcl) / 1000.0;  // NaN stays NaN
}

double stp_shear_term(double s) noexcept {
  if (s < 12.5) return 0.0;
  if (s >= 30.0) return 1.5;
  return s / 20.0;
}

double scp_shear_term(double s) noexcept {
  if (s > 20.0) return 1.0;
  if (s < 10.0) return 0.0;
  return s / 20.0;
}

}  // namespace

tl::expected<CapeCinOutputs, CalcError> compute_cape_cin(std::size_t nx, std::size_t ny,
                                                         const ThermoVolumeInputs& v, const SurfaceInputs& s,
                                                         std::string_view kind, std::optional<double> top_m) {
  const std::size_t plane = nx * ny, nz = v.nz;
  const auto level_list = detail::pressure_is_level_list(plane, v);
  if (!level_list) return tl::make_unexpected(level_list.error());
  if (auto e = detail::check_volume_fields_and_surface(plane, v, s)) return tl::make_unexpected(*e);

  CapeCinOutputs out;
  if (!*level_list) {
    auto grids = trevan_math::composite::compute_cape_cin(v.pressure_pa, v.temperature_c, v.qvapor_kgkg,
                                                          v.height_agl_m, s.psfc_pa, s.t2_k, s.q2_kgkg, nx, ny, nz,
                                                          kind, top_m);
    out.cape_jkg = std::move(grids[0]);
    out.cin_jkg = std::move(grids[1]);
    out.lcl_m = std::move(grids[2]);
    out.lfc_m = std::move(grids[3]);
    return out;
  }
  std::vector<double> levels(v.pressure_pa.begin(), v.pressure_pa.end());
  for (double& p : levels) p /= 100.0;
  const bool reverse = nz > 1 && levels[nz - 1] > levels[0];
  if (reverse) std::reverse(levels.begin(), levels.end());
  out.cape_jkg.assign(plane, kNaN);
  out.cin_jkg.assign(plane, kNaN);
  out.lcl_m.assign(plane, kNaN);
  out.lfc_m.assign(plane, kNaN);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plane), [&](const tbb::blocked_range<std::size_t>& r) {
    thread_local std::vector<double> t, td, h;
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      t.resize(nz);
      td.resize(nz);
      h.resize(nz);
      for (std::size_t k = 0; k < nz; ++k) {
        const std::size_t src = reverse ? nz - 1 - k : k;
        const std::size_t idx = src * plane + c;
        t[k] = v.temperature_c[idx];
        td[k] = trevan_math::composite::dewpoint_from_mixing_ratio(v.qvapor_kgkg[idx], levels[k]);
        h[k] = v.height_agl_m[idx];
      }
      const double ps = s.psfc_pa[c] / 100.0;
      const auto res = trevan_math::thermo::cape_cin_core(
          levels, t, td, h, ps, s.t2_k[c] - velmora_core::physics::kZeroCelsiusK,
          trevan_math::composite::dewpoint_from_mixing_ratio(s.q2_kgkg[c], ps), kind, 100.0, 300.0, top_m);
      out.cape_jkg[c] = res.cape_jkg;
      out.cin_jkg[c] = res.cin_jkg;
      out.lcl_m[c] = res.lcl_m;
      out.lfc_m[c] = res.lfc_m;
    }
  });
  return out;
}

tl::expected<WindDiagnosticsBundle, CalcError> compute_wind_diagnostics_bundle(const WindVolumeInputs& w) {
  if (auto e = detail::check_wind(w)) return tl::make_unexpected(*e);
  auto grids = calvane::severe::grid::compute_wind_diagnostics_bundle(w.u_3d_ms, w.v_3d_ms, w.height_agl_3d_m, w.nx,
                                                                      w.ny, w.nz);
  return WindDiagnosticsBundle{std::move(grids[0]), std::move(grids[1]), std::move(grids[2])};
}

tl::expected<Grid, CalcError> compute_stp_fixed(std::size_t nx, std::size_t ny, const StpFixedInputs& in) {
  const std::size_t n = nx * ny;
  if (auto e = first_mismatch({{"sbcape_jkg", in.sbcape_jkg.size(), n},
                               {"lcl_m", in.lcl_m.size(), n},
                               {"srh_1km_m2s2", in.srh_1km_m2s2.size(), n},
                               {"shear_6km_ms", in.shear_6km_ms.size(), n}}))
    return tl::make_unexpected(*e);
  Grid out(n);
  for (std::size_t c = 0; c < n; ++c) {
    out[c] = pos(in.sbcape_jkg[c] / 1500.0) * lcl_term(in.lcl_m[c]) * pos(in.srh_1km_m2s2[c] / 150.0) *
             stp_shear_term(in.shear_6km_ms[c]);
  }
  return out;
}

tl::expected<Grid, CalcError> compute_stp_effective(std::size_t nx, std::size_t ny, const StpEffectiveInputs& in) {
  const std::size_t n = nx * ny;
  if (auto e = first_mismatch({{"mlcape_jkg", in.mlcape_jkg.size(), n},
                               {"mlcin_jkg", in.mlcin_jkg.size(), n},
                               {"ml_lcl_m", in.ml_lcl_m.size(), n},
                               {"effective_srh_m2s2", in.effective_srh_m2s2.size(), n},
                               {"effective_bulk_wind_difference_ms", in.effective_bulk_wind_difference_ms.size(), n}}))
    return tl::make_unexpected(*e);
  Grid out(n);
  for (std::size_t c = 0; c < n; ++c) {
    double cin_term = (in.mlcin_jkg[c] + 200.0) / 150.0;
    if (cin_term < 0.0) cin_term = 0.0;
    if (cin_term > 1.0) cin_term = 1.0;
    out[c] = cin_term * pos(in.mlcape_jkg[c] / 1500.0) * lcl_term(in.ml_lcl_m[c]) *
             pos(in.effective_srh_m2s2[c] / 150.0) * stp_shear_term(in.effective_bulk_wind_difference_ms[c]);
  }
  return out;
}

tl::expected<Grid, CalcError> compute_scp_effective(std::size_t nx, std::size_t ny, const ScpEffectiveInputs& in) {
  const std::size_t n = nx * ny;
  if (auto e = first_mismatch({{"mucape_jkg", in.mucape_jkg.size(), n},
                               {"effective_srh_m2s2", in.effective_srh_m2s2.size(), n},
                               {"effective_bulk_wind_difference_ms", in.effective_bulk_wind_difference_ms.size(), n}}))
    return tl::make_unexpected(*e);
  Grid out(n);
  for (std::size_t c = 0; c < n; ++c) {
    out[c] = pos(in.mucape_jkg[c] / 1000.0) * pos(in.effective_srh_m2s2[c] / 50.0) *
             scp_shear_term(in.effective_bulk_wind_difference_ms[c]);
  }
  return out;
}

tl::expected<ScpEhiGrids, CalcError> compute_scp_ehi(std::size_t nx, std::size_t ny, const ScpEhiInputs& in) {
  const std::size_t n = nx * ny;
  if (auto e = first_mismatch({{"scp_cape_jkg", in.scp_cape_jkg.size(), n},
                               {"scp_srh_m2s2", in.scp_srh_m2s2.size(), n},
                               {"scp_bulk_wind_difference_ms", in.scp_bulk_wind_difference_ms.size(), n},
                               {"ehi_cape_jkg", in.ehi_cape_jkg.size(), n},
                               {"ehi_srh_m2s2", in.ehi_srh_m2s2.size(), n}}))
    return tl::make_unexpected(*e);
  ScpEhiGrids out{Grid(n), Grid(n)};
  for (std::size_t c = 0; c < n; ++c) {
    out.scp[c] = pos(in.scp_srh_m2s2[c] / 50.0) * pos(in.scp_cape_jkg[c] / 1000.0) *
                 scp_shear_term(in.scp_bulk_wind_difference_ms[c]);
    out.ehi[c] = in.ehi_cape_jkg[c] * in.ehi_srh_m2s2[c] / 160000.0;
  }
  return out;
}

}  // namespace velmora_calc::severe
