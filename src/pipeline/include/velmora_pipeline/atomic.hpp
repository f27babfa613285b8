#pragma once
// The pipeline's outputs (manifests, reports, decode-cache records) are written through core's one
// atomic write and digested with core's SHA-256: the names are brought in here, never reimplemented.
#include "velmora_core/atomic_json.hpp"
#include "velmora_core/cache_files.hpp"

namespace velmora_pipeline {

using velmora_io::atomic_write_bytes;
using velmora_io::atomic_write_json;
using velmora_io::AtomicJsonError;
using velmora_io::sha256_hex;

}  // namespace velmora_pipeline
