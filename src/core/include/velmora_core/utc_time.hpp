#pragma once
// UTC date-times on the proleptic Gregorian calendar with nanosecond resolution, and their text
// forms:
//   RFC 3339   "2024-05-01T18:01:17Z", "2024-05-01T18:01:17.200Z": seconds always written, a
//              fraction only when it is not zero, with 3, 6 or 9 digits as the value needs;
//   stamp      "%Y%m%dT%H%M%SZ", e.g. "20240501T180117Z" (the fraction is dropped).
// The time is held as whole seconds since 1970-01-01T00:00:00Z plus nanoseconds, so any year
// that fits the stamps (signed four-digit years included) is representable; arithmetic
// saturates at the ends of the range instead of wrapping.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmora_core {

// A date-time broken into calendar fields.
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;        // 1-12
  unsigned day = 1;          // 1-31
  unsigned day_of_year = 1;  // 1-366
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;  // 0-999,999,999
};

class UtcTime {
 public:
  constexpr UtcTime() = default;
  // `seconds` since the epoch plus `nanos` (any value; carried into the seconds).
  static UtcTime from_unix(std::int64_t seconds, std::int64_t nanos = 0) noexcept;
  // None when a field is out of its range (month 1-12, day within the month, day of the year
  // within the year, hour 0-23, minute and second 0-59, nanos below 1e9).
  static std::optional<UtcTime> from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                           unsigned minute, unsigned second, std::uint32_t nanos = 0) noexcept;
  static std::optional<UtcTime> from_ordinal(std::int64_t year, unsigned day_of_year, unsigned hour, unsigned minute,
                                             unsigned second, std::uint32_t nanos = 0) noexcept;
  // The system clock's reading.
  static UtcTime now() noexcept;

  std::int64_t unix_seconds() const noexcept { return seconds_; }
  std::uint32_t subsec_nanos() const noexcept { return nanos_; }
  CivilTime civil() const noexcept;

  UtcTime plus_seconds(std::int64_t seconds) const noexcept;
  UtcTime plus_nanos(std::int64_t nanos) const noexcept;
  // The same hour with minutes, seconds and nanoseconds zero.
  UtcTime floor_to_hour() const noexcept;
  // Nanoseconds from `earlier` to this time, saturated to the 64-bit range.
  std::int64_t nanos_since(UtcTime earlier) const noexcept;

  friend constexpr auto operator<=>(const UtcTime&, const UtcTime&) = default;

 private:
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

bool is_leap_year(std::int64_t year) noexcept;

// "2024-05-01T18:01:17Z" / ".200Z" / ".200300Z" / ".200300400Z" (see the top of this file).
std::string format_rfc3339(UtcTime time);
// "20240501T180117Z".
std::string format_stamp(UtcTime time);
// An RFC 3339 date-time with an offset ("Z", "z" or +HH:MM / -HH:MM), "T", "t" or a blank
// between date and time, any number of fraction digits (those past the ninth are dropped),
// converted to UTC. The error names the text: "invalid RFC 3339 date-time: {text}".
tl::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

// Why a date-time text was refused: it ended early, held a character the form does not allow
// where it stands, went on after the offset, or named a date, time or offset out of range.
enum class Rfc3339Fault { PrematureEnd, InvalidCharacters, Trailing, OutOfRange };

// What a reader accepts beyond parse_rfc3339's form (nothing by default).
struct Rfc3339Leniency {
  bool blanks_before_offset = false;  // "18:00:17 Z", "18:00:17  +02:00"
  bool utc_word = false;              // "UTC" in any case for "Z"
  bool offset_without_colon = false;  // "+0200"
};

// The reader of parse_rfc3339, with `leniency` and the reason of a refusal.
tl::expected<UtcTime, Rfc3339Fault> read_rfc3339(std::string_view text, Rfc3339Leniency leniency = {});

}  // namespace velmora_core
