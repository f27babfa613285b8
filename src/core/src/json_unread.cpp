#include "velmora_core/json_unread.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "velmora_core/json.hpp"

namespace velmora_core::json {
namespace {

// A name that other forecast tools use for a member of ours, and the members it may stand for,
// in order of preference (the first that a record declares is suggested).
struct CommonName {
  std::string_view name;
  std::array<std::string_view, 4> members;  // empty entries are unused
};

constexpr std::array<CommonName, 7> kCommonNames = {{
    // The forecast lead: "fxx" in file names and download tools, "lead_time" in archives.
    {"fxx", {"forecast_hour", "forecast_hours", "forecast_hour_start", ""}},
    {"lead_time", {"forecast_hour", "forecast_hours", "forecast_hour_start", ""}},
    {"hours", {"forecast_hours", "forecast_hour", "forecast_hour_start", ""}},
    // The product to draw: a list in map and satellite requests, one in the native sequence,
    // the key of the field in a projected map.
    {"product", {"products", "product", "product_key", ""}},
    {"products", {"products", "product", "product_key", ""}},
    // The model run: its date (the cycle hour has a member of its own), or a sequence's start.
    {"init_time", {"date_yyyymmdd", "start_time_utc", "", ""}},
    // The unit of the drawn field.
    {"units", {"field_units", "units", "", ""}},
}};

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the dynamic-programming table at a time.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> suggest_member(std::string_view unknown, std::span<const std::string_view> known) {
  constexpr std::size_t kMaxDistance = 2;
  std::optional<std::string_view> nearest;
  std::size_t best = kMaxDistance + 1;
  for (std::string_view key : known) {
    const std::size_t distance = edit_distance(unknown, key);
    if (distance < best && distance < unknown.size()) {
      best = distance;
      nearest = key;
    }
  }
  if (nearest) return nearest;
  for (const CommonName& common : kCommonNames) {
    if (common.name != unknown) continue;
    for (std::string_view member : common.members)
      if (!member.empty() && std::find(known.begin(), known.end(), member) != known.end()) return member;
    break;
  }
  return std::nullopt;
}

std::string Reader::path_text() const {
  std::string out;
  for (const PathStep& step : path_) {
    if (step.is_index) {
      out += '[' + std::to_string(step.index) + ']';
      continue;
    }
    if (!out.empty()) out += '.';
    out += step.key;
  }
  return out;
}

std::string Reader::path_to(std::string_view key) const {
  std::string out = path_text();
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

void Reader::note_unread(std::string_view key, std::span<const std::string_view> known) {
  if (!unread_) return;
  UnreadMember member{.name = path_to(key)};
  if (auto suggestion = suggest_member(key, known)) member.suggestion = path_to(*suggestion);
  unread_->push_back(std::move(member));
}

}  // namespace velmora_core::json
