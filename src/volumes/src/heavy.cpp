// The heavy compute domain (heavy.hpp).

#include "velmora_volumes/heavy.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"

namespace velmora_volumes {

namespace {

// Name of the setting read by heavy_domain_cell_limit.
constexpr std::string_view kMaxHeavyCellsVariable = "VELMORA_MAX_HEAVY_CELLS";

using velmora_core::numeric::elapsed_ms;

// Message text naming the volume, its length and the expected nx·ny·nz.
std::string length_mismatch(std::string_view name, std::size_t length, std::size_t expected) {
  return "pressure field " + std::string(name) + " length " + std::to_string(length) +
         " did not match expected source volume length " + std::to_string(expected);
}

}  // namespace

// Finds the bounding box of grid points inside extent, then pads it by pad_cells on each side.
// Example: nx=10, ny=8, inside columns 3..5 and rows 2..4, pad 2: x runs [1,8) and y runs [0,7).
// The end values are exclusive.
tl::expected<ProjectedGridIntersection, VolumeError> classify_projected_grid_intersection(
    std::size_t nx, std::size_t ny, std::span<const double> x, std::span<const double> y, const ProjectedExtent& extent,
    std::size_t pad_cells) {
  std::size_t points = 0;
  // The product is checked for overflow and both coordinate spans must hold exactly nx·ny values.
  // Indexing below relies on this.
  if (__builtin_mul_overflow(nx, ny, &points) || x.size() != points || y.size() != points) {
    return tl::unexpected(VolumeError::message(kProjectedCropInputsMismatch));
  }
  // An empty grid can contain no point, so it is reported as outside rather than as an error.
  if (nx == 0 || ny == 0) return OutsideFrame{};
  std::size_t row_min = std::numeric_limits<std::size_t>::max();
  std::size_t row_max = 0;
  std::size_t col_min = std::numeric_limits<std::size_t>::max();
  std::size_t col_max = 0;
  bool any = false;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      // Coordinates are row-major: row j, column i at index j·nx + i.
      const double px = x[j * nx + i];
      const double py = y[j * nx + i];
      // Comparisons with NaN are false: a NaN coordinate is never inside.
      if (!(px >= extent.x_min && px <= extent.x_max && py >= extent.y_min && py <= extent.y_max)) continue;
      row_min = std::min(row_min, j);
      row_max = std::max(row_max, j);
      col_min = std::min(col_min, i);
      col_max = std::max(col_max, i);
      any = true;
    }
  }
  if (!any) return OutsideFrame{};
  // Sums that would pass the grid's size are clamped to it (a pad near the type's maximum).
  const auto padded_end = [&](std::size_t last, std::size_t limit) {
    // Returns last + 1 + pad_cells, clamped to limit. The order of the tests avoids computing a
    // sum that could wrap.
    return last + 1 > limit || pad_cells > limit - (last + 1) ? limit : last + 1 + pad_cells;
  };
  const std::size_t x_end = padded_end(col_max, nx);
  const std::size_t y_end = padded_end(row_max, ny);
  // Starts clamp at 0 instead of underflowing.
  const std::size_t x_start = col_min > pad_cells ? col_min - pad_cells : 0;
  const std::size_t y_start = row_min > pad_cells ? row_min - pad_cells : 0;
  // A padded box that reaches every edge means no crop is needed.
  if (x_start == 0 && y_start == 0 && x_end == nx && y_end == ny) return WholeGrid{};
  return GridCropWindow{x_start, x_end, y_start, y_end};
}

