// The heavy ECAPE panels: the panel field, the slug of each kind and the request built from a
// panel on a prepared projected map, drawn end to end through the renderer's PNG entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora_core/error.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/projected_sizes.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/weather_panel.hpp"
#include "velmora_render/map/renderer.hpp"

namespace {

namespace vp = velmora_presentation;
namespace vr = velmora_render;
using WK = vr::WeatherProductKind;

// Every kind's slug, by kind number, as the heavy ECAPE products name their fields.
const std::vector<std::string> kExpectedSlugs = {
    "sbcape",
    "mlcape",
    "mucape",
    "sbecape",
    "mlecape",
    "muecape",
    "sb_ecape_derived_cape_ratio",
    "ml_ecape_derived_cape_ratio",
    "mu_ecape_derived_cape_ratio",
    "sb_ecape_native_cape_ratio",
    "ml_ecape_native_cape_ratio",
    "mu_ecape_native_cape_ratio",
    "sbncape",
    "mlncape",
    "muncape",
    "sbcin",
    "mlcin",
    "mucin",
    "sbecin",
    "mlecin",
    "muecin",
    "ecape_cape",
    "ecape_cin",
    "lcl",
    "lfc",
    "el",
    "ecape_lfc",
    "ecape_el",
    "srh1",
    "srh3",
    "stp",
    "stp_fixed",
    "stp_effective",
    "scp",
    "ehi",
    "tehi",
    "tts",
    "vtp_mod",
    "uhel",
    "ecape_scp",
    "ecape_ehi_0_1km",
    "ecape_ehi_0_3km",
    "ecape_stp",
};

velmora_core::LatLonGrid grid_of(std::size_t nx, std::size_t ny) {
  std::vector<float> lat(nx * ny);
  std::vector<float> lon(nx * ny);
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      lat[j * nx + i] = 40.0f - static_cast<float>(j) * 0.5f;
      lon[j * nx + i] = -100.0f + static_cast<float>(i) * 0.25f;
    }
  return *velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
}

// A small projected map with every part the request takes and an inverse-raster record that
// it must leave out.
vr::ProjectedMap sample_map(std::size_t points) {
  vr::ProjectedMap map;
  map.projector = vr::ProjectionProjector{vr::ProjectionProjector::PlateCarree{}};
  for (std::size_t k = 0; k < points; ++k) {
    map.x.push_back(static_cast<double>(k) * 1000.0);
    map.y.push_back(static_cast<double>(k) * -500.0);
  }
  map.extent.x_min = -10.0;
  map.extent.x_max = 5000.0;
  map.extent.y_min = -3000.0;
  map.extent.y_max = 10.0;
  vr::ProjectedLineOverlay line;
  line.points = {{0.0, 0.0}, {1.0, 1.0}};
  map.line_overlays = {line};
  vr::ProjectedPolygonFill fill;
  fill.rings = {{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}}};
  map.polygon_fills = {fill};
  map.inverse_raster = vr::InverseRasterProjection{};
  map.inverse_raster->central_longitude = -97.5;
  return map;
}

TEST(WeatherProductSlug, EveryKindInOrder) {
  ASSERT_EQ(kExpectedSlugs.size(), vr::kWeatherProductKindCount);
  for (std::size_t k = 0; k < kExpectedSlugs.size(); ++k)
    EXPECT_EQ(vp::weather_product_slug(static_cast<WK>(k)), kExpectedSlugs[k]) << "kind " << k;
  const std::set<std::string> distinct(kExpectedSlugs.begin(), kExpectedSlugs.end());
  EXPECT_EQ(distinct.size(), kExpectedSlugs.size());
}

TEST(WeatherPanelField, MakeCopiesUnitsTakesValuesLeavesTitleAbsent) {
  const std::string units = "J/kg";
  const auto panel = vp::WeatherPanelField::make(WK::MlEcape, units, {1.5, 2.5});
  EXPECT_EQ(panel.units, "J/kg");
  EXPECT_EQ(panel.values, (std::vector<double>{1.5, 2.5}));
  EXPECT_FALSE(panel.title.has_value());
  EXPECT_EQ(panel.kind, WK::MlEcape);
}

