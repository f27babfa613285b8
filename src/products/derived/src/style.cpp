// The styled render request of one light derived recipe, the wind barbs of the theta-e map, the
// native contour fill, and the title, token and file-name helpers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "messages.hpp"
#include "style_tables.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/time_labels.hpp"
#include "velmora_products/common/below_ground.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/layers/contour_fill.hpp"

namespace velmora_products::derived {
namespace {

using velmora_core::messages::format_message;
using K = vr::WeatherProductKind;

// Fallback dataset token for WrfGdex titles when no product override yields one.
constexpr std::string_view kDefaultWrfToken = "d612005";
// Passed through dataset_token_from_product when titling WrfGdex maps, so its prefix before the
// first '_' or '-' becomes the title token.
constexpr std::string_view kDefaultWrfProduct = "d612005-hist2d";

// Barbs of the theta-e map: one barb per about 30 visible columns and 18 visible rows.
constexpr double kBarbColumns = 30.0;
constexpr double kBarbRows = 18.0;
// Drawn length of each barb in pixels.
constexpr double kBarbLengthPx = 20.0;

// Names the missing member and the recipe's slug in an input error.
DerivedError field_not_computed(std::string_view member, DerivedRecipe recipe) {
  return DerivedError::input(format_message<DerivedMessage::FieldNotComputed>(member, slug(recipe)));
}

// Maps the CAPE, SRH, STP, SCP and EHI kinds to a renderer preset; every other kind gets nullopt.
// weather_kind_mask reads the same mapping, so a mask value implies a preset exists.
std::optional<vr::WeatherPreset> mask_preset(K kind) {
  switch (kind) {
    case K::SbCape:
    case K::MlCape:
    case K::MuCape:
    case K::SbEcape:
    case K::MlEcape:
    case K::MuEcape:
    case K::SbNcape:
    case K::MlNcape:
    case K::MuNcape:
    case K::EcapeCape: return vr::WeatherPreset::Cape;
    case K::Srh0To1Km:
    case K::Srh0To3Km: return vr::WeatherPreset::Srh;
    case K::Stp:
    case K::StpFixed:
    case K::StpEffective: return vr::WeatherPreset::Stp;
    case K::Scp: return vr::WeatherPreset::Scp;
    case K::Ehi: return vr::WeatherPreset::Ehi;
    default: return std::nullopt;
  }
}

// For example, 100 visible columns over 30 per barb gives 3.33, rounds to 3 and stays at the
// lowest bound of 3. Also 1000 columns gives 33, and 500 rows over 18 gives 27.8, which rounds to
// 28.
std::size_t rounded_stride(double visible, double per_barb, std::size_t lowest, std::size_t highest) {
  // Halves away from zero, saturated into the size range, then clamped.
  return std::clamp(velmora_core::numeric::saturating_round<std::size_t>(visible / per_barb), lowest, highest);
}

// The builder of a row: the styled field and its request.
tl::expected<std::pair<vr::request::Field2D, vr::MapRenderRequest>, DerivedError> build_styled_request(
    const DerivedStyleRow& row, const velmora_core::LatLonGrid& grid, std::span<const double> values) {
  // Fails only when the render field cannot be built from the grid and values.
  auto field = core_field(row.recipe, row.units, grid, values);
  if (!field) return tl::unexpected(std::move(field.error()));
  // Copied before the field is moved into the request, so the caller keeps the unstyled values
  // even after contour fill alters the request's copy.
  vr::request::Field2D kept = *field;
  vr::MapRenderRequest request;
  switch (row.builder) {
    case DerivedStyleBuilder::Weather: {
      request = vr::MapRenderRequest::for_weather_product(std::move(*field), row.weather_kind);
      request.visual_mode = row.visual_mode;
      // Kinds with a mask threshold swap in their preset's discrete scale with that threshold set.
      // Other kinds keep the scale that for_weather_product chose.
      if (const auto mask = weather_kind_mask(row.weather_kind)) {
        vr::DiscreteColorScale scale = vr::scale(*mask_preset(row.weather_kind));
        scale.threshold = *mask;
        request.color_scale = vr::ColorScale::discrete(std::move(scale));
      }
      break;
    }
    case DerivedStyleBuilder::Palette:
      request = vr::MapRenderRequest::for_palette_fill(std::move(*field), row.palette,
                                                       range_step(row.start, row.stop, row.step), row.extend);
      request.visual_mode = row.visual_mode;
      request.tick_step = row.label_step;
      break;
    case DerivedStyleBuilder::Custom: {
      // The palette fill is built with no levels and then overridden by a discrete scale from the
      // row's range and explicit colour list.
      request = vr::MapRenderRequest::for_palette_fill(std::move(*field), row.palette, {}, row.extend);
      vr::DiscreteColorScale scale;
      scale.levels = range_step(row.start, row.stop, row.step);
      scale.colors = style_colors(row.colors);
      scale.extend = row.extend;
      request.color_scale = vr::ColorScale::discrete(std::move(scale));
      request.tick_step = row.label_step;
      request.visual_mode = row.visual_mode;
      break;
    }
    // Ignores the row's range, step and visual mode, using the fixed surface temperature scale
    // with ticks every 5.
    case DerivedStyleBuilder::Scale:
      request = vr::MapRenderRequest::for_palette_fill(std::move(*field), row.palette, {}, row.extend);
      request.color_scale = surface_temperature_scale_c();
      request.tick_step = 5.0;
      request.visual_mode = vr::ProductVisualMode::FilledMeteorology;
      break;
    // The renderer's preset for the derived product kind supplies the scale.
    case DerivedStyleBuilder::Style:
      request = vr::MapRenderRequest::for_derived_product(std::move(*field), row.derived_kind);
      request.visual_mode = row.visual_mode;
      request.tick_step = row.label_step;
      break;
    // 71 levels from 3.0 upward by 0.1 reach about 10.0, with floating-point drift from the
    // repeated additions. The row's palette and range are ignored.
    case DerivedStyleBuilder::Lapse: {
      std::vector<double> levels;
      levels.reserve(71);
      double level = 3.0;
      for (int i = 0; i < 71; ++i, level += 0.1) levels.push_back(level);
      request = vr::MapRenderRequest::for_palette_fill(std::move(*field), vr::WeatherPalette::LapseRate,
                                                       std::move(levels), vr::ExtendMode::Both);
      request.visual_mode = vr::ProductVisualMode::SevereDiagnostic;
      request.tick_step = 1.0;
      break;
    }
  }
  return std::pair{std::move(kept), std::move(request)};
}

}  // namespace

// Each double is narrowed to float. Any failure of Field2D::make is reported as an invalid grid
// shape with the grid's nx and ny, whatever its cause.
tl::expected<vr::request::Field2D, DerivedError> core_field(DerivedRecipe recipe, std::string_view units,
                                                            const velmora_core::LatLonGrid& grid,
                                                            std::span<const double> values) {
  std::vector<float> narrowed(values.begin(), values.end());
  vr::request::LatLonGrid render_grid{grid.lat(), grid.lon(), grid.nx(), grid.ny()};
  auto field =
      vr::request::Field2D::make(std::string(slug(recipe)), units, std::move(render_grid), std::move(narrowed));
  if (!field)
    return tl::unexpected(DerivedError::core(velmora_core::VelmoraError::invalid_grid_shape(grid.nx(), grid.ny())));
  return std::move(*field);
}

// The span views the member's own vector, so it is valid only while that optional keeps its value.
tl::expected<std::span<const double>, DerivedError> required_values(const std::optional<std::vector<double>>& member,
                                                                    DerivedRecipe recipe, std::string_view key) {
  if (!member) return tl::unexpected(field_not_computed(key, recipe));
  return std::span<const double>(*member);
}

// Linear search returning the first row for the recipe, or nullptr when the recipe has no style
// row.
const DerivedStyleRow* derived_style_row(DerivedRecipe recipe) noexcept {
  for (const DerivedStyleRow& row : derived_style_rows())
    if (row.recipe == recipe) return &row;
  return nullptr;
}

// Mask thresholds per preset: CAPE 250, SRH 100, EHI 0.5, and 1.0 for STP and SCP. Kinds with no
// preset have no mask.
std::optional<double> weather_kind_mask(vr::WeatherProductKind kind) noexcept {
  const auto preset = mask_preset(kind);
  if (!preset) return std::nullopt;
  switch (*preset) {
    case vr::WeatherPreset::Cape: return 250.0;
    case vr::WeatherPreset::Srh: return 100.0;
    case vr::WeatherPreset::Ehi: return 0.5;
    default: return 1.0;  // Stp, Scp
  }
}

// Produces the levels from start up to, but excluding, stop. For example, (0, 41, 2) gives 0, 2,
// ..., 40 (21 values) and (0, 2501, 100) gives 0 through 2500 (26 values). Non-finite input or a
// step that is not positive gives an empty list.
std::vector<double> range_step(double start, double stop, double step) {
  std::vector<double> out;
  if (!(std::isfinite(start) && std::isfinite(stop) && std::isfinite(step) && step > 0.0)) return out;
  // The 1e-9 * step margin keeps a value that reaches stop only through rounding out of the list.
  for (double v = start; v < stop - 1e-9 * step; v += step) {
    // Stops a loop that would never end when adding step no longer changes v.
    if (!out.empty() && v == out.back()) break;  // a step too small to move the value
    out.push_back(v);
  }
  return out;
}

// Finds the bounding box in grid columns and rows of the points whose projected x, y fall inside
// the frame extent. Its size sets the barb strides, so barb density follows the visible part of
// the grid. With no visible point or an empty grid, the full nx and ny (at least 1) are used.
vr::WindBarbLayer surface_wind_barb_layer(std::size_t nx, std::size_t ny, const vr::FrameExtent& extent,
                                          std::span<const double> x, std::span<const double> y, std::vector<float> u_kt,
                                          std::vector<float> v_kt) {
  std::size_t visible_columns = std::max<std::size_t>(nx, 1), visible_rows = std::max<std::size_t>(ny, 1);
  if (nx > 0 && ny > 0) {
    std::size_t min_col = nx, max_col = 0, min_row = ny, max_row = 0;
    bool any = false;
    for (std::size_t i = 0; i < ny; ++i) {
      for (std::size_t j = 0; j < nx; ++j) {
        const std::size_t c = i * nx + j;
        // Points beyond the coordinate arrays are skipped, not read.
        if (c >= x.size() || c >= y.size()) continue;
        const double px = x[c], py = y[c];
        if (!(extent.x_min <= px && px <= extent.x_max && extent.y_min <= py && py <= extent.y_max)) continue;
        any = true;
        min_col = std::min(min_col, j);
        max_col = std::max(max_col, j);
        min_row = std::min(min_row, i);
        max_row = std::max(max_row, i);
      }
    }
    if (any) {
      visible_columns = max_col - min_col + 1;
      visible_rows = max_row - min_row + 1;
    }
  }
  vr::WindBarbLayer layer;
  layer.u = std::move(u_kt);
  layer.v = std::move(v_kt);
  layer.style.color = vr::Rgba{0, 0, 0, 255};
  layer.style.width = 1;
  // Stride bounds are 3 to 128 columns and 3 to 96 rows.
  layer.style.stride_x = rounded_stride(static_cast<double>(visible_columns), kBarbColumns, 3, 128);
  layer.style.stride_y = rounded_stride(static_cast<double>(visible_rows), kBarbRows, 3, 96);
  layer.style.length_px = kBarbLengthPx;
  return layer;
}

// Takes the prefix up to the first '_' or '-', or the whole string when there is neither. It must
// be 'd' followed by one or more digits. For example, "d42_hist" gives "d42", while "dx1" and "d"
// give nullopt.
std::optional<std::string> dataset_token_from_product(std::string_view product) {
  const std::size_t cut = product.find_first_of("_-");
  const std::string_view prefix = product.substr(0, cut);
  if (prefix.size() < 2 || prefix.front() != 'd') return std::nullopt;
  if (!std::all_of(prefix.begin() + 1, prefix.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(prefix);
}

// For WrfGdex, a local NetCDF override (matched ignoring ASCII case) gives the plain title.
// Otherwise a token from the surface override, then the pressure override, then the default is
// appended in parentheses. AIFS ensemble members append their label.
std::string derived_title_for_request(const DerivedBatchRequest& request, std::string_view title) {
  using velmora_presentation::static_title_with_suffix;
  if (request.model == velmora_core::ModelId::WrfGdex) {
    const auto local = [](const std::optional<std::string>& product) {
      return product && velmora_core::text::equals_ignore_ascii_case(*product, "local_wrf_netcdf");
    };
    if (local(request.surface_product_override) || local(request.pressure_product_override))
      return static_title_with_suffix(title);
    std::optional<std::string> token;
    if (request.surface_product_override) token = dataset_token_from_product(*request.surface_product_override);
    if (!token && request.pressure_product_override)
      token = dataset_token_from_product(*request.pressure_product_override);
    return static_title_with_suffix(std::string(title) + " (" + token.value_or(std::string(kDefaultWrfToken)) + ")");
  }
  if (request.model == velmora_core::ModelId::Aifs && request.ensemble)
    return static_title_with_suffix(std::string(title) + " (" + request.ensemble->label() + ")");
  return static_title_with_suffix(title);
}

// Appends "_" plus the ensemble slug, then "_" plus the cleaned tag. ASCII capitals are lowered,
// and [a-z0-9._-] is kept. Unicode whitespace becomes '_', and everything else is dropped. The
// result is trimmed of leading and trailing '_', '-' and '.'. For example, " My Run! " becomes
// "_my_run_", then "my_run", giving "_my_run".
std::string derived_output_suffix(const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble,
                                  const std::optional<std::string>& tag) {
  std::string out;
  if (ensemble) out += "_" + ensemble->filename_slug();
  if (!tag) return out;
  std::string cleaned;
  const std::string_view text = *tag;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    const auto code_point = velmora_core::text::decode_utf8(text, next);
    // Advancing one byte resynchronises decoding after a bad sequence.
    if (!code_point) {  // an invalid byte is dropped
      ++i;
      continue;
    }
    const char32_t c = *code_point;
    i = next;
    if (c >= 'A' && c <= 'Z')
      cleaned.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
      cleaned.push_back(static_cast<char>(c));
    else if (velmora_core::text::is_unicode_whitespace(c))
      cleaned.push_back('_');
  }
  const std::size_t first = cleaned.find_first_not_of("_-.");
  // A tag with nothing left after trimming adds nothing.
  if (first == std::string::npos) return out;
  const std::size_t last = cleaned.find_last_not_of("_-.");
  out += "_" + cleaned.substr(first, last - first + 1);
  return out;
}

// Mode 2, or a request with no projected domain, leaves the request untouched and returns a zero
// profile. Recipes with a native config use it. Others are contoured only in mode 3, using the
// request's tick step and resolved discrete scale, with no contour levels and a black width-1
// line.
tl::expected<NativeContourFillProfile, DerivedError> maybe_apply_native_contour_fill_for_mode_profiled(
    DerivedRecipe recipe, vr::MapRenderRequest& request, std::uint8_t contour_mode, std::uint64_t contour_density) {
  const auto start = std::chrono::steady_clock::now();
  NativeContourFillProfile profile{};
  if (contour_mode == 2 || !request.projected_domain) return profile;
  std::optional<NativeContourProductConfig> style = native_contour_product_config(recipe);
  if (!style) {
    if (contour_mode != 3) return profile;
    style = NativeContourProductConfig{
        request.tick_step, request.color_scale.resolved_discrete(), {}, vr::Rgba{0, 0, 0, 255}, 1};
  }
  vr::DiscreteColorScale fill = style->fill_scale;
  // A density of 0 or 1 keeps the config's scale as it is.
  if (contour_density > 1) fill = vr::densify_discrete_scale(fill, static_cast<std::size_t>(contour_density), 2);
  request.color_scale = vr::ColorScale::discrete(std::move(fill));
  // A label step that tests false leaves the request's tick step.
  if (style->label_step) request.tick_step = style->label_step;
  auto geometry = vr::contour_fill::build_projected_contour_geometry_profile(
      request.field, *request.projected_domain, request.color_scale, style->contour_levels, style->contour_color,
      style->contour_width);
  if (!geometry) return tl::unexpected(DerivedError::render(vr::to_string(geometry.error())));
  for (auto& polygon : geometry->fill_polygons)
    request.projected_overlay_polygons.push_back({std::move(polygon.rings), polygon.color, polygon.role});
  for (auto& line : geometry->contour_lines)
    request.projected_lines.push_back({std::move(line.points), line.color, line.width, line.role});
  // Once the geometry has been built from it, every field value becomes quiet NaN, leaving the
  // appended polygons and lines as the field's drawn content.
  for (float& value : request.field.values_mut()) value = std::numeric_limits<float>::quiet_NaN();
  // The total time since entry, followed by the geometry builder's per-stage times.
  profile = {velmora_core::numeric::elapsed_ms(start),
             geometry->grid_ms,
             geometry->field_ms,
             geometry->fill_topology_ms,
             geometry->fill_polygons_ms,
             geometry->isolines_ms,
             geometry->isoline_polylines_ms};
  return profile;
}

namespace {

// The ground of the level a recipe's map shows, where the computation leaves one out.
const std::optional<std::vector<double>>* below_ground_member(DerivedRecipe recipe,
                                                              const DerivedComputedFields& fields) noexcept {
  switch (recipe) {
    case DerivedRecipe::TemperatureAdvection700mb: return &fields.below_ground_700mb;
    case DerivedRecipe::TemperatureAdvection850mb: return &fields.below_ground_850mb;
    default: return nullptr;
  }
}

}  // namespace

// Heavy recipes are refused because they must render cropped. A light recipe gets its style row
// and values, a styled request, fixed sizing and frame, titles and subtitles, projected overlays
// and a below-ground mask. It also gets an optional native contour fill, plus wind barbs for the
// theta-e map.
tl::expected<DerivedRenderArtifact, DerivedError> build_render_artifact_with_contour_mode(
    DerivedRecipe recipe, const velmora_core::LatLonGrid& grid, const vr::ProjectedMap& map, std::string_view run_date,
    std::uint8_t cycle_hour, std::uint16_t forecast_hour, velmora_core::SourceId source, velmora_core::ModelId model,
    std::uint32_t width, std::uint32_t height, const DerivedComputedFields& fields, std::uint8_t contour_mode,
    std::uint64_t contour_density) {
  if (is_heavy(recipe))
    return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::HeavyMustRenderCropped>(slug(recipe))));
  const DerivedStyleRow* row = derived_style_row(recipe);
  // A recipe with no style row is reported as a field not computed, with "?" as the member name.
  if (!row) return tl::unexpected(field_not_computed("?", recipe));
  // The row's member index selects, through kMembers, which optional vector of fields holds this
  // recipe's values.
  const auto& member = DerivedComputedFields::kMembers[row->member];
  auto values = required_values(fields.*(member.member), recipe, member.name);
  if (!values) return tl::unexpected(std::move(values.error()));

