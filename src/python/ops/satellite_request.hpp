#pragma once
// The satellite batch request of the module (render_goes_satellite_json and the render-satellite
// command): the request record with its JSON reader (an object by keys or an array in declared
// order; exact keys, `sector` also as `abi_sector` and `out_dir` as `out`; null as absent;
// unknown keys skipped; a field met twice names its main key), the sector test, the choice of
// the map domain, the filling of the batch request and the run's report text. Nothing here
// touches a Python object.
//
// Domain choice, first match:
//   bounds given        a custom box named `domain` (default "custom"), checked by bounds_domain;
//                       a built-in domain's name beside another box leaves it "custom" and is
//                       named as not read (note_box_name)
//   domain given        the text; "pacific_southwest" in any spelling that normalises to it is
//                       the built-in box -127, -111, 30, 44.5 under the text as received; any
//                       other text a built-in domain or country (resolve_named_domain)
//   sector alone        a full-disk or mesoscale sector: goes_full_disk, goes_mesoscale_1 or
//                       goes_mesoscale_2 with -180, 180, -75, 75
//   otherwise           pacific_southwest
// Auto bounds default to true exactly when `sector` names a full-disk or mesoscale sector.
// Each image then shows its scene's own bounds, so a box (or, with such a sector, a named domain)
// given beside them is not read, and the notes below say so.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_satellite/batch.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_python {

struct RenderGoesSatelliteRequestJson {
  std::optional<std::string> satellite;
  std::optional<std::string> abi_product;
  std::optional<std::string> abi_sector;  // JSON "sector" (alias "abi_sector")
  std::optional<std::string> domain;
  std::optional<std::vector<double>> bounds;
  std::optional<std::string> label;
  std::optional<std::string> out_dir;
  std::optional<std::string> cache_dir;
  std::optional<std::vector<std::string>> products;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> scan_lookback_hours;
  std::optional<std::uint32_t> discovery_retries;
  std::optional<std::uint64_t> retry_sleep_ms;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
  std::optional<bool> download_glm;
  std::optional<bool> no_glm;
  std::optional<std::uint64_t> glm_fetch_count;
  std::optional<std::uint32_t> glm_lookback_hours;
  std::optional<double> glm_max_age_min;
  std::optional<bool> high_speed_png;
  std::optional<velmora_render::PngCompression> png_compression;
  std::optional<std::string> skip_scan_id;
  std::optional<bool> auto_bounds;
  std::optional<bool> allow_high_resolution_full_disk;
  std::optional<std::uint64_t> sequence_count;
  std::optional<bool> sequence_gif;
  std::optional<std::uint32_t> sequence_gif_delay_ms;
};

tl::expected<RenderGoesSatelliteRequestJson, velmora_core::json::Error> read_render_goes_satellite_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// The notes on a request whose sector and domain choice pass, in this order (none for a request
// refused there: its refusal says what is wrong), each given once the request is read, as a
// RuntimeWarning by the module and on standard error by the command:
//  - with auto bounds, what is not read: with a full-disk or mesoscale sector, `bounds`, else a
//    named `domain`, "velmora: request member 'bounds' is not read when 'sector' is 'meso1' and
//    'auto_bounds' is true (its default for a full-disk or mesoscale sector): each image shows
//    its scene's own bounds; to draw the box give 'auto_bounds': false, or 'abi_product':
//    'ABI-L2-CMIPM1' in place of 'sector'" (the sector as given, its product id); with another
//    sector or none, `bounds`, else a named `domain`: "velmora: request member 'bounds' is not
//    read when 'auto_bounds' is true: each image shows its scene's own bounds; to draw the box
//    give 'auto_bounds': false" ('domain' and "the domain" for a named domain);
//  - a box across 180 degrees wider than 180 (wide_box_across_180_note), read or not, as the
//    lightning map names it.
// A request the command's options gave (CommandOptions) has the way to the box said in options,
// which can set automatic bounds but never clear them: "... to draw the box give --abi-product
// ABI-L2-CMIPM1 in place of --sector", and "... to draw the box leave out --auto-bounds".
enum class SatelliteNoteWords { Request, CommandOptions };
std::vector<std::string> satellite_request_notes(const RenderGoesSatelliteRequestJson& request,
                                                 SatelliteNoteWords words = SatelliteNoteWords::Request);

// True for the 17 full-disk and mesoscale words after normalize_slug ("conus" is not one).
bool is_auto_bounds_satellite_sector(std::string_view text);

// The domain choice and the defaults (see the top of this file); a glm_max_age_min below 0
// (check_max_age_min) or a domain that cannot be chosen is a ValueError.
tl::expected<velmora_satellite::GoesSatelliteBatchRequest, ModuleError> goes_satellite_batch_request(
    const RenderGoesSatelliteRequestJson& request);

// What runs the batch: the satellite library's run unless a test puts another here.
using SatelliteBatchRun = std::function<tl::expected<velmora_satellite::GoesSatelliteBatchReport, std::string>(
    const velmora_satellite::GoesSatelliteBatchRequest&)>;

// The batch run on the filled request and its report as pretty JSON. A canvas over the pixel
// limit or a request the run's checks refuse (check_goes_satellite_batch_request: sector,
// products, full-disk guard, satellite) is a ValueError with the run's text, before the run;
// a failed run is a RuntimeError with the run's own text, a report that cannot be written a
// RuntimeError with the writer's text.
tl::expected<std::string, ModuleError> render_goes_satellite_json_impl(RenderGoesSatelliteRequestJson request,
                                                                       const SatelliteBatchRun& run = {});

}  // namespace velmora_python

namespace velmora_core::json {

template <>
struct Codec<velmora_python::RenderGoesSatelliteRequestJson>
    : RecordCodec<velmora_python::RenderGoesSatelliteRequestJson> {
  static const RecordSpec<velmora_python::RenderGoesSatelliteRequestJson>& spec();
};

}  // namespace velmora_core::json
