#pragma once
// Horizontal derivatives of row-major 2-D fields: second-order centred differences
// inside, second-order one-sided differences at the edges.
#include <span>
#include <vector>

namespace trevan_math::dynamics {

std::vector<double> gradient_x(std::span<const double> f, std::size_t nx, std::size_t ny, double dx);
std::vector<double> gradient_y(std::span<const double> f, std::size_t nx, std::size_t ny, double dy);
// -(u df/dx + v df/dy) per point.
std::vector<double> advection(std::span<const double> f, std::span<const double> u, std::span<const double> v,
                              std::size_t nx, std::size_t ny, double dx, double dy);

}  // namespace trevan_math::dynamics
