#include "velmora_products/common/domain_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_render/geo/points_extent.hpp"
#include "velmora_render/geo/projected_map.hpp"

namespace velmora_products::common {
namespace {

// A point of the plane: x the longitude east of the box's centre (-180..180), y the latitude.
struct Plane {
  double x = 0.0;
  double y = 0.0;
};

// The box in the plane of its centre longitude.
struct PlaneBox {
  double centre = 0.0;
  double x_min = 0.0, x_max = 0.0, y_min = 0.0, y_max = 0.0;
  bool holds(const Plane& p) const noexcept { return x_min <= p.x && p.x <= x_max && y_min <= p.y && p.y <= y_max; }
};

PlaneBox plane_box(const velmora_render::GeographicBounds& box) {
  const double w = velmora_core::wrap_longitude(box.west);
  const double span = box.is_global() ? 360.0 : box.wrapped_width();
  PlaneBox out;
  out.centre = box.is_global() ? 0.0 : velmora_core::wrap_longitude(w + span / 2.0);
  out.x_min = -span / 2.0;
  out.x_max = span / 2.0;
  out.y_min = box.south;
  out.y_max = box.north;
  return out;
}

double cross(const Plane& o, const Plane& a, const Plane& b) noexcept {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether segments ab and cd meet (touching counts).
bool segments_meet(const Plane& a, const Plane& b, const Plane& c, const Plane& d) noexcept {
  const double d1 = cross(c, d, a);
  const double d2 = cross(c, d, b);
  const double d3 = cross(a, b, c);
  const double d4 = cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  const auto on = [](const Plane& p, const Plane& q, const Plane& r, double k) {
    return k == 0.0 && std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  return on(c, d, a, d1) || on(c, d, b, d2) || on(a, b, c, d3) || on(a, b, d, d4);
}

// Whether a point lies inside the quadrilateral (crossing number).
bool quad_holds(const std::array<Plane, 4>& q, const Plane& p) noexcept {
  bool inside = false;
  for (std::size_t i = 0, j = 3; i < 4; j = i++) {
    if ((q[i].y > p.y) != (q[j].y > p.y) && p.x < (q[j].x - q[i].x) * (p.y - q[i].y) / (q[j].y - q[i].y) + q[i].x)
      inside = !inside;
  }
  return inside;
}

// Whether the cell with corners q (in order round it) meets the box.
bool cell_meets_box(const std::array<Plane, 4>& q, const PlaneBox& b) noexcept {
  for (const Plane& p : q) {
    if (b.holds(p)) return true;
  }
  const std::array<Plane, 4> r{Plane{b.x_min, b.y_min}, Plane{b.x_max, b.y_min}, Plane{b.x_max, b.y_max},
                               Plane{b.x_min, b.y_max}};
  for (const Plane& p : r) {
    if (quad_holds(q, p)) return true;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (segments_meet(q[i], q[(i + 1) % 4], r[k], r[(k + 1) % 4])) return true;
    }
  }
  return false;
}

// Whether the grid's columns go once round the globe without repeating the first: the cells
// between the last column and the first then close the circle.
template <class T>
bool closes_circle(std::span<const T> lon, std::size_t nx) {
  if (nx < 3 || lon.size() < nx) return false;
  const double step =
      std::abs(velmora_core::step_longitude_difference(static_cast<double>(lon[1]) - static_cast<double>(lon[0])));
  if (!std::isfinite(step) || step < 1e-9) return false;
  return std::abs(static_cast<double>(nx) * step - 360.0) <= std::max(0.5 * step, 1e-6);
}

template <class T>
BoxCells cells_of(const velmora_render::GeographicBounds& box, std::span<const T> lat, std::span<const T> lon,
                  std::size_t nx, std::size_t ny) {
  BoxCells out;
  out.columns.assign(nx, 0);
  const std::size_t n = std::min({lat.size(), lon.size(), nx * ny});
  if (nx == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!box.contains(lat[i], lon[i])) continue;
    out.inside.add(i, nx);
    out.columns[i % nx] = 1;
  }
  if (out.inside.any || nx < 2 || ny < 2 || n < nx * ny) return out;

  // No point in the box: the cells across it, each of four neighbouring points (and, on a grid
  // round the globe, the cells between its last column and its first).
  const PlaneBox b = plane_box(box);
  const bool wraps = closes_circle(lon, nx);
  const std::size_t columns = wraps ? nx : nx - 1;
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i < columns; ++i) {
      const std::size_t i2 = (i + 1) % nx;
      const std::array<std::size_t, 4> at{j * nx + i, j * nx + i2, (j + 1) * nx + i2, (j + 1) * nx + i};
      std::array<Plane, 4> q;
      bool finite = true;
      for (std::size_t k = 0; k < 4; ++k) {
        const double la = lat[at[k]];
        const double lo = lon[at[k]];
        finite = finite && std::isfinite(la) && std::isfinite(lo);
        q[k] = Plane{std::remainder(lo - b.centre, 360.0), la};
      }
      if (!finite) continue;
      const auto [x_lo, x_hi] = std::minmax({q[0].x, q[1].x, q[2].x, q[3].x});
      const auto [y_lo, y_hi] = std::minmax({q[0].y, q[1].y, q[2].y, q[3].y});
      // A cell across the meridian opposite the box's centre lies on the far side of the globe.
      if (x_hi - x_lo > 180.0) continue;
      if (x_hi < b.x_min || x_lo > b.x_max || y_hi < b.y_min || y_lo > b.y_max) continue;
      if (!cell_meets_box(q, b)) continue;
      for (const std::size_t k : at) {
        out.inside.add(k, nx);
        out.columns[k % nx] = 1;
      }
      out.spacing_deg = std::max({out.spacing_deg, x_hi - x_lo, y_hi - y_lo});
    }
  }
  out.covering = out.inside.any;
  return out;
}

