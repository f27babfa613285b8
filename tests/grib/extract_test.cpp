// Field extraction: best message per selector, north-up rows, longitudes, NBM winds, the
// archive and WRF routes, and the real sample files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "grib_builder.hpp"
#include "velmora_io/grib_extract.hpp"

using namespace velmora_io;
using kelvor_test::MessageBuilder;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::ModelId;
using velmora_core::VerticalSelector;

namespace {

const FieldSelector kT2{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct{}};
const FieldSelector kApcp{CanonicalField::TotalPrecipitation, VerticalSelector::surface(), FieldProduct{}};
const FieldSelector kU10{CanonicalField::UWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}};
const FieldSelector kV10{CanonicalField::VWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}};

// Statistical octets 35-58 of template 4.8: end of interval, one time range in hours.
std::vector<std::uint8_t> accumulation(std::uint32_t hours) {
  std::vector<std::uint8_t> b(24, 0);
  b[0] = 0x07;
  b[1] = 0xE8;
  b[2] = 5;
  b[3] = 17;
  b[4] = 18;  // 2024-05-17 18:00:00
  b[7] = 1;   // one time range
  b[12] = 1;  // accumulation
  b[14] = 1;  // hours
  for (int i = 0; i < 4; ++i) b[15 + i] = static_cast<std::uint8_t>(hours >> (24 - 8 * i));
  return b;
}

PartialExtraction extract(const std::vector<std::uint8_t>& bytes, const std::vector<FieldSelector>& selectors,
                          std::optional<std::uint16_t> hour = std::nullopt, ModelId model = ModelId::Hrrr) {
  auto r = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(model, bytes, std::nullopt,
                                                                                         selectors, std::nullopt, hour);
  EXPECT_TRUE(r) << (r ? "" : to_string(r.error()));
  return r ? *r : PartialExtraction{};
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(GribExtract, DeterministicBeatsEnsembleMemberWhateverTheOrder) {
  for (bool member_first : {true, false}) {
    MessageBuilder mb;
    mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
    auto member = [&] {
      mb.product(1, 0, 0, 103, 0, 2, {1, 3, 20});
      mb.simple_packing({100, 101}, 8);
      mb.data_section();
    };
    auto deterministic = [&] {
      mb.product(0, 0, 0, 103, 0, 2);
      mb.simple_packing({200, 201}, 8);
      mb.data_section();
    };
    if (member_first) {
      member();
      deterministic();
    } else {
      deterministic();
      member();
    }
    auto out = extract(mb.finish(), {kT2});
    ASSERT_EQ(out.fields.size(), 1u);
    EXPECT_EQ(out.fields[0].values(), (std::vector<float>{200, 201}));
    EXPECT_EQ(out.fields[0].units(), "K");
  }
}

TEST(GribExtract, AccumulationEndingAtTheRequestedHour) {
  MessageBuilder mb;
  mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
  mb.product(8, 1, 8, 1, 0, 0, accumulation(6), 1, 0);
  mb.simple_packing({3, 4}, 8);
  mb.data_section();
  const auto bytes = mb.finish();
  EXPECT_EQ(extract(bytes, {kApcp}, 6).fields.size(), 1u);
  auto at7 = extract(bytes, {kApcp}, 7);
  EXPECT_TRUE(at7.fields.empty());
  ASSERT_EQ(at7.missing.size(), 1u);
  EXPECT_EQ(at7.missing[0], kApcp);
}

TEST(GribExtract, GlobalRowsStartAtTheirWesternmostPoint) {
  // One-degree global grid 0..359 east, north to south; values are the longitude.
  MessageBuilder mb;
  std::vector<double> values;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 360; ++i) values.push_back(i);
  mb.grid_latlon(360, 3, 1, 0, -1, 359, 0);
  mb.product(0, 0, 0, 103, 0, 2);
  mb.simple_packing(values, 9);
  mb.data_section();
  auto out = extract(mb.finish(), {kT2});
  ASSERT_EQ(out.fields.size(), 1u);
  const auto& f = out.fields[0];
  EXPECT_FLOAT_EQ(f.grid().lon()[0], -179.0f);
  EXPECT_FLOAT_EQ(f.grid().lon()[359], 180.0f);
  EXPECT_FLOAT_EQ(f.values()[0], 181.0f);  // the value of longitude 181 E travelled with it
  EXPECT_FLOAT_EQ(f.values()[360 + 359], 180.0f);
  EXPECT_FLOAT_EQ(f.grid().lat()[0], 1.0f);
  EXPECT_FLOAT_EQ(f.grid().lat()[2 * 360], -1.0f);
  EXPECT_TRUE(std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(*f.projection()));
}

