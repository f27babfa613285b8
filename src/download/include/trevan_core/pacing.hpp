#pragma once
// Cross-process pacing of requests to the NOMADS server: a shared state file (last grant and
// cool-down end) guarded by an exclusively created lock file, and an optional JSON-lines log.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_core/lock_file.hpp"

namespace trevan_core {

using u128 = unsigned __int128;

// The NOMADS host name: the authority of the catalogue's NOMADS endpoint setting.
std::string nomads_host();
// True when the URL text contains the NOMADS host name.
bool is_nomads_url(std::string_view url);

struct NomadsRateState {
  u128 last_request_ms = 0;
  u128 cooldown_until_ms = 0;
};

// A held pacing lock; released (deleted only while it is still ours) at the end of its scope.
using NomadsRateLock = velmora_core::files::LockFile;

// Environment duration: unsigned decimal > 0 (trimmed, one leading '+'), else the default (0 too:
// it is named, and does not turn the pacing off).
std::chrono::milliseconds env_duration_ms(const char* variable, std::chrono::milliseconds fallback);
// `VELMORA_NOMADS_RATE_STATE` when set and not empty; else the file in a private per-user folder
// of the temporary directory. Empty when that folder cannot be made safe.
std::filesystem::path nomads_state_path();
std::filesystem::path nomads_lock_path(const std::filesystem::path& state_path);
NomadsRateState read_nomads_state(const std::filesystem::path& path);
// The file system's text when the state could not be written (the old state stays); none when it was.
std::optional<std::string> write_nomads_state(const std::filesystem::path& path, u128 last_request_ms,
                                              u128 cooldown_until_ms);
// Bounded: gives no lock after a failed creation or when a live holder keeps it for too long.
std::optional<NomadsRateLock> acquire_nomads_rate_lock(const std::filesystem::path& state_path);
// True when the lock file is stale: older than 120 s, or its first word names a process that is gone.
bool is_stale_nomads_lock(const std::filesystem::path& lock_path);

// Waits until a request to the NOMADS host may go (nothing for other hosts). An interrupt request
// ends the wait at once; the request that follows then fails as interrupted.
void pace_request(std::string_view url);
void mark_nomads_rate_limited(std::string_view url, std::string_view reason);
bool is_probable_nomads_rate_limit(std::string_view url, std::string_view failure_text);
void log_nomads_event(std::string_view url, std::string_view kind, std::string_view status,
                      std::optional<u128> elapsed_ms);

// Shared helpers.
u128 unix_now_ms();
std::string random_token();

}  // namespace trevan_core