// Returns no value when the extent covers the whole grid, an error when it misses the grid, and
// otherwise the surface and pressure fields cut to the window with a rebuilt grid.
tl::expected<std::optional<CroppedHeavyDomain>, VolumeError> crop_heavy_domain_for_projected_extent(
    const SurfaceFields& surface, const PressureFields& pressure, std::span<const double> x, std::span<const double> y,
    const ProjectedExtent& extent, std::size_t pad_cells) {
  const auto nx = static_cast<std::size_t>(surface.nx);
  const auto ny = static_cast<std::size_t>(surface.ny);
  auto intersection = classify_projected_grid_intersection(nx, ny, x, y, extent, pad_cells);
  if (!intersection) return tl::unexpected(intersection.error());
  if (std::holds_alternative<OutsideFrame>(*intersection)) {
    return tl::unexpected(VolumeError::message(kEmptyHeavyDomain));
  }
  if (std::holds_alternative<WholeGrid>(*intersection)) return std::optional<CroppedHeavyDomain>{};
  const GridCropWindow window = std::get<GridCropWindow>(*intersection);

  // Every volume is checked before anything is cut.
  const std::size_t nz = pressure.pressure_levels_hpa.size();
  std::size_t expected = 0;
  // nx·ny already passed the overflow check in classify_projected_grid_intersection, so only the
  // multiplication by nz is checked here.
  if (__builtin_mul_overflow(nx * ny, nz, &expected)) {
    return tl::unexpected(VolumeError::message(kPressureCropLengthOverflow));
  }
  if (pressure.pressure_3d_pa && pressure.pressure_3d_pa->size() != expected) {
    return tl::unexpected(
        VolumeError::message(length_mismatch("pressure_3d_pa", pressure.pressure_3d_pa->size(), expected)));
  }
  constexpr std::string_view kRequiredNames[] = {"temperature_c_3d", "qvapor_kgkg_3d", "u_ms_3d", "v_ms_3d", "gh_m_3d"};
  static_assert(std::size(kRequiredNames) == PressureFields::kRequiredVolumes.size());
  for (std::size_t k = 0; k < PressureFields::kRequiredVolumes.size(); ++k) {
    // kRequiredVolumes holds member pointers, checked in step with kRequiredNames by the
    // static_assert above.
    const auto& volume = pressure.*PressureFields::kRequiredVolumes[k];
    if (volume.size() != expected) {
      return tl::unexpected(VolumeError::message(length_mismatch(kRequiredNames[k], volume.size(), expected)));
    }
  }
  for (std::size_t k = 0; k < PressureFields::kOptionalVolumes.size(); ++k) {
    const auto& volume = pressure.*PressureFields::kOptionalVolumes[k];
    if (volume && volume->size() != expected) {
      return tl::unexpected(
          VolumeError::message(length_mismatch(kOptionalPressureFieldNames[k], volume->size(), expected)));
    }
  }

  CroppedHeavyDomain out;
  SurfaceFields& s = out.surface;
  // Each 2D field is cut with the source row stride nx.
  s.lat_deg = crop_2d_values(surface.lat_deg, nx, window);
  s.lon_deg = crop_2d_values(surface.lon_deg, nx, window);
  s.nx = window.width();
  s.ny = window.height();
  s.projection = surface.projection;
  s.psfc_pa = crop_2d_values(surface.psfc_pa, nx, window);
  s.orog_m = crop_2d_values(surface.orog_m, nx, window);
  // The flag is copied as is; the cropped orography keeps the same meaning.
  s.orog_missing = surface.orog_missing;
  s.t2_k = crop_2d_values(surface.t2_k, nx, window);
  s.q2_kgkg = crop_2d_values(surface.q2_kgkg, nx, window);
  s.u10_ms = crop_2d_values(surface.u10_ms, nx, window);
  s.v10_ms = crop_2d_values(surface.v10_ms, nx, window);
  // Native surface fields are optional; only those present are cut.
  for (auto member : SurfaceFields::kNatives) {
    if (const auto& native = surface.*member) s.*member = crop_2d_values(*native, nx, window);
  }

  PressureFields& p = out.pressure;
  // Only the horizontal extent is cropped, so the level list is copied unchanged.
  p.pressure_levels_hpa = pressure.pressure_levels_hpa;
  if (pressure.pressure_3d_pa) p.pressure_3d_pa = crop_3d_values(*pressure.pressure_3d_pa, nx, ny, nz, window);
  for (auto member : PressureFields::kRequiredVolumes) {
    p.*member = crop_3d_values(pressure.*member, nx, ny, nz, window);
  }
  for (auto member : PressureFields::kOptionalVolumes) {
    if (const auto& volume = pressure.*member) p.*member = crop_3d_values(*volume, nx, ny, nz, window);
  }

  // The grid is rebuilt from the cropped coordinates and projection.
  auto grid = s.core_grid();
  if (!grid) return tl::unexpected(VolumeError::core(grid.error()));
  out.grid = std::move(*grid);
  return std::optional<CroppedHeavyDomain>{std::move(out)};
}

// Reads the setting as a whole number in [1, UINT64_MAX], with kDefaultMaxHeavyCells as the
// default text. The default is also used when no value comes back.
std::uint64_t heavy_domain_cell_limit() {
  const auto value = velmora_core::settings::whole_number(
      kMaxHeavyCellsVariable, 1, std::numeric_limits<std::uint64_t>::max(), std::to_string(kDefaultMaxHeavyCells));
  return value.value_or(kDefaultMaxHeavyCells);
}

// Builds a level-major constant-pressure volume in Pa. Example: levels {1000, 850} hPa and 3
// points give 100000 three times, then 85000 three times.
std::vector<double> broadcast_levels_pa(std::span<const double> levels_hpa, std::size_t points_per_level) {
  std::vector<double> out;
  out.reserve(levels_hpa.size() * points_per_level);
  for (double level : levels_hpa) out.insert(out.end(), points_per_level, level * 100.0);
  return out;
}

