#pragma once
// The local forecast-archive services this library hands archive sources to.
#include <filesystem>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_io::bridge {

tl::expected<std::filesystem::path, IoError> archive_path_for_fetch(const FetchRequest& request);
tl::expected<FetchResult, IoError> fetch_archive_bytes(const FetchRequest& request);
tl::expected<ProbeResult, IoError> probe_archive(const FetchRequest& request);

}  // namespace velmora_io::bridge