// The value count against the grid's nx x ny: the only way the build fails, with the grid's
// shape in the message.
TEST(BuildWeatherMapRequest, ValueCountTable) {
  struct Case {
    std::size_t nx, ny, values;
    const char* error;  // nullptr: builds
  };
  const Case cases[] = {
      {0, 0, 0, nullptr},  // an empty value list on the empty grid passes
      {3, 2, 6, nullptr},
      {1, 1, 1, nullptr},
      {3, 2, 5, "invalid grid shape: nx=3, ny=2"},
      {3, 2, 7, "invalid grid shape: nx=3, ny=2"},
      {3, 2, 0, "invalid grid shape: nx=3, ny=2"},
      {0, 0, 1, "invalid grid shape: nx=0, ny=0"},
  };
  for (const Case& c : cases) {
    const auto grid = grid_of(c.nx, c.ny);
    const auto panel = vp::WeatherPanelField::make(WK::SbCape, "J/kg", std::vector<double>(c.values, 100.0));
    const auto built = vp::build_weather_map_request(grid, sample_map(c.nx * c.ny), panel, 800, 600, "L", "R");
    if (c.error == nullptr) {
      EXPECT_TRUE(built.has_value()) << c.nx << "x" << c.ny << " with " << c.values;
    } else {
      ASSERT_FALSE(built.has_value()) << c.nx << "x" << c.ny << " with " << c.values;
      EXPECT_EQ(built.error(), velmora_core::VelmoraError::invalid_grid_shape(c.nx, c.ny));
      EXPECT_EQ(velmora_core::to_string(built.error()), c.error);
    }
  }
}

// The whole request against the weather builder's request with the panel's settings applied
// by hand, kind by kind, with and without a panel title.
TEST(BuildWeatherMapRequest, RequestTable) {
  struct Case {
    WK kind;
    const char* units;
    std::optional<std::string> title;
    const char* expected_title;
  };
  const Case cases[] = {
      {WK::SbCape, "J/kg", std::nullopt, "SBCAPE"},
      {WK::MlEcapeDerivedCapeRatio, "ratio", std::nullopt, "ML ECAPE/DERIVED CAPE RATIO"},
      {WK::Uh, "m2/s2", std::nullopt, "UH"},
      {WK::EcapeStpExp, "dimensionless", std::string("ECAPE STP (EXP) - MU parcel"), "ECAPE STP (EXP) - MU parcel"},
      {WK::Lcl, "m", std::string(""), ""},  // a present title is used even when empty
  };
  const auto grid = grid_of(3, 2);
  const auto map = sample_map(6);
  for (const Case& c : cases) {
    auto panel = vp::WeatherPanelField::make(c.kind, c.units, {0.1, 1.0, 2.0, std::nan(""), -3.5, 1e6});
    panel.title = c.title;
    const auto built = vp::build_weather_map_request(grid, map, panel, 1200, 900, "Init 06/15 18Z", "HRRR");
    ASSERT_TRUE(built.has_value());
    const vr::MapRenderRequest& r = *built;

    // The base field: slug, units, the grid's coordinates, the values as 32-bit floats.
    EXPECT_EQ(r.field.name(), kExpectedSlugs[static_cast<std::size_t>(c.kind)]);
    EXPECT_EQ(r.field.units(), c.units);
    EXPECT_EQ(r.field.grid().nx, 3u);
    EXPECT_EQ(r.field.grid().ny, 2u);
    EXPECT_EQ(r.field.grid().lats, grid.lat());
    EXPECT_EQ(r.field.grid().lons, grid.lon());
    ASSERT_EQ(r.field.values().size(), 6u);
    EXPECT_EQ(r.field.values()[0], 0.1f);
    EXPECT_TRUE(std::isnan(r.field.values()[3]));
    EXPECT_EQ(r.field.values()[5], 1e6f);

    auto field = *vr::request::Field2D::make(r.field.name(), c.units,
                                             vr::request::LatLonGrid{grid.lat(), grid.lon(), 3, 2}, r.field.values());
    vr::MapRenderRequest expected = vr::MapRenderRequest::for_weather_product(std::move(field), c.kind);
    expected.width = 1200;
    expected.height = 900;
    expected.supersample_factor = vp::static_supersample_factor();
    expected.sharpen = vp::static_supersample_sharpen();
    expected.visual_mode = vr::ProductVisualMode::SevereDiagnostic;
    expected.domain_frame = vr::DomainFrame{5, vr::Rgba{0, 0, 0, 255}, 3, true, true, true};
    expected.title = std::string(c.expected_title);
    expected.subtitle_left = std::string("Init 06/15 18Z");
    expected.subtitle_right = std::string("HRRR");
    expected.projected_domain = vr::ProjectedDomain{map.projector, map.x, map.y, map.extent};
    expected.projected_lines = map.line_overlays;
    expected.projected_polygons = map.polygon_fills;
    // NaN values compare unequal: compare the rest member-wise through copies without them.
    vr::MapRenderRequest got = r;
    got.field = vr::request::Field2D();
    expected.field = vr::request::Field2D();
    EXPECT_EQ(got, expected) << "kind " << static_cast<int>(c.kind);

    // What the builder set and the panel leaves alone.
    EXPECT_FALSE(r.subtitle_center.has_value());
    EXPECT_FALSE(r.projection.has_value());  // the map's inverse-raster record is not copied
    ASSERT_TRUE(r.product_metadata.has_value());
    EXPECT_EQ(r.product_metadata->units, c.units);
  }
}

