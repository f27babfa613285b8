/*
 * Builds the renderer's map request for a direct product from a plot recipe, its selected filled
 * field and the other loaded fields keyed by selector. build_render_request picks the filled
 * values (wind speed from the barb components, or the converted field), a colour scale, a visual
 * mode and frame settings, then adds contour, streamline and barb overlays. Those overlay layers
 * come from the shared DirectRenderCaches, so repeated renders can reuse them. Below-ground
 * masking has to run before the polygon fill, because the fill polygons are traced from the field
 * values that the mask has already set to NaN. The other public functions are the small decisions
 * and environment settings the builder relies on, and it returns per-stage timings with the
 * request.
 */
#include "velmora_products/direct/render_request.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/operational_scales.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/direct/units.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/layers/contour_fill.hpp"

namespace velmora_products::direct {
namespace {

namespace vr = velmora_render;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::VerticalSelector;
using velmora_core::numeric::elapsed_ms;
using Clock = std::chrono::steady_clock;

// Bounds and defaults for the barb settings read from the environment; a missing or rejected value
// falls back to the default.
constexpr std::uint32_t kDefaultBarbWidth = 1;
constexpr std::uint32_t kMaxBarbWidth = 8;
constexpr double kDefaultBarbLength = 17.0;
constexpr double kMinBarbLength = 6.0;
constexpr double kMaxBarbLength = 48.0;

// Streamline style: 14 steps each way of 0.8 grid cells, ending below 2.5 kt.
constexpr std::size_t kStreamlineSteps = 14;
constexpr double kStreamlineStepCells = 0.8;
constexpr double kStreamlineMinSpeedKt = 2.5;
// The alpha of 72 out of 255 keeps streamlines translucent over the fill.
constexpr vr::Rgba kStreamlineColor{18, 24, 32, 72};

constexpr vr::Rgba kBlack{0, 0, 0, 255};

// The domain frame of direct maps: inset 5 px, black, 3 px, clipped, colour bar and titles in
// the frame.
constexpr std::int32_t kFrameInsetPx = 5;
constexpr std::uint32_t kFrameLineWidthPx = 3;

// Spread scale: the 99th percentile of the values, the eight blues.
constexpr double kSpreadPercentile = 0.99;
constexpr std::array<vr::Rgba, 8> kSpreadPalette = {{
    {0xf7, 0xfb, 0xff, 255},
    {0xde, 0xeb, 0xf7, 255},
    {0xc6, 0xdb, 0xef, 255},
    {0x9e, 0xca, 0xe1, 255},
    {0x6b, 0xae, 0xd6, 255},
    {0x31, 0x82, 0xbd, 255},
    {0x08, 0x51, 0x9c, 255},
    {0x08, 0x30, 0x6b, 255},
}};

// Slug fragments of severe-weather diagnostics.
constexpr std::array<std::string_view, 10> kSevereFragments = {"cape", "cin",   "stp",   "scp", "ehi",
                                                               "srh",  "shear", "lapse", "uh",  "helicity"};

// The first of p, 2p, 2.5p, 5p, 10p (p the power of ten at or below x) that is not below x.
double nice_ceiling(double x) noexcept {
  // p is the power of ten at or below x; for x = 0.37, log10 gives -0.43, which floors to -1, so p
  // = 0.1.
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  for (const double f : {1.0, 2.0, 2.5, 5.0}) {
    // For x = 0.37 the candidates are 0.1, 0.2, 0.25 and 0.5, and the first that is not below x is
    // 0.5.
    if (f * p >= x) return f * p;
  }
  // Reached only when 5p is still below x, as for x = 7.3 with p = 1, which yields 10.
  return 10.0 * p;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII capitals are changed, so the result does not depend on the locale; other bytes
    // pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

tl::expected<vr::request::Field2D, DirectError> render_field(const velmora_core::Field2D& field) {
  vr::request::LatLonGrid grid{field.grid().lat(), field.grid().lon(), field.grid().nx(), field.grid().ny()};
  // The grid's coordinates are copied into the renderer's own grid type, and make validates the
  // name, units, grid and values together.
  auto made = vr::request::Field2D::make(field.name(), field.units(), std::move(grid), field.values());
  if (!made) return tl::unexpected(DirectError::output(vr::to_string(made.error())));
  return std::move(*made);
}

const velmora_core::SelectedField2D* find_field(const FieldsBySelector& fields,
                                                const velmora_models::PlotRecipeField* slot) {
  // A recipe slot that is absent, or that has no selector, counts as "no field", the same as a
  // selector that was never loaded.
  if (slot == nullptr || !slot->selector) return nullptr;
  const auto it = fields.find(*slot->selector);
  return it == fields.end() ? nullptr : &it->second;
}

void set_nan_where(std::span<float> values, std::span<const std::uint8_t> mask) {
  // Sizes that differ leave the values untouched, so a mask from another grid is never applied
  // index by index.
  if (values.size() != mask.size()) return;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != 0) values[i] = std::numeric_limits<float>::quiet_NaN();
  }
}

// Below-ground mask of an isobaric fill (skipped quietly when its inputs are missing).
void apply_below_ground_mask(vr::MapRenderRequest& request, const velmora_core::SelectedField2D& filled,
                             const FieldsBySelector& fields) {
  // Only isobaric levels can lie below the ground, and the ground polygons need the projected x
  // and y of each grid point.
  if (filled.selector().vertical.kind() != VerticalSelector::Kind::IsobaricHpa || !request.projected_domain) return;
  const FieldSelector surface_pressure{CanonicalField::Pressure, VerticalSelector::surface(),
                                       FieldProduct::default_product()};
  const auto it = fields.find(surface_pressure);
  if (it == fields.end()) return;
  const auto& psfc = it->second;
  const std::size_t nx = psfc.grid().nx();
  const std::size_t ny = psfc.grid().ny();
  const auto& domain = *request.projected_domain;
  // Surface pressure supplies the grid size, and the projected domain must have exactly one x and
  // one y for each of its points; any mismatch skips the whole mask.
  if (nx < 2 || ny < 2 || domain.x.size() != nx * ny || domain.y.size() != nx * ny) return;
  if (psfc.values().size() != nx * ny) return;
  const std::vector<std::uint8_t> mask = velmora_products::common::below_ground_points(
      std::span<const float>(psfc.values()), static_cast<double>(filled.selector().vertical.value()), nx, ny);
  // A level that is above the ground everywhere changes nothing and adds no polygons.
  if (std::none_of(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; })) return;
  // The fill is cleared on the undilated mask; apply_polygon_fill runs after this step, so its
  // bands also stop at the ground.
  set_nan_where(request.field.values_mut(), mask);
  // The renderer traces an isoline through a cell from its finite edges even when a corner is
  // missing, so the contoured values are cleared one grid point further: every corner of a
  // ground cell (a cell with a masked corner, which the ground fill covers) is then missing and
  // no isoline or its label enters the ground.
  if (!request.contours.empty()) {
    const std::vector<std::uint8_t> contour_mask = dilate_mask(mask, nx, ny);
    for (auto& layer : request.contours) set_nan_where(layer.values, contour_mask);
  }
  for (auto& layer : request.wind_barbs) {
    // Barbs use the undilated mask, so only points that are actually below ground lose their barb.
    set_nan_where(layer.u, mask);
    set_nan_where(layer.v, mask);
  }
  // Streamlines too: a line is neither seeded nor traced where the level lies below the ground,
  // so no wind of the level is drawn across the ground fill.
  for (auto& layer : request.wind_streamlines) {
    set_nan_where(layer.u, mask);
    set_nan_where(layer.v, mask);
  }
  // The ground polygons are placed in projected coordinates and appended after any overlay
  // polygons already in the request.
  auto polygons = below_ground_polygons(mask, nx, ny, domain.x, domain.y);
  request.projected_overlay_polygons.insert(request.projected_overlay_polygons.end(),
                                            std::make_move_iterator(polygons.begin()),
                                            std::make_move_iterator(polygons.end()));
}

