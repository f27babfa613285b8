#include "velmora_projected/spec_text.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_projected {
namespace {

using detail::ProjectedMessage;

constexpr std::string_view kMissingPrefix = "missing field `";

// The reader's refusal placed by its member; for a missing member that a key given beside it
// was likely meant as ("Levels" for "levels", by the reader's own suggestion for a key it does
// not read), that key and the name to give it.
template <class T>
std::string refusal_text(std::string_view text, const velmora_core::json::Error& error) {
  std::string placed = error.to_member_string(text);
  const std::string& message = error.message;
  if (message.rfind(kMissingPrefix, 0) != 0 || message.size() <= kMissingPrefix.size() || message.back() != '`')
    return placed;
  const std::string missing = message.substr(kMissingPrefix.size(), message.size() - kMissingPrefix.size() - 1);
  const std::string meant = error.path.empty() ? missing : error.path + "." + missing;
  // The keys skipped up to the failure (a failed reading hands none out through read()).
  velmora_core::json::UnreadMembers skipped;
  T value{};
  velmora_core::json::Reader reader(text);
  reader.note_unread_members(&skipped);
  (void)velmora_core::json::Codec<T>::read(reader, value);
  for (const auto& member : skipped) {
    if (member.suggestion != meant) continue;
    const std::string_view name = member.name;
    const std::size_t dot = name.rfind('.');
    const std::string key(dot == std::string_view::npos ? name : name.substr(dot + 1));
    return velmora_core::messages::format_message<ProjectedMessage::MissingMemberNear>(placed, key, missing);
  }
  return placed;
}

template <class T>
tl::expected<T, ProjectedError> parse_labelled(std::string_view text, std::string_view label,
                                               velmora_core::json::UnreadMembers* unread = nullptr) {
  auto read = velmora_core::json::read<T>(text, unread);
  if (!read) return detail::value_error<ProjectedMessage::InvalidSpec>(label, refusal_text<T>(text, read.error()));
  return std::move(*read);
}

// The members of the wind barb style in declared order.
constexpr std::array<std::string_view, 5> kWindBarbMembers = {"stride_x", "stride_y", "color", "width", "length_px"};

// The members a render spec's wind_barbs lacks (as an object, or as an array of its members in
// order), all named at once with their forms, in place of the reader's "missing field" of the
// first one at a place in the text; none when wind_barbs lacks nothing.
std::optional<std::string> wind_barbs_lacking(std::string_view text) {
  auto value = velmora_core::json::parse(text);
  if (!value) return std::nullopt;
  const velmora_core::json::Value* barbs = value->find("wind_barbs");
  if (!barbs) return std::nullopt;
  std::vector<std::string_view> lacking;
  if (barbs->as_object()) {
    for (const std::string_view member : kWindBarbMembers)
      if (!barbs->find(member)) lacking.push_back(member);
  } else if (const auto* array = barbs->as_array(); array && array->size() < kWindBarbMembers.size()) {
    lacking.assign(kWindBarbMembers.begin() + static_cast<std::ptrdiff_t>(array->size()), kWindBarbMembers.end());
  }
  if (lacking.empty()) return std::nullopt;
  return velmora_core::messages::format_message<ProjectedMessage::WindBarbsMembers>(
      velmora_core::text::and_list(lacking));
}

}  // namespace

tl::expected<RenderSpec, ProjectedError> parse_render_spec(std::string_view text,
                                                           velmora_core::json::UnreadMembers* unread) {
  auto read = velmora_core::json::read<RenderSpec>(text, unread);
  if (!read && (read.error().message.rfind(kMissingPrefix, 0) == 0 ||
                read.error().message.find("struct WindBarbStyle") != std::string::npos)) {
    if (auto lacking = wind_barbs_lacking(text))
      return detail::value_error<ProjectedMessage::InvalidSpec>(kRenderSpecLabel, *lacking);
  }
  if (!read)
    return detail::value_error<ProjectedMessage::InvalidSpec>(kRenderSpecLabel,
                                                              refusal_text<RenderSpec>(text, read.error()));
  return std::move(*read);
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
  if (!held) return detail::value_error<ProjectedMessage::InvalidProjectionSpec>(held.error().to_member_string(text));
  return std::move(held->projection);
}

}  // namespace velmora_projected
