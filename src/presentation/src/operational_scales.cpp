// The operational colour scales and isopleths of the catalogue maps (operational_scales.hpp);
// the data are the tables of operational_scale_tables.cpp.

#include "velmora_presentation/operational_scales.hpp"

#include <cmath>

#include "operational_scale_tables.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_presentation {

namespace st = scale_tables;
using velmora_render::DiscreteColorScale;
using velmora_render::ExtendMode;
using velmora_render::Rgba;
using velmora_render::WeatherPalette;

namespace {

// Splits a 0xRRGGBB word into its three bytes with alpha fixed at 255, so 0x123456 gives {0x12,
// 0x34, 0x56, 255}; any bits above the low 24 are dropped.
Rgba opaque(std::uint32_t rrggbb) noexcept {
  return {static_cast<std::uint8_t>((rrggbb >> 16) & 0xFFu), static_cast<std::uint8_t>((rrggbb >> 8) & 0xFFu),
          static_cast<std::uint8_t>(rrggbb & 0xFFu), 255};
}

// Turns each word of a colour table into an opaque colour, keeping the table order, so the scale's
// colours line up with its levels by index.
template <std::size_t N>
std::vector<Rgba> colors_of(const std::array<std::uint32_t, N>& words) {
  std::vector<Rgba> out;
  out.reserve(N);
  for (std::uint32_t w : words) out.push_back(opaque(w));
  return out;
}

// Expands a table range into explicit levels through range_step, so its empty, single-value and
// inclusive-stop rules hold for every table-driven scale here.
std::vector<double> range_of(const st::Range& r) { return range_step(r.start, r.stop, r.step); }

// Takes the level and colour vectors by value and moves them into the scale, so callers can pass
// temporaries without an extra copy.
DiscreteColorScale scale_of(std::vector<double> levels, std::vector<Rgba> colors, ExtendMode extend,
                            std::optional<double> threshold) {
  DiscreteColorScale s;
  s.threshold = threshold;
  s.levels = std::move(levels);
  s.colors = std::move(colors);
  s.extend = extend;
  return s;
}

// The first row of a level table whose key matches the level (the last row matches all).
template <class Row, std::size_t N>
const Row& row_for_level(const std::array<Row, N>& rows, const velmora_core::VerticalSelector& level) {
  // The first matching row wins, so table order decides which row applies; rows.back() needs the
  // table to have at least one row.
  for (const Row& row : rows) {
    if (st::level_matches(row.level, level)) return row;
  }
  return rows.back();
}

// The temperature palette's colour count for a range: (stop - start) / step to the nearest
// whole number (halves away from zero), and 2 when that is below 3.
std::size_t temperature_color_count(const st::Range& r) {
  const double n = std::round((r.stop - r.start) / r.step);
  // A NaN quotient (0/0) fails the comparison too and also yields 2.
  if (!(n >= 3.0)) return 2;
  return static_cast<std::size_t>(n);
}

// A 0..100 step 5 range gives 21 levels (0, 5, ..., 100) and 20 colours, one per band between
// neighbouring levels, with open ends on both sides.
DiscreteColorScale temperature_scale(const velmora_core::VerticalSelector& level) {
  const st::TemperatureRow& row = row_for_level(st::kTemperatureRows, level);
  return scale_of(
      range_of(row.range),
      velmora_render::temperature_palette_cropped_f(velmora_render::TemperatureCropF{row.crop_low_f, row.crop_high_f},
                                                    temperature_color_count(row.range)),
      ExtendMode::Both, std::nullopt);
}

// The colour count comes from one table constant, not from the row, so every level shares the
// palette size; only the levels and threshold vary by row, and only the top end is open.
DiscreteColorScale wind_speed_scale(const velmora_core::VerticalSelector& level) {
  const st::WindSpeedRow& row = row_for_level(st::kWindSpeedRows, level);
  return scale_of(range_of(row.range), velmora_render::winds_palette_segments(st::kWindSpeedColorCount),
                  ExtendMode::Max, row.threshold);
}

// Unlike wind_speed_scale, each row carries its own colour count and both ends are open.
DiscreteColorScale height_winds_scale(const velmora_core::VerticalSelector& level) {
  const st::HeightWindsRow& row = row_for_level(st::kHeightWindsRows, level);
  return scale_of(range_of(row.range), velmora_render::winds_palette_segments(row.colors), ExtendMode::Both,
                  row.threshold);
}

// Some rules build the scale from the family row's own fields, while others ignore the row and use
// the vertical level or a fixed builder defined below.
DiscreteColorScale family_scale(const st::FamilyRow& row, const velmora_core::VerticalSelector& level) {
  switch (row.rule) {
    case st::FillRule::PaletteRange:
      return velmora_render::palette_scale(range_of(row.range), row.palette, row.extend, row.threshold);
    case st::FillRule::Reflectivity:
      return scale_of(range_of(row.range), colors_of(st::kReflectivityColors), row.extend, row.threshold);
    case st::FillRule::UpdraftHelicity: {
      std::vector<double> levels = range_of(row.range);
      const std::vector<double> upper = range_of(row.second_range);
      // The second range is appended without sorting or removing duplicates, so levels 10..50 step
      // 10 followed by 75..200 step 25 give 10, 20, 30, 40, 50, 75, 100, ..., 200.
      levels.insert(levels.end(), upper.begin(), upper.end());
      return velmora_render::palette_scale(levels, row.palette, row.extend, row.threshold);
    }
    case st::FillRule::Temperature: return temperature_scale(level);
    case st::FillRule::Dewpoint: return dewpoint_scale_for_selector(level.kind(), level.value());
    case st::FillRule::WindSpeed: return wind_speed_scale(level);
    case st::FillRule::HeightWinds: return height_winds_scale(level);
    case st::FillRule::CloudCover: return cloud_cover_scale();
    case st::FillRule::PrecipitableWater: return precipitable_water_inches_scale();
    case st::FillRule::Precipitation: return qpf_inches_scale();
    case st::FillRule::PrecipitationType:
      // The levels come from a fixed table rather than row.range, and neither end is open.
      return scale_of({st::kPrecipitationTypeLevels.begin(), st::kPrecipitationTypeLevels.end()},
                      colors_of(st::kPrecipitationTypeColors), ExtendMode::Neither, st::kPrecipitationTypeThreshold);
    case st::FillRule::Visibility:
      return scale_of(range_of(row.range), colors_of(st::kVisibilityColors), row.extend, row.threshold);
  }
  // Reached only when row.rule holds a value outside the listed enumerators; it then falls back to
  // the first family row's palette scale.
  return velmora_render::palette_scale(range_of(st::kFamilyRows[0].range), st::kFamilyRows[0].palette,
                                       st::kFamilyRows[0].extend, st::kFamilyRows[0].threshold);
}

}  // namespace

