// Derived map styling: the 29 light styles as one table, the colour lists, the surface
// temperature scale, barb strides, tokens, suffixes and titles, and the native contour fill
// by mode on srh_0_1km and vpd_2m.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora_products/derived/style.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/renderer.hpp"

namespace {

using namespace velmora_products::derived;
using D = DerivedRecipe;
using V = vr::ProductVisualMode;

// member names the DerivedComputedFields member the style reads. step is the colour bar tick step.
// mask is the discrete scale's threshold, which in this table is set only for the CAPE, SRH, EHI,
// STP and SCP rows.
struct StyleCase {
  D recipe;
  const char* member;
  const char* units;
  std::size_t level_count;  // 0 for presets and the two named scales
  double step;
  std::optional<double> mask;
  V mode;
  const char* title;
};

// One row per style row, 29 in all. Level counts are checked only where non-zero. Some follow from
// the runs in LevelRunsAndScales: DCAPE has 26 levels from 0 to 2500 by 100, and the lapse rates
// have 71 levels from 3 to 10.
const StyleCase kStyles[] = {
    {D::Sbcape, "sbcape_jkg", "J/kg", 0, 500, 250.0, V::SevereDiagnostic, "SBCAPE"},
    {D::Sbcin, "sbcin_jkg", "J/kg", 0, 50, std::nullopt, V::SevereDiagnostic, "SBCIN"},
    {D::Sblcl, "sblcl_m", "m", 0, 500, std::nullopt, V::SevereDiagnostic, "SBLCL"},
    {D::Mlcape, "mlcape_jkg", "J/kg", 0, 500, 250.0, V::SevereDiagnostic, "MLCAPE (ML 100 hPa)"},
    {D::Mlcin, "mlcin_jkg", "J/kg", 0, 50, std::nullopt, V::SevereDiagnostic, "MLCIN"},
    {D::Mucape, "mucape_jkg", "J/kg", 0, 500, 250.0, V::SevereDiagnostic, "MUCAPE"},
    {D::Mucin, "mucin_jkg", "J/kg", 0, 50, std::nullopt, V::SevereDiagnostic, "MUCIN"},
    {D::Dcape, "dcape_jkg", "J/kg", 26, 250, std::nullopt, V::SevereDiagnostic, "DCAPE"},
    {D::ThetaE2m10mWinds, "theta_e_2m_k", "K", 26, 8, std::nullopt, V::UpperAirAnalysis, "2 m Theta-e, 10 m Wind"},
    {D::Vpd2m, "vpd_2m_hpa", "hPa", 21, 4, std::nullopt, V::FilledMeteorology, "2 m Vapor Pressure Deficit"},
    {D::DewpointDepression2m, "dewpoint_depression_2m_c", "degC", 11, 8, std::nullopt, V::FilledMeteorology,
     "2 m Dewpoint Depression"},
    {D::Wetbulb2m, "wetbulb_2m_c", "degC", 201, 5, std::nullopt, V::FilledMeteorology, "2 m Wet-Bulb Temperature"},
    {D::FireWeatherComposite, "fire_weather_composite", "index", 11, 20, std::nullopt, V::SevereDiagnostic,
     "Fire Weather Composite"},
    {D::ApparentTemperature2m, "apparent_temperature_2m_c", "degC", 0, 5, std::nullopt, V::FilledMeteorology,
     "2 m Apparent Temperature"},
    {D::HeatIndex2m, "heat_index_2m_c", "degC", 17, 5, std::nullopt, V::FilledMeteorology, "2 m Heat Index"},
    {D::WindChill2m, "wind_chill_2m_c", "degC", 15, 5, std::nullopt, V::FilledMeteorology, "2 m Wind Chill"},
    {D::LiftedIndex, "lifted_index_c", "degC", 13, 2, std::nullopt, V::SevereDiagnostic, "Surface-Based Lifted Index"},
    {D::LapseRate700500, "lapse_rate_700_500_cpkm", "degC/km", 71, 1, std::nullopt, V::SevereDiagnostic,
     "700-500 mb Virtual Temperature Lapse Rate"},
    {D::LapseRate03km, "lapse_rate_0_3km_cpkm", "degC/km", 71, 1, std::nullopt, V::SevereDiagnostic,
     "0-3 km Lapse Rate"},
    {D::BulkShear01km, "shear_01km_kt", "kt", 17, 5, std::nullopt, V::SevereDiagnostic, "0-1 km Bulk Shear"},
    {D::BulkShear06km, "shear_06km_kt", "kt", 17, 5, std::nullopt, V::SevereDiagnostic, "0-6 km Bulk Shear"},
    {D::Srh01km, "srh_01km_m2s2", "m^2/s^2", 0, 50, 100.0, V::SevereDiagnostic, "0-1 km SRH"},
    {D::Srh03km, "srh_03km_m2s2", "m^2/s^2", 0, 50, 100.0, V::SevereDiagnostic, "0-3 km SRH"},
    {D::Ehi01km, "ehi_01km", "dimensionless", 0, 1, 0.5, V::SevereDiagnostic, "EHI 0-1 km"},
    {D::Ehi03km, "ehi_03km", "dimensionless", 0, 1, 0.5, V::SevereDiagnostic, "EHI 0-3 km"},
    {D::StpFixed, "stp_fixed", "dimensionless", 0, 1, 1.0, V::SevereDiagnostic, "STP (FIXED)"},
    {D::ScpMu03km06kmProxy, "scp_mu_03km_06km_proxy", "dimensionless", 0, 1, 1.0, V::SevereDiagnostic,
     "SCP (MU / 0-3 km / 0-6 km PROXY)"},
    {D::TemperatureAdvection700mb, "temperature_advection_700mb_cph", "degC/hr", 13, 2, std::nullopt,
     V::UpperAirAnalysis, "700 mb Temperature Advection"},
    {D::TemperatureAdvection850mb, "temperature_advection_850mb_cph", "degC/hr", 13, 2, std::nullopt,
     V::UpperAirAnalysis, "850 mb Temperature Advection"},
};

// A 6 x 5 latitude/longitude grid with its plate carree map (x = lon, y = lat).
struct Domain {
  velmora_core::LatLonGrid grid;
  vr::ProjectedMap map;
};

// Rows run north to south. j lowers latitude from 40 to 36 and i raises longitude from -100 to
// -95, so cell c = 6j + i, and the extent is exactly the grid's corners.
Domain small_domain() {
  std::vector<float> lat, lon;
  vr::ProjectedMap map;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 6; ++i) {
      lat.push_back(40.0f - static_cast<float>(j));
      lon.push_back(-100.0f + static_cast<float>(i));
      map.x.push_back(-100.0 + i);
      map.y.push_back(40.0 - j);
    }
  map.extent = {-100.0, -95.0, 36.0, 40.0};
  return {*velmora_core::LatLonGrid::make(6, 5, std::move(lat), std::move(lon)), std::move(map)};
}

