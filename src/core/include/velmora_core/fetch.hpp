#pragma once
// Records of one model-file fetch, shared by the download layer and the archive reader: what
// to fetch, what came back, and what a probe of one candidate found.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_io {

struct FetchRequest {
  velmora_core::ModelRunRequest request;
  // Absent: every source of the model's catalogue entry, in catalogue order.
  std::optional<velmora_core::SourceId> source_override;
  // ".idx" patterns such as "TMP:2 m above ground"; empty means the whole file.
  std::vector<std::string> variable_patterns;
  // Used by archive sources; for other sources it only affects the cache folder.
  std::optional<Earth2EnsembleSelector> earth2_ensemble;

  friend bool operator==(const FetchRequest&, const FetchRequest&) = default;
};

struct FetchResult {
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  // The GRIB2 URL of the candidate that delivered (never the ".idx" URL); "file://" + path for
  // local archives.
  std::string resolved_url;
  // The selected byte ranges concatenated, or the whole file; empty for local archives.
  std::vector<std::uint8_t> bytes;
  // True when the bytes are the whole file: asked for without patterns, from a source that
  // sends whole files, or for want of a usable ".idx" inventory (a subset was asked for).
  bool whole_file = false;

  friend bool operator==(const FetchResult&, const FetchResult&) = default;
};

struct ProbeResult {
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  std::string grib_url;
  std::optional<std::string> idx_url;
  bool available = false;

  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

}  // namespace velmora_io
