#pragma once
// The download client's state: its settings, the optional disk cache, and the replaceable
// transport, clock and progress output (transport.hpp). Every download and probe takes one.
#include <chrono>
#include <cstdint>
#include <optional>

#include "trevan_core/disk_cache.hpp"
#include "trevan_core/transport.hpp"

namespace trevan_core {

struct DownloadConfig {
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};
  std::uint32_t max_retries = 3;
  // Reads VELMORA_DOWNLOAD_TIMEOUT_SECONDS (unsigned decimal, trimmed; unset gives 300 s; 0 or unreadable
  // gives 300 s too, and is named: velmora_core/settings.hpp).
  static DownloadConfig from_env();
};

struct DownloadClient {
  std::optional<DiskCache> cache;
  Agent agent;
  DownloadConfig config;
  // The exchange itself, the clock and sleeps of retries and waits, and the progress lines:
  // libcurl, the steady clock, real sleeps and standard error unless a test puts others here.
  Transport transport = curl_transport;
  ClientClock clock;
  ProgressSink progress = progress_to_stderr;
};

// A client as the fetch layer builds it: settings from the environment, no disk cache.
DownloadClient default_client();

// Read limits of one body.
inline constexpr std::uint64_t kTextLimit = 10485760ull;     // 10 MiB: an inventory or listing
inline constexpr std::uint64_t kBytesLimit = 8589934592ull;  // 8 GiB: a model file or range

}  // namespace trevan_core
