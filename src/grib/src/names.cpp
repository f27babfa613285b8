// Parameter and level names: sorted constant tables searched by key.
#include <algorithm>
#include <array>

#include "kelvor/names.hpp"

namespace kelvor {
namespace {

// Each row maps one parameter code to its name. The packed key orders rows by discipline, then
// category, then number, so a single integer compare is enough for the binary search in
// parameter_name.
struct ParameterEntry {
  std::uint32_t key;  // discipline << 16 | category << 8 | number
  std::string_view name;
};

// Packs three one-octet codes into one key, for example pk(0, 1, 8) = 256 + 8 = 264 and pk(10, 0,
// 3) = 655360 + 3 = 655363. `<<` binds tighter than `|`, so no parentheses are needed. An argument
// above 255 would spill into the next field; parameter_name only passes uint8_t values.
constexpr std::uint32_t pk(unsigned d, unsigned c, unsigned n) { return d << 16 | c << 8 | n; }

// Rows must stay in strictly ascending key order, because parameter_name searches them with
// lower_bound. Keys must be unique, but names may repeat (0.0.16 and 0.0.192 share a name). Adding
// or removing a row also means updating the count asserted below.
constexpr ParameterEntry kParameters[] = {
    // 0.0 temperature
    {pk(0, 0, 0), "Temperature"},
    {pk(0, 0, 1), "Virtual Temperature"},
    {pk(0, 0, 2), "Potential Temperature"},
    {pk(0, 0, 3), "Pseudo-Adiabatic Potential Temperature"},
    {pk(0, 0, 4), "Maximum Temperature"},
    {pk(0, 0, 5), "Minimum Temperature"},
    {pk(0, 0, 6), "Dewpoint Temperature"},
    {pk(0, 0, 7), "Dewpoint Depression"},
    {pk(0, 0, 8), "Lapse Rate"},
    {pk(0, 0, 9), "Temperature Anomaly"},
    {pk(0, 0, 10), "Latent Heat Net Flux"},
    {pk(0, 0, 11), "Sensible Heat Net Flux"},
    {pk(0, 0, 12), "Heat Index"},
    {pk(0, 0, 13), "Wind Chill Factor"},
    {pk(0, 0, 14), "Minimum Dewpoint Depression"},
    {pk(0, 0, 15), "Virtual Potential Temperature"},
    {pk(0, 0, 16), "Snow Phase Change Heat Flux"},
    {pk(0, 0, 17), "Skin Temperature"},
    {pk(0, 0, 18), "Snow Temperature (top of snow)"},
    {pk(0, 0, 19), "Turbulent Transfer Coefficient for Heat"},
    {pk(0, 0, 20), "Turbulent Diffusion Coefficient for Heat"},
    {pk(0, 0, 21), "Apparent Temperature"},
    {pk(0, 0, 22), "Temperature Tendency due to Short-Wave Radiation"},
    {pk(0, 0, 23), "Temperature Tendency due to Long-Wave Radiation"},
    {pk(0, 0, 24), "Temperature Tendency due to Short-Wave Radiation, Clear Sky"},
    {pk(0, 0, 25), "Temperature Tendency due to Long-Wave Radiation, Clear Sky"},
    {pk(0, 0, 26), "Temperature Tendency due to Parameterizations"},
    {pk(0, 0, 27), "Wet Bulb Temperature"},
    {pk(0, 0, 28), "Unbalanced Component of Temperature"},
    {pk(0, 0, 29), "Temperature Advection"},
    {pk(0, 0, 30), "Latent Heat Net Flux Due to Evaporation"},
    {pk(0, 0, 31), "Latent Heat Net Flux Due to Sublimation"},
    {pk(0, 0, 32), "Wet-Bulb Potential Temperature"},
    {pk(0, 0, 192), "Snow Phase Change Heat Flux"},
    {pk(0, 0, 193), "Temperature Tendency by All Radiation"},
    {pk(0, 0, 194), "Relative Error Variance"},
    {pk(0, 0, 195), "Large Scale Condensate Heating Rate"},
    {pk(0, 0, 196), "Deep Convective Heating Rate"},
    {pk(0, 0, 197), "Total Downward Heat Flux at Surface"},
    {pk(0, 0, 198), "Temperature Tendency by All Physics"},
    {pk(0, 0, 199), "Temperature Tendency by Non-radiation Physics"},
    {pk(0, 0, 200), "Standard Dev. of IR Temp. over 1x1 deg. area"},
    {pk(0, 0, 201), "Shallow Convective Heating Rate"},
    {pk(0, 0, 202), "Vertical Diffusion Heating rate"},
    {pk(0, 0, 203), "Potential Temperature at Top of Viscous Sublayer"},
    {pk(0, 0, 204), "Tropical Cyclone Heat Potential"},
    // 0.1 moisture
    {pk(0, 1, 0), "Specific Humidity"},
    {pk(0, 1, 1), "Relative Humidity"},
    {pk(0, 1, 2), "Humidity Mixing Ratio"},
    {pk(0, 1, 3), "Precipitable Water"},
    {pk(0, 1, 4), "Vapor Pressure"},
    {pk(0, 1, 5), "Saturation Deficit"},
    {pk(0, 1, 6), "Evaporation"},
    {pk(0, 1, 7), "Precipitation Rate"},
    {pk(0, 1, 8), "Total Precipitation"},
    {pk(0, 1, 9), "Large-Scale Precipitation (non-convective)"},
    {pk(0, 1, 10), "Convective Precipitation"},
    {pk(0, 1, 11), "Snow Depth"},
    {pk(0, 1, 12), "Snowfall Rate Water Equivalent"},
    {pk(0, 1, 13), "Water Equivalent of Accumulated Snow Depth"},
    {pk(0, 1, 192), "Categorical Rain (yes=1; no=0)"},
    // 0.2 momentum
    {pk(0, 2, 0), "Wind Direction (from which blowing)"},
    {pk(0, 2, 1), "Wind Speed"},
    {pk(0, 2, 2), "U-Component of Wind"},
    {pk(0, 2, 3), "V-Component of Wind"},
    {pk(0, 2, 8), "Vertical Velocity (Pressure)"},
    {pk(0, 2, 10), "Absolute Vorticity"},
    {pk(0, 2, 12), "Relative Vorticity"},
    {pk(0, 2, 22), "Wind Speed (Gust)"},
    // 0.3 mass
    {pk(0, 3, 0), "Pressure"},
    {pk(0, 3, 1), "Pressure Reduced to MSL"},
    {pk(0, 3, 5), "Geopotential Height"},
    {pk(0, 3, 18), "Planetary Boundary Layer Height"},
    // 0.6 cloud
    {pk(0, 6, 1), "Total Cloud Cover"},
    {pk(0, 6, 3), "Low Cloud Cover"},
    {pk(0, 6, 4), "Medium Cloud Cover"},
    {pk(0, 6, 5), "High Cloud Cover"},
    // 0.7 stability
    {pk(0, 7, 6), "Convective Available Potential Energy"},
    {pk(0, 7, 7), "Convective Inhibition"},
    {pk(0, 7, 8), "Storm Relative Helicity"},
    // 0.17 electrodynamics
    {pk(0, 17, 0), "Lightning Strike Density"},
    {pk(0, 17, 192), "Lightning"},
    // 0.19 physical atmospheric properties
    {pk(0, 19, 0), "Visibility"},
    // 2.0 land surface
    {pk(2, 0, 0), "Land Cover (0=sea, 1=land)"},
    {pk(2, 0, 2), "Soil Temperature"},
    // 3.192 NCEP satellite
    {pk(3, 192, 7), "Simulated Brightness Temperature for GOES 11, Channel 3"},
    // 10.0 waves
    {pk(10, 0, 3), "Significant Height of Combined Wind Waves and Swell"},
};

// One row per level type code, which is one octet, so it matches the uint8_t that level_name
// receives.
struct LevelEntry {
  std::uint8_t type;
  std::string_view name;
};

// Rows are kept in strictly ascending type order for the binary search. Codes missing from the
// table, such as 110, fall through to "Unknown Level Type".
constexpr LevelEntry kLevels[] = {
    {1, "Ground or Water Surface"},
    {2, "Cloud Base Level"},
    {3, "Cloud Top Level"},
    {4, "Level of 0\u00b0C Isotherm"},
    {5, "Level of Adiabatic Condensation Lifted from Surface"},
    {6, "Maximum Wind Level"},
    {7, "Tropopause"},
    {8, "Nominal Top of Atmosphere"},
    {9, "Sea Bottom"},
    {10, "Entire Atmosphere"},
    {11, "Cumulonimbus Base"},
    {12, "Cumulonimbus Top"},
    {100, "Isobaric Surface"},
    {101, "Mean Sea Level"},
    {102, "Specific Altitude Above Mean Sea Level"},
    {103, "Specified Height Level Above Ground"},
    {104, "Sigma Level"},
    {105, "Hybrid Level"},
    {106, "Depth Below Land Surface"},
    {107, "Isentropic (Theta) Level"},
    {108, "Level at Specified Pressure Difference from Ground to Level"},
    {109, "Potential Vorticity Surface"},
    {111, "Eta Level"},
    {117, "Mixed Layer Depth (m)"},
    {160, "Depth Below Sea Level"},
    {200, "Entire Atmosphere (as single layer)"},
    {201, "Entire Ocean (as single layer)"},
    {204, "Highest Tropospheric Freezing Level"},
    {215, "Cloud Ceiling"},
    {220, "Planetary Boundary Layer"},
    {242, "Convective Cloud Bottom Level"},
    {243, "Convective Cloud Top Level"},
};

// Compile-time check. Using `>=` instead of `>` makes a duplicate key fail as well as an
// out-of-order one.
constexpr bool sorted_parameters() {
  for (std::size_t i = 1; i < std::size(kParameters); ++i)
    if (kParameters[i - 1].key >= kParameters[i].key) return false;
  return true;
}
// The same strict-order check for the level table, so a repeated type code also fails.
constexpr bool sorted_levels() {
  for (std::size_t i = 1; i < std::size(kLevels); ++i)
    if (kLevels[i - 1].type >= kLevels[i].type) return false;
  return true;
}
// Pins the table sizes, so any added or removed row must be matched by an edit here.
static_assert(std::size(kParameters) == 87, "87 parameter names");
static_assert(std::size(kLevels) == 32, "32 level names");
// If either table were unsorted, lower_bound would silently miss existing entries. This assert
// turns that into a build error.
static_assert(sorted_parameters() && sorted_levels(), "tables are searched by key");

}  // namespace

// The string_view points into the static table, so it stays valid for the whole program.
std::string_view parameter_name(std::uint8_t discipline, std::uint8_t category, std::uint8_t number) noexcept {
  const std::uint32_t key = pk(discipline, category, number);
  // lower_bound returns the first row whose key is not less than the one sought. For (0, 2, 4),
  // which is absent, it lands on pk(0, 2, 8).
  const auto it = std::lower_bound(std::begin(kParameters), std::end(kParameters), key,
                                   [](const ParameterEntry& e, std::uint32_t k) { return e.key < k; });
  // The equality test is needed because lower_bound returns the next larger row, or the end, when
  // there is no exact match. In the (0, 2, 4) case that gives "Unknown".
  if (it != std::end(kParameters) && it->key == key) return it->name;
  return "Unknown";
}

// Works the same way as parameter_name. For example, 110 lands on 111 and yields the fallback, and
// 255 runs past the last row to the end.
std::string_view level_name(std::uint8_t level_type) noexcept {
  const auto it = std::lower_bound(std::begin(kLevels), std::end(kLevels), level_type,
                                   [](const LevelEntry& e, std::uint8_t t) { return e.type < t; });
  if (it != std::end(kLevels) && it->type == level_type) return it->name;
  return "Unknown Level Type";
}

}  // namespace kelvor