TEST(GribExtract, RegionalLatLonGridIsNeverRotated) {
  // 350..10 E crosses the meridian of Greenwich; not the whole circle: order is kept.
  MessageBuilder mb;
  mb.grid_latlon(21, 1, 50, 350, 50, 10, 0);
  std::vector<double> values(21);
  for (int i = 0; i < 21; ++i) values[i] = i;
  mb.product(0, 0, 0, 103, 0, 2);
  mb.simple_packing(values, 8);
  mb.data_section();
  auto out = extract(mb.finish(), {kT2});
  const auto& f = out.fields.at(0);
  EXPECT_FLOAT_EQ(f.grid().lon()[0], -10.0f);
  EXPECT_FLOAT_EQ(f.grid().lon()[20], 10.0f);
  EXPECT_FLOAT_EQ(f.values()[0], 0.0f);
}

TEST(GribExtract, ScanningModesBringValuesAndCoordinatesNorthUp) {
  // 3 x 2 grid, points numbered in storage order. The result is always west to east,
  // north row first, and every value sits on the coordinates it was stored with.
  struct Case {
    std::uint8_t scan;
    double la1, lo1, la2, lo2;
    std::vector<float> expected;  // north-up row-major values
  };
  const Case cases[] = {
      {0x00, 50, 10, 49, 12, {0, 1, 2, 3, 4, 5}},
      {0x40, 49, 10, 50, 12, {3, 4, 5, 0, 1, 2}},
      {0x80, 50, 12, 49, 10, {2, 1, 0, 5, 4, 3}},
      {0x10, 50, 10, 49, 12, {0, 1, 2, 5, 4, 3}},
      {0x90, 50, 12, 49, 10, {2, 1, 0, 3, 4, 5}},
      {0x60, 49, 10, 50, 12, {1, 3, 5, 0, 2, 4}},  // column-major, south to north
  };
  for (const auto& c : cases) {
    MessageBuilder mb;
    mb.grid_latlon(3, 2, c.la1, c.lo1, c.la2, c.lo2, c.scan);
    mb.product(0, 0, 0, 103, 0, 2);
    mb.simple_packing({0, 1, 2, 3, 4, 5}, 8);
    mb.data_section();
    auto out = extract(mb.finish(), {kT2});
    ASSERT_EQ(out.fields.size(), 1u) << int(c.scan);
    const auto& f = out.fields[0];
    EXPECT_EQ(f.values(), c.expected) << "scan " << int(c.scan);
    EXPECT_EQ(f.grid().lat(), (std::vector<float>{50, 50, 50, 49, 49, 49})) << int(c.scan);
    EXPECT_EQ(f.grid().lon(), (std::vector<float>{10, 11, 12, 10, 11, 12})) << int(c.scan);
  }
}

