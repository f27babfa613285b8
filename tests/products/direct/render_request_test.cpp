// Render request assembly: what is filled (wind speed, converted fields, spread fields), the
// spread scale, visual modes, fill options by frame, the below-ground mask and its polygons,
// ensemble statistic suppression and the build counts of the shared layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "env_guard.hpp"
#include "velmora_products/direct/render_request.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/renderer.hpp"

namespace {

namespace vd = velmora_products::direct;
namespace vr = velmora_render;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::SelectedField2D;
using velmora_core::VerticalSelector;

const velmora_models::PlotRecipe& recipe(std::string_view slug) {
  const auto* r = velmora_models::plot_recipe(slug);
  EXPECT_NE(r, nullptr) << slug;
  return *r;
}

// An n x n latitude/longitude mesh from (30 N, 100 W), 1 degree apart, every value `value`.
SelectedField2D field(const FieldSelector& selector, std::size_t n, float value, std::string units = "K") {
  std::vector<float> lat(n * n), lon(n * n);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      lat[r * n + c] = 30.0f + static_cast<float>(n - 1 - r);
      lon[r * n + c] = -100.0f + static_cast<float>(c);
    }
  }
  auto grid = velmora_core::LatLonGrid::make(n, n, std::move(lat), std::move(lon));
  auto f = SelectedField2D::make(selector, units, std::move(*grid), std::vector<float>(n * n, value));
  EXPECT_TRUE(f.has_value());
  return std::move(*f);
}

// A projected map whose x and y are the column and row of each point.
vr::ProjectedMap grid_map(std::size_t n) {
  vr::ProjectedMap map;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      map.x.push_back(static_cast<double>(c));
      map.y.push_back(static_cast<double>(n - 1 - r));
    }
  }
  map.extent = {0.0, static_cast<double>(n - 1), 0.0, static_cast<double>(n - 1)};
  return map;
}

const vr::GeographicBounds kRegional{-100.0, -93.0, 30.0, 37.0};

TEST(DirectRenderRequest, WindSpeedInKnots) {
  const std::vector<float> u{3.0f, std::nanf(""), 1.0f};
  const std::vector<float> v{4.0f, 1.0f};
  const auto speed = vd::wind_speed_knots(u, v);
  ASSERT_EQ(speed.size(), 2u);
  EXPECT_EQ(speed[0], static_cast<float>(9.7192225));
  EXPECT_TRUE(std::isnan(speed[1]));
  EXPECT_EQ(vd::components_to_knots(std::vector<float>{1.0f})[0], static_cast<float>(1.9438445));
}

TEST(DirectRenderRequest, SpreadScaleOfAllZeroValuesHasElevenLevels) {
  const auto scale = vd::spread_color_scale(std::vector<float>(50, 0.0f));
  ASSERT_EQ(scale.levels.size(), 11u);
  EXPECT_EQ(scale.levels.front(), 0.0);
  EXPECT_EQ(scale.levels.back(), 0.9999999999999999);
  EXPECT_EQ(scale.colors.size(), 8u);
  EXPECT_EQ(scale.extend, vr::ExtendMode::Max);
  EXPECT_FALSE(scale.threshold.has_value());
}

TEST(DirectRenderRequest, SpreadScaleOfPercentile37RunsTo50By5) {
  std::vector<float> values(100, 37.0f);
  values[0] = -4.0f;  // negative values count as 0
  values[1] = std::nanf("");
  const auto scale = vd::spread_color_scale(values);
  std::vector<double> expected;
  for (int i = 0; i <= 10; ++i) expected.push_back(5.0 * i);
  EXPECT_EQ(scale.levels, expected);
  // No finite value: top 1.0.
  EXPECT_EQ(vd::spread_color_scale(std::vector<float>(3, std::nanf(""))).levels.size(), 11u);
}

