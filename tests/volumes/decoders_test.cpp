// Decoder building blocks on in-memory messages: message search, normalised unpacking,
// projections, moisture conversions, level collection, common levels, stacking and the
// validation against the surface grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "messages.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

using namespace velmora_volumes;
using volumes_test::message;
using volumes_test::Spec;

namespace {
// Used to show that missing inputs stay missing after a conversion.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A message spec with category, number and level in Pa. The level type comes from Spec's defaults.
Spec iso(std::uint8_t c, std::uint8_t n, double level_pa) {
  Spec s;
  s.category = c;
  s.number = n;
  s.level = level_pa;
  return s;
}
// Six values fit the default message grid of 3 columns by 2 rows used throughout.
std::vector<double> filled(double v) { return std::vector<double>(6, v); }
}  // namespace

// A level 0.2 away matches, but 0.25 away does not. A request with no level matches any level, and
// an empty list is a miss.
TEST(FindMessage, LevelToleranceIsStrict) {
  Spec s;
  s.surface = 103;
  s.level = 2.2;
  const std::vector<kelvor::Grib2Message> msgs{message(s, filled(1))};
  EXPECT_TRUE(find_message(msgs, {0, 0, 0, 103, 2.0}));
  s.level = 2.25;
  const std::vector<kelvor::Grib2Message> far{message(s, filled(1))};
  auto miss = find_message(far, {0, 0, 0, 103, 2.0});
  ASSERT_FALSE(miss);
  EXPECT_EQ(to_string(miss.error()), "missing GRIB message for requested candidates");
  EXPECT_TRUE(find_message(far, {0, 0, 0, 103, std::nullopt}));
  EXPECT_FALSE(find_message({}, {0, 0, 0, 103, std::nullopt}));
}

TEST(Normalise, SouthToNorthRowsAreFlipped) {
  Spec s;
  s.la1 = 49;
  s.la2 = 50;
  // The scan flag 0x40 with la1 below la2 means the rows run south to north. Normalising flips the
  // rows so north comes first, which turns 1..6 into 4, 5, 6, 1, 2, 3.
  s.scan = 0x40;
  auto v = unpack_message_normalized(message(s, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<double>{4, 5, 6, 1, 2, 3}));
  const SurfaceGrid g = decode_surface_grid_from_sample(message(s, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g.lat_deg, (std::vector<double>{50, 50, 50, 49, 49, 49}));
  EXPECT_EQ(g.lon_deg, (std::vector<double>{-110, -109, -108, -110, -109, -108}));
}

// Longitudes 0, 90, 180 and 270 span the full circle. After 270 becomes -90, each row is rotated
// to start there: values 270, 0, 90, 180 in each row.
TEST(Normalise, FullCircleRowsStartAtTheirWesternmostPoint) {
  Spec s;
  s.nx = 4;
  s.ny = 2;
  s.lo1 = 0;
  s.lo2 = 270;
  s.la1 = 10;
  s.la2 = 0;
  auto v = unpack_message_normalized(message(s, {0, 90, 180, 270, 1, 2, 3, 4}));
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<double>{270, 0, 90, 180, 4, 1, 2, 3}));
  const SurfaceGrid g = decode_surface_grid_from_sample(message(s, std::vector<double>(8, 0)));
  EXPECT_EQ(g.lon_deg, (std::vector<double>{-90, 0, 90, 180, -90, 0, 90, 180}));
  EXPECT_EQ(g.lat_deg, (std::vector<double>{10, 10, 10, 10, 0, 0, 0, 0}));
  EXPECT_EQ(g.projection, GridProjection(LatLonProjection{}));
}

