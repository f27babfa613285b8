/*
 * Computes the windowed HRRR products (precipitation totals, updraft-helicity and 10 m wind
 * maxima, and 2 m snapshot max, min and range) from per-hour decoded inputs, along with their
 * titles, units and color scales. compute_prepared_windowed_products runs compute_windowed_product
 * once per requested product through bounded worker jobs, then sorts the outcomes into prepared
 * products and blockers. compute_windowed_product dispatches on the spec's input family to
 * compute_qpf, compute_max_family or compute_snapshot. Each of these returns a Reduced grid of
 * doubles plus metadata, which the caller converts, narrows to float and wraps into a Field2D.
 * Hour inputs are HourOutcomeMaps keyed by forecast hour; a hour with no entry, or a failed
 * decode, becomes the product's failure text. The enum order is load-bearing: the first 13
 * products are the fixed ones, and the rest are four quantities of nine forms each.
 */
#include "velmora_products/windowed/compute.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "messages.hpp"
#include "velmora_calc/windowed.hpp"
#include "velmora_core/enum_rows.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/lanes.hpp"
#include "velmora_presentation/operational_scales.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "workers.hpp"

namespace velmora_products::windowed {

namespace {

using velmora_calc::Grid;
using velmora_calc::Slice;
using velmora_render::ColorScale;
using velmora_render::DiscreteColorScale;
using velmora_render::ExtendMode;
using velmora_render::Rgba;
using Reason = std::string;

// compute_qpf divides every precipitation value by this, so the field is reported in inches
// ("in").
constexpr double kMmPerInch = 25.4;
// Wind maxima are multiplied by this after the reduction, converting m/s to knots (for example 20
// m/s becomes about 38.88 kt).
constexpr double kKnotsPerMs = 1.9438445;
// Subtracted from the 2 m temperature and dewpoint grids, and from VPD inputs before the
// saturation formula, to work in degrees Celsius.
constexpr double kKelvinOffset = 273.15;

// The titles of the precipitation, helicity and wind products, in enum order.
constexpr std::array<std::string_view, 13> kFixedTitles = {
    "1-h QPF",
    "6-h QPF",
    "12-h QPF",
    "24-h QPF",
    "Total QPF",
    "Updraft Helicity: 2-5 km AGL (1 h max)",
    "Updraft Helicity: 2-5 km AGL (3 h max)",
    "Updraft Helicity: 2-5 km AGL (run max)",
    "10 m Wind Speed (1 h max)",
    "10 m Wind Speed (run max)",
    "10 m Wind Speed (0-24 h max)",
    "10 m Wind Speed (24-48 h max)",
    "10 m Wind Speed (0-48 h max)",
};
// windowed_product_title indexes this table by the raw enum value. The assertion ties its length
// to the first snapshot enumerator, so a fixed product added without a title fails to compile.
static_assert(kFixedTitles.size() == static_cast<std::size_t>(HrrrWindowedProduct::Temp2m0to24hMax));

// The 2 m quantities, in catalogue order (nine products each).
enum class SnapshotQuantity : std::uint8_t { Temperature = 0, RelativeHumidity = 1, Dewpoint = 2, Vpd = 3 };

// One row per snapshot quantity. title feeds windowed_product_title, words feeds the metadata
// strategy text, and units is what units_of reports.
struct QuantityRow {
  SnapshotQuantity quantity;
  std::string_view title;
  std::string_view words;  // in the strategy text
  std::string_view units;
};
constexpr std::array<QuantityRow, 4> kQuantities = {{
    {SnapshotQuantity::Temperature, "2 m Temperature", "2 m temperature", "degC"},
    {SnapshotQuantity::RelativeHumidity, "2 m Relative Humidity", "2 m relative humidity", "%"},
    {SnapshotQuantity::Dewpoint, "2 m Dewpoint", "2 m dewpoint", "degC"},
    {SnapshotQuantity::Vpd, "2 m Vapor Pressure Deficit", "2 m vapor pressure deficit", "hPa"},
}};
// quantity_of picks rows by position, so row k must describe enumerator k.
static_assert(velmora_core::rows_follow_enum(kQuantities, &QuantityRow::quantity));

// Index of the first snapshot product. Everything from here to the end of the enum is four blocks
// of nine, one block per quantity, as the next assertion requires.
constexpr std::size_t kFirstSnapshot = static_cast<std::size_t>(HrrrWindowedProduct::Temp2m0to24hMax);
static_assert(kFirstSnapshot + 4 * 9 == kWindowedProductCount);

// Products before kFirstSnapshot are the 13 fixed products that have their own titles.
bool is_snapshot(HrrrWindowedProduct p) { return static_cast<std::size_t>(p) >= kFirstSnapshot; }
// Integer division by 9 maps each block of nine products to one quantity: kFirstSnapshot + 10
// gives row 1, RelativeHumidity. The subtraction assumes a snapshot product.
const QuantityRow& quantity_of(HrrrWindowedProduct p) {
  return kQuantities[(static_cast<std::size_t>(p) - kFirstSnapshot) / 9];
}

// Zero-pads to at least three digits: 7 gives "F007" and 120 gives "F120". Longer numbers are not
// cut, so 1000 gives "F1000".
std::string hour3(std::uint16_t hour) {
  std::string digits = std::to_string(hour);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "F" + digits;
}

// For a window from hour 25 to hour 48 this gives "F025-F048". It is used in the snapshot strategy
// text.
std::string window_label(const WindowedProductSpec& spec) {
  return hour3(spec.first_hour) + "-" + hour3(spec.last_hour);
}

// Inclusive on both ends, and empty when first is greater than last. Each hour is narrowed to 16
// bits.
std::vector<std::uint16_t> hour_range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint16_t> hours;
  for (std::uint32_t h = first; h <= last; ++h) hours.push_back(static_cast<std::uint16_t>(h));
  return hours;
}

// The levels first + k * step for k = 0 .. count - 1, each rounded to three decimals.
std::vector<double> levels_by_index(double first, double step, std::size_t count) {
  std::vector<double> levels(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double v = first + static_cast<double>(k) * step;
    levels[k] = velmora_core::numeric::round_half_away_from_zero(v * 1000.0) / 1000.0;
  }
  return levels;
}

// Fifteen VPD colors, used for both the max/min scale (22 levels) and the range scale (17 levels).
constexpr std::array<std::string_view, 15> kVpdColors = {
    "#185a91", "#2781ac", "#43a4b8", "#6ebea8", "#9ad38e", "#c4e27e", "#e5e87e", "#f7db76",
    "#f8c366", "#f0a355", "#e28248", "#cf6441", "#b84a3d", "#9d353c", "#80253f",
};

// Color stops that lerp_hex spreads into the 81 colors of temp2m_range_scale.
constexpr std::array<std::string_view, 9> kRangeStops = {
    "#0f5575", "#6d8c77", "#f8eea2", "#aa714d", "#5f0000", "#852c40", "#b28f85", "#e7e0da", "#959391",
};

// Builds a discrete scale by moving the levels and colors in.
DiscreteColorScale discrete(std::vector<double> levels, std::vector<Rgba> colors, ExtendMode extend) {
  DiscreteColorScale s;
  s.levels = std::move(levels);
  s.colors = std::move(colors);
  s.extend = extend;
  return s;
}

// The scale depends on the quantity and on whether the statistic is Range. Temperature and
// dewpoint ranges share temp2m_range_scale. A range is max minus min, so range scales extend only
// upward.
DiscreteColorScale snapshot_scale(HrrrWindowedProduct product) {
  const WindowedProductSpec& spec = windowed_product_spec(product);
  const bool range = spec.statistic == WindowStatistic::Range;
  switch (quantity_of(product).quantity) {
    case SnapshotQuantity::Temperature:
      // The non-range temperature scale has 202 levels from -50 to 50.5 °C in 0.5 steps, with 201
      // colors from the temperature palette cropped to -40..120 °F.
      if (range) return temp2m_range_scale();
      return discrete(
          levels_by_index(-50.0, 0.5, 202),
          velmora_render::temperature_palette_cropped_f(velmora_render::TemperatureCropF{-40.0, 120.0}, 201),
          ExtendMode::Both);
    case SnapshotQuantity::RelativeHumidity: {
      // Relative humidity levels run from 0 to 101 in steps of 1.
      const std::vector<double> levels = levels_by_index(0.0, 1.0, 102);
      return velmora_render::palette_scale(levels, velmora_render::WeatherPalette::Rh,
                                           range ? ExtendMode::Max : ExtendMode::Both, std::nullopt);
    }
    case SnapshotQuantity::Dewpoint: {
      if (range) return temp2m_range_scale();
      // Dewpoint levels run from -40 to 31 °C in steps of 1, with colors taken from the dewpoint
      // palette for exactly these levels.
      std::vector<double> levels = levels_by_index(-40.0, 1.0, 72);
      std::vector<Rgba> colors = velmora_render::dewpoint_palette_celsius_for_levels(levels);
      return discrete(std::move(levels), std::move(colors), ExtendMode::Both);
    }
    case SnapshotQuantity::Vpd: {
      std::vector<Rgba> colors;
      for (std::string_view hex : kVpdColors) colors.push_back(Rgba::from_hex(hex));
      // With 22 levels the scale spans 0 to 42 hPa; for a range, 17 levels span 0 to 32 hPa. Both
      // use steps of 2 and extend only above.
      return discrete(levels_by_index(0.0, 2.0, range ? 17 : 22), std::move(colors), ExtendMode::Max);
    }
  }
  // Reached only when the quantity is outside the four enumerators.
  return {};
}

// ---- hourly collections -------------------------------------------------------------------

struct FamilyTexts {
  std::string_view missing_fetch;  // "... for F{:03}" prefix
  std::string_view record_prefix;  // "{prefix} F{:03} missing {}-hour {suffix}"
  std::string_view record_suffix;
};
// Texts for each family. For example, missing_record(kApcpTexts, 3, 1) gives "APCP F003 missing
// 1-hour accumulation field".
constexpr FamilyTexts kApcpTexts{"missing APCP fetch for ", "APCP", "accumulation field"};
constexpr FamilyTexts kUhTexts{"missing native UH fetch for ", "native UH", "max field"};
constexpr FamilyTexts kWindTexts{"missing native 10 m wind max fetch for ", "native 10 m wind", "max field"};

// missing_fetch(kUhTexts, 5) gives "missing native UH fetch for F005".
std::string missing_fetch(const FamilyTexts& t, std::uint16_t hour) {
  return std::string(t.missing_fetch) + hour3(hour);
}
std::string missing_record(const FamilyTexts& t, std::uint16_t hour, std::uint16_t window) {
  return std::string(t.record_prefix) + " " + hour3(hour) + " missing " + std::to_string(window) + "-hour " +
         std::string(t.record_suffix);
}

// The text of a missing record, with what the hour's file holds instead when its decode says
// (precipitation: "APCP F003 missing 1-hour accumulation field: the file holds a 1-hour window
// ending at hour 2").
template <class Payload>
std::string missing_record_in(const FamilyTexts& t, std::uint16_t hour, std::uint16_t window, const Payload& payload) {
  std::string text = missing_record(t, hour, window);
  // held_instead exists only on APCP decodes. The compile-time branch keeps the UH and wind
  // payload types compiling without that member.
  if constexpr (std::is_same_v<Payload, HrrrApcpDecode>) {
    if (!payload.held_instead.empty()) text += ": " + payload.held_instead;
  }
  return text;
}

// Linear scan that returns the first record whose window length matches, or null when none does.
template <class Payload>
const WindowedFieldRecord* record_of(const Payload& payload, std::uint32_t window) {
  for (const WindowedFieldRecord& r : payload.window_records)
    if (r.window_hours == window) return &r;
  return nullptr;
}

// The 1-hour grids of the hours, borrowed from the map, or the first failing hour's text.
template <class Payload>
tl::expected<std::vector<Slice>, Reason> collect_windows(const HourOutcomeMap<Payload>& map,
                                                         const std::vector<std::uint16_t>& hours,
                                                         const FamilyTexts& t) {
  std::vector<Slice> grids;
  grids.reserve(hours.size());
  // Hours are checked in the order given, and the first failure ends the collection. A hour with
  // no entry yields the fetch text, a failed decode passes its own error through, and a decode
  // without a 1-hour record yields the record text.
  for (const std::uint16_t hour : hours) {
    const auto it = map.find(hour);
    if (it == map.end()) return tl::unexpected(missing_fetch(t, hour));
    if (!it->second) return tl::unexpected(it->second.error());
    const WindowedFieldRecord* r = record_of(*it->second, 1);
    if (r == nullptr) return tl::unexpected(missing_record_in(t, hour, 1, *it->second));
    // The Slice views grid_values inside the map, so the map must outlive the returned grids.
    grids.emplace_back(r->grid_values);
  }
  return grids;
}

// The record of window `window` at hour F (borrowed), or the hour's failure text.
template <class Payload>
tl::expected<const WindowedFieldRecord*, Reason> hour_record(const HourOutcomeMap<Payload>& map, std::uint16_t hour,
                                                             std::uint32_t window, const FamilyTexts& t,
                                                             bool required) {
  // Fetch and decode failures fail whatever the value of `required`. An absent record fails only
  // when `required` is set; otherwise it returns a null pointer, so the caller can fall back to
  // another method.
  const auto it = map.find(hour);
  if (it == map.end()) return tl::unexpected(missing_fetch(t, hour));
  if (!it->second) return tl::unexpected(it->second.error());
  const WindowedFieldRecord* r = record_of(*it->second, window);
  if (r == nullptr && required)
    return tl::unexpected(missing_record_in(t, hour, static_cast<std::uint16_t>(window), *it->second));
  return r;
}

// Makes the error type of the calculation results a string: string errors are moved, and other
// error types go through to_string.
template <class T>
tl::expected<Grid, Reason> calc_text(tl::expected<Grid, T> result) {
  if (result) return std::move(*result);
  if constexpr (std::is_same_v<T, std::string>) {
    return tl::unexpected(std::move(result.error()));
  } else {
    return tl::unexpected(to_string(result.error()));
  }
}

// Values stay in double until compute_windowed_product converts units and narrows them to float.
struct Reduced {
  Grid values;
  HrrrWindowedProductMetadata metadata;
};

// ---- families -----------------------------------------------------------------------------

tl::expected<Reduced, Reason> compute_qpf(HrrrWindowedProduct product, std::uint16_t f,
                                          const velmora_core::LatLonGrid& grid,
                                          const HourOutcomeMap<HrrrApcpDecode>& apcp) {
  // For the total product, n is the forecast hour itself, since the accumulation runs from the
  // start of the run. Otherwise n is the spec's window length.
  const WindowedProductSpec& spec = windowed_product_spec(product);
  const bool total = product == HrrrWindowedProduct::QpfTotal;
  const std::uint32_t n = total ? f : spec.length_hours;
  // `required` is false, so a missing n-hour record does not fail here but sends the code to the
  // summing branch.
  auto direct = hour_record(apcp, f, n, kApcpTexts, false);
  if (!direct) return tl::unexpected(std::move(direct.error()));
  Reduced out;
  if (total) {
    // The total has no fixed length, so it reports no window length.
    out.metadata.window_hours = std::nullopt;
  } else {
    out.metadata.window_hours = spec.length_hours;
  }
  if (*direct != nullptr) {
    out.values = (*direct)->grid_values;
    out.metadata.strategy = "direct APCP " + std::to_string(n) + "h accumulation";
    out.metadata.contributing_forecast_hours = {f};
  } else {
    // F - N + 1 .. F, never below hour 1 (availability keeps F >= N for the trailing windows).
    const std::uint32_t first = total ? 1U : (f + 1U > n ? f + 1U - n : 1U);
    const std::vector<std::uint16_t> hours = hour_range(first, f);
    auto grids = collect_windows(apcp, hours, kApcpTexts);
    if (!grids) return tl::unexpected(std::move(grids.error()));
    auto sum = calc_text(velmora_calc::windowed::sum_window_fields(grid.nx(), grid.ny(), *grids));
    if (!sum) return tl::unexpected(std::move(sum.error()));
    out.values = std::move(*sum);
    out.metadata.strategy = total ? std::string("sum of all available hourly APCP increments")
                                  : "sum of " + std::to_string(n) + " hourly APCP increments";
    out.metadata.contributing_forecast_hours = hours;
  }
  // Applied after both the direct and the summed paths, so either way the values are in inches.
  for (double& v : out.values) v /= kMmPerInch;
  return out;
}

// Shared by the UH and wind families. The caller supplies the strategy texts, and the wind
// conversion is applied after this returns.
template <class Payload>
tl::expected<Reduced, Reason> compute_max_family(const WindowedProductSpec& spec, std::uint16_t f,
                                                 const velmora_core::LatLonGrid& grid,
                                                 const HourOutcomeMap<Payload>& map, const FamilyTexts& t,
                                                 std::string_view direct_strategy, std::string_view window_strategy) {
  Reduced out;
  // A trailing 1-hour window uses the hour's own 1-hour record, and that record is required.
  if (spec.shape == WindowShape::Trailing && spec.length_hours == 1) {
    auto r = hour_record(map, f, 1, t, true);
    if (!r) return tl::unexpected(std::move(r.error()));
    out.values = (*r)->grid_values;
    // The aggregate initializer relies on the member order of HrrrWindowedProductMetadata:
    // strategy, contributing hours, window length.
    out.metadata = {std::string(direct_strategy), {f}, std::uint16_t{1}};
    return out;
  }
  std::vector<std::uint16_t> hours;
  if (spec.shape == WindowShape::Trailing) {
    // F - 2 .. F in saturating arithmetic: empty below the window (refused by the reduction).
    const std::uint32_t len = spec.length_hours;
    // With length 3: F005 gives hours 3..5; F002 gives 0..2; F001 gives no hours.
    if (f + 1U >= len) hours = hour_range(f + 1U - len, f);
    // Hour 0 has no hourly maximum, so it is dropped: F002 with length 3 keeps only hours 1 and 2.
    hours.erase(std::remove(hours.begin(), hours.end(), std::uint16_t{0}), hours.end());
    out.metadata.window_hours = spec.length_hours;
  } else if (spec.shape == WindowShape::Run) {
    // A run maximum covers every hour from 1 to f and reports no window length.
    hours = hour_range(1, f);
  } else {
    // A fixed window ignores f. Hours 25..48, for example, give a window length of 24.
    hours = hour_range(spec.first_hour, spec.last_hour);
    out.metadata.window_hours = static_cast<std::uint16_t>(spec.last_hour - spec.first_hour + 1);
  }
  auto grids = collect_windows(map, hours, t);
  if (!grids) return tl::unexpected(std::move(grids.error()));
  auto max = calc_text(velmora_calc::windowed::max_window_fields(grid.nx(), grid.ny(), *grids));
  if (!max) return tl::unexpected(std::move(max.error()));
  out.values = std::move(*max);
  out.metadata.strategy = std::string(window_strategy);
  out.metadata.contributing_forecast_hours = std::move(hours);
  return out;
}

// Saturation vapor pressure in hPa from a temperature in °C. At 0 °C the exponent is 0, giving
// 6.112 hPa; at 30 °C it gives about 42.45 hPa.
double saturation_vapor_pressure_hpa(double t_c) { return 6.112 * std::exp(17.67 * t_c / (t_c + 243.5)); }

// native_hour(3) gives "native F003 ", the prefix of every snapshot failure text.
std::string native_hour(std::uint16_t hour) { return "native " + hour3(hour) + " "; }

// The quantity's grid at one hour (own buffer), or the reason.
tl::expected<Grid, Reason> snapshot_grid(SnapshotQuantity q, std::uint16_t hour, const HrrrSurfaceSnapshotDecode& s) {
  switch (q) {
    case SnapshotQuantity::Temperature: {
      if (!s.temperature_2m) return tl::unexpected(native_hour(hour) + "missing 2 m temperature field");
      Grid g(*s.temperature_2m);
      for (double& v : g) v -= kKelvinOffset;
      return g;
    }
    case SnapshotQuantity::RelativeHumidity: {
      if (!s.relative_humidity_2m) return tl::unexpected(native_hour(hour) + "missing 2 m relative humidity field");
      Grid g(*s.relative_humidity_2m);
      // Values outside 0..100 are clamped, and NaN stays NaN.
      for (double& v : g) v = std::isnan(v) ? v : std::clamp(v, 0.0, 100.0);
      return g;
    }
    case SnapshotQuantity::Dewpoint: {
      if (!s.dewpoint_2m) return tl::unexpected(native_hour(hour) + "missing 2 m dewpoint field");
      Grid g(*s.dewpoint_2m);
      for (double& v : g) v -= kKelvinOffset;
      return g;
    }
    // VPD uses relative humidity when it is present and falls back to dewpoint only when it is
    // not. Temperature is required either way.
    case SnapshotQuantity::Vpd: {
      if (!s.temperature_2m) return tl::unexpected(native_hour(hour) + "missing 2 m temperature field for VPD");
      const Grid& t = *s.temperature_2m;
      if (s.relative_humidity_2m) {
        const Grid& rh = *s.relative_humidity_2m;
        // The size check guards the index loop below, which reads both grids at the same
        // positions.
        if (rh.size() != t.size())
          return tl::unexpected(native_hour(hour) + "VPD length mismatch: temperature has " + std::to_string(t.size()) +
                                ", RH has " + std::to_string(rh.size()));
        Grid g(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          const double r = std::isnan(rh[i]) ? rh[i] : std::clamp(rh[i] / 100.0, 0.0, 1.0);
          // VPD = (1 - RH) * es(T). Example: 303.15 K (30 °C) at 50 % RH gives 0.5 * 42.45, about
          // 21.2 hPa. A NaN RH gives a NaN result.
          g[i] = (1.0 - r) * saturation_vapor_pressure_hpa(t[i] - kKelvinOffset);
        }
        return g;
      }
      if (s.dewpoint_2m) {
        const Grid& td = *s.dewpoint_2m;
        if (td.size() != t.size())
          return tl::unexpected(native_hour(hour) + "VPD length mismatch: temperature has " + std::to_string(t.size()) +
                                ", dewpoint has " + std::to_string(td.size()));
        Grid g(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
          const double d = saturation_vapor_pressure_hpa(t[i] - kKelvinOffset) -
                           saturation_vapor_pressure_hpa(td[i] - kKelvinOffset);
          // es(T) - es(Td) goes negative when the dewpoint is above the temperature; such values
          // are floored at 0, and NaN is kept.
          g[i] = std::isnan(d) ? d : std::max(d, 0.0);
        }
        return g;
      }
      return tl::unexpected(native_hour(hour) + "missing 2 m RH/dewpoint field for VPD");
    }
  }
  // Reached only for a quantity outside the enum, and it returns an empty reason.
  return tl::unexpected(Reason{});
}

// Unlike the other families, this does not use the forecast hour: the window is fixed by the spec,
// and every hour in it must be fetched and decoded.
tl::expected<Reduced, Reason> compute_snapshot(HrrrWindowedProduct product, const velmora_core::LatLonGrid& grid,
                                               const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot) {
  const WindowedProductSpec& spec = windowed_product_spec(product);
  const QuantityRow& q = quantity_of(product);
  const std::vector<std::uint16_t> hours = hour_range(spec.first_hour, spec.last_hour);
  // The converted grids are stored here, and the Slices built below view them. This vector is
  // therefore filled completely before any slice is taken, and it must outlive the calculations.
  std::vector<Grid> owned;
  owned.reserve(hours.size());
  for (const std::uint16_t hour : hours) {
    const auto it = snapshot.find(hour);
    if (it == snapshot.end()) return tl::unexpected("missing native surface snapshot fetch for " + hour3(hour));
    if (!it->second) return tl::unexpected(it->second.error());
    auto g = snapshot_grid(q.quantity, hour, *it->second);
    if (!g) return tl::unexpected(std::move(g.error()));
    owned.push_back(std::move(*g));
  }
  const std::vector<Slice> grids(owned.begin(), owned.end());
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  Reduced out;
  std::string_view word;
  switch (spec.statistic) {
    case WindowStatistic::Maximum: {
      auto r = calc_text(velmora_calc::windowed::max_window_fields(nx, ny, grids));
      if (!r) return tl::unexpected(std::move(r.error()));
      out.values = std::move(*r);
      word = "max";
      break;
    }
    case WindowStatistic::Minimum: {
      auto r = calc_text(velmora_calc::windowed::min_window_fields(nx, ny, grids));
      if (!r) return tl::unexpected(std::move(r.error()));
      out.values = std::move(*r);
      word = "min";
      break;
    }
    // Range is the pointwise max minus the pointwise min over the same hours. The loop covers the
    // shorter of the two results.
    default: {
      auto hi = calc_text(velmora_calc::windowed::max_window_fields(nx, ny, grids));
      if (!hi) return tl::unexpected(std::move(hi.error()));
      auto lo = calc_text(velmora_calc::windowed::min_window_fields(nx, ny, grids));
      if (!lo) return tl::unexpected(std::move(lo.error()));
      const std::size_t n = std::min(hi->size(), lo->size());
      out.values.resize(n);
      for (std::size_t i = 0; i < n; ++i) out.values[i] = (*hi)[i] - (*lo)[i];
      word = "max-min range";
      break;
    }
  }
  // For a maximum over hours 25..48 of temperature this reads "pointwise max of hourly 2 m
  // temperature snapshots across F025-F048".
  out.metadata.strategy = "pointwise " + std::string(word) + " of hourly " + std::string(q.words) +
                          " snapshots across " + window_label(spec);
  out.metadata.contributing_forecast_hours = hours;
  out.metadata.window_hours = static_cast<std::uint16_t>(spec.last_hour - spec.first_hour + 1);
  return out;
}

// For snapshot products the units come from the quantity row, for example "hPa" for VPD. An empty
// string is returned only for a family outside the enum.
std::string_view units_of(HrrrWindowedProduct product) {
  switch (input_family(product)) {
    case WindowedInputFamily::Apcp: return "in";
    case WindowedInputFamily::Uh25km: return "m^2/s^2";
    case WindowedInputFamily::Wind10mMax: return "kt";
    case WindowedInputFamily::SurfaceSnapshot: return quantity_of(product).units;
  }
  return "";
}

// The wind strategies of the windowed maxima, in enum order from 10m_wind_run_max.
constexpr std::array<std::string_view, 4> kWindStrategies = {
    "run max of native hourly 10 m wind maxima",
    "max of native hourly 10 m wind maxima across F001-F024",
    "max of native hourly 10 m wind maxima across F025-F048",
    "max of native hourly 10 m wind maxima across F001-F048",
};

}  // namespace

