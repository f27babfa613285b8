#include "velmora_core/field.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "velmora_core/geo.hpp"

namespace velmora_core {

tl::expected<Field2D, VelmoraError> Field2D::make(std::string name, std::string_view units, LatLonGrid grid,
                                                  std::vector<float> values) {
  // A valid grid's coordinate count is nx * ny and cannot overflow.
  if (values.size() != grid.size()) return tl::unexpected(VelmoraError::invalid_grid_shape(grid.nx(), grid.ny()));
  Field2D field;
  field.name_ = std::move(name);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

tl::expected<SelectedField2D, VelmoraError> SelectedField2D::make(FieldSelector selector, std::string_view units,
                                                                  LatLonGrid grid, std::vector<float> values) {
  if (values.size() != grid.size()) {
    return tl::unexpected(VelmoraError::invalid_field_data_length(grid.size(), values.size()));
  }
  SelectedField2D field;
  field.selector_ = std::move(selector);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

std::optional<double> grid_x_axis_angle_rad(const GridProjection& projection, double lon_deg) noexcept {
  constexpr double kRad = std::numbers::pi / 180.0;
  const auto from_orientation = [&](double orientation_deg) {
    return short_longitude_difference(lon_deg - orientation_deg) * kRad;
  };
  namespace gp = grid_projection;
  if (const auto* lc = std::get_if<gp::LambertConformal>(&projection)) {
    const double p1 = lc->standard_parallel_1 * kRad;
    const double p2 = lc->standard_parallel_2 * kRad;
    double n = std::sin(p1);
    if (std::abs(p1 - p2) > 1e-9) {
      n = std::log(std::cos(p1) / std::cos(p2)) /
          std::log(std::tan(std::numbers::pi / 4.0 + p2 / 2.0) / std::tan(std::numbers::pi / 4.0 + p1 / 2.0));
    }
    return n * from_orientation(lc->orientation_lon);
  }
  if (const auto* ps = std::get_if<gp::PolarStereographic>(&projection)) {
    const double a = from_orientation(ps->orientation_lon);
    return ps->south_pole ? -a : a;
  }
  if (std::holds_alternative<gp::LatitudeLongitude>(projection) || std::holds_alternative<gp::Mercator>(projection))
    return 0.0;
  return std::nullopt;
}

namespace {

// A derivative of a grid's points along a row or a column: the points at k + step * offset,
// each with its weight.
struct Tap {
  std::ptrdiff_t offset;
  double weight;
};
using Stencil = std::array<Tap, 3>;

// The stencils of the derivative at index i of a line of n points (n >= 2): second-order ones
// (central inside, three points one-sided at the ends; none on a two-point line), or the single
// differences to either neighbour.
struct Stencils {
  std::array<Stencil, 2> list{};
  std::size_t count = 0;
  void add(const Stencil& s) { list[count++] = s; }
};

Stencils line_stencils(std::size_t i, std::size_t n, bool second_order) noexcept {
  Stencils out;
  if (second_order) {
    if (n < 3) return out;
    if (i == 0)
      out.add({Tap{0, -3.0}, Tap{1, 4.0}, Tap{2, -1.0}});
    else if (i + 1 == n)
      out.add({Tap{0, 3.0}, Tap{-1, -4.0}, Tap{-2, 1.0}});
    else
      out.add({Tap{1, 1.0}, Tap{-1, -1.0}, Tap{0, 0.0}});
    return out;
  }
  if (i + 1 < n) out.add({Tap{1, 1.0}, Tap{0, 0.0}, Tap{0, 0.0}});
  if (i > 0) out.add({Tap{-1, -1.0}, Tap{0, 0.0}, Tap{0, 0.0}});
  return out;
}

// The direction (east, north; east as longitude differences times the cosine of the latitude)
// in which the grid's points advance through point k, `step` indices apart (index i of a line of
// n), by the first of the stencils whose points all have finite coordinates and which gives a
// direction; none without one.
std::optional<std::pair<double, double>> point_direction(const std::vector<float>& lats, const std::vector<float>& lons,
                                                         std::size_t k, std::size_t step, std::size_t i, std::size_t n,
                                                         bool second_order) noexcept {
  constexpr double kRad = std::numbers::pi / 180.0;
  const double lat_k = lats[k];
  const double lon_k = lons[k];
  const Stencils stencils = line_stencils(i, n, second_order);
  for (std::size_t s = 0; s < stencils.count; ++s) {
    const Stencil& stencil = stencils.list[s];
    double dy = 0.0;
    double dlon = 0.0;
    for (const Tap& t : stencil) {
      if (t.weight == 0.0) continue;
      const std::size_t m =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + t.offset * static_cast<std::ptrdiff_t>(step));
      dy += t.weight * (static_cast<double>(lats[m]) - lat_k);
      dlon += t.weight * short_longitude_difference(static_cast<double>(lons[m]) - lon_k);
    }
    const double dx = dlon * std::cos(lat_k * kRad);
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0 && dy == 0.0)) continue;
    return std::pair{dx, dy};
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> grid_x_axis_angle_at(const GridProjection& projection, const LatLonGrid& grid,
                                           std::size_t k) noexcept {
  const std::vector<float>& lats = grid.lat();
  const std::vector<float>& lons = grid.lon();
  if (k >= lats.size() || k >= lons.size()) return std::nullopt;
  if (!std::holds_alternative<grid_projection::LatitudeLongitude>(projection))
    return grid_x_axis_angle_rad(projection, lons[k]);
  if (!std::isfinite(lats[k]) || !std::isfinite(lons[k])) return std::nullopt;
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  if (nx == 0 || lats.size() != nx * ny || lons.size() != nx * ny) return std::nullopt;
  // The x axis along the row; else the y axis down the column (rows north first: the axis points
  // against increasing j), the x axis a quarter turn clockwise from it. Second-order differences
  // of either first, then the single ones.
  for (const bool second_order : {true, false}) {
    if (nx >= 2) {
      if (const auto row = point_direction(lats, lons, k, 1, k % nx, nx, second_order)) {
        const auto [dx, dy] = *row;
        // A row on a parallel running east: a regular grid's winds are never turned.
        if (dy == 0.0 && dx > 0.0) return 0.0;
        return -std::atan2(dy, dx);
      }
    }
    if (ny >= 2) {
      if (const auto column = point_direction(lats, lons, k, nx, k / nx, ny, second_order)) {
        const auto [dx, dy] = *column;
        return std::remainder(std::numbers::pi / 2.0 - std::atan2(-dy, -dx), 2.0 * std::numbers::pi);
      }
    }
  }
  return std::nullopt;
}

bool grid_rows_lie_on_parallels(const LatLonGrid& grid) noexcept {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const std::vector<float>& lats = grid.lat();
  if (nx == 0 || ny == 0 || lats.size() != nx * ny || grid.lon().size() != nx * ny) return false;
  for (std::size_t j = 0; j < ny; ++j) {
    const float first = lats[j * nx];
    for (std::size_t i = 1; i < nx; ++i)
      if (lats[j * nx + i] != first) return false;
  }
  return true;
}

std::pair<double, double> earth_relative_wind(double u_grid, double v_grid, double angle_rad) noexcept {
  const double c = std::cos(angle_rad);
  const double s = std::sin(angle_rad);
  return {c * u_grid + s * v_grid, -s * u_grid + c * v_grid};
}

std::pair<double, double> grid_relative_wind(double u_east, double v_north, double angle_rad) noexcept {
  const double c = std::cos(angle_rad);
  const double s = std::sin(angle_rad);
  return {c * u_east - s * v_north, s * u_east + c * v_north};
}

}  // namespace velmora_core
