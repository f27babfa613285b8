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

// The catalogue's enums, numbered 0 .. Last and named by catalogue.hpp's to_string; the
// specialisation gives the enum's own name as kName.
template <class E, E Last>
struct CatalogueEnumCodec : EnumCodec<E> {
  static const EnumSpec<E>& spec() {
    static const EnumSpec<E> s = [] {
      EnumSpec<E> out{Codec<E>::kName, {}};
      for (unsigned i = 0; i <= static_cast<unsigned>(Last); ++i)
        out.variants.emplace_back(static_cast<E>(i), velmora_models::to_string(static_cast<E>(i)));
      return out;
    }();
    return s;
  }
};
template <>
struct Codec<velmora_models::ModelRuntimeFamily>
    : CatalogueEnumCodec<velmora_models::ModelRuntimeFamily, velmora_models::ModelRuntimeFamily::WrfNetcdfArchive> {
  static constexpr std::string_view kName = "ModelRuntimeFamily";
};
template <>
struct Codec<velmora_models::ModelEnsembleMode>
    : CatalogueEnumCodec<velmora_models::ModelEnsembleMode, velmora_models::ModelEnsembleMode::MemberDimensionNetcdf> {
  static constexpr std::string_view kName = "ModelEnsembleMode";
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
