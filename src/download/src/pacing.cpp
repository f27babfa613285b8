#include "trevan_core/pacing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_models/endpoints.hpp"

namespace fs = std::filesystem;

namespace trevan_core {
namespace {

constexpr int kPaceMaxLockFailures = 3;  // pace_request then goes on unpaced

// The pacing lock's line is "{pid} {unix ms} {token}": its first word names the holder.
std::optional<std::uint32_t> pacing_lock_holder(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto end = text.find_first_of(kBlanks, begin);
  const auto pid = velmora_core::text::parse_u32(text.substr(begin, end == std::string_view::npos ? end : end - begin));
  return pid ? std::optional<std::uint32_t>(*pid) : std::nullopt;
}

// Polled every 50 ms; 20 s of a live holder, then we give up on the lock; stale after 120 s.
constexpr velmora_core::files::LockRules kPacingLockRules{
    std::chrono::milliseconds(50), std::chrono::milliseconds(20000), std::chrono::seconds(120), &pacing_lock_holder};

// The per-user private folder for the default state: created 0700, must be a real folder we own.
std::optional<fs::path> private_state_folder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const fs::path dir = tmp / ("velmora-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::nullopt;
  return dir;
}

// True when the path holds something that is no regular file (read without following a link).
bool holds_no_lock_file(const fs::path& lock_path) {
  struct stat st {};
  return ::lstat(lock_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// A wait for a cool-down that another request (of this process or another) started is said once
// per cool-down in this process: what waits, how long at most, and where the cool-down is kept. A
// wait of less than a second is not said.
void say_cooldown_wait(std::string_view url, const fs::path& state_path, u128 until_ms, u128 wait_ms) {
  if (wait_ms < 1000) return;
  static std::mutex mutex;
  static u128 said_until_ms = 0;
  {
    const std::lock_guard<std::mutex> guard(mutex);
    if (said_until_ms == until_ms) return;
    said_until_ms = until_ms;
  }
  std::cerr << "  NOMADS cool-down after a rate limit: request to " << url << " waits "
            << velmora_core::text::format_u128((wait_ms + 999) / 1000) << " s (the cool-down is kept in "
            << state_path.string() << "; requests to other sources are not paced)\n";
}

// A state file that cannot be written (a folder in its place, a read-only folder) keeps no grant:
// the requests of every process then go unpaced. Said once per process.
void say_state_not_written(const fs::path& state_path, const std::string& why) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::cerr << "  NOMADS pacing state " << state_path.string() << " could not be written (" << why
              << "); requests go unpaced until it can be: remove what is there or set VELMORA_NOMADS_RATE_STATE\n";
  });
}

}  // namespace

std::string nomads_host() { return velmora_models::nomads_host(); }

bool is_nomads_url(std::string_view url) {
  const auto host = nomads_host();
  return !host.empty() && url.find(host) != std::string_view::npos;
}

u128 unix_now_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<u128>(ms);
}

std::string random_token() { return velmora_core::files::random_token(); }

std::chrono::milliseconds env_duration_ms(const char* variable, std::chrono::milliseconds fallback) {
  const auto v = velmora_core::settings::whole_number(variable, 1, static_cast<std::uint64_t>(INT64_MAX),
                                                      std::to_string(fallback.count()) + " ms");
  if (!v) return fallback;
  return std::chrono::milliseconds(static_cast<std::int64_t>(*v));
}

fs::path nomads_state_path() {
  // An empty value means the default, like an unset one.
  if (const auto v = velmora_core::settings::text("VELMORA_NOMADS_RATE_STATE")) return fs::path(*v);
  const auto dir = private_state_folder();
  if (!dir) return {};
  return *dir / "velmora_nomads_rate_limit.state";
}

fs::path nomads_lock_path(const fs::path& state_path) {
  fs::path p = state_path;
  p.replace_extension("lock");
  return p;
}

