#pragma once
// Reading a spec record from the caller's whole JSON text: the record (object or array form),
// then only JSON whitespace. A failure is a Value error "Invalid {label}: {reader message}", the
// reader's message placed by the member it concerns (velmora_core::json::Error::to_member_string:
// "invalid type: string \"x\", expected struct WindBarbStyle in member 'wind_barbs'", "missing
// field `output_path`"), as callers mostly give a dict whose JSON text they never see; only a
// text that is no JSON keeps its " at line L column C".
//
// The projection spec reads in either of two forms: a bare ProjectionSpec, or any object with a
// "projection" member (ProjectionSpecHolder, so a render or surface spec reads too). When both
// fail, the message is the second reading's: "Invalid projection spec: {message}".
//
// The render spec and the cross-section request give the members their reading skipped
// (velmora_core/json_unread.hpp) in `*unread` when it is not null. The surface and projection
// specs give none: callers pass them a render spec, most of whose members they do not read.

#include <string_view>

#include <tl/expected.hpp>

#include "velmora_core/json_unread.hpp"

#include "velmora_projected/cross_section.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/render_spec.hpp"

namespace velmora_projected {

// The labels the messages name the records by.
inline constexpr std::string_view kRenderSpecLabel = "projected map render spec";
inline constexpr std::string_view kSurfaceSpecLabel = "projected surface spec";
inline constexpr std::string_view kCrossSectionSpecLabel = "cross-section request spec";

tl::expected<RenderSpec, ProjectedError> parse_render_spec(std::string_view text,
                                                           velmora_core::json::UnreadMembers* unread = nullptr);
tl::expected<ProjectedSurfaceSpec, ProjectedError> parse_surface_spec(std::string_view text);
tl::expected<ProjectionSpec, ProjectedError> parse_projection_spec(std::string_view text);
tl::expected<CrossSectionRequestSpec, ProjectedError> parse_cross_section_request(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

}  // namespace velmora_projected
