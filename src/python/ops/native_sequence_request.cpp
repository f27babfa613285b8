/*
 * Reads a native fixed-grid sequence request from JSON, fills the satellite library's request from
 * it with defaults, and runs it to a pretty JSON report. Times go through one relaxed RFC 3339
 * reader, used both as a standalone parser and as the JSON codec of RelaxedUtcTime. The record's
 * spec sets the keys, aliases and positional order. goes_native_sequence_request applies the box
 * rules and the defaults. Both render_goes_native_sequence_json_impl and
 * native_sequence_bounds_note fill the request again from the record and apply the run's own
 * checks before they do anything else.
 */
#include "native_sequence_request.hpp"

#include <algorithm>
#include <utility>

#include "domains.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "render_maps.hpp"
#include "request_checks.hpp"
#include "run_report.hpp"
#include "unread_members.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_render/map/request_json.hpp"

namespace velmora_python {
namespace {

namespace vs = velmora_satellite;

// The fixed texts a failed relaxed time reports, one per fault kind, so every caller sees the same
// wording.
constexpr const char* kInvalidCharacters = "input contains invalid characters";
constexpr const char* kPrematureEnd = "premature end of input";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

const char* fault_text(velmora_core::Rfc3339Fault fault) noexcept {
  switch (fault) {
    case velmora_core::Rfc3339Fault::PrematureEnd: return kPrematureEnd;
    case velmora_core::Rfc3339Fault::InvalidCharacters: return kInvalidCharacters;
    case velmora_core::Rfc3339Fault::Trailing: return kTrailing;
    case velmora_core::Rfc3339Fault::OutOfRange: return kOutOfRange;
  }
  // Reached when the fault matches none of the cases above; such a fault reads as invalid
  // characters.
  return kInvalidCharacters;
}

}  // namespace

tl::expected<velmora_core::UtcTime, std::string> parse_relaxed_utc_time(std::string_view text) {
  // RFC 3339 with blanks before the offset, "UTC" for "Z" and the offset's colon optional.
  constexpr velmora_core::Rfc3339Leniency kRelaxed{
      .blanks_before_offset = true, .utc_word = true, .offset_without_colon = true};
  // The library's fault becomes its fixed text, so a failed time carries a plain message that the
  // JSON codec can report where the string stood.
  return velmora_core::read_rfc3339(text, kRelaxed).map_error([](velmora_core::Rfc3339Fault fault) {
    return std::string(fault_text(fault));
  });
}

tl::expected<RenderGoesNativeSequenceRequestJson, velmora_core::json::Error>
read_render_goes_native_sequence_request_json(std::string_view text, velmora_core::json::UnreadMembers* unread) {
  auto request = velmora_core::json::read<RenderGoesNativeSequenceRequestJson>(text, unread);
  // The two cache members go to note_cache_members only after a successful read, and only when the
  // caller collects unread members; a failed read returns its error unchanged.
  if (request && unread) note_cache_members(request->use_cache, request->no_cache, *unread);
  return request;
}

tl::expected<vs::GoesNativeSequenceRequest, ModuleError> goes_native_sequence_request(
    const RenderGoesNativeSequenceRequestJson& request) {
  vs::GoesNativeSequenceRequest out;
  // The crop box.
  if (request.bounds) {
    // bounds takes precedence over the single keys and must hold exactly four numbers in west,
    // east, south, north order; e.g. [-100, -80, 25, 40] gives west -100, east -80, south 25,
    // north 40.
    if (request.bounds->size() != 4)
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::BoundsShapeSpaced>()));
    out.west = (*request.bounds)[0];
    out.east = (*request.bounds)[1];
    out.south = (*request.bounds)[2];
    out.north = (*request.bounds)[3];
  } else {
    // Without bounds each edge is required, checked west first, so a request missing both west and
    // north reports only the west error.
    if (!request.west) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::WestRequired>()));
    if (!request.east) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::EastRequired>()));
    if (!request.south) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::SouthRequired>()));
    if (!request.north) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::NorthRequired>()));
    out.west = *request.west;
    out.east = *request.east;
    out.south = *request.south;
    out.north = *request.north;
  }
  // Texts and folders.
  out.domain_slug = request.domain_slug.value_or("native_crop");
  // The caller's satellite text is checked before the default goes19 fills an absent one, so only
  // a named satellite can be refused, and the refusal returns before later members are filled.
  if (auto named = check_satellite_member(request.satellite); !named) return tl::unexpected(named.error());
  out.satellite = request.satellite.value_or("goes19");
  out.abi_product = request.abi_product.value_or("ABI-L2-CMIPC");
  out.product = request.product.value_or("geocolor");
  // An absent label is derived from the final slug, so it follows the native_crop default too.
  out.domain_label = request.domain_label ? *request.domain_label : domain_label_for_slug(out.domain_slug);
  out.out_dir = request.out_dir.value_or("velmora_outputs");
  // An absent cache_dir takes default_render_maps_cache_dir() instead of a fixed text, unlike
  // out_dir.
  out.cache_dir = request.cache_dir ? std::filesystem::path(*request.cache_dir) : default_render_maps_cache_dir();
  out.sector = request.abi_sector;
  // Each time is copied only when given; an absent bound leaves the run request's own value in
  // place.
  if (request.start_time_utc) out.start_time_utc = request.start_time_utc->value;
  if (request.end_time_utc) out.end_time_utc = request.end_time_utc->value;
  // A window that ends before it starts holds no scan: a fault of the request, not of the archive.
  if (request.start_time_utc && request.end_time_utc && request.end_time_utc->value < request.start_time_utc->value)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::SequenceEndBeforeStart>(velmora_core::format_rfc3339(request.end_time_utc->value),
                                                        velmora_core::format_rfc3339(request.start_time_utc->value))));
  // Numbers and switches.
  out.latest_count = static_cast<std::size_t>(std::max<std::uint64_t>(request.latest_count.value_or(1), 1));
  // An absent lookback is 6 hours, and 0 is raised to 1, so the window covers at least one hour;
  // latest_count above has the same floor of 1, with 1 also as its default.
  out.scan_lookback_hours = std::max<std::uint32_t>(request.scan_lookback_hours.value_or(6), 1);
  // These limits stay optional and pass through unchanged; no default is set for them here.
  out.min_step_minutes = request.min_step_minutes;
  out.downsample = request.downsample.value_or(1.0);
  out.max_width = request.max_width;
  out.max_height = request.max_height;
  out.download_workers = static_cast<std::size_t>(request.download_workers.value_or(8));
  // render_workers defaults to 0 here; what 0 means is left to the run.
  out.render_workers = static_cast<std::size_t>(request.render_workers.value_or(0));
  out.discovery_retries = request.discovery_retries.value_or(1);
  out.retry_sleep_ms = request.retry_sleep_ms.value_or(10000);
  // Either switch turns caching off: use_cache false or no_cache true each disable it, so
  // use_cache true with no_cache true gives no cache.
  out.use_cache = request.use_cache.value_or(true) && !request.no_cache.value_or(false);
  out.png_compression = request.png_compression.value_or(velmora_render::PngCompression::Default);
  // high_speed_png true overrides any png_compression given, e.g. png_compression Default with
  // high_speed_png true gives Fast; false or absent keeps the chosen compression.
  if (request.high_speed_png.value_or(false)) out.png_compression = velmora_render::PngCompression::Fast;
  return out;
}

