// Grid coordinates to canvas pixels.
//
// A plain grid is laid linearly over the map rectangle with row 0 at the bottom. A projected
// grid carries one map-local pixel per grid point; a fractional position blends the four
// points around it bilinearly. Near a projection's seam two neighbouring grid points can land
// on opposite sides of the map, so a cell whose longest edge is both long (over 128 pixels)
// and far longer (over 10 times) than its short side is taken as torn and gives no position.
#include "velmora_render/layers/grid_position.hpp"

#include <algorithm>
#include <cmath>

#include "layers/linear_placement.hpp"
#include "velmora_core/geo.hpp"

namespace velmora_render {
namespace {

constexpr double kTornEdgePx = 128.0;
constexpr double kTornRatio = 10.0;

double edge(const PixelPoint& a, const PixelPoint& b) noexcept {
  return std::hypot(b.first - a.first, b.second - a.second);
}

// floor(g) clamped to 0..n-1 (n > 0); g is finite.
std::size_t cell_floor(double g, std::size_t n) noexcept {
  const double f = std::floor(g);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::size_t>(f);
}

}  // namespace

bool projected_quad_is_continuous(const std::array<PixelPoint, 4>& quad) noexcept {
  // Every edge shorter than about 126 pixels (squared lengths below 16000, all finite): no edge
  // is long enough to tear, and each hypot would be finite. Most cells end here.
  bool short_edges = true;
  for (int k = 0; k < 4; ++k) {
    const PixelPoint& a = quad[k];
    const PixelPoint& b = quad[(k + 1) % 4];
    const double dx = b.first - a.first;
    const double dy = b.second - a.second;
    short_edges = short_edges && dx * dx + dy * dy < 16000.0;  // false for NaN
  }
  if (short_edges) return true;
  const double e01 = edge(quad[0], quad[1]);
  const double e12 = edge(quad[1], quad[2]);
  const double e23 = edge(quad[2], quad[3]);
  const double e30 = edge(quad[3], quad[0]);
  if (!std::isfinite(e01) || !std::isfinite(e12) || !std::isfinite(e23) || !std::isfinite(e30)) return false;
  const double a = std::max(e01, e23);
  const double b = std::max(e12, e30);
  const double longest = std::max(a, b);
  const double shorter = std::min(a, b);
  return !(longest > kTornEdgePx && longest / std::max(shorter, 1e-6) > kTornRatio);
}

std::optional<PixelPoint> grid_coord_to_canvas_pixel(std::size_t nx, std::size_t ny, const MapLayout& layout,
                                                     const std::vector<ProjectedPixel>* pixels, double gx,
                                                     double gy) noexcept {
  const double ox = layout.map_x;
  const double oy = layout.map_y;
  if (pixels == nullptr) {
    const double w1 = layout.map_width > 0 ? layout.map_width - 1.0 : 0.0;
    const double h1 = layout.map_height > 0 ? layout.map_height - 1.0 : 0.0;
    const double cols = static_cast<double>(std::max<std::size_t>(nx, 2) - 1);
    const double rows = static_cast<double>(std::max<std::size_t>(ny, 2) - 1);
    return PixelPoint{ox + gx / cols * w1, oy + (1.0 - gy / rows) * h1};
  }
  if (nx == 0 || ny == 0 || nx > pixels->size() / ny) return std::nullopt;
  if (!std::isfinite(gx) || !std::isfinite(gy)) return std::nullopt;
  const std::size_t i0 = cell_floor(gx, nx);
  const std::size_t j0 = cell_floor(gy, ny);
  const std::size_t i1 = std::min(i0 + 1, nx - 1);
  const std::size_t j1 = std::min(j0 + 1, ny - 1);
  const std::array<std::size_t, 4> at = {j0 * nx + i0, j0 * nx + i1, j1 * nx + i1, j1 * nx + i0};
  std::array<PixelPoint, 4> quad;
  for (std::size_t k = 0; k < 4; ++k) {
    const ProjectedPixel& p = (*pixels)[at[k]];
    if (!p.valid || !std::isfinite(p.px) || !std::isfinite(p.py)) return std::nullopt;
    quad[k] = {p.px, p.py};
  }
  if (!projected_quad_is_continuous(quad)) return std::nullopt;
  const double fx = gx - static_cast<double>(i0);
  const double fy = gy - static_cast<double>(j0);
  // quad: (i0, j0), (i1, j0), (i1, j1), (i0, j1).
  const double bx = quad[0].first + (quad[1].first - quad[0].first) * fx;
  const double by = quad[0].second + (quad[1].second - quad[0].second) * fx;
  const double tx = quad[3].first + (quad[2].first - quad[3].first) * fx;
  const double ty = quad[3].second + (quad[2].second - quad[3].second) * fx;
  return PixelPoint{bx + (tx - bx) * fy + ox, by + (ty - by) * fy + oy};
}

std::optional<bool> grid_rows_turn_clockwise(const std::vector<ProjectedPixel>* pixels, std::size_t nx,
                                             std::size_t ny) noexcept {
  if (!pixels || nx < 2 || ny < 2 || nx > pixels->size() / ny) return std::nullopt;
  // The cells on a lattice of at most about 256 x 256: enough votes for any grid.
  const std::size_t si = std::max<std::size_t>((nx - 1) / 256, 1);
  const std::size_t sj = std::max<std::size_t>((ny - 1) / 256, 1);
  std::size_t clockwise = 0;
  std::size_t anticlockwise = 0;
  std::array<PixelPoint, 4> quad;
  for (std::size_t j = 0; j + 1 < ny; j += sj) {
    for (std::size_t i = 0; i + 1 < nx; i += si) {
      const std::size_t cell = j * nx + i;
      const std::array<std::size_t, 4> at = {cell, cell + 1, cell + nx + 1, cell + nx};
      bool placed = true;
      for (std::size_t k = 0; k < 4 && placed; ++k) {
        const ProjectedPixel& p = (*pixels)[at[k]];
        placed = p.valid && std::isfinite(p.px) && std::isfinite(p.py);
        quad[k] = {p.px, p.py};
      }
      if (!placed || !projected_quad_is_continuous(quad)) continue;
      // Twice the signed area of the cell in ring order (i, j), (i + 1, j), (i + 1, j + 1),
      // (i, j + 1); positive on a canvas whose y runs down when the ring turns clockwise.
      double area = 0.0;
      for (std::size_t k = 0; k < 4; ++k) {
        const PixelPoint& a = quad[k];
        const PixelPoint& b = quad[(k + 1) % 4];
        area += a.first * b.second - b.first * a.second;
      }
      if (area > 0.0) ++clockwise;
      if (area < 0.0) ++anticlockwise;
    }
  }
  if (clockwise == anticlockwise) return std::nullopt;
  return clockwise > anticlockwise;
}

bool grid_rows_run_down(const std::vector<ProjectedPixel>* pixels, std::size_t nx, std::size_t ny) noexcept {
  if (!pixels || nx == 0 || ny < 2 || nx > pixels->size() / ny) return false;
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const ProjectedPixel& a = (*pixels)[j * nx + i];
      const ProjectedPixel& b = (*pixels)[(j + 1) * nx + i];
      if (!a.valid || !b.valid || !std::isfinite(a.py) || !std::isfinite(b.py) || a.py == b.py) continue;
      return b.py > a.py;
    }
  }
  return false;
}

