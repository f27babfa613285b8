#pragma once
// JSON form of the catalogue records (written only; the records are compiled-in tables):
//   ModelSpec  {"id": "Hrrr", "description": "...", "default_product": "sfc",
//               "cycle_hours_utc": [0, 1, ...], "max_forecast_hour": 48, "sources": [...],
//               "runtime_family": "grib2_forecast", "ensemble_mode": "deterministic"}
//   SourceSpec {"id": "Aws", "idx_available": true, "priority": 1, "max_age_hours": null,
//               "notes": "..."}
// Models and sources use their variant names (velmora_core/json_ids.hpp); the runtime family
// and the ensemble mode their names from catalogue.hpp's to_string.

#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_models/catalogue.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_models::ModelRuntimeFamily> : EnumCodec<velmora_models::ModelRuntimeFamily> {
  static const EnumSpec<velmora_models::ModelRuntimeFamily>& spec();
};

template <>
struct Codec<velmora_models::ModelEnsembleMode> : EnumCodec<velmora_models::ModelEnsembleMode> {
  static const EnumSpec<velmora_models::ModelEnsembleMode>& spec();
};

template <>
struct Codec<velmora_models::SourceSpec> : RecordCodec<velmora_models::SourceSpec> {
  static const RecordSpec<velmora_models::SourceSpec>& spec();
};

template <>
struct Codec<velmora_models::ModelSpec> : RecordCodec<velmora_models::ModelSpec> {
  static const RecordSpec<velmora_models::ModelSpec>& spec();
};

}  // namespace velmora_core::json
