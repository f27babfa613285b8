/*
 * Parses colon-separated inventory text into IdxEntry records and turns chosen records into byte
 * ranges of the file they describe. parse_idx reads each line's message number, offset, date,
 * variable, level, forecast and optional seventh field. It unwraps offsets that a 32-bit writer
 * let wrap, and derives the statistic, hour range and ensemble member from the text. find_entries
 * selects by variable and level, and inventory_usable_for_ranges checks that the offsets can be
 * trusted. byte_ranges ends each selection just before the next higher offset, and
 * merge_byte_ranges joins ranges that overlap or touch.
 */
#include "trevan_core/idx.hpp"

#include <algorithm>
#include <array>

#include "velmora_core/text.hpp"

namespace trevan_core {

namespace {

using velmora_core::text::parse_i32;
using velmora_core::text::parse_u32;
using velmora_core::text::parse_u64;
using velmora_core::text::trim;

// Length of the White_Space code point starting at text[i], or 0.
std::size_t ws_len_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Bytes past the end read as 0, which matches no byte tested below, so a cut-off sequence counts
  // as no whitespace.
  auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  // UTF-8 for U+0085 and U+00A0.
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;                                               // U+2000..200A, 2028, 2029, 202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::optional<std::string> statistic_of(std::string_view forecast) {
  // Unicode lower-casing only matters for ASCII words here: non-ASCII bytes never match them.
  const std::string lower = velmora_core::text::ascii_lower(forecast);
  // Words are tried in this order and the first found wins; each must follow a space, so a word at
  // the very start of the text is not seen.
  for (const char* word : {"acc", "avg", "max", "min"}) {
    const std::string w(word);
    if (lower.find(" " + w + " ") != std::string::npos) return w;
    const std::string tail = " " + w;
    if (lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) return w;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_ws_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = ws_len_at(s, i);
    if (n) {
      i += n;
      continue;
    }
    std::size_t start = i;
    while (i < s.size() && ws_len_at(s, i) == 0) ++i;
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Returns the first word with exactly one dash whose next word starts with 'hr', e.g. '0-6 hr acc
// fcst' gives (0, 6); '0-6 hour' is skipped since 'ho' is not 'hr'.
std::optional<std::pair<std::uint32_t, std::uint32_t>> hour_range_of(std::string_view forecast) {
  const auto words = split_ws_words(forecast);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto w = words[i];
    if (w.find('-') == std::string_view::npos) continue;
    if (i + 1 >= words.size() || words[i + 1].substr(0, 2) != "hr") continue;
    const auto dash = w.find('-');
    if (w.find('-', dash + 1) != std::string_view::npos) continue;
    const auto a = parse_u32(w.substr(0, dash));
    const auto b = parse_u32(w.substr(dash + 1));
    if (a && b) return std::make_pair(*a, *b);
  }
  return std::nullopt;
}

// 'ENS=+3' gives 3; leading minus signs are dropped too, so 'ENS=-1' gives 1; text that parse_u32
// rejects gives nullopt.
std::optional<std::uint32_t> member_of(std::string_view field7) {
  auto t = trim(field7);
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  if (t.substr(0, 4) != "ENS=") return std::nullopt;
  t.remove_prefix(4);
  while (!t.empty() && t.front() == '+') t.remove_prefix(1);
  while (!t.empty() && t.front() == '-') t.remove_prefix(1);
  const auto member = parse_u32(t);
  return member ? std::optional<std::uint32_t>(*member) : std::nullopt;
}

// The offset field: an unsigned 64-bit number, or a negative signed 32-bit one (a wrapped 32-bit
// writer) taken modulo 2^32.
std::optional<std::uint64_t> raw_offset_of(std::string_view field) {
  if (!field.empty() && field.front() == '-') {
    // E.g. '-1' becomes 4294967295.
    const auto v = parse_i32(field);
    if (!v) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(*v));
  }
  const auto v = parse_u64(field);
  if (!v) return std::nullopt;
  return *v;
}

}  // namespace

std::uint64_t unwrap_offset(std::uint64_t raw, std::uint64_t previous) noexcept {
  // The first entry (previous 0), offsets that do not go backwards and offsets at or above
  // kOffsetWrap are kept as they are.
  if (raw >= previous || raw >= kOffsetWrap) return raw;
  // Same 4 GiB block as the previous offset, or the next one.
  std::uint64_t c = (previous & ~(kOffsetWrap - 1)) | raw;
  // E.g. with previous 2^32+100 and raw 50, c is 2^32+50, still below previous, so it moves to the
  // next block: 2^33+50.
  if (c < previous) {
    // Near the top of the 64-bit range the next block would overflow, so the raw value is
    // returned.
    if (c > UINT64_MAX - kOffsetWrap) return raw;
    c += kOffsetWrap;
  }
  return c;
}