TEST(DirectRenderRequest, VisualModesOfCatalogueRecipes) {
  using M = vr::ProductVisualMode;
  struct Case {
    const char* slug;
    M mode;
  };
  for (const Case& c :
       {Case{"composite_reflectivity_uh", M::SevereDiagnostic}, Case{"uh_2to5km", M::SevereDiagnostic},
        Case{"href_prob_uh_2to5km_above_25", M::SevereDiagnostic},
        Case{"refs_prob_uh_2to5km_above_150", M::SevereDiagnostic},
        Case{"500mb_temperature_height_winds", M::UpperAirAnalysis}, Case{"2m_temperature", M::FilledMeteorology},
        Case{"href_mean_500mb_height", M::OverlayAnalysis},
        // Height spreads are filled, not contour-only.
        Case{"href_sprd_500mb_height", M::UpperAirAnalysis}}) {
    const auto& r = recipe(c.slug);
    const FieldSelector& fill = *r.fill->selector;
    const bool contour_only = vd::direct_contour_only(r, fill, false);
    EXPECT_EQ(vd::visual_mode_for_direct_recipe(r, fill.vertical.kind(), contour_only), c.mode) << c.slug;
  }
}

TEST(DirectRenderRequest, FillOptionsAndFrameFollowTheFrameSize) {
  EXPECT_EQ(vd::frame_fill_options({-179.75, 179.75, -60.0, 60.0}, false), (vd::FrameFillOptions{8, 5, 8, false}));
  EXPECT_EQ(vd::frame_fill_options({-179.75, 179.75, -60.0, 60.0}, true), (vd::FrameFillOptions{4, 2, 4, false}));
  EXPECT_EQ(vd::frame_fill_options({-20.0, 20.0, -12.5, 12.5}, false), (vd::FrameFillOptions{4, 2, 4, true}));
}