// Whether the frame of a map framed on the box (velmora_presentation::plan_projected_map: the
// box's presentation projection, padded and fitted to the aspect ratio) shows a grid point.
template <class T>
bool frame_shows_point(const velmora_render::GeographicBounds& box, std::span<const T> lat, std::span<const T> lon,
                       const std::optional<velmora_core::GridProjection>& native, double aspect) {
  const PlaneBox b = plane_box(box);
  const double mid_lat = (box.south + box.north) / 2.0;
  // The box's own outline frames it: its corners and centre stand for the grid.
  const std::array<float, 5> lats{static_cast<float>(box.south), static_cast<float>(box.south),
                                  static_cast<float>(box.north), static_cast<float>(box.north),
                                  static_cast<float>(mid_lat)};
  const std::array<float, 5> lons{static_cast<float>(velmora_core::wrap_longitude(b.centre + b.x_min * 0.999)),
                                  static_cast<float>(velmora_core::wrap_longitude(b.centre + b.x_max * 0.999)),
                                  static_cast<float>(velmora_core::wrap_longitude(b.centre + b.x_max * 0.999)),
                                  static_cast<float>(velmora_core::wrap_longitude(b.centre + b.x_min * 0.999)),
                                  static_cast<float>(b.centre)};
  const auto plan = velmora_presentation::plan_projected_map(lats, lons, native, aspect, box);
  auto domain = velmora_render::build_projected_domain(lats, lons, plan.options);
  if (!domain) return true;  // the lane's own map build then says what fails
  const velmora_render::FrameExtent& f = domain->extent;
  const std::size_t n = std::min(lat.size(), lon.size());
  for (std::size_t i = 0; i < n; ++i) {
    const velmora_render::ProjectedXY p = domain->projector.project(lat[i], lon[i]);
    if (p.x >= f.x_min && p.x <= f.x_max && p.y >= f.y_min && p.y <= f.y_max) return true;
  }
  return false;
}

