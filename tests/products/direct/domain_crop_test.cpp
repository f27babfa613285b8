// Domain crops of a direct batch: margins, windows across the 180th meridian, longitude
// continuity, saturating margin sums, composite panel sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env_guard.hpp"
#include "velmora_products/direct/domain_crop.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_core::FieldSelector;
using velmora_core::SelectedField2D;

const FieldSelector kT2{
    velmora_core::CanonicalField::Temperature, velmora_core::VerticalSelector::height_above_ground_m(2), {}};

// A global geographic grid of nx columns from -180 at 360 / nx degrees, rows from 90 down at
// the same step (ny rows); value = column.
SelectedField2D global_field(std::size_t nx, std::size_t ny, double step, bool latlon_projection = true) {
  std::vector<float> lat(nx * ny), lon(nx * ny), values(nx * ny);
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      lat[r * nx + c] = static_cast<float>(90.0 - step * static_cast<double>(r));
      lon[r * nx + c] = static_cast<float>(-180.0 + step * static_cast<double>(c));
      values[r * nx + c] = static_cast<float>(c);
    }
  }
  auto grid = velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  auto field = SelectedField2D::make(kT2, "K", std::move(*grid), std::move(values));
  if (latlon_projection) field->set_projection(velmora_core::grid_projection::LatitudeLongitude{});
  return std::move(*field);
}

TEST(DirectDomainCrop, DatelineDomainOnAQuarterDegreeGlobeWraps) {
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", "10");
  ScopedEnv base("VELMORA_DOMAIN_CROP_PAD_CELLS", std::nullopt);
  ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", std::nullopt);
  ScopedEnv variant("VELMORA_PROJECTION_VARIANT", std::nullopt);
  const auto field = global_field(1440, 721, 0.25);
  const velmora_render::GeographicBounds bounds{170.0, -170.0, 20.0, 40.0};
  const auto plan = vd::plan_direct_crop(field, bounds);
  EXPECT_EQ(plan.pad, 48u);  // 12 degrees at 0.25
  EXPECT_TRUE(plan.periodic);
  EXPECT_DOUBLE_EQ(plan.centre, 180.0);
  ASSERT_TRUE(plan.window.has_value());
  const auto* wrapped = std::get_if<vd::WrappedLongitudeWindow>(&*plan.window);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->x_start, 1352u);
  EXPECT_EQ(wrapped->x_end, 89u);
  // Rows: latitudes 40..20 are rows 200..280, widened by 48.
  EXPECT_EQ(wrapped->y_start, 152u);
  EXPECT_EQ(wrapped->y_end, 329u);

  const auto cropped = vd::crop_direct_field(field, bounds);
  ASSERT_TRUE(cropped) << vd::to_string(cropped.error());
  ASSERT_EQ(cropped->grid().nx(), 177u);
  EXPECT_EQ(cropped->grid().ny(), 177u);
  const auto& lon = cropped->grid().lon();
  EXPECT_FLOAT_EQ(lon.front(), 158.0f);
  EXPECT_FLOAT_EQ(lon[176], 202.0f);
  for (std::size_t c = 1; c < 177; ++c) EXPECT_FLOAT_EQ(lon[c] - lon[c - 1], 0.25f) << c;
  EXPECT_EQ(cropped->values().front(), 1352.0f);
  EXPECT_EQ(cropped->values()[176], 88.0f);
  EXPECT_TRUE(cropped->projection().has_value());
}

TEST(DirectDomainCrop, DefaultInverseRasterMarginKeepsEveryColumn) {
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", std::nullopt);
  const auto field = global_field(1440, 721, 0.25);
  const velmora_render::GeographicBounds bounds{170.0, -170.0, 20.0, 40.0};
  const auto plan = vd::plan_direct_crop(field, bounds);
  EXPECT_EQ(plan.pad, 1000u);
  // The largest gap (1359 columns) is not above twice the margin: all columns, all rows. The
  // window holds the grid's own seam (columns 1439 and 0), so the rows start at the meridian
  // opposite the centre (0 degrees, column 720) and the seam cell joins columns 719 and 720.
  ASSERT_TRUE(plan.window.has_value());
  const auto* wrapped = std::get_if<vd::WrappedLongitudeWindow>(&*plan.window);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(*wrapped, (vd::WrappedLongitudeWindow{720, 720, 0, 721}));

  const auto cropped = vd::crop_direct_field(field, bounds);
  ASSERT_TRUE(cropped) << vd::to_string(cropped.error());
  ASSERT_EQ(cropped->grid().nx(), 1440u);
  EXPECT_EQ(cropped->grid().ny(), 721u);
  const auto& lon = cropped->grid().lon();
  EXPECT_FLOAT_EQ(lon.front(), 0.0f);
  EXPECT_FLOAT_EQ(lon[719], 179.75f);
  EXPECT_FLOAT_EQ(lon[720], 180.0f);  // -180 moved next to the centre
  EXPECT_FLOAT_EQ(lon[1439], 359.75f);
  for (std::size_t c = 1; c < 1440; ++c) ASSERT_FLOAT_EQ(lon[c] - lon[c - 1], 0.25f) << c;
  EXPECT_EQ(cropped->values().front(), 720.0f);
  EXPECT_EQ(cropped->values()[719], 1439.0f);
  EXPECT_EQ(cropped->values()[720], 0.0f);
  EXPECT_EQ(cropped->values()[1440], 720.0f);  // every row turned alike
}