TEST(GribExtract, NbmWindsFromSpeedAndDirection) {
  MessageBuilder mb;
  mb.grid_latlon(2, 1, 40, 260, 40, 261, 0);
  // An earlier direction message at another hour must not be taken.
  mb.product(0, 2, 0, 103, 0, 10, {}, 1, 3);
  mb.simple_packing({90, 90}, 9);
  mb.data_section();
  mb.product(0, 2, 1, 103, 0, 10, {}, 1, 6);
  mb.simple_packing({10, 20}, 8);
  mb.bitmap_bits({1, 0});
  mb.data_section();
  mb.product(0, 2, 0, 103, 0, 10, {}, 1, 6);
  mb.simple_packing({270, 270}, 9);
  mb.data_section();
  auto out = extract(mb.finish(), {kU10, kV10}, 6, ModelId::Nbm);
  EXPECT_TRUE(out.missing.empty());
  ASSERT_EQ(out.fields.size(), 2u);
  EXPECT_EQ(out.fields[0].selector(), kU10);
  EXPECT_NEAR(out.fields[0].values()[0], 10.0f, 1e-5);
  EXPECT_TRUE(std::isnan(out.fields[0].values()[1]));
  EXPECT_EQ(out.fields[1].selector(), kV10);
  EXPECT_NEAR(out.fields[1].values()[0], 0.0f, 1e-5);
  EXPECT_EQ(out.fields[1].units(), "m/s");
  // Another model leaves them missing.
  auto hrrr = extract(mb.finish(), {kU10, kV10}, 6, ModelId::Hrrr);
  EXPECT_EQ(hrrr.missing.size(), 2u);
}

// A direction is in degrees true whatever the grid, and NCEP's projected files flag every message
// grid-relative, scalars included: the components made from it run east and north.
TEST(GribExtract, NbmWindsFromADirectionRunEastAndNorthWhateverTheFlags) {
  for (const std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{8}, std::uint8_t{56}}) {
    MessageBuilder mb;
    mb.grid_latlon(2, 1, 40, 260, 40, 261, 0, flags);
    mb.product(0, 2, 1, 103, 0, 10, {}, 1, 6);
    mb.simple_packing({10, 20}, 8);
    mb.data_section();
    mb.product(0, 2, 0, 103, 0, 10, {}, 1, 6);
    mb.simple_packing({270, 270}, 9);
    mb.data_section();
    auto out = extract(mb.finish(), {kU10, kV10}, 6, ModelId::Nbm);
    ASSERT_EQ(out.fields.size(), 2u) << int(flags);
    for (const auto& f : out.fields) EXPECT_FALSE(f.uv_relative_to_grid()) << int(flags);
  }
}

TEST(GribExtract, ErrorsAndRoutes) {
  MessageBuilder mb;
  const auto good = mb.simple_latlon_message({1, 2}, 2, 1);
  // Empty selector list: the bytes are still parsed.
  EXPECT_TRUE(extract(good, {}).fields.empty());
  auto bad = good;
  bad[7] = 1;
  auto r = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Gfs, bad, std::nullopt, {}, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "grib error: Parse error: Unsupported GRIB edition: 1");
  // An unsupported selector fails the call.
  const FieldSelector t400{CanonicalField::Temperature, VerticalSelector::isobaric_hpa(400), FieldProduct{}};
  auto u = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Gfs, good, std::nullopt, {kT2, t400}, std::nullopt, std::nullopt);
  ASSERT_FALSE(u);
  EXPECT_EQ(to_string(u.error()), "selector 'temperature@400hpa' is not supported by structured GRIB extraction");
  // WRF is refused.
  auto w = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::WrfGdex, good, std::nullopt, {kT2}, std::nullopt, std::nullopt);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), IoErrorKind::Wrf);
  // netCDF-looking bytes for another model are GRIB2 without messages: all missing.
  std::vector<std::uint8_t> nc = {'C', 'D', 'F', 1};
  for (const char* t : {"lat", "lon", "t2m"}) nc.insert(nc.end(), t, t + 3);
  nc.resize(64, 0);
  auto m = extract(nc, {kT2}, std::nullopt, ModelId::Gfs);
  EXPECT_EQ(m.missing.size(), 1u);
  // A grid template without coordinates.
  MessageBuilder g12;
  std::vector<std::uint8_t> s3(72 - 5, 0);
  MessageBuilder::set32(s3, 7, 4);
  MessageBuilder::set16(s3, 13, 12);
  MessageBuilder::set32(s3, 31, 2);
  MessageBuilder::set32(s3, 35, 2);
  g12.section(3, s3);
  g12.product(0, 0, 0, 103, 0, 2);
  g12.simple_packing({1, 2, 3, 4}, 8);
  g12.data_section();
  auto c = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Gfs, g12.finish(), std::nullopt, {kT2}, std::nullopt, std::nullopt);
  ASSERT_FALSE(c);
  EXPECT_EQ(to_string(c.error()), "grid coordinates could not be derived for selector 'temperature@2m_agl'");
}