  auto built = build_styled_request(*row, grid, *values);
  if (!built) return tl::unexpected(std::move(built.error()));
  auto& [field, request] = *built;
  request.width = width;
  request.height = height;
  request.chrome_scale = velmora_presentation::static_chrome_scale();
  request.supersample_factor = velmora_presentation::static_supersample_factor();
  request.sharpen = velmora_presentation::static_supersample_sharpen();
  request.domain_frame = vr::DomainFrame{5, vr::Rgba{0, 0, 0, 255}, 3, true, true, true};

  // WrfGdex maps take their token from the fixed product name, not from the request's product
  // overrides as derived_title_for_request does.
  if (model == velmora_core::ModelId::WrfGdex) {
    const std::string token = dataset_token_from_product(kDefaultWrfProduct).value_or(std::string(kDefaultWrfToken));
    request.title = velmora_presentation::static_title_with_suffix(std::string(row->map_title) + " (" + token + ")");
  } else {
    request.title = velmora_presentation::static_title_with_suffix(row->map_title);
  }
  // For example, forecast hour 6 gives the lead label "F006".
  const std::string lead = "F" + velmora_core::text::zero_pad(forecast_hour, 3);
  request.subtitle_left =
      velmora_presentation::model_time_subtitle_with_lead_label(model, run_date, cycle_hour, forecast_hour, lead);
  request.subtitle_right = "source: " + std::string(velmora_core::slug(source));
  request.projected_domain = map.domain();
  request.projected_lines = map.line_overlays;
  request.projected_polygons = map.polygon_fills;
  // The ground under the level of an advection map, painted as the isobaric maps paint it.
  if (const std::optional<std::vector<double>>* ground = below_ground_member(recipe, fields); ground && *ground) {
    std::vector<std::uint8_t> mask((*ground)->size());
    for (std::size_t p = 0; p < mask.size(); ++p) mask[p] = (**ground)[p] != 0.0 ? 1 : 0;
    auto polygons = common::below_ground_polygons(mask, grid.nx(), grid.ny(), map.x, map.y);
    request.projected_overlay_polygons.insert(request.projected_overlay_polygons.end(),
                                              std::make_move_iterator(polygons.begin()),
                                              std::make_move_iterator(polygons.end()));
  }

