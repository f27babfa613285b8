/*
 * Computes gridded derived fields (column instability indices, lapse rates, shear, helicity,
 * advection, EHI and near-surface thermodynamics) from flat volume and surface arrays, where
 * volume values sit at index k * plane + c for level k and point c. Each entry checks the input
 * lengths first and returns the first mismatch as a CalcError before allocating anything. The
 * column diagnostics build one surface-augmented column per point in thread-local scratch and run
 * over points in parallel, each point writing only its own output cell. The wind and advection
 * entries hand checked inputs straight to trevan_math, and the surface thermo entries all share
 * one serial pass that fills ten grids.
 */
#include "velmora_calc/derived.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>

#include "calvane/atmo.hpp"
#include "checks.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/dynamics.hpp"
#include "trevan_math/thermo.hpp"
#include "velmora_core/physics.hpp"

namespace velmora_calc::derived {
namespace {

using detail::first_mismatch;
namespace thermo = trevan_math::thermo;
namespace physics = velmora_core::physics;
// Marks points with no value; output grids are pre-filled with it, so any point a diagnostic skips
// stays NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Splits [0, count) into TBB ranges that may run concurrently, so `fn` is called from several
// threads at once with distinct c; callers here keep that sound by writing only out[c] and using
// thread-local scratch.
template <class Fn>
void for_each_point(std::size_t count, Fn&& fn) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) fn(c);
  });
}

// Dewpoint (C) from a mixing ratio floored at 0, vapour pressure floored at 1e-10 hPa. A
// missing mixing ratio or pressure (NaN) gives no dewpoint: a value missing from the file is not
// bone-dry air.
double column_dewpoint(double w, double p_hpa) noexcept {
  // A negative mixing ratio is clamped to 0, while NaN fails `w < 0.0` and passes through
  // unchanged, which keeps a missing value missing.
  const double wf = w < 0.0 ? 0.0 : w;
  double e = physics::vapour_pressure_from_mixing_ratio(wf, p_hpa, physics::kEpsilonRounded);
  // Bone-dry air (w = 0) gives e = 0, which reaches magnus_dewpoint_c as 1e-10 hPa instead; NaN
  // fails this comparison and stays NaN.
  if (e < 1e-10) e = 1e-10;
  return physics::magnus_dewpoint_c(e);
}

using detail::check_surface;
using detail::check_wind;

// The whole volume, pressure included (per point), each plane * nz values.
std::optional<CalcError> check_volume(std::size_t plane, const ThermoVolumeInputs& v) {
  // Unlike the ECAPE entry, these diagnostics need pressure per point: a level list of nz values
  // is reported as a mismatch of "pressure_pa".
  if (auto e = first_mismatch({{"pressure_pa", v.pressure_pa.size(), plane * v.nz}})) return e;
  return detail::check_volume_fields(plane, v);
}

std::optional<CalcError> check_volume_and_surface(std::size_t plane, const ThermoVolumeInputs& v,
                                                  const SurfaceInputs& s) {
  // The volume is checked before the surface, so a volume mismatch is reported even when the
  // surface fields are also wrong.
  if (auto e = check_volume(plane, v)) return e;
  return check_surface(plane, s);
}

// Surface-augmented column of one point (hPa, C, C, m above ground): the surface
// entry, then every level above ground in volume order. Levels at or above the
// surface pressure lie below ground; the surface entry stands in for them.
struct SurfaceColumn {
  // Four parallel vectors of equal length; index 0 is always the surface entry at height 0.
  std::vector<double> p, t, td, h;
};

