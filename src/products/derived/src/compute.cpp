// The derived field computation.
//
// Demand-driven: the recipe list becomes a set of needs, each calculation runs at most once and
// its result serves every recipe and composite that asks for it (one surface-based parcel for
// SBCAPE, SBCIN, SBLCL, both EHIs and STP; one 0-6 km shear for its map, STP and SCP). The
// calculations belong to velmora_calc; this file chooses inputs, order, unit conversions and
// the member that receives each result.
//
// Temperature advection uses one dx per row and a signed dy (levels.hpp): rows run north to
// south, so dy is negative and d/dy stays the northward derivative, and the row spacing of a
// latitude/longitude grid follows cos(latitude) instead of one grid-wide mean.
#include "velmora_products/derived/compute.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "messages.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/severe.hpp"
#include "velmora_products/common/below_ground.hpp"
#include "velmora_products/derived/levels.hpp"
#include "velmora_volumes/heavy.hpp"

namespace velmora_products::derived {
namespace {

using velmora_calc::Grid;
using velmora_calc::Slice;
using velmora_core::messages::format_message;
using D = DerivedRecipe;
using F = DerivedComputedFields;

struct Needs {
  bool sb_parcel = false, ml_parcel = false, mu_parcel = false, dcape = false;
  bool surface_thermo = false;
  bool lifted_index = false, lapse_700_500 = false, lapse_0_3km = false;
  bool shear_01 = false, shear_06 = false, srh_01 = false, srh_03 = false;
  bool ehi_01 = false, ehi_03 = false, stp = false, scp = false;
  bool advection_700 = false, advection_850 = false;
  // Derived needs.
  bool thermo_volume = false, height_agl = false, spacing = false;
};

bool requested(std::span<const DerivedRecipe> recipes, DerivedRecipe recipe) {
  return std::find(recipes.begin(), recipes.end(), recipe) != recipes.end();
}

Needs needs_of(std::span<const DerivedRecipe> recipes) {
  Needs n;
  for (DerivedRecipe r : recipes) {
    switch (r) {
      case D::Sbcape:
      case D::Sbcin:
      case D::Sblcl: n.sb_parcel = true; break;
      case D::Mlcape:
      case D::Mlcin: n.ml_parcel = true; break;
      case D::Mucape:
      case D::Mucin: n.mu_parcel = true; break;
      case D::Dcape: n.dcape = true; break;
      case D::ThetaE2m10mWinds:
      case D::Vpd2m:
      case D::DewpointDepression2m:
      case D::Wetbulb2m:
      case D::FireWeatherComposite:
      case D::ApparentTemperature2m:
      case D::HeatIndex2m:
      case D::WindChill2m: n.surface_thermo = true; break;
      case D::LiftedIndex: n.lifted_index = true; break;
      case D::LapseRate700500: n.lapse_700_500 = true; break;
      case D::LapseRate03km: n.lapse_0_3km = true; break;
      case D::BulkShear01km: n.shear_01 = true; break;
      case D::BulkShear06km: n.shear_06 = true; break;
      case D::Srh01km: n.srh_01 = true; break;
      case D::Srh03km: n.srh_03 = true; break;
      case D::Ehi01km: n.sb_parcel = n.srh_01 = n.ehi_01 = true; break;
      case D::Ehi03km: n.sb_parcel = n.srh_03 = n.ehi_03 = true; break;
      case D::StpFixed: n.sb_parcel = n.srh_01 = n.shear_06 = n.stp = true; break;
      case D::ScpMu03km06kmProxy: n.mu_parcel = n.srh_03 = n.shear_06 = n.scp = true; break;
      case D::TemperatureAdvection700mb: n.advection_700 = true; break;
      case D::TemperatureAdvection850mb: n.advection_850 = true; break;
      default: break;  // the entraining-CAPE family needs nothing here
    }
  }
  n.thermo_volume =
      n.sb_parcel || n.ml_parcel || n.mu_parcel || n.dcape || n.lifted_index || n.lapse_700_500 || n.lapse_0_3km;
  n.height_agl = n.thermo_volume || n.shear_01 || n.shear_06 || n.srh_01 || n.srh_03;
  n.spacing = n.advection_700 || n.advection_850;
  return n;
}

DerivedError calc_error(velmora_calc::CalcError e) { return DerivedError::calc(std::move(e)); }

// The points whose advection at a level is left out for the ground: the ground of the isobaric
// maps of that level (common::below_ground_points), and the edge points whose one-sided
// differences reach two points in to a point under the ground. Every point kept reads no value
// from under the ground.
std::vector<std::uint8_t> advection_ground(std::span<const double> psfc_pa, double level_hpa, std::size_t nx,
                                           std::size_t ny) {
  const std::vector<std::uint8_t> under = common::under_ground_points(psfc_pa, level_hpa, nx, ny);
  std::vector<std::uint8_t> out = common::dilate_mask(under, nx, ny);
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      if (under[j * nx + i] == 0) continue;
      if (nx >= 3 && i == 2) out[j * nx] = 1;
      if (nx >= 3 && i == nx - 3) out[j * nx + nx - 1] = 1;
      if (ny >= 3 && j == 2) out[i] = 1;
      if (ny >= 3 && j == ny - 3) out[(ny - 1) * nx + i] = 1;
    }
  }
  return out;
}

