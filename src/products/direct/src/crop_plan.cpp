// The crop plan of one field: its margin of cells and the window of the grid points inside the
// render bounds, with the periodic grids' column windows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "crop_internal.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_products/direct/frame_window.hpp"

namespace velmora_products::direct {
namespace {

using detail::kWholeCircleDeg;

namespace vr = velmora_render;
using velmora_core::numeric::saturating_cast;

constexpr std::size_t kSinglePointPadCells = 24;  // also when no grid spacing is found
constexpr std::size_t kMinGeographicPadCells = 12;
constexpr std::size_t kMaxGeographicPadCells = 96;
constexpr std::size_t kMaxLambertGeographicPadCells = 128;

// Fold a longitude difference onto the shorter way round.
double folded_difference(double a, double b) noexcept {
  double d = std::abs(velmora_core::wrap_longitude(a) - velmora_core::wrap_longitude(b));
  if (d > 180.0) d = 360.0 - d;
  return d;
}

// The smallest positive finite spacing along sample rows and columns (none when there is none).
std::optional<double> smallest_spacing(const velmora_core::LatLonGrid& grid) {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const auto& lat = grid.lat();
  const auto& lon = grid.lon();
  double best = std::numeric_limits<double>::infinity();
  const auto take = [&](double d) {
    if (std::isfinite(d) && d > 0.0) best = std::min(best, d);
  };
  if (nx > 1) {
    for (const std::size_t r : {std::size_t{0}, ny / 2, ny - 1}) {
      for (std::size_t c = 0; c + 1 < nx; ++c) take(folded_difference(lon[r * nx + c + 1], lon[r * nx + c]));
    }
  }
  if (ny > 1) {
    for (const std::size_t c : {std::size_t{0}, nx / 2, nx - 1}) {
      for (std::size_t r = 0; r + 1 < ny; ++r) {
        take(std::abs(static_cast<double>(lat[(r + 1) * nx + c]) - static_cast<double>(lat[r * nx + c])));
      }
    }
  }
  if (!std::isfinite(best)) return std::nullopt;
  return best;
}

// A latitude/longitude grid on parallels and meridians. A rotated one (its native projection
// of the latitude/longitude kind too) is cut as a projected grid is: by its points' positions,
// with the cell margin, its window grown to the maps' frames.
bool is_latlon_projection(const velmora_core::SelectedField2D& field) {
  return field.projection() &&
         std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(*field.projection()) &&
         !velmora_presentation::latlon_mesh_off_graticule(field.grid().lat(), field.grid().lon());
}

// The columns of a periodic grid (step 9): nullopt for all columns, else the window's columns.
struct ColumnRange {
  std::size_t c0;
  std::size_t c_last;
};
std::optional<ColumnRange> periodic_columns(const velmora_core::LatLonGrid& grid,
                                            const std::vector<std::uint8_t>& marked, std::size_t pad,
                                            const LongitudeWindow& window) {
  const std::size_t nx = grid.nx();
  if (window.span >= kWholeCircleDeg) return std::nullopt;
  if (nx < 2) return ColumnRange{0, 0};
  double d =
      velmora_core::step_longitude_difference(static_cast<double>(grid.lon()[1]) - static_cast<double>(grid.lon()[0]));
  d = std::abs(d);
  const double tolerance = std::max(1.5 * d, 1e-6);
  const double n = static_cast<double>(nx);
  if (!std::isfinite(d) || d < 1e-9 ||
      !(std::abs(n * d - 360.0) <= tolerance || std::abs((n - 1.0) * d - 360.0) <= tolerance)) {
    return std::nullopt;
  }
  std::vector<std::size_t> columns;
  for (std::size_t c = 0; c < nx; ++c) {
    if (marked[c] != 0) columns.push_back(c);
  }
  if (columns.size() == nx) return std::nullopt;
  std::size_t best_gap = 0;
  std::size_t best_a = 0;
  std::size_t best_b = 0;
  bool found = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t a = columns[i];
    const std::size_t b = columns[(i + 1) % columns.size()];
    const std::size_t gap = b <= a ? b + nx - a - 1 : b - a - 1;
    if (!found || gap > best_gap) {
      best_gap = gap;
      best_a = a;
      best_b = b;
      found = true;
    }
  }
  if (!found || velmora_core::numeric::saturating_add(pad, pad) >= best_gap) return std::nullopt;
  const std::size_t shift = pad % nx;
  return ColumnRange{(best_b + nx - shift) % nx, (best_a + shift) % nx};
}

}  // namespace

std::size_t domain_crop_pad_cells() { return common::domain_crop_pad_cells(); }

std::size_t inverse_raster_crop_pad_cells() { return common::inverse_raster_crop_pad_cells(); }

double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant) {
  return common::geographic_domain_crop_pad_deg(variant);
}

