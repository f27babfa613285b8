// The run and hour of a GRIB2 message against the requested ones (see run_hour.hpp).
#include "velmora_io/run_hour.hpp"

#include <cstdio>
#include <utility>

#include "messages.hpp"
#include "velmora_core/utc_time.hpp"

namespace velmora_io {

namespace {

// Minutes in one step of a time unit of code table 4.4, for the fixed units only (months,
// years and the like have no fixed length and give nothing).
std::optional<std::int64_t> minutes_per_unit(std::uint8_t unit) noexcept {
  switch (unit) {
    case 0: return 1;         // minute
    case 1: return 60;        // hour
    case 2: return 24 * 60;   // day
    case 10: return 3 * 60;   // 3 hours
    case 11: return 6 * 60;   // 6 hours
    case 12: return 12 * 60;  // 12 hours
    default: return std::nullopt;
  }
}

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

std::string hour_text(std::optional<std::int64_t> minutes) {
  if (!minutes) return "unknown";
  const std::int64_t m = *minutes;
  if (m % 60 == 0) return std::to_string(m / 60);
  const std::int64_t a = m < 0 ? -m : m;
  return std::string(m < 0 ? "-" : "") + std::to_string(a / 60) + ":" + (a % 60 < 10 ? "0" : "") +
         std::to_string(a % 60);
}

}  // namespace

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
  MessageTime out{message.reference_time, std::nullopt};
  // A statistically processed field is valid at the end of its interval, which the template
  // gives as a date-time of its own.
  if (p.end_of_interval) {
    const auto start = utc(message.reference_time);
    const auto end = utc(*p.end_of_interval);
    if (start && end) {
      const std::int64_t seconds = end->unix_seconds() - start->unix_seconds();
      if (seconds % 60 == 0) out.minutes = seconds / 60;
      return out;
    }
  }
  const auto step = minutes_per_unit(p.time_unit);
  if (!step) return out;
  std::int64_t minutes = static_cast<std::int64_t>(p.forecast_time) * *step;
  if (p.statistical_time_length) {
    const auto length_step = minutes_per_unit(p.statistical_time_unit.value_or(p.time_unit));
    if (!length_step) return out;
    minutes += static_cast<std::int64_t>(*p.statistical_time_length) * *length_step;
  }
  out.minutes = minutes;
  return out;
}

bool at_run_hour(const kelvor::Grib2Message& message, const RunHour& requested) noexcept {
  const MessageTime held = message_time(message);
  return held.run == requested.run && held.minutes && *held.minutes == std::int64_t{requested.hour} * 60;
}

std::string other_run_hour_text(const MessageTime& held, const RunHour& requested) {
  return velmora_core::messages::format_message<kelvor::detail::RunHourMessage::OtherRunHour>(
      run_text(held.run), hour_text(held.minutes), run_text(requested.run), std::to_string(requested.hour));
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