TEST(Projection, FromTheGridTemplate) {
  kelvor::GridDefinition g;
  // In the Lambert case, a second latitude of 0 comes back equal to the first, and 262.5 degrees
  // east comes back as -97.5.
  g.template_number = 30;
  g.latin1 = 38.5;
  g.latin2 = 0;
  g.lov = 262.5;
  EXPECT_EQ(grid_projection(g), GridProjection(LambertConformalProjection{38.5, 38.5, -97.5}));
  g.template_number = 20;
  g.lad = 0;
  g.latin1 = 60;
  g.lov = 225;
  // With lad 0, latin1 (60) is used as the latitude. The 0x80 bit of projection_centre sets the
  // third field; with the bit clear and lad 70, lad is used instead.
  g.projection_centre = 0x80;
  EXPECT_EQ(grid_projection(g), GridProjection(PolarStereographicProjection{60, -135, true}));
  g.projection_centre = 0;
  g.lad = 70;
  EXPECT_EQ(grid_projection(g), GridProjection(PolarStereographicProjection{70, -135, false}));
  g = {};
  g.template_number = 10;
  g.lo1 = 170;
  g.lo2 = 190;  // reduced to -170, then +360 since it is below Lo1
  g.lad = 20;
  // The second value is the midpoint of the longitude span: 170 and 190 give 180, and 350 (that
  // is, -10) and 30 give 10.
  EXPECT_EQ(grid_projection(g), GridProjection(MercatorProjection{0.0, 180.0}));
  g.lo1 = 350;
  g.lo2 = 30;
  EXPECT_EQ(grid_projection(g), GridProjection(MercatorProjection{0.0, 10.0}));
  g.template_number = 90;
  // An unknown template keeps its number, while templates 0, 1 and 40 all read as lat/lon.
  EXPECT_EQ(grid_projection(g), GridProjection(UnsupportedProjection{90}));
  for (std::uint16_t t : {0, 1, 40}) {
    g.template_number = t;
    EXPECT_EQ(grid_projection(g), GridProjection(LatLonProjection{}));
  }
}

TEST(MixingRatio, Conversions) {
  // The conversion is w = q / (1 - q). q = 1 hits the 1e12 cap instead of dividing by zero, and a
  // negative q gives the 1e-10 floor.
  EXPECT_DOUBLE_EQ(mixing_ratio_from_specific_humidity(1.0), 1e12);
  EXPECT_EQ(mixing_ratio_from_specific_humidity(-1.0), 1e-10);
  EXPECT_NEAR(mixing_ratio_from_specific_humidity(0.01), 0.01 / 0.99, 1e-15);
  // RH 200 gives the same result as 150, so RH is capped at or below 150.
  EXPECT_EQ(mixing_ratio_from_rh(200, 300, 1000), mixing_ratio_from_rh(150, 300, 1000));
  EXPECT_EQ(mixing_ratio_from_rh(-5, 300, 1000), 1e-10);
  // A missing input is a missing mixing ratio, not the floor (bone-dry air).
  EXPECT_TRUE(std::isnan(mixing_ratio_from_specific_humidity(kNaN)));
  EXPECT_TRUE(std::isnan(mixing_ratio_from_rh(kNaN, 300, 1000)));
  EXPECT_TRUE(std::isnan(mixing_ratio_from_rh(50, kNaN, 1000)));
  EXPECT_TRUE(std::isnan(mixing_ratio_from_rh(50, 300, kNaN)));
  EXPECT_TRUE(std::isnan(mixing_ratio_from_dewpoint(kNaN, 1000)));
  EXPECT_TRUE(std::isnan(mixing_ratio_from_dewpoint(290, kNaN)));
  // 288.15 K is 15 C. The vapour pressure e in hPa comes from this exponential form, and w = 0.622
  // e / (p - e).
  const double e = 6.112 * std::exp(17.67 * 15.0 / (15.0 + 243.5));
  EXPECT_DOUBLE_EQ(mixing_ratio_from_dewpoint(288.15, 1000), 0.622 * e / (1000 - e));
  // Vapour pressure above p - 1 is capped there.
  EXPECT_DOUBLE_EQ(mixing_ratio_from_dewpoint(373.15, 5), 0.622 * 4 / 1);
}

