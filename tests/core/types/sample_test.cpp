// Point sampling: neighbour search across the date line and near the poles, inverse-distance
// weights, missing values and value lists shorter than the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmora_core/geo.hpp"
#include "velmora_core/sample.hpp"

namespace {

using velmora_core::LatLonGrid;
using velmora_core::PointSampleMethod;
using velmora_core::sample_field_point;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A regular grid, north row first: lat0 - row*dlat, lon0 + col*dlon.
LatLonGrid regular(std::size_t nx, std::size_t ny, float lat0, float lon0, float dlat, float dlon) {
  std::vector<float> lat, lon;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      lat.push_back(lat0 - static_cast<float>(r) * dlat);
      lon.push_back(lon0 + static_cast<float>(c) * dlon);
    }
  }
  return LatLonGrid::make(nx, ny, std::move(lat), std::move(lon)).value();
}

// The reference weighting written out directly for a 2x2 cell.
double reference_distance(double glat, double glon, double lat, double lon) {
  double c = std::max(std::fabs(std::cos(lat * M_PI / 180.0)), 0.2);
  double dlon = glon - lon;
  while (dlon <= -180.0) dlon += 360.0;
  while (dlon > 180.0) dlon -= 360.0;
  return (dlon * c) * (dlon * c) + (glat - lat) * (glat - lat);
}

TEST(PointSampling, EmptyGridGivesNothing) {
  auto sample =
      sample_field_point(LatLonGrid::make(0, 0, {}, {}).value(), {}, 10.0, 20.0, PointSampleMethod::InverseDistance4);
  EXPECT_TRUE(sample.neighbors.empty());
  EXPECT_FALSE(sample.value.has_value());
  EXPECT_EQ(sample.lat, 10.0);
  EXPECT_EQ(sample.lon, 20.0);
  EXPECT_EQ(sample.method, PointSampleMethod::InverseDistance4);
}

TEST(PointSampling, ExactHitUsesThePointAlone) {
  LatLonGrid grid = regular(3, 3, 41.0f, -100.0f, 1.0f, 1.0f);
  std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto sample = sample_field_point(grid, values, 40.0, -99.0, PointSampleMethod::InverseDistance4);
  ASSERT_EQ(sample.neighbors.size(), 1u);
  EXPECT_EQ(sample.neighbors[0].grid_index, 4u);
  EXPECT_EQ(sample.neighbors[0].weight, 1.0);
  EXPECT_EQ(sample.value, 5.0f);
}

TEST(PointSampling, NearestTakesTheLowerIndexOnTies) {
  LatLonGrid grid = regular(2, 1, 40.0f, -100.0f, 1.0f, 1.0f);
  auto sample = sample_field_point(grid, std::vector<float>{7, 8}, 40.0, -99.5, PointSampleMethod::Nearest);
  ASSERT_EQ(sample.neighbors.size(), 1u);
  EXPECT_EQ(sample.neighbors[0].grid_index, 0u);
  EXPECT_EQ(sample.value, 7.0f);
}

TEST(PointSampling, LaterPointWinsOnlyWhenCloserByMoreThanTheTolerance) {
  // Index 0 is 7e-7 degrees away (d ~ 4.9e-13), index 1 is an exact hit (d = 0): closer, but by
  // less than 1e-12, so the lower index stays the nearest.
  LatLonGrid grid = LatLonGrid::make(2, 1, {7e-7f, 0.0f}, {0.0f, 0.0f}).value();
  auto sample = sample_field_point(grid, std::vector<float>{1, 2}, 0.0, 0.0, PointSampleMethod::Nearest);
  ASSERT_EQ(sample.neighbors.size(), 1u);
  EXPECT_EQ(sample.neighbors[0].grid_index, 0u);
  // 2e-6 degrees away (d = 4e-12): the exact hit is closer by more than the tolerance.
  LatLonGrid far = LatLonGrid::make(2, 1, {2e-6f, 0.0f}, {0.0f, 0.0f}).value();
  auto sample2 = sample_field_point(far, std::vector<float>{1, 2}, 0.0, 0.0, PointSampleMethod::Nearest);
  EXPECT_EQ(sample2.neighbors.at(0).grid_index, 1u);
}

