/*
 * Declares the JSON record layouts that Codec uses for SourceSpec and ModelSpec. Each layout is a
 * record name plus one entry per member, pairing a JSON key with a member pointer. Each spec()
 * builds its table once in a function-local static, so every call returns a reference to the same
 * object, and C++ runs that initialisation once even when the first calls are concurrent.
 */
#include "velmora_models/catalogue_json.hpp"

namespace velmora_core::json {

using velmora_models::ModelSpec;
using velmora_models::SourceSpec;

const RecordSpec<SourceSpec>& Codec<SourceSpec>::spec() {
  // The JSON key "id" is bound to SourceSpec::source, not to a member named id, so an "id" value
  // in a document goes to source.
  static const RecordSpec<SourceSpec> spec{"SourceSpec",
                                           {
                                               field("id", &SourceSpec::source),
                                               field("idx_available", &SourceSpec::idx_available),
                                               field("priority", &SourceSpec::priority),
                                               field("max_age_hours", &SourceSpec::max_age_hours),
                                               field("notes", &SourceSpec::notes),
                                           }};
  return spec;
}

const RecordSpec<ModelSpec>& Codec<ModelSpec>::spec() {
  static const RecordSpec<ModelSpec> spec{"ModelSpec",
                                          {
                                              field("id", &ModelSpec::id),
                                              field("description", &ModelSpec::description),
                                              field("default_product", &ModelSpec::default_product),
                                              field("cycle_hours_utc", &ModelSpec::cycle_hours_utc),
                                              field("max_forecast_hour", &ModelSpec::max_forecast_hour),
                                              field("sources", &ModelSpec::sources),
                                              field("runtime_family", &ModelSpec::runtime_family),
                                              field("ensemble_mode", &ModelSpec::ensemble_mode),
                                          }};
  return spec;
}

}  // namespace velmora_core::json
