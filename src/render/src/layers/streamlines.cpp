// Streamlines.
//
// Seeding: one seed every stride_x columns and stride_y rows, starting half a stride in (but
// inside the grid), so a coarse stride centres its seeds rather than hugging the first row and
// column.
//
// Tracing: at grid position (gx, gy) the wind is the bilinear blend of the four grid points
// around it (all eight components must be finite). u and v run along the grid's axes, in metres
// (or knots) per second, while the position moves in grid cells: the wind in cells is
// (u / hx, v / hy), with hx and hy the lengths of the cell's sides at the grid point nearest the
// position (a latitude/longitude grid's eastward side shrinks with the cosine of latitude, so a
// westerly at 60 degrees crosses two columns where at the equator it crosses one). The position
// moves by step_cells grid cells along that direction (against it upstream); the sides come
// from the neighbouring points' latitudes and longitudes (local flat distances, cos of the mean
// latitude), and a grid whose sides agree within 1 part in 1000 (a projected grid's square
// cells, whose coordinates are rounded to 32-bit floats) is traced with square cells, along the
// unit wind vector as such. Without coordinates every cell is square. a step that leaves the grid, reaches a
// position without a canvas pixel, starts where the wind is slower than the layer's minimum
// speed, or starts or ends where the wind is missing ends the line. A step is not drawn into a
// cell with a missing corner, so a line stops at the edge of masked wind (the ground below an
// isobaric level, whose cells the below-ground fill covers) instead of reaching into it. A step is drawn only when both
// of its ends lie inside the map rectangle (and the mask), but tracing goes on across undrawn steps, so a line can
// leave the data area and come back.
#include "velmora_render/layers/streamlines.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "velmora_core/geo.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/layers/grid_position.hpp"

