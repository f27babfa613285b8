#include "archive_bridge.hpp"

#include "velmora_io/earth2_archive.hpp"

// Archive sources are resolved, probed and fetched by path through the archive reader.
namespace velmora_io::bridge {

tl::expected<std::filesystem::path, IoError> archive_path_for_fetch(const FetchRequest& request) {
    return earth2_archive::archive_path_for_fetch(request);
}
tl::expected<FetchResult, IoError> fetch_archive_bytes(const FetchRequest& request) {
    return earth2_archive::fetch_archive_bytes(request);
}
tl::expected<ProbeResult, IoError> probe_archive(const FetchRequest& request) {
    return earth2_archive::probe_archive(request);
}

}  // namespace velmora_io::bridge