TEST(DirectRenderRequest, SingleMaskedCellDilatesToABlockCoveredWithGroundUpToTheField) {
  std::vector<std::uint8_t> mask(25, 0);
  mask[12] = 1;  // centre of 5 x 5
  const auto dilated = vd::dilate_mask(mask, 5, 5);
  for (std::size_t r = 0; r < 5; ++r) {
    for (std::size_t c = 0; c < 5; ++c) {
      EXPECT_EQ(dilated[r * 5 + c], (r >= 1 && r <= 3 && c >= 1 && c <= 3) ? 1 : 0) << r << "," << c;
    }
  }
  std::vector<double> x, y;
  for (std::size_t i = 0; i < 25; ++i) {
    x.push_back(static_cast<double>(i % 5));
    y.push_back(static_cast<double>(i / 5));
  }
  // Every cell with a masked corner: the 3 x 3 block and the ring of cells around it, where the
  // fill is not drawn, so no white seam lies between ground and field. One polygon per row pair,
  // each across all four cells of its row pair.
  const auto polygons = vd::below_ground_polygons(dilated, 5, 5, x, y);
  ASSERT_EQ(polygons.size(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    const double a = static_cast<double>(r);
    const double b = a + 1.0;
    // Row r from column 0 to 4, row r + 1 back from 4 to 0, closed.
    const std::vector<vr::ProjectedPoint> ring{{0, a}, {1, a}, {2, a}, {3, a}, {4, a}, {4, b},
                                               {3, b}, {2, b}, {1, b}, {0, b}, {0, a}};
    EXPECT_EQ(polygons[r].rings.at(0), ring) << r;
    EXPECT_EQ(polygons[r].color, (vr::Rgba{0xd2, 0xc8, 0xb5, 255}));
  }
  // A mask whose masked cells leave a gap in a row pair gives two runs there.
  std::vector<std::uint8_t> apart(25, 0);
  apart[5] = apart[9] = 1;  // row 1, columns 0 and 4
  const auto split = vd::below_ground_polygons(apart, 5, 5, x, y);
  ASSERT_EQ(split.size(), 4u);  // row pairs (0, 1) and (1, 2), each with cells 0 and 3
  EXPECT_EQ(split[0].rings.at(0), (std::vector<vr::ProjectedPoint>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(split[1].rings.at(0), (std::vector<vr::ProjectedPoint>{{3, 0}, {4, 0}, {4, 1}, {3, 1}, {3, 0}}));
  // A ring through a non-finite point is dropped.
  x[6] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(vd::below_ground_polygons(dilated, 5, 5, x, y).size(), 2u);
}

// The fields of 500mb_temperature_height_winds on a 7 x 7 mesh with surface pressure 1000 hPa
// except one 480 hPa cell at row 3, column 3.
vd::FieldsBySelector upper_air_fields() {
  const auto& r = recipe("500mb_temperature_height_winds");
  vd::FieldsBySelector fields;
  fields.emplace(*r.fill->selector, field(*r.fill->selector, 7, 250.0f));
  fields.emplace(*r.contour->selector, field(*r.contour->selector, 7, 5700.0f, "gpm"));
  fields.emplace(*r.barb_u->selector, field(*r.barb_u->selector, 7, 10.0f, "m s-1"));
  fields.emplace(*r.barb_v->selector, field(*r.barb_v->selector, 7, 5.0f, "m s-1"));
  const FieldSelector psfc{CanonicalField::Pressure, VerticalSelector::surface(), FieldProduct::default_product()};
  auto p = field(psfc, 7, 100000.0f, "Pa");
  p.values_mut()[3 * 7 + 3] = 48000.0f;
  fields.emplace(psfc, std::move(p));
  return fields;
}

TEST(DirectRenderRequest, BelowGroundCellsBecomeNanInFillContoursBarbsAndStreamlines) {
  const auto& r = recipe("500mb_temperature_height_winds");
  const auto fields = upper_air_fields();
  vd::DirectRenderCaches caches;
  const auto automatic = vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7), kRegional, 1100,
                                                  850, caches, 0, 0, std::nullopt);
  ASSERT_TRUE(automatic.has_value()) << vd::to_string(automatic.error());
  EXPECT_TRUE(automatic->request.wind_streamlines.empty());  // a regular mesh: barbs only
  // With streamlines on, they are masked as the barbs are: no line is seeded or traced there.
  ScopedEnv env("VELMORA_WIND_STREAMLINES", "on");
  const auto built = vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7), kRegional, 1100,
                                              850, caches, 0, 0, std::nullopt);
  ASSERT_TRUE(built.has_value()) << vd::to_string(built.error());
  const auto& request = built->request;
  ASSERT_EQ(request.contours.size(), 1u);
  ASSERT_EQ(request.wind_barbs.size(), 1u);
  ASSERT_EQ(request.wind_streamlines.size(), 1u);
  for (std::size_t r0 = 0; r0 < 7; ++r0) {
    for (std::size_t c0 = 0; c0 < 7; ++c0) {
      const std::size_t i = r0 * 7 + c0;
      const bool masked = r0 >= 2 && r0 <= 4 && c0 >= 2 && c0 <= 4;
      // Contours one point further: every corner of a ground cell is missing, so no isoline is
      // traced from the finite edges of a cell the ground fill covers.
      const bool contour_masked = r0 >= 1 && r0 <= 5 && c0 >= 1 && c0 <= 5;
      EXPECT_EQ(std::isnan(request.field.values()[i]), masked) << i;
      EXPECT_EQ(std::isnan(request.contours[0].values[i]), contour_masked) << i;
      EXPECT_EQ(std::isnan(request.wind_barbs[0].u[i]), masked) << i;
      EXPECT_EQ(std::isnan(request.wind_barbs[0].v[i]), masked) << i;
      EXPECT_EQ(std::isnan(request.wind_streamlines[0].u[i]), masked) << i;
      EXPECT_EQ(std::isnan(request.wind_streamlines[0].v[i]), masked) << i;
    }
  }
  // Ground under every cell with a masked corner: row pairs (1, 2) to (4, 5).
  EXPECT_EQ(request.projected_overlay_polygons.size(), 4u);
  EXPECT_EQ(request.visual_mode, vr::ProductVisualMode::UpperAirAnalysis);
  EXPECT_TRUE(request.domain_frame.has_value());
  EXPECT_TRUE(request.colorbar_smooth);
  EXPECT_EQ(request.fill_density, 4u);
}