// Layout is k·n + j, one horizontal slab per level. Each parallel task owns whole columns j (grain
// 4096), so tasks never write the same element.
std::vector<double> compute_height_agl_3d(const SurfaceFields& surface, const PressureFields& pressure, std::size_t nx,
                                          std::size_t ny, const VolumeShape& shape) {
  const std::size_t n = nx * ny;
  const std::size_t nz = shape.nz;
  const std::vector<double>& gh = pressure.gh_m_3d;
  std::vector<double> out(nz * n, std::numeric_limits<double>::quiet_NaN());
  if (n == 0 || nz == 0) return out;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& points) {
    for (std::size_t j = points.begin(); j != points.end(); ++j) {
      // Points the lists do not cover stay NaN.
      if (gh.size() < (nz - 1) * n + j + 1) continue;
      double base = 0.0;
      // Without orography, the base is the lowest finite height in the column, or 0 when none is
      // finite.
      if (surface.orog_missing) {
        double lowest = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < nz; ++k) {
          const double h = gh[k * n + j];
          if (std::isfinite(h)) lowest = std::min(lowest, h);
        }
        base = std::isfinite(lowest) ? lowest : 0.0;
      } else {
        if (j >= surface.orog_m.size()) continue;
        base = surface.orog_m[j];
      }
      // A missing height stays missing (0 m would put the level at the ground); the next level
      // rises from the nearest one below that has a height.
      double below = std::numeric_limits<double>::quiet_NaN();
      for (std::size_t k = 0; k < nz; ++k) {
        const double h = gh[k * n + j] - base;
        if (std::isnan(h)) continue;
        double value = h > 0.0 ? h : 0.0;
        // Heights are clamped at 0 and kept at least 1 m above the last kept level. Example:
        // heights of -10, 0.5 and 300 m over the base become 0, 1 and 300.
        if (value < below + 1.0) value = below + 1.0;
        out[k * n + j] = value;
        below = value;
      }
    }
  });
  return out;
}

// Validates shape and level count, then derives the Pa levels and the height above ground, timing
// each step. The pressure volume is built only when asked for.
tl::expected<PreparedHeavyVolume, VolumeError> prepare_heavy_volume_timed(const SurfaceFields& surface,
                                                                          const PressureFields& pressure,
                                                                          bool want_pressure_3d) {
  const auto nx = static_cast<std::size_t>(surface.nx);
  const auto ny = static_cast<std::size_t>(surface.ny);
  if (nx == 0 || ny == 0) {
    return tl::unexpected(
        VolumeError::core(velmora_core::VelmoraError{velmora_core::velmora_error::InvalidGridShape{nx, ny}}));
  }
  const std::size_t nz = pressure.pressure_levels_hpa.size();
  // nz is checked here because compute_height_agl_3d uses nz - 1.
  if (nz == 0) return tl::unexpected(VolumeError::message("length mismatch for nz: expected 1, got 0"));

  PreparedHeavyVolume out;
  out.grid = {nx, ny};
  out.shape = {nx, ny, nz};
  out.levels_pa.reserve(nz);
  for (double level : pressure.pressure_levels_hpa) out.levels_pa.push_back(level * 100.0);

  const auto height_start = std::chrono::steady_clock::now();
  out.height_agl_3d = compute_height_agl_3d(surface, pressure, nx, ny, out.shape);
  out.prepare_height_agl_ms = static_cast<std::uint64_t>(elapsed_ms(height_start));

  if (want_pressure_3d) {
    const auto pressure_start = std::chrono::steady_clock::now();
    out.pressure_3d_pa =
        pressure.pressure_3d_pa ? *pressure.pressure_3d_pa : broadcast_levels_pa(pressure.pressure_levels_hpa, nx * ny);
    out.broadcast_pressure_ms = static_cast<std::uint64_t>(elapsed_ms(pressure_start));
    // 8 bytes per double value.
    out.pressure_3d_bytes = 8 * static_cast<std::uint64_t>(out.pressure_3d_pa->size());
  }
  return out;
}

// Maps each projection alternative to the core variant, field by field. The static_assert makes
// any alternative outside these five a compile error until it gets its own branch.
velmora_core::GridProjection core_grid_projection(const GridProjection& projection) {
  namespace gp = velmora_core::grid_projection;
  return std::visit(
      [](const auto& p) -> velmora_core::GridProjection {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, LatLonProjection>) {
          return gp::LatitudeLongitude{};
        } else if constexpr (std::is_same_v<T, LambertConformalProjection>) {
          return gp::LambertConformal{p.standard_parallel_1, p.standard_parallel_2, p.central_meridian};
        } else if constexpr (std::is_same_v<T, PolarStereographicProjection>) {
          return gp::PolarStereographic{p.true_latitude, p.central_meridian, p.south_pole};
        } else if constexpr (std::is_same_v<T, MercatorProjection>) {
          return gp::Mercator{p.true_scale_latitude, p.central_meridian};
        } else {
          static_assert(std::is_same_v<T, UnsupportedProjection>);
          return gp::Other{p.template_number};
        }
      },
      projection);
}

}  // namespace velmora_volumes
