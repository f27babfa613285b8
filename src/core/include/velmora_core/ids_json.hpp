#pragma once
// JSON forms of the cycle, the run request and the download candidate:
//   CycleSpec       {"date_yyyymmdd": "20240101", "hour_utc": 12}
//   ModelRunRequest {"model": "Hrrr", "cycle": {...}, "forecast_hour": 6, "product": "sfc"}
//   ResolvedUrl     {"source": "Aws", "grib_url": "...", "idx_url": "..." or null}
// Models and sources use their variant names (velmora_core/json_ids.hpp). A cycle read from
// JSON goes through CycleSpec::make: a bad date or hour fails the read with the core error's
// text ("invalid cycle date '20240230', expected YYYYMMDD at line 1 column 45").

#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"

namespace velmora_core::json {

template <>
struct Codec<CycleSpec> {
  static bool read(Reader& reader, CycleSpec& out);
  static void write(Writer& writer, const CycleSpec& value);
};

template <>
struct Codec<ModelRunRequest> : RecordCodec<ModelRunRequest> {
  static const RecordSpec<ModelRunRequest>& spec();
};

template <>
struct Codec<ResolvedUrl> : RecordCodec<ResolvedUrl> {
  static const RecordSpec<ResolvedUrl>& spec();
};

}  // namespace velmora_core::json