// The advection of a pole row (every point of the row at the pole, as the first or last row of a
// global latitude/longitude grid) from the ring of the row beside it: a pole row has no spacing
// along it, and the mean of the finite values round the ring next to the pole stands for the
// value at its centre. A row is at a pole when every latitude of it is within 1e-3 degrees of
// +-90; a ring without a finite value leaves the row as it is, and so do the row's points in
// `ground` (the ring's points there are NaN already and left out of the mean).
void fill_pole_rows(std::vector<double>& advection, std::span<const std::uint8_t> ground,
                    std::span<const double> lat_deg, std::size_t nx, std::size_t ny) {
  if (nx == 0 || ny < 2 || advection.size() != nx * ny || lat_deg.size() != nx * ny || ground.size() != nx * ny) return;
  const auto at_pole = [&](std::size_t row) {
    for (std::size_t i = 0; i < nx; ++i) {
      if (!(std::fabs(std::fabs(lat_deg[row * nx + i]) - 90.0) <= 1e-3)) return false;
    }
    return true;
  };
  const auto fill = [&](std::size_t row, std::size_t ring) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < nx; ++i) {
      const double v = advection[ring * nx + i];
      if (!std::isfinite(v)) continue;
      sum += v;
      ++count;
    }
    if (count == 0) return;
    for (std::size_t i = 0; i < nx; ++i) {
      if (ground[row * nx + i] == 0) advection[row * nx + i] = sum / static_cast<double>(count);
    }
  };
  if (at_pole(0)) fill(0, 1);
  if (at_pole(ny - 1)) fill(ny - 1, ny - 2);
}

struct Shape {
  std::size_t nx = 0, ny = 0, nz = 0;
};

template <class T>
tl::expected<const T*, DerivedError> require_option_ref(const std::optional<T>& value, std::string_view what) {
  if (!value) return tl::unexpected(missing_dependency(what));
  return &*value;
}

void multiply_in_place(Grid& grid, double factor) {
  for (double& value : grid) value *= factor;
}

Grid multiplied(const Grid& grid, double factor) {
  Grid out(grid);
  multiply_in_place(out, factor);
  return out;
}

// The surface thermodynamics of the 2 m recipes (shared by both entries).
tl::expected<void, DerivedError> fill_surface_thermo(const velmora_volumes::SurfaceFields& surface,
                                                     std::span<const DerivedRecipe> recipes,
                                                     const velmora_calc::SurfaceInputs& inputs, F& out) {
  const std::size_t nx = surface.nx, ny = surface.ny;
  auto state = velmora_calc::derived::compute_surface_thermo_state(nx, ny, inputs);
  if (!state) return tl::unexpected(calc_error(state.error()));
  if (requested(recipes, D::ThetaE2m10mWinds)) {
    out.theta_e_2m_k = std::move(state->theta_e_k);
    out.surface_u10_ms = surface.u10_ms;
    out.surface_v10_ms = surface.v10_ms;
  }
  if (requested(recipes, D::Vpd2m)) out.vpd_2m_hpa = std::move(state->vpd_hpa);
  if (requested(recipes, D::DewpointDepression2m))
    out.dewpoint_depression_2m_c = std::move(state->dewpoint_depression_c);
  if (requested(recipes, D::Wetbulb2m)) out.wetbulb_2m_c = std::move(state->wetbulb_c);
  if (requested(recipes, D::FireWeatherComposite))
    out.fire_weather_composite = std::move(state->fire_weather_composite);
  if (requested(recipes, D::ApparentTemperature2m)) {
    auto apparent = velmora_calc::derived::compute_2m_apparent_temperature(nx, ny, inputs);
    if (!apparent) return tl::unexpected(calc_error(apparent.error()));
    out.apparent_temperature_2m_c = std::move(*apparent);
  }
  if (requested(recipes, D::HeatIndex2m)) out.heat_index_2m_c = std::move(state->heat_index_c);
  if (requested(recipes, D::WindChill2m)) out.wind_chill_2m_c = std::move(state->wind_chill_c);
  return {};
}

