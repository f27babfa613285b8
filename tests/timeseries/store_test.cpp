// Store ids, valid times, the nearest-point search shared by both sampling roads, sampling a
// store built by hand, the table of warmed stores, and the JSON form of the reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmora_core/sample.hpp"
#include "velmora_timeseries/report_json.hpp"
#include "velmora_timeseries/sampling.hpp"
#include "velmora_timeseries/store.hpp"
#include "velmora_timeseries/store_json.hpp"
#include "velmora_timeseries/store_table.hpp"

namespace {

using namespace velmora_timeseries;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_core::VerticalSelector;
using PV = PointVariable;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PointTimeseriesRun run_of(ModelId model, const char* date, std::uint8_t cycle, SourceId source) {
  return PointTimeseriesRun{model, date, cycle, source, "sfc"};
}

// The id joins the model slug, the date, the cycle as two digits (6 gives "06"), the source, the
// four bounds printed with three decimals, the first and second hour values as fNNN-fNNN, and the
// variable slugs in the given order. The third hour value, 5, does not appear. 0.0625 prints as
// 0.062 while 0.1875 prints as 0.188, and -0.0 keeps its sign as "-0.000".
TEST(PointStoreId, TemplateWithThreeDecimalBounds) {
  EXPECT_EQ(point_store_id(run_of(ModelId::Hrrr, "20240501", 12, SourceId::Nomads), {-105.25, -100, 35.5, 40},
                           {0, 18, 5}, {PV::Temperature2mC, PV::Dewpoint2mC}),
            "hrrr:20240501:12:nomads:-105.250:-100.000:35.500:40.000:f000-f018:temperature_2m_c,dewpoint_2m_c");
  // A list with a single hour, {120}, gives the same hour at both ends of the range, "f120-f120".
  EXPECT_EQ(point_store_id(run_of(ModelId::HrrrAk, "20240501", 6, SourceId::Aws), {0.0625, 0.1875, -98.76543, -0.0},
                           {120}, {PV::Hdw}),
            "hrrr-ak:20240501:06:aws:0.062:0.188:-98.765:-0.000:f120-f120:hdw");
}

// One row of the valid-time table: a run date, its cycle hour, a forecast hour and the expected
// ISO 8601 UTC text.
struct ValidCase {
  const char* date;
  std::uint8_t cycle;
  std::uint16_t hour;
  const char* text;
};

class ValidTimeTable : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidTimeTable, DatePlusHours) {
  const auto& c = GetParam();
  auto r = valid_time_parts(c.date, c.cycle, c.hour);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(*r, c.text);
}

// The rows cover crossing midnight (18Z + 9 h gives 03Z the next day) and crossing the leap day
// (Feb 28 12Z + 36 h passes Feb 29 and lands on Mar 1 00Z). They also cover a year rollover, the
// largest 16-bit hour (65535 h, about 7.5 years later) and a zero offset.
INSTANTIATE_TEST_SUITE_P(Times, ValidTimeTable,
                         ::testing::Values(ValidCase{"20240501", 18, 9, "2024-05-02T03:00:00Z"},
                                           ValidCase{"20240228", 12, 36, "2024-03-01T00:00:00Z"},
                                           ValidCase{"20231231", 23, 1, "2024-01-01T00:00:00Z"},
                                           ValidCase{"20240501", 23, 65535, "2031-10-23T14:00:00Z"},
                                           ValidCase{"20240501", 0, 0, "2024-05-01T00:00:00Z"}));

// February 30 and a seven-digit date are refused, and so is cycle 24. This message is shorter than
// the build request's "invalid cycle hour 24, expected 0..23".
TEST(PointValidTime, RefusesBadDatesAndHours) {
  EXPECT_FALSE(valid_time_parts("20240230", 0, 0));
  EXPECT_FALSE(valid_time_parts("2024051", 0, 0));
  EXPECT_EQ(to_string(valid_time_parts("20240501", 24, 0).error()), "invalid cycle hour");
}