NomadsRateState read_nomads_state(const fs::path& path) {
  NomadsRateState st;
  // Read without waiting: anything but a regular file there (a pipe, a folder) reads as no state,
  // and the next grant writes a state file in its place.
  const auto bytes = velmora_io::read_cache_file(path);
  if (!bytes) return st;
  const std::string text(bytes->begin(), bytes->end());
  // A file that is not UTF-8 text is damaged as a whole: no recorded request, no cool-down.
  if (!velmora_core::text::is_valid_utf8(text)) return st;
  std::string_view s(text);
  std::size_t pos = 0;
  while (pos <= s.size()) {
    auto nl = s.find('\n', pos);
    if (nl == std::string_view::npos) nl = s.size();
    auto line = s.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto value = velmora_core::text::parse_u128(velmora_core::text::trim(line.substr(eq + 1)));
    if (!value) continue;
    const auto key = velmora_core::text::trim(line.substr(0, eq));
    if (key == "cooldown_until_ms")
      st.cooldown_until_ms = *value;
    else if (key == "last_request_ms")
      st.last_request_ms = *value;
  }
  return st;
}

std::optional<std::string> write_nomads_state(const fs::path& path, u128 last_request_ms, u128 cooldown_until_ms) {
  // Readers see the old state or the new one whole. The file is 0666 before the umask, so that
  // processes of other users sharing an explicitly configured state path can read it (the
  // default folder is private). A failed write leaves the old state.
  const std::string text = "last_request_ms=" + velmora_core::text::format_u128(last_request_ms) +
                           "\ncooldown_until_ms=" + velmora_core::text::format_u128(cooldown_until_ms) + "\n";
  const auto written = velmora_io::atomic_write_bytes(path, std::string_view(text));
  if (written) return std::nullopt;
  const std::string* message = written.error().message();
  return message ? *message : velmora_io::to_string(written.error());
}

bool is_stale_nomads_lock(const fs::path& lock_path) {
  return velmora_core::files::is_stale_lock(lock_path, kPacingLockRules);
}

