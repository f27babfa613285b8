#pragma once
// Per-point derived diagnostics of the calculation layer.
#include <optional>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"

namespace velmora_calc::derived {

tl::expected<Grid, CalcError> compute_dcape(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& volume,
                                            const SurfaceInputs& surface);
tl::expected<Grid, CalcError> compute_lifted_index(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& volume,
                                                   const SurfaceInputs& surface);
tl::expected<Grid, CalcError> compute_lapse_rate_0_3km(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& volume,
                                                       const SurfaceInputs& surface);
tl::expected<Grid, CalcError> compute_lapse_rate_700_500(std::size_t nx, std::size_t ny,
                                                         const ThermoVolumeInputs& volume);
// The three surface-column diagnostics above that are wanted, from one pass that builds each
// point's surface-augmented column once; each grid equals its own entry's bits, the others are
// absent.
struct SurfaceColumnWants {
  bool dcape = false;
  bool lifted_index = false;
  bool lapse_rate_0_3km = false;
};
struct SurfaceColumnGrids {
  std::optional<Grid> dcape_jkg, lifted_index_c, lapse_rate_0_3km_cpkm;
};
tl::expected<SurfaceColumnGrids, CalcError> compute_surface_column_diagnostics(std::size_t nx, std::size_t ny,
                                                                               const ThermoVolumeInputs& volume,
                                                                               const SurfaceInputs& surface,
                                                                               SurfaceColumnWants wants);
// Shear and helicity on the volume's own levels, from its lowest level up whatever lies under the
// ground; the maps' wind layers are the surface-based ones below (compute_surface_wind_diagnostics).
tl::expected<Grid, CalcError> compute_shear_01km(const WindVolumeInputs& wind);
tl::expected<Grid, CalcError> compute_shear_06km(const WindVolumeInputs& wind);
tl::expected<Grid, CalcError> compute_srh_01km_hemispheric(const WindVolumeInputs& wind, Slice lat_deg);
tl::expected<Grid, CalcError> compute_srh_03km_hemispheric(const WindVolumeInputs& wind, Slice lat_deg);
// The surface-based wind layers of the maps (SurfaceWindInputs): 0-1 and 0-6 km bulk shear
// (m/s) from the 10 m wind to the wind at the top, and 0-1 and 0-3 km storm-relative helicity
// (m^2/s^2) for the storm motion of the same column (trevan_math::composite::srh_storm_motion),
// the right mover's north of the equator and the left mover's, sign turned, south of it (NaN
// latitude counts as north). The wanted grids only; NaN where a point's surface pressure or 10 m
// wind is not finite. lat_deg is read, and checked, only when a helicity is wanted.
struct SurfaceWindWants {
  bool shear_01km = false;
  bool shear_06km = false;
  bool srh_01km = false;
  bool srh_03km = false;
};
struct SurfaceWindGrids {
  std::optional<Grid> shear_01km_ms, shear_06km_ms, srh_01km_m2s2, srh_03km_m2s2;
};
tl::expected<SurfaceWindGrids, CalcError> compute_surface_wind_diagnostics(const SurfaceWindInputs& wind, Slice lat_deg,
                                                                           SurfaceWindWants wants);
tl::expected<Grid, CalcError> compute_temperature_advection_700mb(const AdvectionInputs& in);
// The same advection with one dx per row and a signed dy (AdvectionRowInputs).
tl::expected<Grid, CalcError> compute_temperature_advection_rows(const AdvectionRowInputs& in);
tl::expected<Grid, CalcError> compute_ehi_01km(std::size_t nx, std::size_t ny, Slice cape_jkg, Slice srh);

// The 2 m thermodynamic grids. wind_chill_c is NaN where the wind chill is not defined (above
// 10 C or with wind at or below 3 mph, calvane::atmo::wind_chill_defined). A point where an
// input is missing (NaN) is NaN in every grid that reads it, the floored ones included.
struct SurfaceThermoState {
  Grid dewpoint_c, relative_humidity_pct, theta_e_k, wetbulb_c, dewpoint_depression_c, vpd_hpa, fire_weather_composite,
      heat_index_c, wind_chill_c, apparent_temperature_c;
};
struct SurfaceThermoOutputs {
  Grid dewpoint_c, relative_humidity_pct, theta_e_k, wetbulb_c, dewpoint_depression_c, vpd_hpa, fire_weather_composite,
      heat_index_c, wind_chill_c;
};
tl::expected<SurfaceThermoState, CalcError> compute_surface_thermo_state(std::size_t nx, std::size_t ny,
                                                                         const SurfaceInputs& surface);
tl::expected<SurfaceThermoOutputs, CalcError> compute_surface_thermo(std::size_t nx, std::size_t ny,
                                                                     const SurfaceInputs& surface);
tl::expected<Grid, CalcError> compute_2m_apparent_temperature(std::size_t nx, std::size_t ny,
                                                              const SurfaceInputs& surface);

}  // namespace velmora_calc::derived