// A later position only replaces the best so far when it is closer by more than a tolerance.
// Position 1 sits exactly on the target, yet position 0, 7e-7 degrees of latitude away, keeps its
// place. In the second list, position 0 is 2e-6 degrees away, which is enough for position 1 to
// win.
TEST(NearestPoint, LaterPointWinsOnlyWhenCloserByMoreThanTheTolerance) {
  const std::vector<float> lats = {7e-7f, 0.0f, 2e-6f};
  const std::vector<float> lons = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(nearest_point(lats, lons, 0.0, 0.0)->position, 0u);
  const std::vector<float> lats2 = {2e-6f, 0.0f};
  EXPECT_EQ(nearest_point(lats2, std::vector<float>{0.0f, 0.0f}, 0.0, 0.0)->position, 1u);
  // Equal distances either side: the lower position.
  EXPECT_EQ(nearest_point(std::vector<float>{40.0f, 40.0f}, std::vector<float>{-100.0f, -99.0f}, 40.0, -99.5)->position,
            0u);
  // Empty coordinate lists give no result at all rather than a position.
  EXPECT_FALSE(nearest_point({}, {}, 0.0, 0.0));
}

// A NaN coordinate never wins: the first real point, position 1, is chosen with a score of exactly
// 0.
TEST(NearestPoint, NaNCoordinatesAreNeverChosenOverARealPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto n =
      nearest_point(std::vector<float>{nan, 40.0f, 41.0f}, std::vector<float>{-100.0f, -100.0f, -100.0f}, 40.0, -100.0);
  EXPECT_EQ(n->position, 1u);
  EXPECT_EQ(n->distance_score, 0.0);
  // Nothing but NaN: the first point, with its NaN distance.
  const auto none = nearest_point(std::vector<float>{nan}, std::vector<float>{0.0f}, 40.0, -100.0);
  EXPECT_EQ(none->position, 0u);
  EXPECT_TRUE(std::isnan(none->distance_score));
}

// Longitudes are compared modulo 360, so -100 matches 260 with a score of 0. Near the pole the
// longitude gap is scaled by a floored factor. At the floor of 0.2, position 0's 1-degree
// longitude gap costs 0.2, more than position 1's 0.15-degree latitude gap. A smaller scale would
// let position 0 win.
TEST(NearestPoint, WrapsLongitudesAndFloorsTheScale) {
  // A grid stored in 0..360: longitude -100 finds 260.
  const std::vector<float> lons = {250.0f, 260.0f, 270.0f};
  const std::vector<float> lats = {40.0f, 40.0f, 40.0f};
  const auto n = nearest_point(lats, lons, 40.0, -100.0);
  EXPECT_EQ(n->position, 1u);
  EXPECT_EQ(n->distance_score, 0.0);
  // At 89.9 N the scale is 0.2.
  const auto polar = nearest_point(std::vector<float>{89.9f, 89.75f}, std::vector<float>{1.0f, 0.0f}, 89.9, 0.0);
  EXPECT_EQ(polar->position, 1u);
  // Far-out longitudes end at once.
  EXPECT_EQ(nearest_point(lats, lons, 40.0, -100.0 + 360.0 * 1000)->position, 1u);
}

// A store of a 4 x 3 grid (north row first) holding three hours of temperature and
// accumulated precipitation, built by hand.
PointTimeseriesGridStore small_store() {
  // The store is filled field by field with no build or fetch step. Its grid indices equal the
  // list positions.
  PointTimeseriesGridStore s;
  s.store_id = "test:store";
  s.run = run_of(ModelId::Hrrr, "20240501", 12, SourceId::Nomads);
  s.variables = {PV::Temperature2mC, PV::PrecipHourlyMm};
  s.requested_forecast_hours = {0, 1, 2};
  s.nx = 4;
  // k/4 is the row and k%4 the column, so the rows lie at 42, 41 and 40 N and the columns at -100
  // to -97. Index 6, for example, is (41, -98).
  for (std::uint64_t k = 0; k < 12; ++k) {
    s.grid_indices.push_back(k);
    s.lats.push_back(42.0f - static_cast<float>(k / 4));
    s.lons.push_back(-100.0f + static_cast<float>(k % 4));
  }
  // These selectors are the keys under which each hour's fields are looked up. The temperature and
  // precipitation variables read the 2 m height-above-ground level and the surface level, both
  // with the default product.
  const FieldSelector t2{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2),
                         FieldProduct::default_product()};
  const FieldSelector apcp{CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                           FieldProduct::default_product()};
  for (std::uint16_t h : {0, 1, 2}) {
    GridStoreHour hour;
    hour.forecast_hour = h;
    hour.valid_time_utc = *valid_time_parts("20240501", 12, h);
    // Temperature is in kelvin, 280 + k + h. Precipitation is an accumulation of 0.4, 0.8 and 1.2
    // at hours 0, 1 and 2, so each hourly amount is 0.4.
    std::vector<float> t(12), p(12);
    for (std::size_t k = 0; k < 12; ++k) {
      t[k] = 280.0f + static_cast<float>(k) + static_cast<float>(h);
      p[k] = 0.4f * static_cast<float>(h + 1);
    }
    // Index 5, the point (41, -99), holds NaN temperature at every hour.
    t[5] = std::numeric_limits<float>::quiet_NaN();
    hour.fields.emplace(t2, t);
    hour.fields.emplace(apcp, p);
    s.hours.emplace(h, hour);
    s.loaded_forecast_hours.push_back(h);
  }
  return s;
}

