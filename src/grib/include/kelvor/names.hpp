#pragma once
// Display names of GRIB2 parameters (WMO code table 4.2 with the NCEP local entries) and
// of fixed-surface types (code table 4.5). Only the codes the system meets have names.
#include <cstdint>
#include <string_view>

namespace kelvor {

// "Unknown" for a triple without a name.
std::string_view parameter_name(std::uint8_t discipline, std::uint8_t category, std::uint8_t number) noexcept;
// "Unknown Level Type" for a type without a name.
std::string_view level_name(std::uint8_t level_type) noexcept;

}  // namespace kelvor
