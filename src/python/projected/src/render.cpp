// The projected map render: pairing checks, the prepared surface, the base request (field,
// scale, projected domain, basemap, contours, barbs), the overlay request laid out as the base,
// the merge inside the map rectangle, the PNG file and the report.
#include "velmora_projected/render.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "messages.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/text.hpp"
#include "velmora_projected/basemap_overlays.hpp"
#include "velmora_projected/overlay_merge.hpp"
#include "velmora_projected/png_file.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/map/renderer.hpp"

namespace velmora_projected {
namespace {

namespace vr = velmora_render;
using detail::ProjectedMessage;

// Units of the barb components: the caller's winds are taken as knots.
constexpr std::string_view kWindUnits = "kt";
// How far inside the map rectangle the overlay is merged without a domain frame: past the map
// rectangle's one-pixel outline. Both renders draw that line (and the frame's); merging the
// overlay's copy would darken the base's.
constexpr std::uint32_t kOutlineMergeInsetPx = 1;
// The barb style where the spec gives none: every 8th point each way, black, 1 px, 20 px long.
constexpr vr::WindBarbStyle kDefaultBarbStyle{8, 8, vr::Rgba{0, 0, 0, 255}, 1, 20.0};

tl::unexpected<ProjectedError> render_failure(const vr::VelmoraRenderError& error) {
  return tl::unexpected(ProjectedError::runtime(vr::to_string(error)));
}

// The renderer's projector of the same kind: the render pass asks it only whether the frame
// can reach past the globe (a latitude-longitude frame taller than 180 degrees).
vr::ProjectionProjector renderer_kind_projector(const Projector& projector) {
  return std::visit(
      [](const auto& p) -> vr::ProjectionProjector {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Projector::Lambert>) {
          return vr::LambertConformal::make(p.truelat1, p.truelat2, p.stand_lon, p.cen_lat);
        } else if constexpr (std::is_same_v<T, Projector::PolarStereographic>) {
          return vr::ProjectionProjector::PolarStereographic{};
        } else if constexpr (std::is_same_v<T, Projector::Mercator>) {
          return vr::ProjectionProjector::Mercator{};
        } else {
          return vr::ProjectionProjector::PlateCarree{};
        }
      },
      projector.value());
}

tl::expected<vr::request::Field2D, ProjectedError> make_field(std::string name, std::string_view units,
                                                              const vr::request::LatLonGrid& grid,
                                                              std::vector<float> values) {
  auto field = vr::request::Field2D::make(std::move(name), units, grid, std::move(values));
  if (!field) return render_failure(field.error());
  return std::move(*field);
}

// The settings both requests share: the surface's layout (canvas, chrome scale, visual mode
// and colour bar, domain frame, no title taken from a field's name), the spec's title texts and
// the projected domain.
void apply_layout(vr::MapRenderRequest& r, const RenderSpec& spec, const SurfaceLayout& layout,
                  const vr::ProjectedDomain& domain) {
  apply_surface_layout(r, layout);
  const ProjectedSurfaceSpec& s = spec.surface;
  r.title = s.title;
  r.subtitle_left = s.subtitle_left;
  r.subtitle_center = s.subtitle_center;
  r.subtitle_right = s.subtitle_right;
  r.projected_domain = domain;
}

tl::expected<void, ProjectedError> add_contour_layer(vr::MapRenderRequest& r, const RenderSpec& spec,
                                                     const vr::request::LatLonGrid& grid, const Array2Data& values) {
  if (!spec.contour) return detail::value_error<ProjectedMessage::ContourFieldWithoutSpec>();
  auto field = make_field(spec.product_key + " Contours", spec.field_units, grid, values.to_f32());
  if (!field) return tl::unexpected(field.error());
  auto added = r.add_contour_field(*field, spec.contour->levels, spec.contour->style.value_or(vr::ContourStyle{}));
  if (!added) return render_failure(added.error());
  return {};
}

tl::expected<void, ProjectedError> add_wind_barbs(vr::MapRenderRequest& r, const RenderSpec& spec,
                                                  const vr::request::LatLonGrid& grid, const Array2Data& u,
                                                  const Array2Data& v) {
  auto fu = make_field(spec.product_key + " Wind U", kWindUnits, grid, u.to_f32());
  if (!fu) return tl::unexpected(fu.error());
  auto fv = make_field(spec.product_key + " Wind V", kWindUnits, grid, v.to_f32());
  if (!fv) return tl::unexpected(fv.error());
  auto added = r.add_wind_barbs(*fu, *fv, spec.wind_barbs.value_or(kDefaultBarbStyle));
  if (!added) return render_failure(added.error());
  return {};
}

// One render with the map rectangle it drew in.
struct Drawn {
  vr::Canvas canvas;
  PixelBounds map;
};

tl::expected<Drawn, ProjectedError> draw(const vr::MapRenderRequest& request, vr::StaticPlotStyle style) {
  auto image = vr::MapRenderer::render_image_with_style(request, style);
  if (!image) return render_failure(image.error());
  const auto& t = image->timing.image_timing;
  return Drawn{std::move(image->canvas), PixelBounds{t.map_x, t.map_y, t.map_x + t.map_w, t.map_y + t.map_h}};
}

// The overlay's map rectangle moved onto the base's, pixel by pixel (nearest), when a visual
// mode with other chrome metrics laid it out elsewhere; the rest of the canvas transparent.
vr::Canvas align_overlay(const vr::Canvas& overlay, const PixelBounds& from, const PixelBounds& to) {
  if (from == to) return overlay;
  vr::Canvas out(overlay.width, overlay.height, vr::Rgba{0, 0, 0, 0});
  const double from_w = std::max<double>(from.x_end - from.x_start, 1.0);
  const double from_h = std::max<double>(from.y_end - from.y_start, 1.0);
  const double to_w = std::max<double>(to.x_end - to.x_start, 1.0);
  const double to_h = std::max<double>(to.y_end - to.y_start, 1.0);
  for (std::uint32_t y = to.y_start; y < std::min(to.y_end, out.height); ++y) {
    const auto sy = static_cast<std::uint32_t>(from.y_start + (y - to.y_start + 0.5) * from_h / to_h);
    if (sy >= std::min(from.y_end, overlay.height)) continue;
    for (std::uint32_t x = to.x_start; x < std::min(to.x_end, out.width); ++x) {
      const auto sx = static_cast<std::uint32_t>(from.x_start + (x - to.x_start + 0.5) * from_w / to_w);
      if (sx >= std::min(from.x_end, overlay.width)) continue;
      out.set_pixel(x, y, overlay.pixel(sx, sy));
    }
  }
  return out;
}

PixelBounds merge_region(const PixelBounds& map, bool domain_frame) noexcept {
  // With a frame: past its line (its inset plus its width).
  const vr::DomainFrame frame = projected_domain_frame();
  const std::uint32_t d =
      domain_frame ? static_cast<std::uint32_t>(frame.inset_px) + frame.line_width_px : kOutlineMergeInsetPx;
  const auto in = [d](std::uint32_t start, std::uint32_t end) -> std::pair<std::uint32_t, std::uint32_t> {
    if (end - start <= 2 * d) return {start, start};
    return {start + d, end - d};
  };
  const auto [x0, x1] = in(map.x_start, map.x_end);
  const auto [y0, y1] = in(map.y_start, map.y_end);
  return {x0, y0, x1, y1};
}

tl::expected<void, ProjectedError> check_pairing(const RenderSpec& spec, const ProjectedRenderArrays& a) {
  if (a.contour_field) {
    if (auto same = ensure_same_shape(a.field, *a.contour_field, kContourFieldArray); !same) return same;
  }
  if (a.overlay_field) {
    if (auto same = ensure_same_shape(a.field, *a.overlay_field, kOverlayFieldArray); !same) return same;
    if (!spec.overlay) return detail::value_error<ProjectedMessage::OverlayFieldWithoutSpec>();
  }
  if (a.wind_u.has_value() != a.wind_v.has_value()) return detail::value_error<ProjectedMessage::WindPair>();
  if (a.wind_u) {
    if (auto same = ensure_same_shape(a.field, *a.wind_u, kWindUArray); !same) return same;
    if (auto same = ensure_same_shape(a.field, *a.wind_v, kWindVArray); !same) return same;
  }
  return {};
}

// A scale's levels must rise from each to the next: the renderer bins values between
// consecutive levels, and levels that fall or repeat give one flat colour and a colour bar
// without colours.
tl::expected<void, ProjectedError> check_levels_ascend(const ScaleSpec& scale, std::string_view member) {
  const std::vector<double>& levels = scale.levels();
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (!(levels[i - 1] < levels[i]))
      return detail::value_error<ProjectedMessage::ScaleLevelsOrder>(member, i - 1, i,
                                                                     velmora_core::text::format_float(levels[i - 1]),
                                                                     velmora_core::text::format_float(levels[i]));
  }
  return {};
}

}  // namespace