// (41.1, -98.2) is nearest to index 6, which is column i = 2 and row j = 1. Temperature comes back
// in Celsius, for example 286 K - 273.15 at hour 0. Hourly precipitation at hour 0 is the
// accumulation itself, and at hour 1 it is 0.8 - 0.4. A hand-built store needs no fetches.
TEST(PointStoreSampling, NearestWindowPointServesEveryHour) {
  const auto store = small_store();
  auto r = sample_point_timeseries_grid_store(store, 41.1, -98.2, PointSampleMethod::Nearest, std::nullopt);
  ASSERT_TRUE(r) << to_string(r.error());
  ASSERT_EQ(r->hours.size(), 3u);
  for (const auto& h : r->hours) {
    ASSERT_TRUE(h.grid_point);
    EXPECT_EQ(h.grid_point->grid_index, 6u);
    EXPECT_EQ(h.grid_point->i, 2u);
    EXPECT_EQ(h.grid_point->j, 1u);
    EXPECT_NEAR(*h.values.at("temperature_2m_c"), 280.0 + 6 + h.forecast_hour - 273.15, 1e-4);
  }
  EXPECT_NEAR(*r->hours[0].values.at("precip_hourly_mm"), 0.4, 1e-6);
  EXPECT_NEAR(*r->hours[1].values.at("precip_hourly_mm"), 0.4, 1e-6);
  EXPECT_TRUE(r->fetches.empty());
  EXPECT_TRUE(r->blockers.empty());
}

