#pragma once
// The heavy compute domain: the part of a model grid that a domain's projected map frame shows
// (classified on the map's projected x/y of every grid point and its frame extent), the surface
// and pressure volumes cut to that window so that the heavy diagnostics (the ECAPE family and
// the severe composites) run only over the shown cells, the cell limit of those computations,
// and the 3-D arrays the gridded parcel drivers take (pressure levels in Pa, height above ground
// per level and point, an optional 3-D pressure volume).
//
// Everything runs on the caller's thread, only reads its inputs and keeps no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/error.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_volumes {

// A projected map frame: x_min, x_max, y_min, y_max in the map's projected units.
struct ProjectedExtent {
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  friend bool operator==(const ProjectedExtent&, const ProjectedExtent&) = default;
};

// Where a grid meets a map frame.
struct OutsideFrame {  // no grid point lies inside the frame
  friend bool operator==(const OutsideFrame&, const OutsideFrame&) = default;
};
struct WholeGrid {  // the padded window would cover the whole grid
  friend bool operator==(const WholeGrid&, const WholeGrid&) = default;
};
using ProjectedGridIntersection = std::variant<OutsideFrame, WholeGrid, GridCropWindow>;

// Texts of this module.
inline constexpr const char* kProjectedCropInputsMismatch = "projected crop inputs did not match surface grid size";
inline constexpr const char* kEmptyHeavyDomain = "requested projected crop produced an empty heavy-compute domain";
inline constexpr const char* kPressureCropLengthOverflow = "pressure crop expected length overflowed";

// The inside points: x_min <= x <= x_max and y_min <= y <= y_max (a NaN coordinate is never
// inside); their smallest and largest row and column, widened by `pad_cells` on every side and
// clamped to the grid (end bounds exclusive). WholeGrid when the padded window reaches all four
// edges. x and y hold nx * ny values in grid order (row j, column i at j * nx + i), else the
// error kProjectedCropInputsMismatch. A grid with nx or ny 0 is outside.
tl::expected<ProjectedGridIntersection, VolumeError> classify_projected_grid_intersection(
    std::size_t nx, std::size_t ny, std::span<const double> x, std::span<const double> y, const ProjectedExtent& extent,
    std::size_t pad_cells);

// The surface, the pressure volumes and the grid cut to the window.
struct CroppedHeavyDomain {
  SurfaceFields surface;
  PressureFields pressure;
  velmora_core::LatLonGrid grid;  // SurfaceFields::core_grid of the cropped surface
};

// Classifies with the surface's nx and ny; OutsideFrame fails with kEmptyHeavyDomain; WholeGrid
// gives none (compute on the full volumes); a window gives the cropped domain. Every volume of
// the pressure set must hold nx * ny * nz values (nz: the level count), else "pressure field
// {name} length {n} did not match expected source volume length {m}" (pressure_3d_pa first,
// then the required volumes and the present optional ones in record order).
tl::expected<std::optional<CroppedHeavyDomain>, VolumeError> crop_heavy_domain_for_projected_extent(
    const SurfaceFields& surface, const PressureFields& pressure, std::span<const double> x, std::span<const double> y,
    const ProjectedExtent& extent, std::size_t pad_cells);

// VELMORA_MAX_HEAVY_CELLS, read at every call: an unsigned decimal with an optional leading
// "+", trimmed; unset, not UTF-8, unparsable or 0 gives 1500000. A count equal to the
// limit passes.
inline constexpr std::uint64_t kDefaultMaxHeavyCells = 1500000;
std::uint64_t heavy_domain_cell_limit();

// The volumes the gridded parcel drivers take.
struct VolumeShape {
  std::size_t nx = 0;
  std::size_t ny = 0;
  std::size_t nz = 0;
  friend bool operator==(const VolumeShape&, const VolumeShape&) = default;
};
struct PreparedHeavyVolume {
  std::vector<double> levels_pa;                      // pressure_levels_hpa x 100, same order
  std::vector<double> height_agl_3d;                  // m, level-major
  std::optional<std::vector<double>> pressure_3d_pa;  // level-major, only when asked for
  GridShape grid;
  VolumeShape shape;
  std::uint64_t prepare_height_agl_ms = 0;
  std::uint64_t broadcast_pressure_ms = 0;
  std::uint64_t pressure_3d_bytes = 0;  // 8 x values of pressure_3d_pa
};

// The prepared volume, timed with a monotonic clock (whole milliseconds, truncated). Fails with
// the core InvalidGridShape for nx or ny 0 and with "length mismatch for nz: expected 1, got 0"
// for a pressure set without levels.
tl::expected<PreparedHeavyVolume, VolumeError> prepare_heavy_volume_timed(const SurfaceFields& surface,
                                                                          const PressureFields& pressure,
                                                                          bool want_pressure_3d);

// Each level x 100 repeated points_per_level times, level by level.
std::vector<double> broadcast_levels_pa(std::span<const double> levels_hpa, std::size_t points_per_level);

// Height above ground (m) of every level and point: the level's geopotential height less the
// ground's (the orography, or where it is missing the lowest finite height of the column, 0 for
// a column without one), at least 0 and rising by at least 1 m from each level to the next that
// has one. A missing height (NaN) stays missing, as do all of a point whose orography is missing.
// Expects gh_m_3d of nx * ny * nz values and orog_m of nx * ny; a shorter list gives NaN for
// the points it lacks (the decoders guarantee both lengths).
std::vector<double> compute_height_agl_3d(const SurfaceFields& surface, const PressureFields& pressure, std::size_t nx,
                                          std::size_t ny, const VolumeShape& shape);

// The surface volume's projection as the core grid projection.
velmora_core::GridProjection core_grid_projection(const GridProjection& projection);

}  // namespace velmora_volumes