// Every member gets the same ramp, 0, 20, up to 580, over the 30 cells. Any recipe finds its
// field, and cell 3 holds 60.
DerivedComputedFields filled_fields() {
  DerivedComputedFields fields;
  std::vector<double> ramp(30);
  for (std::size_t c = 0; c < 30; ++c) ramp[c] = 20.0 * static_cast<double>(c);
  for (const auto& m : DerivedComputedFields::kMembers) fields.*(m.member) = ramp;
  return fields;
}

TEST(DerivedStyles, TableOfTheLightRecipes) {
  // The environment suffix is cleared so titles come out bare; TokensSuffixesAndTitles shows it
  // appended when set.
  unsetenv("VELMORA_TITLE_SUFFIX");
  ASSERT_EQ(derived_style_rows().size(), 29u);
  const Domain domain = small_domain();
  const DerivedComputedFields fields = filled_fields();
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(std::string(slug(c.recipe)));
    // A null pointer would mean the recipe has no style row.
    const DerivedStyleRow* row = derived_style_row(c.recipe);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(DerivedComputedFields::kMembers[row->member].name, c.member);
    EXPECT_EQ(row->units, c.units);
    EXPECT_EQ(row->map_title, c.title);
    // Arguments: date, 18Z init, forecast hour 6, NOMADS, HRRR, 800 x 600, contour mode 2 and
    // density 1. ContourModes shows that mode 2 adds no fill, so the request keeps the styled
    // field.
    auto artifact = build_render_artifact_with_contour_mode(c.recipe, domain.grid, domain.map, "20260615", 18, 6,
                                                            velmora_core::SourceId::Nomads, velmora_core::ModelId::Hrrr,
                                                            800, 600, fields, 2, 1);
    ASSERT_TRUE(artifact.has_value()) << to_string(artifact.error());
    const vr::MapRenderRequest& r = artifact->request;
    EXPECT_EQ(artifact->title, c.title);
    EXPECT_EQ(r.title, std::string(c.title));
    EXPECT_EQ(artifact->field.name(), slug(c.recipe));
    EXPECT_EQ(artifact->field.units(), c.units);
    EXPECT_EQ(r.visual_mode, c.mode);
    ASSERT_TRUE(r.tick_step.has_value());
    EXPECT_EQ(*r.tick_step, c.step);
    const vr::DiscreteColorScale scale = r.color_scale.resolved_discrete();
    EXPECT_EQ(scale.threshold, c.mask);
    if (c.level_count > 0) {
      EXPECT_EQ(scale.levels.size(), c.level_count);
    }
    EXPECT_EQ(r.width, 800u);
    EXPECT_EQ(r.height, 600u);
    // Init 18Z plus 6 hours gives a valid time of 00Z on the next day, and the model name appears
    // upper-cased.
    EXPECT_EQ(r.subtitle_left, std::string("Init 06/15 18Z | F006 | Valid 06/16 00Z | HRRR"));
    EXPECT_EQ(r.subtitle_right, std::string("source: nomads"));
    ASSERT_TRUE(r.domain_frame.has_value());
    EXPECT_EQ(r.domain_frame->inset_px, 5);
    EXPECT_EQ(r.domain_frame->line_width_px, 3u);
    // Only the theta-e recipe carries a barb layer.
    EXPECT_EQ(r.wind_barbs.size(), c.recipe == D::ThetaE2m10mWinds ? 1u : 0u);
    // Cell 3 of the ramp is 60, so values reach the float field unchanged.
    EXPECT_EQ(r.field.values()[3], 60.0f);
  }
}