TEST(SurfaceMoisture, FallbacksAndLengths) {
  Spec rh;
  rh.category = 1;
  rh.number = 1;
  rh.surface = 103;
  rh.level = 2;
  // The pressures are in Pa and enter the RH formula as hPa (100000 becomes 1000). The 200 percent
  // value shows the RH cap.
  const std::vector<kelvor::Grib2Message> msgs{message(rh, {200, 50, kNaN, 10, 20, 30})};
  const std::vector<double> p{100000, 100000, 100000, 100000, 100000};
  const std::vector<double> t{300, 300, 300, 300, 300, 300};
  auto w = decode_surface_mixing_ratio(msgs, p, t);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->size(), 5u) << "the shortest list sets the count";
  // 200 percent is capped before the conversion, so it matches the 150 result.
  EXPECT_EQ((*w)[0], mixing_ratio_from_rh(150, 300, 1000));
  EXPECT_TRUE(std::isnan((*w)[2])) << "a missing humidity stays missing, not bone-dry air";
  auto none = decode_surface_mixing_ratio({}, p, t);
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "missing 2m specific humidity/dewpoint/RH field for surface thermodynamics");
}

TEST(Orography, GeopotentialIsConvertedAndAbsenceReported) {
  Spec gp;
  gp.category = 3;
  gp.number = 4;
  gp.surface = 1;
  gp.level = 3;  // no message at surface value 0: the second candidate
  const std::vector<kelvor::Grib2Message> msgs{message(gp, filled(9806.65))};
  auto o = decode_orography(msgs);
  ASSERT_TRUE(o);
  // Geopotential is multiplied by 0.10197162129779283, the reciprocal of 9.80665, so 9806.65
  // becomes about 1000 m.
  EXPECT_EQ((*o)[0], 9806.65 * 0.10197162129779283);
  auto none = decode_orography({});
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "missing surface orography/geopotential-height field");
}

TEST(NativeFields, AbsentIsNoError) {
  Spec cape;
  cape.category = 7;
  cape.number = 6;
  cape.surface = 108;
  cape.level = 9000;
  const std::vector<kelvor::Grib2Message> msgs{message(cape, filled(1234))};
  // Number 1 picks the mixed-layer field at surface 108, level 9000. Number 2 has no message,
  // which is an empty result, not an error.
  auto ml = decode_optional_native_cape(msgs, 1);
  ASSERT_TRUE(ml && *ml);
  EXPECT_EQ((**ml)[0], 1234);
  auto mu = decode_optional_native_cape(msgs, 2);
  ASSERT_TRUE(mu);
  EXPECT_FALSE(mu->has_value());
  auto broken = message(cape, filled(1));
  broken.data_rep.bits_per_value = 16;  // IEEE packing of 16 bits is not valid
  const std::vector<kelvor::Grib2Message> bad{broken};
  EXPECT_FALSE(decode_optional_native_cape(bad, 1)) << "a present but broken message fails";
}

// The parcel kind picks the same field as the surface decoder's number; a user-defined parcel
// has no field of its own.
TEST(NativeFields, ParcelKindPicksTheNumberedField) {
  using velmora_core::ParcelKind;
  Spec sb;
  sb.category = 7;
  sb.number = 6;
  sb.surface = 1;
  Spec ml = sb;
  ml.surface = 108;
  ml.level = 9000;
  // The surface-based field is at surface 1 and the mixed-layer field at 108 / 9000. There is no
  // most-unstable message, so that kind finds nothing.
  const std::vector<kelvor::Grib2Message> msgs{message(sb, filled(111)), message(ml, filled(222))};
  const struct {
    ParcelKind kind;
    int number;
    std::optional<double> value;
  } cases[] = {{ParcelKind::SurfaceBased, 0, 111.0},
               {ParcelKind::MixedLayer, 1, 222.0},
               {ParcelKind::MostUnstable, 2, std::nullopt}};
  for (const auto& c : cases) {
    // Each parcel kind must give exactly what its number gives: 0, 1 and 2 in the order of the
    // cases.
    auto by_kind = decode_optional_native_cape(msgs, c.kind);
    auto by_number = decode_optional_native_cape(msgs, c.number);
    ASSERT_TRUE(by_kind && by_number) << c.number;
    ASSERT_EQ(by_kind->has_value(), c.value.has_value()) << c.number;
    EXPECT_EQ(*by_kind, *by_number) << c.number;
    if (c.value) {
      EXPECT_EQ((**by_kind)[0], *c.value) << c.number;
    }
  }
  // A user-defined parcel and an unknown number (3) both give an empty result, not an error.
  auto user = decode_optional_native_cape(msgs, ParcelKind::UserDefined);
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->has_value());
  auto other = decode_optional_native_cape(msgs, 3);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
}