tl::expected<void, DirectError> apply_polygon_fill(vr::MapRenderRequest& request, std::uint64_t subdivisions) {
  // Without a projected domain no polygons can be placed, so the raster fill is left as it is.
  if (!request.projected_domain) return {};
  // A boxed colour bar keeps the scale's own bands, so the map shows the boxes' colours.
  if (subdivisions >= 2 && !request.colorbar_boxes) {
    // Each band is split into the requested number of sub-bands, so 2 or more gives finer colour
    // steps; 0 and 1 keep the scale unchanged.
    request.color_scale = vr::ColorScale::discrete(
        vr::densify_discrete_scale(request.color_scale.resolved_discrete(), static_cast<std::size_t>(subdivisions), 2));
  }
  auto geometry = vr::contour_fill::build_projected_contour_geometry_profile(request.field, *request.projected_domain,
                                                                             request.color_scale, {}, kBlack, 1);
  if (!geometry) return tl::unexpected(DirectError::output(vr::to_string(geometry.error())));
  for (auto& polygon : geometry->fill_polygons) {
    // Fill polygons and contour lines built from the field are moved into the request's projected
    // overlays, keeping each one's colour and role.
    request.projected_overlay_polygons.push_back({std::move(polygon.rings), polygon.color, polygon.role});
  }
  for (auto& line : geometry->contour_lines) {
    request.projected_lines.push_back({std::move(line.points), line.color, line.width, line.role});
  }
  // Once the bands are carried by polygons, the field is blanked so the raster fill does not paint
  // the same values a second time.
  for (float& v : request.field.values_mut()) v = std::numeric_limits<float>::quiet_NaN();
  return {};
}

}  // namespace