// Public access to the same units that are stamped on the computed field.
std::string_view windowed_product_units(HrrrWindowedProduct product) { return units_of(product); }

// Fixed products use their table entry. Snapshot titles join the quantity title with an ending
// chosen by position within the block of nine.
std::string windowed_product_title(HrrrWindowedProduct product) {
  if (!is_snapshot(product)) return std::string(kFixedTitles[static_cast<std::size_t>(product)]);
  static constexpr std::array<std::string_view, 9> kEndings = {
      " (0-24 h max)", " (24-48 h max)",  " (0-48 h max)",    " (0-24 h min)",   " (24-48 h min)",
      " (0-48 h min)", " Range (0-24 h)", " Range (24-48 h)", " Range (0-48 h)",
  };
  // Within a block, the forms run max (0-24, 24-48, 0-48), then min, then range. Example:
  // kFirstSnapshot + 13 is row 1, form 4, giving "2 m Relative Humidity (24-48 h min)".
  const std::size_t form = (static_cast<std::size_t>(product) - kFirstSnapshot) % 9;
  return std::string(quantity_of(product).title) + std::string(kEndings[form]);
}

// Levels run from 0 to 40.5 in steps of 0.5 (82 levels), with 81 colors interpolated from the nine
// stops. The scale extends only above, since a range is not negative.
DiscreteColorScale temp2m_range_scale() {
  return discrete(levels_by_index(0.0, 0.5, 82), velmora_render::lerp_hex(kRangeStops, 81), ExtendMode::Max);
}