velmora_calc::SurfaceInputs surface_inputs(const velmora_volumes::SurfaceFields& s) {
  return {s.psfc_pa, s.t2_k, s.q2_kgkg, s.u10_ms, s.v10_ms};
}

}  // namespace

tl::expected<std::vector<double>, DerivedError> height_above_ground_m(std::span<const double> gh_m,
                                                                      std::span<const double> orog_m, std::size_t n,
                                                                      std::size_t nz) {
  if (gh_m.size() != nz * n)
    return tl::unexpected(calc_error(velmora_calc::CalcError::length_mismatch("gh_m_3d", nz * n, gh_m.size())));
  if (orog_m.size() != n)
    return tl::unexpected(calc_error(velmora_calc::CalcError::length_mismatch("orog_m", n, orog_m.size())));
  std::vector<double> h(nz * n);
  for (std::size_t i = 0; i < h.size(); ++i) {
    // A missing value stays missing: 0 m would put the level at the ground.
    const double d = gh_m[i] - orog_m[i % n];
    h[i] = std::isnan(d) ? d : std::max(d, 0.0);
  }
  // The height of the nearest level below each point's current one that has a height.
  std::vector<double> below(nz > 0 ? n : 0);
  std::copy_n(h.begin(), below.size(), below.begin());
  for (std::size_t k = 1; k < nz; ++k)
    for (std::size_t p = 0; p < n; ++p) {
      double& x = h[k * n + p];
      if (std::isnan(x)) continue;
      if (below[p] + 1.0 > x) x = below[p] + 1.0;
      below[p] = x;
    }
  return h;
}

DerivedError missing_dependency(std::string_view what) {
  return DerivedError::input(format_message<DerivedMessage::MissingDependency>(what));
}