TEST(DirectDomainCrop, WholeGridsWhoseSeamIsOutsideTheWindowKeepTheirOrder) {
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", std::nullopt);
  const auto field = global_field(360, 181, 1.0);
  // The seam (179 to -180) lies outside a window around Greenwich or over North America.
  EXPECT_FALSE(vd::plan_direct_crop(field, {-30.0, 30.0, -10.0, 10.0}).window.has_value());
  EXPECT_FALSE(vd::plan_direct_crop(field, {-127.0, -66.0, 23.0, 51.5}).window.has_value());
  // A window that ends at the last column but not past it leaves the order too.
  EXPECT_FALSE(vd::plan_direct_crop(field, {150.0, 179.5, 20.0, 40.0}).window.has_value());
  // The whole circle keeps the stored order: every column, in turn (a ring of latitudes is drawn
  // round its pole, so only its rows are cut).
  const auto ring = vd::plan_direct_crop(field, {-180.0, 180.0, 20.0, 40.0});
  if (ring.window) {
    const auto* rows = std::get_if<velmora_volumes::GridCropWindow>(&*ring.window);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->x_start, 0u);
    EXPECT_EQ(rows->x_end, 360u);
  }
  // A grid from 0 to 359 has its seam at Greenwich: a window there starts at column 181 (181
  // degrees, moved to -179; 180 stays within 180 degrees of the centre and ends the rows).
  std::vector<float> lat(360 * 3), lon(360 * 3);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 360; ++c) {
      lat[r * 360 + c] = static_cast<float>(1.0 - static_cast<double>(r));
      lon[r * 360 + c] = static_cast<float>(c);
    }
  }
  auto grid = velmora_core::LatLonGrid::make(360, 3, std::move(lat), std::move(lon));
  auto east = SelectedField2D::make(kT2, "K", std::move(*grid), std::vector<float>(360 * 3, 1.0f));
  east->set_projection(velmora_core::grid_projection::LatitudeLongitude{});
  const auto plan = vd::plan_direct_crop(*east, {-30.0, 30.0, -1.0, 1.0});
  ASSERT_TRUE(plan.window.has_value());
  EXPECT_EQ(std::get<vd::WrappedLongitudeWindow>(*plan.window), (vd::WrappedLongitudeWindow{181, 181, 0, 3}));
}

TEST(DirectDomainCrop, UnchangedCopies) {
  const auto field = global_field(360, 181, 1.0);
  // Outside the grid's latitudes: nothing inside.
  EXPECT_FALSE(vd::plan_direct_crop(field, {0.0, 10.0, 95.0, 99.0}).window.has_value());
  // The whole globe.
  EXPECT_FALSE(vd::plan_direct_crop(field, {-180.0, 180.0, -90.0, 90.0}).window.has_value());
  // nx or ny of 0.
  auto empty = SelectedField2D::make(kT2, "K", velmora_core::LatLonGrid{}, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(vd::plan_direct_crop(*empty, {0.0, 10.0, 0.0, 10.0}).window.has_value());
  const auto copy = vd::crop_direct_field(*empty, {0.0, 10.0, 0.0, 10.0});
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, *empty);
}

TEST(DirectDomainCrop, GeographicMarginsInCells) {
  ScopedEnv base("VELMORA_DOMAIN_CROP_PAD_CELLS", "0");
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", "1");
  ScopedEnv variant("VELMORA_PROJECTION_VARIANT", std::nullopt);
  const auto quarter = global_field(1440, 721, 0.25);
  const velmora_render::GeographicBounds box{-100.0, -80.0, 30.0, 40.0};
  {
    ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", "6");
    EXPECT_EQ(vd::plan_direct_crop(quarter, box).pad, 24u);
  }
  {
    ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", "1");
    EXPECT_EQ(vd::plan_direct_crop(quarter, box).pad, 12u);  // the floor of 12 cells
  }
  {
    ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", std::nullopt);
    EXPECT_EQ(vd::plan_direct_crop(global_field(3600, 11, 0.1), box).pad, 96u);  // the cut at 96
  }
  // A 1 x 1 geographic grid: at least 24 cells.
  auto grid = velmora_core::LatLonGrid::make(1, 1, {35.0f}, {-90.0f});
  auto single = SelectedField2D::make(kT2, "K", std::move(*grid), {1.0f});
  single->set_projection(velmora_core::grid_projection::LatitudeLongitude{});
  EXPECT_GE(vd::plan_direct_crop(*single, box).pad, 24u);
}

