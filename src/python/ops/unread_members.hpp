#pragma once
// Naming the request members that were not read. Every request reader skips the members its
// record does not declare (callers may send more than we read); the reader notes them
// (velmora_core/json_unread.hpp) and each one is named once, before the request is checked or
// run: by the module through Python's warning machinery (a RuntimeWarning, in the binding
// layer) and by the command line on standard error, with the same text:
//   "velmora: request member 'fxx' is not read (did you mean 'forecast_hour'?)"
//   "velmora: request member 'colour' is not read"
//   "velmora: request member 'domains' is not read when 'bounds' is given"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/json_unread.hpp"

namespace velmora_python {

// The text naming one unread member.
std::string unread_member_text(const velmora_core::json::UnreadMember& member);

// The texts naming each unread member once (a member met twice is named the first time), in
// document order.
std::vector<std::string> unread_member_texts(const velmora_core::json::UnreadMembers& members);

// Notes `member` as not read because `given` is given beside it.
void note_overridden(velmora_core::json::UnreadMembers& unread, std::string_view member, std::string_view given);

// A name given beside a box (`member`, "domain" or "region") labels the box, unless it is a
// built-in domain's name and the box is another: the box is then "custom" (custom_box_label) and
// the name is noted as not read ("'domain' is not read when 'bounds' is given"). The rule of every
// request that takes a name beside its bounds.
void note_box_name(std::string_view member, const std::optional<std::string>& name,
                   const std::optional<std::vector<double>>& bounds, velmora_core::json::UnreadMembers& unread);

// The cache members of a request, both given: the cache is used when use_cache (default true)
// and not no_cache (default false). Two members that agree (use_cache true beside no_cache
// false, as a request built from the capability document gives them, or false beside true) are
// both read. Two that disagree are named: both true, no_cache decides ('use_cache' is not read
// when 'no_cache' is given); both false, use_cache does ('no_cache' is not read when 'use_cache'
// is given).
void note_cache_members(const std::optional<bool>& use_cache, const std::optional<bool>& no_cache,
                        velmora_core::json::UnreadMembers& unread);

}  // namespace velmora_python