// A stored NaN reads as an absent value, and its slug is listed in the hour's missing names.
TEST(PointStoreSampling, StoredNaNIsMissing) {
  const auto store = small_store();
  auto r =
      sample_point_timeseries_grid_store(store, 41.0, -99.0, PointSampleMethod::Nearest, std::vector<std::uint16_t>{2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hours[0].grid_point->grid_index, 5u);
  EXPECT_FALSE(r->hours[0].values.at("temperature_2m_c"));
  EXPECT_EQ(r->hours[0].missing, std::vector<std::string>{"temperature_2m_c"});
}

// A point farther from its nearest window point than the grid spacing there lies outside the
// warmed bounds: it is refused, naming both points and the distance, instead of getting the
// edge point's values. Points inside, or beyond the edge by less than a cell, are answered.
TEST(PointStoreSampling, PointsOffTheWindowAreRefused) {
  // The largest neighbour distance at (41, -97) is the 111.2 km between rows. It is larger than
  // the distance between columns at that latitude.
  const auto store = small_store();
  // Two degrees east of the east edge at 41N: 167.8 km from (41, -97), where the rows lie
  // 111.2 km apart.
  auto east = sample_point_timeseries_grid_store(store, 41.0, -95.0, PointSampleMethod::Nearest, std::nullopt);
  ASSERT_FALSE(east);
  EXPECT_EQ(to_string(east.error()),
            "point (41, -95) is 167.8 km from the nearest point of the warmed store (41, -97), farther than the grid "
            "spacing there (111.2 km): it lies outside the store's bounds");
  // A point far from the whole window is refused with the same wording.
  auto far = sample_point_timeseries_grid_store(store, 10.0, 30.0, PointSampleMethod::Nearest, std::nullopt);
  ASSERT_FALSE(far);
  EXPECT_NE(to_string(far.error()).find(" km from the nearest point of the warmed store "), std::string::npos);
  // All of these are answered. (40.5, -99.5) lies inside the window. (41.5, -96.6), (41.0, -96.5)
  // and (42.6, -100.0) lie less than 111.2 km beyond an edge; for example, 0.6 degrees north of
  // the top row is about 67 km. The last point wraps to -98.
  for (auto [lat, lon] : {std::pair{40.5, -99.5}, std::pair{41.5, -96.6}, std::pair{41.0, -96.5},
                          std::pair{42.6, -100.0}, std::pair{41.0, -98.0 + 360.0}}) {
    auto near = sample_point_timeseries_grid_store(store, lat, lon, PointSampleMethod::Nearest, std::nullopt);
    EXPECT_TRUE(near) << lat << " " << lon << ": " << to_string(near.error());
  }
}

// The spacing at a position is the largest distance to the row and column neighbours the list
// holds: the whole grid (position = grid index), or a window of grid indices.
TEST(PointGridSpacing, LargestDistanceToHeldNeighbours) {
  const auto store = small_store();
  // Position 7 is (41, -97), the last column of the middle row. Its held neighbours are 3 above,
  // 11 below and 6 to the left, and the largest of these distances is the one between rows. An
  // empty index list means positions are grid indices, and passing the full index list gives the
  // same answer.
  const double lat_km = velmora_core::great_circle_km(41.0, -97.0, 42.0, -97.0);
  const double lon_km_42 = velmora_core::great_circle_km(42.0, -100.0, 42.0, -99.0);
  EXPECT_DOUBLE_EQ(*local_grid_spacing_km(store.lats, store.lons, {}, 4, 7), lat_km);
  EXPECT_DOUBLE_EQ(*local_grid_spacing_km(store.lats, store.lons, store.grid_indices, 4, 7), lat_km);
  // A window of the top row only: no row above or below is held, the spacing is along the row.
  const std::vector<std::uint64_t> top{0, 1, 2, 3};
  const std::vector<float> top_lats(store.lats.begin(), store.lats.begin() + 4);
  const std::vector<float> top_lons(store.lons.begin(), store.lons.begin() + 4);
  // In the top-row window, position 0 has only index 1 beside it, so the spacing is one degree of
  // longitude at 42 N.
  EXPECT_DOUBLE_EQ(*local_grid_spacing_km(top_lats, top_lons, top, 4, 0), lon_km_42);
  // Index 3 ends its row: index 4 (the next row's first) is no neighbour of it.
  EXPECT_DOUBLE_EQ(*local_grid_spacing_km(top_lats, top_lons, top, 4, 3), lon_km_42);
  // A one-point window has no spacing; such a point is never refused.
  const std::vector<std::uint64_t> one{5};
  const std::vector<float> one_lat{41.0f}, one_lon{-99.0f};
  // A distance below is returned only when it exceeds the spacing. With no spacing there is never
  // a refusal. A 0.5-degree gap (about 55.6 km) is under 60 km, while 0.6 degrees (about 66.7 km)
  // exceeds it and is returned.
  EXPECT_FALSE(local_grid_spacing_km(one_lat, one_lon, one, 4, 0));
  EXPECT_FALSE(off_grid_distance_km(10.0, 10.0, 41.0, -99.0, std::nullopt));
  EXPECT_FALSE(off_grid_distance_km(41.5, -99.0, 41.0, -99.0, 60.0));
  EXPECT_NEAR(*off_grid_distance_km(41.6, -99.0, 41.0, -99.0, 60.0), 0.6 * lat_km, 1e-6);
}

// Requested hours keep their order and duplicates: hours 5, 0, 5 give three entries. Hour 5,
// absent from the store, still gets the grid point and a valid time of 12Z + 5 h = 17Z. Both
// variables are listed as missing.
TEST(PointStoreSampling, HoursOutsideTheStoreKeepTheGridPoint) {
  const auto store = small_store();
  auto r = sample_point_timeseries_grid_store(store, 41.0, -98.0, PointSampleMethod::Nearest,
                                              std::vector<std::uint16_t>{5, 0, 5});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hours.size(), 3u);
  EXPECT_EQ(r->hours[0].forecast_hour, 5);
  EXPECT_EQ(r->hours[0].valid_time_utc, "2024-05-01T17:00:00Z");
  EXPECT_TRUE(r->hours[0].grid_point);
  EXPECT_EQ(r->hours[0].missing, (std::vector<std::string>{"temperature_2m_c", "precip_hourly_mm"}));
  EXPECT_EQ(r->hours[2].forecast_hour, 5);
}