// Each level is tested on its own, not cut off at the first one above ground. Example: surface
// 1000 hPa and levels 1013, 985, 950 hPa give the column p = 1000, 985, 950, since 1013 >= 1000 is
// dropped. The order of the volume is kept as given; nothing here sorts it.
void build_surface_column(const ThermoVolumeInputs& v, const SurfaceInputs& s, std::size_t plane, std::size_t c,
                          SurfaceColumn& col) {
  // Clearing keeps each vector's capacity, so a thread reusing its scratch does not reallocate for
  // every point.
  col.p.clear();
  col.t.clear();
  col.td.clear();
  col.h.clear();
  // Pa to hPa; the surface pressure is both the column's first entry and the cutoff for
  // below-ground levels.
  const double ps = s.psfc_pa[c] / 100.0;
  col.p.push_back(ps);
  col.t.push_back(s.t2_k[c] - physics::kZeroCelsiusK);
  col.td.push_back(column_dewpoint(s.q2_kgkg[c], ps));
  col.h.push_back(0.0);
  for (std::size_t k = 0; k < v.nz; ++k) {
    const std::size_t idx = k * plane + c;
    const double p = v.pressure_pa[idx] / 100.0;
    if (p >= ps) continue;
    col.p.push_back(p);
    col.t.push_back(v.temperature_c[idx]);
    col.td.push_back(column_dewpoint(v.qvapor_kgkg[idx], p));
    col.h.push_back(v.height_agl_m[idx]);
  }
}

// One column per thread, so concurrent points never share scratch; its contents stay valid only
// until that thread's next build_surface_column.
SurfaceColumn& column_scratch() {
  thread_local SurfaceColumn col;
  return col;
}

// Checks the inputs, then gives each point the value `fn` computes from its
// surface-augmented column (NaN where it finds none).
template <class Fn>
tl::expected<Grid, CalcError> from_surface_columns(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                                   const SurfaceInputs& s, Fn&& fn) {
  const std::size_t plane = nx * ny;
  if (auto e = check_volume_and_surface(plane, v, s)) return tl::make_unexpected(*e);
  // Pre-filled with NaN so that every cell is defined even where `fn` returns NaN.
  Grid out(plane, kNaN);
  for_each_point(plane, [&](std::size_t c) {
    SurfaceColumn& col = column_scratch();
    build_surface_column(v, s, plane, c, col);
    out[c] = fn(col);
  });
  return out;
}

