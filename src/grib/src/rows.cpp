/*
 * Produces a grid's latitudes and longitudes north up and, for a regular grid that wraps the
 * globe, rotates each row so that its longitude seam starts the row. north_up_grid reorders both
 * arrays by scanning mode before calling normalise_longitudes. full_circle_shift runs the same
 * steps on a single row, which gives the same shift without building the whole grid.
 */
#include <cmath>

#include "kelvor/geometry.hpp"
#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "velmora_core/geo.hpp"

namespace kelvor {

// Only unreduced templates 0 and 40 qualify. The end longitude is unwrapped in the scan direction.
// With lo1 0, lo2 359 and nx 360 the step is 1 and 360 >= 359.5, so the grid is full. With lo2 358
// and nx 359 the product is 359, so it is not.
bool spans_full_circle(const GridDefinition& g) noexcept {
  if ((g.template_number != 0 && g.template_number != 40) || g.is_reduced || g.nx < 2) return false;
  double lo2 = g.lo2;
  double step;
  if (g.scanning_mode & kScanINegative) {
    if (lo2 > g.lo1) lo2 -= 360.0;
    step = (g.lo1 - lo2) / (g.nx - 1.0);
  } else {
    if (lo2 < g.lo1) lo2 += 360.0;
    step = (lo2 - g.lo1) / (g.nx - 1.0);
  }
  if (!(step > 0)) return false;
  return static_cast<double>(g.nx) * step >= 360.0 - 0.5 * step;
}

// The shift is the first column where longitude drops. It is zero when there is no drop, when
// rotation is off or when the sizes disagree. Lat and lon rotate alike, so each point keeps its
// pair.
std::size_t normalise_longitudes(std::vector<double>& lat, std::vector<double>& lon, std::size_t nx, std::size_t ny,
                                 bool rotate_full_circle) {
  for (double& l : lon) l = velmora_core::longitude_from_0_360(l);
  if (!rotate_full_circle || nx < 2 || lon.size() != nx * ny || lat.size() != lon.size()) return 0;
  std::size_t shift = 0;
  for (std::size_t k = 1; k < nx; ++k)
    if (lon[k - 1] > lon[k]) {
      shift = k;
      break;
    }
  rotate_rows(lat, nx, ny, shift);
  rotate_rows(lon, nx, ny, shift);
  return shift;
}

std::size_t full_circle_shift(const GridDefinition& g) {
  if (!spans_full_circle(g) || g.ny == 0 || static_cast<std::uint64_t>(g.nx) * g.ny > kMaxGridPoints) return 0;
  const std::size_t nx = g.nx;
  LatLon row = latlon_grid(g, nx, 1, nx);
  // One row in storage order is one row north up, except that a westward scan reverses it.
  reorder_north_up(row.lon, nx, 1, g.scanning_mode);
  return normalise_longitudes(row.lat, row.lon, nx, 1, true);
}

NorthUpResult north_up_grid(const GridDefinition& g) {
  NorthUpResult r;
  r.grid.nx = g.nx;
  r.grid.ny = g.ny;
  r.grid.scanning_mode = g.scanning_mode;
  if (g.nx == 0 || g.ny == 0) {
    r.status = NorthUpResult::Status::EmptyShape;
    return r;
  }
  LatLon ll = grid_latlon(g);
  if (ll.lat.empty() || ll.lon.empty()) {
    r.status = NorthUpResult::Status::NoCoordinates;
    return r;
  }
  const std::size_t n = static_cast<std::size_t>(g.nx) * g.ny;
  if (ll.lat.size() != n || ll.lon.size() != n) {
    r.status = NorthUpResult::Status::ShapeMismatch;
    return r;
  }
  reorder_north_up(ll.lat, g.nx, g.ny, g.scanning_mode);
  reorder_north_up(ll.lon, g.nx, g.ny, g.scanning_mode);
  r.grid.shift = normalise_longitudes(ll.lat, ll.lon, g.nx, g.ny, spans_full_circle(g));
  r.grid.lat = std::move(ll.lat);
  r.grid.lon = std::move(ll.lon);
  return r;
}

}  // namespace kelvor