TEST(PointSampling, LongitudeDifferenceWrapsInOneStep) {
  using velmora_core::wrap_longitude;
  struct Case {
    double in, out;
  };
  for (const Case c : {Case{180.0, 180.0}, Case{-180.0, 180.0}, Case{190.0, -170.0}, Case{-190.0, 170.0},
                       Case{540.0, 180.0}, Case{-3601.0, -1.0}, Case{0.0, 0.0}, Case{359.5, -0.5}}) {
    EXPECT_EQ(wrap_longitude(c.in), c.out) << c.in;
  }
  // Huge and non-finite differences end at once.
  EXPECT_LE(std::fabs(wrap_longitude(1e300)), 180.0);
  EXPECT_TRUE(std::isnan(wrap_longitude(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(wrap_longitude(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PointSampling, InverseDistanceMatchesTheFormula) {
  LatLonGrid grid = regular(2, 2, 41.0f, -100.0f, 1.0f, 1.0f);
  std::vector<float> values = {10, 20, 30, 40};
  const double lat = 40.3, lon = -99.8;
  auto sample = sample_field_point(grid, values, lat, lon, PointSampleMethod::InverseDistance4);
  ASSERT_EQ(sample.neighbors.size(), 4u);
  double w[4], total = 0;
  for (int i = 0; i < 4; ++i) {
    w[i] = 1.0 / reference_distance(grid.lat()[i], grid.lon()[i], lat, lon);
    total += w[i];
  }
  double expected = 0;
  for (int i = 0; i < 4; ++i) expected += values[i] * (w[i] / total);
  EXPECT_FLOAT_EQ(*sample.value, static_cast<float>(expected));
  // Nearest first: point 2 (40, -100) is nearest.
  EXPECT_EQ(sample.neighbors[0].grid_index, 2u);
  double sum = 0;
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GE(sample.neighbors[i - 1].weight, sample.neighbors[i].weight);
  for (const auto& n : sample.neighbors) sum += n.weight;
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(PointSampling, NaNNeighbourGetsZeroWeight) {
  LatLonGrid grid = regular(2, 2, 41.0f, -100.0f, 1.0f, 1.0f);
  std::vector<float> values = {10, kNaN, 30, 40};
  const double lat = 40.3, lon = -99.8;
  auto sample = sample_field_point(grid, values, lat, lon, PointSampleMethod::InverseDistance4);
  ASSERT_EQ(sample.neighbors.size(), 4u);
  double w[4], total = 0;
  for (int i = 0; i < 4; ++i) w[i] = 1.0 / reference_distance(grid.lat()[i], grid.lon()[i], lat, lon);
  for (int i : {0, 2, 3}) total += w[i];
  double expected = (10 * w[0] + 30 * w[2] + 40 * w[3]) / total;
  EXPECT_FLOAT_EQ(*sample.value, static_cast<float>(expected));
  for (const auto& n : sample.neighbors) {
    if (n.grid_index == 1)
      EXPECT_EQ(n.weight, 0.0);
    else
      EXPECT_GT(n.weight, 0.0);
  }
}

TEST(PointSampling, AllNaNKeepsTheDistanceWeights) {
  LatLonGrid grid = regular(2, 2, 41.0f, -100.0f, 1.0f, 1.0f);
  std::vector<float> values(4, kNaN);
  auto sample = sample_field_point(grid, values, 40.3, -99.8, PointSampleMethod::InverseDistance4);
  EXPECT_FALSE(sample.value.has_value());
  double sum = 0;
  for (const auto& n : sample.neighbors) {
    EXPECT_GT(n.weight, 0.0);
    sum += n.weight;
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(PointSampling, ValuesShorterThanTheGridCountAsMissing) {
  LatLonGrid grid = regular(2, 2, 41.0f, -100.0f, 1.0f, 1.0f);
  // Three values for four points: index 3 is exactly at the end of the list and has no value.
  std::vector<float> values = {10, 20, 30};
  auto exact = sample_field_point(grid, values, 40.0, -99.0, PointSampleMethod::Nearest);
  ASSERT_EQ(exact.neighbors.size(), 1u);
  EXPECT_EQ(exact.neighbors[0].grid_index, 3u);
  EXPECT_FALSE(exact.neighbors[0].value.has_value());
  EXPECT_FALSE(exact.value.has_value());

  auto idw = sample_field_point(grid, values, 40.3, -99.2, PointSampleMethod::InverseDistance4);
  ASSERT_EQ(idw.neighbors.size(), 4u);
  for (const auto& n : idw.neighbors) {
    if (n.grid_index == 3) {
      EXPECT_FALSE(n.value.has_value());
      EXPECT_EQ(n.weight, 0.0);
    }
  }
  ASSERT_TRUE(idw.value.has_value());

  auto none = sample_field_point(grid, std::vector<float>{}, 40.3, -99.2, PointSampleMethod::InverseDistance4);
  EXPECT_FALSE(none.value.has_value());
  EXPECT_EQ(none.neighbors.size(), 4u);
}

TEST(PointSampling, WrapsAcrossTheDateLine) {
  // Points at 179.8E and 179.9E and one at 0; the target just west of the date line (-179.9).
  LatLonGrid grid = LatLonGrid::make(3, 1, {10.0f, 10.0f, 10.0f}, {0.0f, 179.8f, 179.9f}).value();
  auto sample =
      sample_field_point(grid, std::vector<float>{1, 2, 3}, 10.0, -179.9, PointSampleMethod::InverseDistance4);
  ASSERT_EQ(sample.neighbors.size(), 3u);
  EXPECT_EQ(sample.neighbors[0].grid_index, 2u);
  EXPECT_EQ(sample.neighbors[1].grid_index, 1u);
  EXPECT_EQ(sample.neighbors[2].grid_index, 0u);
  // 0.2 degrees of longitude, scaled by cos(10 deg): the nearest is a small distance away.
  double c = std::cos(10.0 * M_PI / 180.0);
  double d = reference_distance(10.0, 179.9f, 10.0, -179.9);
  EXPECT_NEAR(d, (0.2 * c) * (0.2 * c), 1e-5);  // 179.9 is stored as a 32-bit float
}

TEST(PointSampling, LongitudeScaleFloorsNearThePoles) {
  // At 89.9 N the cosine is ~0.0017; the scale is 0.2. A point 1 degree of longitude away is
  // then (0.2)^2 = 0.04 away and loses to a point 0.15 degrees of latitude away (0.0225).
  LatLonGrid grid = LatLonGrid::make(2, 1, {89.9f, 89.75f}, {1.0f, 0.0f}).value();
  auto sample = sample_field_point(grid, std::vector<float>{1, 2}, 89.9, 0.0, PointSampleMethod::Nearest);
  ASSERT_EQ(sample.neighbors.size(), 1u);
  EXPECT_EQ(sample.neighbors[0].grid_index, 1u);
}

TEST(PointSampling, NonFiniteRequestsDoNotHang) {
  LatLonGrid grid = regular(2, 2, 41.0f, -100.0f, 1.0f, 1.0f);
  std::vector<float> values = {1, 2, 3, 4};
  for (double lon : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    auto sample = sample_field_point(grid, values, 40.0, lon, PointSampleMethod::InverseDistance4);
    EXPECT_LE(sample.neighbors.size(), 4u);
  }
  // A far-out finite longitude is reduced like the nearby one.
  auto far = sample_field_point(grid, values, 40.0, -99.0 + 3600.0, PointSampleMethod::Nearest);
  EXPECT_EQ(far.neighbors.at(0).grid_index, 3u);
}

TEST(PointSampling, ReportTexts) {
  EXPECT_EQ(velmora_core::report_text(PointSampleMethod::Nearest), "nearest");
  EXPECT_EQ(velmora_core::report_text(PointSampleMethod::InverseDistance4), "inverse_distance4");
}

}  // namespace

namespace {

// Great-circle distances on the 6371 km sphere: a degree of arc is 2 pi R / 360 km, half the
// globe is pi R; the longitude difference wraps, far-out longitudes included.
TEST(GreatCircle, ArcsOfTheMeanSphere) {
  using velmora_core::great_circle_km;
  const double degree_km = 2.0 * M_PI * velmora_core::kMeanEarthRadiusKm / 360.0;
  EXPECT_NEAR(great_circle_km(0.0, 0.0, 0.0, 1.0), degree_km, 1e-9);
  EXPECT_NEAR(great_circle_km(40.0, -100.0, 41.0, -100.0), degree_km, 1e-9);
  EXPECT_NEAR(great_circle_km(0.0, 179.5, 0.0, -179.5), degree_km, 1e-9);
  EXPECT_NEAR(great_circle_km(0.0, 0.0, 0.0, 180.0), M_PI * velmora_core::kMeanEarthRadiusKm, 1e-6);
  EXPECT_NEAR(great_circle_km(90.0, 0.0, 90.0, 123.0), 0.0, 1e-9);
  EXPECT_NEAR(great_circle_km(41.0, -98.0, 41.0, -98.0 + 360.0 * 1e6), 0.0, 1e-9);
  // Along a parallel the arc is shorter than cos(lat) times the degree (a great circle bows
  // poleward), by little over one degree.
  const double along = great_circle_km(60.0, 10.0, 60.0, 11.0);
  EXPECT_LT(along, 0.5 * degree_km);
  EXPECT_NEAR(along, 0.5 * degree_km, 1e-3);
}

}  // namespace
