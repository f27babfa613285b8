// The satellite batch run and its report (batch.hpp).

#include "velmora_satellite/batch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <system_error>

#include "messages.hpp"
#include "velmora_core/atomic_json.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/path_component.hpp"
#include "velmora_core/text.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_satellite/glm_fetch.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/records_json.hpp"
#include "velmora_satellite/render_product.hpp"
#include "velmora_satellite/sequence_gif.hpp"

namespace velmora_satellite {
namespace {

namespace fs = std::filesystem;
namespace text = velmora_core::text;
using detail::message_error;
using detail::SatelliteMessage;
using velmora_core::UtcTime;
using velmora_lightning::CollectedGlmFlashes;

using Clock = std::chrono::steady_clock;

// True when the cache could not keep one of a scan's files, held in memory instead.
bool holds_memory(const std::map<std::uint8_t, DownloadedObject>& downloads) {
  return std::any_of(downloads.begin(), downloads.end(),
                     [](const auto& entry) { return entry.second.held != nullptr; });
}

// A sector code appended to "ABI-L2-CMIP", and the normalised spellings that select it.
struct SectorRow {
  const char* code;
  std::array<const char*, 7> forms;  // null-terminated when shorter
};

// The sector shortcuts and the normalised forms each accepts.
constexpr std::array<SectorRow, 5> kSectors = {{
    {"C", {"c", "conus", "continental_us", "continental_united_states"}},
    {"F", {"f", "fd", "full", "fulldisk", "fulldisc", "full_disk", "full_disc"}},
    {"M", {"meso", "mesoscale"}},
    {"M1", {"m1", "meso1", "mesoscale1", "mesoscale_1"}},
    {"M2", {"m2", "meso2", "mesoscale2", "mesoscale_2"}},
}};

// Trimmed, ASCII lower-cased, every "-" and " " as "_".
std::string normalize_sector(std::string_view text) {
  // Example: " Full-Disk " becomes "full_disk", which matches one of the F forms.
  std::string out = text::ascii_lower(text::trim(text));
  std::replace(out.begin(), out.end(), '-', '_');
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

// Only south and north are range-checked: both within -90 to 90, with south strictly below north.
// West and east need only be finite, so a box may have west greater than east.
bool valid_bounds(const std::array<double, 4>& b) {
  const auto [west, east, south, north] = b;
  return std::isfinite(west) && std::isfinite(east) && std::isfinite(south) && std::isfinite(north) && north >= -90.0 &&
         north <= 90.0 && std::fabs(south) <= 90.0 && south < north;
}

// create_directories reports no error when the folder already exists, so repeated runs into the
// same folder succeed. A failure carries the OS error text.
tl::expected<void, SatelliteError> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return message_error<SatelliteMessage::CreateFolder>(folder.string(), velmora_io::os_error_text(ec));
  return {};
}

// The run's products (slugs parsed, repeats dropped) and their channels.
struct ProductPlan {
  std::vector<GoesSatelliteProduct> products;
  std::vector<std::string> slugs;
  std::vector<std::uint8_t> channels;
};

tl::expected<ProductPlan, SatelliteError> plan_products(const GoesSatelliteBatchRequest& request,
                                                        std::string_view product_id) {
  // Products keep the request's order. A product whose slug was already seen is skipped entirely,
  // and the std::set keeps the channel list unique and ascending.
  ProductPlan plan;
  std::set<std::uint8_t> channels;
  for (const std::string& name :
       product_inputs_for_request(request.products, product_id, request.allow_high_resolution_full_disk)) {
    // The first name that fails to parse ends the plan with its error.
    auto product = GoesSatelliteProduct::parse(name);
    if (!product) return tl::unexpected(product.error());
    std::string slug = product->slug();
    if (std::find(plan.slugs.begin(), plan.slugs.end(), slug) != plan.slugs.end()) continue;
    for (std::uint8_t c : product->required_channels()) channels.insert(c);
    plan.products.push_back(*product);
    plan.slugs.push_back(std::move(slug));
  }
  plan.channels.assign(channels.begin(), channels.end());
  return plan;
}

// Full disk: channels 1, 2, 3 and 5 only when allowed.
tl::expected<void, SatelliteError> full_disk_guard(std::string_view product_id,
                                                   const std::vector<std::uint8_t>& channels, bool allowed) {
  const std::string id = text::ascii_upper(product_id);
  // Only a product id ending in F, in any case, is checked, and only when high-resolution full
  // disk is not allowed.
  if (allowed || !id.ends_with('F')) return {};
  std::string listed;
  for (std::uint8_t c : channels) {
    if (c != 1 && c != 2 && c != 3 && c != 5) continue;
    // Only channels 1, 2, 3 and 5 are listed, joined by ",C". Other channels pass the guard, and a
    // plan without any of the four is allowed.
    if (!listed.empty()) listed += ",C";
    listed += text::zero_pad(c, 2);
  }
  if (listed.empty()) return {};
  return message_error<SatelliteMessage::FullDiskHighResolution>(listed);
}

// What the request's checks establish before anything is fetched or created.
struct CheckedBatch {
  std::string product_id;
  ProductPlan plan;
  goes::GoesSatellite satellite;
  std::string bucket;
};

// Steps 2.-8. of the run: the bounds, the product id, the products and their channels, the
// full-disk guard, the satellite and its bucket.
tl::expected<CheckedBatch, SatelliteError> check_batch(const GoesSatelliteBatchRequest& request) {
  // Checks run in this order and the first failure is returned. Nothing is created or fetched,
  // which is why check_goes_satellite_batch_request can run them alone.
  if (!valid_bounds(request.bounds)) return message_error<SatelliteMessage::BatchBounds>();
  auto product_id = resolve_abi_product(request.abi_sector, request.abi_product);
  if (!product_id) return tl::unexpected(product_id.error());
  auto plan = plan_products(request, *product_id);
  if (!plan) return tl::unexpected(plan.error());
  if (auto guard = full_disk_guard(*product_id, plan->channels, request.allow_high_resolution_full_disk); !guard)
    return tl::unexpected(guard.error());
  auto bucket = goes::goes_bucket_for_satellite(request.satellite);
  if (!bucket) return tl::unexpected(SatelliteError::message(std::move(bucket.error())));
  // The satellite text is parsed only after goes_bucket_for_satellite has accepted it.
  return CheckedBatch{std::move(*product_id), std::move(*plan), goes::GoesSatellite::parse(request.satellite),
                      std::move(*bucket)};
}

// The report fields every outcome shares.
GoesSatelliteBatchReport report_head(const GoesSatelliteBatchRequest& request, const std::string& satellite,
                                     const std::string& bucket, const std::string& product_id,
                                     std::vector<std::string> slugs, const std::vector<AbiScan>& scans) {
  GoesSatelliteBatchReport report;
  report.satellite = satellite;
  report.source_bucket = bucket;
  report.abi_product = product_id;
  report.abi_sector = abi_sector_label(product_id);
  // scans must not be empty. The last scan, the newest, names the report, while source_keys lists
  // every scan's channel keys in scan order.
  const AbiScan& newest = scans.back();
  report.scan_id = newest.scan_id;
  report.scan_time_utc = newest.start;
  report.scan_end_time_utc = newest.end;
  report.domain = request.domain;
  report.domain_label = request.domain_label;
  report.bounds = request.bounds;
  report.width = request.width;
  report.height = request.height;
  report.products = std::move(slugs);
  for (const AbiScan& scan : scans)
    for (const auto& [channel, object] : scan.channels) report.source_keys.push_back(object.key);
  return report;
}

}  // namespace

std::string sanitize_component(std::string_view input) {
  return velmora_core::path_component::make(input, velmora_core::path_component::kSatelliteBatch);
}

tl::expected<std::string, SatelliteError> resolve_abi_product(const std::optional<std::string>& abi_sector,
                                                              std::string_view abi_product) {
  // A non-blank sector wins over abi_product. Example: "Full-Disk" normalises to "full_disk" and
  // gives "ABI-L2-CMIPF"; a sector matching no form gives UnsupportedSector. With no sector, or a
  // blank one, the trimmed product id is used as given.
  if (abi_sector && !text::trim(*abi_sector).empty()) {
    const std::string normal = normalize_sector(*abi_sector);
    for (const SectorRow& row : kSectors)
      for (const char* form : row.forms)
        if (form != nullptr && normal == form) return std::string("ABI-L2-CMIP") + row.code;
    return message_error<SatelliteMessage::UnsupportedSector>(std::string(text::trim(*abi_sector)));
  }
  return std::string(text::trim(abi_product));
}

std::string abi_sector_label(std::string_view product_id) {
  const std::string id = text::ascii_upper(product_id);
  // Mesoscale suffixes are tested before the last letter, as in abi::sector_from_product. Example:
  // "ABI-L2-CMIPM1" gives "mesoscale_1" and "ABI-L2-CMIPC" gives "conus".
  if (id.size() > 1 && id.ends_with("M1")) return "mesoscale_1";
  if (id.size() > 1 && id.ends_with("M2")) return "mesoscale_2";
  if (id.empty()) return "unknown";
  switch (id.back()) {
    case 'C': return "conus";
    case 'F': return "full_disk";
    case 'M': return "mesoscale";
    default: return "unknown";
  }
}

CollectedGlmFlashes glm_flashes_of_frame(const CollectedGlmFlashes& all, std::optional<UtcTime> next_scan_start) {
  // With no next scan (the newest frame), every flash is kept. Otherwise only flashes strictly
  // before the next scan's start are kept, first_time and last_time are recomputed from those, and
  // n_files is copied unchanged.
  if (!next_scan_start) return all;
  CollectedGlmFlashes kept;
  kept.n_files = all.n_files;
  for (const velmora_lightning::GlmFlash& flash : all.flashes) {
    if (!(flash.time_utc < *next_scan_start)) continue;
    if (!kept.first_time || flash.time_utc < *kept.first_time) kept.first_time = flash.time_utc;
    if (!kept.last_time || *kept.last_time < flash.time_utc) kept.last_time = flash.time_utc;
    kept.flashes.push_back(flash);
  }
  return kept;
}

tl::expected<void, SatelliteError> check_goes_satellite_batch_request(const GoesSatelliteBatchRequest& request) {
  auto checked = check_batch(request);
  if (!checked) return tl::unexpected(checked.error());
  return {};
}

tl::expected<GoesSatelliteBatchReport, SatelliteError> run_goes_satellite_batch(
    const GoesSatelliteBatchRequest& request) {
  // Runs with the default download client and a UtcClock; the three-argument overload takes both
  // as parameters.
  return run_goes_satellite_batch(request, trevan_core::default_client(), UtcClock{});
}

tl::expected<GoesSatelliteBatchReport, SatelliteError> run_goes_satellite_batch(
    const GoesSatelliteBatchRequest& request, const trevan_core::DownloadClient& client, const UtcClock& clock) {
  // 1. The run clock.
  const Clock::time_point started = Clock::now();

  // 2.-8. The request's checks: bounds, product id, products, channels, the full-disk guard,
  // satellite and bucket.
  auto checked = check_batch(request);
  if (!checked) return tl::unexpected(checked.error());
  const std::string& product_id = checked->product_id;
  const ProductPlan& plan = checked->plan;
  const goes::GoesSatellite& satellite = checked->satellite;
  const std::string satellite_text(satellite.as_str());
  const std::string& bucket = checked->bucket;

  // 9. The cache and output roots. A cache root that cannot be made (a read-only or full disk)
  // keeps nothing: each download is then used from memory, with its note (download_abi_channels).
  (void)create_folder(request.cache_dir);
  // The output root, unlike the cache root, must exist.
  if (auto made = create_folder(request.out_dir); !made) return tl::unexpected(made.error());

  // 10.-11. Discovery.
  const Clock::time_point discovery_started = Clock::now();
  auto scans = discover_recent_complete_scans(client, bucket, product_id, plan.channels, request.scan_lookback_hours,
                                              request.discovery_retries, request.retry_sleep_ms,
                                              std::max<std::uint64_t>(request.sequence_count, 1), clock);
  if (!scans) return tl::unexpected(scans.error());
  if (scans->empty()) return message_error<SatelliteMessage::DiscoveryEmpty>();
  GoesSatelliteBatchTiming timing;
  timing.discovery_ms = velmora_core::numeric::elapsed_ms(discovery_started);
  // newest is the last scan; it dates the batch folder, ends the GLM window and supplies
  // channel_files.
  const AbiScan& newest = scans->back();

  // 12.-13. Source keys, and the early end on a scan already handled.
  GoesSatelliteBatchReport report = report_head(request, satellite_text, bucket, product_id, plan.slugs, *scans);
  // The skipped report carries the head fields and discovery time, but no artifacts, channel files
  // or GLM keys, and it is not written to disk.
  if (request.skip_scan_id && *request.skip_scan_id == newest.scan_id) {
    report.skipped = true;
    report.generated_at_utc = clock.now();
    report.timing.discovery_ms = timing.discovery_ms;
    report.timing.total_ms = velmora_core::numeric::elapsed_ms(started);
    return report;
  }

  // 14. Downloads, scan by scan. A download the cache could not keep is held in memory: once a
  // scan's files are held, each later scan is downloaded just before it is drawn (step 17), and
  // every scan's held files are let go once it is drawn, so that a sequence of big scenes on a
  // read-only or full cache holds one scan at a time.
  const Clock::time_point download_started = Clock::now();
  std::vector<std::map<std::uint8_t, DownloadedObject>> downloads;
  downloads.reserve(scans->size());
  // A scan whose download returns no files is an error. Each success is appended, so downloads[i]
  // always belongs to scans[i].
  const auto download_scan = [&](const AbiScan& scan) -> tl::expected<void, SatelliteError> {
    auto got =
        download_abi_channels(client, bucket, request.cache_dir, scan.channels, plan.channels, request.use_cache);
    if (!got) return tl::unexpected(got.error());
    if (got->empty()) return message_error<SatelliteMessage::DownloadsEmpty>();
    downloads.push_back(std::move(*got));
    return {};
  };
  for (const AbiScan& scan : *scans) {
    if (auto got = download_scan(scan); !got) return tl::unexpected(got.error());
    // Stops after the first scan held in memory; the remaining scans are fetched in step 17 when i
    // reaches downloads.size().
    if (holds_memory(downloads.back())) break;
  }
  timing.abi_download_ms = velmora_core::numeric::elapsed_ms(download_started);

  // 15. Recent GLM files, for a product with the lightning overlay.
  const Clock::time_point glm_started = Clock::now();
  RecentGlmDownloads glm;
  const bool wants_glm = std::any_of(plan.products.begin(), plan.products.end(), [](const GoesSatelliteProduct& p) {
    return p.kind() == GoesSatelliteProduct::Kind::GlmFedGeoColor;
  });
  // GLM is fetched only when some product uses the lightning overlay and the request allows it,
  // for a window ending at the newest scan's end.
  if (wants_glm && request.download_glm) {
    auto fetched = download_recent_glm(client, bucket, request.cache_dir, newest.end, request.glm_lookback_hours,
                                       request.glm_fetch_count, request.use_cache);
    if (!fetched) return tl::unexpected(fetched.error());
    glm = std::move(*fetched);
  }
  timing.glm_download_ms = velmora_core::numeric::elapsed_ms(glm_started);
  for (const DownloadedObject& object : glm.downloads) report.glm_source_keys.push_back(object.object.key);

  // Each frame's flashes: before the next scan's start, the newest frame all of them.
  const bool have_glm = glm.folder.has_value() && glm.flashes.has_value();
  std::vector<rgb::GlmCollection> frame_glm;
  if (have_glm) {
    for (std::size_t i = 0; i < scans->size(); ++i) {
      // When *glm.flashes tests false, each frame gets that same value unchanged. Otherwise each
      // frame is cut at the next scan's start, and the newest frame, having no next scan, keeps
      // all flashes.
      if (!*glm.flashes) {
        frame_glm.push_back(*glm.flashes);
        continue;
      }
      const std::optional<UtcTime> next =
          i + 1 < scans->size() ? std::optional<UtcTime>((*scans)[i + 1].start) : std::nullopt;
      frame_glm.emplace_back(glm_flashes_of_frame(**glm.flashes, next));
    }
  }

  // 16. The batch folder.
  const std::string stamp = velmora_core::format_stamp(newest.start);
  const bool sequence = scans->size() > 1;
  const fs::path batch_folder = request.out_dir / "satellite" / text::ascii_lower(satellite_text) /
                                sanitize_component(request.domain) / (sequence ? "sequence_" + stamp : stamp);
  if (auto made = create_folder(batch_folder); !made) return tl::unexpected(made.error());

  // 17. Renders, scan by scan, product by product.
  const Clock::time_point render_started = Clock::now();
  unsigned __int128 later_downloads_ms = 0;
  for (std::size_t i = 0; i < scans->size(); ++i) {
    const AbiScan& scan = (*scans)[i];
    fs::path frame_folder = batch_folder;
    if (sequence) {
      frame_folder = batch_folder / velmora_core::format_stamp(scan.start);
      if (auto made = create_folder(frame_folder); !made) return tl::unexpected(made.error());
    }
    // Each earlier iteration leaves one entry per scan, so i equals downloads.size() only for
    // scans not fetched in step 14. The download then appends scans[i] as downloads[i].
    if (i == downloads.size()) {
      // A scan after one whose files the cache could not keep (step 14).
      if (velmora_core::interrupt::requested())
        return tl::unexpected(SatelliteError::message(std::string(velmora_core::interrupt::kInterruptedText)));
      const Clock::time_point started_here = Clock::now();
      if (auto got = download_scan(scan); !got) return tl::unexpected(got.error());
      const auto took = velmora_core::numeric::elapsed_ms(started_here);
      timing.abi_download_ms += took;
      // Later downloads count toward abi_download_ms and are also summed here, so render_ms can
      // exclude them.
      later_downloads_ms += took;
    }
    // Points into frame_glm, which has one entry per scan whenever have_glm is true.
    const rgb::GlmCollection* frame_flashes = have_glm ? &frame_glm[i] : nullptr;
    for (const GoesSatelliteProduct& product : plan.products) {
      // A stop request ends the run between images.
      if (velmora_core::interrupt::requested())
        return tl::unexpected(SatelliteError::message(std::string(velmora_core::interrupt::kInterruptedText)));
      auto artifact = render_product(product, request, frame_folder, downloads[i], frame_flashes, satellite, scan);
      if (!artifact) return tl::unexpected(artifact.error());
      report.artifacts.push_back(std::move(*artifact));
    }
    // Frees this scan's in-memory copies before the next scan is fetched or drawn.
    for (auto& entry : downloads[i]) entry.second.held.reset();
  }

  // The box drawn: with automatic bounds each image takes its scene's bounds, not the request's
  // box, so the report names the newest scan's (its first image's).
  if (request.auto_bounds && !plan.products.empty() && report.artifacts.size() >= plan.products.size())
    report.bounds = report.artifacts[report.artifacts.size() - plan.products.size()].bounds;

  // 18. The GIF of a sequence.
  if (sequence && request.sequence_gif) {
    // The GIF takes every artifact of every frame and is written in the batch folder.
    auto gif = write_sequence_gif(report.artifacts, batch_folder / kSequenceGifName, request.sequence_gif_delay_ms);
    if (!gif) return tl::unexpected(gif.error());
    report.sequence_gif_path = std::move(*gif);
  }
  const auto render_and_later_downloads_ms = velmora_core::numeric::elapsed_ms(render_started);
  // Later downloads fall inside the render window, so they are subtracted; min keeps the result
  // from going below zero. Example: 9000 ms in the window with 4000 ms of later downloads gives
  // render_ms 5000.
  timing.render_ms = render_and_later_downloads_ms - std::min(later_downloads_ms, render_and_later_downloads_ms);

  // 19. The newest scan's channel files.
  for (const auto& [channel, object] : downloads.back()) {
    auto file = goes_source_file(bucket, object);
    if (!file) return tl::unexpected(file.error());
    report.channel_files.emplace(channel, std::move(*file));
  }

  // 20.-21. The report, written whole or not at all.
  report.generated_at_utc = clock.now();
  report.report_path = batch_folder / kSatelliteReportName;
  report.timing = timing;
  report.timing.total_ms = velmora_core::numeric::elapsed_ms(started);
  // A JSON encoding failure is returned as a message with the JSON error's text; any other write
  // failure becomes an I/O error.
  if (auto written = velmora_io::atomic_write_json(*report.report_path, report); !written) {
    const auto& cause = written.error().cause;
    if (const auto* json_error = std::get_if<velmora_core::json::Error>(&cause))
      return tl::unexpected(SatelliteError::message(json_error->to_string()));
    return tl::unexpected(SatelliteError::io(velmora_io::to_string(written.error())));
  }
  return report;
}

}  // namespace velmora_satellite

