#include "velmora_projected/render_spec.hpp"

#include <array>

#include "velmora_render/map/request_json.hpp"

namespace velmora_projected {

std::string_view basemap_style_word(BasemapStyleSpec style) noexcept {
  static constexpr std::array<std::string_view, 3> kWords = {"filled", "white", "none"};
  return kWords[static_cast<std::size_t>(style) % kWords.size()];
}

}  // namespace velmora_projected

namespace velmora_core::json {

using velmora_projected::BasemapStyleSpec;
using velmora_projected::ContourSpec;
using velmora_projected::OverlaySpec;
using velmora_projected::ProjectedSurfaceSpec;
using velmora_projected::ProjectionSpec;
using velmora_projected::ProjectionSpecHolder;
using velmora_projected::RenderSpec;

const EnumSpec<BasemapStyleSpec>& Codec<BasemapStyleSpec>::spec() {
  static const EnumSpec<BasemapStyleSpec> spec{"BasemapStyleSpec",
                                               {
                                                   {BasemapStyleSpec::Filled, "filled"},
                                                   {BasemapStyleSpec::White, "white"},
                                                   {BasemapStyleSpec::None, "none"},
                                               }};
  return spec;
}

const RecordSpec<ProjectionSpec>& Codec<ProjectionSpec>::spec() {
  // The array form lists all six members (an absent value as null).
  static const RecordSpec<ProjectionSpec> spec{
      "ProjectionSpec",
      {
          field("map_proj", &ProjectionSpec::map_proj, {.required = true}),
          field("truelat1", &ProjectionSpec::truelat1, {.array_required = true}),
          field("truelat2", &ProjectionSpec::truelat2, {.array_required = true}),
          field("stand_lon", &ProjectionSpec::stand_lon, {.array_required = true}),
          field("cen_lat", &ProjectionSpec::cen_lat, {.array_required = true}),
          field("cen_lon", &ProjectionSpec::cen_lon, {.array_required = true}),
      }};
  return spec;
}

const RecordSpec<ProjectionSpecHolder>& Codec<ProjectionSpecHolder>::spec() {
  static const RecordSpec<ProjectionSpecHolder> spec{
      "ProjectionSpecHolder", {field("projection", &ProjectionSpecHolder::projection, {.required = true})}};
  return spec;
}

const RecordSpec<ProjectedSurfaceSpec>& Codec<ProjectedSurfaceSpec>::spec() {
  static const RecordSpec<ProjectedSurfaceSpec> spec{
      "ProjectedSurfaceSpec",
      {
          field("projection", &ProjectedSurfaceSpec::projection, {.required = true}),
          field("width", &ProjectedSurfaceSpec::width),
          field("height", &ProjectedSurfaceSpec::height),
          field("colorbar", &ProjectedSurfaceSpec::colorbar),
          field("tick_step", &ProjectedSurfaceSpec::tick_step),
          field("title", &ProjectedSurfaceSpec::title),
          field("subtitle_left", &ProjectedSurfaceSpec::subtitle_left),
          field("subtitle_center", &ProjectedSurfaceSpec::subtitle_center),
          field("subtitle_right", &ProjectedSurfaceSpec::subtitle_right),
          field("visual_mode", &ProjectedSurfaceSpec::visual_mode),
          field("basemap_style", &ProjectedSurfaceSpec::basemap_style),
          field("domain_frame", &ProjectedSurfaceSpec::domain_frame),
      }};
  return spec;
}

const RecordSpec<ContourSpec>& Codec<ContourSpec>::spec() {
  static const RecordSpec<ContourSpec> spec{"ContourSpec",
                                            {
                                                field("levels", &ContourSpec::levels, {.required = true}),
                                                field("style", &ContourSpec::style),
                                            }};
  return spec;
}

const RecordSpec<OverlaySpec>& Codec<OverlaySpec>::spec() {
  static const RecordSpec<OverlaySpec> spec{"OverlaySpec",
                                            {
                                                field("scale", &OverlaySpec::scale, {.required = true}),
                                                field("visual_mode", &OverlaySpec::visual_mode),
                                            }};
  return spec;
}

const RecordSpec<RenderSpec>& Codec<RenderSpec>::spec() {
  static const RecordSpec<RenderSpec> spec = [] {
    RecordSpec<RenderSpec> out{"RenderSpec",
                               {
                                   field("output_path", &RenderSpec::output_path, {.required = true}),
                                   field("product_key", &RenderSpec::product_key, {.required = true}),
                                   field("field_units", &RenderSpec::field_units, {.required = true}),
                                   field("scale", &RenderSpec::scale, {.required = true}),
                               }};
    // Fields 5 to 16 are the surface's, declared once there.
    for (const auto& f : Codec<ProjectedSurfaceSpec>::spec().fields)
      out.fields.push_back(lift_field(&RenderSpec::surface, f));
    out.fields.push_back(field("contour", &RenderSpec::contour));
    out.fields.push_back(field("overlay", &RenderSpec::overlay));
    out.fields.push_back(field("wind_barbs", &RenderSpec::wind_barbs));
    return out;
  }();
  return spec;
}

}  // namespace velmora_core::json