  // Runs after the overlays are set, so its polygons and lines are appended after the map's own.
  auto fill = maybe_apply_native_contour_fill_for_mode_profiled(recipe, request, contour_mode, contour_density);
  if (!fill) return tl::unexpected(std::move(fill.error()));

  // U is converted from m/s to knots here, while computed_surface_v10 supplies V and may fail.
  if (recipe == DerivedRecipe::ThetaE2m10mWinds) {
    if (!fields.surface_u10_ms) return tl::unexpected(field_not_computed("surface_u10_ms", recipe));
    std::vector<float> u_kt;
    u_kt.reserve(fields.surface_u10_ms->size());
    for (double u : *fields.surface_u10_ms) u_kt.push_back(static_cast<float>(u * kKnotsPerMs));
    auto v_kt = computed_surface_v10(fields);
    if (!v_kt) return tl::unexpected(std::move(v_kt.error()));
    request.wind_barbs.push_back(
        surface_wind_barb_layer(grid.nx(), grid.ny(), map.extent, map.x, map.y, std::move(u_kt), std::move(*v_kt)));
  }
  // The artifact keeps the copy made before styling, so contour fill's NaN values do not reach it.
  return DerivedRenderArtifact{std::move(request), std::string(slug(recipe)), std::string(row->map_title),
                               std::move(field)};
}

}  // namespace velmora_products::derived