TEST(DirectRenderRequest, OneWindPairAndFrameBuildOneBarbLayer) {
  const auto& r = recipe("500mb_temperature_height_winds");
  const auto fields = upper_air_fields();
  vd::DirectRenderCaches caches;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7), kRegional, 1100, 850,
                                         caches, 0, 0, std::nullopt));
  }
  EXPECT_EQ(caches.counters->barb_layer_builds.load(), 1u);
  EXPECT_EQ(caches.counters->stride_builds.load(), 1u);
  EXPECT_EQ(caches.counters->contour_layer_builds.load(), 1u);
  ASSERT_TRUE(vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7),
                                       {-101.0, -93.0, 30.0, 37.0}, 1100, 850, caches, 0, 0, std::nullopt));
  EXPECT_EQ(caches.counters->barb_layer_builds.load(), 2u);
  // Streamlines forced on: barbs stay.
  ScopedEnv env("VELMORA_WIND_STREAMLINES", " TRUE ");
  const auto built = vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7), kRegional, 1100,
                                              850, caches, 0, 0, std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->request.wind_streamlines.size(), 1u);
  EXPECT_EQ(built->request.wind_barbs.size(), 1u);
}

TEST(DirectRenderRequest, EnsembleStatisticsSuppressOverlays) {
  const auto& r = recipe("500mb_temperature_height_winds");
  const auto fields = upper_air_fields();
  vd::DirectRenderCaches caches;
  for (const auto stat : {velmora_io::Earth2EnsembleStat::Max, velmora_io::Earth2EnsembleStat::Std}) {
    const auto built = vd::build_render_request(r, fields.at(*r.fill->selector), fields, grid_map(7), kRegional, 1100,
                                                850, caches, 0, 0, velmora_io::Earth2EnsembleSelector::statistic(stat));
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->request.contours.empty());
    EXPECT_TRUE(built->request.wind_barbs.empty());
    EXPECT_TRUE(built->request.projected_overlay_polygons.empty());
    EXPECT_FALSE(std::isnan(built->request.field.values()[3 * 7 + 3]));
  }
}

