// The map render request: constructors, the builders' settings, the product kind tables, the
// checking adders, the grid equality and the copying of a projected map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmora_render/map/request.hpp"

namespace velmora_render {
namespace {

// Builds a grid without going through LatLonGrid::make, so the shape is never checked. Points are
// stored row by row. Latitude rises one degree per row from lat0 and longitude one degree per
// column from -100. For example, grid(3, 2) gives lats {30,30,30,31,31,31} and lons
// {-100,-99,-98,-100,-99,-98}. Passing a different lat0 keeps the shape but moves every point,
// which the grid-matching tests rely on.
request::LatLonGrid grid(std::size_t nx, std::size_t ny, float lat0 = 30.0f) {
  request::LatLonGrid g;
  g.nx = nx;
  g.ny = ny;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      g.lats.push_back(lat0 + static_cast<float>(j));
      g.lons.push_back(-100.0f + static_cast<float>(i));
    }
  return g;
}

// Wraps a grid in a Field2D with nx*ny copies of value and units "K". Dereferencing make's result
// without a check holds only because the value count is taken from the grid itself. The "K" is
// where the units expected in product metadata come from.
request::Field2D field(request::LatLonGrid g, std::string name = "T2", float value = 1.0f) {
  const std::size_t n = g.nx * g.ny;
  return *request::Field2D::make(std::move(name), "K", std::move(g), std::vector<float>(n, value));
}

// Each row gives the grid shape and the lengths of the latitude and longitude lists. Make accepts
// a row only when both lists hold exactly nx*ny entries, so a single short list is enough to
// reject it. The empty 0x0 grid with empty lists is accepted. The last row expects rejection,
// because nx*ny cannot be represented and must not be allowed to wrap into a count.
TEST(RenderRequest, LatLonGridMakeChecksBothLists) {
  struct Case {
    const char* name;
    std::size_t nx, ny, lats, lons;
    bool ok;
  };
  const Case cases[] = {
      {"six and six", 2, 3, 6, 6, true},
      {"six latitudes, five longitudes", 2, 3, 6, 5, false},
      {"five and five", 2, 3, 5, 5, false},
      {"empty grid", 0, 0, 0, 0, true},
      {"nx x ny overflows", std::numeric_limits<std::size_t>::max(), 2, 0, 0, false},
  };
  for (const auto& c : cases) {
    // std::vector<float>(c.lats) builds c.lats zeros, so only the list lengths matter here, not
    // any coordinate values.
    auto g = request::LatLonGrid::make(c.nx, c.ny, std::vector<float>(c.lats), std::vector<float>(c.lons));
    EXPECT_EQ(g.has_value(), c.ok) << c.name;
    if (!g) {
      // The error text reports the requested nx and ny, not the list lengths. For the overflow row
      // this prints the full size_t maximum.
      EXPECT_EQ(to_string(g.error()), "invalid grid shape: nx=" + std::to_string(c.nx) + ", ny=" + std::to_string(c.ny))
          << c.name;
    }
  }
}

// A 3x2 grid needs exactly 6 pixels. Five pixels are rejected with the same grid-shape message
// that LatLonGrid::make uses.
TEST(RenderRequest, RgbaGridFieldChecksPixelCount) {
  EXPECT_TRUE(RgbaGridField::make(grid(3, 2), std::vector<Rgba>(6)).has_value());
  const auto bad = RgbaGridField::make(grid(3, 2), std::vector<Rgba>(5));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(to_string(bad.error()), "invalid grid shape: nx=3, ny=2");
}

// Pins every default that for_palette_fill leaves alone, plus the palette-specific settings
// checked after the comment further down.
TEST(RenderRequest, BuilderDefaults) {
  const auto r =
      MapRenderRequest::for_palette_fill(field(grid(3, 3)), WeatherPalette::Winds, {0.0, 5.0, 10.0}, ExtendMode::Max);
  EXPECT_EQ(r.width, 1100u);
  EXPECT_EQ(r.height, 850u);
  EXPECT_EQ(r.background, (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(r.supersample_factor, 1u);
  EXPECT_TRUE(r.sharpen);
  EXPECT_FALSE(r.nearest_raster_sampling);
  // The expected chrome scale is built from fixed arguments (1200, 900, 1.0f, 3.0f), not from the
  // request's own 1100x850 width and height.
  EXPECT_EQ(r.chrome_scale, ChromeScale::automatic(1200, 900, 1.0f, 3.0f));
  EXPECT_EQ(r.colorbar_density, 1u);
  // The size_t maximum is the default minimum level count, both for the colour bar and, below, for
  // the fill.
  EXPECT_EQ(r.colorbar_min_levels, std::numeric_limits<std::size_t>::max());
  EXPECT_FALSE(r.colorbar_smooth);
  // None of the optional raster, projection or frame members is set by the builder.
  EXPECT_FALSE(r.rgba_grid || r.projected_domain || r.projection || r.domain_frame);
  EXPECT_FALSE(r.title || r.subtitle_left || r.subtitle_center || r.subtitle_right || r.product_metadata ||
               r.aux_text || r.tick_step);
  EXPECT_TRUE(r.projected_polygons.empty() && r.projected_overlay_polygons.empty() &&
              r.projected_place_labels.empty() && r.projected_markers.empty() && r.projected_lines.empty() &&
              r.contours.empty() && r.wind_barbs.empty() && r.wind_streamlines.empty());
  // The palette fill's own settings.
  const auto& s = std::get<DiscreteColorScale>(r.color_scale.value);
  EXPECT_EQ(s.levels, (std::vector<double>{0.0, 5.0, 10.0}));
  // The levels are taken exactly as passed, while the colours come from the shared weather_palette
  // table for the chosen palette.
  EXPECT_EQ(s.colors, weather_palette(WeatherPalette::Winds));
  EXPECT_EQ(s.extend, ExtendMode::Max);
  EXPECT_FALSE(s.threshold);
  EXPECT_EQ(r.visual_mode, ProductVisualMode::FilledMeteorology);
  EXPECT_TRUE(r.show_colorbar);
  EXPECT_EQ(r.fill_density, 1u);
  EXPECT_EQ(r.fill_min_levels, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(r.palette_factor, 1u);
  EXPECT_FALSE(r.aux_flag);
}

// contour_only fills with one fully transparent colour between levels 0 and 1, so the fill layer
// paints nothing visible. It switches to overlay mode and hides the colour bar. It also uses
// density settings 8, 5 and 8 instead of the palette-fill defaults of 1, max and 1.
TEST(RenderRequest, ContourOnlyIsTheBlankScale) {
  const auto r = MapRenderRequest::contour_only(field(grid(2, 2)));
  const auto& s = std::get<DiscreteColorScale>(r.color_scale.value);
  EXPECT_EQ(s.levels, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(s.colors, (std::vector<Rgba>{Rgba{0, 0, 0, 0}}));
  EXPECT_EQ(s.extend, ExtendMode::Neither);
  EXPECT_FALSE(s.threshold);
  EXPECT_EQ(r.visual_mode, ProductVisualMode::OverlayAnalysis);
  EXPECT_FALSE(r.show_colorbar);
  EXPECT_EQ(r.fill_density, 8u);
  EXPECT_EQ(r.fill_min_levels, 5u);
  EXPECT_EQ(r.palette_factor, 8u);
  // A contour-only request carries no title, metadata or aux text, unlike the product builders
  // below.
  EXPECT_FALSE(r.title || r.product_metadata || r.aux_text);
}

// Samples the weather product table. For each listed kind it checks the title, the preset scale,
// the tick step and aux_flag. Every weather product is forced into severe_diagnostic mode and gets
// metadata whose title repeats the request title.
TEST(RenderRequest, WeatherProductKinds) {
  struct Case {
    WeatherProductKind kind;
    const char* title;
    WeatherPreset preset;
    double tick;
    bool aux;
  };
  const Case cases[] = {
      {WeatherProductKind::SbCape, "SBCAPE", WeatherPreset::Cape, 500.0, false},
      {WeatherProductKind::MuEcape, "MUECAPE", WeatherPreset::Cape, 500.0, false},
      {WeatherProductKind::SbEcapeDerivedCapeRatio, "SB ECAPE/DERIVED CAPE RATIO", WeatherPreset::EcapeCapeRatio, 0.25,
       true},
      {WeatherProductKind::MuEcapeNativeCapeRatio, "MU ECAPE/NATIVE CAPE RATIO", WeatherPreset::EcapeCapeRatio, 0.25,
       true},
      {WeatherProductKind::MlNcape, "MLNCAPE", WeatherPreset::Cape, 500.0, false},
      {WeatherProductKind::MuEcin, "MUECIN", WeatherPreset::Cin, 50.0, false},
      {WeatherProductKind::EcapeCin, "ECAPE CIN", WeatherPreset::Cin, 50.0, false},
      {WeatherProductKind::Lcl, "LCL", WeatherPreset::Lcl, 500.0, false},
      {WeatherProductKind::El, "EL", WeatherPreset::El, 1000.0, false},
      {WeatherProductKind::EcapeEl, "ECAPE EL", WeatherPreset::El, 1000.0, false},
      {WeatherProductKind::Srh0To3Km, "0-3 KM SRH", WeatherPreset::Srh, 50.0, false},
      {WeatherProductKind::StpEffective, "STP (EFFECTIVE)", WeatherPreset::Stp, 1.0, false},
      {WeatherProductKind::Scp, "SCP", WeatherPreset::Scp, 1.0, false},
      {WeatherProductKind::VtpMod, "VTP MOD", WeatherPreset::Stp, 1.0, false},
      {WeatherProductKind::Uh, "UH", WeatherPreset::Uh, 20.0, false},
      {WeatherProductKind::EcapeEhi0To1KmExp, "ECAPE EHI 0-1 KM (EXP)", WeatherPreset::Ehi, 1.0, true},
      {WeatherProductKind::EcapeStpExp, "ECAPE STP (EXP)", WeatherPreset::Stp, 1.0, true},
  };
  for (const auto& c : cases) {
    const auto r = MapRenderRequest::for_weather_product(field(grid(2, 2)), c.kind);
    EXPECT_EQ(r.title, std::optional<std::string>(c.title));
    EXPECT_EQ(r.color_scale, ColorScale::preset(c.preset)) << c.title;
    EXPECT_EQ(r.tick_step, std::optional<double>(c.tick)) << c.title;
    EXPECT_EQ(r.aux_flag, c.aux) << c.title;
    // aux_text is present but empty for every listed kind, not absent.
    EXPECT_EQ(r.aux_text, std::optional<std::string>(""));
    EXPECT_EQ(r.visual_mode, ProductVisualMode::SevereDiagnostic);
    ASSERT_TRUE(r.product_metadata);
    EXPECT_EQ(r.product_metadata->title, c.title);
    // The units come from the field ("K" from the helper), not from the product kind, and weather
    // products get no family label.
    EXPECT_EQ(r.product_metadata->units, std::optional<std::string>("K"));
    EXPECT_FALSE(r.product_metadata->family_label);
  }
  // aux_flag exactly for kinds 6-11 and 39-42.
  for (std::size_t k = 0; k < kWeatherProductKindCount; ++k)
    EXPECT_EQ(weather_product_info(static_cast<WeatherProductKind>(k)).aux_flag, (k >= 6 && k <= 11) || k >= 39) << k;
}

// The derived kinds differ from the weather kinds. Their visual mode depends on the kind, their
// scale is a discrete table from scale(preset), and their metadata carries the family label
// "derived".
TEST(RenderRequest, DerivedProductKinds) {
  struct Case {
    DerivedProductKind kind;
    const char* title;
    DerivedScalePreset preset;
    ProductVisualMode mode;
    double tick;
  };
  const Case cases[] = {
      {DerivedProductKind::LiftedIndex, "LIFTED INDEX", DerivedScalePreset::LiftedIndex,
       ProductVisualMode::SevereDiagnostic, 2.0},
      {DerivedProductKind::TemperatureAdvection700Mb, "700 MB TEMPERATURE ADVECTION",
       DerivedScalePreset::TemperatureAdvection, ProductVisualMode::UpperAirAnalysis, 2.0},
      {DerivedProductKind::TemperatureAdvection850Mb, "850 MB TEMPERATURE ADVECTION",
       DerivedScalePreset::TemperatureAdvection, ProductVisualMode::UpperAirAnalysis, 2.0},
      {DerivedProductKind::BulkShear0To1Km, "0-1 KM BULK SHEAR", DerivedScalePreset::BulkShear,
       ProductVisualMode::SevereDiagnostic, 5.0},
      {DerivedProductKind::BulkShear0To6Km, "0-6 KM BULK SHEAR", DerivedScalePreset::BulkShear,
       ProductVisualMode::SevereDiagnostic, 5.0},
      {DerivedProductKind::ApparentTemperature, "APPARENT TEMPERATURE", DerivedScalePreset::ApparentTemperature,
       ProductVisualMode::FilledMeteorology, 5.0},
      {DerivedProductKind::HeatIndex, "HEAT INDEX", DerivedScalePreset::ApparentTemperature,
       ProductVisualMode::FilledMeteorology, 5.0},
      {DerivedProductKind::WindChill, "WIND CHILL", DerivedScalePreset::ApparentTemperature,
       ProductVisualMode::FilledMeteorology, 5.0},
  };
  // Requiring the table to match kDerivedProductKindCount makes any newly added derived kind fail
  // here until a row is written for it.
  ASSERT_EQ(std::size(cases), kDerivedProductKindCount);
  for (const auto& c : cases) {
    const auto r = MapRenderRequest::for_derived_product(field(grid(2, 2)), c.kind);
    EXPECT_EQ(r.title, std::optional<std::string>(c.title));
    EXPECT_EQ(r.color_scale, ColorScale::discrete(scale(c.preset))) << c.title;
    EXPECT_EQ(r.visual_mode, c.mode) << c.title;
    EXPECT_EQ(r.tick_step, std::optional<double>(c.tick)) << c.title;
    // No derived product sets aux_flag.
    EXPECT_FALSE(r.aux_flag);
    ASSERT_TRUE(r.product_metadata);
    EXPECT_EQ(r.product_metadata->family_label, std::optional<std::string>("derived"));
    EXPECT_EQ(r.product_metadata->units, std::optional<std::string>("K"));
  }
}

// resolved_discrete turns a preset into its scale(preset) table. A scale that is already discrete
// comes back unchanged, including its optional threshold.
TEST(RenderRequest, ResolvedDiscrete) {
  EXPECT_EQ(ColorScale::preset(WeatherPreset::Cape).resolved_discrete(), scale(WeatherPreset::Cape));
  DiscreteColorScale d;
  d.levels = {1.0, 2.0};
  d.colors = {Rgba{1, 2, 3, 4}};
  d.threshold = 1.5;
  EXPECT_EQ(ColorScale::discrete(d).resolved_discrete(), d);
}

TEST(RenderRequest, AddersCheckGrids) {
  // A NaN latitude never compares equal to itself, so a base grid holding one cannot match even an
  // identical copy, as the fourth case expects.
  auto nan_grid = grid(3, 2);
  nan_grid.lats[4] = std::nanf("");
  auto zero_grid = grid(3, 2);
  zero_grid.lons[1] = 0.0f;
  // Float equality treats -0.0f and 0.0f as equal, so this grid must still match its +0 twin.
  auto minus_zero_grid = zero_grid;
  minus_zero_grid.lons[1] = -0.0f;
  // Only the last longitude is moved, by half a degree. This shows that every point is compared,
  // not just the first point or the shape.
  auto one_off = grid(3, 2);
  one_off.lons[5] += 0.5f;
  struct Case {
    const char* name;
    request::LatLonGrid base, u, v;
    const char* error;  // nullptr: accepted
    bool contour_ok;    // a contour layer of u's grid
  };
  // In "v on another grid", the 2x3 grid has the same six points as 3x2 but a different shape, so
  // only v fails. The contour, which is built on u's grid, is still accepted. When u and v both
  // mismatch, the error names wind_barb_u.
  const Case cases[] = {
      {"same grid", grid(3, 2), grid(3, 2), grid(3, 2), nullptr, true},
      {"u on another grid", grid(3, 2), grid(3, 2, 31.0f), grid(3, 2),
       "render request overlay grid does not match base field grid for wind_barb_u", false},
      {"v on another grid", grid(3, 2), grid(3, 2), grid(2, 3),
       "render request overlay grid does not match base field grid for wind_barb_v", true},
      {"base with a NaN latitude rejects its own grid", nan_grid, nan_grid, nan_grid,
       "render request overlay grid does not match base field grid for wind_barb_u", false},
      {"-0 and 0 longitudes match", zero_grid, minus_zero_grid, zero_grid, nullptr, true},
      {"the last longitude differs", grid(3, 2), one_off, grid(3, 2),
       "render request overlay grid does not match base field grid for wind_barb_u", false},
  };
  for (const auto& c : cases) {
    auto r = MapRenderRequest::contour_only(field(c.base));
    // The size before the call is kept so the test can check that a rejected add appends no layer.
    const auto before = r.wind_barbs.size();
    auto added = r.add_wind_barbs(field(c.u), field(c.v), WindBarbStyle{});
    if (c.error) {
      ASSERT_FALSE(added.has_value()) << c.name;
      EXPECT_EQ(to_string(added.error()), c.error) << c.name;
      EXPECT_EQ(r.wind_barbs.size(), before) << c.name;
    } else {
      ASSERT_TRUE(added.has_value()) << c.name;
      // On success the expected value holds a reference back to the same request, which is what
      // lets calls be chained.
      EXPECT_EQ(&added->get(), &r);
      EXPECT_EQ(r.wind_barbs.size(), before + 1);
    }
    // The contour add runs on the same request whether or not the barb add succeeded. It is
    // checked on its own against the base grid, using u's grid.
    auto contour = r.add_contour_field(field(c.u), {1.0, 2.0}, ContourStyle{});
    EXPECT_EQ(contour.has_value(), c.contour_ok) << c.name;
    if (!contour) {
      EXPECT_EQ(to_string(contour.error()), "render request overlay grid does not match base field grid for contour");
    }
  }
}

TEST(RenderRequest, ContourLayerCopiesValuesLevelsStyle) {
  auto r = MapRenderRequest::contour_only(field(grid(2, 2)));
  ContourStyle style;
  style.width = 3;
  style.labels = true;
  style.pattern = ContourPattern::Dashed;
  style.major_every = 4;
  // The first add yields a reference wrapper, so ->get() reaches the request again for the second
  // add. The ASSERT checks the second result.
  ASSERT_TRUE(r.add_contour_field(field(grid(2, 2), "Z", 7.0f), {5.0, 10.0}, style)
                  ->get()
                  .add_contour_field(field(grid(2, 2), "Z", 8.0f), {1.0}, style));
  ASSERT_EQ(r.contours.size(), 2u);
  // A layer stores the field's values as copied numbers (four cells of 7), not the field itself.
  EXPECT_EQ(r.contours[0].values, std::vector<float>(4, 7.0f));
  EXPECT_EQ(r.contours[0].levels, (std::vector<double>{5.0, 10.0}));
  EXPECT_EQ(r.contours[0].style, style);
  // Layers are appended in call order, so the second add lands at index 1 with its own values.
  EXPECT_EQ(r.contours[1].values, std::vector<float>(4, 8.0f));
}

// from_fields raises zero strides to 1. It does not compare the u and v grids: a 2x2 u and a 3x1 v
// are kept as 4 and 3 values.
TEST(RenderRequest, WindBarbStridesRaisedToOne) {
  WindBarbStyle style;
  style.stride_x = 0;
  style.stride_y = 0;
  const auto layer = WindBarbLayer::from_fields(field(grid(2, 2), "U", 1.0f), field(grid(3, 1), "V", 2.0f), style);
  EXPECT_EQ(layer.style.stride_x, 1u);
  EXPECT_EQ(layer.style.stride_y, 1u);
  EXPECT_EQ(layer.u, std::vector<float>(4, 1.0f));
  EXPECT_EQ(layer.v, std::vector<float>(3, 2.0f));
}

// apply_projected_map copies the projected x/y, extent, line overlays, polygon fills and inverse
// projection into the request. The source map is left unchanged.
TEST(RenderRequest, ApplyProjectedMapCopiesGeometry) {
  ProjectedMap map;
  map.x = {0.0, 1.0, 0.0, 1.0};
  map.y = {1.0, 1.0, 0.0, 0.0};
  map.extent = FrameExtent{-0.5, 1.5, -0.5, 1.5};
  map.line_overlays.push_back({{{0.0, 0.0}, {1.0, 1.0}}, Rgba{1, 2, 3, 255}, 2, LineRole::Coast});
  map.polygon_fills.push_back({{{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}}}, Rgba{4, 5, 6, 255}, PolygonRole::Land});
  InverseRasterProjection inv;
  inv.central_longitude = -97.5;
  map.inverse_raster = inv;
  // This snapshot is taken before any apply, so the source can later be shown to be unmodified.
  const ProjectedMap copy = map;

  auto r = MapRenderRequest::contour_only(field(grid(2, 2)));
  // Pre-seeded entries: the overlay polygon must survive the apply, while the line must be
  // overwritten.
  r.projected_overlay_polygons.push_back({});
  r.projected_lines.push_back({});
  // Applying twice gives the same result as applying once, because lines and polygons are replaced
  // rather than appended.
  r.apply_projected_map(map).apply_projected_map(map);
  EXPECT_EQ(map, copy);  // left unchanged
  ASSERT_TRUE(r.projected_domain);
  EXPECT_EQ(r.projected_domain->x, map.x);
  EXPECT_EQ(r.projected_domain->y, map.y);
  EXPECT_EQ(r.projected_domain->extent, map.extent);
  EXPECT_EQ(r.projected_lines, map.line_overlays);  // replaced, not appended
  EXPECT_EQ(r.projected_polygons, map.polygon_fills);
  EXPECT_EQ(r.projection, map.inverse_raster);
  EXPECT_EQ(r.projected_overlay_polygons.size(), 1u);  // other lists left alone
}

}  // namespace
}  // namespace velmora_render