std::uint32_t barb_width_setting() {
  namespace settings = velmora_core::settings;
  constexpr std::string_view kVariable = "VELMORA_BARB_WIDTH";
  // Values outside 1 to kMaxBarbWidth, or values that cannot be read, leave the optional empty,
  // and the default width is used.
  const auto value = settings::held_whole_number(kVariable, 1, kMaxBarbWidth, std::to_string(kDefaultBarbWidth));
  return value ? static_cast<std::uint32_t>(*value) : kDefaultBarbWidth;
}

double barb_length_setting() {
  const auto value =
      velmora_core::settings::clamped_number("VELMORA_BARB_LENGTH_PX", 0.0, kMinBarbLength, kMaxBarbLength,
                                             velmora_core::text::format_float(kDefaultBarbLength));
  // The accepted range is kMinBarbLength to kMaxBarbLength pixels; any failure to read the value
  // gives the default length.
  return value.value_or(kDefaultBarbLength);
}

StreamlineSetting streamline_setting() {
  const auto value = velmora_core::settings::trimmed("VELMORA_WIND_STREAMLINES");
  // An unset variable means automatic, where build_render_request decides by the wind grid's
  // shape.
  if (!value) return StreamlineSetting::Automatic;
  // Matching ignores case, so "ON", "True" and "Force" are all accepted.
  const std::string word = lower_ascii(*value);
  for (const std::string_view on : {"1", "on", "yes", "true", "force"}) {
    if (word == on) return StreamlineSetting::On;
  }
  for (const std::string_view off : {"0", "no", "off", "false"}) {
    if (word == off) return StreamlineSetting::Off;
  }
  // An empty value and the words auto and automatic select automatic silently; any other word is
  // reported as invalid and then treated as automatic.
  if (!word.empty() && word != "auto" && word != "automatic")
    velmora_core::settings::name_invalid("VELMORA_WIND_STREAMLINES",
                                         *velmora_core::settings::text_even_empty("VELMORA_WIND_STREAMLINES"),
                                         "one of 1, on, yes, true, force, 0, no, off, false, auto", "auto");
  return StreamlineSetting::Automatic;
}

std::vector<float> wind_speed_knots(std::span<const float> u, std::span<const float> v) {
  // Only as many points as the shorter span holds are produced.
  const std::size_t n = std::min(u.size(), v.size());
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = u[i];
    const double b = v[i];
    // For example u = 3 and v = 4 give a magnitude of 5 m/s, which is then scaled to knots.
    out[i] = static_cast<float>(kKnotsPerMetrePerSecond * std::sqrt(a * a + b * b));
  }
  return out;
}