std::optional<std::string> native_sequence_bounds_note(const RenderGoesNativeSequenceRequestJson& request) {
  const auto filled = goes_native_sequence_request(request);
  // The request is filled and checked as on the render path; any refusal gives no note, because
  // that refusal's own error is what the caller sees.
  if (!filled || !vs::native_sequence::check_goes_native_sequence_request(*filled)) return std::nullopt;
  // The filled edges are put back into a four-value box in bounds order, so a box given by single
  // keys gets the same note as one given as bounds.
  const std::vector<double> box{filled->west, filled->east, filled->south, filled->north};
  // A box that check_bounds_width refuses gets no note either, matching the render path, where
  // that check fails the call.
  if (!check_bounds_width(box)) return std::nullopt;
  return wide_box_across_180_note(box);
}

tl::expected<std::string, ModuleError> render_goes_native_sequence_json_impl(
    RenderGoesNativeSequenceRequestJson request, const NativeSequenceRun& run) {
  // A missing or malformed box returns its ValueError from the filling unchanged.
  auto filled = goes_native_sequence_request(request);
  if (!filled) return tl::unexpected(std::move(filled.error()));
  // The run's own checks of the request (bounds, latitudes, downsample, sector, product,
  // satellite) are the caller's input at fault: ValueError, before anything is fetched or created.
  if (auto checked = vs::native_sequence::check_goes_native_sequence_request(*filled); !checked)
    return tl::unexpected(ModuleError::value_error(to_string(checked.error())));
  // The width check runs after the run's checks, and its error is passed on as it stands, not
  // rewrapped.
  if (auto wide = check_bounds_width({filled->west, filled->east, filled->south, filled->north}); !wide)
    return tl::unexpected(std::move(wide.error()));
  // Both the given run and a lambda calling the library's run_goes_native_sequence are handed
  // over; run_to_pretty_report decides which one runs and writes the report as pretty JSON.
  return run_to_pretty_report<vs::native_sequence::GoesNativeSequenceReport>(
      *filled, run, [](const auto& input) { return vs::native_sequence::run_goes_native_sequence(input); });
}

}  // namespace velmora_python

