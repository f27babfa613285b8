// The projected map of a product domain (presentation_map.hpp).

#include "velmora_presentation/presentation_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_render/map/frame_aspect.hpp"

namespace velmora_presentation {

using velmora_render::GeographicBounds;
using velmora_render::ProjectionKind;

namespace {

// The basemap margins of every domain map: polygons are kept up to half a frame beyond it,
// lines a tenth.
constexpr double kPolygonMarginFraction = 0.5;
constexpr double kLineMarginFraction = 0.1;

const velmora_core::GridProjection kLatLonNative{velmora_core::grid_projection::LatitudeLongitude{}};

// The finite bounding box of the grid (min lon, max lon, min lat, max lat) over the index range
// common to both lists; none when no pair is finite.
std::optional<GeographicBounds> grid_bounding_box(std::span<const float> latitudes,
                                                  std::span<const float> longitudes) noexcept {
  const std::size_t n = std::min(latitudes.size(), longitudes.size());
  constexpr double inf = std::numeric_limits<double>::infinity();
  GeographicBounds box{inf, -inf, inf, -inf};
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double lat = latitudes[i];
    const double lon = longitudes[i];
    if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
    box.west = std::min(box.west, lon);
    box.east = std::max(box.east, lon);
    box.south = std::min(box.south, lat);
    box.north = std::max(box.north, lat);
    any = true;
  }
  if (!any) return std::nullopt;
  return box;
}

// |a - b| folded across the 360-degree wrap into [0, 180]: the remainder of the difference by
// 360, taken from 360 when above 180 (what repeatedly folding |d - 360| gives for finite d).
// A non-finite difference gives NaN, which no tolerance test passes (folding an infinite
// difference by repeated subtraction would never end).
double folded_difference(double a, double b) noexcept {
  double d = std::fmod(std::fabs(a - b), 360.0);
  if (d > 180.0) d = 360.0 - d;
  return d;
}

// The inverse-raster record of a latitude/longitude mesh drawn in `projection` on `bounds`;
// none for a grid that does not qualify or a projection without inverse lookup.
std::optional<velmora_render::InverseRasterProjection> inverse_raster_for_projection(
    const std::optional<velmora_core::GridProjection>& native, const PresentationProjection& projection,
    const GeographicBounds& bounds, std::span<const float> latitudes, std::span<const float> longitudes) {
  if (native) {
    // A rotated grid is of the latitude/longitude kind, but a lookup by row and column would
    // read its points as if they lay on parallels and meridians.
    if (has_projected_native(native) || latlon_mesh_off_graticule(latitudes, longitudes)) return std::nullopt;
  } else if (!rectilinear_latlon_mesh_for_inverse(latitudes, longitudes)) {
    return std::nullopt;
  }
  const ProjectionKind kind = projection.spec.kind();
  if (kind == ProjectionKind::PolarStereographic || kind == ProjectionKind::Unsupported) return std::nullopt;

  velmora_render::InverseRasterProjection record;
  record.projection = projection.spec;
  record.reference_latitude = reference_latitude_for_projection_variant(kLatLonNative, bounds);
  if (projection.is_geographic_auto()) {
    record.central_longitude = box_center_longitude(bounds);
    if (inverse_raster_geo_clip_enabled()) {
      record.clip_bounds = velmora_render::GeographicClipBounds{
          bounds.west, bounds.east, std::fmin(bounds.south, bounds.north), std::fmax(bounds.south, bounds.north)};
    }
  } else {
    // A plate carree centred on the box carries its centre here (the renderer's projection
    // holds none of its own); the other projections ignore it.
    record.central_longitude = projection.central_longitude;
  }
  return record;
}

// The geographic box a plate carree frame shows: its extent read back through the projector
// (degrees of longitude and latitude are linear in it), west and east about the central
// longitude so that a frame wider than the box's own longitudes keeps its width. None when the
// projector does not give a linear scale.
std::optional<velmora_render::GeographicClipBounds> plate_carree_frame_box(const velmora_render::ProjectionProjector& p,
                                                                           const velmora_render::FrameExtent& e,
                                                                           double central_longitude) {
  const velmora_render::ProjectedXY origin = p.project(0.0, central_longitude);
  const double per_lon = p.project(0.0, central_longitude + 1.0).x - origin.x;
  const double per_lat = p.project(1.0, central_longitude).y - origin.y;
  if (!std::isfinite(per_lon) || !std::isfinite(per_lat) || std::fabs(per_lon) < 1e-12 || std::fabs(per_lat) < 1e-12)
    return std::nullopt;
  const double a = central_longitude + (e.x_min - origin.x) / per_lon;
  const double b = central_longitude + (e.x_max - origin.x) / per_lon;
  const double c = (e.y_min - origin.y) / per_lat;
  const double d = (e.y_max - origin.y) / per_lat;
  const velmora_render::GeographicClipBounds box{std::fmin(a, b), std::fmax(a, b),
                                                 std::clamp(std::fmin(c, d), -90.0, 90.0),
                                                 std::clamp(std::fmax(c, d), -90.0, 90.0)};
  if (!std::isfinite(box.west) || !std::isfinite(box.east) || !(box.south < box.north)) return std::nullopt;
  return box;
}

}  // namespace