// The styled request of a light recipe over the small domain (every value 20 x index).
vr::MapRenderRequest styled_request(D recipe) {
  const Domain domain = small_domain();
  auto artifact = build_render_artifact_with_contour_mode(recipe, domain.grid, domain.map, "20260615", 18, 6,
                                                          velmora_core::SourceId::Nomads, velmora_core::ModelId::Hrrr,
                                                          800, 600, filled_fields(), 2, 1);
  EXPECT_TRUE(artifact.has_value()) << slug(recipe);
  // On failure, an empty request is returned so the caller's checks fail without dereferencing a
  // missing artifact.
  return artifact ? std::move(artifact->request) : vr::MapRenderRequest{};
}

// Both plot styles are probed, and each must draw the same units and palette direction.
constexpr vr::StaticPlotStyle kPlotStyles[] = {vr::StaticPlotStyle{vr::StaticPlotStyle::Baseline},
                                               vr::StaticPlotStyle{vr::StaticPlotStyle::OperationalFast}};

// Every bar names the unit the product draws; the derived 2 m indices stay in C, now said.
TEST(DerivedStyles, ColourBarNamesTheUnit) {
  // Units as drawn on the bar: the degree sign and superscript two replace "degC" and "^2",
  // degC/hr becomes °C/h, and dimensionless fields show an empty unit.
  const std::pair<D, const char*> cases[] = {
      {D::Sbcape, "J/kg"},
      {D::Mlcin, "J/kg"},
      {D::Wetbulb2m, "\u00b0C"},
      {D::HeatIndex2m, "\u00b0C"},
      {D::WindChill2m, "\u00b0C"},
      {D::ApparentTemperature2m, "\u00b0C"},
      {D::DewpointDepression2m, "\u00b0C"},
      {D::ThetaE2m10mWinds, "K"},
      {D::Vpd2m, "hPa"},
      {D::LapseRate700500, "\u00b0C/km"},
      {D::BulkShear06km, "kt"},
      {D::Srh01km, "m\u00b2/s\u00b2"},
      {D::TemperatureAdvection850mb, "\u00b0C/h"},
      {D::StpFixed, ""},  // dimensionless
      {D::FireWeatherComposite, ""},
  };
  for (const auto& [recipe, unit] : cases) {
    SCOPED_TRACE(std::string(slug(recipe)));
    const vr::MapRenderRequest request = styled_request(recipe);
    for (const vr::StaticPlotStyle style : kPlotStyles)
      EXPECT_EQ(vr::colour_options_for(request, style).colorbar_units, unit);
  }
}

