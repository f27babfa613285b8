/*
 * Computes ECAPE, NCAPE, CAPE, CIN, LFC and EL grids, each with a per-point failure mask, for
 * surface-based, mixed-layer and most-unstable parcels. Pressure is checked first because it may
 * come as a level list or per point, then the other volume and surface fields. The inputs and
 * options are copied into calvane's argument record, and CAPE from trevan_math is supplied so that
 * ECAPE is scaled against it. The pressure layout picks calvane's level-list or per-point routine,
 * and a calvane failure becomes CalcError::calvane.
 */
#include "velmora_calc/ecape.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "calvane/ecape_grid.hpp"
#include "checks.hpp"
#include "trevan_math/composite.hpp"

namespace velmora_calc::ecape {
namespace {

// Moves each calvane grid and the failure mask into the same-named velmora_calc field.
EcapeFieldsWithFailureMask convert(calvane::severe::grid::EcapeGridFieldsWithFailureMask&& f) {
  return EcapeFieldsWithFailureMask{std::move(f.ecape_jkg),   std::move(f.ncape_jkg), std::move(f.cape_jkg),
                                    std::move(f.cin_jkg),     std::move(f.lfc_m),     std::move(f.el_m),
                                    std::move(f.failure_mask)};
}

}  // namespace

std::size_t EcapeTripletFieldsWithFailureMask::total_failure_count() const noexcept {
  auto count = [](const std::vector<bool>& m) {
    return static_cast<std::size_t>(std::count(m.begin(), m.end(), true));
  };
  // Sums failures over the three parcel kinds, so a point that fails for all three counts three
  // times.
  return count(sb.failure_mask) + count(ml.failure_mask) + count(mu.failure_mask);
}

tl::expected<EcapeTripletFieldsWithFailureMask, CalcError> compute_ecape_triplet_with_failure_mask_from_parts(
    std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v, const SurfaceInputs& s,
    const EcapeGridOptions& options) {
  const std::size_t plane = nx * ny;
  const auto level_list = detail::pressure_is_level_list(plane, v);
  if (!level_list) return tl::make_unexpected(level_list.error());
  if (auto e = detail::check_volume_fields_and_surface(plane, v, s)) return tl::make_unexpected(*e);
  calvane::severe::grid::EcapeGridArgs args;
  args.pressure = v.pressure_pa;
  args.temperature_c = v.temperature_c;
  args.qvapor = v.qvapor_kgkg;
  args.height_agl = v.height_agl_m;
  args.u = v.u_ms;
  args.v = v.v_ms;
  args.psfc = s.psfc_pa;
  args.t2_k = s.t2_k;
  args.q2 = s.q2_kgkg;
  args.u10 = s.u10_ms;
  args.v10 = s.v10_ms;
  args.nx = nx;
  args.ny = ny;
  args.nz = v.nz;
  args.storm_motion_type = options.storm_motion_type;
  args.entrainment_rate = options.entrainment_rate_per_m;
  args.pseudoadiabatic = options.pseudoadiabatic;
  // Storm motion is set only when given; otherwise the fields of args keep their defaults, next to
  // storm_motion_type.
  if (options.storm_motion) {
    args.storm_u = options.storm_motion->first;
    args.storm_v = options.storm_motion->second;
  }
  // Each parcel's ECAPE is given against its CAPE as the CAPE diagnostics compute it (the same
  // grids as severe::compute_cape_cin_kinds), so that no ECAPE exceeds the CAPE shown beside it.
  using velmora_core::ParcelKind;
  constexpr ParcelKind kinds[3] = {ParcelKind::SurfaceBased, ParcelKind::MixedLayer, ParcelKind::MostUnstable};
  std::vector<trevan_math::composite::CapeCinGrids> cape;
  // With no levels the CAPE step is skipped and sb_cape, ml_cape and mu_cape keep their defaults.
  if (v.nz > 0) {
    cape = trevan_math::composite::compute_cape_cin_kinds(
        {v.pressure_pa, v.temperature_c, v.qvapor_kgkg, v.height_agl_m, v.nz}, s.psfc_pa, s.t2_k, s.q2_kgkg, nx, ny,
        kinds, std::nullopt);
    // Results are taken in the order of `kinds`: index 0 surface-based, 1 mixed-layer, 2
    // most-unstable.
    args.sb_cape = cape[0][0];
    args.ml_cape = cape[1][0];
    args.mu_cape = cape[2][0];
  }
  auto r = *level_list ? calvane::severe::grid::compute_ecape_triplet_with_failure_mask_levels(args)
                       : calvane::severe::grid::compute_ecape_triplet_with_failure_mask(args);
  if (!r) return tl::make_unexpected(CalcError::calvane(r.error()));
  return EcapeTripletFieldsWithFailureMask{convert(std::move(r->sb)), convert(std::move(r->ml)),
                                           convert(std::move(r->mu))};
}

}  // namespace velmora_calc::ecape
