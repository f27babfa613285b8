/*
 * Describes the JSON record for a ProbeResult under the name "ProbeResult": four members by key,
 * with source, available and grib_url flagged required and idx_url left without the flag.
 */
#include "velmora_core/fetch_json.hpp"

namespace velmora_core::json {

const RecordSpec<velmora_io::ProbeResult>& Codec<velmora_io::ProbeResult>::spec() {
  using velmora_io::ProbeResult;
  // Built once, on the first call, as a function-local static; every call returns a reference to
  // that same spec.
  static const RecordSpec<ProbeResult> spec{"ProbeResult",
                                            {
                                                field("source", &ProbeResult::source, {.required = true}),
                                                field("available", &ProbeResult::available, {.required = true}),
                                                field("grib_url", &ProbeResult::grib_url, {.required = true}),
                                                field("idx_url", &ProbeResult::idx_url),
                                            }};
  return spec;
}

}  // namespace velmora_core::json