// The checks run in this order: the sampling method first, even for a NaN point; then an empty
// store, even for an infinite latitude; then a non-finite latitude or longitude.
TEST(PointStoreSampling, RefusalsInOrder) {
  auto store = small_store();
  EXPECT_EQ(
      to_string(sample_point_timeseries_grid_store(store, kNaN, kNaN, PointSampleMethod::InverseDistance4, std::nullopt)
                    .error()),
      "point timeseries grid store currently supports nearest sampling only");
  for (auto [lat, lon] : {std::pair{41.0, kInf}, std::pair{kNaN, -99.0}, std::pair{41.0, -kInf}})
    EXPECT_EQ(
        to_string(
            sample_point_timeseries_grid_store(store, lat, lon, PointSampleMethod::Nearest, std::nullopt).error()),
        "point lat_deg and lon_deg must be finite numbers");
  store.grid_indices.clear();
  store.lats.clear();
  store.lons.clear();
  EXPECT_EQ(
      to_string(sample_point_timeseries_grid_store(store, kInf, 0, PointSampleMethod::Nearest, std::nullopt).error()),
      "point timeseries grid store contains no grid points");
}

// A longitude a million turns away still wraps to -98 and finds index 6.
TEST(PointStoreSampling, LongitudeFarOutsideEndsAndWraps) {
  const auto store = small_store();
  auto r = sample_point_timeseries_grid_store(store, 41.0, -98.0 + 360.0 * 1e6, PointSampleMethod::Nearest,
                                              std::vector<std::uint16_t>{0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hours[0].grid_point->grid_index, 6u);
}

// Only the id and the memory estimate matter to the table, so the rest of the store is left empty.
std::shared_ptr<const PointTimeseriesGridStore> stored(std::string id, std::uint64_t bytes) {
  auto s = std::make_shared<PointTimeseriesGridStore>();
  s->store_id = std::move(id);
  s->memory_bytes_estimate = bytes;
  return s;
}

// Without a name, lookup succeeds only when exactly one store is warmed. held_by_others sums the
// estimates of every other store: 50 besides "a", and all 150 for the absent "c". Inserting an
// existing id replaces it, so the size stays 2. The old shared pointer still sees its 100 bytes.
TEST(PointStoreTable, LookupRules) {
  PointStoreTable table;
  EXPECT_EQ(to_string(table.lookup(std::nullopt).error()), "no point timeseries store is warmed");
  EXPECT_EQ(to_string(table.lookup(std::string("x")).error()), "point timeseries store 'x' is not warmed");
  ASSERT_TRUE(table.insert(stored("a", 100)));
  EXPECT_EQ((*table.lookup(std::nullopt))->store_id, "a");
  ASSERT_TRUE(table.insert(stored("b", 50)));
  EXPECT_EQ(to_string(table.lookup(std::nullopt).error()),
            "2 point timeseries stores are warmed; name one with store_id");
  EXPECT_EQ((*table.lookup(std::string("b")))->store_id, "b");
  EXPECT_EQ(*table.held_by_others("a"), 50u);
  EXPECT_EQ(*table.held_by_others("c"), 150u);
  // Rewarming replaces; a holder of the old store keeps it.
  auto old = *table.lookup(std::string("a"));
  ASSERT_TRUE(table.insert(stored("a", 7)));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(old->memory_bytes_estimate, 100u);
  EXPECT_EQ((*table.lookup(std::string("a")))->memory_bytes_estimate, 7u);
}

// A missing forecast hour is reported ahead of the bad variable and the bad date. Each later step
// checks the next refusal in turn.
TEST(PointStoreBuild, EmptyHoursRefusedBeforeAnythingElse) {
  PointTimeseriesGridStoreRequest request;
  request.variables = {"bogus"};
  request.date_yyyymmdd = "x";
  auto r = build_point_timeseries_grid_store(request, PointStoreBudget{1, nullptr});
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "point timeseries grid store requires at least one forecast hour");
  request.forecast_hours = {0};
  EXPECT_EQ(to_string(build_point_timeseries_grid_store(request, PointStoreBudget{1, nullptr}).error()),
            "unsupported point-timeseries variable 'bogus'");
  // No names resolve to the defaults, so the variable check passes and the cycle check reports
  // next.
  request.variables = {};
  request.cycle_utc = 24;
  request.date_yyyymmdd = "20240501";
  EXPECT_EQ(to_string(build_point_timeseries_grid_store(request, PointStoreBudget{1, nullptr}).error()),
            "invalid cycle hour 24, expected 0..23");
}