std::vector<float> components_to_knots(std::span<const float> values) {
  std::vector<float> out(values.begin(), values.end());
  for (float& x : out) x *= kKnotsPerMetrePerSecondF32;
  return out;
}

namespace {

// The wind layers' u and v in knots along the grid's axes, as the renderer takes them: a file's
// grid-relative winds and a regular latitude/longitude grid's east/north ones as they are;
// earth-relative winds (the flag of section 3 clear, or components made from a direction) on a
// projected or rotated latitude/longitude grid turned onto its x and y.
std::pair<std::vector<float>, std::vector<float>> wind_along_grid_knots(const velmora_core::SelectedField2D& u,
                                                                        const velmora_core::SelectedField2D& v) {
  std::vector<float> uk = components_to_knots(u.values());
  std::vector<float> vk = components_to_knots(v.values());
  // Stored values are returned unchanged, only scaled, when they are already grid-relative, when
  // there is no projection, or when u and v differ in length.
  if (u.uv_relative_to_grid() || !u.projection() || uk.size() != vk.size()) return {std::move(uk), std::move(vk)};
  const auto& projection = *u.projection();
  namespace gp = velmora_core::grid_projection;
  if (!std::holds_alternative<gp::LambertConformal>(projection) &&
      !std::holds_alternative<gp::PolarStereographic>(projection) &&
      !std::holds_alternative<gp::LatitudeLongitude>(projection))
    return {std::move(uk), std::move(vk)};
  const velmora_core::LatLonGrid& grid = u.grid();
  // A regular latitude/longitude grid's winds stay exactly as stored.
  if (std::holds_alternative<gp::LatitudeLongitude>(projection) && velmora_core::grid_rows_lie_on_parallels(grid))
    return {std::move(uk), std::move(vk)};
  for (std::size_t k = 0; k < uk.size(); ++k) {
    // A point whose axis angle cannot be found is treated as having angle 0 and is left unrotated.
    const double angle = velmora_core::grid_x_axis_angle_at(projection, grid, k).value_or(0.0);
    if (angle == 0.0) continue;
    const auto [ug, vg] = velmora_core::grid_relative_wind(uk[k], vk[k], angle);
    uk[k] = static_cast<float>(ug);
    vk[k] = static_cast<float>(vg);
  }
  return {std::move(uk), std::move(vk)};
}

}  // namespace

bool ensemble_overlays_suppressed(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) noexcept {
  // Only the standard deviation, minimum and maximum statistics suppress overlays; members, other
  // statistics and a missing selector keep them.
  if (!ensemble || ensemble->kind() != velmora_io::Earth2EnsembleSelector::Kind::Statistic) return false;
  const auto stat = ensemble->stat();
  return stat == velmora_io::Earth2EnsembleStat::Std || stat == velmora_io::Earth2EnsembleStat::Min ||
         stat == velmora_io::Earth2EnsembleStat::Max;
}

bool is_spread_product(const FieldSelector& selector) noexcept {
  const auto kind = selector.product.kind();
  return kind == FieldProduct::Kind::EnsembleStandardDeviation || kind == FieldProduct::Kind::EnsembleSpread;
}

bool fills_wind_speed(const velmora_models::PlotRecipe& recipe, const FieldSelector& filled) noexcept {
  // Two named slugs fill wind speed, and so does a Height-style recipe whose fill is geopotential
  // height; the caller also needs both barb fields to be loaded.
  return recipe.slug == "gefs_avg_mslp_10m_winds" || recipe.slug == "mslp_10m_winds" ||
         (recipe.style == velmora_models::RecipeStyle::Height && filled.field == CanonicalField::GeopotentialHeight);
}

bool direct_contour_only(const velmora_models::PlotRecipe& recipe, const FieldSelector& filled,
                         bool suppressed) noexcept {
  // A geopotential-height fill with no separate contour slot is drawn as contours of itself,
  // unless it is suppressed or shows spread.
  return recipe.contour == nullptr && !suppressed && filled.field == CanonicalField::GeopotentialHeight &&
         !is_spread_product(filled);
}

