#pragma once
// Storm motion and gridded wind diagnostics for the ECAPE products.
#include <array>
#include <span>
#include <utility>
#include <vector>

namespace calvane::wind {

struct BunkersStormMotion {
  std::pair<double, double> right_mover, left_mover, mean_wind;  // (u, v) m/s
};

// Pressure-weighted layer mean of `values` between two heights (pressure in any unit).
double pressure_weighted_layer_mean(std::span<const double> pressure, std::span<const double> values,
                                    std::span<const double> height, double bottom_m, double top_m) noexcept;
// Bunkers et al. (2000) internal-dynamics storm motion of one column (index 0 at the ground).
BunkersStormMotion bunkers_storm_motion(std::span<const double> pressure, std::span<const double> u,
                                        std::span<const double> v, std::span<const double> height) noexcept;

}  // namespace calvane::wind

namespace calvane::severe::grid {

std::vector<double> extract_column(std::span<const double> volume, std::size_t point, std::size_t nz,
                                   std::size_t plane);
double interp_at_height(std::span<const double> heights, std::span<const double> values, double z) noexcept;
// 0-depth m storm-relative helicity for the column's own right mover.
double compute_srh_column(std::span<const double> heights, std::span<const double> u, std::span<const double> v,
                          double depth_m) noexcept;
// 0-1 km SRH, 0-3 km SRH, 0-6 km bulk shear; volumes must hold nx*ny*nz values.
std::array<std::vector<double>, 3> compute_wind_diagnostics_bundle(std::span<const double> u, std::span<const double> v,
                                                                   std::span<const double> height_agl, std::size_t nx,
                                                                   std::size_t ny, std::size_t nz);

}  // namespace calvane::severe::grid
