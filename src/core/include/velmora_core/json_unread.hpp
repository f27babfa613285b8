#pragma once
// Members that a record reader skipped. A record skips the keys it does not declare (callers
// may send more than we read); a reader asked to note them (Reader::note_unread_members) keeps
// each one, in document order, with its place in the value and the declared key it was most
// likely meant as, so that the caller can name it ("velmora: request member 'fxx' is not read
// (did you mean 'forecast_hour'?)").
//
// The place is a path from the top-level value: the keys as written, joined by '.', with array
// positions as "[i]": "fxx", "ensemble.stats", "levels[2].height". A suggestion has the same
// form, its last step being the suggested key.
//
// A request may also name a member that it reads but that another member given beside it
// overrides (a box given both as "bounds" and as "domains"): its caller notes that member with
// the member that overrode it, and it is named alike ("velmora: request member 'domains' is not
// read when 'bounds' is given").

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_core::json {

struct UnreadMember {
  std::string name;                                      // the path of the skipped member
  std::optional<std::string> suggestion = std::nullopt;  // the path of the member it was likely meant as
  std::optional<std::string> given = std::nullopt;       // the member given beside it that it yields to
  bool operator==(const UnreadMember&) const = default;
};
using UnreadMembers = std::vector<UnreadMember>;

// The Levenshtein distance of two keys, counted in bytes (keys are ASCII words).
std::size_t edit_distance(std::string_view a, std::string_view b);

// The key that `unknown` was most likely meant as, among `known` (a record's accepted keys:
// each member's name, then its aliases, in declared order):
//  1. the nearest by edit distance, when that distance is at most 2 and below the length of
//     `unknown` (a key that shares no letter with it suggests nothing); ties go to the first;
//  2. else, when `unknown` is a name other tools use for a member we call otherwise (fxx,
//     lead_time, hours, product, products, init_time, units), the first of the members it may
//     stand for that `known` holds;
//  3. else none.
std::optional<std::string_view> suggest_member(std::string_view unknown, std::span<const std::string_view> known);

}  // namespace velmora_core::json