// Lightness 0 (black) to 1 (white): the mean of the channels.
double lightness(vr::Rgba c) { return (c.r + c.g + c.b) / (3.0 * 255.0); }

// The colours the maps paint read the right way, in every plot style: CIN is lightest at 0
// (no inhibition) and strongest at -300; lifted index and temperature advection are neutral
// (the diverging palette's near-white) at 0, red where unstable or warm advection, blue where
// stable or cold advection.
TEST(DerivedStyles, PaletteProbes) {
  const vr::Rgba neutral = vr::Rgba::from_hex("#f7f7f7");
  // Each channel may differ by up to 3, which allows for rounding in the colour lookup.
  const auto near = [](vr::Rgba a, vr::Rgba b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
  };
  for (const vr::StaticPlotStyle style : kPlotStyles) {
    SCOPED_TRACE(static_cast<int>(style.value));
    for (const D cin : {D::Sbcin, D::Mlcin, D::Mucin}) {
      const vr::RenderOpts o = vr::colour_options_for(styled_request(cin), style);
      // color_for_value returns an optional. Every probed value here is expected to map to a
      // colour, so it is dereferenced directly.
      const auto at = [&](double v) { return *o.colormap.color_for_value(v); };
      EXPECT_GT(lightness(at(0.0)), 0.95);
      EXPECT_LT(lightness(at(-300.0)), 0.3);
      EXPECT_LT(lightness(at(-400.0)), 0.3);  // beyond the scale: the strongest colour
      // Lighter (or as light, where neighbouring bands share a colour) all the way to 0.
      for (double v = -275.0; v <= 0.0; v += 25.0) EXPECT_GE(lightness(at(v)), lightness(at(v - 25.0))) << v;
      // Gaps of 0.2 at 0, -150 and -300 keep a ramp that is merely monotone but nearly flat from
      // passing.
      EXPECT_GT(lightness(at(0.0)), lightness(at(-150.0)) + 0.2);
      EXPECT_GT(lightness(at(-150.0)), lightness(at(-300.0)) + 0.2);
    }
    for (const D diverging : {D::LiftedIndex, D::TemperatureAdvection700mb, D::TemperatureAdvection850mb}) {
      SCOPED_TRACE(std::string(slug(diverging)));
      const vr::RenderOpts o = vr::colour_options_for(styled_request(diverging), style);
      const auto at = [&](double v) { return *o.colormap.color_for_value(v); };
      EXPECT_TRUE(near(at(0.0), neutral)) << int{at(0.0).r} << " " << int{at(0.0).g} << " " << int{at(0.0).b};
      EXPECT_GT(lightness(at(-1.0)), 0.8);  // weak values are light
      EXPECT_GT(lightness(at(1.0)), 0.8);
      const vr::Rgba low = at(-10.0);
      const vr::Rgba high = at(10.0);
      // The signs mean opposite things. For lifted index a low value is drawn red, for advection a
      // low value is drawn blue. 60 is the margin by which the leading channel must win.
      if (diverging == D::LiftedIndex) {
        EXPECT_GT(low.r, low.b + 60);    // unstable: red
        EXPECT_GT(high.b, high.r + 60);  // stable: blue
      } else {
        EXPECT_GT(low.b, low.r + 60);    // cold advection: blue
        EXPECT_GT(high.r, high.b + 60);  // warm advection: red
      }
    }
  }
}