namespace velmora_render {
namespace {

// floor(g) clamped to 0..n-1 (n > 0, g finite).
std::size_t clamped_floor(double g, std::size_t n) noexcept {
  const double f = std::floor(g);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::size_t>(f);
}

// Map-local test of a canvas point: inside the map rectangle and, with a mask, inside it.
bool drawable(const MapLayout& layout, const LocalMask* mask, const PixelPoint& canvas_point) noexcept {
  const double lx = canvas_point.first - layout.map_x;
  const double ly = canvas_point.second - layout.map_y;
  if (!(lx >= 0.0 && lx < layout.map_width && ly >= 0.0 && ly < layout.map_height)) return false;
  return mask == nullptr || mask_contains_local_pixel(*mask, lx, ly);
}

// The bilinear wind at grid position (gx, gy) (nx, ny > 0 and both lists holding nx x ny
// values), or nothing when the position is not finite or a component of one of the four grid
// points around it is missing.
std::optional<std::pair<double, double>> wind_at(const overlay::StreamlineOverlay& line, double gx,
                                                 double gy) noexcept {
  if (!std::isfinite(gx) || !std::isfinite(gy)) return std::nullopt;
  const std::size_t nx = line.nx;
  const std::size_t ny = line.ny;
  const std::size_t i0 = clamped_floor(gx, nx);
  const std::size_t j0 = clamped_floor(gy, ny);
  const std::size_t i1 = std::min(i0 + 1, nx - 1);
  const std::size_t j1 = std::min(j0 + 1, ny - 1);
  const std::size_t k00 = j0 * nx + i0, k10 = j0 * nx + i1, k01 = j1 * nx + i0, k11 = j1 * nx + i1;
  const double u00 = line.u[k00], u10 = line.u[k10], u01 = line.u[k01], u11 = line.u[k11];
  const double v00 = line.v[k00], v10 = line.v[k10], v01 = line.v[k01], v11 = line.v[k11];
  if (!(std::isfinite(u00) && std::isfinite(u10) && std::isfinite(u01) && std::isfinite(u11) && std::isfinite(v00) &&
        std::isfinite(v10) && std::isfinite(v01) && std::isfinite(v11)))
    return std::nullopt;
  const double fx = gx - static_cast<double>(i0);
  const double fy = gy - static_cast<double>(j0);
  const double ub = u00 + (u10 - u00) * fx;
  const double ut = u01 + (u11 - u01) * fx;
  const double vb = v00 + (v10 - v00) * fx;
  const double vt = v01 + (v11 - v01) * fx;
  return std::pair{ub + (ut - ub) * fy, vb + (vt - vb) * fy};
}

// The flat length (degrees of latitude) between two grid points.
double flat_degrees(double lat0, double lon0, double lat1, double lon1) noexcept {
  const double dlon = velmora_core::step_longitude_difference(lon1 - lon0);
  const double kDegToRad = 0.017453292519943295;
  const double east = dlon * std::cos(0.5 * (lat0 + lat1) * kDegToRad);
  return std::hypot(east, lat1 - lat0);
}

// The ratio hx / hy of the cell sides at the grid point nearest (gx, gy) (both in the grid),
// or 1 for square cells, for a layer without coordinates and where a side cannot be measured.
double cell_aspect(const overlay::StreamlineOverlay& line, double gx, double gy) noexcept {
  const std::size_t nx = line.nx;
  const std::size_t ny = line.ny;
  if (nx < 2 || ny < 2 || nx > line.lats.size() / ny || nx > line.lons.size() / ny) return 1.0;
  const auto i = static_cast<std::size_t>(std::clamp(std::round(gx), 0.0, static_cast<double>(nx - 1)));
  const auto j = static_cast<std::size_t>(std::clamp(std::round(gy), 0.0, static_cast<double>(ny - 1)));
  const std::size_t i1 = i + 1 < nx ? i + 1 : i - 1;
  const std::size_t j1 = j + 1 < ny ? j + 1 : j - 1;
  const auto side = [&](std::size_t a, std::size_t b) {
    return flat_degrees(line.lats[a], line.lons[a], line.lats[b], line.lons[b]);
  };
  const double hx = side(j * nx + i, j * nx + i1);
  const double hy = side(j * nx + i, j1 * nx + i);
  if (!(hx > 0.0) || !(hy > 0.0) || !std::isfinite(hx) || !std::isfinite(hy)) return 1.0;
  const double aspect = hx / hy;
  return std::abs(aspect - 1.0) < 1e-3 ? 1.0 : aspect;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> streamline_seeds(std::size_t nx, std::size_t ny, std::size_t stride_x,
                                                                  std::size_t stride_y) {
  std::vector<std::pair<std::size_t, std::size_t>> seeds;
  for_each_streamline_seed(nx, ny, stride_x, stride_y, [&](std::size_t x, std::size_t y) { seeds.emplace_back(x, y); });
  return seeds;
}

void draw_streamline_direction(Canvas& canvas, const MapLayout& layout, const overlay::StreamlineOverlay& line,
                               const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, double gx, double gy,
                               double direction, const ClipRect& clip) noexcept {
  const std::size_t nx = line.nx;
  const std::size_t ny = line.ny;
  if (nx == 0 || ny == 0 || line.steps == 0) return;
  if (nx > line.u.size() / ny || nx > line.v.size() / ny) return;
  auto previous = grid_coord_to_canvas_pixel(nx, ny, layout, pixels, gx, gy);
  if (!previous) return;
  const double max_x = static_cast<double>(nx - 1);
  const double max_y = static_cast<double>(ny - 1);
  auto wind = wind_at(line, gx, gy);
  for (std::size_t step = 0; step < line.steps; ++step) {
    if (!wind) return;
    const auto [u, v] = *wind;
    const double speed = std::sqrt(u * u + v * v);
    if (!std::isfinite(speed) || speed < line.min_speed) return;
    // In cells the wind is (u / hx, v / hy), along (u, v hx / hy); square cells keep (u, v).
    const double aspect = cell_aspect(line, gx, gy);
    const double cell_v = aspect == 1.0 ? v : v * aspect;
    const double cell_speed = aspect == 1.0 ? speed : std::sqrt(u * u + cell_v * cell_v);
    gx += u / cell_speed * direction * line.step_cells;
    gy += cell_v / cell_speed * direction * line.step_cells;
    // Written so that NaN (a calm point with minimum speed 0) also stops the line.
    if (!(gx >= 0.0 && gx <= max_x && gy >= 0.0 && gy <= max_y)) return;
    wind = wind_at(line, gx, gy);
    if (!wind) return;
    const auto next = grid_coord_to_canvas_pixel(nx, ny, layout, pixels, gx, gy);
    if (!next) return;
    if (drawable(layout, mask, *previous) && drawable(layout, mask, *next))
      draw::draw_line_aa_width(canvas, line.color, line.width, previous->first, previous->second, next->first,
                               next->second, clip);
    previous = next;
  }
}

void draw_streamlines(Canvas& canvas, const MapLayout& layout, std::span<const overlay::StreamlineOverlay> lines,
                      const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip) noexcept {
  for (const overlay::StreamlineOverlay& line : lines) {
    // East and north winds on a latitude/longitude grid: the seeds by their place on the globe,
    // whichever way the arrays run.
    const GeographicWalk walk{
        line.nx, line.ny,
        line.frame == WindFrame::EastNorth ? lat_lon_grid_axes(line.lats, line.lons, line.nx, line.ny) : std::nullopt};
    for_each_streamline_seed(walk, line.stride_x, line.stride_y, [&](std::size_t x, std::size_t y) {
      const double gx = static_cast<double>(x);
      const double gy = static_cast<double>(y);
      draw_streamline_direction(canvas, layout, line, pixels, mask, gx, gy, 1.0, clip);
      draw_streamline_direction(canvas, layout, line, pixels, mask, gx, gy, -1.0, clip);
    });
  }
}

}  // namespace velmora_render
