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

std::optional<double> grid_x_axis_angle_at(const GridProjection& projection, const LatLonGrid& grid,
                                           std::size_t k) noexcept {
  const std::vector<float>& lats = grid.lat();
  const std::vector<float>& lons = grid.lon();
  if (k >= lats.size() || k >= lons.size()) return std::nullopt;
  if (!std::holds_alternative<grid_projection::LatitudeLongitude>(projection))
    return grid_x_axis_angle_rad(projection, lons[k]);
  const std::size_t nx = grid.nx();
  if (nx < 2) return 0.0;
  // The row's derivative at column i from its points at i + offset, each with its weight:
  // central inside, second-order one-sided at the first and last columns (three points), the one
  // difference on a two-column grid. Positions are taken relative to the point.
  struct Tap {
    std::ptrdiff_t offset;
    double weight;
  };
  const std::size_t i = k % nx;
  std::array<Tap, 3> taps{};
  if (nx == 2)
    taps = {Tap{i == 0 ? 1 : -1, i == 0 ? 1.0 : -1.0}, Tap{0, 0.0}, Tap{0, 0.0}};
  else if (i == 0)
    taps = {Tap{0, -3.0}, Tap{1, 4.0}, Tap{2, -1.0}};
  else if (i + 1 == nx)
    taps = {Tap{0, 3.0}, Tap{-1, -4.0}, Tap{-2, 1.0}};
  else
    taps = {Tap{1, 1.0}, Tap{-1, -1.0}, Tap{0, 0.0}};
  const double lat_k = lats[k];
  const double lon_k = lons[k];
  double dy = 0.0;
  double dlon = 0.0;
  for (const Tap& t : taps) {
    if (t.weight == 0.0) continue;
    const std::size_t m = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + t.offset);
    const double d = short_longitude_difference(static_cast<double>(lons[m]) - lon_k);
    dy += t.weight * (static_cast<double>(lats[m]) - lat_k);
    dlon += t.weight * d;
  }
  // A row on a parallel (dy exactly 0) runs east: a regular grid's winds are never turned.
  if (dy == 0.0 || !std::isfinite(dy)) return 0.0;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double dx = dlon * std::cos(lat_k * kRad);
  if (!std::isfinite(dx)) return 0.0;
  return -std::atan2(dy, dx);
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
