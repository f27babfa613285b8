#pragma once
// Gridded column diagnostics: CAPE/CIN, bulk shear and storm-relative helicity on
// level-major volumes (value of level k at point (i, j) is at k*ny*nx + j*nx + i).
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora_core/parcel_kind.hpp"

namespace trevan_math::composite {

std::vector<double> extract_column(std::span<const double> volume, std::size_t nz, std::size_t ny, std::size_t nx,
                                   std::size_t j, std::size_t i);
// Linear interpolation in ascending heights; clamped at both ends; NaN when empty.
double interp_at_height(std::span<const double> h, std::span<const double> v, double z) noexcept;
// Dewpoint (C) from a mixing ratio (kg/kg) at p (hPa): e = p w / (w + 0.622) hPa, then Bolton
// (1980) eq. 11 (the inverse of his eq. 10, 0.1 % for -35 to 35 C); w and e floored at 1e-10.
// A missing w or p (NaN) gives NaN.
double dewpoint_from_mixing_ratio(double w_kgkg, double p_hpa) noexcept;

// Layer depths of the gridded CAPE/CIN: the mixed-layer parcel mixes the lowest 100 hPa, the
// most-unstable parcel is sought in the lowest 300 hPa.
inline constexpr double kMixedLayerDepthHpa = 100.0;
inline constexpr double kMostUnstableDepthHpa = 300.0;

// The volumes of the gridded CAPE/CIN, level-major in any level order (a column whose last
// pressure exceeds its first is reversed). The pressure holds a value per point, or one list
// of nz levels shared by every point.
struct CapeCinVolumes {
  std::span<const double> pressure_pa;
  std::span<const double> temperature_c;
  std::span<const double> qvapor_kgkg;  // mixing ratio
  std::span<const double> height_agl_m;
  std::size_t nz = 0;
};

// CAPE (J/kg), CIN (J/kg), LCL height (m), LFC height (m) grids of the parcel kind, from the
// volumes and the surface pressure (Pa), 2 m temperature (K) and 2 m mixing ratio (kg/kg);
// the kernel gets hPa and C (thermo::cape_cin_column). A point whose surface values, or all of
// its levels (nz > 0), are missing (NaN) is NaN in all four grids.
using CapeCinGrids = std::array<std::vector<double>, 4>;
CapeCinGrids compute_cape_cin(const CapeCinVolumes& volumes, std::span<const double> psfc_pa,
                              std::span<const double> t2_k, std::span<const double> q2_kgkg, std::size_t nx,
                              std::size_t ny, velmora_core::ParcelKind parcel_kind, std::optional<double> top_m);
// The same grids for several parcel kinds in one pass over the columns: each column is
// gathered and its profile built once for all kinds (thermo::cape_cin_column_parcels).
// Element i holds the grids of kinds[i], the same bits as `compute_cape_cin` with that kind.
std::vector<CapeCinGrids> compute_cape_cin_kinds(const CapeCinVolumes& volumes, std::span<const double> psfc_pa,
                                                 std::span<const double> t2_k, std::span<const double> q2_kgkg,
                                                 std::size_t nx, std::size_t ny,
                                                 std::span<const velmora_core::ParcelKind> kinds,
                                                 std::optional<double> top_m);
std::vector<double> compute_shear(std::span<const double> u, std::span<const double> v, std::span<const double> h,
                                  std::size_t nx, std::size_t ny, std::size_t nz, double bottom_m, double top_m);
// Storm motion used by the helicity: the 0-6 km height-weighted mean wind moved 7.5 m/s
// normal to the 0-6 km shear (right or left), or the mean wind when the shear is at
// most 0.1 m/s; absent when the column has no layer below 6 km.
std::optional<std::pair<double, double>> srh_storm_motion(std::span<const double> h, std::span<const double> u,
                                                          std::span<const double> v, bool left_mover) noexcept;
double compute_srh_column_for_motion(std::span<const double> h, std::span<const double> u, std::span<const double> v,
                                     double depth_m, bool left_mover) noexcept;
std::vector<double> compute_srh_hemispheric(std::span<const double> u, std::span<const double> v,
                                            std::span<const double> h, std::span<const double> lat_deg, std::size_t nx,
                                            std::size_t ny, std::size_t nz, double depth_m);

}  // namespace trevan_math::composite