ProjectedMapPlan plan_projected_map(std::span<const float> latitudes, std::span<const float> longitudes,
                                    const std::optional<velmora_core::GridProjection>& native, double aspect,
                                    const GeographicBounds& bounds) {
  ProjectedMapPlan plan;
  plan.frame_source = projected_frame_source(native);
  velmora_render::ProjectedMapOptions& options = plan.options;
  options.target_aspect = aspect;
  if (plan.frame_source == ProjectedFrameSource::Bounds) {
    const PresentationProjection projection =
        presentation_projection_for_bounds(native, bounds, projection_presentation_variant());
    GeographicBounds frame = presentation_frame_bounds_for_projection(bounds, projection, aspect);
    plan.projection = projection;
    plan.extent_box = frame;
    options.reference_latitude = reference_latitude_for_projection_variant(native, frame);
    const double south = std::fmin(frame.south, frame.north);
    const double north = std::fmax(frame.south, frame.north);
    frame.south = south;
    frame.north = north;
    options.bounds = frame;
    options.projection = projection.spec;
    options.frame_pad_fraction = presentation_pad_fraction(plan.extent_box);
  } else {
    if (native) {
      plan.projection = carried_native_projection(*native);
      options.projection = plan.projection->spec;
    }
    plan.extent_box = grid_bounding_box(latitudes, longitudes).value_or(bounds);
    options.frame_pad_fraction = projected_frame_pad_fraction();
  }
  options.basemap_scope = extent_class(plan.extent_box);
  options.polygon_margin_fraction = kPolygonMarginFraction;
  options.line_margin_fraction = kLineMarginFraction;
  options.basemap_style = velmora_render::BasemapStyle::Filled;
  return plan;
}

tl::expected<velmora_render::ProjectedMap, velmora_render::ProjectedMapError> build_projected_map_with_projection(
    std::span<const float> latitudes, std::span<const float> longitudes,
    const std::optional<velmora_core::GridProjection>& native, double aspect, const GeographicBounds& bounds) {
  const ProjectedMapPlan plan = plan_projected_map(latitudes, longitudes, native, aspect, bounds);
  auto map = velmora_render::build_projected_map_with_options(latitudes, longitudes, plan.options);
  if (!map) return tl::unexpected(map.error());
  // A map framed on the box looks its pixels up in the projection it was framed in; asked again
  // of the framed box, the choice could differ (a plate carree box widened to a very wide
  // canvas reads as a box for the Lambert cone).
  map->inverse_raster =
      plan.frame_source == ProjectedFrameSource::Bounds && plan.projection
          ? inverse_raster_for_projection(native, *plan.projection, plan.extent_box, latitudes, longitudes)
          : inverse_raster_projection_for_latlon_mesh(native, plan.extent_box, latitudes, longitudes);
  // The data of a plate carree frame reach its edges: the clip is the box the padded frame shows,
  // not the box it was fitted on (which would leave the pad a white band inside the frame).
  if (map->inverse_raster && map->inverse_raster->clip_bounds && map->inverse_raster->central_longitude &&
      map->projector.kind() == velmora_render::ProjectionKind::PlateCarree) {
    map->inverse_raster->clip_bounds =
        plate_carree_frame_box(map->projector, map->extent, *map->inverse_raster->central_longitude);
  }
  return map;
}

bool rectilinear_latlon_mesh_for_inverse(std::span<const float> latitudes, std::span<const float> longitudes) {
  const std::size_t n = latitudes.size();
  if (longitudes.size() != n || n < 9) return false;
  std::size_t nx = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (std::fabs(static_cast<double>(latitudes[i]) - latitudes[0]) > 1e-4) {
      nx = i;
      break;
    }
  }
  if (nx <= 1) return false;
  const std::size_t ny = n / nx;
  if (n % nx != 0 || ny < 2) return false;
  const std::array<std::size_t, 3> rows = {0, ny / 2, ny - 1};
  const std::array<std::size_t, 3> columns = {0, nx / 2, nx - 1};
  for (std::size_t r : rows) {
    for (std::size_t c : columns) {
      const std::size_t i = r * nx + c;
      if (!(folded_difference(latitudes[i], latitudes[r * nx]) <= 0.001)) return false;
      if (!(folded_difference(longitudes[i], longitudes[c]) <= 0.001)) return false;
    }
  }
  return true;
}

