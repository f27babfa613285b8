/*
 * Turns a GOES satellite request, read as JSON, into the satellite library's batch request and
 * runs it. Reading goes through the Codec field table, and read_render_goes_satellite_request_json
 * then records unread box names and cache members. choose_domain picks the map box, and a
 * full-disk or mesoscale sector replaces that box when auto bounds apply.
 * goes_satellite_batch_request fills the defaults from the chosen domain.
 * render_goes_satellite_json_impl then checks the canvas and the library's own request checks
 * before handing the batch to run_to_pretty_report. satellite_request_notes calls choose_domain
 * itself, so notes are given only for requests whose sector and domain pass.
 */
#include "satellite_request.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "domains.hpp"
#include "lightning_request.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "render_maps.hpp"
#include "request_checks.hpp"
#include "run_report.hpp"
#include "unread_members.hpp"
#include "velmora_render/map/request_json.hpp"
#include "velmora_satellite/products.hpp"

namespace velmora_core::json {

namespace forms = velmora_python::forms;

using velmora_python::RenderGoesSatelliteRequestJson;

// A function-local static, built on the first call and shared by every later read.
const RecordSpec<RenderGoesSatelliteRequestJson>& Codec<RenderGoesSatelliteRequestJson>::spec() {
  using R = RenderGoesSatelliteRequestJson;
  static const RecordSpec<R> s{"RenderGoesSatelliteRequestJson",
                               {
                                   field("satellite", &R::satellite),
                                   field("abi_product", &R::abi_product),
                                   field("sector", &R::abi_sector, {.aliases = {"abi_sector"}}),
                                   field("domain", &R::domain),
                                   field("bounds", &R::bounds),
                                   field("label", &R::label),
                                   field("out_dir", &R::out_dir, {.aliases = {"out"}}),
                                   field("cache_dir", &R::cache_dir),
                                   field("products", &R::products),
                                   field("width", &R::width, forms::kCanvasSideOptions),
                                   field("height", &R::height, forms::kCanvasSideOptions),
                                   field("scan_lookback_hours", &R::scan_lookback_hours, forms::kHourCount),
                                   field("discovery_retries", &R::discovery_retries),
                                   field("retry_sleep_ms", &R::retry_sleep_ms, forms::kMillisecondCount),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                                   field("download_glm", &R::download_glm),
                                   field("no_glm", &R::no_glm),
                                   field("glm_fetch_count", &R::glm_fetch_count),
                                   field("glm_lookback_hours", &R::glm_lookback_hours, forms::kHourCount),
                                   field("glm_max_age_min", &R::glm_max_age_min, forms::kMinuteCount),
                                   field("high_speed_png", &R::high_speed_png),
                                   field("png_compression", &R::png_compression),
                                   field("skip_scan_id", &R::skip_scan_id),
                                   field("auto_bounds", &R::auto_bounds),
                                   field("allow_high_resolution_full_disk", &R::allow_high_resolution_full_disk),
                                   field("sequence_count", &R::sequence_count),
                                   field("sequence_gif", &R::sequence_gif),
                                   field("sequence_gif_delay_ms", &R::sequence_gif_delay_ms, forms::kMillisecondCount),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_python {
namespace {

namespace vs = velmora_satellite;

// The whole-sector domains of the sector words.
constexpr std::array<std::string_view, 7> kFullDiskWords = {"f",        "fd",        "full",     "fulldisk",
                                                            "fulldisc", "full_disk", "full_disc"};
constexpr std::array<std::string_view, 4> kMeso2Words = {"m2", "meso2", "mesoscale2", "mesoscale_2"};
// sector_domain falls back to goes_mesoscale_1 for any word that is in neither the full-disk list
// nor the meso2 list. This list is therefore consulted only by is_auto_bounds_satellite_sector.
constexpr std::array<std::string_view, 6> kMeso1Words = {"m1",        "meso",       "meso1",
                                                         "mesoscale", "mesoscale1", "mesoscale_1"};

// A linear search, which is enough because no list holds more than seven words.
bool one_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Compared with the normalize_slug form of the domain text in choose_domain; the box for this name
// is written inline there.
constexpr std::string_view kDefaultDomain = "pacific_southwest";
// The fixed box reported for every sector scene: all longitudes, and latitudes from -75 to 75.
constexpr double kSectorWest = -180.0, kSectorEast = 180.0, kSectorSouth = -75.0, kSectorNorth = 75.0;

// The whole-sector domain of a full-disk or mesoscale sector word.
DomainSpec sector_domain(std::string_view sector) {
  const std::string word = normalize_slug(sector);
  // Callers reach this only after auto_bounds_sector holds, so the last branch gets only
  // mesoscale-1 words. For example, "fd" gives goes_full_disk, "m2" gives goes_mesoscale_2 and
  // "meso" gives goes_mesoscale_1.
  const char* slug = one_of(word, kFullDiskWords) ? "goes_full_disk"
                     : one_of(word, kMeso2Words)  ? "goes_mesoscale_2"
                                                  : "goes_mesoscale_1";
  return DomainSpec{slug, kSectorWest, kSectorEast, kSectorSouth, kSectorNorth};
}

bool auto_bounds_sector(const RenderGoesSatelliteRequestJson& request) {
  // An absent sector gives false, as does a sector such as "conus" that is in none of the lists.
  return request.abi_sector && is_auto_bounds_satellite_sector(*request.abi_sector);
}

bool auto_bounds_of(const RenderGoesSatelliteRequestJson& request) {
  // An explicit auto_bounds wins either way. Sector "fd" with auto_bounds false keeps the box, and
  // sector "conus" with auto_bounds true turns auto bounds on.
  return request.auto_bounds ? *request.auto_bounds : auto_bounds_sector(request);
}

// Returns the domain whose slug names the output folder and title, or the refusal of the bounds or
// domain text.
tl::expected<DomainSpec, ModuleError> choose_domain(const RenderGoesSatelliteRequestJson& request) {
  // A named domain or box is checked even where the sector's scene replaces it below.
  tl::expected<DomainSpec, ModuleError> chosen;
  if (request.bounds) {
    // A built-in domain's name beside another box leaves the box "custom" (note_box_name).
    chosen = bounds_domain(request.domain ? custom_box_label(*request.domain, *request.bounds) : std::string("custom"),
                           *request.bounds);
    // The width check runs only on a box that bounds_domain accepted, so only one refusal is
    // reported at a time.
    if (chosen) {
      if (auto wide = check_bounds_width(*request.bounds); !wide) return tl::unexpected(std::move(wide.error()));
    }
  } else if (!request.domain && auto_bounds_sector(request)) {
    // With no box and no domain, the sector's scene becomes the domain directly and the default is
    // skipped.
    return sector_domain(*request.abi_sector);
  } else {
    // A domain given beside an auto-bounds sector is still resolved here, so an unknown name is
    // refused even though the sector replaces it.
    const std::string text = request.domain.value_or(std::string(kDefaultDomain));
    // The default box keeps the text as received for its slug.
    chosen = normalize_slug(text) == kDefaultDomain ? DomainSpec{text, -127.0, -111.0, 30.0, 44.5}
                                                    : resolve_named_domain(text);
  }
  // A refused box or name returns here, before the sector override below could hide it.
  if (!chosen) return chosen;
  // With automatic bounds a full-disk or mesoscale sector draws its own scene, not the box asked
  // for: the folder and the title name the sector, as when no domain is given.
  if (auto_bounds_sector(request) && auto_bounds_of(request)) return sector_domain(*request.abi_sector);
  // Reached when the sector is not an auto-bounds word, or when auto_bounds is explicitly false;
  // the chosen box then stands.
  return chosen;
}

}  // namespace

tl::expected<RenderGoesSatelliteRequestJson, velmora_core::json::Error> read_render_goes_satellite_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread) {
  // The notes below need the parsed members, so they run only after a successful read.
  auto request = velmora_core::json::read<RenderGoesSatelliteRequestJson>(text, unread);
  // Nothing is recorded when the caller passed no unread list (a null pointer).
  if (request && unread) {
    note_box_name("domain", request->domain, request->bounds, *unread);
    note_cache_members(request->use_cache, request->no_cache, *unread);
  }
  return request;
}

// Builds the notes of a request whose product and domain pass, in the order the header describes.
std::vector<std::string> satellite_request_notes(const RenderGoesSatelliteRequestJson& request,
                                                 SatelliteNoteWords words) {
  // The two forms differ only in wording; the conditions are the same.
  const bool options = words == SatelliteNoteWords::CommandOptions;
  std::vector<std::string> notes;
  // A box, domain or sector that is refused is named by its refusal alone.
  const auto product = vs::resolve_abi_product(request.abi_sector, "");
  // The product id named in the sector note comes from this resolution. If it fails, or
  // choose_domain refuses the request, no notes are given.
  if (!product || !choose_domain(request)) return notes;
  if (auto_bounds_of(request)) {
    // When both a box and a domain are given, the box is named, so this branch adds at most one
    // note.
    if (auto_bounds_sector(request)) {
      // The sector's whole scene replaces a box, or a named domain, given beside it.
      const bool box = request.bounds.has_value();
      if (box || request.domain)
        notes.push_back(options ? ops_message<OpsMessage::SatelliteBoxNotReadSectorCommand>(
                                      box ? "bounds" : "domain", *request.abi_sector, box ? "box" : "domain", *product)
                                      .text
                                : ops_message<OpsMessage::SatelliteBoxNotReadSector>(
                                      box ? "bounds" : "domain", *request.abi_sector, box ? "box" : "domain", *product)
                                      .text);
    } else if (request.bounds || request.domain) {
      // A named domain is a box too: the scene's bounds replace it, under its name.
      const bool box = request.bounds.has_value();
      // Here auto bounds came from an explicit true without an auto-bounds sector. Again a box is
      // named in preference to a domain.
      const char* member = box ? "bounds" : "domain";
      const char* what = box ? "box" : "domain";
      notes.push_back(options ? ops_message<OpsMessage::SatelliteBoxNotReadAutoBoundsCommand>(member, what).text
                              : ops_message<OpsMessage::SatelliteBoxNotReadAutoBounds>(member, what).text);
    }
  }
  // This runs whatever the auto bounds are, so the wide-box note appears even for a box that is
  // not read.
  if (request.bounds) {
    if (auto note = wide_box_across_180_note(*request.bounds)) notes.push_back(std::move(*note));
  }
  return notes;
}

bool is_auto_bounds_satellite_sector(std::string_view text) {
  // The text is normalised first, so spellings that normalize_slug folds together match the lists.
  const std::string word = normalize_slug(text);
  // The three lists hold 7 + 6 + 4 = 17 words.
  return one_of(word, kFullDiskWords) || one_of(word, kMeso1Words) || one_of(word, kMeso2Words);
}

tl::expected<vs::GoesSatelliteBatchRequest, ModuleError> goes_satellite_batch_request(
    const RenderGoesSatelliteRequestJson& request) {
  // The age check runs before the domain choice, so a negative age is reported even when the
  // domain is also refused.
  if (auto age = check_max_age_min("glm_max_age_min", request.glm_max_age_min); !age)
    return tl::unexpected(age.error());
  auto domain = choose_domain(request);
  if (!domain) return tl::unexpected(std::move(domain.error()));

  // The satellite is checked after the domain, so a refused domain is the error reported first.
  if (auto named = check_satellite_member(request.satellite); !named) return tl::unexpected(named.error());
  vs::GoesSatelliteBatchRequest out;
  out.satellite = request.satellite.value_or("goes18");
  out.abi_product = request.abi_product.value_or("ABI-L2-CMIPC");
  out.domain = domain->slug;
  out.domain_label = request.label ? *request.label : domain_label_for_slug(domain->slug);
  out.out_dir = request.out_dir.value_or("velmora_outputs");
  out.cache_dir = request.cache_dir ? std::filesystem::path(*request.cache_dir) : default_render_maps_cache_dir();
  out.products = request.products ? *request.products : vs::default_satellite_products();
  out.abi_sector = request.abi_sector;
  out.skip_scan_id = request.skip_scan_id;
  // The box comes from the chosen domain, so with an auto-bounds sector it is -180, 180, -75, 75
  // whatever bounds were given.
  out.bounds = {domain->west, domain->east, domain->south, domain->north};
  out.retry_sleep_ms = request.retry_sleep_ms.value_or(20000);
  out.glm_fetch_count = request.glm_fetch_count.value_or(90);
  out.glm_max_age_min = request.glm_max_age_min.value_or(30.0);
  // A sequence_count of 0 is raised to 1, so at least one image is always asked for.
  out.sequence_count = std::max<std::uint64_t>(request.sequence_count.value_or(1), 1);
  out.width = request.width.value_or(1400);
  out.height = request.height.value_or(1100);
  out.scan_lookback_hours = request.scan_lookback_hours.value_or(6);
  out.discovery_retries = request.discovery_retries.value_or(2);
  out.glm_lookback_hours = request.glm_lookback_hours.value_or(3);
  out.sequence_gif_delay_ms = request.sequence_gif_delay_ms.value_or(180);
  // Either flag can switch caching off. For example, use_cache true with no_cache true gives
  // false.
  out.use_cache = request.use_cache.value_or(true) && !request.no_cache.value_or(false);
  // The same rule for GLM: download_glm false or no_glm true switches downloading off.
  out.download_glm = request.download_glm.value_or(true) && !request.no_glm.value_or(false);
  // The same rule that satellite_request_notes uses, so the notes and the run agree on auto
  // bounds.
  out.auto_bounds = auto_bounds_of(request);
  out.allow_high_resolution_full_disk = request.allow_high_resolution_full_disk.value_or(false);
  out.sequence_gif = request.sequence_gif.value_or(false);
  velmora_render::PngCompression compression = request.png_compression.value_or(velmora_render::PngCompression::Fast);
  // high_speed_png true overrides any png_compression given, so every other requested level
  // becomes Fast.
  if (request.high_speed_png.value_or(false)) compression = velmora_render::PngCompression::Fast;
  // Stored in the batch record as the enum's underlying number.
  out.png_compression = static_cast<std::uint8_t>(compression);
  return out;
}

tl::expected<std::string, ModuleError> render_goes_satellite_json_impl(RenderGoesSatelliteRequestJson request,
                                                                       const SatelliteBatchRun& run) {
  // Refusals of the age, the domain and the satellite arrive here as ValueError.
  auto batch = goes_satellite_batch_request(request);
  if (!batch) return tl::unexpected(std::move(batch.error()));
  // Factor 1 checks the canvas without supersampling. For example, a width of 0 is refused with
  // the renderer's text.
  if (auto canvas = check_canvas_size(batch->width, batch->height, 1); !canvas) return tl::unexpected(canvas.error());
  // The run's own checks of the request (sector, products, full-disk guard, satellite) are the
  // caller's input at fault: ValueError, before anything is fetched or created.
  if (auto checked = vs::check_goes_satellite_batch_request(*batch); !checked)
    return tl::unexpected(ModuleError::value_error(to_string(checked.error())));
  // An empty run falls through to the library's run_goes_satellite_batch. A run supplied by a test
  // replaces it but still receives the filled and checked batch.
  return run_to_pretty_report<vs::GoesSatelliteBatchReport>(
      *batch, run, [](const auto& input) { return vs::run_goes_satellite_batch(input); });
}

}  // namespace velmora_python
