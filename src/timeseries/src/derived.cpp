/*
 * Turns one hour's point samples into report values for every requested variable.
 * build_report_hour wraps the hour's samples in a DerivedPointState. That state reads sampled
 * fields through their point selectors and derives dewpoint from temperature and relative humidity
 * when no dewpoint was sampled. It also computes wet-bulb, vapour pressure deficit and the fire
 * weather composite at most once per call, through the calc library's surface routine. Hourly
 * precipitation also needs the previous fetched hour's samples. empty_report_hour gives an hour
 * with every variable missing, keyed the same way.
 */
#include "velmora_timeseries/derived.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_calc/derived.hpp"
#include "velmora_core/physics.hpp"

namespace velmora_timeseries {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldSelector;
using PV = PointVariable;
namespace physics = velmora_core::physics;

// Looks a field up under the selector point_field_selector maps it to; a field the hour holds no
// sample for gives nothing.
std::optional<double> sample_of(const HourSamples& samples, CanonicalField field) {
  const auto it = samples.samples.find(point_field_selector(field));
  if (it == samples.samples.end()) return std::nullopt;
  return it->second;
}

// Magnus saturation vapour pressure (hPa) at t degC.
double es_hpa(double t_c) { return physics::magnus_saturation_vapour_pressure_hpa(t_c); }

// Direction the wind blows from, degrees clockwise from north: atan2(-u, -v) in degrees, plus
// 360 when negative (calm air, atan2(-0, -0) = -180, gives 180).
double wind_direction_deg(double u, double v) {
  // The factor is 180/pi. Example: u = 5, v = 0 (air moving east) gives atan2(-5, -0) = -90, so
  // 270, a wind from the west.
  double d = std::atan2(-u, -v) * 57.29577951308232;
  if (d < 0.0) d += 360.0;
  return d;
}

double wind_speed(double u, double v) { return std::sqrt(u * u + v * v); }

}  // namespace

std::optional<double> DerivedPointState::sample(const FieldSelector& selector) const {
  const auto it = samples_.samples.find(selector);
  if (it == samples_.samples.end()) return std::nullopt;
  return it->second;
}

std::optional<double> DerivedPointState::temperature_k() const {
  return sample_of(samples_, CanonicalField::Temperature);
}

std::optional<double> DerivedPointState::native_rh_pct() const {
  const auto rh = sample_of(samples_, CanonicalField::RelativeHumidity);
  if (!rh) return std::nullopt;
  // Clamped so a decoded value slightly past the range stays a percentage: 100.4 becomes 100.
  return std::clamp(*rh, 0.0, 100.0);
}

std::optional<double> DerivedPointState::dewpoint_c() const {
  // A sampled dewpoint (K) wins. Otherwise vapour pressure e = RH/100 * es(T) is turned back into
  // a dewpoint.
  if (const auto td = sample_of(samples_, CanonicalField::Dewpoint)) return *td - physics::kZeroCelsiusK;
  const auto t = temperature_k();
  const auto rh = native_rh_pct();
  if (!t || !rh) return std::nullopt;
  const double e = *rh / 100.0 * es_hpa(*t - physics::kZeroCelsiusK);
  // RH of 0 gives e = 0, and a NaN gives a non-finite e; both give no dewpoint instead of reaching
  // the Magnus inversion.
  if (!std::isfinite(e) || !(e > 0.0)) return std::nullopt;
  return physics::magnus_dewpoint_c(e);
}

std::optional<double> DerivedPointState::u10_ms() const { return sample_of(samples_, CanonicalField::UWind); }
std::optional<double> DerivedPointState::v10_ms() const { return sample_of(samples_, CanonicalField::VWind); }

std::optional<SurfaceThermoPoint> DerivedPointState::surface_thermo() {
  if (memo_ == Memo::Ready) return thermo_;
  if (memo_ == Memo::Unavailable) return std::nullopt;
  // Set before any input is read, so every early return below leaves the hour remembered as
  // unavailable, and the variables that follow do not retry.
  memo_ = Memo::Unavailable;
  auto p = sample_of(samples_, CanonicalField::Pressure);
  // Surface pressure is preferred; mean sea-level pressure stands in when the hour has none.
  if (!p) p = sample_of(samples_, CanonicalField::PressureReducedToMeanSeaLevel);
  const auto t = temperature_k();
  const auto td = dewpoint_c();
  const auto u = u10_ms();
  const auto v = v10_ms();
  if (!p || !t || !td || !u || !v) return std::nullopt;
  // Pa to hPa: 101325 becomes 1013.25.
  const double p_hpa = *p / 100.0;
  double e = es_hpa(*td);
  // e is kept in [1e-10, p_hpa - 1e-6], with that upper bound floored at 1e-6, so p_hpa - e below
  // stays positive.
  e = std::max(e, 1e-10);
  e = std::min(e, std::max(p_hpa - 1e-6, 1e-6));
  // The mixing ratio from the clamped vapour pressure, passed to the routine as its q2 input.
  const double w = physics::kEpsilonRounded * e / std::max(p_hpa - e, 1e-6);
  const double psfc[1] = {*p};
  const double t2[1] = {*t};
  const double q2[1] = {w};
  const double u10[1] = {*u};
  const double v10[1] = {*v};
  const velmora_calc::SurfaceInputs inputs{psfc, t2, q2, u10, v10};
  // A 1-by-1 grid over one-element arrays; an output list that came back empty means no value.
  const auto out = velmora_calc::derived::compute_surface_thermo(1, 1, inputs);
  if (!out || out->wetbulb_c.empty() || out->vpd_hpa.empty() || out->fire_weather_composite.empty())
    return std::nullopt;
  thermo_ = {out->wetbulb_c[0], out->vpd_hpa[0], out->fire_weather_composite[0]};
  memo_ = Memo::Ready;
  return thermo_;
}

