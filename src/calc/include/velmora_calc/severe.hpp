#pragma once
// Gridded CAPE/CIN, the ECAPE-product wind bundle and the composite severe indices.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"
#include "velmora_core/parcel_kind.hpp"

namespace velmora_calc::severe {

// Gridded CAPE, CIN, LCL and LFC heights of one parcel kind; the pressure is a volume or one
// list of nz levels (Pa), temperatures C, the surface in Pa and K by the input records' units.
tl::expected<CapeCinOutputs, CalcError> compute_cape_cin(std::size_t nx, std::size_t ny,
                                                         const ThermoVolumeInputs& volume, const SurfaceInputs& surface,
                                                         velmora_core::ParcelKind parcel_kind,
                                                         std::optional<double> top_m = std::nullopt);
// The same with the parcel kind as text, read once here: "ml", "mu", anything else
// surface-based (velmora_core::parcel_kind_from_text).
tl::expected<CapeCinOutputs, CalcError> compute_cape_cin(std::size_t nx, std::size_t ny,
                                                         const ThermoVolumeInputs& volume, const SurfaceInputs& surface,
                                                         std::string_view parcel_kind,
                                                         std::optional<double> top_m = std::nullopt);

// The surface-based, mixed-layer and most-unstable grids in one pass: each column's profile
// is built once for the three parcels, and a most-unstable parcel that starts at the surface
// takes the surface-based result. Each member equals `compute_cape_cin` of its kind.
struct CapeCinTriplet {
  CapeCinOutputs sb, ml, mu;
};
tl::expected<CapeCinTriplet, CalcError> compute_cape_cin_triplet(std::size_t nx, std::size_t ny,
                                                                 const ThermoVolumeInputs& volume,
                                                                 const SurfaceInputs& surface,
                                                                 std::optional<double> top_m = std::nullopt);
// The grids of each listed kind in one pass (element i for kinds[i]), the profile built once
// per column and a parcel that starts where an earlier one did taking its result; each element
// equals `compute_cape_cin` of its kind.
tl::expected<std::vector<CapeCinOutputs>, CalcError> compute_cape_cin_kinds(
    std::size_t nx, std::size_t ny, const ThermoVolumeInputs& volume, const SurfaceInputs& surface,
    std::span<const velmora_core::ParcelKind> kinds, std::optional<double> top_m = std::nullopt);

struct WindDiagnosticsBundle {
  Grid srh_01km_m2s2;
  Grid srh_03km_m2s2;
  Grid shear_06km_ms;
};
// On the volume's own levels, from its lowest level up.
tl::expected<WindDiagnosticsBundle, CalcError> compute_wind_diagnostics_bundle(const WindVolumeInputs& wind);
// The same bundle on surface-based columns (SurfaceWindInputs): each layer starts with the 10 m
// wind at the ground and uses only the levels above the surface pressure; NaN where a point's
// surface pressure or 10 m wind is not finite.
tl::expected<WindDiagnosticsBundle, CalcError> compute_surface_wind_diagnostics_bundle(const SurfaceWindInputs& wind);

struct StpFixedInputs {
  Slice sbcape_jkg, lcl_m, srh_1km_m2s2, shear_6km_ms;
};
struct StpEffectiveInputs {
  Slice mlcape_jkg, mlcin_jkg, ml_lcl_m, effective_srh_m2s2, effective_bulk_wind_difference_ms;
};
struct ScpEffectiveInputs {
  Slice mucape_jkg, effective_srh_m2s2, effective_bulk_wind_difference_ms;
};
struct ScpEhiInputs {
  Slice scp_cape_jkg, scp_srh_m2s2, scp_bulk_wind_difference_ms, ehi_cape_jkg, ehi_srh_m2s2;
};
struct ScpEhiGrids {
  Grid scp;
  Grid ehi;
};

tl::expected<Grid, CalcError> compute_stp_fixed(std::size_t nx, std::size_t ny, const StpFixedInputs& in);
tl::expected<Grid, CalcError> compute_stp_effective(std::size_t nx, std::size_t ny, const StpEffectiveInputs& in);
tl::expected<Grid, CalcError> compute_scp_effective(std::size_t nx, std::size_t ny, const ScpEffectiveInputs& in);
tl::expected<ScpEhiGrids, CalcError> compute_scp_ehi(std::size_t nx, std::size_t ny, const ScpEhiInputs& in);

}  // namespace velmora_calc::severe
