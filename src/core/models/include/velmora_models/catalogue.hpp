#pragma once
// The compiled-in model catalogue: what each model is, which cycles it runs, how
// far it forecasts, which data sources carry it (in order of preference), which
// forecast hours a cycle publishes, which field selectors the GRIB2 extraction
// path can serve, and which native product file holds each kind of bundle.
// Everything here is constant data and pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_models {

using velmora_core::FieldSelector;
using velmora_core::ModelId;
using velmora_core::SourceId;

// How a model's data is read.
enum class ModelRuntimeFamily : std::uint8_t {
  Grib2Forecast = 0,        // "grib2_forecast"
  LocalNetcdfForecast = 1,  // "local_netcdf_forecast"
  WrfNetcdfArchive = 2,     // "wrf_netcdf_archive"
};

// How ensemble members are stored.
enum class ModelEnsembleMode : std::uint8_t {
  Deterministic = 0,          // "deterministic"
  MemberGribFiles = 1,        // "member_grib_files"
  MemberDimensionNetcdf = 2,  // "member_dimension_netcdf"
};

std::string_view to_string(ModelRuntimeFamily family) noexcept;
std::string_view to_string(ModelEnsembleMode mode) noexcept;

// One data source of a model.
struct SourceSpec {
  SourceId source;
  std::uint8_t priority;                       // 1 = tried first; lists are stored in ascending priority
  bool idx_available;                          // the source publishes .idx inventories beside its GRIB2 files
  std::optional<std::uint32_t> max_age_hours;  // how long a run stays there (NOMADS only)
  std::string_view notes;
};

// One catalogue record.
struct ModelSpec {
  ModelId id;
  std::string_view description;
  std::string_view default_product;
  std::span<const std::uint8_t> cycle_hours_utc;  // ascending
  std::uint16_t max_forecast_hour;                // 0 for analyses and archives
  std::span<const SourceSpec> sources;            // priority order
  ModelRuntimeFamily runtime_family;
  ModelEnsembleMode ensemble_mode;
};

// The record of a model. Never fails.
const ModelSpec& model_spec(ModelId model) noexcept;

// All records in ModelId order (hrrr first, wrf last).
std::span<const ModelSpec* const> model_catalogue() noexcept;

// Forecast hours published for a cycle hour, ascending (possibly empty). The cycle
// hour only matters where a model's cadence depends on it; it is not checked
// against the model's cycle list.
std::vector<std::uint16_t> supported_forecast_hours(ModelId model, std::uint8_t cycle_hour);

// The hours of supported_forecast_hours as text: runs of evenly spaced hours joined by ", ",
// each "a-b" (every hour), "a-b every s" or a lone "a"; "none" for an empty list. hrrr 12z:
// "0-48"; gfs: "0-120, 123-384 every 3".
std::string published_forecast_hours_text(ModelId model, std::uint8_t cycle_hour);

// None when the model publishes `forecast_hour` for runs of `cycle_hour`; otherwise the refusal
// "forecast hour {} is not published for {model} {cycle:02}z runs ({hours})", for example
// "forecast hour 60 is not published for hrrr 12z runs (0-48)".
std::optional<std::string> unpublished_forecast_hour(ModelId model, std::uint8_t cycle_hour,
                                                     std::uint16_t forecast_hour);

// The largest forecast hour a request may name for the model: 999 (three-digit file
// names), except the aifs archive, whose lead times run to 43848 hours.
std::uint16_t max_request_forecast_hour(ModelId model) noexcept;

// Whether the GRIB2 registry and extraction path can serve this selector for the model.
bool selector_supported_for_model(const FieldSelector& selector, ModelId model) noexcept;

// Sort key of a source for a model: the priority of the first entry of the model's
// source list with that source, 255 when the model does not list it.
std::uint8_t source_priority(ModelId model, SourceId source) noexcept;

// None when the model lists `source`; otherwise the refusal naming the sources it has, in
// priority order: "ecmwf-open-data is not served by nomads: give --source ecmwf",
// "aifs is not served by aws: give --source ecmwf, aifs-inference or earth2-archive".
std::optional<std::string> unserved_source_text(ModelId model, SourceId source);

}  // namespace velmora_models
