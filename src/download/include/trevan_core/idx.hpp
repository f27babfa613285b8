#pragma once
// GRIB2 `.idx` inventories: one line per message ("n:offset:d=date:VAR:level:forecast[:extra]").
// Parsing, pattern selection and the inclusive byte ranges of selected messages.
//
// Offsets past 2 GiB: writers that keep offsets in 32 bits wrap. A signed writer prints offsets
// from 2 GiB to 4 GiB as negative numbers and starts again at 0 at 4 GiB (the RRFS prslev
// inventories of files near 8 GiB hold hundreds of such lines and two wraps). Reading the
// offsets modulo 2^32 and choosing for each the smallest value congruent to it that is not below
// the previous entry's offset restores them, provided no message is 4 GiB or longer. Offsets of
// 2^32 and more come from a 64-bit writer and are taken as written. What cannot be restored
// (an offset still below its predecessor, an offset at or past the file's end) makes the
// inventory unusable for byte ranges: see inventory_usable_for_ranges.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trevan_core {

// Inclusive byte range of an object; last == kOpenEnd means "to the end of the object".
inline constexpr std::uint64_t kOpenEnd = UINT64_MAX;
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool open_ended() const noexcept { return last == kOpenEnd; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct IdxEntry {
  std::uint32_t message_number = 0;
  std::uint64_t byte_offset = 0;
  std::string date;
  std::string variable;
  std::string level;
  std::string forecast;
  std::optional<std::uint32_t> ensemble_member;
  std::optional<std::string> statistic;  // "acc", "avg", "max" or "min"
  std::optional<std::pair<std::uint32_t, std::uint32_t>> hour_range;
};

// Offsets are unwrapped modulo this (see above).
inline constexpr std::uint64_t kOffsetWrap = std::uint64_t{1} << 32;
// Inventories reaching this far may come from a writer whose offsets wrapped.
inline constexpr std::uint64_t kOffsetWrapZone = std::uint64_t{1} << 31;

// Reads an inventory; malformed lines are skipped silently. An offset is an unsigned 64-bit
// number or a negative signed 32-bit one (read modulo 2^32); offsets below 2^32 are unwrapped.
std::vector<IdxEntry> parse_idx(std::string_view text);

// The smallest value congruent to `raw` modulo 2^32 that is not below `previous`; `raw` itself
// when it is not below `previous`, is 2^32 or more, or no such value fits in 64 bits.
std::uint64_t unwrap_offset(std::uint64_t raw, std::uint64_t previous) noexcept;

// True when byte ranges of the inventory can be trusted: its offsets never decrease in line
// order and, when the file's length is known, every offset lies before the file's end.
// Otherwise the caller downloads the whole file.
bool inventory_usable_for_ranges(const std::vector<IdxEntry>& entries,
                                 std::optional<std::uint64_t> file_length) noexcept;

// True when some offset lies at 2 GiB or beyond, where 32-bit writers wrap: the file's length is
// then worth knowing before trusting the inventory.
bool inventory_reaches_wrap_zone(const std::vector<IdxEntry>& entries) noexcept;

// Entries whose variable equals the text before the pattern's first colon and whose level
// contains the text after it (case-sensitive), in inventory order.
std::vector<std::reference_wrapper<const IdxEntry>> find_entries(const std::vector<IdxEntry>& entries,
                                                                 std::string_view pattern);

// One range per selected entry: from its offset to one before the next larger offset of the
// inventory (the smallest offset strictly greater than its own; entries sharing an offset, such
// as sub-messages "12.1" and "12.2", get the same range); open-ended when none is greater.
std::vector<ByteRange> byte_ranges(const std::vector<IdxEntry>& entries,
                                   const std::vector<std::reference_wrapper<const IdxEntry>>& selected);

// Sorts by start and merges overlapping or touching ranges; an open-ended range is never extended.
std::vector<ByteRange> merge_byte_ranges(std::vector<ByteRange> ranges);

}  // namespace trevan_core
