/*
 * Formats forecast time labels from a YYYYMMDD cycle date, a cycle hour and a forecast hour.
 * parse_date turns the text into a calendar date and month_day renders it as MM/DD. The valid-time
 * label adds the lead to the cycle hour and rolls whole days onto the date. The subtitle joins the
 * init time, the lead label, the valid time and the model slug, falling back to plain text when a
 * label cannot be made.
 */
#include "velmora_presentation/time_labels.hpp"

#include <chrono>

#include "velmora_core/text.hpp"

namespace velmora_presentation {
namespace {

namespace text = velmora_core::text;

constexpr unsigned kHoursPerDay = 24;

// The calendar date of an 8-digit YYYYMMDD text (validity checked by core's cycle-date rule).
std::optional<std::chrono::year_month_day> parse_date(std::string_view date) {
  if (!velmora_core::validate_cycle_date(date)) return std::nullopt;
  // It reads count characters starting at at as a decimal number, e.g. digits(4, 2) reads the two
  // month characters of YYYYMMDD.
  const auto digits = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (char c : date.substr(at, count)) value = value * 10 + (c - '0');
    return value;
  };
  const std::chrono::year_month_day day{std::chrono::year{digits(0, 4)},
                                        std::chrono::month{static_cast<unsigned>(digits(4, 2))},
                                        std::chrono::day{static_cast<unsigned>(digits(6, 2))}};
  // ok() rejects a month and day that cannot go together, such as day 31 of month 4.
  if (!day.ok()) return std::nullopt;
  return day;
}

std::string month_day(const std::chrono::year_month_day& day) {
  return text::zero_pad(static_cast<unsigned>(day.month()), 2) + "/" +
         text::zero_pad(static_cast<unsigned>(day.day()), 2);
}

}  // namespace

std::optional<std::string> init_date_label(std::string_view date_yyyymmdd) {
  const auto day = parse_date(date_yyyymmdd);
  if (!day) return std::nullopt;
  return month_day(*day);
}

std::optional<std::string> valid_time_label(std::string_view date_yyyymmdd, std::uint8_t cycle_hour,
                                            std::uint16_t forecast_hour) {
  // A cycle hour of 24 or more is refused rather than rolled into the next day.
  if (cycle_hour >= kHoursPerDay) return std::nullopt;
  const auto day = parse_date(date_yyyymmdd);
  if (!day) return std::nullopt;
  // Cycle plus lead in hours: cycle 18 with forecast 30 gives 48, which adds two days and prints
  // hour 00. The sys_days arithmetic carries any month or year rollover.
  const unsigned hours = static_cast<unsigned>(cycle_hour) + static_cast<unsigned>(forecast_hour);
  const std::chrono::year_month_day valid{std::chrono::sys_days{*day} + std::chrono::days{hours / kHoursPerDay}};
  return month_day(valid) + " " + text::zero_pad(hours % kHoursPerDay, 2) + "Z";
}

std::string model_time_subtitle_with_lead_label(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                                std::uint8_t cycle_hour, std::uint16_t forecast_hour,
                                                std::string_view lead_label) {
  // A valid time that cannot be formed prints as "unknown" and an unparseable init date prints as
  // its raw text, so the line is always built.
  const std::string valid = valid_time_label(date_yyyymmdd, cycle_hour, forecast_hour).value_or("unknown");
  const std::string init = init_date_label(date_yyyymmdd).value_or(std::string(date_yyyymmdd));
  // The cycle hour is printed as given here, even when it is 24 or more, because only
  // valid_time_label checks it.
  std::string line = "Init " + init + " " + text::zero_pad(cycle_hour, 2) + "Z | ";
  line += lead_label;
  line += " | Valid " + valid + " | " + text::ascii_upper(velmora_core::slug(model));
  return line;
}

}  // namespace velmora_presentation
