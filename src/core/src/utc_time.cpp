/*
 * Converts between an instant (signed 64-bit seconds since 1970-01-01 plus nanoseconds) and
 * proleptic Gregorian calendar fields, formats instants as RFC 3339 or compact stamps, and parses
 * RFC 3339 text with optional leniencies. from_unix normalizes nanos into [0, 1e9) by carrying
 * whole seconds, and from_civil, from_ordinal, now, plus_nanos and floor_to_hour all build their
 * results through it. Calendar work goes through the two day-count conversions in the anonymous
 * namespace. Second arithmetic saturates at the int64 bounds instead of wrapping. The JSON codec
 * reads a string and hands it to parse_rfc3339.
 */
#include "velmora_core/utc_time.hpp"

#include <array>
#include <chrono>
#include <limits>

#include "velmora_core/text.hpp"
#include "velmora_core/utc_time_json.hpp"

namespace velmora_core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // Years start in March, so January and February belong to the year before and the leap day falls
  // at the year's end; 2024-02-29 is computed with y = 2023.
  y -= m <= 2 ? 1 : 0;
  // Floors the division for negative years: y = -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives (0 + 2) / 5 + 0 = 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked through for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 = 719468, so the subtraction yields day 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The date of a day count (Hinnant's civil_from_days).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Removes the era's leap days from doe before dividing by 365, so the last day of a four-year
  // cycle stays in its year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the March-based year: months 1 and 2 move one year later.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kDays[m - 1] assumes m is in 1..12; from_civil checks the month before calling this.
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out = 0;
  // On overflow the sign of b picks the bound: kMax + 1 gives kMax.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}

// Division rounded toward negative infinity instead of zero: floor_div(-1, 1e9) is -1, where -1 /
// 1e9 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool clock_ok(unsigned hour, unsigned minute, unsigned second, std::uint32_t nanos) noexcept {
  // Second 60 is refused, so leap seconds cannot be written.
  return hour <= 23 && minute <= 59 && second <= 59 && nanos < kNanosPerSecond;
}

UtcTime at_day(std::int64_t days, unsigned hour, unsigned minute, unsigned second, std::uint32_t nanos) noexcept {
  return UtcTime::from_unix(days * kSecondsPerDay + hour * 3600 + minute * 60 + second, nanos);
}

}  // namespace

bool is_leap_year(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Example: from_unix(5, -1) floors -1 / 1e9 to -1, gives 4 seconds and 999999999 nanos.
UtcTime UtcTime::from_unix(std::int64_t seconds, std::int64_t nanos) noexcept {
  UtcTime t;
  t.seconds_ = saturating_add(seconds, floor_div(nanos, kNanosPerSecond));
  const std::int64_t rest = nanos - floor_div(nanos, kNanosPerSecond) * kNanosPerSecond;
  t.nanos_ = static_cast<std::uint32_t>(rest);
  return t;
}

std::optional<UtcTime> UtcTime::from_civil(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                           unsigned minute, unsigned second, std::uint32_t nanos) noexcept {
  // The month test must come first, because days_in_month indexes its table by the month.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (!clock_ok(hour, minute, second, nanos)) return std::nullopt;
  return at_day(days_from_civil(year, month, day), hour, minute, second, nanos);
}

std::optional<UtcTime> UtcTime::from_ordinal(std::int64_t year, unsigned day_of_year, unsigned hour, unsigned minute,
                                             unsigned second, std::uint32_t nanos) noexcept {
  if (day_of_year < 1 || day_of_year > (is_leap_year(year) ? 366u : 365u)) return std::nullopt;
  if (!clock_ok(hour, minute, second, nanos)) return std::nullopt;
  // Ordinal days count from January 1: day 60 of 2024 is February 29.
  return at_day(days_from_civil(year, 1, 1) + day_of_year - 1, hour, minute, second, nanos);
}

UtcTime UtcTime::now() noexcept {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Passing the whole nanosecond count lets from_unix split it into seconds and nanos.
  return from_unix(0, ns.count());
}

CivilTime UtcTime::civil() const noexcept {
  CivilTime c;
  // Floored so that instants before 1970 still have secs in [0, 86400): seconds_ -1 gives day -1
  // and 86399, that is 1969-12-31 23:59:59.
  const std::int64_t days = floor_div(seconds_, kSecondsPerDay);
  const std::int64_t secs = seconds_ - days * kSecondsPerDay;
  civil_from_days(days, c.year, c.month, c.day);
  c.day_of_year = static_cast<unsigned>(days - days_from_civil(c.year, 1, 1) + 1);
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs / 60 % 60);
  c.second = static_cast<unsigned>(secs % 60);
  c.nanos = nanos_;
  return c;
}