tl::expected<DerivedComputedFields, DerivedError> compute_derived_fields_generic(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    std::span<const DerivedRecipe> recipes) {
  const Needs need = needs_of(recipes);
  const std::size_t nx = surface.nx, ny = surface.ny, n = nx * ny;
  if (nx == 0 || ny == 0)
    return tl::unexpected(DerivedError::core(velmora_core::VelmoraError::invalid_grid_shape(nx, ny)));
  F out;

  // Volume shape.
  std::optional<Shape> shape;
  if (need.height_agl) {
    const std::size_t nz = pressure.pressure_levels_hpa.size();
    if (nz == 0) return tl::unexpected(calc_error(velmora_calc::CalcError::length_mismatch("nz", 1, 0)));
    shape = Shape{nx, ny, nz};
  }

  // Thermodynamic volume (Pa).
  std::optional<std::vector<double>> thermo_pa;
  if (need.thermo_volume) {
    thermo_pa = pressure.pressure_3d_pa ? *pressure.pressure_3d_pa
                                        : velmora_volumes::broadcast_levels_pa(pressure.pressure_levels_hpa, n);
  }

  // Height above ground, growing by at least 1 m per level.
  std::optional<std::vector<double>> height_agl;
  if (need.height_agl) {
    if (!shape) return tl::unexpected(missing_dependency("volume shape for height_agl"));
    auto h = height_above_ground_m(pressure.gh_m_3d, surface.orog_m, n, shape->nz);
    if (!h) return tl::unexpected(std::move(h.error()));
    height_agl = std::move(*h);
  }

  const velmora_calc::SurfaceInputs surf = surface_inputs(surface);
  auto volume_inputs = [&]() -> tl::expected<velmora_calc::ThermoVolumeInputs, DerivedError> {
    if (!thermo_pa) return tl::unexpected(missing_dependency("pressure volume for derived thermodynamics"));
    if (!height_agl) return tl::unexpected(missing_dependency("height_agl for derived thermodynamics"));
    if (!shape) return tl::unexpected(missing_dependency("volume shape for derived thermodynamics"));
    return velmora_calc::ThermoVolumeInputs{*thermo_pa,  pressure.temperature_c_3d, pressure.qvapor_kgkg_3d,
                                            *height_agl, pressure.u_ms_3d,          pressure.v_ms_3d,
                                            shape->nz};
  };
  // The wind layers start at the ground: the 10 m wind at 0 m, then the levels above the
  // surface pressure (velmora_calc::SurfaceWindInputs).
  std::vector<double> levels_pa;
  auto wind_inputs = [&]() -> tl::expected<velmora_calc::SurfaceWindInputs, DerivedError> {
    if (!shape) return tl::unexpected(missing_dependency("volume shape for wind diagnostics"));
    if (!height_agl) return tl::unexpected(missing_dependency("height_agl for wind diagnostics"));
    if (!pressure.pressure_3d_pa && levels_pa.empty())
      for (double level : pressure.pressure_levels_hpa) levels_pa.push_back(level * 100.0);
    return velmora_calc::SurfaceWindInputs{{pressure.u_ms_3d, pressure.v_ms_3d, *height_agl, nx, ny, shape->nz},
                                           pressure.pressure_3d_pa ? Slice(*pressure.pressure_3d_pa) : Slice(levels_pa),
                                           surface.psfc_pa,
                                           surface.u10_ms,
                                           surface.v10_ms};
  };

  // Parcels.
  std::optional<velmora_calc::CapeCinOutputs> sb, ml, mu;
  const std::pair<bool, velmora_core::ParcelKind> parcel_order[] = {
      {need.sb_parcel, velmora_core::ParcelKind::SurfaceBased},
      {need.ml_parcel, velmora_core::ParcelKind::MixedLayer},
      {need.mu_parcel, velmora_core::ParcelKind::MostUnstable}};
  std::vector<velmora_core::ParcelKind> kinds;
  for (const auto& [wanted, kind] : parcel_order)
    if (wanted) kinds.push_back(kind);
  if (!kinds.empty()) {
    // One pass for every wanted kind: each column's profile is built once and a parcel that
    // starts where an earlier kind's did takes its result.
    auto volume = volume_inputs();
    if (!volume) return tl::unexpected(volume.error());
    auto results = velmora_calc::severe::compute_cape_cin_kinds(nx, ny, *volume, surf, kinds);
    if (!results) return tl::unexpected(calc_error(results.error()));
    for (std::size_t i = 0; i < kinds.size(); ++i)
      (kinds[i] == velmora_core::ParcelKind::SurfaceBased ? sb
       : kinds[i] == velmora_core::ParcelKind::MixedLayer ? ml
                                                          : mu) = std::move((*results)[i]);
  }
  if (sb) {
    out.sbcape_jkg = sb->cape_jkg;
    out.sbcin_jkg = sb->cin_jkg;
    out.sblcl_m = sb->lcl_m;
  }
  if (ml) {
    out.mlcape_jkg = std::move(ml->cape_jkg);
    out.mlcin_jkg = std::move(ml->cin_jkg);
  }
  if (mu) {
    out.mucape_jkg = mu->cape_jkg;
    out.mucin_jkg = mu->cin_jkg;
  }

  // DCAPE, the lifted index and the 0-3 km lapse rate from one pass over the surface columns.
  if (need.dcape || need.lifted_index || need.lapse_0_3km) {
    auto volume = volume_inputs();
    if (!volume) return tl::unexpected(volume.error());
    auto columns = velmora_calc::derived::compute_surface_column_diagnostics(
        nx, ny, *volume, surf, {need.dcape, need.lifted_index, need.lapse_0_3km});
    if (!columns) return tl::unexpected(calc_error(columns.error()));
    if (columns->dcape_jkg) out.dcape_jkg = std::move(*columns->dcape_jkg);
    if (columns->lifted_index_c) out.lifted_index_c = std::move(*columns->lifted_index_c);
    if (columns->lapse_rate_0_3km_cpkm) out.lapse_rate_0_3km_cpkm = std::move(*columns->lapse_rate_0_3km_cpkm);
  }

  if (need.surface_thermo) {
    if (auto filled = fill_surface_thermo(surface, recipes, surf, out); !filled) return tl::unexpected(filled.error());
  }

  // Column diagnostics.
  if (need.lapse_700_500) {
    auto volume = volume_inputs();
    if (!volume) return tl::unexpected(volume.error());
    auto lapse = velmora_calc::derived::compute_lapse_rate_700_500(nx, ny, *volume);
    if (!lapse) return tl::unexpected(calc_error(lapse.error()));
    out.lapse_rate_700_500_cpkm = std::move(*lapse);
  }

  // Wind diagnostics.
  std::optional<Grid> shear_01, shear_06, srh_01, srh_03;
  if (need.shear_01 || need.shear_06 || need.srh_01 || need.srh_03) {
    auto wind = wind_inputs();
    if (!wind) return tl::unexpected(wind.error());
    auto grids = velmora_calc::derived::compute_surface_wind_diagnostics(
        *wind, surface.lat_deg, {need.shear_01, need.shear_06, need.srh_01, need.srh_03});
    if (!grids) return tl::unexpected(calc_error(grids.error()));
    shear_01 = std::move(grids->shear_01km_ms);
    shear_06 = std::move(grids->shear_06km_ms);
    srh_01 = std::move(grids->srh_01km_m2s2);
    srh_03 = std::move(grids->srh_03km_m2s2);
  }
  if (shear_01) {
    multiply_in_place(*shear_01, kKnotsPerMs);
    out.shear_01km_kt = std::move(*shear_01);
  }
  if (shear_06) out.shear_06km_kt = multiplied(*shear_06, kKnotsPerMs);
  if (srh_01) out.srh_01km_m2s2 = *srh_01;
  if (srh_03) out.srh_03km_m2s2 = *srh_03;

  // Composites.
  if (need.ehi_01) {
    auto parcel = require_option_ref(sb, "surface-based CAPE/CIN outputs for EHI 0-1 km");
    if (!parcel) return tl::unexpected(parcel.error());
    auto srh = require_option_ref(srh_01, "0-1 km SRH for EHI 0-1 km");
    if (!srh) return tl::unexpected(srh.error());
    auto ehi = velmora_calc::derived::compute_ehi_01km(nx, ny, (*parcel)->cape_jkg, **srh);
    if (!ehi) return tl::unexpected(calc_error(ehi.error()));
    out.ehi_01km = std::move(*ehi);
  }
  if (need.ehi_03) {
    auto parcel = require_option_ref(sb, "surface-based CAPE/CIN outputs for EHI 0-3 km");
    if (!parcel) return tl::unexpected(parcel.error());
    auto srh = require_option_ref(srh_03, "0-3 km SRH for EHI 0-3 km");
    if (!srh) return tl::unexpected(srh.error());
    auto ehi = velmora_calc::derived::compute_ehi_01km(nx, ny, (*parcel)->cape_jkg, **srh);
    if (!ehi) return tl::unexpected(calc_error(ehi.error()));
    out.ehi_03km = std::move(*ehi);
  }
  if (need.stp) {
    auto parcel = require_option_ref(sb, "surface-based CAPE/CIN outputs for STP fixed");
    if (!parcel) return tl::unexpected(parcel.error());
    auto srh = require_option_ref(srh_01, "0-1 km SRH for STP fixed");
    if (!srh) return tl::unexpected(srh.error());
    auto shear = require_option_ref(shear_06, "0-6 km shear for STP fixed");
    if (!shear) return tl::unexpected(shear.error());
    auto stp = velmora_calc::severe::compute_stp_fixed(nx, ny, {(*parcel)->cape_jkg, (*parcel)->lcl_m, **srh, **shear});
    if (!stp) return tl::unexpected(calc_error(stp.error()));
    out.stp_fixed = std::move(*stp);
  }
  if (need.scp) {
    auto parcel = require_option_ref(mu, "most-unstable CAPE/CIN outputs for SCP proxy");
    if (!parcel) return tl::unexpected(parcel.error());
    auto srh = require_option_ref(srh_03, "0-3 km SRH for SCP proxy");
    if (!srh) return tl::unexpected(srh.error());
    auto shear = require_option_ref(shear_06, "0-6 km shear for SCP proxy");
    if (!shear) return tl::unexpected(shear.error());
    auto scp = velmora_calc::severe::compute_scp_effective(nx, ny, {(*parcel)->cape_jkg, **srh, **shear});
    if (!scp) return tl::unexpected(calc_error(scp.error()));
    out.scp_mu_03km_06km_proxy = std::move(*scp);
  }

  // Advection at 700 and 850 hPa, per hour.
  if (need.spacing) {
    auto spacing = estimate_grid_spacing_m(surface);
    if (!spacing) return tl::unexpected(calc_error(spacing.error()));
    const std::tuple<bool, double, const char*, std::optional<Grid>*, std::optional<Grid>*> levels[] = {
        {need.advection_700, 700.0, "700", &out.temperature_advection_700mb_cph, &out.below_ground_700mb},
        {need.advection_850, 850.0, "850", &out.temperature_advection_850mb_cph, &out.below_ground_850mb}};
    for (const auto& [wanted, level_hpa, label, slot, ground_slot] : levels) {
      if (!wanted) continue;
      auto t = pressure_level_slice_or_interp(pressure, pressure.temperature_c_3d, n, level_hpa);
      if (!t)
        return tl::unexpected(DerivedError::input(format_message<DerivedMessage::MissingSlice>(label, "temperature")));
      auto u = pressure_level_slice_or_interp(pressure, pressure.u_ms_3d, n, level_hpa);
      if (!u) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::MissingSlice>(label, "u-wind")));
      auto v = pressure_level_slice_or_interp(pressure, pressure.v_ms_3d, n, level_hpa);
      if (!v) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::MissingSlice>(label, "v-wind")));
      auto advection = velmora_calc::derived::compute_temperature_advection_rows(
          {*t, *u, *v, spacing->dx_row_m, nx, ny, spacing->dy_m});
      if (!advection) return tl::unexpected(calc_error(advection.error()));
      multiply_in_place(*advection, 3600.0);
      // Under the ground the model's level is extrapolated: no value of it is drawn there.
      const std::vector<std::uint8_t> ground = advection_ground(surface.psfc_pa, level_hpa, nx, ny);
      Grid ground_flags(n, 0.0);
      for (std::size_t p = 0; p < n; ++p) {
        if (ground[p] == 0) continue;
        (*advection)[p] = std::numeric_limits<double>::quiet_NaN();
        ground_flags[p] = 1.0;
      }
      fill_pole_rows(*advection, ground, surface.lat_deg, nx, ny);
      *slot = std::move(*advection);
      *ground_slot = std::move(ground_flags);
    }
  }
  return out;
}

