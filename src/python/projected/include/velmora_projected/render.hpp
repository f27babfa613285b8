#pragma once
// The projected map render: the caller's field (with optional contours, overlay fill and wind
// barbs) drawn on its own projection over the projected basemap, written as a PNG file at the
// spec's output_path, and the render report.
//
// Pairing rules, checked before anything is projected or drawn, first failure wins:
// contour_field's shape; overlay_field's shape, then "Overlay field provided without overlay
// spec"; one wind component alone ("wind_u and wind_v must both be provided or both be
// omitted"), then wind_u's and wind_v's shapes; "Contour field provided without contour spec";
// "Overlay spec provided without overlay field array"; the scale's levels, then the overlay
// scale's, each rising strictly ("scale.levels must be strictly ascending; values at {i} and
// {i + 1} were {a} and {b}"); coordinates that can place the grid (ensure_placeable: lat, then
// lon, neither without a finite value nor one value everywhere); then the canvas budget (a side
// of 0 or a canvas beyond the renderer's limits is refused before anything is allocated).
// Nothing is written unless the whole render succeeded.
//
// Both renders (base and overlay) are laid out from the prepared surface's layout: the same
// canvas, title texts, colour-bar switch and domain frame, so the overlay's map rectangle is the
// base's (a visual mode with other chrome metrics is resampled onto it); only the pixels inside
// the reported pixel bounds are merged, and of those only the ones inside the domain frame's
// line (inside the map rectangle's outline without a frame), which both renders draw. With an
// overlay the contour layer is drawn in the overlay render (above the overlay's colours; the
// wind barbs stay in the base, under them), and the overlay's background strip spares the
// pixels the contour layer drew, so the labels keep their white halos.
#include <tl/expected.hpp>

#include "velmora_projected/arrays.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/geometry.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/scale.hpp"

namespace velmora_projected {

// Value errors for inputs that do not pair up (shapes, a layer without its spec or array, one
// wind component) and the projector's errors; Runtime errors for a failed render or write.
tl::expected<ProjectedMapRenderMetadata, ProjectedError> render_projected_map_impl(const RenderSpec& spec,
                                                                                   ProjectedRenderArrays arrays);

// The rendered canvas without writing it, with the report the render would return (its
// output_path the spec's).
struct RenderedProjectedMap {
  velmora_render::Canvas image;
  ProjectedMapRenderMetadata report;
};
tl::expected<RenderedProjectedMap, ProjectedError> render_projected_map_image(const RenderSpec& spec,
                                                                              ProjectedRenderArrays arrays);

// The renderer's scale of a spec scale: a palette's colours (the renderer palette of the same
// name) or the listed colours, with the levels, extend mode and mask_below as threshold.
velmora_render::DiscreteColorScale renderer_scale(const ScaleSpec& scale);

}  // namespace velmora_projected
