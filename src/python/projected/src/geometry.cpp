// The projected surface: projection of the grid, extents, corners, layout and padding.
#include "velmora_projected/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "velmora_core/numeric.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"

namespace velmora_projected {
namespace {

using velmora_core::numeric::saturating_add;

// Replaces NaN and spans below 1e-12 with 1e-12 so pad_extent_to_ratio never divides by zero. An
// extent with no finite point gives -inf - inf = -inf, which also becomes 1e-12.
double span_or_tiny(double span) noexcept { return std::isnan(span) ? 1e-12 : std::max(span, 1e-12); }

// v moved by whole turns to within half a turn of ref (ref - 180 <= result < ref + 180); v
// itself when it lies there already.
double nearest_turn(double v, double ref) noexcept {
  // Example: v = 350, ref = -10 gives floor(540 / 360) = 1, so the result is -10. v = -170, ref =
  // 170 gives floor(-160 / 360) = -1, so the result is 190.
  const double turns = std::floor((v - ref + 180.0) / 360.0);
  return turns == 0.0 ? v : v - 360.0 * turns;
}

}  // namespace

// Unwraps the longitudes of a row-major grid of nx columns so neighbours never jump by a turn.
// Only a LatLon projector gets this; other projections and nx == 0 get an unchanged copy.
std::vector<double> placed_longitudes(const Projector& projector, std::span<const double> lon, std::size_t nx) {
  std::vector<double> out(lon.begin(), lon.end());
  if (!std::holds_alternative<Projector::LatLon>(projector.value()) || nx == 0) return out;
  // Each value is taken to the turn nearest its left neighbour's (the first of a row: the
  // first finite value of the row above), so the grid runs on without a seam whatever
  // convention it is written in; cells without a finite longitude are skipped over.
  std::optional<double> row_start;
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -x_min;
  for (std::size_t start = 0; start < out.size(); start += nx) {
    std::optional<double> previous = row_start;
    std::optional<double> first_of_row;
    // The min bound lets a last row shorter than nx be handled as far as it goes.
    for (std::size_t i = start; i < std::min(start + nx, out.size()); ++i) {
      double& v = out[i];
      if (!std::isfinite(v)) continue;
      if (previous) v = nearest_turn(v, *previous);
      previous = v;
      if (!first_of_row) first_of_row = v;
      x_min = std::min(x_min, v);
      x_max = std::max(x_max, v);
    }
    if (first_of_row) row_start = first_of_row;
  }
  // With no finite longitude the extents stay infinite and the copy is returned as is.
  if (!(x_min <= x_max)) return out;
  // Then the whole grid by whole turns into -180..180 when it fits there, else into 0..360,
  // else so that the middle of its span lies in (-180, 180].
  double turns = std::ceil((x_max - 180.0) / 360.0);
  if (!(x_min - 360.0 * turns >= -180.0)) {
    turns = std::ceil((x_max - 360.0) / 360.0);
    if (!(x_min - 360.0 * turns >= 0.0)) turns = std::ceil(((x_min + x_max) / 2.0 - 180.0) / 360.0);
  }
  if (turns != 0.0) {
    for (double& v : out) {
      if (std::isfinite(v)) v -= 360.0 * turns;
    }
  }
  return out;
}

// The saturating adds keep the right and bottom edges from wrapping past the uint32 maximum.
PixelBounds SurfaceLayout::pixel_bounds() const noexcept {
  return {map_x, map_y, saturating_add<std::uint32_t>(map_x, map_width),
          saturating_add<std::uint32_t>(map_y, map_height)};
}

// Each side counts as at least 1, so a zero height cannot divide by zero.
double SurfaceLayout::frame_ratio() const noexcept {
  return static_cast<double>(std::max<std::uint32_t>(map_width, 1)) /
         static_cast<double>(std::max<std::uint32_t>(map_height, 1));
}

// Takes the plot style from the environment; the overload below takes it explicitly.
SurfaceLayout projected_surface_layout(const ProjectedSurfaceSpec& spec) {
  return projected_surface_layout(spec, velmora_render::StaticPlotStyle::from_env());
}

// Copies the canvas and chrome choices from the spec, then asks the renderer where the map
// rectangle falls inside that canvas. The map size is kept at least 1 pixel each way.
SurfaceLayout projected_surface_layout(const ProjectedSurfaceSpec& spec, velmora_render::StaticPlotStyle style) {
  SurfaceLayout layout;
  layout.width = spec.canvas_width();
  layout.height = spec.canvas_height();
  layout.visual_mode = spec.mode();
  layout.colorbar = spec.shows_colorbar();
  layout.has_title = spec.has_title();
  layout.domain_frame = spec.draws_domain_frame();
  layout.chrome_scale = velmora_render::ChromeScale::automatic();
  const auto presentation = velmora_render::RenderPresentation::for_mode_with_style(layout.visual_mode, style);
  const std::uint32_t factor = velmora_render::effective_supersample_factor(1, style);
  const velmora_render::MapRect rect =
      velmora_render::render_map_rect(presentation, layout.width, layout.height, layout.colorbar, layout.has_title,
                                      layout.domain_frame, layout.chrome_scale, factor);
  layout.map_x = rect.x0;
  layout.map_y = rect.y0;
  layout.map_width = std::max<std::uint32_t>(rect.width(), 1);
  layout.map_height = std::max<std::uint32_t>(rect.height(), 1);
  return layout;
}

velmora_render::DomainFrame projected_domain_frame() noexcept {
  return velmora_render::DomainFrame{5, velmora_render::Rgba{0, 0, 0, 255}, 3, true, true, true};
}

// Copies the layout into a render request. When the layout has no domain frame, any frame already
// on the request is removed.
void apply_surface_layout(velmora_render::MapRenderRequest& request, const SurfaceLayout& layout) {
  request.width = layout.width;
  request.height = layout.height;
  request.visual_mode = layout.visual_mode;
  request.show_colorbar = layout.colorbar;
  request.chrome_scale = layout.chrome_scale;
  request.supersample_factor = 1;
  request.title_from_field_name = false;
  if (layout.domain_frame)
    request.domain_frame = projected_domain_frame();
  else
    request.domain_frame.reset();
}

// Widens the shorter side around its centre so that width / height equals ratio. Example: x 0..10,
// y 0..2, ratio 2 gives 5 > 2, so d = (5 - 2) / 2 = 1.5 and y becomes -1.5..3.5, which makes 10 /
// 5 = 2.
ExtentBox pad_extent_to_ratio(const ExtentBox& valid, double ratio) noexcept {
  const double span_x = span_or_tiny(valid.x_max - valid.x_min);
  const double span_y = span_or_tiny(valid.y_max - valid.y_min);
  ExtentBox padded = valid;
  if (span_x / span_y > ratio) {
    const double d = (span_x / ratio - span_y) / 2.0;
    padded.y_min -= d;
    padded.y_max += d;
  } else {
    const double d = (ratio * span_y - span_x) / 2.0;
    padded.x_min -= d;
    padded.x_max += d;
  }
  return padded;
}

tl::expected<PreparedSurface, ProjectedError> prepare_projected_surface(const ProjectedSurfaceSpec& spec,
                                                                        const Array2Data& lat,
                                                                        std::span<const double> lon) {
  return prepare_projected_surface(spec, lat, lon, velmora_render::StaticPlotStyle::from_env());
}

// Builds the projector and layout, unwraps the longitudes, then projects every point. The valid
// extent covers only finite projected points, and the padded extent matches the map frame's ratio.
tl::expected<PreparedSurface, ProjectedError> prepare_projected_surface(const ProjectedSurfaceSpec& spec,
                                                                        const Array2Data& lat,
                                                                        std::span<const double> lon,
                                                                        velmora_render::StaticPlotStyle style) {
  auto projector = projector_from_spec(spec.projection);
  if (!projector) return tl::unexpected(projector.error());
  const SurfaceLayout layout = projected_surface_layout(spec, style);

  const std::vector<double> placed = placed_longitudes(*projector, lon, lat.nx);
  Geometry g;
  // Only indices present in both arrays are projected.
  const std::size_t n = std::min(lat.values.size(), placed.size());
  g.x.resize(n);
  g.y.resize(n);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  ExtentBox valid{kInf, -kInf, kInf, -kInf};
  for (std::size_t i = 0; i < n; ++i) {
    const PlaneXY p = projector->project(lat.values[i], placed[i]);
    g.x[i] = p.x;
    g.y[i] = p.y;
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      valid.x_min = std::min(valid.x_min, p.x);
      valid.x_max = std::max(valid.x_max, p.x);
      valid.y_min = std::min(valid.y_min, p.y);
      valid.y_max = std::max(valid.y_max, p.y);
    }
  }
  g.valid_extent = valid;
  g.padded_extent = pad_extent_to_ratio(valid, layout.frame_ratio());

