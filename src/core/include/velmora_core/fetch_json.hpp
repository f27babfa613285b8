#pragma once
// JSON form of a probe of one download candidate:
//   ProbeResult {"source": "Aws", "available": true, "grib_url": "...", "idx_url": "..." or null}
// Sources use their variant names (velmora_core/json_ids.hpp).

#include "velmora_core/fetch.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_io::ProbeResult> : RecordCodec<velmora_io::ProbeResult> {
  static const RecordSpec<velmora_io::ProbeResult>& spec();
};

}  // namespace velmora_core::json