TEST(GribExtract, RealHrrrWindAndPrecipitation) {
  const std::string root = VELMORA_SHARED_DATA;
  const auto ugrd = read_file(root + "/grib2/gribberish/hrrr.t06z.wrfsfcf01-UGRD.grib2");
  auto out = extract(ugrd, {kU10}, 1);
  ASSERT_EQ(out.fields.size(), 1u);
  const auto& f = out.fields[0];
  EXPECT_EQ(f.grid().nx(), 1799u);
  EXPECT_EQ(f.grid().ny(), 1059u);
  double lo = 1e9, hi = -1e9, sum = 0;
  for (float v : f.values()) {
    lo = std::min<double>(lo, v);
    hi = std::max<double>(hi, v);
    sum += v;
  }
  EXPECT_NEAR(lo, -16.2775, 1e-3);
  EXPECT_NEAR(hi, 29.91, 1e-2);
  EXPECT_NEAR(sum / f.values().size(), 0.728789, 1e-4);
  // North up: the first row is the northern edge; HRRR's last point (47.842N, 299.083E)
  // is now the last point of the first row.
  EXPECT_NEAR(f.grid().lat()[1798], 47.842, 1e-3);
  EXPECT_NEAR(f.grid().lon()[1798], 299.083 - 360.0, 1e-3);
  EXPECT_NEAR(f.grid().lat()[1058 * 1799], 21.138, 1e-3);  // the first stored point opens the last row
  const auto& proj = std::get<velmora_core::grid_projection::LambertConformal>(*f.projection());
  EXPECT_DOUBLE_EQ(proj.standard_parallel_1, 38.5);
  EXPECT_DOUBLE_EQ(proj.orientation_lon, -97.5);

  const auto apcp = read_file(root + "/grib2/herbie/subset_20201214_hrrr.t00z.wrfsfcf12.grib2");
  auto p = extract(apcp, {kApcp}, 12);
  ASSERT_EQ(p.fields.size(), 1u);
  float pmax = 0;
  for (float v : p.fields[0].values()) pmax = std::max(pmax, v);
  EXPECT_NEAR(pmax, 135.36, 0.01);  // the 0-12 h window comes first and ties keep it
}

TEST(GribExtract, AifsArchivesGoToTheArchiveReader) {
  // A path ending ".NC" routes AIFS bytes to the archive reader, whose own error comes back;
  // the same bytes for another model are read as GRIB2 (no messages: all missing).
  const std::vector<std::uint8_t> bytes(32, 0);
  const std::optional<std::string> path = std::string("/nonexistent/folder/forecast.NC");
  auto aifs = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Aifs, bytes, path, {kT2}, std::nullopt, std::nullopt);
  ASSERT_FALSE(aifs);
  EXPECT_EQ(aifs.error().kind(), IoErrorKind::Earth2Archive);
  auto gfs = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Gfs, bytes, path, {kT2}, std::nullopt, std::nullopt);
  ASSERT_TRUE(gfs);
  EXPECT_EQ(gfs->missing.size(), 1u);
  // ".nc" alone is a hidden file name without an extension: GRIB2 route.
  const std::optional<std::string> hidden = std::string("/tmp/.nc");
  auto h = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      ModelId::Aifs, bytes, hidden, {kT2}, std::nullopt, std::nullopt);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->missing.size(), 1u);
  // The last component of "run/forecast.Nc/" and "run/forecast.nc/." is forecast.nc: archive
  // route; "forecast.nc/.." names no file, and "forecast.ncx" has another extension.
  for (const char* p : {"/nonexistent/run/forecast.Nc/", "/nonexistent/run/forecast.nc/."}) {
    auto a = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
        ModelId::Aifs, bytes, std::string(p), {kT2}, std::nullopt, std::nullopt);
    ASSERT_FALSE(a) << p;
    EXPECT_EQ(a.error().kind(), IoErrorKind::Earth2Archive) << p;
  }
  for (const char* p : {"/nonexistent/run/forecast.nc/..", "/nonexistent/run/forecast.ncx", "/nonexistent/nc"}) {
    auto g = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
        ModelId::Aifs, bytes, std::string(p), {kT2}, std::nullopt, std::nullopt);
    ASSERT_TRUE(g) << p;
    EXPECT_EQ(g->missing.size(), 1u) << p;
  }
}