TEST(Levels, CollectSortsHighestPressureFirstStably) {
  std::vector<kelvor::Grib2Message> msgs{message(iso(0, 0, 50000), filled(1)), message(iso(0, 0, 85000), filled(2)),
                                         message(iso(0, 0, 50000), filled(3)), message(iso(0, 0, 100000), filled(4))};
  // Sorted by pressure, highest first. The two 50000 Pa levels keep file order, so the value 1
  // comes before the value 3.
  auto l = collect_levels(msgs, 0, 0, 0);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 4u);
  EXPECT_EQ((*l)[0].level_pa, 100000);
  EXPECT_EQ((*l)[1].level_pa, 85000);
  EXPECT_EQ((*l)[2].values[0], 1) << "equal levels keep the file order";
  EXPECT_EQ((*l)[3].values[0], 3);
  // A required field with no messages is an error naming its discipline, category, number and
  // level type.
  auto none = collect_levels(msgs, 0, 2, 2);
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "missing GRIB records for discipline=0 category=2 number=2 level_type=100");
  // The optional form gives an empty result instead of an error.
  EXPECT_FALSE(collect_optional_levels(msgs, 2, 2));
  auto any = collect_optional_levels_any(msgs, {0, 1, 82}, {0, 0, 0});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->size(), 4u);
  // With 3 columns, the window takes columns 1 to 2 of row 0 from each level. The first level is
  // 100000 Pa, which is filled with 4.
  auto cropped = collect_levels_cropped(msgs, 0, 0, 0, 3, {1, 3, 0, 1});
  ASSERT_TRUE(cropped);
  EXPECT_EQ((*cropped)[0].values, (std::vector<double>{4, 4}));
}

TEST(Levels, HeightFallsBackToGeopotential) {
  std::vector<kelvor::Grib2Message> msgs{message(iso(3, 4, 50000), filled(9.80665))};
  auto h = decode_height_levels(msgs);
  ASSERT_TRUE(h);
  // With no height message, geopotential is converted, here giving about 1 m.
  EXPECT_EQ((*h)[0].values[0], 9.80665 * 0.10197162129779283);
  auto none = decode_height_levels({});
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "missing pressure-level height/geopotential field");
}

TEST(Levels, RhFallbackNeedsTheTemperatureOfItsLevel) {
  std::vector<kelvor::Grib2Message> msgs{message(iso(1, 1, 92500), filled(50))};
  // The RH fallback needs temperature on the same level. Only 85000 is present, so 92500 fails.
  LevelList t{{85000, filled(280)}};
  auto w = decode_pressure_mixing_ratio_levels(msgs, t);
  ASSERT_FALSE(w);
  EXPECT_EQ(to_string(w.error()), "missing temperature level 92500 for RH fallback");
  // 92500.2 counts as the same level, and the RH formula then gets T 290 K and 925 hPa.
  t.push_back({92500.2, filled(290)});
  w = decode_pressure_mixing_ratio_levels(msgs, t);
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)[0].values[0], mixing_ratio_from_rh(50, 290, 925));
  auto none = decode_pressure_mixing_ratio_levels({}, t);
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "missing pressure-level specific humidity/dewpoint/RH field for thermodynamics");
}