namespace {

// Whether a mesh of n points keeps `along` (degrees, folded across 360) through each run of its
// fast index and `across` down each column of those runs, read at the finite ones of rows 0,
// k/2, k-1 and columns 0, m/2, m-1: the run length m is the first index whose finite `along`
// differs from the first finite one by more than 1e-5, and k = n / m. A mesh whose `along` never
// changes is one run and keeps it; a run length of 1 or one that does not divide n does not.
bool mesh_keeps_along_runs(std::span<const float> along, std::span<const float> across, std::size_t n) {
  std::optional<double> first;
  std::size_t m = 0;
  for (std::size_t i = 0; i < n && m == 0; ++i) {
    if (!std::isfinite(along[i])) continue;
    if (!first) {
      first = along[i];
    } else if (folded_difference(along[i], *first) > 1e-5) {
      m = i;
    }
  }
  if (m == 0) return true;
  if (m < 2 || n % m != 0) return false;
  const std::size_t k = n / m;
  const std::array<std::size_t, 3> rows = {0, k / 2, k - 1};
  const std::array<std::size_t, 3> columns = {0, m / 2, m - 1};
  // Each sample against the first finite sample of its run (`along`) and of its column (`across`).
  const auto agrees = [](std::optional<double>& reference, float value) {
    if (!std::isfinite(value)) return true;
    if (!reference) reference = value;
    return folded_difference(value, *reference) <= 0.001;
  };
  for (const std::size_t r : rows) {
    std::optional<double> reference;
    for (const std::size_t c : columns)
      if (!agrees(reference, along[r * m + c])) return false;
  }
  for (const std::size_t c : columns) {
    std::optional<double> reference;
    for (const std::size_t r : rows)
      if (!agrees(reference, across[r * m + c])) return false;
  }
  return true;
}

}  // namespace

bool latlon_mesh_off_graticule(std::span<const float> latitudes, std::span<const float> longitudes) {
  const std::size_t n = std::min(latitudes.size(), longitudes.size());
  if (n < 9) return false;
  // Rows along the parallels (the decoders' order), or columns along them (a transposed mesh).
  return !mesh_keeps_along_runs(latitudes, longitudes, n) && !mesh_keeps_along_runs(longitudes, latitudes, n);
}

std::optional<velmora_render::InverseRasterProjection> inverse_raster_projection_for_latlon_mesh(
    const std::optional<velmora_core::GridProjection>& native, const GeographicBounds& bounds,
    std::span<const float> latitudes, std::span<const float> longitudes) {
  return inverse_raster_for_projection(
      native, presentation_projection_for_bounds(kLatLonNative, bounds, projection_presentation_variant()), bounds,
      latitudes, longitudes);
}

bool direct_field_has_periodic_geographic_axis(const velmora_core::SelectedField2D& field) {
  const velmora_core::LatLonGrid& grid = field.grid();
  const std::span<const float> lat = grid.lat();
  const std::span<const float> lon = grid.lon();
  const auto& native = field.projection();
  if (native) {
    if (has_projected_native(native) || latlon_mesh_off_graticule(lat, lon)) return false;
  } else if (!rectilinear_latlon_mesh_for_inverse(lat, lon)) {
    return false;
  }
  const std::size_t nx = grid.nx();
  if (nx <= 1 || grid.ny() == 0 || lon.size() < nx) return false;
  const auto step = longitude_column_step(lon.first(nx));
  if (!step) return false;
  const double s = *step;
  const double tol = std::max(1.5 * s, 1e-6);
  return std::fabs(static_cast<double>(nx) * s - 360.0) <= tol ||
         std::fabs(static_cast<double>(nx - 1) * s - 360.0) <= tol;
}

double product_map_frame_aspect(velmora_render::ProductVisualMode mode, std::uint32_t width, std::uint32_t height) {
  return velmora_render::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
             mode, width, height, true, true, true, static_chrome_scale())
      .ratio;
}

GeographicBounds render_bounds_for_direct_field(const GeographicBounds& bounds,
                                                const velmora_core::SelectedField2D& field,
                                                velmora_render::ProductVisualMode mode, std::uint32_t width,
                                                std::uint32_t height) {
  const double aspect = product_map_frame_aspect(mode, width, height);
  const PresentationProjection projection =
      presentation_projection_for_bounds(field.projection(), bounds, projection_presentation_variant());
  return presentation_frame_bounds_for_projection(bounds, projection, aspect);
}

}  // namespace velmora_presentation