namespace velmora_core::json {

using velmora_satellite::GoesSatelliteBatchReport;
using velmora_satellite::GoesSatelliteBatchTiming;

const RecordSpec<GoesSatelliteBatchTiming>& Codec<GoesSatelliteBatchTiming>::spec() {
  using R = GoesSatelliteBatchTiming;
  // Built once on first use and then shared; the strings are the JSON keys of the timing record.
  static const RecordSpec<R> s{"GoesSatelliteBatchTiming",
                               {
                                   field("discovery_ms", &R::discovery_ms),
                                   field("abi_download_ms", &R::abi_download_ms),
                                   field("glm_download_ms", &R::glm_download_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<GoesSatelliteBatchReport>& Codec<GoesSatelliteBatchReport>::spec() {
  using R = GoesSatelliteBatchReport;
  // The report's JSON keys. sequence_gif_path alone is left out when it holds no value, which
  // happens when no GIF was made.
  static const RecordSpec<R> s{"GoesSatelliteBatchReport",
                               {
                                   field("ok", &R::ok),
                                   field("skipped", &R::skipped),
                                   field("generated_at_utc", &R::generated_at_utc),
                                   field("satellite", &R::satellite),
                                   field("source_bucket", &R::source_bucket),
                                   field("abi_product", &R::abi_product),
                                   field("abi_sector", &R::abi_sector),
                                   field("scan_id", &R::scan_id),
                                   field("scan_time_utc", &R::scan_time_utc),
                                   field("scan_end_time_utc", &R::scan_end_time_utc),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("width", &R::width),
                                   field("height", &R::height),
                                   field("products", &R::products),
                                   field("source_keys", &R::source_keys),
                                   field("glm_source_keys", &R::glm_source_keys),
                                   field("channel_files", &R::channel_files),
                                   field("artifacts", &R::artifacts),
                                   field("sequence_gif_path", &R::sequence_gif_path, {.skip_if_none = true}),
                                   field("report_path", &R::report_path),
                                   field("timing", &R::timing),
                               }};
  return s;
}

}  // namespace velmora_core::json