TEST(DerivedStyles, LevelRunsAndScales) {
  // range_step(start, stop, step) stops before stop. 0 to 2501 by 100 gives 0 up to 2500, which is
  // 26 values; 0 to 85 by 5 ends at 80, which is 17 values.
  const auto dcape = range_step(0, 2501, 100);
  ASSERT_EQ(dcape.size(), 26u);
  EXPECT_EQ(dcape.back(), 2500.0);
  const auto theta = range_step(280, 381, 4);
  ASSERT_EQ(theta.size(), 26u);
  EXPECT_EQ(theta.back(), 380.0);
  EXPECT_EQ(range_step(0, 85, 5).size(), 17u);
  EXPECT_EQ(range_step(0, 85, 5).back(), 80.0);

  const Domain domain = small_domain();
  auto lapse = build_render_artifact_with_contour_mode(D::LapseRate700500, domain.grid, domain.map, "20260615", 18, 0,
                                                       velmora_core::SourceId::Aws, velmora_core::ModelId::Hrrr, 800,
                                                       600, filled_fields(), 2, 1);
  ASSERT_TRUE(lapse.has_value());
  const auto levels = lapse->request.color_scale.resolved_discrete().levels;
  ASSERT_EQ(levels.size(), 71u);
  EXPECT_EQ(levels.front(), 3.0);
  // The last level is checked with a tolerance, since 71 levels spaced by a fractional step can
  // miss 10 by rounding.
  EXPECT_NEAR(levels.back(), 10.0, 1e-12);

  // The surface temperature scale runs from -50 to 50 in half-degree steps, which gives 201 levels
  // with 0 at index 100. It extends both ways and has no mask.
  const auto surface = surface_temperature_scale_c().resolved_discrete();
  ASSERT_EQ(surface.levels.size(), 201u);
  ASSERT_EQ(surface.colors.size(), 201u);
  EXPECT_EQ(surface.levels.front(), -50.0);
  EXPECT_EQ(surface.levels[100], 0.0);
  EXPECT_EQ(surface.levels.back(), 50.0);
  EXPECT_EQ(surface.extend, vr::ExtendMode::Both);
  EXPECT_FALSE(surface.threshold.has_value());
  EXPECT_EQ(surface.colors.front(), vr::Rgba::from_hex("#aee3dc"));
  EXPECT_EQ(surface.colors.back(), vr::Rgba::from_hex("#454844"));
}

TEST(DerivedStyles, ColourLists) {
  const auto dcape = dcape_scale_colors();
  // Each list's length and one anchor colour are pinned. The lengths differ from the level counts
  // in kStyles.
  ASSERT_EQ(dcape.size(), 16u);
  EXPECT_EQ(dcape.front(), (vr::Rgba{0xf5, 0xfa, 0xff, 255}));
  EXPECT_EQ(dcape.back(), (vr::Rgba{0x69, 0x1f, 0x50, 255}));
  const auto vpd = vpd_scale_colors();
  ASSERT_EQ(vpd.size(), 15u);
  EXPECT_EQ(vpd[7], (vr::Rgba{0xf7, 0xdb, 0x76, 255}));
  const auto dd = dewpoint_depression_scale_colors();
  ASSERT_EQ(dd.size(), 10u);
  EXPECT_EQ(dd[0], (vr::Rgba{0x00, 0x68, 0x37, 255}));
  const auto fire = fire_weather_composite_scale_colors();
  ASSERT_EQ(fire.size(), 10u);
  EXPECT_EQ(fire[9], (vr::Rgba{0x77, 0x12, 0x23, 255}));
}