TEST(DirectRenderRequest, HeightWindsFillWindSpeedUnlessAComponentIsMissing) {
  const auto& r = recipe("500mb_height_winds");
  auto fields = upper_air_fields();
  const FieldSelector height = *r.fill->selector;
  fields.emplace(height, field(height, 7, 5700.0f, "gpm"));
  vd::DirectRenderCaches caches;
  auto built = vd::build_render_request(r, fields.at(height), fields, grid_map(7), kRegional, 1100, 850, caches, 0, 0,
                                        std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->request.field.name(), "500mb_height_winds_wind_speed");
  EXPECT_EQ(built->request.field.units(), "kt");
  EXPECT_EQ(built->request.field.values()[0], static_cast<float>(1.9438445 * std::sqrt(125.0)));
  fields.erase(*r.barb_v->selector);
  built = vd::build_render_request(r, fields.at(height), fields, grid_map(7), kRegional, 1100, 850, caches, 0, 0,
                                   std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_NE(built->request.field.name(), "500mb_height_winds_wind_speed");
}

TEST(DirectRenderRequest, HeightMeanWithoutContourSlotIsContourOnly) {
  const auto& r = recipe("href_mean_500mb_height");
  const FieldSelector sel = *r.fill->selector;
  vd::FieldsBySelector fields;
  fields.emplace(sel, field(sel, 7, 5700.0f, "gpm"));
  vd::DirectRenderCaches caches;
  const auto built = vd::build_render_request(r, fields.at(sel), fields, grid_map(7), kRegional, 1100, 850, caches, 0,
                                              0, std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_TRUE(vr::is_blank_fill(built->request));
  EXPECT_EQ(built->request.visual_mode, vr::ProductVisualMode::OverlayAnalysis);
  ASSERT_EQ(built->request.contours.size(), 1u);
  EXPECT_TRUE(built->request.projected_overlay_polygons.empty());
}

// A height spread field is filled with the spread scale: a map that shows the spread.
TEST(DirectRenderRequest, HeightSpreadIsFilledAndNotBlank) {
  const auto& r = recipe("href_sprd_500mb_height");
  const FieldSelector sel = *r.fill->selector;
  ASSERT_TRUE(vd::is_spread_product(sel));
  const std::size_t n = 40;
  auto spread = field(sel, n, 0.0f, "gpm");
  for (std::size_t i = 0; i < n * n; ++i) spread.values_mut()[i] = static_cast<float>(i % n);  // 0..39 m
  vd::FieldsBySelector fields;
  fields.emplace(sel, spread);
  vd::DirectRenderCaches caches;
  const vr::GeographicBounds frame{-100.0, -61.0, 30.0, 69.0};
  const auto built =
      vd::build_render_request(r, fields.at(sel), fields, grid_map(n), frame, 400, 300, caches, 0, 0, std::nullopt);
  ASSERT_TRUE(built);
  const auto& request = built->request;
  EXPECT_FALSE(vr::is_blank_fill(request));
  EXPECT_EQ(request.visual_mode, vr::ProductVisualMode::UpperAirAnalysis);
  const auto& scale = std::get<vr::DiscreteColorScale>(request.color_scale.value);
  EXPECT_EQ(scale.levels.back(), 50.0);  // p99 of 0..39 is 39: max 50, step 5
  auto image = vr::MapRenderer::render_image(request);
  ASSERT_TRUE(image) << vr::to_string(image.error());
  // Spread blues fill the map: many pixels whose blue channel clearly exceeds red.
  std::size_t blue = 0;
  for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
    if (image->rgba[i + 2] > image->rgba[i] + 40) ++blue;
  }
  EXPECT_GT(blue, std::size_t{400 * 300 / 10});
}

// ---- What the colour bar says and shows ----------------------------------------------------

// The request of a catalogue recipe whose filled field (with the GRIB units given) is `value`
// everywhere, with its wind components when it has barbs.
vr::MapRenderRequest catalogue_request(std::string_view slug, float value, std::string units) {
  const auto& r = recipe(slug);
  const FieldSelector fill = *r.fill->selector;
  vd::FieldsBySelector fields;
  fields.emplace(fill, field(fill, 7, value, std::move(units)));
  if (r.barb_u && r.barb_v) {
    fields.emplace(*r.barb_u->selector, field(*r.barb_u->selector, 7, 10.0f, "m/s"));
    fields.emplace(*r.barb_v->selector, field(*r.barb_v->selector, 7, 5.0f, "m/s"));
  }
  vd::DirectRenderCaches caches;
  auto built = vd::build_render_request(r, fields.at(fill), fields, grid_map(7), kRegional, 1100, 850, caches, 0, 0,
                                        std::nullopt);
  EXPECT_TRUE(built.has_value()) << slug;
  return built ? std::move(built->request) : vr::MapRenderRequest{};
}

constexpr vr::StaticPlotStyle kStyles[] = {vr::StaticPlotStyle{vr::StaticPlotStyle::Baseline},
                                           vr::StaticPlotStyle{vr::StaticPlotStyle::OperationalFast}};

// Every bar names the unit the map is drawn in: 2 m temperature and dewpoint in F, upper-air
// temperature in C, winds in knots, reflectivity in dBZ, precipitation in inches.
TEST(DirectColourBar, ProductToUnitTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"2m_temperature", "\u00b0F"}, {"2m_dewpoint", "\u00b0F"}, {"850mb_temperature_height_winds", "\u00b0C"},
      {"500mb_height_winds", "kt"},  {"mslp_10m_winds", "kt"},   {"composite_reflectivity", "dBZ"},
      {"precipitable_water", "in"},  {"total_qpf", "in"},        {"cloud_cover", "%"},
      {"categorical_rain", ""},  // a yes/no category has no unit
  };
  const std::map<std::string, std::string> grib_units = {
      {"2m_temperature", "K"},          {"2m_dewpoint", "K"},     {"850mb_temperature_height_winds", "K"},
      {"500mb_height_winds", "gpm"},    {"mslp_10m_winds", "Pa"}, {"composite_reflectivity", "dBZ"},
      {"precipitable_water", "kg/m^2"}, {"total_qpf", "kg/m^2"},  {"cloud_cover", "%"},
      {"categorical_rain", "0/1"}};
  for (const auto& [slug, unit] : cases) {
    SCOPED_TRACE(slug);
    const vr::MapRenderRequest request = catalogue_request(slug, 290.0f, grib_units.at(slug));
    for (const vr::StaticPlotStyle style : kStyles)
      EXPECT_EQ(vr::colour_options_for(request, style).colorbar_units, unit);
  }
}

