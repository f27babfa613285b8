#pragma once
// Parallel scan downloads of the native sequence: the channel files of one scan fetched at the
// same time into the shared cache {cache_dir}/satellite/{bucket}/{key}, one task per channel, each
// with its own copy of the client. With `download_workers` N > 0 the tasks run on N threads of
// this call's own; with 0 on the process's I/O pool (velmora_core::io_pool). The first failure
// recorded is the call's error and tasks not yet started are skipped; files already written stay.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite::native_sequence {

tl::expected<std::map<std::uint8_t, DownloadedObject>, SatelliteError> download_scan_channels(
    const trevan_core::DownloadClient& client, std::string_view bucket, const std::filesystem::path& cache_dir,
    const AbiScan& scan, const std::vector<std::uint8_t>& channels, bool use_cache, std::size_t download_workers);

}  // namespace velmora_satellite::native_sequence