// Direct sampling checks the hours first, then that the point is finite, and only then the
// variable names.
TEST(PointSampling, EmptyHoursAndNonFinitePointsRefused) {
  PointTimeseriesRequest request;
  request.variables = {"bogus"};
  EXPECT_EQ(to_string(sample_point_timeseries(request).error()),
            "point timeseries request requires at least one forecast hour");
  request.forecast_hours = {0};
  request.point = {kNaN, 0.0};
  EXPECT_EQ(to_string(sample_point_timeseries(request).error()), "point lat_deg and lon_deg must be finite numbers");
  request.point = {40.0, kInf};
  EXPECT_EQ(to_string(sample_point_timeseries(request).error()), "point lat_deg and lon_deg must be finite numbers");
  request.point = {40.0, -100.0};
  EXPECT_EQ(to_string(sample_point_timeseries(request).error()), "unsupported point-timeseries variable 'bogus'");
}

// The run shows the model and source enum names, "HrrrAk" and "Earth2Archive", not the id slugs.
// Whole numbers are written with ".0", and values are sorted by key whatever the insertion order.
// NaN and absent values are both written as null, as are the absent grid point and the blocker's
// unset fields.
TEST(PointReportJson, LayoutAbsentMembersAndNames) {
  PointTimeseriesReport report;
  report.run = run_of(ModelId::HrrrAk, "20240501", 6, SourceId::Earth2Archive);
  report.point = {40.0, -105.5};
  report.method = PointSampleMethod::InverseDistance4;
  report.variables = variable_descriptors({PV::Temperature2mC});
  PointTimeseriesHour hour;
  hour.forecast_hour = 3;
  hour.valid_time_utc = "2024-05-01T09:00:00Z";
  hour.values = {{"temperature_2m_c", 21.5}, {"cloud_low_pct", std::nullopt}, {"dewpoint_2m_c", kNaN}};
  report.hours.push_back(hour);
  report.blockers.push_back({std::nullopt, std::nullopt, "r"});
  report.total_ms = 12;
  const auto text = write_point_timeseries_report_json(report);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "schema_version": 1,
  "run": {
    "model": "HrrrAk",
    "date_yyyymmdd": "20240501",
    "cycle_utc": 6,
    "source": "Earth2Archive",
    "surface_product": "sfc"
  },
  "point": {
    "lat_deg": 40.0,
    "lon_deg": -105.5
  },
  "method": "inverse_distance4",
  "variables": [
    {
      "slug": "temperature_2m_c",
      "label": "2 m Temperature",
      "units": "degC"
    }
  ],
  "hours": [
    {
      "forecast_hour": 3,
      "valid_time_utc": "2024-05-01T09:00:00Z",
      "grid_point": null,
      "values": {
        "cloud_low_pct": null,
        "dewpoint_2m_c": null,
        "temperature_2m_c": 21.5
      }
    }
  ],
  "blockers": [
    {
      "forecast_hour": null,
      "variable": null,
      "reason": "r"
    }
  ],
  "total_ms": 12
})");
  // A default report still writes empty hours and variables arrays, but no fetches member.
  PointTimeseriesReport empty;
  const auto empty_text = write_point_timeseries_report_json(empty);
  ASSERT_TRUE(empty_text);
  EXPECT_NE(empty_text->find("\"hours\": [],"), std::string::npos);
  EXPECT_NE(empty_text->find("\"variables\": [],"), std::string::npos);
  EXPECT_EQ(empty_text->find("fetches"), std::string::npos);
}

// The build report does the opposite of the point report: it always writes fetches, even empty,
// and has no blockers. Its bounds are written west first, then east.
TEST(PointReportJson, BuildReportAlwaysWritesFetches) {
  PointTimeseriesGridStoreBuildReport report;
  report.store_id = "id";
  report.bounds = {-105, -100, 35, 40};
  const auto text = write_point_store_build_report_json(report);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"fetches\": [],"), std::string::npos);
  EXPECT_EQ(text->find("blockers"), std::string::npos);
  EXPECT_NE(text->find("\"bounds\": {\n    \"west_lon_deg\": -105.0,\n    \"east_lon_deg\": -100.0,"),
            std::string::npos);
}

}  // namespace