tl::expected<DerivedComputedFields, DerivedError> compute_surface_only_derived_fields(
    const velmora_volumes::SurfaceFields& surface, std::span<const DerivedRecipe> recipes) {
  if (derived_compute_recipes_need_pressure(recipes))
    return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::SurfaceOnlyGotPressureRecipe>()));
  const Needs need = needs_of(recipes);
  if (surface.nx == 0 || surface.ny == 0)
    return tl::unexpected(DerivedError::core(velmora_core::VelmoraError::invalid_grid_shape(surface.nx, surface.ny)));
  F out;
  if (need.surface_thermo) {
    if (auto filled = fill_surface_thermo(surface, recipes, surface_inputs(surface), out); !filled)
      return tl::unexpected(filled.error());
  }
  return out;
}

tl::expected<std::vector<float>, DerivedError> computed_surface_v10(const DerivedComputedFields& fields) {
  if (!fields.surface_v10_ms)
    return tl::unexpected(DerivedError::input(
        format_message<DerivedMessage::FieldNotComputed>("surface_v10_ms", "theta_e_2m_10m_winds")));
  std::vector<float> knots;
  knots.reserve(fields.surface_v10_ms->size());
  for (double value : *fields.surface_v10_ms) knots.push_back(static_cast<float>(value * kKnotsPerMs));
  return knots;
}

}  // namespace velmora_products::derived
