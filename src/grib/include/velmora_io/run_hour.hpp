#pragma once
// The run and hour a GRIB2 message belongs to, checked against the run and hour a lane asked
// for, so that a file of another hour or run served under the requested name blocks its maps
// instead of being drawn as the requested hour.
//
// A message's run is its reference time (section 1, octets 13-19). Its hour is the forecast
// time of section 4 turned into hours; for a statistically processed field of templates 4.8 to
// 4.12 (the ones whose end of the overall time interval the parser reads) it is the end of that
// interval: an accumulation from 0 to 3 hours belongs to hour 3. A message of another template
// is taken at its forecast time alone (a window in such a template is read as valid at its
// start, so it is not selected at the window's end). A message whose forecast time
// is not a whole hour (HRRR's sub-hourly steps) belongs to no hour. A time unit of no fixed
// length (months, years, ...) is read where the end of the interval dates the message: the end
// gives its time, and the start follows from whichever of the forecast time and the window
// length is in a fixed unit; where nothing dates it, the message belongs to no hour and the unit
// is named instead. An inventory (".idx") line repeats these times; the decoded message is what
// the check reads.
//
// Files rightly hold several times (sub-hourly steps, windows of several lengths): only the
// messages a lane selects are compared, so each lane selects among the messages of the
// requested run and hour and, when that selection fails while the family it selects (judged by
// parameter and level, nothing decoded) is found only at another time, names the time of that
// family's message (held_elsewhere_text).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/message.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_io {

// ---- Times of section 4 -------------------------------------------------------------------
//
// Every reader of a message's forecast time or window length goes through these: the units of
// code table 4.4 with a fixed length (minute 0, hour 1, day 2, 3, 6 and 12 hours 10-12, second 13,
// 15 and 30 minutes 14 and 15) are read into seconds; the others (month, year, decade, normal,
// century, local or missing codes) are named as not read.

// Seconds in one step of a unit of code table 4.4; nothing for a unit without a fixed length.
std::optional<std::int64_t> seconds_per_time_unit(std::uint8_t unit) noexcept;

// "time unit 5 of code table 4.4 is not read"
std::string unread_time_unit_text(std::uint8_t unit);

// The times of a message's product definition in seconds: the forecast time and, for the
// statistically processed templates that carry one, the length of the first time range (in the
// range's own unit, else in the forecast time's).
struct ProductTimes {
  std::int64_t forecast_seconds = 0;
  std::optional<std::int64_t> window_seconds;
};

// The times, or the code of the first unit (forecast time first) that is not read.
tl::expected<ProductTimes, std::uint8_t> read_product_times(const kelvor::ProductDefinition& product) noexcept;

// The times of a message: read_product_times, except that a statistically processed message with
// one of its two units of no fixed length is read from the end of its interval (section 4) and
// its reference time, the other time being in a fixed unit; the code of the first unit not read
// when both are of no fixed length, or when the end of the interval is absent.
tl::expected<ProductTimes, std::uint8_t> read_message_times(const kelvor::Grib2Message& message) noexcept;

// A span in seconds as whole hours, nothing when it is not a whole number of hours, is negative or
// does not fit in 32 bits.
std::optional<std::uint32_t> whole_hours(std::int64_t seconds) noexcept;

// A run (reference time to the hour) and a forecast hour.
struct RunHour {
  kelvor::DateTime run;
  std::uint32_t hour = 0;

  // The run and hour of a request: its cycle's date and hour, its forecast hour.
  static RunHour of(const velmora_core::ModelRunRequest& request) noexcept;
  friend bool operator==(const RunHour&, const RunHour&) = default;
};

// The time a message holds: its reference time, and its valid time in seconds after it (the
// end of the interval for a statistically processed field, whatever the units of its forecast
// time and window); no seconds, and the unit named, when a time unit of the message is not one
// code table 4.4 gives a fixed length and no end of interval dates it.
struct MessageTime {
  kelvor::DateTime run;
  std::optional<std::int64_t> seconds;
  std::optional<std::uint8_t> unread_unit;
};

MessageTime message_time(const kelvor::Grib2Message& message) noexcept;

// True when the message's reference time is the requested run and it is valid at the
// requested hour.
bool at_run_hour(const kelvor::Grib2Message& message, const RunHour& requested) noexcept;

// "the file holds run 2026-12-14 17Z hour 2, not the requested run 2026-12-15 17Z hour 3"
// (minutes, and seconds, are written when the held time is not a whole hour: "hour 2:15"); for a
// message whose time unit is not read, that unit's text (unread_time_unit_text).
std::string other_run_hour_text(const MessageTime& held, const RunHour& requested);

// What messages of a family hold instead of what a lane asked for at the requested run and hour,
// judged on their times alone: "the file holds 15-minute windows", "the file holds a 1-hour window
// ending at hour 2" (several such texts joined by " and "), or, for a message whose times are not
// read, that unit's text (unread_time_unit_text). Messages of another run, and messages without
// a window that are at the requested run and hour, say nothing; nothing when none says anything.
std::optional<std::string> windows_held_text(std::span<const kelvor::Grib2Message* const> messages,
                                             const RunHour& requested);

// The messages of the requested run and hour and the others, each in file order.
struct RunHourSplit {
  std::vector<kelvor::Grib2Message> at_request;
  std::vector<kelvor::Grib2Message> others;
};
RunHourSplit split_by_run_hour(std::vector<kelvor::Grib2Message> messages, const RunHour& requested);

// After a lane's selection among the messages of the requested run and hour failed: when no
// message of the requested run and hour is of the family (`in_family` judges parameter and level
// only) and another message of the file is, the text naming the time of that message; nothing
// otherwise (the lane keeps its own reason).
template <class InFamily>
std::optional<std::string> held_elsewhere_text(const RunHourSplit& split, const RunHour& requested,
                                               InFamily in_family) {
  if (std::any_of(split.at_request.begin(), split.at_request.end(), in_family)) return std::nullopt;
  const auto held = std::find_if(split.others.begin(), split.others.end(), in_family);
  if (held == split.others.end()) return std::nullopt;
  return other_run_hour_text(message_time(*held), requested);
}

}  // namespace velmora_io