ColorScale windowed_product_scale(HrrrWindowedProduct product) {
  switch (input_family(product)) {
    case WindowedInputFamily::Apcp: return ColorScale::discrete(velmora_presentation::qpf_inches_scale());
    case WindowedInputFamily::Uh25km: return ColorScale::preset(velmora_render::WeatherPreset::Uh);
    case WindowedInputFamily::Wind10mMax:
      // Wind levels run from 10 to 70 in steps of 1 (61 levels), in knots, to match the converted
      // values.
      return ColorScale::discrete(discrete(levels_by_index(10.0, 1.0, 61),
                                           velmora_render::weather_palette(velmora_render::WeatherPalette::Winds),
                                           ExtendMode::Both));
    case WindowedInputFamily::SurfaceSnapshot: return ColorScale::discrete(snapshot_scale(product));
  }
  return {};
}

tl::expected<ComputedWindowedField, std::string> compute_windowed_product(
    HrrrWindowedProduct product, std::uint16_t forecast_hour, const velmora_core::LatLonGrid& grid,
    const HourOutcomeMap<HrrrApcpDecode>& apcp, const HourOutcomeMap<HrrrUhDecode>& uh,
    const HourOutcomeMap<HrrrWind10mMaxDecode>& wind, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot) {
  const WindowedProductSpec& spec = windowed_product_spec(product);
  // Starts out as a failure with an empty reason, which is what is left if the family matches no
  // case.
  tl::expected<Reduced, Reason> reduced = tl::unexpected(Reason{});
  switch (spec.family) {
    case WindowedInputFamily::Apcp: reduced = compute_qpf(product, forecast_hour, grid, apcp); break;
    case WindowedInputFamily::Uh25km:
      reduced =
          compute_max_family(spec, forecast_hour, grid, uh, kUhTexts, "direct native 1-hour UH max",
                             spec.shape == WindowShape::Run ? "run max of native hourly UH maxima"
                                                            : "max of native hourly UH maxima across trailing 3 hours");
      break;
    case WindowedInputFamily::Wind10mMax: {
      // Index into kWindStrategies relative to Wind10mRunMax. Products earlier in the enum wrap to
      // a large unsigned row, and the bounds check turns that into an empty strategy.
      const std::size_t row =
          static_cast<std::size_t>(product) - static_cast<std::size_t>(HrrrWindowedProduct::Wind10mRunMax);
      reduced = compute_max_family(spec, forecast_hour, grid, wind, kWindTexts, "direct native 1-hour 10 m wind max",
                                   row < kWindStrategies.size() ? kWindStrategies[row] : std::string_view{});
      // Scaling after the max gives the same result as scaling each hour, because the factor is
      // positive.
      if (reduced)
        for (double& v : reduced->values) v *= kKnotsPerMs;
      break;
    }
    case WindowedInputFamily::SurfaceSnapshot: reduced = compute_snapshot(product, grid, snapshot); break;
  }
  if (!reduced) return tl::unexpected(std::move(reduced.error()));
  // Values are narrowed to float one by one.
  std::vector<float> values(reduced->values.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(reduced->values[i]);
  // Field2D::make can fail, and its error becomes the product's reason through to_string.
  auto field = velmora_core::Field2D::make(std::string(spec.slug), units_of(product), grid, std::move(values));
  if (!field) return tl::unexpected(to_string(field.error()));
  return ComputedWindowedField{std::move(*field), windowed_product_title(product), std::move(reduced->metadata),
                               windowed_product_scale(product)};
}

// At least one worker even when there are no jobs, and never more than the windowed render-thread
// setting. For example, 8 jobs with a limit of 4 gives 4.
std::size_t windowed_parallelism(std::size_t jobs) {
  return std::min(std::max<std::size_t>(jobs, 1), common::render_threads(common::RenderWorkers::Windowed));
}

// Passes "unknown panic payload" as the fallback text to the pipeline helper that turns a captured
// exception into text.
std::string windowed_panic_message(std::exception_ptr payload) noexcept {
  return velmora_pipeline::panic_message(std::move(payload), "unknown panic payload");
}

// Wraps the panic text in the WorkerPanicked message and the worker error kind.
WindowedError windowed_worker_panicked(std::exception_ptr payload) {
  return WindowedError::worker(windowed_text<WindowedMessage::WorkerPanicked>(windowed_panic_message(payload)));
}

tl::expected<WindowedComputeResult, WindowedError> compute_prepared_windowed_products(
    std::span<const HrrrWindowedProduct> products, std::uint16_t forecast_hour, const velmora_core::LatLonGrid& grid,
    const HourOutcomeMap<HrrrApcpDecode>& apcp, const HourOutcomeMap<HrrrUhDecode>& uh,
    const HourOutcomeMap<HrrrWind10mMaxDecode>& wind, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot) {
  // The job captures the maps and grid by reference, so they must stay alive until
  // run_bounded_jobs returns. Each outcome keeps its index and product.
  const auto job = [&](std::size_t i) -> tl::expected<WindowedComputeOutcome, WindowedError> {
    return WindowedComputeOutcome{i, products[i],
                                  compute_windowed_product(products[i], forecast_hour, grid, apcp, uh, wind, snapshot)};
  };
  auto outcomes = detail::run_bounded_jobs<WindowedComputeOutcome>(products.size(), job);
  // The whole call fails only when running the jobs fails. A product's own failure becomes a
  // blocker rather than an error.
  if (!outcomes) return tl::unexpected(std::move(outcomes.error()));
  WindowedComputeResult result;
  for (WindowedComputeOutcome& o : *outcomes) {
    // Successful products and blockers are collected in the order of the outcomes, each paired
    // with its product.
    if (o.result) {
      result.products.push_back(PreparedWindowedProduct{o.product, std::move(*o.result)});
    } else {
      result.blockers.push_back(HrrrWindowedBlocker{o.product, std::move(o.result.error())});
    }
  }
  return result;
}

}  // namespace velmora_products::windowed