// A CAPE blob over the central states on a half-degree latitude/longitude grid, framed on the
// conus domain by the per-size maps of the heavy domain, built into a panel request and written
// through the renderer's PNG entry point. The image keeps the request's size (or less after
// trimming), shows the panel's frame and the CAPE colours.
TEST(BuildWeatherMapRequest, RendersConusPanelEndToEnd) {
  constexpr std::size_t nx = 129;  // -128 .. -64 by 0.5
  constexpr std::size_t ny = 61;   // 52 .. 22 by 0.5, north row first
  std::vector<double> lat(nx * ny);
  std::vector<double> lon(nx * ny);
  std::vector<double> cape(nx * ny);
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t k = j * nx + i;
      lat[k] = 52.0 - 0.5 * static_cast<double>(j);
      lon[k] = -128.0 + 0.5 * static_cast<double>(i);
      const double d2 = std::pow((lat[k] - 35.0) / 6.0, 2) + std::pow((lon[k] + 97.0) / 9.0, 2);
      cape[k] = 4500.0 * std::exp(-d2);
    }
  const auto conus = vp::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus.has_value());
  const auto bounds = conus->bounds();
  ASSERT_TRUE(bounds.has_value());
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1100, 850}};
  const auto context = vp::build_projected_maps_for_sizes(lat, lon, std::nullopt, *bounds, sizes);
  ASSERT_TRUE(context.has_value());
  const vr::ProjectedMap* map = context->find(1100, 850);
  ASSERT_NE(map, nullptr);

  std::vector<float> latf(lat.begin(), lat.end());
  std::vector<float> lonf(lon.begin(), lon.end());
  const auto grid = *velmora_core::LatLonGrid::make(nx, ny, std::move(latf), std::move(lonf));
  const auto panel = vp::WeatherPanelField::make(WK::MlEcape, "J/kg", cape);
  const auto request = vp::build_weather_map_request(grid, *map, panel, 1100, 850,
                                                     "Init 06/15 18Z | F000 | Valid 06/15 18Z | HRRR", "Synthetic");
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(vr::validate_request(*request).has_value());

  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "weather_panel_conus.png";
  const auto saved =
      vr::MapRenderer::save_png_profile_with_options_and_style(*request, out, {}, vr::StaticPlotStyle::Operational);
  ASSERT_TRUE(saved.has_value()) << vr::to_string(saved.error());
  std::ifstream in(out, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
            (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
  };
  EXPECT_LE(be32(16), 1100u);
  EXPECT_LE(be32(20), 850u);
  EXPECT_GT(be32(16), 800u);
  std::cout << "panel written to " << out << "\n";

  // The drawn canvas: the frame's opaque black line and strongly coloured CAPE pixels.
  const auto image = vr::MapRenderer::render_image_with_style(*request, vr::StaticPlotStyle::Operational);
  ASSERT_TRUE(image.has_value());
  std::size_t black = 0;
  std::size_t coloured = 0;
  for (std::uint32_t y = 0; y < image->canvas.height; ++y)
    for (std::uint32_t x = 0; x < image->canvas.width; ++x) {
      const vr::Rgba p = image->canvas.pixel(x, y);
      if (p.r < 20 && p.g < 20 && p.b < 20) ++black;
      const int hi = std::max({p.r, p.g, p.b});
      const int lo = std::min({p.r, p.g, p.b});
      if (hi - lo > 80) ++coloured;
    }
  EXPECT_GT(black, 2u * 3u * 700u);  // at least two sides of a 3 px frame
  EXPECT_GT(coloured, 20000u);       // the blob covers a good part of the map
}

}  // namespace