TEST(Levels, CommonLevelsAndStacking) {
  const LevelList t{{100000, filled(1)}, {85000, filled(2)}, {85000, filled(3)}, {10000, filled(4)}};
  const LevelList q{{100000, filled(5)}, {85000.1, filled(6)}};
  const LevelList* others[] = {&q, &q, &q, &q};
  // The common levels are those of t that every other list has. 85000.1 matches 85000, t's
  // duplicate 85000 stays, and 10000 is dropped.
  const auto common = common_isobaric_levels(t, others);
  EXPECT_EQ(common, (std::vector<double>{100000, 85000, 85000}));
  // Three levels of six points give 18 values. Slab 1 starts at index 6.
  auto vol = stack_required_levels_to_volume(common, 6, t);
  ASSERT_TRUE(vol);
  ASSERT_EQ(vol->size(), 18u);
  EXPECT_EQ((*vol)[6], 2);
  EXPECT_EQ((*vol)[12], 2) << "a repeated level repeats the first matching slab";
  auto missing = stack_required_levels_to_volume(std::vector<double>{70000}, 6, t);
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()), "missing aligned pressure level 70000");
  // Five points per level does not match the six-point slabs. The cropped flag only changes the
  // wording of the message.
  auto size = stack_required_levels_to_volume(common, 5, t);
  EXPECT_EQ(to_string(size.error()), "decoded pressure field had unexpected grid size");
  EXPECT_EQ(to_string(stack_required_levels_to_volume(common, 5, t, true).error()),
            "decoded cropped pressure field had unexpected grid size");
  // The optional stack gives an empty result when a level or the whole list is missing.
  EXPECT_FALSE(stack_optional_levels_to_volume(std::vector<double>{70000}, 6, t));
  EXPECT_FALSE(stack_optional_levels_to_volume(common, 6, std::nullopt));
  EXPECT_TRUE(stack_optional_levels_to_volume(common, 6, t));
}

TEST(OptionalSwitch, Spellings) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {
      {"0", false},  {" OFF ", false}, {"no", false},   {"False", false},   {"1", true},
      {"yes", true}, {"", true},       {"maybe", true}, {"\toff\n", false}, {"\xff", true} /* not valid text */,
      {"offf", true}};
  // Surrounding whitespace is trimmed and case is ignored. "0", "off", "no" and "false" turn the
  // fields off, and anything else, including "", invalid text or "offf", leaves them on.
  for (const auto& c : cases) {
    ::setenv("VELMORA_PRESSURE_OPTIONAL_FIELDS", c.value, 1);
    EXPECT_EQ(pressure_optional_decode_enabled(), c.on) << c.value;
  }
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  EXPECT_TRUE(pressure_optional_decode_enabled());
  EXPECT_EQ(pressure_cache_kind(), "pressure");
}

TEST(Validation, AgainstTheSurfaceGrid) {
  PressureFields p;
  p.pressure_levels_hpa = {1000, 850};
  // Each field needs 2 levels * 3 * 2 = 12 values.
  for (auto* v : {&p.temperature_c_3d, &p.qvapor_kgkg_3d, &p.u_ms_3d, &p.v_ms_3d, &p.gh_m_3d}) v->assign(12, 0);
  EXPECT_TRUE(validate_pressure_decode_against_surface(p, GridShape{3, 2}, 3, 2));
  // With no surface shape, the field lengths are checked against the nx and ny passed in.
  EXPECT_TRUE(validate_pressure_decode_against_surface(p, std::nullopt, 3, 2));
  EXPECT_EQ(to_string(validate_pressure_decode_against_surface(p, GridShape{2, 3}, 3, 2).error()),
            "pressure decode shape 2x3 did not match surface shape 3x2");
  // 2 * 2 * 2 = 8 does not match the 12-value fields.
  EXPECT_EQ(to_string(validate_pressure_decode_against_surface(p, std::nullopt, 2, 2).error()),
            "pressure decode fields did not match the surface grid shape");
  // A present optional field of the wrong length is reported by its name.
  p.cloud_ice_kgkg_3d = std::vector<double>(11, 0);
  EXPECT_EQ(to_string(validate_pressure_decode_against_surface(p, std::nullopt, 3, 2).error()),
            "pressure decode optional field cloud_ice_kgkg_3d did not match the surface grid shape");
  p.cloud_ice_kgkg_3d.reset();
  p.pressure_3d_pa = std::vector<double>(1, 0);
  EXPECT_TRUE(validate_pressure_decode_against_surface(p, std::nullopt, 3, 2)) << "pressure_3d_pa is not checked";
}

