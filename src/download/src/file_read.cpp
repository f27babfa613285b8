#include "trevan_core/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trevan_core {

namespace {

template <class Buffer>
std::optional<Buffer> read_all_from(int fd);

// A file that cannot be read whole (also one larger than the memory we can get) is a failure
// value, never an exception: cache loads treat it as unreadable.
template <class Buffer>
std::optional<Buffer> read_all(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Buffer> out;
    try {
        out = read_all_from<Buffer>(fd);
    } catch (...) {
        out.reset();
    }
    ::close(fd);
    return out;
}

template <class Buffer>
std::optional<Buffer> read_all_from(int fd) {
    Buffer out;
    struct stat st {};
    std::size_t expected = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
    out.resize(expected);
    std::size_t used = 0;
    char tail[1 << 16];
    for (;;) {
        // Fill the announced size in place; anything beyond it (a growing file) is appended.
        const bool in_place = used < expected;
        const auto n = in_place ? ::read(fd, out.data() + used, expected - used) : ::read(fd, tail, sizeof tail);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        if (in_place) {
            used += static_cast<std::size_t>(n);
        } else {
            out.resize(used);
            out.insert(out.end(), tail, tail + n);
            used += static_cast<std::size_t>(n);
            expected = used;
        }
    }
    out.resize(used);
    return out;
}

}  // namespace

std::optional<std::string> read_file_text(const std::filesystem::path& path) { return read_all<std::string>(path); }

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    return read_all<std::vector<std::uint8_t>>(path);
}

}  // namespace trevan_core
