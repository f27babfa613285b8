/*
 * Computes severe-weather grids on an nx by ny plane. The CAPE/CIN and wind entry points validate
 * input shapes with the detail checks, pass the arrays to trevan_math or calvane grid routines,
 * and move the returned grids into named output structs. STP, SCP and EHI are computed here cell
 * by cell: each refuses any input slice not of length nx*ny, then multiplies normalised terms.
 * Every term keeps NaN, so a NaN input makes that cell NaN.
 */
#include "velmora_calc/severe.hpp"

#include <cmath>
#include <limits>

#include "calvane/wind.hpp"
#include "checks.hpp"
#include "trevan_math/composite.hpp"

namespace velmora_calc::severe {
namespace {

using detail::first_mismatch;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The positive part of x; a missing value (NaN) stays missing.
double pos(double x) noexcept { return x > 0.0 || std::isnan(x) ? x : 0.0; }

// One at or below 1000 m, zero at or above 2000 m, linear between: 1500 m gives (2000 - 1500) /
// 1000 = 0.5. NaN fails both tests and reaches the formula.
double lcl_term(double lcl) noexcept {
  if (lcl >= 2000.0) return 0.0;
  if (lcl <= 1000.0) return 1.0;
  return (2000.0 - lcl) / 1000.0;  // NaN stays NaN
}

// Zero below 12.5, s / 20 up to 30, then held at 1.5; the term steps from 0 straight to 0.625 at
// 12.5, and 20 m/s gives 1.0.
double stp_shear_term(double s) noexcept {
  if (s < 12.5) return 0.0;
  if (s >= 30.0) return 1.5;
  return s / 20.0;
}

// Zero below 10, one above 20, s / 20 between, so it steps from 0 to 0.5 at 10 and meets 1.0 at
// exactly 20.
double scp_shear_term(double s) noexcept {
  if (s > 20.0) return 1.0;
  if (s < 10.0) return 0.0;
  return s / 20.0;
}

}  // namespace

// Validates the pressure layout first, then the volume fields against the surface, before any grid
// work; the four returned grids fill CapeCinOutputs in the order the routine returns them.
tl::expected<CapeCinOutputs, CalcError> compute_cape_cin(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                                         const SurfaceInputs& s, velmora_core::ParcelKind kind,
                                                         std::optional<double> top_m) {
  const std::size_t plane = nx * ny;
  // Only the failure of this check is used here; the whole volume is passed on as it is.
  const auto level_list = detail::pressure_is_level_list(plane, v);
  if (!level_list) return tl::make_unexpected(level_list.error());
  if (auto e = detail::check_volume_fields_and_surface(plane, v, s)) return tl::make_unexpected(*e);

  auto grids =
      trevan_math::composite::compute_cape_cin({v.pressure_pa, v.temperature_c, v.qvapor_kgkg, v.height_agl_m, v.nz},
                                               s.psfc_pa, s.t2_k, s.q2_kgkg, nx, ny, kind, top_m);
  return CapeCinOutputs{std::move(grids[0]), std::move(grids[1]), std::move(grids[2]), std::move(grids[3])};
}

tl::expected<CapeCinOutputs, CalcError> compute_cape_cin(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                                         const SurfaceInputs& s, std::string_view kind,
                                                         std::optional<double> top_m) {
  return compute_cape_cin(nx, ny, v, s, velmora_core::parcel_kind_from_text(kind), top_m);
}

// Same validation as the single-kind version, then one CapeCinOutputs per returned grid set, kept
// in returned order.
tl::expected<std::vector<CapeCinOutputs>, CalcError> compute_cape_cin_kinds(
    std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v, const SurfaceInputs& s,
    std::span<const velmora_core::ParcelKind> kinds, std::optional<double> top_m) {
  const std::size_t plane = nx * ny;
  const auto level_list = detail::pressure_is_level_list(plane, v);
  if (!level_list) return tl::make_unexpected(level_list.error());
  if (auto e = detail::check_volume_fields_and_surface(plane, v, s)) return tl::make_unexpected(*e);
  auto grids = trevan_math::composite::compute_cape_cin_kinds(
      {v.pressure_pa, v.temperature_c, v.qvapor_kgkg, v.height_agl_m, v.nz}, s.psfc_pa, s.t2_k, s.q2_kgkg, nx, ny,
      kinds, top_m);
  std::vector<CapeCinOutputs> out;
  out.reserve(grids.size());
  for (auto& g : grids)
    out.push_back(CapeCinOutputs{std::move(g[0]), std::move(g[1]), std::move(g[2]), std::move(g[3])});
  return out;
}

tl::expected<CapeCinTriplet, CalcError> compute_cape_cin_triplet(std::size_t nx, std::size_t ny,
                                                                 const ThermoVolumeInputs& v, const SurfaceInputs& s,
                                                                 std::optional<double> top_m) {
  using velmora_core::ParcelKind;
  // This order fixes the triplet's positions: index 0 is surface-based, 1 mixed-layer, 2
  // most-unstable; an error from the shared call is passed through unchanged.
  constexpr ParcelKind kinds[3] = {ParcelKind::SurfaceBased, ParcelKind::MixedLayer, ParcelKind::MostUnstable};
  auto grids = compute_cape_cin_kinds(nx, ny, v, s, kinds, top_m);
  if (!grids) return tl::make_unexpected(grids.error());
  return CapeCinTriplet{std::move((*grids)[0]), std::move((*grids)[1]), std::move((*grids)[2])};
}

// The wind volume is checked before the three returned grids are moved into the bundle in returned
// order.
tl::expected<WindDiagnosticsBundle, CalcError> compute_wind_diagnostics_bundle(const WindVolumeInputs& w) {
  if (auto e = detail::check_wind(w)) return tl::make_unexpected(*e);
  auto grids =
      calvane::severe::grid::compute_wind_diagnostics_bundle(w.u_3d_ms, w.v_3d_ms, w.height_agl_3d_m, w.nx, w.ny, w.nz);
  return WindDiagnosticsBundle{std::move(grids[0]), std::move(grids[1]), std::move(grids[2])};
}

// Each cell is pos(sbcape/1500) * lcl_term * pos(srh/150) * shear term, so negative CAPE or SRH
// gives 0; e.g. 3000 J/kg, 1000 m, 300 m2/s2 and 25 m/s give 2 * 1 * 2 * 1.25 = 5.
tl::expected<Grid, CalcError> compute_stp_fixed(std::size_t nx, std::size_t ny, const StpFixedInputs& in) {
  const std::size_t n = nx * ny;
  // Any slice not holding exactly nx*ny values is refused before the loop reads it by index.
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
    // CIN term (mlcin + 200) / 150 clamped to [0, 1]: -50 J/kg or higher gives 1, -200 or lower
    // gives 0, and -125 gives 0.5. NaN passes both clamps unchanged.
    double cin_term = (in.mlcin_jkg[c] + 200.0) / 150.0;
    if (cin_term < 0.0) cin_term = 0.0;
    if (cin_term > 1.0) cin_term = 1.0;
    out[c] = cin_term * pos(in.mlcape_jkg[c] / 1500.0) * lcl_term(in.ml_lcl_m[c]) *
             pos(in.effective_srh_m2s2[c] / 150.0) * stp_shear_term(in.effective_bulk_wind_difference_ms[c]);
  }
  return out;
}

// Each cell is pos(mucape/1000) * pos(srh/50) * shear term; e.g. 2000 J/kg, 100 m2/s2 and 25 m/s
// give 2 * 2 * 1 = 4.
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
  // Both grids are sized to n up front because the loop writes them by index.
  ScpEhiGrids out{Grid(n), Grid(n)};
  for (std::size_t c = 0; c < n; ++c) {
    out.scp[c] = pos(in.scp_srh_m2s2[c] / 50.0) * pos(in.scp_cape_jkg[c] / 1000.0) *
                 scp_shear_term(in.scp_bulk_wind_difference_ms[c]);
    // Unlike SCP, neither factor is clipped, so a negative SRH with positive CAPE gives a negative
    // value; 2000 J/kg and 160 m2/s2 give 2.0.
    out.ehi[c] = in.ehi_cape_jkg[c] * in.ehi_srh_m2s2[c] / 160000.0;
  }
  return out;
}

}  // namespace velmora_calc::severe