LongitudeWindow longitude_window(const vr::GeographicBounds& bounds) noexcept {
  LongitudeWindow w;
  w.west = velmora_core::wrap_longitude(bounds.west);
  w.east = velmora_core::wrap_longitude(bounds.east);
  w.span = bounds.wrapped_width();
  w.whole_circle = bounds.is_global();
  w.centre = vr::box_center_longitude(bounds.west, bounds.east);
  return w;
}

void shift_longitudes_near(std::span<float> lon, double centre) noexcept {
  for (float& value : lon) {
    const double l = value;
    if (!std::isfinite(l)) continue;
    const double d = l - centre;
    double turns = 0.0;
    if (d > 180.0) {
      turns = -std::ceil((d - 180.0) / 360.0);
    } else if (d < -180.0) {
      turns = std::ceil((-180.0 - d) / 360.0);
    }
    if (turns != 0.0) value = static_cast<float>(l + 360.0 * turns);
  }
}

DirectCropPlan plan_direct_crop(const velmora_core::SelectedField2D& field, const vr::GeographicBounds& render_bounds) {
  DirectCropPlan plan;
  const auto& grid = field.grid();
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const LongitudeWindow window = longitude_window(render_bounds);
  plan.centre = window.centre;

  // 1-3. The margin.
  std::size_t pad = domain_crop_pad_cells();
  if (is_latlon_projection(field)) {
    const auto variant = velmora_presentation::projection_presentation_variant();
    const double degrees = geographic_domain_crop_pad_deg(variant);
    const auto spacing = (nx <= 1 && ny <= 1) ? std::nullopt : smallest_spacing(grid);
    if (!spacing) {
      pad = std::max(pad, kSinglePointPadCells);
    } else {
      const std::size_t cap = variant == velmora_presentation::PresentationVariant::FixedLambert
                                  ? kMaxLambertGeographicPadCells
                                  : kMaxGeographicPadCells;
      const auto cells = saturating_cast<std::size_t>(std::ceil(degrees / std::max(*spacing, 1e-6)));
      pad = std::max(pad, std::clamp(cells, kMinGeographicPadCells, cap));
    }
  }
  if (velmora_presentation::inverse_raster_projection_for_latlon_mesh(field.projection(), render_bounds, grid.lat(),
                                                                      grid.lon())) {
    pad = std::max(pad, inverse_raster_crop_pad_cells());
    plan.periodic = velmora_presentation::direct_field_has_periodic_geographic_axis(field);
    plan.cells_margin_only = false;
  } else {
    plan.cells_margin_only = !is_latlon_projection(field);
  }
  plan.pad = pad;
  if (nx == 0 || ny == 0 || grid.lat().size() < nx * ny || grid.lon().size() < nx * ny) return plan;

  // 5. Inside cells: the points in the render bounds, or the cells across them (the one decision
  // of common::box_cells).
  common::BoxCells cells = common::box_cells(render_bounds, grid.lat(), grid.lon(), nx, ny);
  const InsideCells& inside = cells.inside;
  const std::vector<std::uint8_t>& marked = cells.columns;
  if (!inside.any) return plan;

  // 7-9. Rows and columns; sums saturate so a huge margin means the whole grid.
  const velmora_volumes::GridCropWindow padded = inside.padded(pad, nx, ny);
  const std::size_t r0 = padded.y_start;
  const std::size_t r1 = padded.y_end;
  if (!plan.periodic) {
    if (detail::covers_grid(padded, nx, ny)) return plan;
    plan.window = padded;
    return plan;
  }
  const auto columns = periodic_columns(grid, marked, pad, window);
  if (!columns) {
    // Every column is kept. When the window holds the grid's own seam (its last and its first
    // column), the kept rows start at the meridian opposite the centre instead: the seam cell
    // then joins two neighbouring columns, which contour layers need, and once the cut
    // longitudes are moved next to the centre they run without a jump.
    const std::size_t first =
        window.span >= kWholeCircleDeg
            ? 0
            : velmora_presentation::seam_free_start_column(
                  std::span<const float>(grid.lon()).subspan(inside.min_y * nx, nx), marked, window.centre);
    if (first != 0) {
      plan.window = WrappedLongitudeWindow{first, first, r0, r1};
      return plan;
    }
    if (r0 == 0 && r1 == ny) return plan;
    plan.window = velmora_volumes::GridCropWindow{0, nx, r0, r1};
  } else if (columns->c0 <= columns->c_last) {
    const std::size_t c1 = columns->c_last + 1;
    if (columns->c0 == 0 && c1 == nx && r0 == 0 && r1 == ny) return plan;
    plan.window = velmora_volumes::GridCropWindow{columns->c0, c1, r0, r1};
  } else {
    plan.window = WrappedLongitudeWindow{columns->c0, columns->c_last + 1, r0, r1};
  }
  return plan;
}

}  // namespace velmora_products::direct
