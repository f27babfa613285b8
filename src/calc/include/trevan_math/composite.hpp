#pragma once
// Gridded column diagnostics: CAPE/CIN, bulk shear and storm-relative helicity on
// level-major volumes (value of level k at point (i, j) is at k*ny*nx + j*nx + i).
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace trevan_math::composite {

std::vector<double> extract_column(std::span<const double> volume, std::size_t nz, std::size_t ny, std::size_t nx,
                                   std::size_t j, std::size_t i);
// Linear interpolation in ascending heights; clamped at both ends; NaN when empty.
double interp_at_height(std::span<const double> h, std::span<const double> v, double z) noexcept;
// Dewpoint (C) from a mixing ratio (kg/kg) at p (hPa); w and e floored at 1e-10.
double dewpoint_from_mixing_ratio(double w_kgkg, double p_hpa) noexcept;

// CAPE (J/kg), CIN (J/kg), LCL height (m), LFC height (m) grids.
using CapeCinGrids = std::array<std::vector<double>, 4>;
CapeCinGrids compute_cape_cin(std::span<const double> pressure_pa, std::span<const double> temperature_c,
                              std::span<const double> qvapor_kgkg, std::span<const double> height_agl_m,
                              std::span<const double> psfc_pa, std::span<const double> t2_k,
                              std::span<const double> q2_kgkg, std::size_t nx, std::size_t ny, std::size_t nz,
                              std::string_view parcel_kind, std::optional<double> top_m);
std::vector<double> compute_shear(std::span<const double> u, std::span<const double> v, std::span<const double> h,
                                  std::size_t nx, std::size_t ny, std::size_t nz, double bottom_m, double top_m);
// Storm motion used by the helicity: the 0-6 km height-weighted mean wind moved 7.5 m/s
// normal to the 0-6 km shear (right or left), or the mean wind when the shear is at
// most 0.1 m/s; absent when the column has no layer below 6 km.
std::optional<std::pair<double, double>> srh_storm_motion(std::span<const double> h, std::span<const double> u,
                                                         std::span<const double> v, bool left_mover) noexcept;
double compute_srh_column_for_motion(std::span<const double> h, std::span<const double> u,
                                     std::span<const double> v, double depth_m, bool left_mover) noexcept;
std::vector<double> compute_srh_hemispheric(std::span<const double> u, std::span<const double> v,
                                            std::span<const double> h, std::span<const double> lat_deg,
                                            std::size_t nx, std::size_t ny, std::size_t nz, double depth_m);

}  // namespace trevan_math::composite