UtcTime UtcTime::plus_seconds(std::int64_t seconds) const noexcept {
  UtcTime t = *this;
  t.seconds_ = saturating_add(seconds_, seconds);
  return t;
}

UtcTime UtcTime::plus_nanos(std::int64_t nanos) const noexcept {
  // whole is floored, so the remainder added to nanos_ lies in [0, 1e9) and the sum is below 2e9;
  // from_unix carries the excess, e.g. 0.6e9 + 0.5e9 becomes one more second and 0.1e9.
  const std::int64_t whole = floor_div(nanos, kNanosPerSecond);
  return from_unix(saturating_add(seconds_, whole),
                   static_cast<std::int64_t>(nanos_) + (nanos - whole * kNanosPerSecond));
}

// Floored, so instants before 1970 move back to the earlier hour.
UtcTime UtcTime::floor_to_hour() const noexcept { return from_unix(floor_div(seconds_, 3600) * 3600, 0); }

std::int64_t UtcTime::nanos_since(UtcTime earlier) const noexcept {
  // Computed in 128 bits because the seconds difference times 1e9 can exceed int64; the result is
  // then clamped to the int64 bounds.
  const __int128 d = (static_cast<__int128>(seconds_) - earlier.seconds_) * kNanosPerSecond +
                     (static_cast<__int128>(nanos_) - earlier.nanos_);
  if (d > kMax) return kMax;
  if (d < kMin) return kMin;
  return static_cast<std::int64_t>(d);
}

std::string format_rfc3339(UtcTime time) {
  const CivilTime c = time.civil();
  std::string out = text::zero_pad(c.year, 4) + "-" + text::zero_pad(c.month, 2) + "-" + text::zero_pad(c.day, 2) +
                    "T" + text::zero_pad(c.hour, 2) + ":" + text::zero_pad(c.minute, 2) + ":" +
                    text::zero_pad(c.second, 2);
  if (c.nanos != 0) {
    const std::string digits = text::zero_pad(c.nanos, 9);
    // Drops trailing zero groups: 500000000 prints as ".500", 123456000 as ".123456", and a zero
    // fraction prints nothing.
    const std::size_t keep = c.nanos % 1000000 == 0 ? 3 : c.nanos % 1000 == 0 ? 6 : 9;
    out += "." + digits.substr(0, keep);
  }
  return out + "Z";
}

std::string format_stamp(UtcTime time) {
  const CivilTime c = time.civil();
  return text::zero_pad(c.year, 4) + text::zero_pad(c.month, 2) + text::zero_pad(c.day, 2) + "T" +
         text::zero_pad(c.hour, 2) + text::zero_pad(c.minute, 2) + text::zero_pad(c.second, 2) + "Z";
}

