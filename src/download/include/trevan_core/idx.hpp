#pragma once
// GRIB2 `.idx` inventories: one line per message ("n:offset:d=date:VAR:level:forecast[:extra]").
// Parsing, pattern selection and the inclusive byte ranges of selected messages.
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

// Reads an inventory; malformed lines are skipped silently.
std::vector<IdxEntry> parse_idx(std::string_view text);

// Entries whose variable equals the text before the pattern's first colon and whose level
// contains the text after it (case-sensitive), in inventory order.
std::vector<std::reference_wrapper<const IdxEntry>> find_entries(const std::vector<IdxEntry>& entries,
                                                                 std::string_view pattern);

// One range per selected entry: from its offset to one before the first strictly greater offset
// met scanning the whole inventory from the top; open-ended when none is greater.
std::vector<ByteRange> byte_ranges(const std::vector<IdxEntry>& entries,
                                   const std::vector<std::reference_wrapper<const IdxEntry>>& selected);

// Sorts by start and merges overlapping or touching ranges; an open-ended range is never extended.
std::vector<ByteRange> merge_byte_ranges(std::vector<ByteRange> ranges);

}  // namespace trevan_core
