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

// Grids whose spacing along a row changes from row to row (latitude/longitude meshes): row j
// uses dx_rows[j] (m; NaN gives a NaN row). dy is signed: negative when the rows run north to
// south, so that d/dy is the northward derivative whatever the row order.
std::vector<double> gradient_x_rows(std::span<const double> f, std::size_t nx, std::size_t ny,
                                    std::span<const double> dx_rows);
std::vector<double> advection_rows(std::span<const double> f, std::span<const double> u, std::span<const double> v,
                                   std::size_t nx, std::size_t ny, std::span<const double> dx_rows, double dy);

}  // namespace trevan_math::dynamics
