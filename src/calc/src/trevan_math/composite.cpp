/*
 * Computes per-point severe-weather composites from 3-D volumes stored level by level, where level
 * k of point c sits at k*plane + c and plane = nx*ny. It produces CAPE and CIN for one or more
 * parcel kinds, bulk wind shear between two heights, and storm-relative helicity. Each routine
 * runs over the points in parallel with TBB. Every point copies its column into a thread_local
 * scratch, orders it upward, and writes only slot c of its output grids, which start as NaN. The
 * scratch is reused by every column handled on that thread, so a reference to it stays valid only
 * until the next gather there.
 */
#include "trevan_math/composite.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "trevan_math/thermo.hpp"
#include "velmora_core/physics.hpp"

namespace trevan_math::composite {
namespace {

// Marks a point or value with no result; every output grid is pre-filled with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Per-thread buffers for one column: p, t and td serve the thermodynamic column, u and v the wind
// column, and h is shared by both.
struct ColumnScratch {
  std::vector<double> p, t, td, h, u, v;
};

// Being thread_local keeps parallel tasks from sharing buffers, and the vectors keep their
// capacity from point to point, so the repeated resizes do not reallocate.
ColumnScratch& column_scratch() noexcept {
  thread_local ColumnScratch scratch;
  return scratch;
}

// Copies the nz values of point c; for example plane 100, c 7 and nz 3 read indices 7, 107 and
// 207.
void gather(std::span<const double> volume, std::size_t nz, std::size_t plane, std::size_t c,
            std::vector<double>& out) {
  out.resize(nz);
  for (std::size_t k = 0; k < nz; ++k) out[k] = volume[k * plane + c];
}

// The wind column of point c in this thread's scratch, ordered upward (a volume stored top
// down is reversed).
ColumnScratch& wind_column(std::span<const double> u, std::span<const double> v, std::span<const double> h,
                           std::size_t nz, std::size_t plane, std::size_t c) {
  ColumnScratch& s = column_scratch();
  gather(u, nz, plane, c, s.u);
  gather(v, nz, plane, c, s.v);
  gather(h, nz, plane, c, s.h);
  // Only the first and last heights decide the order; a NaN at either end fails the comparison and
  // the column keeps its stored order.
  if (nz > 1 && s.h[0] > s.h[nz - 1]) {
    std::reverse(s.u.begin(), s.u.end());
    std::reverse(s.v.begin(), s.v.end());
    std::reverse(s.h.begin(), s.h.end());
  }
  return s;
}

// The thermodynamic column of point c in this thread's scratch, in the CAPE kernel's units and
// ordered upward (a column whose last pressure exceeds its first is reversed): pressure hPa,
// temperature C, dewpoint C from the mixing ratio at the level's pressure, height m above
// ground. The pressure is a volume like the others, or one list of nz levels for every point.
const ColumnScratch& thermo_column(const CapeCinVolumes& in, std::size_t plane, std::size_t c) {
  ColumnScratch& s = column_scratch();
  const std::size_t nz = in.nz;
  // A pressure span of exactly nz elements is read as one shared level list; any other size is
  // indexed as a full volume.
  const bool level_list = in.pressure_pa.size() == nz;
  s.p.resize(nz);
  s.t.resize(nz);
  s.td.resize(nz);
  s.h.resize(nz);
  for (std::size_t k = 0; k < nz; ++k) {
    const std::size_t idx = k * plane + c;
    // Converts Pa to hPa before the dewpoint below uses this pressure.
    s.p[k] = (level_list ? in.pressure_pa[k] : in.pressure_pa[idx]) / 100.0;
    s.t[k] = in.temperature_c[idx];
    s.td[k] = dewpoint_from_mixing_ratio(in.qvapor_kgkg[idx], s.p[k]);
    s.h[k] = in.height_agl_m[idx];
  }
  // After this the first level holds the highest pressure, which is the lowest level.
  if (nz > 1 && s.p[nz - 1] > s.p[0]) {
    std::reverse(s.p.begin(), s.p.end());
    std::reverse(s.t.begin(), s.t.end());
    std::reverse(s.td.begin(), s.td.end());
    std::reverse(s.h.begin(), s.h.end());
  }
  return s;
}

// Whether a column's surface values are all present and, when it has levels, at least one of
// them holds a pressure, temperature and dewpoint.
bool column_has_data(const ColumnScratch& s, const thermo::SurfaceValues& surface) noexcept {
  if (!std::isfinite(surface.pressure_hpa) || !std::isfinite(surface.temperature_c) ||
      !std::isfinite(surface.dewpoint_c))
    return false;
  // A column with no levels counts as having data once its surface values are complete.
  if (s.p.empty()) return true;
  for (std::size_t k = 0; k < s.p.size(); ++k) {
    if (std::isfinite(s.p[k]) && std::isfinite(s.t[k]) && std::isfinite(s.td[k])) return true;
  }
  return false;
}

// Calls fn once for each index in [0, count), with the ranges split across TBB worker threads; fn
// must write only state owned by its own index.
template <class Fn>
void for_each_point(std::size_t count, Fn&& fn) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) fn(c);
  });
}

}  // namespace

