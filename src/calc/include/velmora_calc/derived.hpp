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
tl::expected<Grid, CalcError> compute_shear_01km(const WindVolumeInputs& wind);
tl::expected<Grid, CalcError> compute_shear_06km(const WindVolumeInputs& wind);
tl::expected<Grid, CalcError> compute_srh_01km_hemispheric(const WindVolumeInputs& wind, Slice lat_deg);
tl::expected<Grid, CalcError> compute_srh_03km_hemispheric(const WindVolumeInputs& wind, Slice lat_deg);
tl::expected<Grid, CalcError> compute_temperature_advection_700mb(const AdvectionInputs& in);
// The same advection with one dx per row and a signed dy (AdvectionRowInputs).
tl::expected<Grid, CalcError> compute_temperature_advection_rows(const AdvectionRowInputs& in);
tl::expected<Grid, CalcError> compute_ehi_01km(std::size_t nx, std::size_t ny, Slice cape_jkg, Slice srh);

// The 2 m thermodynamic grids. wind_chill_c is NaN where the wind chill is not defined (above
// 10 C or with wind at or below 3 mph, calvane::atmo::wind_chill_defined).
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
