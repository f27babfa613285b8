#pragma once
// The download-backed catalogue queries of the module, as C++ operations returning the pretty
// JSON text or a failure classed as the module raises it (ValueError or RuntimeError).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"

namespace velmora_io {

struct QueryError {
  enum class Kind { Value, Runtime };
  Kind kind = Kind::Runtime;
  std::string message;
  friend bool operator==(const QueryError&, const QueryError&) = default;
};

// {"model", "cycle": {"date_yyyymmdd", "hour_utc"}, "source"} of the newest published run.
tl::expected<std::string, QueryError> latest_run_json(std::string_view model, std::string_view date,
                                                      std::optional<std::string_view> source,
                                                      std::optional<std::uint16_t> forecast_hour);

// [{"source", "available", "grib_url", "idx_url"}, ...] for every probed candidate.
tl::expected<std::string, QueryError> probe_sources_json(std::string_view model, std::string_view date,
                                                         std::uint8_t hour, std::uint16_t forecast_hour,
                                                         std::optional<std::string_view> product,
                                                         std::optional<std::string_view> source,
                                                         std::optional<std::vector<std::string>> variable_patterns);

// [h, ...]: the forecast hours whose file answers now, ascending. A product the model does not
// have (velmora_models::names_model_product) is a ValueError naming its products, before any
// probe; a date or hour that makes no cycle answers [].
tl::expected<std::string, QueryError> available_forecast_hours_json(std::string_view model, std::string_view date,
                                                                    std::uint8_t hour,
                                                                    std::optional<std::string_view> product,
                                                                    std::optional<std::string_view> source);

}  // namespace velmora_io
