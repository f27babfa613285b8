#pragma once
// The native fixed-grid sequence request of the module (render_goes_native_sequence_json): the
// request record with its JSON reader (an object by keys or an array of up to 29 values in
// declared order; exact keys, `sector` for `abi_sector`, `domain` for `domain_slug`, `label` for
// `domain_label`, `out` for `out_dir`, `start` / `end` for the two times; null as absent; unknown
// keys skipped; a field met twice names its main key), the filling of the run's request and the
// run's report text. Nothing here touches a Python object.
//
//   bounds     [west, east, south, north] (exactly four numbers) wins over the single keys;
//              without it west, east, south and north are each required, in that order
//   defaults   satellite "goes19", abi_product "ABI-L2-CMIPC", product "geocolor", domain slug
//              "native_crop" (used as given), label domain_label_for_slug(slug), out_dir
//              "velmora_outputs", cache_dir default_render_maps_cache_dir(); latest_count 1 and
//              scan_lookback_hours 6 (0 read as 1), downsample 1, download_workers 8,
//              render_workers 0, discovery_retries 1, retry_sleep_ms 10000; the cache on unless
//              use_cache is false or no_cache true; PNG compression "default", "fast" whenever
//              high_speed_png is true
//
// Times are read in a relaxed RFC 3339 form (parse_relaxed_utc_time).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_satellite/native_sequence/run.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_python {

// A date YYYY-MM-DD, then "T", "t" or a space, then HH:MM:SS with an optional fraction (digits
// past the ninth dropped), then optional spaces and an offset: "UTC" in any letter case, "Z" or
// "z", or a sign with hours and minutes (HH:MM or HHMM); converted to UTC. Failures: "input
// contains invalid characters", "premature end of input", "trailing input", "input is out of
// range" (a field or a date that does not exist).
tl::expected<velmora_core::UtcTime, std::string> parse_relaxed_utc_time(std::string_view text);

// A time read by parse_relaxed_utc_time from a JSON string.
struct RelaxedUtcTime {
  velmora_core::UtcTime value;
  bool operator==(const RelaxedUtcTime&) const = default;
};

struct RenderGoesNativeSequenceRequestJson {
  std::optional<std::string> satellite;
  std::optional<std::string> abi_product;
  std::optional<std::string> abi_sector;  // also "sector"
  std::optional<std::string> product;
  std::optional<std::string> domain_slug;   // also "domain"
  std::optional<std::string> domain_label;  // also "label"
  std::optional<std::vector<double>> bounds;
  std::optional<double> west;
  std::optional<double> east;
  std::optional<double> south;
  std::optional<double> north;
  std::optional<std::string> out_dir;  // also "out"
  std::optional<std::string> cache_dir;
  std::optional<RelaxedUtcTime> start_time_utc;  // also "start"
  std::optional<RelaxedUtcTime> end_time_utc;    // also "end"
  std::optional<std::uint64_t> latest_count;
  std::optional<std::uint32_t> scan_lookback_hours;
  std::optional<std::uint32_t> min_step_minutes;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
  std::optional<double> downsample;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::optional<std::uint64_t> download_workers;
  std::optional<std::uint64_t> render_workers;
  std::optional<std::uint32_t> discovery_retries;
  std::optional<std::uint64_t> retry_sleep_ms;
  std::optional<bool> high_speed_png;
  std::optional<velmora_render::PngCompression> png_compression;
};

tl::expected<RenderGoesNativeSequenceRequestJson, velmora_core::json::Error>
read_render_goes_native_sequence_request_json(std::string_view text,
                                              velmora_core::json::UnreadMembers* unread = nullptr);

// The crop box and the defaults (see the top of this file); a missing or malformed box is a
// ValueError.
tl::expected<velmora_satellite::GoesNativeSequenceRequest, ModuleError> goes_native_sequence_request(
    const RenderGoesNativeSequenceRequestJson& request);

// The note on the crop box (wide_box_across_180_note: a box across 180 degrees wider than 180,
// west and east most likely swapped), as the maps and the other box requests give it; none for a
// request that is refused (its refusal speaks).
std::optional<std::string> native_sequence_bounds_note(const RenderGoesNativeSequenceRequestJson& request);

// What runs the sequence: the satellite library's run unless a test puts another here.
using NativeSequenceRun =
    std::function<tl::expected<velmora_satellite::native_sequence::GoesNativeSequenceReport, std::string>(
        const velmora_satellite::GoesNativeSequenceRequest&)>;

// The run on the filled request and its report as pretty JSON. A request the run's checks refuse
// (check_goes_native_sequence_request: bounds, latitudes, downsample, sector, product,
// satellite) is a ValueError with the run's text, before the run; a failed run is a RuntimeError
// with the run's own text, a report that cannot be written a RuntimeError with the writer's text.
tl::expected<std::string, ModuleError> render_goes_native_sequence_json_impl(
    RenderGoesNativeSequenceRequestJson request, const NativeSequenceRun& run = {});

}  // namespace velmora_python

namespace velmora_core::json {

template <>
struct Codec<velmora_python::RelaxedUtcTime> {
  static bool read(Reader& r, velmora_python::RelaxedUtcTime& out);
  static void write(Writer& w, const velmora_python::RelaxedUtcTime& v);
};

template <>
struct Codec<velmora_python::RenderGoesNativeSequenceRequestJson>
    : RecordCodec<velmora_python::RenderGoesNativeSequenceRequestJson> {
  static const RecordSpec<velmora_python::RenderGoesNativeSequenceRequestJson>& spec();
};

}  // namespace velmora_core::json
