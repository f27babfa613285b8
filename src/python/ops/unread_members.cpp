/*
 * Turns the unread members a request reader recorded into message texts, and records members that
 * another given member overrides. note_box_name and note_cache_members add entries through
 * note_overridden, and unread_member_texts later names each member once.
 */
#include "unread_members.hpp"

#include <algorithm>

#include "domains.hpp"
#include "messages.hpp"

namespace velmora_python {

// An overriding member takes precedence over a suggestion, and a suggestion over the plain text.
std::string unread_member_text(const velmora_core::json::UnreadMember& member) {
  if (member.given) return ops_message<OpsMessage::UnreadMemberOverridden>(member.name, *member.given).text;
  if (member.suggestion) return ops_message<OpsMessage::UnreadMemberSuggested>(member.name, *member.suggestion).text;
  return ops_message<OpsMessage::UnreadMember>(member.name).text;
}

std::vector<std::string> unread_member_texts(const velmora_core::json::UnreadMembers& members) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto earlier = members.begin() + static_cast<std::ptrdiff_t>(i);
    // A member is skipped when an earlier entry has the same name, so the first entry's text wins
    // even if a later one carries the override.
    const bool named = std::any_of(members.begin(), earlier, [&](const auto& m) { return m.name == members[i].name; });
    if (!named) texts.push_back(unread_member_text(members[i]));
  }
  return texts;
}

void note_overridden(velmora_core::json::UnreadMembers& unread, std::string_view member, std::string_view given) {
  unread.push_back({std::string(member), std::nullopt, std::string(given)});
}

void note_box_name(std::string_view member, const std::optional<std::string>& name,
                   const std::optional<std::vector<double>>& bounds, velmora_core::json::UnreadMembers& unread) {
  // The name is noted only when custom_box_label turns it into another label for these bounds.
  if (name && bounds && custom_box_label(*name, *bounds) != *name) note_overridden(unread, member, "bounds");
}

void note_cache_members(const std::optional<bool>& use_cache, const std::optional<bool>& no_cache,
                        velmora_core::json::UnreadMembers& unread) {
  // Both given and agreeing (true and false, or false and true) say the same: nothing is unread.
  if (!use_cache || !no_cache || *use_cache != *no_cache) return;
  if (*no_cache)
    note_overridden(unread, "use_cache", "no_cache");
  else
    note_overridden(unread, "no_cache", "use_cache");
}

}  // namespace velmora_python
