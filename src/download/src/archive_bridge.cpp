#include "archive_bridge.hpp"

// The archive reader is not linked into this build yet: every archive request reports it.
namespace velmora_io::bridge {
namespace {
IoError unavailable() { return IoError::earth2_archive("the local archive reader is not part of this build"); }
}  // namespace

tl::expected<std::filesystem::path, IoError> archive_path_for_fetch(const FetchRequest&) {
    return tl::unexpected(unavailable());
}
tl::expected<FetchResult, IoError> fetch_archive_bytes(const FetchRequest&) { return tl::unexpected(unavailable()); }
tl::expected<ProbeResult, IoError> probe_archive(const FetchRequest&) { return tl::unexpected(unavailable()); }

}  // namespace velmora_io::bridge