TEST(DerivedStyles, FailuresOfTheArtifact) {
  const Domain domain = small_domain();
  DerivedComputedFields fields;
  // A heavy recipe is refused outright, even though the fields are empty.
  auto heavy = build_render_artifact_with_contour_mode(D::Sbecape, domain.grid, domain.map, "20260615", 18, 0,
                                                       velmora_core::SourceId::Aws, velmora_core::ModelId::Hrrr, 800,
                                                       600, fields, 0, 1);
  ASSERT_FALSE(heavy.has_value());
  EXPECT_EQ(to_string(heavy.error()), "heavy derived recipe 'sbecape' must render through the cropped ECAPE path");
  // A light recipe whose field is absent fails with the member name and the requested slug.
  auto missing = build_render_artifact_with_contour_mode(D::Sbcin, domain.grid, domain.map, "20260615", 18, 0,
                                                         velmora_core::SourceId::Aws, velmora_core::ModelId::Hrrr, 800,
                                                         600, fields, 0, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()), "derived field 'sbcin_jkg' was not computed for requested recipe 'sbcin'");
  // Thirty values match the 6 x 5 grid, so theta-e itself is present. The failure that follows
  // comes from the missing 10 m wind.
  fields.theta_e_2m_k = std::vector<double>(30, 300.0);
  auto no_wind = build_render_artifact_with_contour_mode(D::ThetaE2m10mWinds, domain.grid, domain.map, "20260615", 18,
                                                         0, velmora_core::SourceId::Aws, velmora_core::ModelId::Hrrr,
                                                         800, 600, fields, 0, 1);
  ASSERT_FALSE(no_wind.has_value());
  EXPECT_EQ(to_string(no_wind.error()),
            "derived field 'surface_u10_ms' was not computed for requested recipe 'theta_e_2m_10m_winds'");
}

TEST(DerivedStyles, CoreFieldAndRequiredValues) {
  const Domain domain = small_domain();
  const std::vector<double> values(30, 1.5);
  // core_field wraps the doubles as a grid field named by the recipe slug, stored as floats.
  auto field = core_field(D::Vpd2m, "hPa", domain.grid, values);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->name(), "vpd_2m");
  EXPECT_EQ(field->values()[29], 1.5f);
  // 29 values for a 6 x 5 grid fail with the grid-shape message.
  auto short_field = core_field(D::Vpd2m, "hPa", domain.grid, std::vector<double>(29, 0.0));
  ASSERT_FALSE(short_field.has_value());
  EXPECT_EQ(to_string(short_field.error()), "invalid grid shape: nx=6, ny=5");
  std::optional<std::vector<double>> absent;
  // required_values fails on an absent optional with the same message the artifact builder gives.
  auto missing = required_values(absent, D::Dcape, "dcape_jkg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()), "derived field 'dcape_jkg' was not computed for requested recipe 'dcape'");
}

// The extent covers a whole grid of the given size in index coordinates.
vr::FrameExtent extent_of(double columns, double rows) { return {0.0, columns - 1.0, 0.0, rows - 1.0}; }