vr::DiscreteColorScale renderer_scale(const ScaleSpec& scale) {
  return std::visit(
      [](const auto& s) -> vr::DiscreteColorScale {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, PaletteScale>) {
          return vr::palette_scale(s.levels, renderer_palette(s.palette), s.extend, s.mask_below);
        } else {
          return vr::DiscreteColorScale{s.mask_below, s.levels, s.colors, s.extend};
        }
      },
      scale.scale);
}

tl::expected<RenderedProjectedMap, ProjectedError> render_projected_map_image(const RenderSpec& spec,
                                                                              ProjectedRenderArrays arrays) {
  if (auto paired = check_pairing(spec, arrays); !paired) return tl::unexpected(paired.error());

  const vr::StaticPlotStyle style = vr::StaticPlotStyle::from_env();
  auto surface = prepare_projected_surface(spec.surface, arrays.lat, arrays.lon.values, style);
  if (!surface) return tl::unexpected(surface.error());
  const SurfaceLayout& layout = surface->layout;

  // The layers left without their partner fail before anything is drawn.
  if (arrays.contour_field && !spec.contour) return detail::value_error<ProjectedMessage::ContourFieldWithoutSpec>();
  if (spec.overlay && !arrays.overlay_field) return detail::value_error<ProjectedMessage::OverlaySpecWithoutField>();
  // Scales whose levels do not rise, and coordinates that place the grid nowhere, would draw a
  // map of nothing.
  if (auto ascending = check_levels_ascend(spec.scale, "scale.levels"); !ascending)
    return tl::unexpected(ascending.error());
  if (spec.overlay) {
    if (auto ascending = check_levels_ascend(spec.overlay->scale, "overlay.scale.levels"); !ascending)
      return tl::unexpected(ascending.error());
  }
  if (auto placeable = ensure_placeable(arrays.lat, arrays.lon); !placeable) return tl::unexpected(placeable.error());
  // A canvas the renderer would refuse is refused before the basemap is projected.
  const std::uint32_t factor = vr::effective_supersample_factor(1, style);
  if (auto budget = vr::check_canvas_budget(layout.width, layout.height, factor, arrays.overlay_field ? 2 : 1,
                                            velmora_core::memory::half_physical_memory_bytes());
      !budget)
    return render_failure(budget.error());

  const std::size_t nx = arrays.field.nx;
  const std::size_t ny = arrays.field.ny;
  auto grid = vr::request::LatLonGrid::make(nx, ny, arrays.lat.to_f32(), arrays.lon.to_f32());
  if (!grid || nx == 0 || ny == 0)
    return render_failure(vr::VelmoraRenderError(vr::render_error::InvalidGridShape{nx, ny}));

  ProjectedGeometryMetadata geometry =
      geometry_metadata(kRenderReportKind, spec.surface, surface->projector, surface->geometry, layout,
                        GridShape{arrays.lat.ny, arrays.lat.nx}, false);
  const vr::ProjectedDomain domain{
      renderer_kind_projector(surface->projector), std::move(surface->geometry.x), std::move(surface->geometry.y),
      vr::FrameExtent{surface->geometry.padded_extent.x_min, surface->geometry.padded_extent.x_max,
                      surface->geometry.padded_extent.y_min, surface->geometry.padded_extent.y_max}};

  auto base_field = make_field(spec.product_key, spec.field_units, *grid, arrays.field.to_f32());
  if (!base_field) return tl::unexpected(base_field.error());
  vr::MapRenderRequest base =
      vr::MapRenderRequest::for_palette_fill(std::move(*base_field), vr::WeatherPalette::Cape, {}, ExtendMode::Both);
  base.color_scale = vr::ColorScale::discrete(renderer_scale(spec.scale));
  base.background = vr::Rgba{255, 255, 255, 255};
  base.tick_step = spec.surface.tick_step;
  apply_layout(base, spec, layout, domain);

  const BasemapStyleSpec basemap = spec.surface.basemap();
  if (basemap != BasemapStyleSpec::None) {
    base.projected_polygons = project_polygons(surface->projector, surface->geometry.padded_extent, basemap);
    base.projected_lines = project_lines(surface->projector, surface->geometry.padded_extent, basemap);
  }
  if (!spec.overlay && arrays.contour_field) {
    if (auto added = add_contour_layer(base, spec, *grid, *arrays.contour_field); !added)
      return tl::unexpected(added.error());
  }
  if (arrays.wind_u) {
    if (auto added = add_wind_barbs(base, spec, *grid, *arrays.wind_u, *arrays.wind_v); !added)
      return tl::unexpected(added.error());
    // A latitude-longitude grid's winds run east and north whichever way its arrays run; a WRF
    // projection's run along the arrays' own axes.
    if (!std::holds_alternative<Projector::LatLon>(surface->projector.value()))
      base.wind_frame = vr::WindFrame::GridAxes;
  }

  auto drawn = draw(base, style);
  if (!drawn) return tl::unexpected(drawn.error());
  const PixelBounds bounds = merge_region(layout.pixel_bounds(), layout.domain_frame);

  if (spec.overlay) {
    auto overlay_field =
        make_field(spec.product_key + " Overlay", spec.field_units, *grid, arrays.overlay_field->to_f32());
    if (!overlay_field) return tl::unexpected(overlay_field.error());
    vr::MapRenderRequest over = vr::MapRenderRequest::for_palette_fill(std::move(*overlay_field),
                                                                       vr::WeatherPalette::Cape, {}, ExtendMode::Both);
    over.color_scale = vr::ColorScale::discrete(renderer_scale(spec.overlay->scale));
    over.background = vr::Rgba{0, 0, 0, 0};
    // Laid out as the base (its title texts and colour-bar switch too: what it draws outside
    // the map rectangle is never merged), in its own visual mode.
    apply_layout(over, spec, layout, domain);
    over.visual_mode = spec.overlay->mode();
    if (arrays.contour_field) {
      if (auto added = add_contour_layer(over, spec, *grid, *arrays.contour_field); !added)
        return tl::unexpected(added.error());
    }
    auto overlay = draw(over, style);
    if (!overlay) return tl::unexpected(overlay.error());
    vr::Canvas aligned = align_overlay(overlay->canvas, overlay->map, drawn->map);
    if (over.contours.empty()) {
      strip_overlay_background(aligned);
    } else {
      // The contour layer's white (the labels' halos) must not go with the white background:
      // the overlay is drawn a second time without its contour layer, and the pixels where the
      // two differ are kept. The cost, on maps with both an overlay and contours only: one more
      // render of the overlay's fill and chrome, and one more canvas held while it is drawn
      // (within the two renders the budget above counts).
      over.contours.clear();
      auto plain = draw(over, style);
      if (!plain) return tl::unexpected(plain.error());
      strip_overlay_background(aligned, align_overlay(plain->canvas, plain->map, drawn->map));
    }
    alpha_composite(drawn->canvas, aligned, bounds);
  }

  RenderedProjectedMap out;
  out.image = std::move(drawn->canvas);
  out.report.geometry = std::move(geometry);
  out.report.output_path = spec.output_path;
  out.report.layers.basemap_style = basemap;
  out.report.layers.contours = arrays.contour_field.has_value();
  out.report.layers.overlay_fill = spec.overlay.has_value();
  out.report.layers.wind_barbs = arrays.wind_u.has_value();
  return out;
}

tl::expected<ProjectedMapRenderMetadata, ProjectedError> render_projected_map_impl(const RenderSpec& spec,
                                                                                   ProjectedRenderArrays arrays) {
  auto rendered = render_projected_map_image(spec, std::move(arrays));
  if (!rendered) return tl::unexpected(rendered.error());
  if (auto written = write_png(spec.output_path, rendered->image); !written) return tl::unexpected(written.error());
  return std::move(rendered->report);
}

}  // namespace velmora_projected
