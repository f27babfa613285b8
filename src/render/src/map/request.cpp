// The render request's constructors, builders and adders, and the tables of the product kinds.
#include "velmora_render/map/request.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora_render {
namespace {

using WK = WeatherProductKind;
using DK = DerivedProductKind;
using WP = WeatherPreset;

// Indexed by WeatherProductKind: title, preset, colour-bar tick step, aux flag (set for the
// ECAPE ratio kinds 6-11 and the experimental ECAPE kinds 39-42).
constexpr std::array<WeatherProductInfo, kWeatherProductKindCount> kWeatherKinds = {{
    {"SBCAPE", WP::Cape, 500.0, false},
    {"MLCAPE", WP::Cape, 500.0, false},
    {"MUCAPE", WP::Cape, 500.0, false},
    {"SBECAPE", WP::Cape, 500.0, false},
    {"MLECAPE", WP::Cape, 500.0, false},
    {"MUECAPE", WP::Cape, 500.0, false},
    {"SB ECAPE/DERIVED CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"ML ECAPE/DERIVED CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"MU ECAPE/DERIVED CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"SB ECAPE/NATIVE CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"ML ECAPE/NATIVE CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"MU ECAPE/NATIVE CAPE RATIO", WP::EcapeCapeRatio, 0.25, true},
    {"SBNCAPE", WP::Cape, 500.0, false},
    {"MLNCAPE", WP::Cape, 500.0, false},
    {"MUNCAPE", WP::Cape, 500.0, false},
    {"SBCIN", WP::Cin, 50.0, false},
    {"MLCIN", WP::Cin, 50.0, false},
    {"MUCIN", WP::Cin, 50.0, false},
    {"SBECIN", WP::Cin, 50.0, false},
    {"MLECIN", WP::Cin, 50.0, false},
    {"MUECIN", WP::Cin, 50.0, false},
    {"ECAPE CAPE", WP::Cape, 500.0, false},
    {"ECAPE CIN", WP::Cin, 50.0, false},
    {"LCL", WP::Lcl, 500.0, false},
    {"LFC", WP::Lfc, 500.0, false},
    {"EL", WP::El, 1000.0, false},
    {"ECAPE LFC", WP::Lfc, 500.0, false},
    {"ECAPE EL", WP::El, 1000.0, false},
    {"0-1 KM SRH", WP::Srh, 50.0, false},
    {"0-3 KM SRH", WP::Srh, 50.0, false},
    {"STP", WP::Stp, 1.0, false},
    {"STP (FIXED)", WP::Stp, 1.0, false},
    {"STP (EFFECTIVE)", WP::Stp, 1.0, false},
    {"SCP", WP::Scp, 1.0, false},
    {"EHI", WP::Ehi, 1.0, false},
    {"TEHI", WP::Stp, 1.0, false},
    {"TTS", WP::Stp, 1.0, false},
    {"VTP MOD", WP::Stp, 1.0, false},
    {"UH", WP::Uh, 20.0, false},
    {"ECAPE SCP (EXP)", WP::Scp, 1.0, true},
    {"ECAPE EHI 0-1 KM (EXP)", WP::Ehi, 1.0, true},
    {"ECAPE EHI 0-3 KM (EXP)", WP::Ehi, 1.0, true},
    {"ECAPE STP (EXP)", WP::Stp, 1.0, true},
}};
// Checks that the last enumerator plus one equals the count that sizes the table, so the rows line
// up with the enum up to its end.
static_assert(static_cast<std::size_t>(WK::EcapeStpExp) + 1 == kWeatherProductKindCount);
// Pins the positions that the aux-flag comment and the row order depend on; moving an enumerator
// breaks the build here instead of silently shifting titles and presets.
static_assert(static_cast<std::size_t>(WK::Uh) == 38 && static_cast<std::size_t>(WK::SbEcapeDerivedCapeRatio) == 6 &&
              static_cast<std::size_t>(WK::EcapeScpExp) == 39);

// Indexed by DerivedProductKind.
constexpr std::array<DerivedProductInfo, kDerivedProductKindCount> kDerivedKinds = {{
    {"LIFTED INDEX", DerivedScalePreset::LiftedIndex, ProductVisualMode::SevereDiagnostic, 2.0},
    {"700 MB TEMPERATURE ADVECTION", DerivedScalePreset::TemperatureAdvection, ProductVisualMode::UpperAirAnalysis,
     2.0},
    {"850 MB TEMPERATURE ADVECTION", DerivedScalePreset::TemperatureAdvection, ProductVisualMode::UpperAirAnalysis,
     2.0},
    {"0-1 KM BULK SHEAR", DerivedScalePreset::BulkShear, ProductVisualMode::SevereDiagnostic, 5.0},
    {"0-6 KM BULK SHEAR", DerivedScalePreset::BulkShear, ProductVisualMode::SevereDiagnostic, 5.0},
    {"APPARENT TEMPERATURE", DerivedScalePreset::ApparentTemperature, ProductVisualMode::FilledMeteorology, 5.0},
    {"HEAT INDEX", DerivedScalePreset::ApparentTemperature, ProductVisualMode::FilledMeteorology, 5.0},
    {"WIND CHILL", DerivedScalePreset::ApparentTemperature, ProductVisualMode::FilledMeteorology, 5.0},
}};
// The same end-of-enum check for the derived table.
static_assert(static_cast<std::size_t>(DK::WindChill) + 1 == kDerivedProductKindCount);

// The request every builder starts from: the declared defaults, the base field and the scale.
MapRenderRequest base_request(request::Field2D field, ColorScale scale) {
  // Starts from a default-constructed request, so every member the builders do not set keeps its
  // declared default.
  MapRenderRequest r;
  r.field = std::move(field);
  r.color_scale = std::move(scale);
  return r;
}

// Units are copied from the field, so the metadata stays valid after the field itself is moved
// into the request.
velmora_models::ProductKeyMetadata make_metadata(const char* title, const std::string& units,
                                                 std::optional<std::string> family_label) {
  velmora_models::ProductKeyMetadata m;
  m.title = title;
  m.units = units;
  m.family_label = std::move(family_label);
  return m;
}

}  // namespace

// An out-of-range kind is clamped to the last row; a cast value of 99, for example, yields the
// "ECAPE STP (EXP)" entry instead of reading past the table.
WeatherProductInfo weather_product_info(WeatherProductKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return kWeatherKinds[std::min(i, kWeatherKinds.size() - 1)];
}

// Same clamp: any index past the end returns the "WIND CHILL" row.
DerivedProductInfo derived_product_info(DerivedProductKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return kDerivedKinds[std::min(i, kDerivedKinds.size() - 1)];
}

// Accepts the pixels only if there is exactly one per grid cell; the product is computed with an
// overflow-checked multiply so a huge nx×ny cannot wrap to a small number. For example a 3×4 grid
// needs 12 pixels, and 11 or 13 gives InvalidGridShape{3, 4}.
tl::expected<RgbaGridField, VelmoraRenderError> RgbaGridField::make(request::LatLonGrid grid,
                                                                    std::vector<Rgba> pixels) {
  std::size_t cells = 0;
  if (__builtin_mul_overflow(grid.nx, grid.ny, &cells) || cells != pixels.size())
    return tl::unexpected(VelmoraRenderError(render_error::InvalidGridShape{grid.nx, grid.ny}));
  return RgbaGridField{std::move(grid), std::move(pixels)};
}

// A stride of 0 becomes 1; the u and v grids are not compared here, which add_wind_barbs does
// before calling.
WindBarbLayer WindBarbLayer::from_fields(const request::Field2D& u, const request::Field2D& v, WindBarbStyle style) {
  style.stride_x = std::max<std::size_t>(style.stride_x, 1);
  style.stride_y = std::max<std::size_t>(style.stride_y, 1);
  return WindBarbLayer{u.values(), v.values(), style};
}

bool same_grid(const request::LatLonGrid& a, const request::LatLonGrid& b) noexcept {
  // Vector equality compares element by element with float ==, so NaN never matches.
  return a.nx == b.nx && a.ny == b.ny && a.lats == b.lats && a.lons == b.lons;
}

// The fill scale has one fully transparent colour over the level range 0 to 1, with no extension
// and no colour bar, so the request is built around its overlay mode.
MapRenderRequest MapRenderRequest::contour_only(request::Field2D field) {
  DiscreteColorScale blank;
  blank.levels = {0.0, 1.0};
  blank.colors = {Rgba{0, 0, 0, 0}};
  blank.extend = ExtendMode::Neither;
  MapRenderRequest r = base_request(std::move(field), ColorScale::discrete(std::move(blank)));
  r.visual_mode = ProductVisualMode::OverlayAnalysis;
  r.show_colorbar = false;
  r.fill_density = 8;
  r.fill_min_levels = 5;
  r.palette_factor = 8;
  return r;
}

// Levels and palette colours are stored as given; their counts are not checked against each other
// here.
MapRenderRequest MapRenderRequest::for_palette_fill(request::Field2D field, WeatherPalette palette,
                                                    std::vector<double> levels, ExtendMode extend) {
  DiscreteColorScale s;
  s.levels = std::move(levels);
  s.colors = weather_palette(palette);
  s.extend = extend;
  MapRenderRequest r = base_request(std::move(field), ColorScale::discrete(std::move(s)));
  r.visual_mode = ProductVisualMode::FilledMeteorology;
  return r;
}

MapRenderRequest MapRenderRequest::for_weather_product(request::Field2D field, WeatherProductKind kind) {
  const WeatherProductInfo info = weather_product_info(kind);
  // The metadata is built before the field is moved into the request, because it reads
  // field.units() and the field is empty after the move.
  auto metadata = make_metadata(info.title, field.units(), std::nullopt);
  MapRenderRequest r = base_request(std::move(field), ColorScale::preset(info.preset));
  r.title = info.title;
  r.product_metadata = std::move(metadata);
  r.aux_text = std::string();
  r.tick_step = info.tick_step;
  r.aux_flag = info.aux_flag;
  // The visual mode is fixed for every weather kind; only derived kinds take their mode from the
  // table.
  r.visual_mode = ProductVisualMode::SevereDiagnostic;
  return r;
}

MapRenderRequest MapRenderRequest::for_derived_product(request::Field2D field, DerivedProductKind kind) {
  const DerivedProductInfo info = derived_product_info(kind);
  // Same order as for weather products: read the units before the move. Derived products are
  // tagged with the family label "derived".
  auto metadata = make_metadata(info.title, field.units(), std::string("derived"));
  // Derived kinds build a discrete scale from their preset, whereas weather kinds use the preset
  // colour scale.
  MapRenderRequest r = base_request(std::move(field), ColorScale::discrete(scale(info.preset)));
  r.title = info.title;
  r.product_metadata = std::move(metadata);
  r.aux_text = std::string();
  r.tick_step = info.tick_step;
  r.visual_mode = info.visual_mode;
  return r;
}

// The overlay must lie on exactly the base field's grid. On a mismatch the request is left
// unchanged and the error is tagged "contour"; on success a reference to this request is returned,
// so calls can be chained through the expected.
tl::expected<std::reference_wrapper<MapRenderRequest>, VelmoraRenderError> MapRenderRequest::add_contour_field(
    const request::Field2D& other, std::vector<double> levels, ContourStyle style) {
  if (!same_grid(other.grid(), field.grid()))
    return tl::unexpected(VelmoraRenderError(render_error::OverlayGridMismatch{"contour"}));
  contours.push_back(ContourLayer{other.values(), std::move(levels), style});
  return std::ref(*this);
}

// Checks u against the base grid, then v, then u against v. The first failing check decides the
// tag in the error, and nothing is added unless all three pass.
tl::expected<std::reference_wrapper<MapRenderRequest>, VelmoraRenderError> MapRenderRequest::add_wind_barbs(
    const request::Field2D& u, const request::Field2D& v, WindBarbStyle style) {
  if (!same_grid(u.grid(), field.grid()))
    return tl::unexpected(VelmoraRenderError(render_error::OverlayGridMismatch{"wind_barb_u"}));
  if (!same_grid(v.grid(), field.grid()))
    return tl::unexpected(VelmoraRenderError(render_error::OverlayGridMismatch{"wind_barb_v"}));
  if (!same_grid(u.grid(), v.grid()))
    return tl::unexpected(VelmoraRenderError(render_error::OverlayGridMismatch{"wind_barb_uv"}));
  wind_barbs.push_back(WindBarbLayer::from_fields(u, v, style));
  return std::ref(*this);
}

// Replaces any RGBA layer set earlier.
MapRenderRequest& MapRenderRequest::set_rgba_grid(RgbaGridField layer) {
  rgba_grid = std::move(layer);
  return *this;
}

// Assignment, not append: line and polygon overlays already on the request are replaced by the
// map's.
MapRenderRequest& MapRenderRequest::apply_projected_map(const ProjectedMap& map) {
  projected_domain = ProjectedDomain{map.projector, map.x, map.y, map.extent};
  projected_lines = map.line_overlays;
  projected_polygons = map.polygon_fills;
  projection = map.inverse_raster;
  return *this;
}

}  // namespace velmora_render
