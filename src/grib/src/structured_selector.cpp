// Translation of field selectors to GRIB2 parameter codes and level rules, and the ranking
// of admitted messages by statistical product and forecast hour.
#include <cmath>

#include "velmora_core/numeric.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_io/structured_selector.hpp"

namespace velmora_io {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;

// Level types are compared exactly. Where a value counts, it must lie within 0.25 of the target.
// Isobaric values arrive in Pa and are divided by 100, so 84990 gives 849.9, within 0.1 of 850.
// FixedSurfaceType compares the type code itself with value and ignores v. The or-surface kind
// accepts type 1 at any value.
bool StructuredLevel::accepts(std::uint8_t type, double v) const noexcept {
  const double target = value;
  switch (kind) {
    case Kind::Surface: return type == 1;
    case Kind::MeanSeaLevel: return type == 101;
    case Kind::IsobaricHpa: return type == 100 && std::fabs(v / 100.0 - target) < 0.25;
    case Kind::HybridLevel: return type == 105 && std::fabs(v - target) < 0.25;
    case Kind::EntireAtmosphere: return type == 10 || type == 200;
    case Kind::NominalTop: return type == 8;
    case Kind::FixedSurfaceType: return type == value;
    case Kind::HeightAboveGroundMeters: return (type == 103 || type == 118) && std::fabs(v - target) < 0.25;
    case Kind::HeightAboveGroundOrSurfaceMeters:
      return type == 1 || ((type == 103 || type == 118) && std::fabs(v - target) < 0.25);
  }
  // Reached only for a kind outside the enumeration.
  return false;
}

namespace {

using Kind = VerticalSelector::Kind;
using LK = StructuredLevel::Kind;

// The only hPa levels the table lists for most isobaric fields.
bool six_levels(std::uint16_t p) { return p == 200 || p == 250 || p == 300 || p == 500 || p == 700 || p == 850; }

// value defaults to 0 for level kinds that compare no value.
StructuredMessageSelector make(std::initializer_list<ParameterCode> codes, const char* units, LK kind,
                               std::uint16_t value = 0) {
  return {std::vector<ParameterCode>(codes), units, StructuredLevel{kind, value}};
}

// The table, by field and vertical selector; nullopt for a combination it does not list.
std::optional<StructuredMessageSelector> translate(const FieldSelector& s) {
  // Hybrid levels 1 to 50 are listed, and agl matches one exact height in metres. Each field
  // returns its first listed combination, and a break falls through to nullopt.
  const Kind k = s.vertical.kind();
  const std::uint16_t v = s.vertical.value();
  const bool surface = k == Kind::Surface;
  const bool isobaric6 = k == Kind::IsobaricHpa && six_levels(v);
  const bool hybrid = k == Kind::HybridLevel && v >= 1 && v <= 50;
  const bool entire = k == Kind::EntireAtmosphere;
  auto agl = [&](std::uint16_t h) { return k == Kind::HeightAboveGroundMeters && v == h; };
  switch (s.field) {
    case CanonicalField::Pressure:
      if (surface) return make({{0, 3, 0}}, "Pa", LK::Surface);
      if (hybrid) return make({{0, 3, 0}}, "Pa", LK::HybridLevel, v);
      break;
    case CanonicalField::GeopotentialHeight:
      if (surface) return make({{0, 3, 5}}, "gpm", LK::Surface);
      if (isobaric6) return make({{0, 3, 5}}, "gpm", LK::IsobaricHpa, v);
      break;
    case CanonicalField::Temperature:
      // Temperature, humidity and dewpoint are listed above ground at 2 m only. Dewpoint's
      // isobaric levels are 700 and 850 hPa alone.
      if (agl(2)) return make({{0, 0, 0}}, "K", LK::HeightAboveGroundMeters, 2);
      if (isobaric6) return make({{0, 0, 0}}, "K", LK::IsobaricHpa, v);
      break;
    case CanonicalField::RelativeHumidity:
      if (agl(2)) return make({{0, 1, 1}}, "%", LK::HeightAboveGroundMeters, 2);
      if (isobaric6) return make({{0, 1, 1}}, "%", LK::IsobaricHpa, v);
      break;
    case CanonicalField::Dewpoint:
      if (agl(2)) return make({{0, 0, 6}}, "K", LK::HeightAboveGroundMeters, 2);
      if (k == Kind::IsobaricHpa && (v == 700 || v == 850)) return make({{0, 0, 6}}, "K", LK::IsobaricHpa, v);
      break;
    case CanonicalField::PressureReducedToMeanSeaLevel:
      // Several codes are listed, and matches accepts a message carrying any one of them.
      if (k == Kind::MeanSeaLevel)
        return make({{0, 3, 0}, {0, 3, 1}, {0, 3, 192}, {0, 3, 198}}, "Pa", LK::MeanSeaLevel);
      break;
    case CanonicalField::AbsoluteVorticity:
      if (isobaric6) return make({{0, 2, 10}}, "s^-1", LK::IsobaricHpa, v);
      break;
    case CanonicalField::UWind:
      if (agl(10)) return make({{0, 2, 2}}, "m/s", LK::HeightAboveGroundMeters, 10);
      if (isobaric6) return make({{0, 2, 2}}, "m/s", LK::IsobaricHpa, v);
      break;
    case CanonicalField::VWind:
      if (agl(10)) return make({{0, 2, 3}}, "m/s", LK::HeightAboveGroundMeters, 10);
      if (isobaric6) return make({{0, 2, 3}}, "m/s", LK::IsobaricHpa, v);
      break;
    case CanonicalField::WindSpeed:
      if (agl(10)) return make({{0, 2, 1}}, "m/s", LK::HeightAboveGroundMeters, 10);
      break;
    case CanonicalField::WindGust:
      // Gusts accept a surface-level message as well as one at 10 m above ground.
      if (agl(10)) return make({{0, 2, 22}}, "m/s", LK::HeightAboveGroundOrSurfaceMeters, 10);
      break;
    case CanonicalField::TotalCloudCover:
      if (entire) return make({{0, 6, 1}}, "%", LK::EntireAtmosphere);
      break;
    case CanonicalField::LowCloudCover:
      // The selector asks for the entire atmosphere, but the message must sit on fixed surface
      // type 214, and the level value is not compared.
      if (entire) return make({{0, 6, 3}}, "%", LK::FixedSurfaceType, 214);
      break;
    case CanonicalField::MiddleCloudCover:
      if (entire) return make({{0, 6, 4}}, "%", LK::FixedSurfaceType, 224);
      break;
    case CanonicalField::HighCloudCover:
      if (entire) return make({{0, 6, 5}}, "%", LK::FixedSurfaceType, 234);
      break;
    case CanonicalField::PrecipitableWater:
      if (entire) return make({{0, 1, 3}}, "kg/m^2", LK::EntireAtmosphere);
      break;
    case CanonicalField::TotalPrecipitation:
      if (surface) return make({{0, 1, 8}}, "kg/m^2", LK::Surface);
      break;
    case CanonicalField::ProbabilityOfPrecipitation:
      if (surface) return make({{0, 1, 8}}, "%", LK::Surface);
      break;
    case CanonicalField::Visibility:
      if (surface) return make({{0, 19, 0}}, "m", LK::Surface);
      break;
    case CanonicalField::SimulatedInfraredBrightnessTemperature:
      if (k == Kind::NominalTop) return make({{3, 192, 7}}, "K", LK::NominalTop);
      break;
    case CanonicalField::RadarReflectivity:
      // Two parameter codes are accepted, at exactly 1000 m above ground.
      if (agl(1000)) return make({{0, 16, 4}, {0, 16, 195}}, "dBZ", LK::HeightAboveGroundMeters, 1000);
      break;
    case CanonicalField::CategoricalRain:
      if (surface) return make({{0, 1, 192}, {0, 1, 33}}, "0/1", LK::Surface);
      break;
    case CanonicalField::CategoricalFreezingRain:
      if (surface) return make({{0, 1, 193}, {0, 1, 34}}, "0/1", LK::Surface);
      break;
    case CanonicalField::CategoricalIcePellets:
      if (surface) return make({{0, 1, 194}, {0, 1, 35}}, "0/1", LK::Surface);
      break;
    case CanonicalField::CategoricalSnow:
      if (surface) return make({{0, 1, 195}, {0, 1, 36}}, "0/1", LK::Surface);
      break;
    case CanonicalField::LandSeaMask:
      if (surface) return make({{2, 0, 0}}, "fraction", LK::Surface);
      break;
    case CanonicalField::CompositeReflectivity:
      if (entire) return make({{0, 16, 196}, {0, 16, 5}, {0, 1, 209}}, "dBZ", LK::EntireAtmosphere);
      break;
    case CanonicalField::UpdraftHelicity:
      // Only the 2000 to 5000 m layer is listed. It is matched as a height of 5000 m, so a
      // message's bottom bound is never checked.
      if (k == Kind::HeightAboveGroundLayerMeters && s.vertical.bottom_m() == 2000 && s.vertical.top_m() == 5000)
        return make({{0, 7, 199}, {0, 7, 15}}, "m^2/s^2", LK::HeightAboveGroundMeters, 5000);
      break;
    case CanonicalField::SmokeMassDensity:
      if (agl(8)) return make({{0, 20, 0}}, "kg/m^3", LK::HeightAboveGroundMeters, 8);
      if (hybrid) return make({{0, 20, 0}}, "kg/m^3", LK::HybridLevel, v);
      break;
    case CanonicalField::ColumnIntegratedSmoke:
      if (entire) return make({{0, 20, 1}}, "kg/m^2", LK::EntireAtmosphere);
      break;
    // These are not in the table, so both always give nullopt, though extraction_units names units
    // for them.
    case CanonicalField::RelativeVorticity:
    case CanonicalField::LightningFlashDensity: break;
  }
  return std::nullopt;
}

// Linear membership test over a short literal list.
bool in(std::uint16_t t, std::initializer_list<std::uint16_t> set) {
  for (auto x : set)
    if (x == t) return true;
  return false;
}

// Thousandths, rounded half away from zero, saturated; NaN gives 0.
std::int64_t milli(double v) { return velmora_core::numeric::saturating_round<std::int64_t>(v * 1000.0); }

// A requested probability type must equal the message's. Limits are compared in thousandths, so
// rounding noise in the stored floats cannot break equality. Which stored limit serves as the
// effective lower or upper bound depends on the probability type. A bound the selection leaves
// unset accepts anything.
bool probability_matches(const velmora_core::ProbabilitySelection& sel, const kelvor::ProductDefinition& p) {
  if (sel.probability_type) {
    if (!p.probability_type || *p.probability_type != *sel.probability_type) return false;
  }
  // Limits absent from the message stay empty and so cannot satisfy a requested bound.
  std::optional<std::int64_t> lower, upper;
  if (p.lower_limit) lower = milli(*p.lower_limit);
  if (p.upper_limit) upper = milli(*p.upper_limit);
  std::optional<std::int64_t> eff_lower, eff_upper;
  switch (p.probability_type ? static_cast<int>(*p.probability_type) : -1) {
    // Example: type 0 with lower limit 0.254 gives milli 254 as the effective upper bound. It
    // therefore matches a selection whose upper_limit_milli is 254 and fails one that sets a lower
    // limit.
    case 0: eff_upper = lower; break;
    case 1: eff_lower = upper; break;
    case 2:
      eff_lower = lower;
      eff_upper = upper;
      break;
    case 3: eff_lower = lower; break;
    case 4: eff_upper = upper; break;
    // A missing or unlisted type uses both limits as stored.
    default:
      eff_lower = lower;
      eff_upper = upper;
      break;
  }
  if (sel.lower_limit_milli && (!eff_lower || *eff_lower != *sel.lower_limit_milli)) return false;
  if (sel.upper_limit_milli && (!eff_upper || *eff_upper != *sel.upper_limit_milli)) return false;
  return true;
}

// Percentiles with no code here match only through templates 6 and 10.
std::optional<std::uint8_t> percentile_code(std::uint8_t q) {
  switch (q) {
    case 5: return 201;
    case 10: return 193;
    case 25: return 202;
    case 50: return 194;
    case 75: return 203;
    case 90: return 195;
    case 95: return 204;
    default: return std::nullopt;
  }
}

}  // namespace

tl::expected<StructuredMessageSelector, IoError> StructuredMessageSelector::try_from(FieldSelector selector) {
  if (auto s = translate(selector)) return *s;
  // The rejected selector moves into the error.
  return tl::unexpected(IoError::unsupported_structured_selector(std::move(selector)));
}

bool StructuredMessageSelector::matches(const kelvor::Grib2Message& m) const noexcept {
  bool parameter = false;
  for (const auto& c : parameters)
    if (c.discipline == m.discipline && c.category == m.product.parameter_category &&
        c.number == m.product.parameter_number) {
      parameter = true;
      break;
    }
  // Any one listed parameter code suffices, but the level must also pass accepts.
  return parameter && level.accepts(m.product.level_type, m.product.level_value);
}

// nullopt rejects the message; otherwise the number grades the match, and rank_message adds one
// for a hit found only through a window's end. For default total precipitation, templates 8, 11
// and 12 score 0 without a derived code and 20 with code 0 or 1, while templates 0 and 1 score 10.
std::optional<std::uint8_t> product_score(const FieldSelector& s, const kelvor::ProductDefinition& p) noexcept {
  const std::uint16_t t = p.template_number;
  const std::optional<std::uint8_t> d = p.derived_forecast;
  const bool d01 = d && (*d == 0 || *d == 1);
  switch (s.product.kind()) {
    case FieldProduct::Kind::Default: {
      if (s.field == CanonicalField::TotalPrecipitation) {
        if (t == 0 || t == 1) return 10;
        if (in(t, {8, 11, 12}) && !d) return 0;
        if (in(t, {8, 11, 12}) && d01) return 20;
        return std::nullopt;
      }
      if (s.field == CanonicalField::ProbabilityOfPrecipitation) {
        if (t == 5 || t == 9) return 0;
        return std::nullopt;
      }
      // For other default fields, a derived code of 0 or 1 on a non-statistical template scores
      // 20. Any other derived code, or one on templates 5, 6, 9 or 10, is rejected.
      const bool not_statistical = !in(t, {5, 6, 9, 10});
      if (not_statistical && d01) return 20;
      if (!d) {
        const bool plain_any_template =
            s.field == CanonicalField::CategoricalRain || s.field == CanonicalField::CategoricalFreezingRain ||
            s.field == CanonicalField::CategoricalIcePellets || s.field == CanonicalField::CategoricalSnow ||
            s.field == CanonicalField::WindGust;
        // Categorical precipitation and gusts accept any non-statistical template at 0. Other
        // fields take template 0 at 0, 1 at 1, and 8, 11 or 12 at 10.
        if (plain_any_template) return not_statistical ? std::optional<std::uint8_t>(0) : std::nullopt;
        if (t == 0) return 0;
        if (t == 1) return 1;
        if (in(t, {8, 11, 12})) return 10;
      }
      return std::nullopt;
    }
    // Ensemble kinds look only at the derived forecast code, whatever the template.
    case FieldProduct::Kind::EnsembleMean: return d01 ? std::optional<std::uint8_t>(0) : std::nullopt;
    case FieldProduct::Kind::EnsembleStandardDeviation:
      return d && (*d == 2 || *d == 3) ? std::optional<std::uint8_t>(0) : std::nullopt;
    case FieldProduct::Kind::EnsembleSpread: return d && *d == 4 ? std::optional<std::uint8_t>(0) : std::nullopt;
    case FieldProduct::Kind::EnsembleMinimum: return d && *d == 8 ? std::optional<std::uint8_t>(0) : std::nullopt;
    case FieldProduct::Kind::EnsembleMaximum: return d && *d == 9 ? std::optional<std::uint8_t>(0) : std::nullopt;
    case FieldProduct::Kind::Percentile: {
      const std::uint8_t q = s.product.percentile_value();
      // An exact percentile on template 6 or 10 scores 0. A derived code for the percentile scores
      // 5, so percentile 90 matches derived code 195.
      if ((t == 6 || t == 10) && p.percentile && *p.percentile == q) return 0;
      const auto code = percentile_code(q);
      if (code && d && *d == *code) return 5;
      return std::nullopt;
    }
    case FieldProduct::Kind::Probability:
      if ((t == 5 || t == 9) && probability_matches(s.product.probability_selection(), p)) return 0;
      return std::nullopt;
  }
  return std::nullopt;
}

// Without a requested hour, the product score is returned unchanged. Otherwise the message matches
// when its forecast time is that hour, or, at score + 1, when its window ends there. Forecast 3 h
// with a 3 h window at hour 6 gives 3 != 6, then 3 + 3 = 6, so score + 1.
std::optional<std::uint8_t> rank_message(const FieldSelector& s, const kelvor::Grib2Message& m,
                                         std::optional<std::uint16_t> forecast_hour) noexcept {
  auto score = product_score(s, m.product);
  if (!score || !forecast_hour) return score;
  // The times in any fixed unit of code table 4.4, or dated by the end of their interval
  // (velmora_io/run_hour.hpp); a message whose forecast time is not a whole hour, or whose unit
  // is not read, is at no forecast hour.
  const auto times = read_message_times(m);
  // An unread unit puts the message at no hour, whatever its product score.
  if (!times) return std::nullopt;
  const auto hours = whole_hours(times->forecast_seconds);
  if (!hours) return std::nullopt;
  if (*hours == *forecast_hour) return score;
  if (!times->window_seconds) return std::nullopt;
  const auto length = whole_hours(*times->window_seconds);
  // Windows over 65535 hours are rejected, and the end saturates at the 32-bit maximum, so the sum
  // cannot wrap.
  if (!length || *length > 65535) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{*hours} + *length, 0xFFFFFFFFull);
  if (end != *forecast_hour) return std::nullopt;
  // Scores here are at most 20, so adding one fits a byte.
  return static_cast<std::uint8_t>(*score + 1);
}