TEST(DerivedStyles, BarbStrides) {
  struct Case {
    std::size_t nx, ny;
    vr::FrameExtent extent;
    std::size_t stride_x, stride_y;
  };
  const Case cases[] = {
      {100, 50, extent_of(100, 50), 3, 3},
      {3000, 2000, extent_of(3000, 2000), 100, 96},
      {300, 180, {-10.0, -5.0, -10.0, -5.0}, 10, 10},  // nothing visible: the whole grid
      {300, 180, extent_of(150, 90), 5, 5},            // half the grid visible each way
  };
  // Map x and y equal the column and row indexes, so the extent selects the visible part of the
  // grid. The 300 x 180 cases show that a fully hidden extent strides over the whole grid, giving
  // 10, and that half visible each way gives 5.
  for (const Case& c : cases) {
    std::vector<double> x(c.nx * c.ny), y(c.nx * c.ny);
    for (std::size_t i = 0; i < c.ny; ++i)
      for (std::size_t j = 0; j < c.nx; ++j) {
        x[i * c.nx + j] = static_cast<double>(j);
        y[i * c.nx + j] = static_cast<double>(i);
      }
    // Only the style is checked, so one-element u and v vectors are enough.
    const auto layer = surface_wind_barb_layer(c.nx, c.ny, c.extent, x, y, {1.0f}, {2.0f});
    EXPECT_EQ(layer.style.stride_x, c.stride_x) << c.nx << "x" << c.ny;
    EXPECT_EQ(layer.style.stride_y, c.stride_y) << c.nx << "x" << c.ny;
    EXPECT_EQ(layer.style.length_px, 20.0);
    EXPECT_EQ(layer.style.width, 1u);
  }
}

TEST(DerivedStyles, TokensSuffixesAndTitles) {
  unsetenv("VELMORA_TITLE_SUFFIX");
  // The token is the leading d and its digits before a separator; "d1" alone is also a token. "d",
  // "dx12_a", "wrfout_d01" and empty text give none.
  EXPECT_EQ(dataset_token_from_product("d612005-hist2d"), std::optional<std::string>("d612005"));
  EXPECT_EQ(dataset_token_from_product("d1"), std::optional<std::string>("d1"));
  for (const char* none : {"d", "dx12_a", "wrfout_d01", ""}) EXPECT_FALSE(dataset_token_from_product(none)) << none;

  // The suffix joins an ensemble part and a label, each after '_'. The label is trimmed and
  // lower-cased, spaces become '_' and '/' is dropped. A label made only of underscores adds
  // nothing.
  EXPECT_EQ(derived_output_suffix(std::nullopt, std::nullopt), "");
  EXPECT_EQ(derived_output_suffix(velmora_io::Earth2EnsembleSelector::member(3), std::nullopt), "_m3");
  EXPECT_EQ(derived_output_suffix(std::nullopt, std::string(" Run A.1 ")), "_run_a.1");
  EXPECT_EQ(derived_output_suffix(std::nullopt, std::string("___")), "");
  EXPECT_EQ(derived_output_suffix(velmora_io::Earth2EnsembleSelector::deterministic(), std::string("x/y")),
            "_deterministic_xy");

  // A WRF title takes the dataset token in brackets. It comes from the override when that yields a
  // token, is left out when the override has none, and comes from the default product once the
  // override is reset.
  DerivedBatchRequest wrf;
  wrf.model = velmora_core::ModelId::WrfGdex;
  wrf.surface_product_override = "LOCAL_WRF_NETCDF";
  EXPECT_EQ(derived_title_for_request(wrf, "SBCAPE"), "SBCAPE");
  wrf.surface_product_override = "d612005-hist2d";
  EXPECT_EQ(derived_title_for_request(wrf, "SBCAPE"), "SBCAPE (d612005)");
  wrf.surface_product_override.reset();
  EXPECT_EQ(derived_title_for_request(wrf, "SBCAPE"), "SBCAPE (d612005)");
  DerivedBatchRequest aifs;
  aifs.model = velmora_core::ModelId::Aifs;
  aifs.ensemble = velmora_io::Earth2EnsembleSelector::member(12);
  EXPECT_EQ(derived_title_for_request(aifs, "MLCAPE"), "MLCAPE (member 12)");
  // The environment suffix is trimmed and bracketed. It is unset afterwards so later tests see
  // bare titles.
  setenv("VELMORA_TITLE_SUFFIX", "  test run ", 1);
  EXPECT_EQ(derived_title_for_request(DerivedBatchRequest{}, "MLCAPE"), "MLCAPE (test run)");
  unsetenv("VELMORA_TITLE_SUFFIX");
}