TEST(DirectDomainCrop, HugeMarginsSaturateToTheWholeGrid) {
  ScopedEnv base("VELMORA_DOMAIN_CROP_PAD_CELLS", "18446744073709551615");
  // A grid without a projection (no geographic margin, no inverse raster: not a mesh).
  std::vector<float> lat(50 * 40), lon(50 * 40);
  for (std::size_t r = 0; r < 40; ++r) {
    for (std::size_t c = 0; c < 50; ++c) {
      lat[r * 50 + c] = 20.0f + 0.5f * static_cast<float>(r) + 0.01f * static_cast<float>(c);
      lon[r * 50 + c] = -120.0f + 0.5f * static_cast<float>(c) + 0.01f * static_cast<float>(r);
    }
  }
  auto grid = velmora_core::LatLonGrid::make(50, 40, lat, lon);
  auto field = SelectedField2D::make(kT2, "K", std::move(*grid), std::vector<float>(2000, 1.0f));
  const auto plan = vd::plan_direct_crop(*field, {-110.0, -105.0, 28.0, 30.0});
  EXPECT_EQ(plan.pad, 18446744073709551615ULL);
  EXPECT_FALSE(plan.window.has_value());
  const auto cropped = vd::crop_direct_field(*field, {-110.0, -105.0, 28.0, 30.0});
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->grid().nx(), 50u);
  EXPECT_EQ(cropped->grid().ny(), 40u);
  // The same margin on a periodic globe keeps every column and row (turned to start opposite
  // the centre, as the window holds the grid's seam).
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", "18446744073709551615");
  const auto globe = vd::plan_direct_crop(global_field(360, 181, 1.0), {170.0, -170.0, 20.0, 40.0});
  ASSERT_TRUE(globe.window.has_value());
  EXPECT_EQ(std::get<vd::WrappedLongitudeWindow>(*globe.window), (vd::WrappedLongitudeWindow{180, 180, 0, 181}));
  // Without the override a small margin cuts the grid.
  ScopedEnv small("VELMORA_DOMAIN_CROP_PAD_CELLS", "1");
  EXPECT_TRUE(vd::plan_direct_crop(*field, {-110.0, -105.0, 28.0, 30.0}).window.has_value());
}

TEST(DirectDomainCrop, LongitudeShiftIsOneStep) {
  std::vector<float> lon{900.0f, -900.0f, 179.0f, -179.0f, std::numeric_limits<float>::infinity(), 1.0e7f};
  vd::shift_longitudes_near(lon, 180.0);
  EXPECT_FLOAT_EQ(lon[0], 180.0f);
  EXPECT_FLOAT_EQ(lon[1], 180.0f);
  EXPECT_FLOAT_EQ(lon[2], 179.0f);
  EXPECT_FLOAT_EQ(lon[3], 181.0f);
  EXPECT_TRUE(std::isinf(lon[4]));
  EXPECT_LE(std::abs(lon[5] - 180.0f), 180.0f);
}

TEST(DirectDomainCrop, LongitudeWindowsAcrossTheSeam) {
  const auto w = vd::longitude_window({170.0, -170.0, 0.0, 1.0});
  EXPECT_DOUBLE_EQ(w.span, 20.0);
  EXPECT_DOUBLE_EQ(w.centre, 180.0);
  const auto whole = vd::longitude_window({-180.0, 180.0, 0.0, 1.0});
  EXPECT_TRUE(whole.whole_circle);
  EXPECT_DOUBLE_EQ(whole.centre, 0.0);
}

TEST(DirectDomainCrop, CompositePanelSizes) {
  auto cloud = vd::composite_layout("cloud_cover_levels", 1600, 900);
  ASSERT_TRUE(cloud);
  EXPECT_EQ(cloud->panel_width, 420u);
  EXPECT_EQ(cloud->panel_height, 320u);
  EXPECT_EQ(cloud->header_height, 64u);
  EXPECT_EQ(cloud->rows * cloud->columns, 3u);
  auto precip = vd::composite_layout("precipitation_type", 1600, 900);
  ASSERT_TRUE(precip);
  EXPECT_EQ(precip->panel_width, 600u);
  EXPECT_EQ(precip->panel_height, 415u);
  EXPECT_EQ(precip->header_height, 70u);
  EXPECT_EQ(precip->rows, 2u);
  EXPECT_EQ(precip->columns, 2u);
  cloud = vd::composite_layout("cloud_cover_levels", 1200, 900);
  EXPECT_EQ(cloud->panel_width, 315u);
  EXPECT_EQ(cloud->panel_height, 320u);
  EXPECT_FALSE(vd::composite_layout("2m_temperature", 1600, 900));
}

}  // namespace