  if (n > 0) {
    const std::size_t ny = lat.ny;
    const std::size_t nx = lat.nx;
    // The four grid corners are the first point, the last point, the start of the last row and the
    // end of the first row. Each index is clamped to n - 1 when the arrays are shorter than ny *
    // nx.
    const std::size_t points[4] = {0, ny * nx - 1, (ny - 1) * nx, nx - 1};
    for (std::size_t index = 0; index < 4; ++index) {
      const std::size_t i = std::min(points[index], n - 1);
      const PlaneXY p = projector->project(lat.values[i], placed[i]);
      // The corner keeps the input longitude, while its x and y come from the unwrapped one.
      g.corners.push_back({index, std::string(kGridCornerNames[index]), lat.values[i], lon[i], p.x, p.y});
    }
  }
  return PreparedSurface{std::move(g), std::move(*projector), layout};
}

// Gathers projection, extents, layout and corners into one report. data_extent is the padded box
// and valid_data_extent the unpadded one. Per-point projected x and y are included only when
// include_projected_domain is set.
ProjectedGeometryMetadata geometry_metadata(std::string_view kind, const ProjectedSurfaceSpec& spec,
                                            const Projector& projector, const Geometry& geometry,
                                            const SurfaceLayout& layout, GridShape grid_shape,
                                            bool include_projected_domain) {
  ProjectedGeometryMetadata m;
  m.kind = std::string(kind);
  m.projection = projection_info_for(projector, spec.projection);
  m.projection_info = m.projection.projected_crs;
  m.grid_shape = grid_shape;
  m.pixel_bounds = layout.pixel_bounds();
  m.data_extent = geometry.padded_extent.as_array();
  m.valid_data_extent = geometry.valid_extent.as_array();
  m.extents = {geometry.padded_extent, geometry.valid_extent};
  m.layout.width = spec.canvas_width();
  m.layout.height = spec.canvas_height();
  m.layout.colorbar = layout.colorbar;
  m.layout.has_title = layout.has_title;
  m.layout.visual_mode = layout.visual_mode;
  m.layout.crop_top = 0;
  m.layout.pixel_bounds = m.pixel_bounds;
  m.projected_corners = geometry.corners;
  if (include_projected_domain)
    m.projected_domain = ProjectedDomainReport{geometry.x, geometry.y, geometry.padded_extent};
  return m;
}

// Uses the environment's plot style through the three-argument prepare_projected_surface.
tl::expected<ProjectedGeometryMetadata, ProjectedError> geometry_description(const ProjectedSurfaceSpec& spec,
                                                                             const Array2Data& lat,
                                                                             std::span<const double> lon,
                                                                             bool include_projected_domain) {
  auto surface = prepare_projected_surface(spec, lat, lon);
  if (!surface) return tl::unexpected(surface.error());
  return geometry_metadata(kGeometryReportKind, spec, surface->projector, surface->geometry, surface->layout,
                           GridShape{lat.ny, lat.nx}, include_projected_domain);
}

}  // namespace velmora_projected