// Reuses the style's underlying number as the family, so the two enums must share their numbering;
// a value past the family table is caught by the caller's bounds check.
RecipeScaleFamily recipe_scale_family(const velmora_models::PlotRecipe& recipe) noexcept {
  return static_cast<RecipeScaleFamily>(static_cast<std::uint8_t>(recipe.style));
}

// Levels from start up to stop inclusive: 0, 1, 0.25 gives 0, 0.25, 0.5, 0.75, 1. Non-finite ends
// or start > stop give an empty vector, start == stop gives just {start}.
std::vector<double> range_step(double start, double stop, double step) {
  std::vector<double> out;
  if (!std::isfinite(start) || !std::isfinite(stop) || start > stop) return out;
  // The small tolerance keeps the stop when summed steps overshoot it slightly, as 0.1 + 0.1 + 0.1
  // lands just above 0.3.
  const double end = stop + 1e-9;
  double value = start;
  while (value <= end) {
    out.push_back(value);
    const double next = value + step;
    // The check comes after the push, so a step that is non-positive, non-finite or too small to
    // move the value still yields {start} instead of looping forever.
    if (!(step > 0.0) || !std::isfinite(step) || !(next > value)) break;
    value = next;
  }
  return out;
}

// The checks run in a fixed order: the wind-slug recipes come first, then the two smoke fields by
// quantity, and only then the recipe's family row.
DiscreteColorScale operational_fill_scale_for_recipe(const velmora_models::PlotRecipe& recipe,
                                                     const velmora_core::SelectedField2D& field) {
  for (const char* slug : st::kWindScaleSlugs) {
    if (recipe.slug == slug) {
      return scale_of(range_of(st::kMslpWindsRange), velmora_render::winds_palette_segments(st::kMslpWindsColorCount),
                      ExtendMode::Max, st::kMslpWindsThreshold);
    }
  }
  const velmora_core::FieldSelector& selector = field.selector();
  if (selector.field == velmora_core::CanonicalField::ColumnIntegratedSmoke) {
    return scale_of({st::kColumnSmokeLevels.begin(), st::kColumnSmokeLevels.end()}, smoke_scale_colors(),
                    ExtendMode::Max, st::kColumnSmokeThreshold);
  }
  if (selector.field == velmora_core::CanonicalField::SmokeMassDensity) {
    return scale_of({st::kSmokeMassLevels.begin(), st::kSmokeMassLevels.end()}, smoke_scale_colors(), ExtendMode::Max,
                    st::kSmokeMassThreshold);
  }
  const auto family = static_cast<std::size_t>(recipe_scale_family(recipe));
  // A family number beyond the table falls back to row 0.
  const st::FamilyRow& row = family < st::kFamilyRows.size() ? st::kFamilyRows[family] : st::kFamilyRows[0];
  return family_scale(row, selector.vertical);
}

