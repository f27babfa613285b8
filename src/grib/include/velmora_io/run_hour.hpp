#pragma once
// The run and hour a GRIB2 message belongs to, checked against the run and hour a lane asked
// for, so that a file of another hour or run served under the requested name blocks its maps
// instead of being drawn as the requested hour.
//
// A message's run is its reference time (section 1, octets 13-19). Its hour is the forecast
// time of section 4 turned into hours; for a statistically processed field (templates 4.8 to
// 4.12 and the others that carry an end of the overall time interval) it is the end of that
// interval: an accumulation from 0 to 3 hours belongs to hour 3. A message whose forecast time
// is not a whole hour (HRRR's sub-hourly steps) belongs to no hour. An inventory (".idx") line
// repeats these times; the decoded message is what the check reads.
//
// Files rightly hold several times (sub-hourly steps, windows of several lengths): only the
// messages a lane selects are compared, so each lane selects among the messages of the
// requested run and hour and, when that selection fails where the whole file's would succeed,
// names what the file holds (other_run_hour_text).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/message.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_io {

// A run (reference time to the hour) and a forecast hour.
struct RunHour {
  kelvor::DateTime run;
  std::uint32_t hour = 0;

  // The run and hour of a request: its cycle's date and hour, its forecast hour.
  static RunHour of(const velmora_core::ModelRunRequest& request) noexcept;
  friend bool operator==(const RunHour&, const RunHour&) = default;
};

// The time a message holds: its reference time, and its valid time in minutes after it (the
// end of the interval for a statistically processed field); no minutes when the time unit is
// not one of code table 4.4's fixed units.
struct MessageTime {
  kelvor::DateTime run;
  std::optional<std::int64_t> minutes;
};

MessageTime message_time(const kelvor::Grib2Message& message) noexcept;

// True when the message's reference time is the requested run and it is valid at the
// requested hour.
bool at_run_hour(const kelvor::Grib2Message& message, const RunHour& requested) noexcept;

// "the file holds run 2026-12-14 17Z hour 2, not the requested run 2026-12-15 17Z hour 3"
// (minutes are written when the held time is not a whole hour: "hour 2:15").
std::string other_run_hour_text(const MessageTime& held, const RunHour& requested);

// The messages of the requested run and hour and the others, each in file order.
struct RunHourSplit {
  std::vector<kelvor::Grib2Message> at_request;
  std::vector<kelvor::Grib2Message> others;
};
RunHourSplit split_by_run_hour(std::vector<kelvor::Grib2Message> messages, const RunHour& requested);

}  // namespace velmora_io