// x, or f where x is below it; a missing value (NaN) stays missing: no value, not the floor.
double floor_at(double x, double f) noexcept { return x > f || std::isnan(x) ? x : f; }
// A NaN fails both comparisons and comes back unchanged.
double clip(double x, double lo, double hi) noexcept {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace

namespace {

double dcape_of(const SurfaceColumn& col) {
  // At least the surface plus two levels are needed; any non-finite pressure, temperature or
  // dewpoint in the column gives NaN instead of reaching downdraft_cape. Heights are not checked
  // because DCAPE does not read them.
  if (col.p.size() <= 2) return kNaN;
  for (std::size_t k = 0; k < col.p.size(); ++k) {
    if (!std::isfinite(col.p[k]) || !std::isfinite(col.t[k]) || !std::isfinite(col.td[k])) return kNaN;
  }
  return thermo::downdraft_cape(col.p, col.t, col.td);
}

double lifted_index_of(const SurfaceColumn& col) {
  // The column must span 500 hPa: surface at or below it and top at or above it. Example: surface
  // 1000 hPa and top 200 hPa is computed; a surface at 480 hPa over high ground gives NaN.
  if (col.p.front() >= 500.0 && col.p.back() <= 500.0) return thermo::lifted_index(col.p, col.t, col.td);
  return kNaN;
}

// Surface temperature minus temperature at 3000 m, over 3 km, in degrees C per km, with the 3 km
// value linearly interpolated between the first level pair that brackets it. Example: t[0] = 25,
// levels 10 C at 2500 m and 4 C at 3500 m give f = 0.5, t3 = 7 and a rate of (25 - 7) / 3 = 6
// C/km.
double lapse_rate_0_3km_of(const SurfaceColumn& col) {
  const std::vector<double>& h = col.h;
  const std::vector<double>& t = col.t;
  if (h[0] > 3000.0 || h.back() < 3000.0) return kNaN;
  for (std::size_t k = 0; k + 1 < h.size(); ++k) {
    if (h[k] <= 3000.0 && 3000.0 <= h[k + 1]) {
      const double dh = h[k + 1] - h[k];
      // Two levels at the same height would divide by zero; f = 0 then takes the lower level's
      // temperature.
      const double f = std::fabs(dh) < 2.220446049250313e-16 ? 0.0 : (3000.0 - h[k]) / dh;
      const double t3 = t[k] + (t[k + 1] - t[k]) * f;
      return (t[0] - t3) / 3.0;
    }
  }
  // Reached when NaN heights make every bracketing comparison false.
  return kNaN;
}

}  // namespace

tl::expected<Grid, CalcError> compute_dcape(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                            const SurfaceInputs& s) {
  return from_surface_columns(nx, ny, v, s, dcape_of);
}

tl::expected<Grid, CalcError> compute_lifted_index(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                                   const SurfaceInputs& s) {
  return from_surface_columns(nx, ny, v, s, lifted_index_of);
}

tl::expected<Grid, CalcError> compute_lapse_rate_0_3km(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v,
                                                       const SurfaceInputs& s) {
  return from_surface_columns(nx, ny, v, s, lapse_rate_0_3km_of);
}

// Builds each point's column once and runs only the requested diagnostics on it; grids not
// requested stay empty optionals in the result.
tl::expected<SurfaceColumnGrids, CalcError> compute_surface_column_diagnostics(std::size_t nx, std::size_t ny,
                                                                               const ThermoVolumeInputs& v,
                                                                               const SurfaceInputs& s,
                                                                               SurfaceColumnWants wants) {
  const std::size_t plane = nx * ny;
  if (auto e = check_volume_and_surface(plane, v, s)) return tl::make_unexpected(*e);
  SurfaceColumnGrids out;
  if (wants.dcape) out.dcape_jkg.emplace(plane, kNaN);
  if (wants.lifted_index) out.lifted_index_c.emplace(plane, kNaN);
  if (wants.lapse_rate_0_3km) out.lapse_rate_0_3km_cpkm.emplace(plane, kNaN);
  // With nothing requested the point loop is skipped entirely, and the checks above still run.
  if (!wants.dcape && !wants.lifted_index && !wants.lapse_rate_0_3km) return out;
  for_each_point(plane, [&](std::size_t c) {
    SurfaceColumn& col = column_scratch();
    build_surface_column(v, s, plane, c, col);
    if (out.dcape_jkg) (*out.dcape_jkg)[c] = dcape_of(col);
    if (out.lifted_index_c) (*out.lifted_index_c)[c] = lifted_index_of(col);
    if (out.lapse_rate_0_3km_cpkm) (*out.lapse_rate_0_3km_cpkm)[c] = lapse_rate_0_3km_of(col);
  });
  return out;
}

// Lapse rate between 700 and 500 hPa from virtual temperature. For each point, the first adjacent
// level pair bracketing a target pressure (in either order) is found, and virtual temperature and
// height are interpolated linearly in pressure. Example: Tv 5 at 3000 m and -15 at 5700 m give dz
// = 2.7 km and 20 / 2.7 ≈ 7.4 per km.
tl::expected<Grid, CalcError> compute_lapse_rate_700_500(std::size_t nx, std::size_t ny, const ThermoVolumeInputs& v) {
  const std::size_t plane = nx * ny;
  if (auto e = check_volume(plane, v)) return tl::make_unexpected(*e);
  Grid out(plane, kNaN);
  const std::size_t nz = v.nz;
  for_each_point(plane, [&](std::size_t c) {
    auto at = [&](std::size_t k, double target, double& tv_out, double& z_out) {
      // Called only with k >= 1, so k - 1 is a valid level.
      const std::size_t i0 = (k - 1) * plane + c, i1 = k * plane + c;
      const double p0 = v.pressure_pa[i0] / 100.0, p1 = v.pressure_pa[i1] / 100.0;
      const double tv0 =
          thermo::virtual_temperature_approx(p0, v.temperature_c[i0], column_dewpoint(v.qvapor_kgkg[i0], p0));
      const double tv1 =
          thermo::virtual_temperature_approx(p1, v.temperature_c[i1], column_dewpoint(v.qvapor_kgkg[i1], p1));
      const double f = (target - p0) / (p1 - p0);
      tv_out = tv0 + (tv1 - tv0) * f;
      z_out = v.height_agl_m[i0] + (v.height_agl_m[i1] - v.height_agl_m[i0]) * f;
    };
    auto find = [&](double target, double& tv, double& z) {
      for (std::size_t k = 1; k < nz; ++k) {
        const double a = v.pressure_pa[(k - 1) * plane + c] / 100.0, b = v.pressure_pa[k * plane + c] / 100.0;
        if ((a >= target && target >= b) || (a <= target && target <= b)) {
          at(k, target, tv, z);
          return true;
        }
      }
      return false;
    };
    double tv7, z7, tv5, z5;
    // The 500 hPa search runs only if 700 hPa was found; with nz below 2 neither loop runs and the
    // point stays NaN.
    if (!find(700.0, tv7, z7) || !find(500.0, tv5, z5)) return;
    const double dz = (z5 - z7) / 1000.0;
    // A zero or negative thickness (500 hPa not above 700 hPa) leaves the point NaN.
    if (dz > 0.0) out[c] = (tv7 - tv5) / dz;
  });
  return out;
}

tl::expected<Grid, CalcError> compute_shear_01km(const WindVolumeInputs& w) {
  if (auto e = check_wind(w)) return tl::make_unexpected(*e);
  // Bulk shear over the 0 to 1000 m above-ground layer.
  return trevan_math::composite::compute_shear(w.u_3d_ms, w.v_3d_ms, w.height_agl_3d_m, w.nx, w.ny, w.nz, 0.0, 1000.0);
}

tl::expected<Grid, CalcError> compute_shear_06km(const WindVolumeInputs& w) {
  if (auto e = check_wind(w)) return tl::make_unexpected(*e);
  // Same as compute_shear_01km but over 0 to 6000 m.
  return trevan_math::composite::compute_shear(w.u_3d_ms, w.v_3d_ms, w.height_agl_3d_m, w.nx, w.ny, w.nz, 0.0, 6000.0);
}

namespace {
// Latitude must give one value per horizontal point; depth is in metres above ground, passed as
// 1000 or 3000 by the two entries below.
tl::expected<Grid, CalcError> srh_hemispheric(const WindVolumeInputs& w, Slice lat, double depth) {
  if (auto e = check_wind(w)) return tl::make_unexpected(*e);
  if (auto e = first_mismatch({{"lat_deg", lat.size(), w.nx * w.ny}})) return tl::make_unexpected(*e);
  return trevan_math::composite::compute_srh_hemispheric(w.u_3d_ms, w.v_3d_ms, w.height_agl_3d_m, lat, w.nx, w.ny, w.nz,
                                                         depth);
}
}  // namespace

tl::expected<Grid, CalcError> compute_srh_01km_hemispheric(const WindVolumeInputs& w, Slice lat) {
  return srh_hemispheric(w, lat, 1000.0);
}

tl::expected<Grid, CalcError> compute_srh_03km_hemispheric(const WindVolumeInputs& w, Slice lat) {
  return srh_hemispheric(w, lat, 3000.0);
}

tl::expected<Grid, CalcError> compute_temperature_advection_700mb(const AdvectionInputs& in) {
  const std::size_t n = in.nx * in.ny;
  if (auto e = first_mismatch({{"temperature_2d", in.temperature_2d.size(), n},
                               {"u_2d_ms", in.u_2d_ms.size(), n},
                               {"v_2d_ms", in.v_2d_ms.size(), n}}))
    return tl::make_unexpected(*e);
  // Uses one grid spacing dx, dy for the whole grid.
  return trevan_math::dynamics::advection(in.temperature_2d, in.u_2d_ms, in.v_2d_ms, in.nx, in.ny, in.dx, in.dy);
}

// Like compute_temperature_advection_700mb, but with one x spacing per row (ny values) for grids
// whose x spacing changes with row.
tl::expected<Grid, CalcError> compute_temperature_advection_rows(const AdvectionRowInputs& in) {
  const std::size_t n = in.nx * in.ny;
  if (auto e = first_mismatch({{"temperature_2d", in.temperature_2d.size(), n},
                               {"u_2d_ms", in.u_2d_ms.size(), n},
                               {"v_2d_ms", in.v_2d_ms.size(), n},
                               {"dx_row_m", in.dx_row_m.size(), in.ny}}))
    return tl::make_unexpected(*e);
  return trevan_math::dynamics::advection_rows(in.temperature_2d, in.u_2d_ms, in.v_2d_ms, in.nx, in.ny, in.dx_row_m,
                                               in.dy);
}

tl::expected<Grid, CalcError> compute_ehi_01km(std::size_t nx, std::size_t ny, Slice cape, Slice srh) {
  const std::size_t n = nx * ny;
  if (auto e = first_mismatch({{"cape_jkg", cape.size(), n}, {"srh", srh.size(), n}})) return tl::make_unexpected(*e);
  Grid out(n);
  // Example: CAPE 2000 J/kg and SRH 320 give 2000 * 320 / 160000 = 4.0. A NaN input makes that
  // cell NaN.
  for (std::size_t c = 0; c < n; ++c) out[c] = cape[c] * srh[c] / 160000.0;
  return out;
}

tl::expected<SurfaceThermoState, CalcError> compute_surface_thermo_state(std::size_t nx, std::size_t ny,
                                                                         const SurfaceInputs& s) {
  const std::size_t n = nx * ny;
  if (auto e = check_surface(n, s)) return tl::make_unexpected(*e);
  SurfaceThermoState o;
  for (Grid* g : {&o.dewpoint_c, &o.relative_humidity_pct, &o.theta_e_k, &o.wetbulb_c, &o.dewpoint_depression_c,
                  &o.vpd_hpa, &o.fire_weather_composite, &o.heat_index_c, &o.wind_chill_c, &o.apparent_temperature_c})
    g->assign(n, kNaN);
  // Serial loop; every one of the ten grids gets a value at each point, starting from the NaN
  // fill.
  for (std::size_t c = 0; c < n; ++c) {
    const double p = s.psfc_pa[c] / 100.0;
    const double t = s.t2_k[c] - physics::kZeroCelsiusK;
    const double tk = t + physics::kZeroCelsiusK;
    const double speed = std::sqrt(s.u10_ms[c] * s.u10_ms[c] + s.v10_ms[c] * s.v10_ms[c]);
    // 1. Dewpoint.
    const double td = column_dewpoint(s.q2_kgkg[c], p);
    // 2-3. Vapour pressures and relative humidity.
    const double es = thermo::saturation_vapor_pressure(tk) / 100.0;
    // Saturation vapour pressure at the dewpoint is the actual vapour pressure, so ed / es is the
    // relative humidity fraction.
    const double ed = thermo::saturation_vapor_pressure(td + physics::kZeroCelsiusK) / 100.0;
    const double rh = ed / es * 100.0;
    // 4. Equivalent potential temperature (Bolton 1980, eq. 43).
    const double tdk = td + physics::kZeroCelsiusK;
    // Temperature at the lifting condensation level, from temperature and dewpoint in K, used by
    // theta_e below.
    const double tl = 1.0 / (std::log(tk / tdk) / 800.0 + 1.0 / (tdk - 56.0)) + 56.0;
    const double r = physics::mixing_ratio_from_vapour_pressure(ed, p, physics::kEpsilon);
    const double theta_e = tk * std::pow(1000.0 / (p - ed), physics::kKappaDiatomic) * std::pow(tk / tl, 0.28 * r) *
                           std::exp((3036.0 / tl - 1.78) * r * (1.0 + 0.448 * r));
    // 5-7.
    const double wetbulb = thermo::wet_bulb_temperature(p, t, td);
    const double depression = floor_at(t - td, 0.0);
    const double vpd = floor_at(es - ed, 0.0);
    // 8. Fire weather composite.
    const double hh = clip(rh, 0.0, 100.0);
    const double tf = t * 9.0 / 5.0 + 32.0;
    double emc;
    if (hh <= 10.0)
      emc = 0.03229 + 0.281073 * hh - 0.000578 * hh * tf;
    else if (hh <= 50.0)
      emc = 2.22749 + 0.160107 * hh - 0.01478 * tf;
    else
      emc = 21.0606 + 0.005565 * hh * hh - 0.00035 * hh * tf - 0.483199 * hh;
    // Moisture fraction of 30, floored at 0; eta falls from 1 at m = 0 to 0 at m = 1, and a
    // negative fire value from larger m is floored at 0 just below.
    const double m = floor_at(emc / 30.0, 0.0);
    const double eta = 1.0 - 2.0 * m + 1.5 * m * m - 0.5 * m * m * m;
    // m/s to mph: 10 m/s gives about 22.37 mph.
    const double umph = speed * 2.2369362920544;
    double fire = std::sqrt(umph * umph + 1.0) * eta * 10.0 / 3.0;
    if (fire < 0.0) fire = 0.0;
    // When vpd is 0 or NaN (NaN fails `> 0.0`), the deficit is estimated from
    // vapor_pressure_poly(t) and relative humidity, floored at 0.
    const double deficit = vpd > 0.0 ? vpd : floor_at(thermo::vapor_pressure_poly(t) * (1.0 - rh / 100.0), 0.0);
    double hdw = deficit * speed;
    if (hdw < 0.0) hdw = 0.0;
    // Each part is capped at 100 before averaging. Example: hdw 60 and fire 140 give 0.5 * 60 +
    // 0.5 * 100 = 80.
    const double composite = clip(0.5 * (hdw > 100.0 ? 100.0 : hdw) + 0.5 * (fire > 100.0 ? 100.0 : fire), 0.0, 100.0);

    o.dewpoint_c[c] = td;
    o.relative_humidity_pct[c] = rh;
    o.theta_e_k[c] = theta_e;
    o.wetbulb_c[c] = wetbulb;
    o.dewpoint_depression_c[c] = depression;
    o.vpd_hpa[c] = vpd;
    o.fire_weather_composite[c] = composite;
    o.heat_index_c[c] = calvane::atmo::heat_index(t, rh);
    o.wind_chill_c[c] = calvane::atmo::wind_chill_where_defined(t, speed);
    o.apparent_temperature_c[c] = calvane::atmo::apparent_temperature(t, rh, speed);
  }
  return o;
}

// Runs the full surface pass and moves nine of its ten grids out; apparent temperature is computed
// but dropped here.
tl::expected<SurfaceThermoOutputs, CalcError> compute_surface_thermo(std::size_t nx, std::size_t ny,
                                                                     const SurfaceInputs& s) {
  auto st = compute_surface_thermo_state(nx, ny, s);
  if (!st) return tl::make_unexpected(st.error());
  return SurfaceThermoOutputs{std::move(st->dewpoint_c),
                              std::move(st->relative_humidity_pct),
                              std::move(st->theta_e_k),
                              std::move(st->wetbulb_c),
                              std::move(st->dewpoint_depression_c),
                              std::move(st->vpd_hpa),
                              std::move(st->fire_weather_composite),
                              std::move(st->heat_index_c),
                              std::move(st->wind_chill_c)};
}

// Runs the full ten-grid pass and returns only apparent temperature.
tl::expected<Grid, CalcError> compute_2m_apparent_temperature(std::size_t nx, std::size_t ny, const SurfaceInputs& s) {
  auto st = compute_surface_thermo_state(nx, ny, s);
  if (!st) return tl::make_unexpected(st.error());
  return std::move(st->apparent_temperature_c);
}

}  // namespace velmora_calc::derived
