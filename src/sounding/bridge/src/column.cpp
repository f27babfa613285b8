// The column's checks and its sondrel profile.
#include "velmora_sounding/column.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "messages.hpp"
#include "sondrel/constants.hpp"
#include "velmora_core/text.hpp"
#include "velmora_sounding/units.hpp"

namespace velmora_sounding::bridge {
namespace {

using error::invalid_data_text;
using error::InvalidDataMessage;
using velmora_core::text::format_float;

// The slack of the order checks: neighbours this close in the wrong direction pass.
constexpr double kOrderSlack = 1e-6;

// Wraps a field name and detail text as an InvalidData error inside tl::unexpected. Each check can
// then return it directly as its failed expected<void>.
tl::unexpected<SoundingBridgeError> invalid(std::string_view field, std::string message) {
  return tl::unexpected(SoundingBridgeError::invalid_data(std::string(field), std::move(message)));
}

}  // namespace

// Scans in order and stops at the first NaN or infinity, reporting its index and its value as
// written by format_float. An empty span passes, which is how an absent omega_pa_s gets through
// validate.
tl::expected<void, SoundingBridgeError> validate_finite(std::string_view field, std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i]))
      return invalid(field, invalid_data_text<InvalidDataMessage::NotFinite>(i, format_float(values[i])));
  }
  return {};
}

// Fails at the first level deeper than units::kDeepestPressureHpa. A level exactly at that limit
// passes.
tl::expected<void, SoundingBridgeError> validate_pressure_not_too_deep(std::span<const double> pressure_hpa) {
  for (std::size_t i = 0; i < pressure_hpa.size(); ++i) {
    if (pressure_hpa[i] > units::kDeepestPressureHpa)
      return invalid("pressure_hpa",
                     invalid_data_text<InvalidDataMessage::PressureTooDeep>(i, format_float(pressure_hpa[i])));
  }
  return {};
}

// Pressure may fall or stay level, and may rise by at most kOrderSlack. For example, 850 then
// 850.0000005 passes, while 850 then 850.01 fails at index 1 and reports both values. The loop
// starts at 1, so spans of zero or one level pass.
tl::expected<void, SoundingBridgeError> validate_monotonic_non_increasing(std::span<const double> pressure_hpa) {
  for (std::size_t i = 1; i < pressure_hpa.size(); ++i) {
    if (pressure_hpa[i] > pressure_hpa[i - 1] + kOrderSlack)
      return invalid("pressure_hpa", invalid_data_text<InvalidDataMessage::PressureRose>(
                                         i, format_float(pressure_hpa[i - 1]), format_float(pressure_hpa[i])));
  }
  return {};
}

// Mirror of the pressure check for heights. It fails only when the previous height exceeds the
// current one by more than kOrderSlack, so equal neighbours pass.
tl::expected<void, SoundingBridgeError> validate_monotonic_non_decreasing(std::span<const double> height_m_msl) {
  for (std::size_t i = 1; i < height_m_msl.size(); ++i) {
    if (height_m_msl[i - 1] > height_m_msl[i] + kOrderSlack)
      return invalid("height_m_msl", invalid_data_text<InvalidDataMessage::HeightFell>(
                                         i, format_float(height_m_msl[i - 1]), format_float(height_m_msl[i])));
  }
  return {};
}

tl::expected<void, SoundingBridgeError> validate_dewpoint_not_above_temperature(std::span<const double> temperature_c,
                                                                                std::span<const double> dewpoint_c) {
  // Walks only the shorter span. When this is called from validate, the lengths are already known
  // to be equal.
  const std::size_t n = std::min(temperature_c.size(), dewpoint_c.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The missing marker is no value to compare: a level missing either one passes.
    if (!sondrel::profile::is_present(dewpoint_c[i]) || !sondrel::profile::is_present(temperature_c[i])) continue;
    // With temperature 20, a dewpoint of 20.0000001 passes under the slack, while 20.5 fails at
    // that index.
    if (dewpoint_c[i] > temperature_c[i] + kOrderSlack)
      return invalid("dewpoint_c", invalid_data_text<InvalidDataMessage::DewpointAboveTemp>(
                                       i, format_float(dewpoint_c[i]), format_float(temperature_c[i])));
  }
  return {};
}