tl::expected<UtcTime, Rfc3339Fault> read_rfc3339(std::string_view s, Rfc3339Leniency leniency) {
  using Fault = Rfc3339Fault;
  // The parse position shared by the lambdas below; each consumes from it and advances it.
  std::size_t i = 0;
  const auto at_end = [&] { return i >= s.size(); };
  // Exactly n digits.
  const auto digits = [&](std::size_t n, unsigned& out) -> tl::expected<void, Fault> {
    out = 0;
    for (std::size_t k = 0; k < n; ++k, ++i) {
      if (at_end()) return tl::unexpected(Fault::PrematureEnd);
      // Running out of text and a wrong character give different faults.
      if (s[i] < '0' || s[i] > '9') return tl::unexpected(Fault::InvalidCharacters);
      out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return {};
  };
  // One character of the set.
  const auto expect = [&](std::string_view any_of) -> tl::expected<void, Fault> {
    if (at_end()) return tl::unexpected(Fault::PrematureEnd);
    if (any_of.find(s[i]) == std::string_view::npos) return tl::unexpected(Fault::InvalidCharacters);
    ++i;
    return {};
  };
  // "YYYY-MM-DD hh:mm:ss": the fields and the separator after each.
  constexpr std::size_t kWidths[] = {4, 2, 2, 2, 2, 2};
  // The date and time may be separated by T, t or a space; the seconds field has no separator
  // because a fraction or offset follows.
  constexpr std::string_view kAfter[] = {"-", "-", "Tt ", ":", ":", ""};
  unsigned fields[6] = {};
  for (std::size_t f = 0; f < 6; ++f) {
    if (auto r = digits(kWidths[f], fields[f]); !r) return tl::unexpected(r.error());
    if (!kAfter[f].empty())
      if (auto r = expect(kAfter[f]); !r) return tl::unexpected(r.error());
  }
  const auto [year, month, day, hour, minute, second] = fields;
  std::uint32_t nanos = 0;
  if (!at_end() && s[i] == '.') {
    ++i;
    std::size_t n = 0;
    for (; !at_end() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) {
      // Digits past the ninth are consumed but ignored, so the fraction is truncated, not rounded.
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[i] - '0');
    }
    // A dot must be followed by at least one digit.
    if (n == 0) return tl::unexpected(at_end() ? Fault::PrematureEnd : Fault::InvalidCharacters);
    // Scales a short fraction up: ".5" reads 5 and becomes 500000000.
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
  }
  if (leniency.blanks_before_offset)
    while (!at_end() && s[i] == ' ') ++i;
  if (at_end()) return tl::unexpected(Fault::PrematureEnd);
  std::int64_t offset_seconds = 0;
  const char c = s[i];
  if (c == 'Z' || c == 'z') {
    ++i;
  } else if (leniency.utc_word && (c == 'U' || c == 'u')) {
    // The word UTC is matched one letter at a time, each in either case.
    for (const std::string_view want : {"Uu", "Tt", "Cc"})
      if (auto r = expect(want); !r) return tl::unexpected(r.error());
  } else if (c == '+' || c == '-') {
    ++i;
    unsigned oh = 0, om = 0;
    if (auto r = digits(2, oh); !r) return tl::unexpected(r.error());
    if (leniency.offset_without_colon) {
      if (!at_end() && s[i] == ':') ++i;
    } else if (auto r = expect(":"); !r) {
      return tl::unexpected(r.error());
    }
    if (auto r = digits(2, om); !r) return tl::unexpected(r.error());
    // Only the offset's bounds are checked here; the date and time fields are validated by
    // from_civil below.
    if (oh > 23 || om > 59) return tl::unexpected(Fault::OutOfRange);
    offset_seconds = (c == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  } else {
    return tl::unexpected(Fault::InvalidCharacters);
  }
  if (!at_end()) return tl::unexpected(Fault::Trailing);
  // Any calendar or clock error in the fields, such as February 30, is reported as OutOfRange.
  const auto local = UtcTime::from_civil(year, month, day, hour, minute, second, nanos);
  if (!local) return tl::unexpected(Fault::OutOfRange);
  // Subtracting the offset gives UTC: "12:00:00+02:00" becomes 10:00:00Z.
  return local->plus_seconds(-offset_seconds);
}

tl::expected<UtcTime, std::string> parse_rfc3339(std::string_view s) {
  // Uses the default leniency; the fault kind is dropped and the message quotes the whole input.
  return read_rfc3339(s).map_error([&](Rfc3339Fault) { return "invalid RFC 3339 date-time: " + std::string(s); });
}

}  // namespace velmora_core

namespace velmora_core::json {

bool Codec<velmora_core::UtcTime>::read(Reader& r, velmora_core::UtcTime& out) {
  std::string text;
  if (!r.read_string(text, "an RFC 3339 date-time")) return false;
  auto parsed = velmora_core::parse_rfc3339(text);
  if (!parsed) {
    Unexpected u;
    u.kind = Unexpected::Kind::String;
    u.text = text;
    // The rejected text is reported as an unexpected string value, at the reader's current
    // position.
    return r.fail_here(invalid_value_message(u, "an RFC 3339 date-time"));
  }
  out = *parsed;
  return true;
}

}  // namespace velmora_core::json