// Returns column (j, i) of a volume with nz levels of ny rows by nx columns, in stored order and
// without reversal.
std::vector<double> extract_column(std::span<const double> volume, std::size_t nz, std::size_t ny, std::size_t nx,
                                   std::size_t j, std::size_t i) {
  std::vector<double> out;
  gather(volume, nz, nx * ny, j * nx + i, out);
  return out;
}

// Linear interpolation in a column whose heights rise; outside that range the end value is held.
// For example h {0, 1000}, v {10, 20} and z 250 give 12.5.
double interp_at_height(std::span<const double> h, std::span<const double> v, double z) noexcept {
  const std::size_t n = h.size();
  if (n == 0 || v.size() < n) return kNaN;
  if (z <= h[0]) return v[0];
  if (z >= h[n - 1]) return v[n - 1];
  for (std::size_t i = 1; i < n; ++i) {
    if (h[i - 1] <= z && z <= h[i]) return v[i - 1] + (v[i] - v[i - 1]) * (z - h[i - 1]) / (h[i] - h[i - 1]);
  }
  // Reached only when no interval brackets z, as with NaN heights between the ends.
  return v[n - 1];
}

double dewpoint_from_mixing_ratio(double w, double p) noexcept {
  // The floors keep a missing value (NaN) missing.
  const double wf = w < 1e-10 ? 1e-10 : w;
  // w is in kg/kg and p in hPa; vapour pressure comes from the floored mixing ratio, then the
  // Magnus dewpoint in C.
  double e = velmora_core::physics::vapour_pressure_from_mixing_ratio(wf, p, velmora_core::physics::kEpsilonRounded);
  if (e < 1e-10) e = 1e-10;
  return velmora_core::physics::magnus_dewpoint_c(e);
}

CapeCinGrids compute_cape_cin(const CapeCinVolumes& in, std::span<const double> psfc_pa, std::span<const double> t2_k,
                              std::span<const double> q2_kgkg, std::size_t nx, std::size_t ny,
                              velmora_core::ParcelKind parcel_kind, std::optional<double> top_m) {
  // Passes a one-element span over parcel_kind and moves out the only set of grids.
  return std::move(compute_cape_cin_kinds(in, psfc_pa, t2_k, q2_kgkg, nx, ny,
                                          std::span<const velmora_core::ParcelKind>(&parcel_kind, 1), top_m)[0]);
}

std::vector<CapeCinGrids> compute_cape_cin_kinds(const CapeCinVolumes& in, std::span<const double> psfc_pa,
                                                 std::span<const double> t2_k, std::span<const double> q2_kgkg,
                                                 std::size_t nx, std::size_t ny,
                                                 std::span<const velmora_core::ParcelKind> kinds,
                                                 std::optional<double> top_m) {
  const std::size_t plane = nx * ny;
  const std::size_t nk = kinds.size();
  std::vector<thermo::ParcelChoice> choices;
  // Every kind receives the same mixed-layer and most-unstable depths.
  for (const auto kind : kinds) choices.push_back({kind, kMixedLayerDepthHpa, kMostUnstableDepthHpa});
  std::vector<CapeCinGrids> out(nk);
  for (auto& grids : out)
    for (auto& g : grids) g.assign(plane, kNaN);
  for_each_point(plane, [&](std::size_t c) {
    const ColumnScratch& s = thermo_column(in, plane, c);
    const double ps = psfc_pa[c] / 100.0;
    // Surface pressure goes from Pa to hPa and the 2 m temperature from K to C; the dewpoint is
    // derived from q2 at that pressure.
    const thermo::SurfaceValues surface{ps, t2_k[c] - thermo::kCelsiusOffset,
                                        dewpoint_from_mixing_ratio(q2_kgkg[c], ps)};
    // A point whose surface values, or every level, are missing has no parcel: its grids stay
    // NaN (the kernel would give a column without an LFC, CAPE and CIN 0).
    if (!column_has_data(s, surface)) return;
    // Per-thread result buffer, resized to nk at each point and filled by the single call below,
    // which lifts every chosen parcel through the column.
    thread_local std::vector<thermo::CapeCinResult> results;
    results.resize(nk);
    thermo::cape_cin_column_parcels(s.p, s.t, s.td, s.h, surface, choices, top_m, results);
    for (std::size_t i = 0; i < nk; ++i) {
      out[i][0][c] = results[i].cape_jkg;
      out[i][1][c] = results[i].cin_jkg;
      out[i][2][c] = results[i].lcl_m;
      out[i][3][c] = results[i].lfc_m;
    }
  });
  return out;
}

