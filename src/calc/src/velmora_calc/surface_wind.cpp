// The surface-based wind layers: bulk shear, storm-relative helicity and the storm motion they
// use, each computed on a column that starts at the ground. A point's column is its 10 m wind at
// 0 m above ground, then the isobaric levels above its surface pressure in upward order; a level
// at or above the surface pressure lies under the ground and takes no part, whatever it holds.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <limits>

#include "calvane/wind.hpp"
#include "checks.hpp"
#include "trevan_math/composite.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/severe.hpp"

namespace velmora_calc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct WindColumn {
  std::vector<double> h, u, v;
};

WindColumn& wind_column_scratch() {
  thread_local WindColumn col;
  return col;
}

// Fills `col` with point c's surface-based column and returns true, or returns false when the
// point has no surface entry (its surface pressure or 10 m wind is not finite) or, in a volume
// with levels, no level joins it (every level missing there: no shear or helicity to tell, not
// a calm layer). A level joins
// when all its values are finite and it lies above the last entry in both pressure and height
// (so the first one above the surface pressure and above 0 m); levels stored top first are
// walked from the bottom.
bool build_surface_wind_column(const SurfaceWindInputs& in, std::size_t c, WindColumn& col) {
  col.h.clear();
  col.u.clear();
  col.v.clear();
  const double ps = in.psfc_pa[c], u0 = in.u10_ms[c], v0 = in.v10_ms[c];
  if (!std::isfinite(ps) || !std::isfinite(u0) || !std::isfinite(v0)) return false;
  col.h.push_back(0.0);
  col.u.push_back(u0);
  col.v.push_back(v0);
  const WindVolumeInputs& w = in.wind;
  const std::size_t nz = w.nz, plane = w.nx * w.ny;
  if (nz == 0) return true;
  const bool level_list = in.pressure_pa.size() == nz;
  auto pressure_at = [&](std::size_t k) { return level_list ? in.pressure_pa[k] : in.pressure_pa[k * plane + c]; };
  const bool bottom_up = !(pressure_at(0) < pressure_at(nz - 1));
  double last_p = ps;
  for (std::size_t step = 0; step < nz; ++step) {
    const std::size_t k = bottom_up ? step : nz - 1 - step;
    const std::size_t idx = k * plane + c;
    const double p = pressure_at(k), h = w.height_agl_3d_m[idx], u = w.u_3d_ms[idx], v = w.v_3d_ms[idx];
    if (!std::isfinite(p) || !std::isfinite(h) || !std::isfinite(u) || !std::isfinite(v)) continue;
    if (!(p < last_p && h > col.h.back())) continue;
    last_p = p;
    col.h.push_back(h);
    col.u.push_back(u);
    col.v.push_back(v);
  }
  return col.h.size() > 1;
}

template <class Fn>
void for_each_point(std::size_t count, Fn&& fn) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) fn(c);
  });
}

// The bulk wind difference (m/s) over 0..top_m above ground of one column.
double column_shear(const WindColumn& col, double top_m) noexcept {
  namespace composite = trevan_math::composite;
  const double du = composite::interp_at_height(col.h, col.u, top_m) - composite::interp_at_height(col.h, col.u, 0.0);
  const double dv = composite::interp_at_height(col.h, col.v, top_m) - composite::interp_at_height(col.h, col.v, 0.0);
  return std::sqrt(du * du + dv * dv);
}

}  // namespace

namespace derived {

tl::expected<SurfaceWindGrids, CalcError> compute_surface_wind_diagnostics(const SurfaceWindInputs& in, Slice lat,
                                                                           SurfaceWindWants wants) {
  if (auto e = detail::check_surface_wind(in)) return tl::make_unexpected(*e);
  const std::size_t plane = in.wind.nx * in.wind.ny;
  if (wants.srh_01km || wants.srh_03km) {
    if (auto e = detail::first_mismatch({{"lat_deg", lat.size(), plane}})) return tl::make_unexpected(*e);
  }
  SurfaceWindGrids out;
  if (wants.shear_01km) out.shear_01km_ms.emplace(plane, kNaN);
  if (wants.shear_06km) out.shear_06km_ms.emplace(plane, kNaN);
  if (wants.srh_01km) out.srh_01km_m2s2.emplace(plane, kNaN);
  if (wants.srh_03km) out.srh_03km_m2s2.emplace(plane, kNaN);
  if (!wants.shear_01km && !wants.shear_06km && !wants.srh_01km && !wants.srh_03km) return out;
  for_each_point(plane, [&](std::size_t c) {
    WindColumn& col = wind_column_scratch();
    if (!build_surface_wind_column(in, c, col)) return;
    if (out.shear_01km_ms) (*out.shear_01km_ms)[c] = column_shear(col, 1000.0);
    if (out.shear_06km_ms) (*out.shear_06km_ms)[c] = column_shear(col, 6000.0);
    // The right mover north of the equator, the left mover (sign turned) south of it.
    const bool south = (out.srh_01km_m2s2 || out.srh_03km_m2s2) && std::isfinite(lat[c]) && lat[c] < 0.0;
    auto srh = [&](double depth) {
      const double value = trevan_math::composite::compute_srh_column_for_motion(col.h, col.u, col.v, depth, south);
      return south ? -value : value;
    };
    if (out.srh_01km_m2s2) (*out.srh_01km_m2s2)[c] = srh(1000.0);
    if (out.srh_03km_m2s2) (*out.srh_03km_m2s2)[c] = srh(3000.0);
  });
  return out;
}

}  // namespace derived

namespace severe {

tl::expected<WindDiagnosticsBundle, CalcError> compute_surface_wind_diagnostics_bundle(const SurfaceWindInputs& in) {
  if (auto e = detail::check_surface_wind(in)) return tl::make_unexpected(*e);
  const std::size_t plane = in.wind.nx * in.wind.ny;
  WindDiagnosticsBundle out{Grid(plane, kNaN), Grid(plane, kNaN), Grid(plane, kNaN)};
  for_each_point(plane, [&](std::size_t c) {
    WindColumn& col = wind_column_scratch();
    if (!build_surface_wind_column(in, c, col)) return;
    out.srh_01km_m2s2[c] = calvane::severe::grid::compute_srh_column(col.h, col.u, col.v, 1000.0);
    out.srh_03km_m2s2[c] = calvane::severe::grid::compute_srh_column(col.h, col.u, col.v, 3000.0);
    const double du = calvane::severe::grid::interp_at_height(col.h, col.u, 6000.0) - col.u.front();
    const double dv = calvane::severe::grid::interp_at_height(col.h, col.v, 6000.0) - col.v.front();
    out.shear_06km_ms[c] = std::sqrt(du * du + dv * dv);
  });
  return out;
}

}  // namespace severe
}  // namespace velmora_calc