namespace velmora_core::json {

namespace forms = velmora_python::forms;

using velmora_python::RelaxedUtcTime;
using velmora_python::RenderGoesNativeSequenceRequestJson;

bool Codec<RelaxedUtcTime>::read(Reader& r, RelaxedUtcTime& out) {
  std::string text;
  // A value that is not a string fails with the reader's "a date-time" expectation before any
  // parsing.
  if (!r.read_string(text, "a date-time")) return false;
  auto parsed = velmora_python::parse_relaxed_utc_time(text);
  // A parse failure is reported at the reader's current position with the fault's fixed text, e.g.
  // a date that does not exist gives "input is out of range".
  if (!parsed) return r.fail_here(parsed.error());
  out.value = *parsed;
  return true;
}

void Codec<RelaxedUtcTime>::write(Writer& w, const RelaxedUtcTime& v) {
  // Writing always uses the strict format_rfc3339 form, so relaxed input such as a "UTC" suffix is
  // not written back as it was read.
  w.string(velmora_core::format_rfc3339(v.value));
}

const RecordSpec<RenderGoesNativeSequenceRequestJson>& Codec<RenderGoesNativeSequenceRequestJson>::spec() {
  using R = RenderGoesNativeSequenceRequestJson;
  // Built once, on first use; positional array values follow this list's order (29 entries), so
  // moving an entry changes which value lands in which member.
  static const RecordSpec<R> s{"RenderGoesNativeSequenceRequestJson",
                               {
                                   field("satellite", &R::satellite),
                                   field("abi_product", &R::abi_product),
                                   field("abi_sector", &R::abi_sector, {.aliases = {"sector"}}),
                                   field("product", &R::product),
                                   field("domain_slug", &R::domain_slug, {.aliases = {"domain"}}),
                                   field("domain_label", &R::domain_label, {.aliases = {"label"}}),
                                   field("bounds", &R::bounds),
                                   field("west", &R::west),
                                   field("east", &R::east),
                                   field("south", &R::south),
                                   field("north", &R::north),
                                   field("out_dir", &R::out_dir, {.aliases = {"out"}}),
                                   field("cache_dir", &R::cache_dir),
                                   field("start_time_utc", &R::start_time_utc, {.aliases = {"start"}}),
                                   field("end_time_utc", &R::end_time_utc, {.aliases = {"end"}}),
                                   field("latest_count", &R::latest_count),
                                   field("scan_lookback_hours", &R::scan_lookback_hours, forms::kHourCount),
                                   field("min_step_minutes", &R::min_step_minutes, forms::kMinuteCount),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                                   field("downsample", &R::downsample),
                                   field("max_width", &R::max_width, forms::kPixelCount),
                                   field("max_height", &R::max_height, forms::kPixelCount),
                                   field("download_workers", &R::download_workers),
                                   field("render_workers", &R::render_workers),
                                   field("discovery_retries", &R::discovery_retries),
                                   field("retry_sleep_ms", &R::retry_sleep_ms, forms::kMillisecondCount),
                                   field("high_speed_png", &R::high_speed_png),
                                   field("png_compression", &R::png_compression),
                               }};
  return s;
}

}  // namespace velmora_core::json