namespace {

// The difference b - a of two longitudes, brought into -180..180.
double longitude_step(double a, double b) noexcept { return velmora_core::short_longitude_difference(b - a); }

// The value of the `count` coordinates from `start`, `stride` apart, when every finite one lies
// within a millidegree of the first finite one (as longitudes, across 180 degrees, with
// `longitudes`), else none.
std::optional<double> constant_along(std::span<const float> values, std::size_t start, std::size_t stride,
                                     std::size_t count, bool longitudes) noexcept {
  std::optional<double> first;
  for (std::size_t t = 0; t < count; ++t) {
    const double value = values[start + t * stride];
    if (!std::isfinite(value)) continue;
    if (!first) first = value;
    const double apart = longitudes ? longitude_step(*first, value) : value - *first;
    if (std::abs(apart) > 1e-3) return std::nullopt;
  }
  return first;
}

// The latitude of row j when every finite latitude of the row lies within a millidegree of its
// first, else none.
std::optional<double> parallel_of_row(std::span<const float> lats, std::size_t nx, std::size_t j) noexcept {
  return constant_along(lats, j * nx, 1, nx, false);
}

}  // namespace

bool grid_rows_run_south(const std::vector<ProjectedPixel>* pixels, std::span<const float> lats, std::size_t nx,
                         std::size_t ny) noexcept {
  if (nx > 0 && ny >= 2 && nx <= lats.size() / ny) {
    const auto first = parallel_of_row(lats, nx, 0);
    const auto last = parallel_of_row(lats, nx, ny - 1);
    if (first && last && *first != *last) return *last < *first;
  }
  if (const auto clockwise = grid_rows_turn_clockwise(pixels, nx, ny)) return *clockwise;
  return grid_rows_run_down(pixels, nx, ny);
}