// The checks run in a fixed order: level count, lengths, finiteness, pressure depth, pressure
// order, height order, then dewpoint. The first failure is returned. Finiteness must come before
// the order checks because every comparison with NaN is false, so those checks alone would let a
// NaN through.
tl::expected<void, SoundingBridgeError> SoundingColumn::validate() const {
  const std::size_t n = pressure_hpa.size();
  // Fewer than two levels is reported as TooFewValues with a minimum of 2, before any length is
  // compared.
  if (n < 2) return tl::unexpected(SoundingBridgeError::too_few_values("pressure_hpa", 2, n));
  // The five required series must each match the pressure length. The first mismatch in this list
  // order is the one reported.
  const std::pair<std::string_view, const std::vector<double>*> same_length[] = {
      {"height_m_msl", &height_m_msl},
      {"temperature_c", &temperature_c},
      {"dewpoint_c", &dewpoint_c},
      {"u_ms", &u_ms},
      {"v_ms", &v_ms},
  };
  for (const auto& [field, values] : same_length) {
    if (values->size() != n)
      return tl::unexpected(SoundingBridgeError::length_mismatch(std::string(field), n, values->size()));
  }
  // An empty omega_pa_s means no omega; a non-empty one must have one value per level.
  if (!omega_pa_s.empty() && omega_pa_s.size() != n)
    return tl::unexpected(SoundingBridgeError::length_mismatch("omega_pa_s", n, omega_pa_s.size()));

  const std::pair<std::string_view, const std::vector<double>*> finite_order[] = {
      {"pressure_hpa", &pressure_hpa},
      {"height_m_msl", &height_m_msl},
      {"temperature_c", &temperature_c},
      {"dewpoint_c", &dewpoint_c},
      {"u_ms", &u_ms},
      {"v_ms", &v_ms},
      {"omega_pa_s", &omega_pa_s},
  };
  for (const auto& [field, values] : finite_order) {
    // The first non-finite value, in this field order, stops validation.
    if (auto ok = validate_finite(field, *values); !ok) return ok;
  }
  if (auto ok = validate_pressure_not_too_deep(pressure_hpa); !ok) return ok;
  if (auto ok = validate_monotonic_non_increasing(pressure_hpa); !ok) return ok;
  if (auto ok = validate_monotonic_non_decreasing(height_m_msl); !ok) return ok;
  return validate_dewpoint_not_above_temperature(temperature_c, dewpoint_c);
}

double wind_ms_to_profile_kt(double ms) noexcept {
  // The profile reads a value within 1e-10 of the marker as missing; scaling it first would
  // turn -9999 m/s into a -19436 kt wind.
  if (!sondrel::profile::is_present(ms)) return ms;
  // A present value is scaled to knots; for example, 10 m/s becomes about 19.44 kt.
  return ms * units::kKnotsPerMs;
}

// Runs validate first, so from_uv only ever sees a column that passed every check. It then
// converts each wind component to knots while keeping missing markers. Absent metadata coordinates
// become NaN. A from_uv failure is wrapped as the Profile kind of error.
tl::expected<sondrel::profile::Profile, SoundingBridgeError> SoundingColumn::to_sondrel_profile() const {
  if (auto ok = validate(); !ok) return tl::unexpected(std::move(ok.error()));
  // Each knot vector is sized to its source, so every level is converted; after validate both
  // match pressure's length.
  std::vector<double> u_kt(u_ms.size()), v_kt(v_ms.size());
  for (std::size_t i = 0; i < u_ms.size(); ++i) u_kt[i] = wind_ms_to_profile_kt(u_ms[i]);
  for (std::size_t i = 0; i < v_ms.size(); ++i) v_kt[i] = wind_ms_to_profile_kt(v_ms[i]);
  sondrel::profile::StationInfo station;
  station.station_id = metadata.station_id;
  station.valid_time = metadata.valid_time;
  // An absent optional coordinate or elevation becomes NaN in the station info.
  station.latitude = metadata.latitude_deg.value_or(sondrel::constants::kNaN);
  station.longitude = metadata.longitude_deg.value_or(sondrel::constants::kNaN);
  station.elevation = metadata.elevation_m.value_or(sondrel::constants::kNaN);
  auto profile = sondrel::profile::Profile::from_uv(pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_kt, v_kt,
                                                    omega_pa_s, std::move(station));
  // The sondrel error is kept inside the bridge error, and to_string later renders it with
  // sondrel's own text.
  if (!profile) return tl::unexpected(SoundingBridgeError::profile(std::move(profile.error())));
  return std::move(*profile);
}

}  // namespace velmora_sounding::bridge
