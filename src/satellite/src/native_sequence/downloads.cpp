/*
 * Downloads one scan's channel objects, either on a private pool of threads or through the shared
 * I/O pool, and gathers them into a map keyed by channel number. Each item runs channel_task,
 * which finds the channel's object in the scan, maps its key to a cache path, downloads it there
 * and announces any download kept only in memory. The first failure wins: it is stored under the
 * mutex, and the atomic flag makes items not yet started skip their work. When a failure is
 * recorded, the call returns that one error and no map.
 */
#include "velmora_satellite/native_sequence/downloads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "../messages.hpp"
#include "velmora_core/io_pool.hpp"

namespace velmora_satellite::native_sequence {
namespace {

using detail::message_text;
using detail::SatelliteMessage;

tl::expected<DownloadedObject, SatelliteError> channel_task(const trevan_core::DownloadClient& shared,
                                                            std::string_view bucket,
                                                            const std::filesystem::path& cache_dir, const AbiScan& scan,
                                                            std::uint8_t channel, bool use_cache) {
  // A channel the scan does not have fails this item before any network work.
  const auto it = scan.channels.find(channel);
  if (it == scan.channels.end()) return tl::unexpected(missing_channel_error(channel));
  const trevan_core::DownloadClient client = shared;  // this task's own client
  auto path = cache_path_for_key(cache_dir, bucket, it->second.key);
  if (!path) return tl::unexpected(path.error());
  auto downloaded = download_object_to_path(client, bucket, it->second, *path, use_cache);
  if (downloaded) note_held_download(*downloaded);
  return downloaded;
}

}  // namespace

tl::expected<std::map<std::uint8_t, DownloadedObject>, SatelliteError> download_scan_channels(
    const trevan_core::DownloadClient& client, std::string_view bucket, const std::filesystem::path& cache_dir,
    const AbiScan& scan, const std::vector<std::uint8_t>& channels, bool use_cache, std::size_t download_workers) {
  // One slot per requested position, so threads write separate elements without locking; the
  // results are keyed by channel only at the end.
  std::vector<std::optional<DownloadedObject>> results(channels.size());
  std::mutex failure_mutex;
  std::optional<SatelliteError> failure;
  std::atomic<bool> failed{false};
  const auto record = [&](SatelliteError error) {
    std::lock_guard<std::mutex> lock(failure_mutex);
    if (!failure) failure = std::move(error);
    failed.store(true);
  };
  // One channel: skipped once a failure is recorded; an exception becomes the item's failure.
  const auto run = [&](std::size_t i) {
    // Items that start after a failure return at once; items already running finish, and their
    // results are dropped.
    if (failed.load()) return;
    try {
      auto done = channel_task(client, bucket, cache_dir, scan, channels[i], use_cache);
      if (done) {
        results[i] = std::move(*done);
      } else {
        record(std::move(done.error()));
      }
    } catch (const std::exception& e) {
      record(SatelliteError::message(message_text<SatelliteMessage::WorkerPanicked>(e.what())));
    } catch (...) {
      record(SatelliteError::message(message_text<SatelliteMessage::WorkerPanicked>("unknown exception")));
    }
  };

  if (download_workers > 0) {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    // Threads never outnumber the items. For example, 8 workers for 3 channels start 3 threads,
    // and an empty list still starts one thread, which finds no item and exits.
    const std::size_t threads = std::min(download_workers, std::max<std::size_t>(channels.size(), 1));
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        // Each thread claims the next unclaimed index from the shared counter until the counter
        // passes the end, so each index is claimed by exactly one thread.
        for (std::size_t i = next.fetch_add(1); i < channels.size(); i = next.fetch_add(1)) run(i);
      });
    }
    pool.clear();  // joins every thread
  } else {
    // With zero workers the shared I/O pool runs the items, and each fault it returns is recorded
    // like any other failure.
    const auto faults = velmora_core::io_pool::run(channels.size(), run);
    for (const auto& fault : faults) {
      if (fault) record(SatelliteError::message(velmora_core::io_pool::to_string(*fault)));
    }
  }
  if (failure) return tl::unexpected(std::move(*failure));
  std::map<std::uint8_t, DownloadedObject> out;
  // A channel listed twice keeps the result from its later position.
  for (std::size_t i = 0; i < channels.size(); ++i) out.insert_or_assign(channels[i], std::move(*results[i]));
  return out;
}

}  // namespace velmora_satellite::native_sequence