// Follows the same order of checks as operational_fill_scale_for_recipe, so the box choice agrees
// with the scale that was chosen.
bool operational_colorbar_boxes(const velmora_models::PlotRecipe& recipe, const velmora_core::SelectedField2D& field) {
  for (const char* slug : st::kWindScaleSlugs)
    if (recipe.slug == slug) return false;
  const velmora_core::CanonicalField quantity = field.selector().field;
  if (quantity == velmora_core::CanonicalField::ColumnIntegratedSmoke ||
      quantity == velmora_core::CanonicalField::SmokeMassDensity)
    return true;
  switch (recipe_scale_family(recipe)) {
    case RecipeScaleFamily::PrecipitableWater:
    case RecipeScaleFamily::Precipitation:
    case RecipeScaleFamily::PrecipitationType: return true;
    default: return false;
  }
}

// Values are copied and multiplied by the row's factor, so a factor of 0.5 turns 40 into 20. The
// lines are black with the row's alpha, 1 px wide and solid, and rows with majors also get the
// thicker lines set at a fixed interval.
velmora_render::ContourLayer operational_contour_layer_for_values(const velmora_core::SelectedField2D& field,
                                                                  std::span<const float> values) {
  const velmora_core::FieldSelector& selector = field.selector();
  const st::ContourRow* chosen = &st::kContourRows.back();
  for (const st::ContourRow& row : st::kContourRows) {
    // A row with no field matches any quantity, so the first row whose level matches wins; if none
    // matches, the last row stays chosen.
    if ((!row.field || *row.field == selector.field) && st::level_matches(row.level, selector.vertical)) {
      chosen = &row;
      break;
    }
  }
  velmora_render::ContourLayer layer;
  layer.values.assign(values.begin(), values.end());
  // A factor of exactly 1 skips the pass over the values.
  if (chosen->factor != 1.0f) {
    for (float& v : layer.values) v *= chosen->factor;
  }
  layer.levels = range_of(chosen->levels);
  layer.style.color = Rgba{0, 0, 0, chosen->alpha};
  layer.style.width = 1;
  layer.style.labels = chosen->labels;
  layer.style.show_extrema = chosen->extrema;
  layer.style.pattern = velmora_render::ContourPattern::Solid;
  if (chosen->majors) {
    layer.style.major_every = st::kMajorEvery;
    layer.style.major_width = st::kMajorWidth;
  }
  return layer;
}

DiscreteColorScale cloud_cover_scale() {
  return scale_of({st::kCloudCoverLevels.begin(), st::kCloudCoverLevels.end()}, colors_of(st::kCloudCoverColors),
                  ExtendMode::Both, std::nullopt);
}

// Both smoke scales share these colours, so their level tables must give one band per colour.
std::vector<Rgba> smoke_scale_colors() { return colors_of(st::kSmokeColors); }

// The numeric level is ignored; only the kind picks between the Celsius isobaric range and the
// Fahrenheit range used for every other kind.
DiscreteColorScale dewpoint_scale_for_selector(velmora_core::VerticalSelector::Kind kind, std::uint16_t /*value*/) {
  if (kind == velmora_core::VerticalSelector::Kind::IsobaricHpa) {
    std::vector<double> levels = range_of(st::kDewpointIsobaricRangeC);
    std::vector<Rgba> colors = velmora_render::dewpoint_palette_celsius_for_levels(levels);
    return scale_of(std::move(levels), std::move(colors), ExtendMode::Both, std::nullopt);
  }
  std::vector<double> levels = range_of(st::kDewpointSurfaceRangeF);
  std::vector<Rgba> colors;
  colors.reserve(levels.size());
  // One colour per band, taken at the band's midpoint, so levels 40, 45, 50 ask for the colours at
  // 42.5 and 47.5; an empty or single-level range gives no colours, and i + 1 avoids underflow on
  // empty.
  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    colors.push_back(velmora_render::dewpoint_threshold_color_f((levels[i] + levels[i + 1]) / 2.0));
  }
  return scale_of(std::move(levels), std::move(colors), ExtendMode::Both, std::nullopt);
}

DiscreteColorScale precipitable_water_inches_scale() {
  return scale_of(range_of(st::kPrecipitableWaterRange), colors_of(st::kPrecipitableWaterColors), ExtendMode::Both,
                  std::nullopt);
}

DiscreteColorScale qpf_inches_scale() {
  return velmora_render::palette_scale(st::kQpfInchesLevels, WeatherPalette::Precip, ExtendMode::Max,
                                       st::kQpfThreshold);
}

}  // namespace velmora_presentation
