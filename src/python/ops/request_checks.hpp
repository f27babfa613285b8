#pragma once
// Checks that every request of the module applies before anything is made or fetched: folder
// members that no path can be (empty, or holding a NUL character, at which the system would cut
// the path and act on another folder), and forecast hours that a model's cycle never publishes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_python {

// ValueError "{member} must not be empty" or "{member} must not contain a NUL character" for a
// request member naming a folder (out_dir, cache_dir); nothing for a usable text or an absent
// member (its default applies).
tl::expected<void, ModuleError> check_folder_member(std::string_view member, const std::optional<std::string>& value);

// The run date of a request: ValueError "{request} request requires date_yyyymmdd" when absent,
// "invalid date '{date}': expected YYYYMMDD" when it is not 8 ASCII digits naming a real day of
// the Gregorian calendar (years 0000-9999). Checked before any source is probed: a date and hour
// run together ("2026061518") would otherwise be looked up on every source in turn.
tl::expected<void, ModuleError> check_request_date(const std::optional<std::string>& date,
                                                   std::string_view request_name);

// The refusal of a forecast hour that the model does not publish for runs of `cycle_hour`
// ("forecast hour 60 is not published for hrrr 12z runs (0-48)"). None when the hour is
// published, when `cycle_hour` is no hour of the day (the cycle's own check speaks), and for
// archives, whose hours the catalogue does not list: the local forecast archives
// (aifs-inference, earth2-archive) and the WRF archive, whose files are named by valid time.
std::optional<std::string> unpublished_request_hour(velmora_core::ModelId model,
                                                    std::optional<velmora_core::SourceId> source,
                                                    std::uint8_t cycle_hour, std::uint16_t forecast_hour);

}  // namespace velmora_python
