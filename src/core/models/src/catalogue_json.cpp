#include "velmora_models/catalogue_json.hpp"

namespace velmora_core::json {

using velmora_models::ModelEnsembleMode;
using velmora_models::ModelRuntimeFamily;
using velmora_models::ModelSpec;
using velmora_models::SourceSpec;

namespace {

// The variants of an enum numbered 0 .. count - 1, named by catalogue.hpp's to_string.
template <class E>
EnumSpec<E> enum_spec(std::string_view name, std::uint8_t count) {
  EnumSpec<E> out{name, {}};
  for (std::uint8_t i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    out.variants.emplace_back(value, velmora_models::to_string(value));
  }
  return out;
}

}  // namespace

const EnumSpec<ModelRuntimeFamily>& Codec<ModelRuntimeFamily>::spec() {
  static const auto spec = enum_spec<ModelRuntimeFamily>(
      "ModelRuntimeFamily", static_cast<std::uint8_t>(ModelRuntimeFamily::WrfNetcdfArchive) + 1);
  return spec;
}

const EnumSpec<ModelEnsembleMode>& Codec<ModelEnsembleMode>::spec() {
  static const auto spec = enum_spec<ModelEnsembleMode>(
      "ModelEnsembleMode", static_cast<std::uint8_t>(ModelEnsembleMode::MemberDimensionNetcdf) + 1);
  return spec;
}

const RecordSpec<SourceSpec>& Codec<SourceSpec>::spec() {
  static const RecordSpec<SourceSpec> spec{
      "SourceSpec",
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
  static const RecordSpec<ModelSpec> spec{
      "ModelSpec",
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