std::optional<NomadsRateLock> acquire_nomads_rate_lock(const fs::path& state_path) {
  const std::string pid = std::to_string(::getpid());
  auto lock = velmora_core::files::acquire_lock(
      nomads_lock_path(state_path),
      [&](std::string_view token) {
        return pid + " " + velmora_core::text::format_u128(unix_now_ms()) + " " + std::string(token) + "\n";
      },
      kPacingLockRules);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

void pace_request(std::string_view url) {
  if (!is_nomads_url(url)) return;
  const auto interval = env_duration_ms("VELMORA_NOMADS_MIN_INTERVAL_MS", std::chrono::milliseconds(2500));
  const auto cooldown = env_duration_ms("VELMORA_NOMADS_COOLDOWN_MS", std::chrono::milliseconds(900000));
  const fs::path path = nomads_state_path();
  if (path.empty()) {
    std::cerr << "  NOMADS pacing state folder is not private; request to " << url << " goes unpaced\n";
    return;
  }
  const u128 interval_ms = static_cast<u128>(interval.count());
  const u128 horizon_ms = static_cast<u128>(std::max(interval, cooldown).count());
  int lock_failures = 0;
  for (;;) {
    auto lock = acquire_nomads_rate_lock(path);
    if (!lock) {
      // Something that is no lock file at the lock's path (a pipe, a folder, a link) stays there:
      // trying again after an interval cannot take it, so the request goes unpaced at once.
      if (++lock_failures >= kPaceMaxLockFailures || holds_no_lock_file(nomads_lock_path(path))) {
        std::cerr << "  NOMADS pacing lock " << nomads_lock_path(path).string() << " could not be taken; request to "
                  << url << " goes unpaced\n";
        return;
      }
      if (!velmora_core::interrupt::sleep_for(interval)) return;  // interrupted: the request fails at once
      continue;
    }
    auto state = read_nomads_state(path);
    const u128 now = unix_now_ms();
    const u128 max = ~static_cast<u128>(0);
    auto next_of = [&](const NomadsRateState& s) {
      u128 next = s.last_request_ms > max - interval_ms ? max : s.last_request_ms + interval_ms;
      if (s.cooldown_until_ms >= next) next = s.cooldown_until_ms;
      return next;
    };
    u128 next = next_of(state);
    // A recorded next time further ahead than any interval or cool-down could set is damage
    // (a clock jump, a hand edit): start afresh rather than wait for it.
    if (next > now && next - now > horizon_ms) {
      state = NomadsRateState{};
      next = next_of(state);
    }
    if (now >= next) {
      if (const auto failed = write_nomads_state(path, now, state.cooldown_until_ms))
        say_state_not_written(path, *failed);
      return;  // lock released here
    }
    const u128 wait = next - now;
    if (next == state.cooldown_until_ms) say_cooldown_wait(url, path, next, wait);
    lock.reset();
    if (!velmora_core::interrupt::sleep_for(std::chrono::milliseconds(static_cast<std::int64_t>(wait)))) return;
  }
}

void mark_nomads_rate_limited(std::string_view url, std::string_view reason) {
  if (!is_nomads_url(url)) return;
  const auto cooldown = env_duration_ms("VELMORA_NOMADS_COOLDOWN_MS", std::chrono::milliseconds(900000));
  const fs::path path = nomads_state_path();
  if (path.empty()) {
    std::cerr << "  NOMADS pacing state folder is not private; cool-down for " << url << " not recorded\n";
    log_nomads_event(url, "cooldown", reason, std::nullopt);
    return;
  }
  auto lock = acquire_nomads_rate_lock(path);
  if (!lock)
    std::cerr << "  NOMADS pacing lock " << nomads_lock_path(path).string()
              << " could not be taken; marking cool-down without it\n";
  const auto state = read_nomads_state(path);
  const u128 now = unix_now_ms();
  if (now < state.cooldown_until_ms) {
    log_nomads_event(url, "cooldown_existing", reason, std::nullopt);
  } else {
    if (const auto failed = write_nomads_state(path, state.last_request_ms, now + static_cast<u128>(cooldown.count())))
      say_state_not_written(path, *failed);
    log_nomads_event(url, "cooldown", reason, std::nullopt);
  }
}

bool is_probable_nomads_rate_limit(std::string_view url, std::string_view failure_text) {
  return is_nomads_url(url) && failure_text.find("missing a location header") != std::string_view::npos;
}

void log_nomads_event(std::string_view url, std::string_view kind, std::string_view status,
                      std::optional<u128> elapsed_ms) {
  const auto log_path = velmora_core::settings::text_even_empty("VELMORA_NOMADS_REQUEST_LOG");
  if (!log_path) return;
  const char* log = log_path->c_str();
  // Double quotes in the status become apostrophes; the JSON writer escapes everything else
  // (backslashes, quotes and control characters such as a Tab carried in from a Location).
  std::string status_text(status);
  for (auto& c : status_text)
    if (c == '"') c = '\'';
  velmora_core::json::Writer w(velmora_core::json::Writer::Style::Compact);
  w.begin_object();
  w.key("ts_ms");
  w.u128(unix_now_ms());
  w.key("pid");
  w.integer(::getpid());
  w.key("kind");
  w.string(kind);
  w.key("status");
  w.string(status_text);
  w.key("elapsed_ms");
  if (elapsed_ms)
    w.u128(*elapsed_ms);
  else
    w.null();
  w.key("url");
  w.string(url);
  w.end_object();
  auto record = w.finish();
  if (!record) return;
  const std::string line = *record + "\n";
  // Opened without waiting: a FIFO without a reader logs nothing (a reader there gets the line),
  // and a full pipe drops it, rather than holding the request that is being logged.
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return;
  (void)velmora_core::files::write_all(fd, line);
  ::close(fd);
}

}  // namespace trevan_core
