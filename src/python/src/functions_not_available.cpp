// The module functions whose work this build does not have yet, in one place. Each binds its
// arguments by its signature (so a wrong call raises the binding's TypeError as it will once
// the work exists; text parameters must be `str`) and then raises RuntimeError
// "{name} is not available yet: this build has no {feature}". When a family lands, its rows
// move out of this file into the family's own source.
#include <string_view>

#include "functions.hpp"
#include "not_available.hpp"

namespace velmora_python {
namespace {

// Parameters that will be read as text: request, spec and column JSON, and output paths.
bool text_parameter(std::string_view name) { return name.ends_with("_json") || name == "output_path"; }

ModuleResult not_available(const Signature& signature, const FastArgs& args, std::string_view feature) {
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return tl::unexpected(bound.error());
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    if (!text_parameter(signature.parameters[i])) continue;
    if (i < signature.required) {
      auto value = bound->text(i);
      if (!value) return tl::unexpected(value.error());
    } else {
      auto value = bound->optional_text(i);
      if (!value) return tl::unexpected(value.error());
    }
  }
  return tl::unexpected(ModuleError::runtime_error(not_available_message(signature.function, feature)));
}

}  // namespace

// ---- Projected array rendering ----------------------------------------------------------------

const Signature kDescribeProjectedProjectionJsonSignature{"describe_projected_projection_json", {"spec_json"}, 1, 0};
const Signature kDescribeProjectedProjectionSignature{"describe_projected_projection", {"spec"}, 1, 0};
const Signature kDescribeProjectedGeometryJsonSignature{
    "describe_projected_geometry_json", {"spec_json", "lat", "lon", "include_projected_domain"}, 3, 3, {"False"}};
const Signature kDescribeProjectedGeometrySignature{
    "describe_projected_geometry", {"spec", "lat", "lon", "include_projected_domain"}, 3, 3, {"False"}};
const Signature kBuildProjectedBasemapOverlaysJsonSignature{
    "build_projected_basemap_overlays_json", {"spec_json", "lat", "lon", "include_geometry"}, 3, 3, {"True"}};
const Signature kBuildProjectedBasemapOverlaysSignature{
    "build_projected_basemap_overlays", {"spec", "lat", "lon", "include_geometry"}, 3, 3, {"True"}};
const Signature kNormalizeCrossSectionRequestJsonSignature{"normalize_cross_section_request_json", {"spec_json"}, 1, 0};
const Signature kNormalizeCrossSectionRequestSignature{"normalize_cross_section_request", {"spec"}, 1, 0};
const Signature kRenderProjectedMapSignature{
    "render_projected_map",
    {"spec", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};
const Signature kRenderProjectedMapJsonSignature{
    "render_projected_map_json",
    {"spec_json", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};
const Signature kRenderWrfMapSignature{
    "render_wrf_map", {"spec", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"}, 4, 0};
const Signature kRenderWrfMapJsonSignature{
    "render_wrf_map_json",
    {"spec_json", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};

ModuleResult describe_projected_projection_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kDescribeProjectedProjectionJsonSignature, args, kNoProjectedRendering);
}
ModuleResult describe_projected_projection(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kDescribeProjectedProjectionSignature, args, kNoProjectedRendering);
}
ModuleResult describe_projected_geometry_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kDescribeProjectedGeometryJsonSignature, args, kNoProjectedRendering);
}
ModuleResult describe_projected_geometry(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kDescribeProjectedGeometrySignature, args, kNoProjectedRendering);
}
ModuleResult build_projected_basemap_overlays_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kBuildProjectedBasemapOverlaysJsonSignature, args, kNoProjectedRendering);
}
ModuleResult build_projected_basemap_overlays(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kBuildProjectedBasemapOverlaysSignature, args, kNoProjectedRendering);
}
ModuleResult normalize_cross_section_request_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kNormalizeCrossSectionRequestJsonSignature, args, kNoProjectedRendering);
}
ModuleResult normalize_cross_section_request(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kNormalizeCrossSectionRequestSignature, args, kNoProjectedRendering);
}
ModuleResult render_projected_map(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kRenderProjectedMapSignature, args, kNoProjectedRendering);
}
ModuleResult render_projected_map_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kRenderProjectedMapJsonSignature, args, kNoProjectedRendering);
}
ModuleResult render_wrf_map(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kRenderWrfMapSignature, args, kNoProjectedRendering);
}
ModuleResult render_wrf_map_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kRenderWrfMapJsonSignature, args, kNoProjectedRendering);
}

}  // namespace velmora_python
