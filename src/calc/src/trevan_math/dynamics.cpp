/*
 * Computes horizontal finite-difference gradients and advection on row-major nx by ny grids, where
 * point (j, i) is j*nx + i. Each gradient goes through line_gradient, which differentiates one row
 * (stride 1) or one column (stride nx). Rows or columns run in parallel with TBB, each writing
 * only its own line. Advection combines both gradients pointwise as -(u df/dx + v df/dy). The
 * _rows variants take one x spacing per row, for grids whose spacing varies with j.
 */
#include "trevan_math/dynamics.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trevan_math::dynamics {
namespace {

// Derivative along one line of n values with the given stride.
void line_gradient(const double* f, double* g, std::size_t n, std::size_t stride, double d) noexcept {
  if (n == 0) return;
  // A single point has no neighbour, so its derivative is set to 0.
  if (n == 1) {
    g[0] = 0.0;
    return;
  }
  // Two points share one forward difference.
  if (n == 2) {
    const double v = (f[stride] - f[0]) / d;
    g[0] = v;
    g[stride] = v;
    return;
  }
  // Uses second-order one-sided stencils at the ends and central differences inside. For example f
  // = 0, 1, 4, 9 with d 1 gives 0, 2, 4, 6, which is exact for x squared.
  g[0] = (-3.0 * f[0] + 4.0 * f[stride] - f[2 * stride]) / (2.0 * d);
  for (std::size_t k = 1; k + 1 < n; ++k) g[k * stride] = (f[(k + 1) * stride] - f[(k - 1) * stride]) / (2.0 * d);
  g[(n - 1) * stride] = (3.0 * f[(n - 1) * stride] - 4.0 * f[(n - 2) * stride] + f[(n - 3) * stride]) / (2.0 * d);
}

}  // namespace

std::vector<double> gradient_x(std::span<const double> f, std::size_t nx, std::size_t ny, double dx) {
  std::vector<double> g(nx * ny, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ny), [&](const tbb::blocked_range<std::size_t>& r) {
    // Row j starts at j*nx, with neighbours one apart.
    for (std::size_t j = r.begin(); j != r.end(); ++j) line_gradient(f.data() + j * nx, g.data() + j * nx, nx, 1, dx);
  });
  return g;
}

std::vector<double> gradient_y(std::span<const double> f, std::size_t nx, std::size_t ny, double dy) {
  std::vector<double> g(nx * ny, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nx), [&](const tbb::blocked_range<std::size_t>& r) {
    // Column i starts at i, and each next row is nx further on.
    for (std::size_t i = r.begin(); i != r.end(); ++i) line_gradient(f.data() + i, g.data() + i, ny, nx, dy);
  });
  return g;
}

std::vector<double> advection(std::span<const double> f, std::span<const double> u, std::span<const double> v,
                              std::size_t nx, std::size_t ny, double dx, double dy) {
  const std::vector<double> gx = gradient_x(f, nx, ny, dx);
  const std::vector<double> gy = gradient_y(f, nx, ny, dy);
  std::vector<double> out(nx * ny, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nx * ny), [&](const tbb::blocked_range<std::size_t>& r) {
    // Negative where the wind blows toward higher values; for example u 2 and df/dx 3 with v 0
    // give -6.
    for (std::size_t c = r.begin(); c != r.end(); ++c) out[c] = -(u[c] * gx[c]) - v[c] * gy[c];
  });
  return out;
}

std::vector<double> gradient_x_rows(std::span<const double> f, std::size_t nx, std::size_t ny,
                                    std::span<const double> dx_rows) {
  std::vector<double> g(nx * ny, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ny), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t j = r.begin(); j != r.end(); ++j)
      line_gradient(f.data() + j * nx, g.data() + j * nx, nx, 1, dx_rows[j]);
  });
  return g;
}

std::vector<double> advection_rows(std::span<const double> f, std::span<const double> u, std::span<const double> v,
                                   std::size_t nx, std::size_t ny, std::span<const double> dx_rows, double dy) {
  const std::vector<double> gx = gradient_x_rows(f, nx, ny, dx_rows);
  const std::vector<double> gy = gradient_y(f, nx, ny, dy);
  std::vector<double> out(nx * ny, 0.0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nx * ny), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) out[c] = -(u[c] * gx[c]) - v[c] * gy[c];
  });
  return out;
}

}  // namespace trevan_math::dynamics
