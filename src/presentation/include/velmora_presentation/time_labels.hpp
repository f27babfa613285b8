#pragma once
// The date labels and the subtitle line that state a map's model run and valid time. Dates are
// 8-digit YYYYMMDD texts of the proleptic Gregorian calendar (years 0000-9999); anything else
// does not parse and gives no label.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_core/ids.hpp"

namespace velmora_presentation {

// "MM/DD" of the date ("20250615" -> "06/15"); none when the date does not parse.
std::optional<std::string> init_date_label(std::string_view date_yyyymmdd);

// "MM/DD HHZ" of the valid time: the cycle date plus floor((cycle + forecast) / 24) days at
// hour (cycle + forecast) mod 24 ("20250615", 18, 9 -> "06/16 03Z"); none when the date does
// not parse or the cycle hour is above 23.
std::optional<std::string> valid_time_label(std::string_view date_yyyymmdd, std::uint8_t cycle_hour,
                                            std::uint16_t forecast_hour);

// "Init {init} {cycle:02}Z | {lead_label} | Valid {valid} | {MODEL}": init is the init date
// label (else the date text as given), valid the valid-time label (else "unknown"), MODEL the
// model's slug upper-cased. "Init 06/15 18Z | F009 | Valid 06/16 03Z | HRRR".
std::string model_time_subtitle_with_lead_label(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                                std::uint8_t cycle_hour, std::uint16_t forecast_hour,
                                                std::string_view lead_label);

}  // namespace velmora_presentation