// The boxed bars (precipitation totals, precipitable water, categorical rain) show per level
// exactly the colour the map paints, in every plot style; the categorical rain box is the rain
// red (216, 34, 34) of its fill, and its "no" box is blank as the map is.
TEST(DirectColourBar, BarColourIsTheFillColourPerLevel) {
  for (const char* slug : {"total_qpf", "precipitable_water", "categorical_rain"}) {
    SCOPED_TRACE(slug);
    const vr::MapRenderRequest request = catalogue_request(slug, 1.0f, "kg/m^2");
    EXPECT_TRUE(request.colorbar_boxes);
    const std::vector<double> levels = request.color_scale.resolved_discrete().levels;
    const std::size_t n = levels.size() - 1;
    for (const vr::StaticPlotStyle style : kStyles) {
      const vr::RenderOpts o = vr::colour_options_for(request, style);
      for (std::size_t i = 0; i < n; ++i) {
        const double rel = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        EXPECT_EQ(vr::colorbar_color_at(o, rel), o.colormap.color_for_value(levels[i])) << "level " << levels[i];
        EXPECT_EQ(vr::colorbar_color_at(o, rel), o.colormap.color_for_value((levels[i] + levels[i + 1]) / 2))
            << "level " << levels[i];
      }
    }
  }
  const vr::MapRenderRequest rain = catalogue_request("categorical_rain", 1.0f, "0/1");
  for (const vr::StaticPlotStyle style : kStyles) {
    const vr::RenderOpts o = vr::colour_options_for(rain, style);
    EXPECT_EQ(o.colormap.color_for_value(1.0), (vr::Rgba{216, 34, 34, 255}));
    EXPECT_EQ(vr::colorbar_color_at(o, 0.75), (vr::Rgba{216, 34, 34, 255}));
    EXPECT_EQ(vr::colorbar_color_at(o, 0.25), std::nullopt);
    EXPECT_EQ(o.colormap.color_for_value(0.0), std::nullopt);
  }
}

// Lightness 0 (black) to 1 (white): the mean of the channels.
double lightness(vr::Rgba c) { return (c.r + c.g + c.b) / (3.0 * 255.0); }

// The cloud-cover map darkens with cover: the colour painted at 15, 25, ..., 95 % grows darker
// step by step, in every plot style.
TEST(DirectColourBar, CloudCoverLightnessFallsWithCover) {
  const vr::MapRenderRequest request = catalogue_request("cloud_cover", 50.0f, "%");
  for (const vr::StaticPlotStyle style : kStyles) {
    const vr::RenderOpts o = vr::colour_options_for(request, style);
    double previous = 2.0;
    for (double cover = 15.0; cover < 100.0; cover += 10.0) {
      const auto c = o.colormap.color_for_value(cover);
      ASSERT_TRUE(c.has_value()) << cover;
      EXPECT_LT(lightness(*c), previous) << cover << " %";
      previous = lightness(*c);
    }
  }
}

// The visibility maps paint restricted visibility strong and unrestricted air faint, in every
// plot style: the colour grows lighter from 0.25 mi to 10 mi, and anything at or past 10 mi
// (HRRR caps visibility near 15 mi) is far lighter than anything below 1 mi.
TEST(DirectColourBar, VisibilityLightensWithDistance) {
  for (const char* slug : {"visibility", "href_mean_visibility"}) {
    SCOPED_TRACE(slug);
    const vr::MapRenderRequest request = catalogue_request(slug, 16000.0f, "m");
    for (const vr::StaticPlotStyle style : kStyles) {
      const vr::RenderOpts o = vr::colour_options_for(request, style);
      const auto at = [&](double miles) {
        const auto c = o.colormap.color_for_value(miles);
        EXPECT_TRUE(c.has_value()) << miles << " mi";
        return c ? lightness(*c) : 0.0;
      };
      double previous = -1.0;
      for (double miles = 0.25; miles <= 10.0; miles += 0.5) {
        EXPECT_GT(at(miles), previous) << miles << " mi";
        previous = at(miles);
      }
      for (const double clear : {10.0, 10.5, 15.0})
        for (const double restricted : {0.0, 0.5, 0.99}) EXPECT_GT(at(clear), at(restricted) + 0.6);
    }
  }
}

}  // namespace