std::vector<IdxEntry> parse_idx(std::string_view text) {
  std::vector<IdxEntry> out;
  std::size_t pos = 0;
  // Runs while pos equals the size too, so a last line without a newline is still read; blank
  // lines are skipped.
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const auto line = trim(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty()) continue;
    std::array<std::string_view, 7> f{};
    std::size_t nf = 0, start = 0;
    while (nf < 6) {
      const auto c = line.find(':', start);
      if (c == std::string_view::npos) {
        f[nf++] = line.substr(start);
        start = line.size() + 1;
        break;
      }
      f[nf++] = line.substr(start, c - start);
      start = c + 1;
    }
    bool has7 = false;
    // After six colon-ended fields the rest of the line, colons and all, is field seven; a
    // trailing colon, as in '1:0:d=x:V:L:F:', leaves it empty, which gives no member.
    if (nf == 6 && start <= line.size()) {
      f[6] = line.substr(start);
      has7 = true;
    }
    if (nf < 6) continue;
    auto f1 = f[0];
    // Text from the first dot on is ignored, so message '3.2' is read as 3.
    if (const auto dot = f1.find('.'); dot != std::string_view::npos) f1 = f1.substr(0, dot);
    const auto msg = parse_u32(f1);
    if (!msg) continue;
    const auto off = raw_offset_of(f[1]);
    if (!off) continue;
    IdxEntry e;
    e.message_number = *msg;
    // Unwrapped against the last kept entry's already unwrapped offset, so wraps add up down the
    // file; lines skipped above do not count.
    e.byte_offset = unwrap_offset(*off, out.empty() ? 0 : out.back().byte_offset);
    auto date = f[2];
    if (date.substr(0, 2) == "d=") date.remove_prefix(2);
    e.date = std::string(date);
    e.variable = std::string(f[3]);
    e.level = std::string(f[4]);
    e.forecast = std::string(f[5]);
    if (has7) e.ensemble_member = member_of(f[6]);
    e.statistic = statistic_of(e.forecast);
    e.hour_range = hour_range_of(e.forecast);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::reference_wrapper<const IdxEntry>> find_entries(const std::vector<IdxEntry>& entries,
                                                                 std::string_view pattern) {
  std::string_view var = pattern;
  std::optional<std::string_view> level;
  // Split at the first colon only, so 'TMP:2 m' needs the exact variable and any level containing
  // '2 m', and 'TMP:' matches every level; the result refers into entries, which must outlive it.
  if (const auto c = pattern.find(':'); c != std::string_view::npos) {
    var = pattern.substr(0, c);
    level = pattern.substr(c + 1);
  }
  std::vector<std::reference_wrapper<const IdxEntry>> out;
  for (const auto& e : entries) {
    if (e.variable != var) continue;
    if (level && e.level.find(*level) == std::string::npos) continue;
    out.emplace_back(e);
  }
  return out;
}

bool inventory_usable_for_ranges(const std::vector<IdxEntry>& entries,
                                 std::optional<std::uint64_t> file_length) noexcept {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Equal neighbours pass; an empty list is usable, and without a known length only the order is
    // checked.
    if (i > 0 && entries[i].byte_offset < entries[i - 1].byte_offset) return false;
    if (file_length && entries[i].byte_offset >= *file_length) return false;
  }
  return true;
}

bool inventory_reaches_wrap_zone(const std::vector<IdxEntry>& entries) noexcept {
  return std::any_of(entries.begin(), entries.end(),
                     [](const IdxEntry& e) { return e.byte_offset >= kOffsetWrapZone; });
}

std::vector<ByteRange> byte_ranges(const std::vector<IdxEntry>& entries,
                                   const std::vector<std::reference_wrapper<const IdxEntry>>& selected) {
  std::vector<std::uint64_t> offsets;
  offsets.reserve(entries.size());
  for (const auto& e : entries) offsets.push_back(e.byte_offset);
  std::sort(offsets.begin(), offsets.end());
  std::vector<ByteRange> out;
  out.reserve(selected.size());
  for (const IdxEntry& s : selected) {
    ByteRange r{s.byte_offset, kOpenEnd};
    // upper_bound skips every entry sharing this offset: with offsets 0, 100, 250, selecting 100
    // gives [100, 249] and selecting 250 stays open-ended.
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), s.byte_offset);
    if (next != offsets.end()) r.last = *next - 1;
    out.push_back(r);
  }
  return out;
}

std::vector<ByteRange> merge_byte_ranges(std::vector<ByteRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> out;
  for (const auto& r : ranges) {
    // Overlapping or touching ranges join, e.g. [0, 99] and [100, 249] become [0, 249]; an
    // open-ended range is never extended, so a range after it is kept apart.
    if (!out.empty() && !out.back().open_ended() && r.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, r.last);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace trevan_core
