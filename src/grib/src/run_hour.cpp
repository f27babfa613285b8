// The run and hour of a GRIB2 message against the requested ones (see run_hour.hpp).
#include "velmora_io/run_hour.hpp"

#include <cstdio>
#include <utility>

#include "messages.hpp"
#include "velmora_core/utc_time.hpp"

namespace velmora_io {

namespace {

std::optional<velmora_core::UtcTime> utc(const kelvor::DateTime& t) noexcept {
  return velmora_core::UtcTime::from_civil(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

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

std::string hour_text(std::int64_t seconds) {
  const std::int64_t a = seconds < 0 ? -seconds : seconds;
  std::string text = std::string(seconds < 0 ? "-" : "") + std::to_string(a / 3600);
  if (a % 3600 == 0) return text;
  text += ":" + two_digits(a % 3600 / 60);
  if (a % 60 != 0) text += ":" + two_digits(a % 60);
  return text;
}

}  // namespace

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

std::string unread_time_unit_text(std::uint8_t unit) {
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::UnreadTimeUnit>(
      std::to_string(unsigned{unit}));
}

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

std::optional<std::uint32_t> whole_hours(std::int64_t seconds) noexcept {
  if (seconds < 0 || seconds % 3600 != 0 || seconds / 3600 > std::int64_t{0xFFFFFFFF}) return std::nullopt;
  return static_cast<std::uint32_t>(seconds / 3600);
}

RunHour RunHour::of(const velmora_core::ModelRunRequest& request) noexcept {
  // The cycle's date is eight checked digits (CycleSpec::make).
  const std::string& d = request.cycle.date_yyyymmdd();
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

MessageTime message_time(const kelvor::Grib2Message& message) noexcept {
  const kelvor::ProductDefinition& p = message.product;
  MessageTime out{message.reference_time, std::nullopt, std::nullopt};
  const auto times = read_product_times(p);
  if (!times) {
    out.unread_unit = times.error();
    return out;
  }
  // A statistically processed field is valid at the end of its interval, which the template
  // gives as a date-time of its own.
  if (p.end_of_interval) {
    const auto start = utc(message.reference_time);
    const auto end = utc(*p.end_of_interval);
    if (start && end) {
      out.seconds = end->unix_seconds() - start->unix_seconds();
      return out;
    }
  }
  out.seconds = times->forecast_seconds + times->window_seconds.value_or(0);
  return out;
}

bool at_run_hour(const kelvor::Grib2Message& message, const RunHour& requested) noexcept {
  const MessageTime held = message_time(message);
  return held.run == requested.run && held.seconds && *held.seconds == std::int64_t{requested.hour} * 3600;
}

std::string other_run_hour_text(const MessageTime& held, const RunHour& requested) {
  if (!held.seconds) return unread_time_unit_text(held.unread_unit.value_or(255));
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::OtherRunHour>(
      run_text(held.run), hour_text(*held.seconds), run_text(requested.run), std::to_string(requested.hour));
}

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