// A probability product always reads %. Otherwise each field has fixed units, the same as
// translate gives for every field it lists, and an out-of-range value gives an empty view.
std::string_view extraction_units(const FieldSelector& s) noexcept {
  if (s.product.kind() == FieldProduct::Kind::Probability) return "%";
  switch (s.field) {
    case CanonicalField::Pressure: return "Pa";
    case CanonicalField::GeopotentialHeight: return "gpm";
    case CanonicalField::Temperature: return "K";
    case CanonicalField::RelativeHumidity: return "%";
    case CanonicalField::Dewpoint: return "K";
    case CanonicalField::PressureReducedToMeanSeaLevel: return "Pa";
    case CanonicalField::AbsoluteVorticity: return "s^-1";
    case CanonicalField::RelativeVorticity: return "s^-1";
    case CanonicalField::UWind: return "m/s";
    case CanonicalField::VWind: return "m/s";
    case CanonicalField::WindSpeed: return "m/s";
    case CanonicalField::WindGust: return "m/s";
    case CanonicalField::TotalCloudCover: return "%";
    case CanonicalField::LowCloudCover: return "%";
    case CanonicalField::MiddleCloudCover: return "%";
    case CanonicalField::HighCloudCover: return "%";
    case CanonicalField::PrecipitableWater: return "kg/m^2";
    case CanonicalField::TotalPrecipitation: return "kg/m^2";
    case CanonicalField::ProbabilityOfPrecipitation: return "%";
    case CanonicalField::Visibility: return "m";
    case CanonicalField::SimulatedInfraredBrightnessTemperature: return "K";
    case CanonicalField::RadarReflectivity: return "dBZ";
    case CanonicalField::LightningFlashDensity: return "km^-2 day^-1";
    case CanonicalField::CategoricalRain: return "0/1";
    case CanonicalField::CategoricalFreezingRain: return "0/1";
    case CanonicalField::CategoricalIcePellets: return "0/1";
    case CanonicalField::CategoricalSnow: return "0/1";
    case CanonicalField::LandSeaMask: return "fraction";
    case CanonicalField::CompositeReflectivity: return "dBZ";
    case CanonicalField::UpdraftHelicity: return "m^2/s^2";
    case CanonicalField::SmokeMassDensity: return "kg/m^3";
    case CanonicalField::ColumnIntegratedSmoke: return "kg/m^2";
  }
  return "";
}

}  // namespace velmora_io
