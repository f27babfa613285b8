#include "velmora_io/cached_fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "trevan_core/file_read.hpp"
#include "trevan_core/pacing.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/raw_fetch_cache.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

FetchCacheLock::FetchCacheLock(fs::path path, int fd, std::string token)
    : path_(std::move(path)), fd_(fd), token_(std::move(token)) {}

FetchCacheLock::FetchCacheLock(FetchCacheLock&& o) noexcept
    : path_(std::move(o.path_)), fd_(o.fd_), token_(std::move(o.token_)) {
    o.fd_ = -1;
    o.path_.clear();
}

FetchCacheLock::~FetchCacheLock() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    // Only our own lock is removed: one broken as stale and retaken by another holder stays.
    const auto text = trevan_core::read_file_text(path_);
    if (text && text->find(" token=" + token_ + "\n") != std::string::npos) ::unlink(path_.c_str());
}

bool is_stale_fetch_cache_lock(const fs::path& path) {
    if (const auto content = trevan_core::read_file_text(path)) {
        std::istringstream in(*content);
        std::string tok;
        while (in >> tok) {
            if (tok.rfind("pid=", 0) != 0) continue;
            const auto pid = velmora_core::text::parse_u32(std::string_view(tok).substr(4));
            if (!pid) continue;
            std::error_code ec;
            if (*pid != static_cast<std::uint32_t>(::getpid()) && fs::exists("/proc", ec)) {
                struct stat st {};
                if (::stat(("/proc/" + std::to_string(*pid)).c_str(), &st) != 0) return true;
            }
            break;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const auto now = std::chrono::system_clock::now();
    const auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    if (mtime > now) return false;
    return now - mtime > kFetchLockStaleAge;
}

tl::expected<FetchCacheLock, IoError> acquire_lock_file(const fs::path& lock_path, const std::string& content,
                                                        const std::string& timeout_prefix) {
    std::error_code ec;
    fs::create_directories(lock_path.parent_path(), ec);
    if (ec) return tl::unexpected(cache_error(ec));
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::string token = trevan_core::random_token();
            const std::string line = content + " token=" + token + "\n";
            std::size_t done = 0;
            while (done < line.size()) {
                const auto n = ::write(fd, line.data() + done, line.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    const int err = n < 0 ? errno : EIO;
                    ::close(fd);
                    ::unlink(lock_path.c_str());  // a lock without its line is ours to remove
                    return tl::unexpected(cache_error(std::error_code(err, std::generic_category())));
                }
                done += static_cast<std::size_t>(n);
            }
            return FetchCacheLock(lock_path, fd, std::move(token));
        }
        if (errno != EEXIST) return tl::unexpected(cache_error(std::error_code(errno, std::generic_category())));
        if (is_stale_fetch_cache_lock(lock_path)) {
            ::unlink(lock_path.c_str());
            continue;
        }
        if (std::chrono::steady_clock::now() - start > kFetchLockGiveUp)
            return tl::unexpected(IoError::cache(timeout_prefix + lock_path.string()));
        std::this_thread::sleep_for(kFetchLockPoll);
    }
}

tl::expected<FetchCacheLock, IoError> acquire_fetch_cache_lock(const fs::path& root, const FetchRequest& request) {
    const auto lock_path = fetch_cache_paths(root, request).first.parent_path() / kFetchLockName;
    const auto& r = request.request;
    const std::string content = "pid=" + std::to_string(::getpid()) + " model=" + std::string(velmora_core::slug(r.model)) +
                                " date=" + r.cycle.date_yyyymmdd() + " cycle=" + velmora_core::text::zero_pad(r.cycle.hour_utc(), 2) +
                                " forecast_hour=" + std::to_string(r.forecast_hour);
    return acquire_lock_file(lock_path, content, "timed out waiting for fetch cache lock ");
}

namespace {

// The answer of a raw-cache step that ends the look-up (a failure or a hit).
tl::expected<CachedFetchResult, IoError> raw_answer(tl::expected<std::optional<CachedFetchResult>, IoError>&& raw) {
    if (!raw) return tl::unexpected(raw.error());
    return std::move(**raw);
}

}  // namespace

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request, const fs::path& root,
                                                                bool use_cache) {
    const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
    if (is_archive_source(request.source_override)) {
        auto path = earth2_archive::archive_path_for_fetch(request);
        if (!path) return tl::unexpected(path.error());
        auto fetched = earth2_archive::fetch_archive_bytes(request);
        if (!fetched) return tl::unexpected(fetched.error());
        return CachedFetchResult{std::move(*fetched), *path, meta_path, false};
    }
    if (!use_cache) {
        auto fetched = fetch_bytes(request);
        if (!fetched) return tl::unexpected(fetched.error());
        return CachedFetchResult{std::move(*fetched), bytes_path, meta_path, false};
    }
    if (auto hit = load_cached_fetch(root, request, CacheLookup::Unlocked)) return std::move(*hit);
    if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
        return raw_answer(std::move(raw));
    auto lock = acquire_fetch_cache_lock(root, request);
    if (!lock) return tl::unexpected(lock.error());
    if (auto hit = load_cached_fetch(root, request, CacheLookup::Locked)) return std::move(*hit);
    if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
        return raw_answer(std::move(raw));
    if (auto raw = fetch_bytes_with_raw_full_cache(request, root); !raw || *raw) return raw_answer(std::move(raw));
    auto fetched = fetch_bytes(request);
    if (!fetched) return tl::unexpected(fetched.error());
    return store_cached_fetch(root, request, *fetched);
}

}  // namespace velmora_io
