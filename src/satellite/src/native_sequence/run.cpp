// The native sequence run and its report (native_sequence/run.hpp).

#include "velmora_satellite/native_sequence/run.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include "../messages.hpp"
#include "velmora_core/atomic_json.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/path_component.hpp"
#include "velmora_core/text.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_satellite/batch.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/native_sequence/crop_frame.hpp"
#include "velmora_satellite/native_sequence/discovery.hpp"
#include "velmora_satellite/native_sequence/downloads.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/records_json.hpp"

namespace velmora_satellite::native_sequence {
namespace {

namespace fs = std::filesystem;
namespace text = velmora_core::text;
using detail::message_error;
using detail::SatelliteMessage;
using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

// Creates the folder and any missing parents; a folder that already exists is not an error, and
// the OS error text goes into the CreateFolder message.
tl::expected<void, SatelliteError> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return message_error<SatelliteMessage::CreateFolder>(folder.string(), velmora_io::os_error_text(ec));
  return {};
}

// What the request's checks establish before anything is fetched or created.
struct CheckedSequence {
  std::string product_id;
  GoesSatelliteProduct product;
  goes::GoesSatellite satellite;
  std::string bucket;
};

// Steps 2.-7. of the run.
tl::expected<CheckedSequence, SatelliteError> check_request(const GoesNativeSequenceRequest& request) {
  const double west = request.west, east = request.east, south = request.south, north = request.north;
  if (!std::isfinite(west) || !std::isfinite(east) || !std::isfinite(south) || !std::isfinite(north))
    return message_error<SatelliteMessage::NativeBoundsNotFinite>();
  // South must lie within ±90, north within ±90, and south strictly below north; for example,
  // south 10 with north 10 is rejected.
  if (!(std::fabs(south) <= 90.0 && north >= -90.0 && north <= 90.0 && south < north))
    return message_error<SatelliteMessage::NativeLatitudes>();
  // The negated comparison also rejects NaN; a step of 0.5 fails, and 1.0 is the smallest accepted
  // value.
  if (!std::isfinite(request.downsample) || !(request.downsample >= 1.0))
    return message_error<SatelliteMessage::NativeDownsample>();
  // The checks run in this order, so the error reported is from the first check that fails.
  auto product_id = resolve_abi_product(request.sector, request.abi_product);
  if (!product_id) return tl::unexpected(product_id.error());
  auto product = GoesSatelliteProduct::parse(request.product);
  if (!product) return tl::unexpected(product.error());
  auto bucket = goes::goes_bucket_for_satellite(request.satellite);
  if (!bucket) return tl::unexpected(SatelliteError::message(std::move(bucket.error())));
  // The satellite text is parsed only after goes_bucket_for_satellite has accepted the same text.
  return CheckedSequence{std::move(*product_id), *product, goes::GoesSatellite::parse(request.satellite),
                         std::move(*bucket)};
}

}  // namespace

// Runs the same checks as a run, with nothing fetched or created, and discards what they
// established.
tl::expected<void, SatelliteError> check_goes_native_sequence_request(const GoesNativeSequenceRequest& request) {
  auto checked = check_request(request);
  if (!checked) return tl::unexpected(checked.error());
  return {};
}

std::string sanitize_component(std::string_view input) {
  return velmora_core::path_component::make(input, velmora_core::path_component::kNativeSequence);
}

// Names the run folder from the scans' start stamps in the order given: empty for no scans, one
// stamp for one scan, else first_to_last. For example, stamps A, B and C give A_to_C.
std::string sequence_run_slug(const std::vector<AbiScan>& scans) {
  if (scans.empty()) return "";
  if (scans.size() == 1) return velmora_core::format_stamp(scans.front().start);
  return velmora_core::format_stamp(scans.front().start) + "_to_" + velmora_core::format_stamp(scans.back().start);
}

tl::expected<GoesNativeSequenceReport, SatelliteError> run_goes_native_sequence(
    const GoesNativeSequenceRequest& request) {
  // Uses the default download client and the UTC clock.
  return run_goes_native_sequence(request, trevan_core::default_client(), UtcClock{});
}

