/*
 * Wind-profile diagnostics. For single columns it gives pressure-weighted layer means and Bunkers
 * storm motion. A grid driver computes 0–1 km and 0–3 km storm-relative helicity and 0–6 km bulk
 * shear for every column in parallel. Values between levels are interpolated linearly in height
 * and held at the end values outside the column.
 */
#include "calvane/wind.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace calvane::wind {
namespace {

// Assumes at least one level and ascending heights.
double interp_in_height(std::span<const double> h, std::span<const double> v, double z) noexcept {
  const std::size_t n = std::min(h.size(), v.size());
  if (z <= h[0]) return v[0];
  if (z >= h[n - 1]) return v[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (z <= h[i + 1]) return v[i] + (v[i + 1] - v[i]) * (z - h[i]) / (h[i + 1] - h[i]);
  }
  return v[n - 1];
}

}  // namespace

// Integrates w over pressure by trapezoids between the interpolated bottom and top, then divides
// by the pressure span. For example, w of 10 at 1000 hPa and 20 at 900 hPa gives num -1500 and den
// -100, a mean of 15; the signs cancel when pressure falls.
double pressure_weighted_layer_mean(std::span<const double> p, std::span<const double> w, std::span<const double> h,
                                    double bottom, double top) noexcept {
  const std::size_t n = std::min({p.size(), w.size(), h.size()});
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  const double w_bottom = interp_in_height(h, w, bottom);
  double prev_w = w_bottom, prev_p = interp_in_height(h, p, bottom);
  double num = 0.0, den = 0.0;
  auto add = [&](double wk, double pk) {
    num += 0.5 * (prev_w + wk) * (pk - prev_p);
    den += pk - prev_p;
    prev_w = wk;
    prev_p = pk;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (h[i] >= top) break;
    if (h[i] > bottom) add(w[i], p[i]);
  }
  add(interp_in_height(h, w, top), interp_in_height(h, p, top));
  // A zero-thickness layer, e.g. bottom and top both clamped above the column top, returns the
  // value at the bottom.
  if (std::fabs(den) <= 1e-10) return w_bottom;
  return num / den;
}

BunkersStormMotion bunkers_storm_motion(std::span<const double> p, std::span<const double> u, std::span<const double> v,
                                        std::span<const double> h) noexcept {
  // Layers are measured from the lowest level: the mean wind over 0–6 km, and the shear as the
  // 5.5–6 km mean minus the 0–0.5 km mean.
  const double z0 = h[0];
  const std::pair<double, double> mean{pressure_weighted_layer_mean(p, u, h, z0, z0 + 6000.0),
                                       pressure_weighted_layer_mean(p, v, h, z0, z0 + 6000.0)};
  const double su = pressure_weighted_layer_mean(p, u, h, z0 + 5500.0, z0 + 6000.0) -
                    pressure_weighted_layer_mean(p, u, h, z0, z0 + 500.0);
  const double sv = pressure_weighted_layer_mean(p, v, h, z0 + 5500.0, z0 + 6000.0) -
                    pressure_weighted_layer_mean(p, v, h, z0, z0 + 500.0);
  const double mag = std::sqrt(su * su + sv * sv);
  // With no shear, all three motions are the mean wind.
  if (mag < 1e-10) return {mean, mean, mean};
  // Shear turned clockwise and scaled to 7.5 m/s. For example, shear (10, 0) gives (0, -7.5), so
  // the right mover lies 7.5 m/s south of the mean.
  const double du = 7.5 * sv / mag, dv = -7.5 * su / mag;
  return {{mean.first + du, mean.second + dv}, {mean.first - du, mean.second - dv}, mean};
}

}  // namespace calvane::wind

