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

// ValueError "satellite must not be empty" for a satellite member that is empty or blanks (it
// names no satellite, and the bucket's refusal would end in nothing); nothing for an absent
// member (its default applies) or any other text (the bucket's own check reads it).
tl::expected<void, ModuleError> check_satellite_member(const std::optional<std::string>& satellite);

// The run date of a request: ValueError "{request} request requires date_yyyymmdd" when absent,
// "invalid date '{date}': expected YYYYMMDD" when it is not 8 ASCII digits naming a real day of
// the Gregorian calendar (years 0000-9999). Checked before any source is probed: a date and hour
// run together ("2026061518") would otherwise be looked up on every source in turn.
tl::expected<void, ModuleError> check_request_date(const std::optional<std::string>& date,
                                                   std::string_view request_name);

// The cycle hour of a request: ValueError "invalid cycle hour {hour}, expected 0..23" (the
// cycle constructor's text) for an hour above 23; nothing for an absent member (the latest run
// is looked up). Checked before anything is fetched: the run would refuse it only after probing.
tl::expected<void, ModuleError> check_cycle_hour(std::optional<std::uint8_t> cycle_utc);

// A canvas the renderer refuses whatever the memory, a side of 0 or more pixels than its limit at
// the supersample factor: ValueError with the renderer's text ("invalid canvas size 0x1100 at
// supersample factor 1: each side must be at least 1 pixel and the rendered canvas at most ...
// pixels"). Checked before anything is fetched or written.
tl::expected<void, ModuleError> check_canvas_size(std::uint32_t width, std::uint32_t height, std::uint32_t factor);

// The refusal of a forecast hour that the model does not publish for runs of `cycle_hour`
// ("forecast hour 60 is not published for hrrr 12z runs (0-48)"). None when the hour is
// published, when `cycle_hour` is no hour of the day (the cycle's own check speaks), and for
// archives, whose hours the catalogue does not list: the local forecast archives
// (aifs-inference, earth2-archive) and the WRF archive, whose files are named by valid time.
std::optional<std::string> unpublished_request_hour(velmora_core::ModelId model,
                                                    std::optional<velmora_core::SourceId> source,
                                                    std::uint8_t cycle_hour, std::uint16_t forecast_hour);

}  // namespace velmora_python
