/*
 * Builds the render request of one heavy ECAPE panel. The panel's values are checked against the
 * grid's point count, converted to floats and wrapped in a Field2D. A weather-product request then
 * takes the size, the supersampling knobs, a black inset frame, the titles, and the projected
 * map's domain and overlays. WeatherPanelField::make leaves the custom title empty, so such panels
 * get the product's default title.
 */
#include "velmora_presentation/weather_panel.hpp"

#include <string>
#include <utility>

#include "velmora_presentation/static_knobs.hpp"

namespace velmora_presentation {
namespace {

// The frame of every heavy ECAPE panel.
constexpr std::int32_t kPanelFrameInsetPx = 5;
constexpr std::uint32_t kPanelFrameLineWidthPx = 3;

}  // namespace

// With the title left as nullopt, build_weather_map_request falls back to weather_product_info's
// title.
WeatherPanelField WeatherPanelField::make(velmora_render::WeatherProductKind kind, std::string_view units,
                                          std::vector<double> values) {
  return WeatherPanelField{std::string(units), std::move(values), std::nullopt, kind};
}

tl::expected<velmora_render::MapRenderRequest, velmora_core::VelmoraError> build_weather_map_request(
    const velmora_core::LatLonGrid& grid, const velmora_render::ProjectedMap& projected_map,
    const WeatherPanelField& panel, std::uint32_t width, std::uint32_t height, std::string_view subtitle_left,
    std::string_view subtitle_right) {
  namespace vr = velmora_render;
  // The count is checked before anything is copied; Field2D::make checks it again.
  std::size_t cells = 0;
  // A failed checked_point_count or a count that differs from the number of values, e.g. a 10 by
  // 10 grid with 99 values, returns invalid_grid_shape before any copy.
  if (!velmora_core::checked_point_count(grid.nx(), grid.ny(), cells) || cells != panel.values.size())
    return tl::unexpected(velmora_core::VelmoraError::invalid_grid_shape(grid.nx(), grid.ny()));

  // The double values are narrowed to float for the render field.
  std::vector<float> values(panel.values.begin(), panel.values.end());
  vr::request::LatLonGrid render_grid{grid.lat(), grid.lon(), grid.nx(), grid.ny()};
  auto field = vr::request::Field2D::make(std::string(weather_product_slug(panel.kind)), panel.units,
                                          std::move(render_grid), std::move(values));
  // A Field2D failure is reported as the same invalid_grid_shape error, so a caller cannot tell it
  // apart from the count check above.
  if (!field) return tl::unexpected(velmora_core::VelmoraError::invalid_grid_shape(grid.nx(), grid.ny()));

  vr::MapRenderRequest request = vr::MapRenderRequest::for_weather_product(std::move(*field), panel.kind);
  request.width = width;
  request.height = height;
  // Both supersampling knobs are read from the environment each time a request is built.
  request.supersample_factor = static_supersample_factor();
  request.sharpen = static_supersample_sharpen();
  request.visual_mode = vr::ProductVisualMode::SevereDiagnostic;
  request.domain_frame = vr::DomainFrame{kPanelFrameInsetPx,     vr::Rgba{0, 0, 0, 255},     kPanelFrameLineWidthPx,
                                         /*clip_to_inset=*/true, /*colorbar_in_frame=*/true,
                                         /*title_in_frame=*/true};
  // A custom panel title wins over the product's own title.
  request.title = panel.title ? *panel.title : std::string(vr::weather_product_info(panel.kind).title);
  request.subtitle_left = std::string(subtitle_left);
  request.subtitle_right = std::string(subtitle_right);

  // The map's grid, frame and basemap; its inverse-raster record stays out (the builder's
  // projection, none, is kept).
  request.projected_domain = projected_map.domain();
  // The line overlays and polygon fills are copied from the map, which stays unchanged.
  request.projected_lines = projected_map.line_overlays;
  request.projected_polygons = projected_map.polygon_fills;
  return request;
}

}  // namespace velmora_presentation