PointTimeseriesHour build_report_hour(const HourSamples& current, const HourSamples* previous,
                                      const std::vector<PointVariable>& variables) {
  // One state per hour, so the surface_thermo memo is shared by the wet-bulb, VPD, HDW and
  // composite cases of this hour only.
  DerivedPointState state(current);
  PointTimeseriesHour hour;
  hour.forecast_hour = current.forecast_hour;
  hour.valid_time_utc = current.valid_time_utc;
  hour.grid_point = current.grid_point;
  for (const PointVariable variable : variables) {
    std::optional<double> value;
    switch (variable) {
      case PV::Temperature2mC:
        if (const auto t = state.temperature_k()) value = *t - physics::kZeroCelsiusK;
        break;
      case PV::Dewpoint2mC: value = state.dewpoint_c(); break;
      case PV::Wetbulb2mC:
        if (const auto thermo = state.surface_thermo()) value = thermo->wetbulb_c;
        break;
      case PV::RelativeHumidity2mPct:
        value = state.native_rh_pct();
        // The fallback es(Td)/es(T) * 100, capped at 100. It only runs without a sampled RH, so
        // the dewpoint it uses is then a sampled one.
        if (!value) {
          const auto t = state.temperature_k();
          const auto td = state.dewpoint_c();
          if (t && td) {
            const double es = es_hpa(*t - physics::kZeroCelsiusK);
            if (es > 0.0) value = std::min(100.0, 100.0 * es_hpa(*td) / es);
          }
        }
        break;
      case PV::WindU10mMs: value = state.u10_ms(); break;
      case PV::WindV10mMs: value = state.v10_ms(); break;
      case PV::WindSpeed10mMs:
        if (const auto u = state.u10_ms(), v = state.v10_ms(); u && v) value = wind_speed(*u, *v);
        break;
      case PV::WindDirection10mDeg:
        if (const auto u = state.u10_ms(), v = state.v10_ms(); u && v) value = wind_direction_deg(*u, *v);
        break;
      case PV::WindGust10mMs: value = sample_of(current, CanonicalField::WindGust); break;
      case PV::PrecipAccumMm: value = sample_of(current, CanonicalField::TotalPrecipitation); break;
      case PV::PrecipHourlyMm: {
        // Current accumulation minus the previous fetched hour's, floored at 0. Example: 5.2 - 3.0
        // gives 2.2; a previous 6.0 gives 0. Hour 0 without a previous sample counts its whole
        // accumulation; any other hour without one stays missing.
        const auto c = sample_of(current, CanonicalField::TotalPrecipitation);
        if (!c) break;
        const auto q = previous ? sample_of(*previous, CanonicalField::TotalPrecipitation) : std::nullopt;
        if (q)
          value = std::max(*c - *q, 0.0);
        else if (current.forecast_hour == 0)
          value = std::max(*c, 0.0);
        break;
      }
      case PV::CloudLowPct: value = sample_of(current, CanonicalField::LowCloudCover); break;
      case PV::CloudMiddlePct: value = sample_of(current, CanonicalField::MiddleCloudCover); break;
      case PV::CloudHighPct: value = sample_of(current, CanonicalField::HighCloudCover); break;
      case PV::MslpHpa:
        if (const auto p = sample_of(current, CanonicalField::PressureReducedToMeanSeaLevel)) value = *p / 100.0;
        break;
      case PV::Vpd2mHpa:
        if (const auto thermo = state.surface_thermo()) value = thermo->vpd_hpa;
        break;
      case PV::Hdw: {
        const auto thermo = state.surface_thermo();
        const auto u = state.u10_ms();
        const auto v = state.v10_ms();
        // VPD times the 10 m wind speed: 12 hPa at 5 m/s gives 60.
        if (thermo && u && v) value = thermo->vpd_hpa * wind_speed(*u, *v);
        break;
      }
      case PV::FireWeatherComposite:
        if (const auto thermo = state.surface_thermo()) value = thermo->fire_weather_composite;
        break;
      case PV::Count: break;
    }
    // `missing` keeps request order; the `values` map orders its keys by slug.
    const std::string key(slug(variable));
    if (!value) hour.missing.push_back(key);
    hour.values.insert_or_assign(key, value);
  }
  return hour;
}

// The form of an hour whose fields could not be loaded: every variable null and listed as missing.
PointTimeseriesHour empty_report_hour(std::uint16_t forecast_hour, std::string valid_time_utc,
                                      std::optional<PointTimeseriesGridPoint> grid_point,
                                      const std::vector<PointVariable>& variables) {
  PointTimeseriesHour hour;
  hour.forecast_hour = forecast_hour;
  hour.valid_time_utc = std::move(valid_time_utc);
  hour.grid_point = grid_point;
  for (const PointVariable variable : variables) {
    const std::string key(slug(variable));
    hour.values.insert_or_assign(key, std::nullopt);
    hour.missing.push_back(key);
  }
  return hour;
}

}  // namespace velmora_timeseries
