// The ground under an isobaric level on a map.
#include "velmora_products/common/below_ground.hpp"

#include <algorithm>
#include <cmath>

namespace velmora_products::common {

namespace vr = velmora_render;

// Each marked point marks itself and its up to eight neighbours, clipped at the grid's edges; a
// mark at row 0, column 0 of a 3 x 3 grid marks (0,0), (0,1), (1,0) and (1,1). An empty grid or a
// mask shorter than nx * ny comes back unchanged.
std::vector<std::uint8_t> dilate_mask(std::span<const std::uint8_t> mask, std::size_t nx, std::size_t ny) {
  std::vector<std::uint8_t> out(mask.size(), 0);
  if (nx == 0 || ny == 0 || mask.size() < nx * ny) return std::vector<std::uint8_t>(mask.begin(), mask.end());
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      if (mask[r * nx + c] == 0) continue;
      const std::size_t r0 = r == 0 ? 0 : r - 1;
      const std::size_t r1 = std::min(ny - 1, r + 1);
      const std::size_t c0 = c == 0 ? 0 : c - 1;
      const std::size_t c1 = std::min(nx - 1, c + 1);
      for (std::size_t rr = r0; rr <= r1; ++rr) {
        for (std::size_t cc = c0; cc <= c1; ++cc) out[rr * nx + cc] = 1;
      }
    }
  }
  return out;
}

namespace {

template <class T>
std::vector<std::uint8_t> under_ground(std::span<const T> psfc_pa, double level_hpa, std::size_t nx, std::size_t ny) {
  std::vector<std::uint8_t> under(nx * ny, 0);
  // A pressure field of the wrong size gives a mask with no point under ground.
  if (psfc_pa.size() != nx * ny) return under;
  // Surface pressure is in Pa and the level in hPa: 850 hPa compares as 85000 Pa, so a surface at
  // 84000 Pa lies above the level and its point is marked; a non-finite surface is never marked.
  const double level_pa = level_hpa * 100.0;
  for (std::size_t p = 0; p < under.size(); ++p) {
    const double surface = static_cast<double>(psfc_pa[p]);
    under[p] = std::isfinite(surface) && surface < level_pa ? 1 : 0;
  }
  return under;
}

}  // namespace

std::vector<std::uint8_t> under_ground_points(std::span<const float> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny) {
  return under_ground(psfc_pa, level_hpa, nx, ny);
}

std::vector<std::uint8_t> under_ground_points(std::span<const double> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny) {
  return under_ground(psfc_pa, level_hpa, nx, ny);
}

std::vector<std::uint8_t> below_ground_points(std::span<const float> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny) {
  // The under-ground points grown by one point on every side (dilate_mask).
  return dilate_mask(under_ground(psfc_pa, level_hpa, nx, ny), nx, ny);
}

std::vector<std::uint8_t> below_ground_points(std::span<const double> psfc_pa, double level_hpa, std::size_t nx,
                                              std::size_t ny) {
  return dilate_mask(under_ground(psfc_pa, level_hpa, nx, ny), nx, ny);
}

std::vector<vr::ProjectedPolygonFill> below_ground_polygons(std::span<const std::uint8_t> mask, std::size_t nx,
                                                            std::size_t ny, std::span<const double> x,
                                                            std::span<const double> y) {
  std::vector<vr::ProjectedPolygonFill> out;
  // Cells need at least two columns and two rows, and all three inputs must cover the grid;
  // otherwise no polygon.
  if (nx < 2 || ny < 2 || mask.size() < nx * ny || x.size() < nx * ny || y.size() < nx * ny) return out;
  const auto on = [&](std::size_t r, std::size_t c) { return mask[r * nx + c] != 0; };
  // The cell between columns c and c + 1 of rows r and r + 1 has a masked corner.
  const auto cell_on = [&](std::size_t r, std::size_t c) {
    return on(r, c) || on(r, c + 1) || on(r + 1, c) || on(r + 1, c + 1);
  };
  for (std::size_t r = 0; r + 1 < ny; ++r) {
    std::size_t c = 0;
    while (c + 1 < nx) {
      if (!cell_on(r, c)) {
        ++c;
        continue;
      }
      // Neighbouring cells in one row that touch a masked corner merge into one strip. With cells
      // 2, 3 and 4 on, c = 2 and e = 5: the top edge takes row r columns 2..5, the bottom row r +
      // 1 columns 5..2, then the ring closes at (r, 2), nine points in all.
      std::size_t e = c + 1;
      while (e + 1 < nx && cell_on(r, e)) ++e;
      std::vector<vr::ProjectedPoint> ring;
      bool finite = true;
      const auto push = [&](std::size_t rr, std::size_t cc) {
        const double px = x[rr * nx + cc];
        const double py = y[rr * nx + cc];
        finite = finite && std::isfinite(px) && std::isfinite(py);
        ring.emplace_back(px, py);
      };
      for (std::size_t k = c; k <= e; ++k) push(r, k);
      for (std::size_t k = e + 1; k-- > c;) push(r + 1, k);
      push(r, c);
      // A strip with any non-finite corner is dropped whole.
      if (finite) out.push_back({{std::move(ring)}, kBelowGroundColor, vr::PolygonRole::Generic});
      // Column e is either the last column or a cell that is off, so the next pass skips it.
      c = e;
    }
  }
  return out;
}

}  // namespace velmora_products::common