vr::ProductVisualMode visual_mode_for_direct_recipe(const velmora_models::PlotRecipe& recipe,
                                                    VerticalSelector::Kind level_kind, bool contour_only) {
  // The checks run in order, so contour-only wins over height style and isobaric levels, and those
  // in turn win over the slug test.
  if (contour_only) return vr::ProductVisualMode::OverlayAnalysis;
  if (recipe.style == velmora_models::RecipeStyle::Height || level_kind == VerticalSelector::Kind::IsobaricHpa) {
    return vr::ProductVisualMode::UpperAirAnalysis;
  }
  const std::string slug = lower_ascii(recipe.slug);
  for (const std::string_view fragment : kSevereFragments) {
    // This is a substring test on the lowercased slug, so for example "MLCAPE_Surface" matches
    // "cape".
    if (slug.find(fragment) != std::string::npos) return vr::ProductVisualMode::SevereDiagnostic;
  }
  return vr::ProductVisualMode::FilledMeteorology;
}

vr::DiscreteColorScale spread_color_scale(std::span<const float> values) {
  std::vector<double> finite;
  finite.reserve(values.size());
  for (const float v : values) {
    // Non-finite values are dropped and negative ones count as 0, so the top level is taken from
    // valid spread values only.
    if (std::isfinite(v)) finite.push_back(v < 0.0f ? 0.0 : static_cast<double>(v));
  }
  std::stable_sort(finite.begin(), finite.end());
  double top = 1.0;
  if (!finite.empty()) {
    // This is the nearest-rank 99th percentile: with 201 values the index is 200 x 0.99 = 198.
    const auto index = velmora_core::numeric::saturating_round<std::size_t>(static_cast<double>(finite.size() - 1) *
                                                                            kSpreadPercentile);
    top = index < finite.size() ? finite[index] : 1.0;
  }
  if (!std::isfinite(top) || top <= 0.0) top = 1.0;
  // For a percentile of 7.3 this gives max = 10, then seed = 0.625 and step = nice_ceiling(0.625)
  // = 1.
  double max = nice_ceiling(top);
  if (max <= 0.1) max = 0.1;
  double seed = max * 0.0625;
  if (!std::isfinite(seed) || seed <= 0.0) seed = 0.1;
  double step = nice_ceiling(seed);
  if (step <= 0.01) step = 0.01;
  vr::DiscreteColorScale scale;
  scale.levels.push_back(0.0);
  // The half-step margin admits max itself despite rounding in the repeated sums, so max = 10 with
  // step = 1 gives the levels 0, 1, ..., 10.
  const double limit = max + 0.5 * step - 1e-9 * step;
  // Repeated addition; bounded: step is at least max x 0.0625, so there are at most 18 levels.
  for (double level = step; level < limit; level += step) scale.levels.push_back(level);
  scale.colors.assign(kSpreadPalette.begin(), kSpreadPalette.end());
  // Values above the top level still take a colour through the Max extension.
  scale.extend = vr::ExtendMode::Max;
  return scale;
}

FrameFillOptions frame_fill_options(const vr::GeographicBounds& frame, bool contour_only) noexcept {
  FrameFillOptions options;
  // A global frame has no domain frame, and unless the map is contour-only its fill is densified;
  // other frames keep the defaults of FrameFillOptions.
  if (is_global_frame(frame)) {
    options.domain_frame = false;
    if (!contour_only) {
      options.fill_density = 8;
      options.fill_min_levels = 5;
      options.palette_factor = 8;
    }
  }
  return options;
}

std::optional<vr::ContourLayer> cached_contour_layer(const velmora_core::SelectedField2D& field,
                                                     DirectRenderCaches& caches) {
  // The layer is keyed by the field's selector and built from the field's current values only on a
  // cache miss; the counter is passed along for builds.
  return caches.contour_layers.get_or_compute(
      field.selector(),
      [&]() -> std::optional<vr::ContourLayer> {
        return velmora_presentation::operational_contour_layer_for_values(field, field.values());
      },
      caches.counters->contour_layer_builds);
}

std::vector<vr::ContourLayer> build_contour_layers(const velmora_models::PlotRecipe& recipe,
                                                   const FieldsBySelector& fields, DirectRenderCaches& caches) {
  std::vector<vr::ContourLayer> out;
  if (fields.empty()) return out;
  // Only the recipe's contour slot is read, so the result holds at most one layer.
  if (const auto* field = find_field(fields, recipe.contour)) {
    if (auto layer = cached_contour_layer(*field, caches)) out.push_back(std::move(*layer));
  }
  return out;
}