namespace calvane::severe::grid {

std::vector<double> extract_column(std::span<const double> volume, std::size_t point, std::size_t nz,
                                   std::size_t plane) {
  std::vector<double> out(nz);
  for (std::size_t k = 0; k < nz; ++k) out[k] = volume[k * plane + point];
  return out;
}

// Same as interp_in_height, except that an empty column gives NaN.
double interp_at_height(std::span<const double> h, std::span<const double> v, double z) noexcept {
  const std::size_t n = std::min(h.size(), v.size());
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (z <= h[0]) return v[0];
  if (z >= h[n - 1]) return v[n - 1];
  for (std::size_t i = 1; i < n; ++i) {
    if (h[i - 1] <= z && z <= h[i]) return v[i - 1] + (v[i] - v[i - 1]) * (z - h[i - 1]) / (h[i] - h[i - 1]);
  }
  return v[n - 1];
}

// Uses its own storm motion: a height-weighted trapezoid mean of 0–6000 m, moved 7.5 m/s right of
// the shear from the lowest level to 6000 m. Heights are taken as absolute and ascending. It then
// sums layer cross products up to depth, cutting the top layer at depth by interpolation.
double compute_srh_column(std::span<const double> h, std::span<const double> u, std::span<const double> v,
                          double depth) noexcept {
  const std::size_t n = std::min({h.size(), u.size(), v.size()});
  if (n < 2) return 0.0;
  double w = 0.0, su = 0.0, sv = 0.0;
  for (std::size_t i = 0; i + 1 < n && h[i] < 6000.0; ++i) {
    const double dz = std::min(h[i + 1], 6000.0) - h[i];
    if (dz > 0.0) {
      w += dz;
      su += dz * (u[i] + u[i + 1]) / 2.0;
      sv += dz * (v[i] + v[i + 1]) / 2.0;
    }
  }
  if (w <= 0.0) return 0.0;
  const double mu = su / w, mv = sv / w;
  const double shu = interp_at_height(h, u, 6000.0) - u[0];
  const double shv = interp_at_height(h, v, 6000.0) - v[0];
  const double mag = std::sqrt(shu * shu + shv * shv);
  double cu = mu, cv = mv;
  // Shear of 0.1 m/s or less: the storm motion is the mean wind.
  if (mag > 0.1) {
    cu = mu + 7.5 * shv / mag;
    cv = mv - 7.5 * shu / mag;
  }
  double srh = 0.0;
  for (std::size_t j = 0; j + 1 < n && h[j] < depth; ++j) {
    const double top = std::min(h[j + 1], depth);
    if (h[j] >= top) continue;
    double uu = u[j + 1], vu = v[j + 1];
    if (h[j + 1] > top) {
      const double f = (top - h[j]) / (h[j + 1] - h[j]);
      uu = u[j] + (u[j + 1] - u[j]) * f;
      vu = v[j] + (v[j + 1] - v[j]) * f;
    }
    // Cross product of the storm-relative winds at the layer bottom and top. For example, with a
    // storm motion of 0, wind turning from (10, 0) to (0, 10) adds 0*0 - 10*10 = -100.
    srh += (uu - cu) * (v[j] - cv) - (u[j] - cu) * (vu - cv);
  }
  return srh;
}

std::array<std::vector<double>, 3> compute_wind_diagnostics_bundle(std::span<const double> u, std::span<const double> v,
                                                                   std::span<const double> height, std::size_t nx,
                                                                   std::size_t ny, std::size_t nz) {
  const std::size_t plane = nx * ny;
  std::array<std::vector<double>, 3> out;
  for (auto& g : out) g.assign(plane, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plane), [&](const tbb::blocked_range<std::size_t>& r) {
    // Per-thread buffers reused across the columns of a thread.
    thread_local std::vector<double> cu, cv, ch;
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      cu.resize(nz);
      cv.resize(nz);
      ch.resize(nz);
      for (std::size_t k = 0; k < nz; ++k) {
        cu[k] = u[k * plane + c];
        cv[k] = v[k * plane + c];
        ch[k] = height[k * plane + c];
      }
      // A column whose heights descend is reversed, because interpolation and helicity need
      // ascending heights.
      if (nz > 1 && ch[0] > ch[nz - 1]) {
        std::reverse(cu.begin(), cu.end());
        std::reverse(cv.begin(), cv.end());
        std::reverse(ch.begin(), ch.end());
      }
      out[0][c] = compute_srh_column(ch, cu, cv, 1000.0);
      out[1][c] = compute_srh_column(ch, cu, cv, 3000.0);
      // The height of 0 clamps to the lowest level when that level lies above 0.
      const double du = interp_at_height(ch, cu, 6000.0) - interp_at_height(ch, cu, 0.0);
      const double dv = interp_at_height(ch, cv, 6000.0) - interp_at_height(ch, cv, 0.0);
      out[2][c] = std::sqrt(du * du + dv * dv);
    }
  });
  return out;
}

}  // namespace calvane::severe::grid
