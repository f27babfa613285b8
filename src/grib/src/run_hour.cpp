// The run and hour of a GRIB2 message against the requested ones (see run_hour.hpp).
#include "velmora_io/run_hour.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "messages.hpp"
#include "velmora_core/utc_time.hpp"

namespace velmora_io {

namespace {

// Empty when from_civil rejects the fields; seconds_to_end_of_interval then gives no end.
std::optional<velmora_core::UtcTime> utc(const kelvor::DateTime& t) noexcept {
  return velmora_core::UtcTime::from_civil(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Date and hour with a trailing Z. Minutes and seconds are added only when either is non-zero.
std::string run_text(const kelvor::DateTime& t) {
  char text[32];
  if (t.minute == 0 && t.second == 0)
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02uZ", unsigned{t.year}, unsigned{t.month}, unsigned{t.day},
                  unsigned{t.hour});
  else
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02uZ", unsigned{t.year}, unsigned{t.month},
                  unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  return text;
}

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Signed hours, then minutes and seconds only as needed. 5400 gives 1:30, 3605 gives 1:00:05 and
// -1800 gives -0:30. The sign is taken before the absolute value is split.
std::string hour_text(std::int64_t seconds) {
  const std::int64_t a = seconds < 0 ? -seconds : seconds;
  std::string text = std::string(seconds < 0 ? "-" : "") + std::to_string(a / 3600);
  if (a % 3600 == 0) return text;
  text += ":" + two_digits(a % 3600 / 60);
  if (a % 60 != 0) text += ":" + two_digits(a % 60);
  return text;
}

}  // namespace

// Seconds in one time unit code. Any code not listed gives nullopt, which callers report as an
// unread unit.
std::optional<std::int64_t> seconds_per_time_unit(std::uint8_t unit) noexcept {
  switch (unit) {
    case 0: return 60;          // minute
    case 1: return 3600;        // hour
    case 2: return 24 * 3600;   // day
    case 10: return 3 * 3600;   // 3 hours
    case 11: return 6 * 3600;   // 6 hours
    case 12: return 12 * 3600;  // 12 hours
    case 13: return 1;          // second
    case 14: return 15 * 60;    // 15 minutes
    case 15: return 30 * 60;    // 30 minutes
    default: return std::nullopt;
  }
}

// Formats the unit code as decimal text into the unread-unit message.
std::string unread_time_unit_text(std::uint8_t unit) {
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::UnreadTimeUnit>(
      std::to_string(unsigned{unit}));
}

// The error carries the unit code that failed. The window uses the statistical unit when present,
// else the forecast time's unit. Forecast_time 6 in unit 1 gives 21600, and a length of 3 with no
// unit of its own gives a window of 10800.
tl::expected<ProductTimes, std::uint8_t> read_product_times(const kelvor::ProductDefinition& p) noexcept {
  const auto step = seconds_per_time_unit(p.time_unit);
  if (!step) return tl::unexpected(p.time_unit);
  ProductTimes out;
  out.forecast_seconds = static_cast<std::int64_t>(p.forecast_time) * *step;
  if (p.statistical_time_length) {
    const std::uint8_t unit = p.statistical_time_unit.value_or(p.time_unit);
    const auto length_step = seconds_per_time_unit(unit);
    if (!length_step) return tl::unexpected(unit);
    out.window_seconds = static_cast<std::int64_t>(*p.statistical_time_length) * *length_step;
  }
  return out;
}

namespace {

// Seconds from the message's reference time to the end of its interval, when it has one that is
// a valid date and time.
std::optional<std::int64_t> seconds_to_end_of_interval(const kelvor::Grib2Message& message) noexcept {
  if (!message.product.end_of_interval) return std::nullopt;
  const auto start = utc(message.reference_time);
  const auto end = utc(*message.product.end_of_interval);
  if (!start || !end) return std::nullopt;
  return end->unix_seconds() - start->unix_seconds();
}

}  // namespace

// Falls back on the interval's end only when reading failed and a window exists. Example: unit 1
// with forecast 6 gives 21600, and an end 32400 seconds after the reference gives a window of
// 10800. With neither unit readable, the first error is returned.
tl::expected<ProductTimes, std::uint8_t> read_message_times(const kelvor::Grib2Message& message) noexcept {
  const kelvor::ProductDefinition& p = message.product;
  auto times = read_product_times(p);
  if (times || !p.statistical_time_length) return times;
  const auto to_end = seconds_to_end_of_interval(message);
  if (!to_end) return times;
  // The end of the interval is the forecast time plus the window: one of them in a fixed unit
  // gives the other.
  ProductTimes out;
  if (const auto step = seconds_per_time_unit(p.time_unit)) {
    out.forecast_seconds = static_cast<std::int64_t>(p.forecast_time) * *step;
    out.window_seconds = *to_end - out.forecast_seconds;
  } else if (const auto length_step = seconds_per_time_unit(p.statistical_time_unit.value_or(p.time_unit))) {
    out.window_seconds = static_cast<std::int64_t>(*p.statistical_time_length) * *length_step;
    out.forecast_seconds = *to_end - *out.window_seconds;
  } else {
    return times;
  }
  if (*out.window_seconds < 0) return times;  // an end before the start dates nothing
  return out;
}

// Whole, non-negative hours that fit 32 bits: 7200 gives 2, while 5400 and -3600 give nothing.
std::optional<std::uint32_t> whole_hours(std::int64_t seconds) noexcept {
  if (seconds < 0 || seconds % 3600 != 0 || seconds / 3600 > std::int64_t{0xFFFFFFFF}) return std::nullopt;
  return static_cast<std::uint32_t>(seconds / 3600);
}

RunHour RunHour::of(const velmora_core::ModelRunRequest& request) noexcept {
  // The cycle's date is eight checked digits (CycleSpec::make).
  const std::string& d = request.cycle.date_yyyymmdd();
  // Reads n decimal digits from offset at and stops at the string's end, so a short date yields
  // fewer digits instead of reading past it.
  const auto digits = [&d](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n && i < d.size(); ++i) v = v * 10 + static_cast<unsigned>(d[i] - '0');
    return v;
  };
  RunHour out;
  out.run.year = static_cast<std::uint16_t>(digits(0, 4));
  out.run.month = static_cast<std::uint8_t>(digits(4, 2));
  out.run.day = static_cast<std::uint8_t>(digits(6, 2));
  out.run.hour = request.cycle.hour_utc();
  out.hour = request.forecast_hour;
  return out;
}

// A dated interval end wins over forecast time plus window. When neither unit reads, seconds stays
// empty and unread_unit holds the failing code.
MessageTime message_time(const kelvor::Grib2Message& message) noexcept {
  MessageTime out{message.reference_time, std::nullopt, std::nullopt};
  // A statistically processed field is valid at the end of its interval, which the template
  // gives as a date-time of its own (in whatever unit its forecast time and window are given).
  if (const auto to_end = seconds_to_end_of_interval(message)) {
    out.seconds = *to_end;
    return out;
  }
  const auto times = read_product_times(message.product);
  if (!times) {
    out.unread_unit = times.error();
    return out;
  }
  out.seconds = times->forecast_seconds + times->window_seconds.value_or(0);
  return out;
}

// A message whose time could not be read never matches. The hour is compared in seconds, so hour 6
// needs exactly 21600.
bool at_run_hour(const kelvor::Grib2Message& message, const RunHour& requested) noexcept {
  const MessageTime held = message_time(message);
  return held.run == requested.run && held.seconds && *held.seconds == std::int64_t{requested.hour} * 3600;
}

std::string other_run_hour_text(const MessageTime& held, const RunHour& requested) {
  // Without seconds, the text reports the unread unit and falls back to 255 when none was
  // recorded.
  if (!held.seconds) return unread_time_unit_text(held.unread_unit.value_or(255));
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::OtherRunHour>(
      run_text(held.run), hour_text(*held.seconds), run_text(requested.run), std::to_string(requested.hour));
}

namespace {

// "1-hour", "15-minute", "90-second".
std::string length_text(std::int64_t seconds) {
  // 5400 is not whole hours but is whole minutes, so it gives 90-minute.
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "-hour";
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + "-minute";
  return std::to_string(seconds) + "-second";
}

}  // namespace

// Lists the requested run's windows that are not whole-hour windows ending at the requested hour,
// grouped by length in first-met order. A length seen once is named with its end; a length seen
// several times is named by length only. The first message of the run whose unit cannot be read
// ends the search with that error text. nullopt means there is nothing to report.
std::optional<std::string> windows_held_text(std::span<const kelvor::Grib2Message* const> messages,
                                             const RunHour& requested) {
  // The windows said, by length in the order first met: how many, and where the first ends.
  struct Windows {
    std::int64_t length = 0;
    std::int64_t first_end = 0;
    std::size_t count = 0;
  };
  std::vector<Windows> held;
  for (const kelvor::Grib2Message* m : messages) {
    const MessageTime at = message_time(*m);
    // Messages of other runs are skipped before any time unit is read.
    if (!(at.run == requested.run)) continue;
    const auto times = read_message_times(*m);
    if (!times) return unread_time_unit_text(times.error());
    // Instantaneous fields and messages with no readable valid time have no window to report.
    if (!at.seconds || !times->window_seconds) continue;
    const bool at_hour = *at.seconds == std::int64_t{requested.hour} * 3600;
    if (at_hour && *times->window_seconds % 3600 == 0) continue;  // a window of whole hours ending at the hour
    const auto same =
        std::find_if(held.begin(), held.end(), [&](const Windows& w) { return w.length == *times->window_seconds; });
    if (same != held.end()) {
      ++same->count;
    } else {
      // first_end is kept only from the first window of each length.
      held.push_back({*times->window_seconds, *at.seconds, 1});
    }
  }
  if (held.empty()) return std::nullopt;
  std::string list;
  for (const Windows& w : held) {
    if (!list.empty()) list += " and ";
    list += w.count == 1 ? velmora_core::messages::format_message<kelvor::detail::RunHourMessage::OneWindow>(
                               length_text(w.length), hour_text(w.first_end))
                         : velmora_core::messages::format_message<kelvor::detail::RunHourMessage::SeveralWindows>(
                               length_text(w.length));
  }
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::HeldWindows>(list);
}

// Each message goes to exactly one side and keeps its input order. at_request is reserved for the
// case where every message matches.
RunHourSplit split_by_run_hour(std::vector<kelvor::Grib2Message> messages, const RunHour& requested) {
  RunHourSplit out;
  out.at_request.reserve(messages.size());
  for (kelvor::Grib2Message& m : messages) {
    if (at_run_hour(m, requested)) {
      out.at_request.push_back(std::move(m));
    } else {
      out.others.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace velmora_io