tl::expected<GoesNativeSequenceReport, SatelliteError> run_goes_native_sequence(
    const GoesNativeSequenceRequest& request, const trevan_core::DownloadClient& client, const UtcClock& clock) {
  // 1. The run clock.
  const Clock::time_point started = Clock::now();
  // Kept so the report records the bounds exactly as they were requested.
  const double west = request.west, east = request.east, south = request.south, north = request.north;

  // 2.-7. The request's checks: bounds, sampling step, product id, product and satellite.
  auto checked = check_request(request);
  if (!checked) return tl::unexpected(checked.error());
  const std::string& product_id = checked->product_id;
  const GoesSatelliteProduct& product = checked->product;
  // The channels the product needs; every scan must supply each of them.
  const std::vector<std::uint8_t> channels = product.required_channels();
  const std::string slug = product.slug();
  const goes::GoesSatellite& satellite = checked->satellite;
  const std::string label(satellite.as_str());
  const std::string& bucket = checked->bucket;

  // 8. The two roots. A cache root that cannot be made (a read-only or full disk) keeps nothing:
  // each download is then used from memory, with its note.
  (void)create_folder(request.cache_dir);
  // Unlike the cache root, an output root that cannot be made ends the run.
  if (auto made = create_folder(request.out_dir); !made) return tl::unexpected(made.error());

  // 9. Discovery.
  GoesNativeSequenceTiming timing;
  const Clock::time_point discovery_started = Clock::now();
  // A discovery failure ends the run before the run folder exists.
  auto scans = discover_scans(client, bucket, product_id, channels, request, clock);
  if (!scans) return tl::unexpected(scans.error());
  // Discovery time covers only the discover_scans call.
  timing.discovery_ms = elapsed_ms(discovery_started);

  // 10. The run folder.
  const fs::path run_folder = request.out_dir / "satellite" / text::ascii_lower(label) / "native_sequence" /
                              sanitize_component(request.domain_slug) / sequence_run_slug(*scans);
  if (auto made = create_folder(run_folder); !made) return tl::unexpected(made.error());

  // 11. Scan by scan: downloads, then the frame.
  std::vector<GoesNativeSequenceFrame> frames;
  frames.reserve(scans->size());
  // Any failing step returns at once, and folders and frames written for earlier scans are left as
  // they are.
  for (const AbiScan& scan : *scans) {
    // A stop request ends the run between scans.
    if (velmora_core::interrupt::requested())
      return tl::unexpected(SatelliteError::message(std::string(velmora_core::interrupt::kInterruptedText)));
    const Clock::time_point download_started = Clock::now();
    auto downloads = download_scan_channels(client, bucket, request.cache_dir, scan, channels, request.use_cache,
                                            request.download_workers);
    if (!downloads) return tl::unexpected(downloads.error());
    // Measured per scan, stored on that scan's frame and summed into the run timing.
    const unsigned __int128 download_ms = elapsed_ms(download_started);
    timing.download_ms += download_ms;

    fs::path frame_folder = run_folder;
    // A single scan renders straight into the run folder; with several scans, each gets a
    // subfolder named by its start stamp.
    if (scans->size() != 1) {
      frame_folder = run_folder / velmora_core::format_stamp(scan.start);
      if (auto made = create_folder(frame_folder); !made) return tl::unexpected(made.error());
    }
    const Clock::time_point render_started = Clock::now();
    auto frame = render_native_crop_frame(request, product, satellite, bucket, scan, *downloads, frame_folder);
    if (!frame) return tl::unexpected(frame.error());
    const unsigned __int128 render_ms = elapsed_ms(render_started);
    timing.render_ms += render_ms;
    frame->download_ms = download_ms;
    frame->render_ms = render_ms;
    frames.push_back(std::move(*frame));
  }

  // 12.-14. The report, written whole or not at all.
  GoesNativeSequenceReport report;
  report.report_path = run_folder / kNativeSequenceReportName;
  // The timestamp comes from the injected clock, while the timings use the steady clock.
  report.generated_at_utc = clock.now();
  // The total covers everything up to here, including checks and folder creation, but not the
  // report write below.
  timing.total_ms = elapsed_ms(started);
  report.satellite = label;
  report.source_bucket = bucket;
  report.abi_product = product_id;
  report.product = slug;
  report.domain = request.domain_slug;
  report.domain_label = request.domain_label;
  report.bounds = {west, east, south, north};
  report.downsample = request.downsample;
  report.max_width = request.max_width;
  report.max_height = request.max_height;
  report.scan_count = scans->size();
  report.frames = std::move(frames);
  report.timing = timing;
  // A JSON encoding error is reported as a plain message, and any other write failure as an I/O
  // error.
  if (auto written = velmora_io::atomic_write_json(report.report_path, report); !written) {
    const auto& cause = written.error().cause;
    if (const auto* json_error = std::get_if<velmora_core::json::Error>(&cause))
      return tl::unexpected(SatelliteError::message(json_error->to_string()));
    return tl::unexpected(SatelliteError::io(velmora_io::to_string(written.error())));
  }
  return report;
}

}  // namespace velmora_satellite::native_sequence

namespace velmora_core::json {

using velmora_satellite::native_sequence::GoesNativeSequenceReport;
using velmora_satellite::native_sequence::GoesNativeSequenceTiming;

// Binds each timing field to its JSON key; the static spec is built once, on first use.
const RecordSpec<GoesNativeSequenceTiming>& Codec<GoesNativeSequenceTiming>::spec() {
  using R = GoesNativeSequenceTiming;
  static const RecordSpec<R> s{"GoesNativeSequenceTiming",
                               {
                                   field("discovery_ms", &R::discovery_ms),
                                   field("download_ms", &R::download_ms),
                                   field("render_ms", &R::render_ms),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

// Maps each report field to its JSON key, including the frames list and the nested timing record.
const RecordSpec<GoesNativeSequenceReport>& Codec<GoesNativeSequenceReport>::spec() {
  using R = GoesNativeSequenceReport;
  static const RecordSpec<R> s{"GoesNativeSequenceReport",
                               {
                                   field("ok", &R::ok),
                                   field("generated_at_utc", &R::generated_at_utc),
                                   field("satellite", &R::satellite),
                                   field("source_bucket", &R::source_bucket),
                                   field("abi_product", &R::abi_product),
                                   field("product", &R::product),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("downsample", &R::downsample),
                                   field("max_width", &R::max_width),
                                   field("max_height", &R::max_height),
                                   field("scan_count", &R::scan_count),
                                   field("frames", &R::frames),
                                   field("report_path", &R::report_path),
                                   field("timing", &R::timing),
                               }};
  return s;
}

}  // namespace velmora_core::json