// Many selectors at once (decoded in parallel, each grid's coordinates computed once): the
// fields come in selector order, each equal to its message decoded alone; the missing ones
// are listed in order; a failure is that of the first failing selector in selector order.
TEST(GribExtract, GridsInUseAreSharedAndNotKept) {
  MessageBuilder mb;
  mb.grid_latlon(3, 2, 12, 30, 11, 32, 0);  // a grid no other test uses
  mb.product(0, 0, 0, 103, 0, 2);
  mb.simple_packing({1, 2, 3, 4, 5, 6}, 8);
  mb.data_section();
  const auto bytes = mb.finish();
  velmora_core::LatLonGrid::Weak weak;
  std::vector<float> lat, lon;
  {
    const auto first = extract(bytes, {kT2});
    const auto second = extract(bytes, {kT2});
    ASSERT_EQ(first.fields.size(), 1u);
    ASSERT_EQ(second.fields.size(), 1u);
    EXPECT_TRUE(second.fields[0].grid().shares_coordinates_with(first.fields[0].grid()));
    weak = first.fields[0].grid().weak();
    lat = first.fields[0].grid().lat();
    lon = first.fields[0].grid().lon();
  }
  EXPECT_FALSE(weak.lock().has_value());  // nothing holds the grid once its fields are gone
  const auto third = extract(bytes, {kT2});
  ASSERT_EQ(third.fields.size(), 1u);
  EXPECT_EQ(third.fields[0].grid().lat(), lat);  // computed again, the same
  EXPECT_EQ(third.fields[0].grid().lon(), lon);
  EXPECT_EQ(third.fields[0].values(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(GribExtract, ManySelectorsKeepSelectorOrderAndFirstFailure) {
  MessageBuilder mb;
  mb.grid_latlon(3, 2, 50, 0, 49, 2, 0);  // grid A, rows north to south
  mb.product(0, 0, 0, 103, 0, 2);         // 2 m temperature
  mb.simple_packing({1, 2, 3, 4, 5, 6}, 8);
  mb.data_section();
  mb.grid_latlon(2, 2, 40, 10, 41, 11, 0x40);  // grid B, rows south to north
  mb.product(0, 2, 2, 103, 0, 10);             // 10 m u
  mb.simple_packing({10, 20, 30, 40}, 8);
  mb.data_section();
  mb.grid_latlon(3, 2, 50, 0, 49, 2, 0);  // grid A again
  mb.product(0, 2, 3, 103, 0, 10);        // 10 m v
  mb.simple_packing({7, 8, 9, 10, 11, 12}, 8);
  mb.data_section();
  const auto bytes = mb.finish();
  const auto file = kelvor::Grib2File::from_bytes(bytes);
  ASSERT_TRUE(file);
  const std::vector<FieldSelector> selectors = {kV10, kApcp, kT2, kU10, kV10};
  const auto out = extract(bytes, selectors);
  ASSERT_EQ(out.fields.size(), 4u);
  ASSERT_EQ(out.missing, (std::vector<FieldSelector>{kApcp}));
  const std::size_t message_of[] = {2, 0, 1, 2};
  const FieldSelector found[] = {kV10, kT2, kU10, kV10};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto alone = build_selected_field(file->messages[message_of[i]], found[i], out.fields[i].units());
    ASSERT_TRUE(alone);
    EXPECT_EQ(out.fields[i], *alone);
  }
  EXPECT_EQ(out.fields[0].values(), (std::vector<float>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(out.fields[2].values(), (std::vector<float>{30, 40, 10, 20}));  // flipped north up
  // Fields on one grid share its coordinate lists; another grid has its own.
  EXPECT_TRUE(out.fields[0].grid().shares_coordinates_with(out.fields[1].grid()));
  EXPECT_TRUE(out.fields[0].grid().shares_coordinates_with(out.fields[3].grid()));
  EXPECT_FALSE(out.fields[0].grid().shares_coordinates_with(out.fields[2].grid()));
  // Another extraction on those grids while they are in use shares them too.
  const auto again = extract(bytes, {kT2, kU10});
  ASSERT_EQ(again.fields.size(), 2u);
  EXPECT_TRUE(again.fields[0].grid().shares_coordinates_with(out.fields[1].grid()));
  EXPECT_TRUE(again.fields[1].grid().shares_coordinates_with(out.fields[2].grid()));

  // Two failing messages: each order of their selectors gives the first one's error.
  MessageBuilder bad;
  bad.grid_latlon(2, 2, 50, 0, 49, 1, 0);
  bad.product(0, 0, 0, 103, 0, 2);
  bad.simple_packing({1, 2, 3}, 8);  // three values for four points
  bad.data_section();
  std::vector<std::uint8_t> s3(72 - 5, 0);  // a grid template without coordinates
  MessageBuilder::set32(s3, 7, 4);
  MessageBuilder::set16(s3, 13, 12);
  MessageBuilder::set32(s3, 31, 2);
  MessageBuilder::set32(s3, 35, 2);
  bad.section(3, s3);
  bad.product(0, 2, 2, 103, 0, 10);
  bad.simple_packing({1, 2, 3, 4}, 8);
  bad.data_section();
  const auto bad_bytes = bad.finish();
  auto run = [&](std::vector<FieldSelector> s) {
    const auto r = extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
        ModelId::Gfs, bad_bytes, std::nullopt, s, std::nullopt, std::nullopt);
    EXPECT_FALSE(r);
    return r ? std::string() : to_string(r.error());
  };
  const std::string t2_first = run({kT2, kU10});
  const std::string u10_first = run({kU10, kT2});
  EXPECT_EQ(u10_first, "grid coordinates could not be derived for selector 'u_wind@10m_agl'");
  EXPECT_NE(t2_first, u10_first);
  EXPECT_EQ(t2_first, run({kT2}));
}

// The run-hour extraction reads the messages of the requested run and hour only: a selector whose
// message the file holds at another run or hour is missing and named with what the file holds
// (the other selectors are served), and a file holding several times gives the requested one.
TEST(GribExtract, AtRunHourComparesReferenceAndValidTime) {
  MessageBuilder mb;  // reference 2024-05-17 12Z
  mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
  mb.product(0, 0, 0, 103, 0, 2, {}, 1, 5);  // 2 m temperature at hour 5, then at hour 6
  mb.simple_packing({250, 251}, 8);
  mb.data_section();
  mb.product(0, 0, 0, 103, 0, 2, {}, 1, 6);
  mb.simple_packing({260, 261}, 8);
  mb.data_section();
  mb.product(8, 1, 8, 1, 0, 0, accumulation(6), 1, 0);  // 0-6 hour accumulation
  mb.simple_packing({3, 4}, 8);
  mb.data_section();
  const auto bytes = mb.finish();
  const kelvor::DateTime run{2024, 5, 17, 12, 0, 0};
  const struct {
    RunHour requested;
    std::vector<float> t2;  // empty: the selector is missing, held elsewhere as `held`
    const char* held;
  } cases[] = {
      {{run, 6}, {260, 261}, ""},
      {{run, 5}, {250, 251}, ""},  // the accumulation, which ends at hour 6, is not hour 5's
      {{run, 7}, {}, "the file holds run 2024-05-17 12Z hour 5, not the requested run 2024-05-17 12Z hour 7"},
      {{{2024, 5, 16, 12, 0, 0}, 6},
       {},
       "the file holds run 2024-05-17 12Z hour 5, not the requested run 2024-05-16 12Z hour 6"},
  };
  for (const auto& c : cases) {
    auto r = extract_fields_partial_from_model_bytes_at_run_hour(ModelId::Hrrr, bytes, std::nullopt, {kT2},
                                                                 std::nullopt, c.requested);
    ASSERT_TRUE(r) << to_string(r.error());
    if (c.t2.empty()) {
      EXPECT_TRUE(r->fields.empty());
      EXPECT_EQ(r->missing, std::vector<FieldSelector>{kT2});
      ASSERT_EQ(r->held_elsewhere.size(), 1u);
      EXPECT_EQ(r->held_elsewhere[0].first, kT2);
      EXPECT_EQ(r->held_elsewhere[0].second, c.held);
      continue;
    }
    ASSERT_EQ(r->fields.size(), 1u);
    EXPECT_EQ(r->fields[0].values(), c.t2);
    EXPECT_TRUE(r->held_elsewhere.empty());
  }
  // The accumulation of hour 6 is served at hour 6 and named at hour 5, where the 2 m temperature
  // of the same file is served all the same.
  auto at6 = extract_fields_partial_from_model_bytes_at_run_hour(ModelId::Hrrr, bytes, std::nullopt, {kApcp},
                                                                 std::nullopt, {run, 6});
  ASSERT_TRUE(at6);
  EXPECT_EQ(at6->fields.size(), 1u);
  auto at5 = extract_fields_partial_from_model_bytes_at_run_hour(ModelId::Hrrr, bytes, std::nullopt, {kApcp, kT2},
                                                                 std::nullopt, {run, 5});
  ASSERT_TRUE(at5);
  ASSERT_EQ(at5->fields.size(), 1u);
  EXPECT_EQ(at5->fields[0].selector(), kT2);
  ASSERT_EQ(at5->held_elsewhere.size(), 1u);
  EXPECT_EQ(at5->held_elsewhere[0].first, kApcp);
  EXPECT_EQ(at5->held_elsewhere[0].second,
            "the file holds run 2024-05-17 12Z hour 6, not the requested run 2024-05-17 12Z hour 5");
}

// The direct selector reads forecast times and window lengths in every fixed unit of code table
// 4.4, as the run-hour check does, and a window whose end of interval dates it in a unit of no
// fixed length; a unit it cannot read leaves the selector missing, named.
TEST(GribExtract, AtRunHourReadsEveryFixedTimeUnit) {
  const kelvor::DateTime run{2024, 5, 17, 12, 0, 0};
  struct Row {
    std::uint8_t unit;  // of the forecast times
    std::uint32_t six_hours, zero;
    std::uint8_t window_unit;
    std::uint32_t six_hour_window;
    const char* held;            // empty: both fields served
    bool window_served = false;  // with a text: the accumulation is served all the same
  };
  const Row rows[] = {
      {1, 6, 0, 1, 6, ""},
      {0, 360, 0, 0, 360, ""},
      {13, 21600, 0, 13, 21600, ""},
      {14, 24, 0, 14, 24, ""},
      {15, 12, 0, 15, 12, ""},
      {11, 1, 0, 10, 2, ""},
      {10, 2, 0, 0, 360, ""},
      {2, 0, 0, 11, 1, "x"},  // 6 hours is no whole number of days
      {1, 6, 0, 3, 6, ""},    // a window in months that its end dates
      {1, 6, 0, 4, 6, ""},    // in years
      // Times in decades: the window of hours ending at hour 6 dates the accumulation.
      {5, 6, 0, 1, 6, "time unit 5 of code table 4.4 is not read", true},
      {5, 6, 0, 5, 6, "time unit 5 of code table 4.4 is not read"},  // nothing dates the window
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(unsigned{r.unit});
    std::vector<std::uint8_t> window = accumulation(0);
    window[0] = 0x07;
    window[1] = 0xE8;
    window[3] = 17;
    window[4] = 18;  // ends 2024-05-17 18:00
    window[14] = r.window_unit;
    for (int i = 0; i < 4; ++i) window[15 + i] = static_cast<std::uint8_t>(r.six_hour_window >> (24 - 8 * i));
    MessageBuilder mb;
    mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
    mb.product(0, 0, 0, 103, 0, 2, {}, r.unit, r.six_hours);
    mb.simple_packing({260, 261}, 8);
    mb.data_section();
    mb.product(8, 1, 8, 1, 0, 0, window, r.unit, r.zero);
    mb.simple_packing({3, 4}, 8);
    mb.data_section();
    const auto bytes = mb.finish();
    auto got = extract_fields_partial_from_model_bytes_at_run_hour(ModelId::Hrrr, bytes, std::nullopt, {kT2, kApcp},
                                                                   std::nullopt, {run, 6});
    ASSERT_TRUE(got) << to_string(got.error());
    if (std::string(r.held).empty()) {
      EXPECT_EQ(got->fields.size(), 2u);
      EXPECT_TRUE(got->held_elsewhere.empty());
    } else if (std::string(r.held) == "x") {
      // The 2 m temperature of a 0-day forecast time is the file's hour 0; the window is read.
      ASSERT_EQ(got->fields.size(), 1u);
      EXPECT_EQ(got->fields[0].selector(), kApcp);
      ASSERT_EQ(got->held_elsewhere.size(), 1u);
      EXPECT_EQ(got->held_elsewhere[0].second,
                "the file holds run 2024-05-17 12Z hour 0, not the requested run 2024-05-17 12Z hour 6");
    } else {
      EXPECT_EQ(got->fields.size(), r.window_served ? 1u : 0u);
      ASSERT_EQ(got->held_elsewhere.size(), r.window_served ? 1u : 2u);
      for (const auto& [selector, text] : got->held_elsewhere) EXPECT_EQ(text, r.held);
    }
  }
}

// A sub-hourly file's accumulations (15-minute windows, the last ending at the requested hour)
// serve no forecast hour: the selector is missing, named with what the file holds instead.
TEST(GribExtract, AtRunHourNamesTheWindowsAFileHoldsInstead) {
  const kelvor::DateTime run{2024, 5, 17, 12, 0, 0};
  const auto quarter_hour_ending = [](std::uint8_t hour, std::uint8_t minute) {
    std::vector<std::uint8_t> window = accumulation(0);
    window[4] = hour;
    window[5] = minute;
    window[14] = 0;   // minutes
    window[18] = 15;  // a 15-minute window
    return window;
  };
  MessageBuilder mb;
  mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
  mb.product(0, 0, 0, 103, 0, 2, {}, 0, 180);  // 2 m temperature at 3:00
  mb.simple_packing({260, 261}, 8);
  mb.data_section();
  for (const std::uint8_t minute : {45, 0}) {
    const std::uint32_t start = minute == 0 ? 165 : 150;
    mb.product(8, 1, 8, 1, 0, 0, quarter_hour_ending(minute == 0 ? 15 : 14, minute), 0, start);
    mb.simple_packing({3, 4}, 8);
    mb.data_section();
  }
  const auto bytes = mb.finish();
  auto got = extract_fields_partial_from_model_bytes_at_run_hour(ModelId::Hrrr, bytes, std::nullopt, {kT2, kApcp},
                                                                 std::nullopt, {run, 3});
  ASSERT_TRUE(got) << to_string(got.error());
  ASSERT_EQ(got->fields.size(), 1u);
  EXPECT_EQ(got->fields[0].selector(), kT2);
  EXPECT_EQ(got->missing, std::vector<FieldSelector>{kApcp});
  ASSERT_EQ(got->held_elsewhere.size(), 1u);
  EXPECT_EQ(got->held_elsewhere[0].first, kApcp);
  EXPECT_EQ(got->held_elsewhere[0].second, "the file holds 15-minute windows");
}
