#pragma once
// One vertical model column as a caller hands it in, its checks and its sondrel profile.
//
// Units as the column's JSON keys say: pressure hPa, height m above mean sea level,
// temperature and dewpoint degC, wind m/s (eastward u, northward v), vertical motion Pa/s. One
// number per level, the ground first. The marker -9999 stands for a missing value: it passes
// every check and the profile treats it as missing.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "sondrel/profile.hpp"
#include "velmora_sounding/error.hpp"

namespace velmora_sounding::bridge {

using error::SoundingBridgeError;

// Where and when a column was sampled. Display only (title, location and summary panels).
struct SoundingMetadata {
  std::string station_id;
  std::string valid_time;
  std::optional<double> latitude_deg;
  std::optional<double> longitude_deg;
  std::optional<double> elevation_m;
  std::optional<std::string> sample_method;  // free text, e.g. "box_mean"
  std::optional<double> box_radius_lat_deg;  // half-height of the sampling box, degrees
  std::optional<double> box_radius_lon_deg;  // half-width, degrees
  bool operator==(const SoundingMetadata&) const = default;
};

struct SoundingColumn {
  std::vector<double> pressure_hpa;
  std::vector<double> height_m_msl;
  std::vector<double> temperature_c;
  std::vector<double> dewpoint_c;
  std::vector<double> u_ms;
  std::vector<double> v_ms;
  std::vector<double> omega_pa_s;  // empty: the column has none
  SoundingMetadata metadata;

  // The column's checks in order, the first fault wins:
  //  1. at least 2 pressures (TooFewValues);
  //  2. every other array as long as the pressures, omega_pa_s also empty (LengthMismatch);
  //  3. every value finite, array by array (InvalidData "index {} must be finite, got {}");
  //  4. no pressure above 1100 hPa: a deeper level is no sounding, and a pressure such as 1e12
  //     hPa would make the analysis walk from it to the top in 1 hPa steps;
  //  5. pressures non-increasing and 6. heights non-decreasing, 1e-6 of slack each;
  //  7. no dewpoint more than 1e-6 above its temperature (a level missing either passes).
  tl::expected<void, SoundingBridgeError> validate() const;

  // The checks, then the profile: winds turned into knots (a missing-value marker stays the
  // marker), the metadata's station texts and position as the station information.
  tl::expected<sondrel::profile::Profile, SoundingBridgeError> to_sondrel_profile() const;
};

// The checks of validate(), one array each; InvalidData names `field` (the first) or the
// array's own key (the others).
tl::expected<void, SoundingBridgeError> validate_finite(std::string_view field, std::span<const double> values);
tl::expected<void, SoundingBridgeError> validate_pressure_not_too_deep(std::span<const double> pressure_hpa);
tl::expected<void, SoundingBridgeError> validate_monotonic_non_increasing(std::span<const double> pressure_hpa);
tl::expected<void, SoundingBridgeError> validate_monotonic_non_decreasing(std::span<const double> height_m_msl);
tl::expected<void, SoundingBridgeError> validate_dewpoint_not_above_temperature(std::span<const double> temperature_c,
                                                                                std::span<const double> dewpoint_c);

// Wind m/s to knots for the profile; the missing-value marker (and anything the profile reads
// as missing) is passed on unchanged, so it stays missing.
double wind_ms_to_profile_kt(double ms) noexcept;

}  // namespace velmora_sounding::bridge