TEST(SurfaceFields, CoreGrid) {
  SurfaceFields s;
  s.nx = 2;
  s.ny = 1;
  s.lat_deg = {1.5, 2.5};
  s.lon_deg = {-3.25, 4};
  // Builds a float lat/lon grid from the surface coordinates. A short lon list or nx 0 fails the
  // shape check.
  auto g = s.core_grid();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->lat(), (std::vector<float>{1.5f, 2.5f}));
  s.lon_deg.pop_back();
  EXPECT_EQ(velmora_core::to_string(s.core_grid().error()), "invalid grid shape: nx=2, ny=1");
  s.nx = 0;
  EXPECT_FALSE(s.core_grid());
}

TEST(VolumeError, EveryKindPrints) {
  // Every kind prints its message, and the static_assert makes the test fail to compile if a kind
  // is added or removed.
  EXPECT_EQ(to_string(VolumeError::message("x")), "x");
  EXPECT_EQ(to_string(VolumeError::model("m")), "m");
  EXPECT_EQ(to_string(VolumeError::core(velmora_core::VelmoraError::invalid_forecast_hour(1000))),
            "invalid forecast hour 1000");
  EXPECT_EQ(to_string(VolumeError::io(velmora_io::IoError::cache("boom"))), "cache error: boom");
  EXPECT_EQ(to_string(VolumeError::grib(kelvor::GribError::parse("bad"))),
            kelvor::to_string(kelvor::GribError::parse("bad")));
  static_assert(kVolumeErrorKindCount == 5);
}

TEST(SurfaceFields, StoreEstimateCountsGridPoints) {
  SurfaceFields s;
  s.nx = 3;
  s.ny = 2;
  s.lat_deg = std::vector<double>(6, 0.0);
  // 6 points * 8 base lists * 8 bytes. Each native field present adds a list: two more make 10.
  EXPECT_EQ(estimated_surface_record_bytes(s), 6u * 8 * 8);
  s.native_sbcape_jkg = std::vector<double>(6, 0.0);
  s.native_pblh_m = std::vector<double>(6, 0.0);
  EXPECT_EQ(estimated_surface_record_bytes(s), 6u * 10 * 8);
  // A grid whose coordinates cannot be computed has empty coordinate lists: its points
  // still count, so a large one stays above the store limit.
  SurfaceFields big;
  big.nx = 10000;
  big.ny = 1000;
  // The estimate uses nx * ny, not the list lengths, so empty coordinates still count every point.
  EXPECT_EQ(estimated_surface_record_bytes(big), 10000u * 1000 * 64);
  EXPECT_GE(estimated_surface_record_bytes(big), 536870912u);
  big.nx = big.ny = std::uint64_t{1} << 40;
  // 2^40 squared exceeds 64 bits, so the product is held at the maximum instead of wrapping.
  EXPECT_EQ(estimated_surface_record_bytes(big), std::numeric_limits<std::uint64_t>::max()) << "saturates";
}

TEST(SurfaceGrid, FromBytes) {
  // An empty span has no messages, which is a message-kind error.
  auto none = decode_surface_grid(std::span<const std::uint8_t>{});
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "surface family GRIB had no messages");
  const std::vector<std::uint8_t> garbage{'G', 'R', 'I', 'B', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 99};
  // Bytes that start like GRIB but do not parse give a Grib-kind error.
  auto bad = decode_surface_grid(garbage);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), VolumeErrorKind::Grib) << to_string(bad.error());
}
