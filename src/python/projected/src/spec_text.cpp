#include "velmora_projected/spec_text.hpp"

#include "messages.hpp"

namespace velmora_projected {
namespace {

using detail::ProjectedMessage;

template <class T>
tl::expected<T, ProjectedError> parse_labelled(std::string_view text, std::string_view label,
                                               velmora_core::json::UnreadMembers* unread = nullptr) {
  auto read = velmora_core::json::read<T>(text, unread);
  if (!read) return detail::value_error<ProjectedMessage::InvalidSpec>(label, read.error().to_string());
  return std::move(*read);
}

}  // namespace

tl::expected<RenderSpec, ProjectedError> parse_render_spec(std::string_view text,
                                                           velmora_core::json::UnreadMembers* unread) {
  return parse_labelled<RenderSpec>(text, kRenderSpecLabel, unread);
}

tl::expected<ProjectedSurfaceSpec, ProjectedError> parse_surface_spec(std::string_view text) {
  return parse_labelled<ProjectedSurfaceSpec>(text, kSurfaceSpecLabel);
}

tl::expected<CrossSectionRequestSpec, ProjectedError> parse_cross_section_request(
    std::string_view text, velmora_core::json::UnreadMembers* unread) {
  return parse_labelled<CrossSectionRequestSpec>(text, kCrossSectionSpecLabel, unread);
}

tl::expected<ProjectionSpec, ProjectedError> parse_projection_spec(std::string_view text) {
  if (auto bare = velmora_core::json::read<ProjectionSpec>(text)) return std::move(*bare);
  auto held = velmora_core::json::read<ProjectionSpecHolder>(text);
  if (!held) return detail::value_error<ProjectedMessage::InvalidProjectionSpec>(held.error().to_string());
  return std::move(held->projection);
}

}  // namespace velmora_projected