template <class T>
std::optional<std::string> off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                    std::span<const T> lat, std::span<const T> lon, std::size_t nx, std::size_t ny,
                                    const std::optional<velmora_core::GridProjection>& native, double aspect) {
  namespace vpr = velmora_presentation;
  const auto source = vpr::projected_frame_source_override();
  if (source == vpr::ProjectedFrameSource::Native) return std::nullopt;
  const velmora_render::GeographicBounds box = domain.bounds();
  // A grid point in the box settles it: stop at the first (the cells are worked out only for a
  // box between the points).
  const std::size_t n = std::min({lat.size(), lon.size(), nx * ny});
  for (std::size_t i = 0; i < n; ++i)
    if (box.contains(lat[i], lon[i])) return std::nullopt;
  const BoxCells cells = cells_of<T>(box, lat, lon, nx, ny);
  if (cells.inside.any && !cells.covering) return std::nullopt;
  if (!cells.inside.any) {
    const auto extent = velmora_render::points_extent(lat, lon);
    if (!extent) return std::nullopt;
    return common_text<CommonMessage::DomainOffGrid>(domain.slug, velmora_render::bounds_text(box),
                                                     velmora_core::slug(model), velmora_render::bounds_text(*extent));
  }
  // Inside the grid between its points. A grid framed on its own projection draws the cells
  // across the box; a map framed on the box draws what its frame shows.
  if (vpr::projected_frame_source(native) == vpr::ProjectedFrameSource::Native) return std::nullopt;
  if (frame_shows_point<T>(box, lat, lon, native, aspect)) return std::nullopt;
  return common_text<CommonMessage::DomainHoldsNoPoint>(domain.slug, velmora_render::bounds_text(box),
                                                        velmora_core::slug(model),
                                                        velmora_core::text::format_float_fixed(cells.spacing_deg, 2));
}

}  // namespace

std::optional<velmora_render::GeographicBounds> grid_extent(const velmora_core::LatLonGrid& grid) {
  return velmora_render::points_extent(grid.lat(), grid.lon());
}

std::optional<velmora_render::GeographicBounds> grid_extent(std::span<const double> lat_deg,
                                                            std::span<const double> lon_deg) {
  return velmora_render::points_extent(lat_deg, lon_deg);
}

BoxCells box_cells(const velmora_render::GeographicBounds& box, std::span<const float> lat, std::span<const float> lon,
                   std::size_t nx, std::size_t ny) {
  return cells_of<float>(box, lat, lon, nx, ny);
}

BoxCells box_cells(const velmora_render::GeographicBounds& box, std::span<const double> lat,
                   std::span<const double> lon, std::size_t nx, std::size_t ny) {
  return cells_of<double>(box, lat, lon, nx, ny);
}

std::optional<velmora_volumes::GridCropWindow> box_cells_window(const velmora_core::LatLonGrid& grid,
                                                                const velmora_render::GeographicBounds& box,
                                                                std::uint64_t pad_cells) {
  const BoxCells cells = box_cells(box, grid.lat(), grid.lon(), grid.nx(), grid.ny());
  if (!cells.inside.any) return std::nullopt;
  return cells.inside.padded(pad_cells, grid.nx(), grid.ny());
}

std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const velmora_core::LatLonGrid& grid,
                                           const std::optional<velmora_core::GridProjection>& native, double aspect) {
  return off_grid<float>(model, domain, grid.lat(), grid.lon(), grid.nx(), grid.ny(), native, aspect);
}

std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           std::span<const double> lat_deg, std::span<const double> lon_deg,
                                           std::size_t nx, std::size_t ny,
                                           const std::optional<velmora_core::GridProjection>& native, double aspect) {
  return off_grid<double>(model, domain, lat_deg, lon_deg, nx, ny, native, aspect);
}

}  // namespace velmora_products::common
