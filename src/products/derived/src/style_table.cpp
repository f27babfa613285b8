// The styles of the 29 light derived recipes, the explicit colour lists, the surface
// temperature scale and the native contour fill configs.
#include <array>

#include "style_tables.hpp"

namespace velmora_products::derived {
namespace {

using D = DerivedRecipe;
using B = DerivedStyleBuilder;
using K = vr::WeatherProductKind;
using DK = vr::DerivedProductKind;
using P = vr::WeatherPalette;
using C = DerivedColorList;
using E = vr::ExtendMode;
using V = vr::ProductVisualMode;

// Member indices of DerivedComputedFields::kMembers.
constexpr std::size_t kSbcape = 0, kSbcin = 1, kSblcl = 2, kMlcape = 3, kMlcin = 4, kMucape = 5, kMucin = 6, kDcape = 7,
                      kThetaE = 8, kVpd = 9, kDewpointDepression = 10, kWetbulb = 11, kFireWeather = 12, kApparent = 13,
                      kHeatIndex = 14, kWindChill = 15, kLiftedIndex = 18, kLapse700500 = 19, kLapse03 = 20,
                      kShear01 = 21, kShear06 = 22, kSrh01 = 23, kSrh03 = 24, kEhi01 = 25, kEhi03 = 26, kStp = 27,
                      kScp = 28, kAdvection700 = 29, kAdvection850 = 30;

// Rows for the Weather builder. The renderer kind supplies the scale, and the derived kind,
// palette, colour list and range fields are unused placeholders. Step becomes the tick step.
constexpr DerivedStyleRow weather(D recipe, std::size_t member, std::string_view units, K kind, double step,
                                  std::string_view title) {
  return {recipe, member, B::Weather, units,      kind, DK::ApparentTemperature, P::Cape, C::None,
          0,      0,      0,          E::Neither, step, V::SevereDiagnostic,     title};
}
// level_step feeds range_step(start, stop, level_step) for the fill levels, while step is the tick
// step.
constexpr DerivedStyleRow palette(D recipe, std::size_t member, std::string_view units, P p, double start, double stop,
                                  double level_step, E extend, double step, V mode, std::string_view title) {
  return {recipe,     member, B::Palette, units, K::SbCape, DK::ApparentTemperature, p, C::None, start, stop,
          level_step, extend, step,       mode,  title};
}
// The colour list should supply one colour per fill level. For example, DCAPE's range 0..2501 by
// 100 gives 26 levels against a 16-colour list.
constexpr DerivedStyleRow custom(D recipe, std::size_t member, std::string_view units, C colors, double start,
                                 double stop, double level_step, E extend, double step, V mode,
                                 std::string_view title) {
  return {recipe,     member, B::Custom, units, K::SbCape, DK::ApparentTemperature, P::Cape, colors, start, stop,
          level_step, extend, step,      mode,  title};
}
// Used for the Scale and Lapse builders, which build their own levels, so the range fields stay
// zero.
constexpr DerivedStyleRow other(D recipe, std::size_t member, B builder, std::string_view units, P p, E extend,
                                double step, V mode, std::string_view title) {
  return {recipe, member, builder, units, K::SbCape, DK::ApparentTemperature, p, C::None, 0, 0,
          0,      extend, step,    mode,  title};
}
// The renderer's derived product of a kind: its preset scale and tick step.
constexpr DerivedStyleRow preset(D recipe, std::size_t member, std::string_view units, DK kind, double step, V mode,
                                 std::string_view title) {
  // The Style builder takes scale and levels from the renderer's derived product kind. The
  // Diverging palette and Both extend are placeholders it does not read.
  return {recipe, member, B::Style, units, K::SbCape, kind, P::Diverging, C::None, 0, 0, 0, E::Both, step, mode, title};
}

// Each stop lies one past the last wanted level because range_step excludes stop. For example,
// 280..381 by 4 gives 280 through 380.
constexpr std::array<DerivedStyleRow, 29> kStyles = {{
    weather(D::Sbcape, kSbcape, "J/kg", K::SbCape, 500, "SBCAPE"),
    weather(D::Sbcin, kSbcin, "J/kg", K::SbCin, 50, "SBCIN"),
    weather(D::Sblcl, kSblcl, "m", K::Lcl, 500, "SBLCL"),
    weather(D::Mlcape, kMlcape, "J/kg", K::MlCape, 500, "MLCAPE (ML 100 hPa)"),  // its parcel, beside MLECAPE's
    weather(D::Mlcin, kMlcin, "J/kg", K::MlCin, 50, "MLCIN"),
    weather(D::Mucape, kMucape, "J/kg", K::MuCape, 500, "MUCAPE"),
    weather(D::Mucin, kMucin, "J/kg", K::MuCin, 50, "MUCIN"),
    custom(D::Dcape, kDcape, "J/kg", C::Dcape, 0, 2501, 100, E::Max, 250, V::SevereDiagnostic, "DCAPE"),
    palette(D::ThetaE2m10mWinds, kThetaE, "K", P::Temperature, 280, 381, 4, E::Both, 8, V::UpperAirAnalysis,
            "2 m Theta-e, 10 m Wind"),
    custom(D::Vpd2m, kVpd, "hPa", C::Vpd, 0, 41, 2, E::Max, 4, V::FilledMeteorology, "2 m Vapor Pressure Deficit"),
    custom(D::DewpointDepression2m, kDewpointDepression, "degC", C::DewpointDepression, 0, 41, 4, E::Max, 8,
           V::FilledMeteorology, "2 m Dewpoint Depression"),
    other(D::Wetbulb2m, kWetbulb, B::Scale, "degC", P::Temperature, E::Both, 5, V::FilledMeteorology,
          "2 m Wet-Bulb Temperature"),
    custom(D::FireWeatherComposite, kFireWeather, "index", C::FireWeather, 0, 101, 10, E::Neither, 20,
           V::SevereDiagnostic, "Fire Weather Composite"),
    preset(D::ApparentTemperature2m, kApparent, "degC", DK::ApparentTemperature, 5, V::FilledMeteorology,
           "2 m Apparent Temperature"),
    palette(D::HeatIndex2m, kHeatIndex, "degC", P::Temperature, -30, 51, 5, E::Both, 5, V::FilledMeteorology,
            "2 m Heat Index"),
    palette(D::WindChill2m, kWindChill, "degC", P::Temperature, -40, 31, 5, E::Both, 5, V::FilledMeteorology,
            "2 m Wind Chill"),
    // Lifted index and temperature advection: the diverging presets, neutral at zero.
    preset(D::LiftedIndex, kLiftedIndex, "degC", DK::LiftedIndex, 2, V::SevereDiagnostic, "Surface-Based Lifted Index"),
    other(D::LapseRate700500, kLapse700500, B::Lapse, "degC/km", P::LapseRate, E::Both, 1, V::SevereDiagnostic,
          "700-500 mb Virtual Temperature Lapse Rate"),
    other(D::LapseRate03km, kLapse03, B::Lapse, "degC/km", P::LapseRate, E::Both, 1, V::SevereDiagnostic,
          "0-3 km Lapse Rate"),
    palette(D::BulkShear01km, kShear01, "kt", P::Winds, 0, 85, 5, E::Max, 5, V::SevereDiagnostic, "0-1 km Bulk Shear"),
    palette(D::BulkShear06km, kShear06, "kt", P::Winds, 0, 85, 5, E::Max, 5, V::SevereDiagnostic, "0-6 km Bulk Shear"),
    weather(D::Srh01km, kSrh01, "m^2/s^2", K::Srh0To1Km, 50, "0-1 km SRH"),
    weather(D::Srh03km, kSrh03, "m^2/s^2", K::Srh0To3Km, 50, "0-3 km SRH"),
    weather(D::Ehi01km, kEhi01, "dimensionless", K::Ehi, 1, "EHI 0-1 km"),
    weather(D::Ehi03km, kEhi03, "dimensionless", K::Ehi, 1, "EHI 0-3 km"),
    weather(D::StpFixed, kStp, "dimensionless", K::StpFixed, 1, "STP (FIXED)"),
    weather(D::ScpMu03km06kmProxy, kScp, "dimensionless", K::Scp, 1, "SCP (MU / 0-3 km / 0-6 km PROXY)"),
    preset(D::TemperatureAdvection700mb, kAdvection700, "degC/hr", DK::TemperatureAdvection700Mb, 2,
           V::UpperAirAnalysis, "700 mb Temperature Advection"),
    preset(D::TemperatureAdvection850mb, kAdvection850, "degC/hr", DK::TemperatureAdvection850Mb, 2,
           V::UpperAirAnalysis, "850 mb Temperature Advection"),
}};

// Rows in catalogue order: the light recipes 0-7 and 24-44.
constexpr bool styles_in_catalogue_order() {
  // Skipping recipe numbers 8 through 23, each remaining number must match the next row's recipe.
  // Every row must be consumed, so adding a light recipe without a row, or out of place, fails at
  // compile time.
  std::size_t i = 0;
  for (std::size_t r = 0; r < kDerivedRecipeCount; ++r) {
    if (r >= 8 && r <= 23) continue;
    if (static_cast<std::size_t>(kStyles[i].recipe) != r) return false;
    ++i;
  }
  return i == kStyles.size();
}
static_assert(styles_in_catalogue_order(), "style rows must follow the catalogue's light recipes");

constexpr std::array<std::string_view, 16> kDcapeColors = {
    "#f5faff", "#daedfb", "#b9dbf1", "#8ec3de", "#66aac8", "#539db0", "#5fa98b", "#84bc67",
    "#b8cd52", "#e2d34d", "#f5ba46", "#ee913d", "#dc6439", "#be3f3e", "#962a48", "#691f50"};
constexpr std::array<std::string_view, 15> kVpdColors = {"#185a91", "#2781ac", "#43a4b8", "#6ebea8", "#9ad38e",
                                                         "#c4e27e", "#e5e87e", "#f7db76", "#f8c366", "#f0a355",
                                                         "#e28248", "#cf6441", "#b84a3d", "#9d353c", "#80253f"};
constexpr std::array<std::string_view, 10> kDewpointDepressionColors = {
    "#006837", "#1a9850", "#66bd63", "#a6d96a", "#d9ef8b", "#fee08b", "#fdae61", "#f46d43", "#d73027", "#a50026"};
constexpr std::array<std::string_view, 10> kFireWeatherColors = {"#fafaf7", "#e0ecd6", "#a9dc8b", "#5bb35d", "#eee85e",
                                                                 "#fcc443", "#f7912d", "#e74c29", "#b81c26", "#771223"};
// The surface temperature scale's 17 stops, cold to hot.
constexpr std::array<std::string_view, 17> kSurfaceTemperatureStops = {
    "#aee3dc", "#a0b8d6", "#968bc5", "#8243b2", "#a343b3", "#f7f7ff", "#a0b8d6", "#0f5575", "#6d8c77",
    "#f8eea2", "#aa714d", "#5f0000", "#852c40", "#b28f85", "#e7e0da", "#959391", "#454844"};

// Parses each hex string in order into one RGBA colour.
template <std::size_t N>
std::vector<vr::Rgba> colors_of(const std::array<std::string_view, N>& hex) {
  std::vector<vr::Rgba> out;
  out.reserve(N);
  for (std::string_view h : hex) out.push_back(vr::Rgba::from_hex(h));
  return out;
}

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const DerivedStyleRow> derived_style_rows() noexcept { return kStyles; }

std::vector<vr::Rgba> dcape_scale_colors() { return colors_of(kDcapeColors); }
std::vector<vr::Rgba> vpd_scale_colors() { return colors_of(kVpdColors); }
std::vector<vr::Rgba> dewpoint_depression_scale_colors() { return colors_of(kDewpointDepressionColors); }
std::vector<vr::Rgba> fire_weather_composite_scale_colors() { return colors_of(kFireWeatherColors); }

// 201 levels from -50 to 50 in 0.5-degree steps. The 17 stops are interpolated to 201 colours, one
// per level.
vr::ColorScale surface_temperature_scale_c() {
  vr::DiscreteColorScale scale;
  scale.levels.reserve(201);
  for (int i = 0; i <= 200; ++i) scale.levels.push_back(-50.0 + 0.5 * static_cast<double>(i));
  scale.colors = vr::lerp_hex(kSurfaceTemperatureStops, 201);
  scale.extend = vr::ExtendMode::Both;
  return vr::ColorScale::discrete(std::move(scale));
}

// The None list yields no colours.
std::vector<vr::Rgba> style_colors(DerivedColorList list) {
  switch (list) {
    case DerivedColorList::Dcape: return dcape_scale_colors();
    case DerivedColorList::Vpd: return vpd_scale_colors();
    case DerivedColorList::DewpointDepression: return dewpoint_depression_scale_colors();
    case DerivedColorList::FireWeather: return fire_weather_composite_scale_colors();
    case DerivedColorList::None: break;
  }
  return {};
}

// Fields in order: label step, fill scale with mask threshold, contour levels, contour colour and
// contour width. Recipes not listed return nullopt, so they are contoured only in mode 3.
std::optional<NativeContourProductConfig> native_contour_product_config(DerivedRecipe recipe) {
  auto preset = [](vr::WeatherPreset p, double mask) {
    vr::DiscreteColorScale s = vr::scale(p);
    s.threshold = mask;
    return s;
  };
  switch (recipe) {
    // MLCAPE shares SBCAPE's config; MUCAPE is not listed.
    case D::Sbcape:
    case D::Mlcape:
      return NativeContourProductConfig{
          500.0, preset(vr::WeatherPreset::Cape, 250.0), {500, 1000, 2000, 3000, 4000}, vr::Rgba{84, 44, 18, 215}, 2};
    // Uses the same 0..2500 by 100 levels and colours as DCAPE's style row, with a fill threshold
    // of 500.
    case D::Dcape: {
      vr::DiscreteColorScale s;
      s.levels = range_step(0.0, 2501.0, 100.0);
      s.colors = dcape_scale_colors();
      s.extend = vr::ExtendMode::Max;
      s.threshold = 500.0;
      return NativeContourProductConfig{250.0, std::move(s), {500, 1000, 1500, 2000}, vr::Rgba{70, 40, 20, 215}, 2};
    }
    case D::Srh01km:
    case D::Srh03km:
      return NativeContourProductConfig{
          50.0, preset(vr::WeatherPreset::Srh, 100.0), {150, 250, 350, 450}, vr::Rgba{15, 35, 56, 220}, 2};
    case D::Ehi01km:
    case D::Ehi03km:
      return NativeContourProductConfig{
          0.5, preset(vr::WeatherPreset::Ehi, 0.5), {1, 2, 3, 5}, vr::Rgba{44, 18, 66, 220}, 2};
    case D::StpFixed:
      return NativeContourProductConfig{
          1.0, preset(vr::WeatherPreset::Stp, 1.0), {1, 3, 5}, vr::Rgba{55, 16, 16, 210}, 2};
    default: return std::nullopt;
  }
}

}  // namespace velmora_products::derived