tl::expected<BuiltRenderRequest, DirectError> build_render_request(
    const velmora_models::PlotRecipe& recipe, const velmora_core::SelectedField2D& filled,
    const FieldsBySelector& fields, vr::ProjectedMap projected_map, const vr::GeographicBounds& frame,
    std::uint32_t width, std::uint32_t height, DirectRenderCaches& caches, std::uint8_t fill_mode,
    std::uint64_t fill_subdivisions, const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  BuiltRenderRequest built;
  const bool suppressed = ensemble_overlays_suppressed(ensemble);

  // 1. The filled field.
  auto clock = Clock::now();
  const auto* u_field = find_field(fields, recipe.barb_u);
  const auto* v_field = find_field(fields, recipe.barb_v);
  // Wind speed replaces the selected fill only when both barb components are loaded and overlays
  // are not suppressed.
  const bool speed_fill =
      !suppressed && u_field != nullptr && v_field != nullptr && fills_wind_speed(recipe, filled.selector());
  velmora_core::Field2D fill_core;
  if (speed_fill) {
    // The speed field takes the u component's grid and a name made from the recipe slug.
    auto speed = velmora_core::Field2D::make(recipe.slug + "_wind_speed", kWindSpeedFillUnits, u_field->grid(),
                                             wind_speed_knots(u_field->values(), v_field->values()));
    if (!speed) return tl::unexpected(DirectError::core(speed.error()));
    fill_core = std::move(*speed);
  } else {
    // Otherwise the selected field is converted for the recipe style and for any ensemble
    // selection.
    fill_core = convert_filled_field_with_ensemble(recipe.style, filled, ensemble);
  }
  auto fill = render_field(fill_core);
  if (!fill) return tl::unexpected(fill.error());
  built.field_prepare_ms = elapsed_ms(clock);

  // 2. Contour-only and visual mode.
  const bool contour_only = direct_contour_only(recipe, filled.selector(), suppressed);
  const auto mode = visual_mode_for_direct_recipe(recipe, filled.selector().vertical.kind(), contour_only);

  // 3. The base request.
  vr::MapRenderRequest request;
  Millis contour_ms = 0;
  if (contour_only) {
    clock = Clock::now();
    // A contour-only request starts with the filled field's own contour layer.
    request = vr::MapRenderRequest::contour_only(std::move(*fill));
    if (auto layer = cached_contour_layer(filled, caches)) request.contours.push_back(std::move(*layer));
    contour_ms += elapsed_ms(clock);
  } else {
    request.field = std::move(*fill);
    // Spread gets the data-driven blues scale whether it comes from an ensemble standard-deviation
    // statistic or from a spread product; only the operational scale has colour-bar boxes.
    if ((ensemble && ensemble->kind() == velmora_io::Earth2EnsembleSelector::Kind::Statistic &&
         ensemble->stat() == velmora_io::Earth2EnsembleStat::Std) ||
        is_spread_product(filled.selector())) {
      request.color_scale = vr::ColorScale::discrete(spread_color_scale(request.field.values()));
    } else {
      request.color_scale =
          vr::ColorScale::discrete(velmora_presentation::operational_fill_scale_for_recipe(recipe, filled));
      request.colorbar_boxes = velmora_presentation::operational_colorbar_boxes(recipe, filled);
    }
  }

  // 6. Settings of every request.
  request.visual_mode = mode;
  const FrameFillOptions options = frame_fill_options(frame, contour_only);
  request.fill_density = options.fill_density;
  request.fill_min_levels = options.fill_min_levels;
  request.palette_factor = options.palette_factor;
  if (options.domain_frame) {
    request.domain_frame = vr::DomainFrame{kFrameInsetPx, kBlack, kFrameLineWidthPx, true, true, true};
  } else {
    request.domain_frame.reset();
  }
  // Every style except dewpoint draws a smooth colour bar.
  request.colorbar_smooth = recipe.style != velmora_models::RecipeStyle::Dewpoint;
  request.title = velmora_presentation::static_title_with_suffix(recipe.title);
  request.width = width;
  request.height = height;
  request.chrome_scale = velmora_presentation::static_chrome_scale();
  request.supersample_factor = velmora_presentation::static_supersample_factor();
  request.sharpen = velmora_presentation::static_supersample_sharpen();
  // The masking and polygon steps later read request.projected_domain and do nothing without it,
  // so the projected map is applied before them.
  request.apply_projected_map(projected_map);

  // 7. Overlays.
  if (!suppressed) {
    clock = Clock::now();
    auto layers = build_contour_layers(recipe, fields, caches);
    if (contour_only) {
      // Contour layers are appended in the contour-only case, so the filled field's own layer
      // stays first.
      request.contours.insert(request.contours.end(), std::make_move_iterator(layers.begin()),
                              std::make_move_iterator(layers.end()));
    } else {
      request.contours = std::move(layers);
    }
    contour_ms += elapsed_ms(clock);

    clock = Clock::now();
    if (u_field != nullptr && v_field != nullptr) {
      // The streamline and barb caches share this key, built from the two component selectors and
      // the frame.
      const auto key = BarbStrideCacheKey::make(u_field->selector(), v_field->selector(), frame);
      const StreamlineSetting setting = streamline_setting();
      const bool streamlines =
          setting == StreamlineSetting::On ||
          (setting == StreamlineSetting::Automatic &&
           !velmora_presentation::rectilinear_latlon_mesh_for_inverse(u_field->grid().lat(), u_field->grid().lon()));
      if (streamlines) {
        request.wind_streamlines = caches.streamline_layers.get_or_compute(
            key,
            [&] {
              const auto [sx, sy] =
                  cached_streamline_strides(u_field->selector(), v_field->selector(), u_field->grid(), frame, caches);
              auto [u_kt, v_kt] = wind_along_grid_knots(*u_field, *v_field);
              vr::WindStreamlineLayer layer{
                  std::move(u_kt),
                  std::move(v_kt),
                  {sx, sy, kStreamlineSteps, kStreamlineStepCells, kStreamlineMinSpeedKt, kStreamlineColor, 1}};
              return std::vector<vr::WindStreamlineLayer>{std::move(layer)};
            },
            caches.counters->streamline_layer_builds);
      } else {
        request.wind_streamlines.clear();
      }
      request.wind_barbs = caches.barb_layers.get_or_compute(
          key,
          [&] {
            const auto [sx, sy] =
                cached_barb_strides(u_field->selector(), v_field->selector(), u_field->grid(), frame, caches);
            auto [u_kt, v_kt] = wind_along_grid_knots(*u_field, *v_field);
            vr::WindBarbLayer layer{std::move(u_kt), std::move(v_kt),
                                    vr::WindBarbStyle{sx, sy, kBlack, barb_width_setting(), barb_length_setting()}};
            return std::vector<vr::WindBarbLayer>{std::move(layer)};
          },
          caches.counters->barb_layer_builds);
    } else {
      // Without both components, no wind overlay is drawn, and none is left over from the
      // request's defaults.
      request.wind_streamlines.clear();
      request.wind_barbs.clear();
    }
    built.barb_prepare_ms = elapsed_ms(clock);
  }

  // 8 and 9. Below-ground mask and polygon fill.
  if (!contour_only && !suppressed) {
    clock = Clock::now();
    // The mask is applied before the polygon fill, so the fill polygons are traced from values
    // already cleared below the ground.
    apply_below_ground_mask(request, filled, fields);
    if (fill_mode == kPolygonFillMode) {
      if (auto done = apply_polygon_fill(request, fill_subdivisions); !done) return tl::unexpected(done.error());
    }
    // The ground and the filled bands reach a plate carree frame's edges past the turn.
    velmora_products::common::copy_overlay_polygons_round_the_turn(request);
    contour_ms += elapsed_ms(clock);
  }
  // Contour time adds up the contour-only layer, the overlay contour layers, and the masking and
  // polygon-fill work.
  built.contour_prepare_ms = contour_ms;
  built.request = std::move(request);
  return built;
}

}  // namespace velmora_products::direct