// Wind magnitude of the vector difference between heights top and bottom; for example u going from
// 5 to 15 with v 0 at both gives 10.
std::vector<double> compute_shear(std::span<const double> u, std::span<const double> v, std::span<const double> h,
                                  std::size_t nx, std::size_t ny, std::size_t nz, double bottom, double top) {
  const std::size_t plane = nx * ny;
  std::vector<double> out(plane, kNaN);
  for_each_point(plane, [&](std::size_t c) {
    const ColumnScratch& s = wind_column(u, v, h, nz, plane, c);
    const double du = interp_at_height(s.h, s.u, top) - interp_at_height(s.h, s.u, bottom);
    const double dv = interp_at_height(s.h, s.v, top) - interp_at_height(s.h, s.v, bottom);
    out[c] = std::sqrt(du * du + dv * dv);
  });
  return out;
}

// Takes the depth-weighted trapezoid mean wind from the first level up to 6000 m. It then offsets
// it by 7.5 perpendicular to the shear between the first-level wind and the 6000 m wind. For
// example du 10 and dv 0 give s 10, so the right mover is (um, vm - 7.5) and the left mover (um,
// vm + 7.5).
std::optional<std::pair<double, double>> srh_storm_motion(std::span<const double> h, std::span<const double> u,
                                                          std::span<const double> v, bool left_mover) noexcept {
  const std::size_t n = h.size();
  if (n < 2 || u.size() < n || v.size() < n) return std::nullopt;
  double sum_dz = 0.0, sum_u = 0.0, sum_v = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (h[i] >= 6000.0) break;
    // A NaN upper height closes the layer at 6000 m, and a level above 6000 m is clipped to it.
    const double dz = std::isnan(h[i + 1]) ? 6000.0 - h[i] : std::min(h[i + 1], 6000.0) - h[i];
    if (dz <= 0.0) continue;
    sum_dz += dz;
    sum_u += dz * (u[i] + u[i + 1]) / 2.0;
    sum_v += dz * (v[i] + v[i + 1]) / 2.0;
  }
  if (sum_dz <= 0.0) return std::nullopt;
  const double um = sum_u / sum_dz, vm = sum_v / sum_dz;
  const double du = interp_at_height(h, u, 6000.0) - u[0];
  const double dv = interp_at_height(h, v, 6000.0) - v[0];
  const double s = std::sqrt(du * du + dv * dv);
  // Shear of 0.1 or less, or NaN, leaves the plain mean wind.
  if (!(s > 0.1)) return std::pair{um, vm};
  if (left_mover) return std::pair{um - 7.5 * dv / s, vm + 7.5 * du / s};
  return std::pair{um + 7.5 * dv / s, vm - 7.5 * du / s};
}

// Sums ut*vb - ub*vt over the layers below depth, using storm-relative winds at each layer's
// bottom and top; gives 0 when no storm motion can be formed.
double compute_srh_column_for_motion(std::span<const double> h, std::span<const double> u, std::span<const double> v,
                                     double depth, bool left_mover) noexcept {
  const auto motion = srh_storm_motion(h, u, v, left_mover);
  if (!motion) return 0.0;
  const std::size_t n = h.size();
  const double cu = motion->first, cv = motion->second;
  double srh = 0.0;
  for (std::size_t i = 0; i + 1 < n && h[i] < depth; ++i) {
    const double top = std::isnan(h[i + 1]) ? depth : std::min(h[i + 1], depth);
    if (h[i] >= top) continue;
    double ut = u[i + 1], vt = v[i + 1];
    // Interpolates the wind at depth inside a partial layer; for example heights 0 and 1000 with
    // depth 500 give f 0.5.
    if (h[i + 1] > top) {
      const double f = (top - h[i]) / (h[i + 1] - h[i]);
      ut = u[i] + (u[i + 1] - u[i]) * f;
      vt = v[i] + (v[i + 1] - v[i]) * f;
    }
    const double ub = u[i] - cu, vb = v[i] - cv;
    ut -= cu;
    vt -= cv;
    srh += ut * vb - ub * vt;
  }
  return srh;
}

std::vector<double> compute_srh_hemispheric(std::span<const double> u, std::span<const double> v,
                                            std::span<const double> h, std::span<const double> lat_deg, std::size_t nx,
                                            std::size_t ny, std::size_t nz, double depth) {
  const std::size_t plane = nx * ny;
  std::vector<double> out(plane, kNaN);
  for_each_point(plane, [&](std::size_t c) {
    const ColumnScratch& s = wind_column(u, v, h, nz, plane, c);
    const double lat = lat_deg[c];
    // Points with a finite negative latitude use the left-mover motion and a negated sum; a NaN
    // latitude takes the right-mover branch.
    if (std::isfinite(lat) && lat < 0.0) {
      out[c] = -compute_srh_column_for_motion(s.h, s.u, s.v, depth, true);
    } else {
      out[c] = compute_srh_column_for_motion(s.h, s.u, s.v, depth, false);
    }
  });
  return out;
}

}  // namespace trevan_math::composite