TEST(DerivedStyles, ContourModes) {
  const Domain domain = small_domain();
  const DerivedComputedFields fields = filled_fields();
  auto artifact = [&](D recipe, std::uint8_t mode) {
    return build_render_artifact_with_contour_mode(recipe, domain.grid, domain.map, "20260615", 18, 0,
                                                   velmora_core::SourceId::Aws, velmora_core::ModelId::Hrrr, 800, 600,
                                                   fields, mode, 1);
  };
  // Mode 2: no fill at all.
  auto off = artifact(D::Srh01km, 2);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->request.projected_overlay_polygons.empty());
  // In mode 2 the values stay finite; cell 5 holds 100 from the ramp.
  EXPECT_FALSE(std::isnan(off->request.field.values()[5]));

  // Mode 0: srh_0_1km gets its config (Srh preset, mask 100, step 50, isolines), values blanked.
  auto on = artifact(D::Srh01km, 0);
  ASSERT_TRUE(on.has_value()) << to_string(on.error());
  const auto scale = on->request.color_scale.resolved_discrete();
  EXPECT_EQ(scale.threshold, std::optional<double>(100.0));
  EXPECT_EQ(scale.levels, vr::scale(vr::WeatherPreset::Srh).levels);
  EXPECT_EQ(on->request.tick_step, std::optional<double>(50.0));
  EXPECT_FALSE(on->request.projected_overlay_polygons.empty());
  // Lines beyond the basemap's own are the isolines, and each must carry the fixed contour colour.
  const std::size_t basemap_lines = domain.map.line_overlays.size();
  ASSERT_GT(on->request.projected_lines.size(), basemap_lines);
  for (std::size_t i = basemap_lines; i < on->request.projected_lines.size(); ++i)
    EXPECT_EQ(on->request.projected_lines[i].color, (vr::Rgba{15, 35, 56, 220}));
  // The fill replaces the raster, so every field value becomes NaN.
  for (float v : on->request.field.values()) EXPECT_TRUE(std::isnan(v));

  // Mode 0 on vpd_2m (no config): untouched.
  auto vpd0 = artifact(D::Vpd2m, 0);
  auto vpd2 = artifact(D::Vpd2m, 2);
  ASSERT_TRUE(vpd0.has_value() && vpd2.has_value());
  EXPECT_EQ(vpd0->request.projected_overlay_polygons.size(), 0u);
  // Without a contour configuration, mode 0 changes neither the polygons nor the scale.
  EXPECT_EQ(vpd0->request.color_scale, vpd2->request.color_scale);

  // Mode 3 on vpd_2m: its own scale as fill, no isolines, values blanked.
  auto vpd3 = artifact(D::Vpd2m, 3);
  ASSERT_TRUE(vpd3.has_value()) << to_string(vpd3.error());
  EXPECT_FALSE(vpd3->request.projected_overlay_polygons.empty());
  // Mode 3 adds no line beyond the basemap's own.
  EXPECT_EQ(vpd3->request.projected_lines.size(), basemap_lines);
  // The fill uses vpd's own levels, 0 to 40 by 2.
  EXPECT_EQ(vpd3->request.color_scale.resolved_discrete().levels, range_step(0, 41, 2));
  EXPECT_EQ(vpd3->request.tick_step, std::optional<double>(4.0));
  for (float v : vpd3->request.field.values()) EXPECT_TRUE(std::isnan(v));

  // A request without a projected domain is left alone in every mode.
  vr::MapRenderRequest bare = off->request;
  bare.projected_domain.reset();
  const vr::MapRenderRequest before = bare;
  // The profiled form returns a list of timings. Here they are all zero, and the request's scale
  // is unchanged.
  auto profile = maybe_apply_native_contour_fill_for_mode_profiled(D::Srh01km, bare, 3, 1);
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(bare.color_scale, before.color_scale);
  for (auto ms : *profile) EXPECT_EQ(ms, 0u);
}

}  // namespace