std::optional<LatLonGridAxes> lat_lon_grid_axes(std::span<const float> lats, std::span<const float> lons,
                                                std::size_t nx, std::size_t ny) noexcept {
  if (nx < 2 || ny < 2 || nx > lats.size() / ny || nx > lons.size() / ny) return std::nullopt;
  // One index runs along the parallels (each line of the other index holds one latitude) and
  // the other along the meridians; `along` is the stride of the index along the parallels.
  const auto read = [&](bool transposed) -> std::optional<LatLonGridAxes> {
    const std::size_t along = transposed ? nx : 1;    // stride along a parallel
    const std::size_t across = transposed ? 1 : nx;   // stride along a meridian
    const std::size_t length = transposed ? ny : nx;  // points on a parallel
    const std::size_t lines = transposed ? nx : ny;   // parallels
    const auto south_or_north = constant_along(lats, 0, along, length, false);
    const auto other_end = constant_along(lats, (lines - 1) * across, along, length, false);
    if (!south_or_north || !other_end || *south_or_north == *other_end) return std::nullopt;
    const auto first_meridian = constant_along(lons, 0, across, lines, true);
    const auto last_meridian = constant_along(lons, (length - 1) * along, across, lines, true);
    if (!first_meridian || !last_meridian) return std::nullopt;
    // Which way the parallels run: the step between the first two meridians, across 180
    // degrees the short way.
    const auto second_meridian = constant_along(lons, along, across, lines, true);
    if (!second_meridian) return std::nullopt;
    const double east = longitude_step(*first_meridian, *second_meridian);
    if (!(std::abs(east) > 0.0) || !std::isfinite(east)) return std::nullopt;
    return LatLonGridAxes{transposed, east < 0.0, *other_end < *south_or_north};
  };
  if (auto usual = read(false)) return usual;
  return read(true);
}

std::optional<LocalMask> missing_cells_mask(const MapRect& map, std::size_t nx, std::size_t ny,
                                            const std::vector<ProjectedPixel>* pixels,
                                            std::span<const std::uint8_t> missing) {
  if (nx < 2 || ny < 2 || map.width() == 0 || map.height() == 0) return std::nullopt;
  if (nx > missing.size() / ny || (pixels != nullptr && nx > pixels->size() / ny)) return std::nullopt;
  const double last_x = static_cast<double>(map.width()) - 1.0;
  const double last_y = static_cast<double>(map.height()) - 1.0;
  std::optional<LocalMask> mask;
  std::array<PixelPoint, 4> quad;
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const std::size_t cell = j * nx + i;
      const std::size_t idx[4] = {cell, cell + 1, cell + nx + 1, cell + nx};
      if (missing[idx[0]] == 0 && missing[idx[1]] == 0 && missing[idx[2]] == 0 && missing[idx[3]] == 0) continue;
      bool placed = true;
      if (pixels != nullptr) {
        for (std::size_t k = 0; k < 4; ++k) {
          const ProjectedPixel& p = (*pixels)[idx[k]];
          placed = placed && p.valid;
          quad[k] = {p.px, p.py};
        }
        placed = placed && projected_quad_is_continuous(quad);
      } else {
        const auto col = static_cast<double>(i);
        const auto row = static_cast<double>(j);
        quad = {linear_grid_pixel(nx, ny, map, col, row), linear_grid_pixel(nx, ny, map, col + 1.0, row),
                linear_grid_pixel(nx, ny, map, col + 1.0, row + 1.0), linear_grid_pixel(nx, ny, map, col, row + 1.0)};
      }
      if (!placed) continue;
      double x0 = quad[0].first;
      double x1 = x0;
      double y0 = quad[0].second;
      double y1 = y0;
      for (const PixelPoint& p : quad) {
        x0 = std::min(x0, p.first);
        x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second);
        y1 = std::max(y1, p.second);
      }
      x0 = std::max(std::floor(x0), 0.0);
      y0 = std::max(std::floor(y0), 0.0);
      x1 = std::min(std::ceil(x1), last_x);
      y1 = std::min(std::ceil(y1), last_y);
      // Written so that a NaN corner also skips the cell.
      if (!(x0 <= x1 && y0 <= y1)) continue;
      if (!mask) mask.emplace(map.width(), map.height());
      for (auto y = static_cast<std::uint32_t>(y0); y <= static_cast<std::uint32_t>(y1); ++y) {
        for (auto x = static_cast<std::uint32_t>(x0); x <= static_cast<std::uint32_t>(x1); ++x)
          mask->rgba[mask->offset(x, y) + 3] = 255;
      }
    }
  }
  return mask;
}

}  // namespace velmora_render
