// The sounding profile: cleaning, ordering, refusals in their order, the wind components,
// derived arrays and interpolation (including the missing-value neighbours).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "columns.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/spc_text.hpp"

namespace {

using sondrel::profile::Profile;
using sondrel_test::kNaN;
using V = std::vector<double>;

struct RefusalCase {
  const char* name;
  V pres, hght, tmpc, dwpc, wdir, wspd, omeg;
  bool from_uv;
  V u, v;
  const char* message;
};

// Checks come in the order the messages are listed; lengths before any cleaning.
const RefusalCase kRefusals[] = {
    {"one level",
     {1000},
     {0},
     {20},
     {10},
     {},
     {},
     {},
     false,
     {},
     {},
     "invalid array length: pressure array must have at least 2 levels"},
    {"short height",
     {1000, 900},
     {0},
     {20, 10},
     {10, 5},
     {},
     {},
     {},
     false,
     {},
     {},
     "invalid array length: pres, hght, tmpc, and dwpc arrays must all have the same length"},
    {"short speed",
     {1000, 900},
     {0, 900},
     {20, 10},
     {10, 5},
     {10, 20},
     {5},
     {},
     false,
     {},
     {},
     "invalid array length: wdir and wspd arrays must match pres length"},
    {"short omega",
     {1000, 900},
     {0, 900},
     {20, 10},
     {10, 5},
     {},
     {},
     {1},
     false,
     {},
     {},
     "invalid array length: omeg array must match pres length"},
    {"all missing but lengths wrong",
     {-9999, -9999},
     {0},
     {-9999, -9999},
     {-9999, -9999},
     {},
     {},
     {},
     false,
     {},
     {},
     "invalid array length: pres, hght, tmpc, and dwpc arrays must all have the same length"},
    {"u short before anything",
     {1000},
     {0},
     {20},
     {10},
     {},
     {},
     {},
     true,
     {},
     {1},
     "invalid array length: u and v arrays must match pres length"},
    {"top at exactly 100 hPa",
     {100, 90},
     {0, 900},
     {20, 10},
     {10, 5},
     {},
     {},
     {},
     false,
     {},
     {},
     "all pressure values are below 100 hPa"},
    {"every pressure missing",
     {-9999, kNaN},
     {0, 900},
     {20, 10},
     {10, 5},
     {},
     {},
     {},
     false,
     {},
     {},
     "all pressure values are below 100 hPa"},
    {"a level deeper than 1100 hPa, before the other value checks",
     {900, 1e12, 90},
     {0, 900, 1000},
     {-9999, kNaN, kNaN},
     {10, 5, 5},
     {},
     {},
     {},
     false,
     {},
     {},
     "pressure 1000000000000 hPa is above 1100 hPa"},
    {"the first deep level in input order",
     {1100.5, 1e17, 900},
     {0, 900, 1000},
     {20, 10, 5},
     {10, 5, 0},
     {},
     {},
     {},
     false,
     {},
     {},
     "pressure 1100.5 hPa is above 1100 hPa"},
    {"no temperature",
     {1000, 900},
     {0, 900},
     {-9999, kNaN},
     {10, 5},
     {},
     {},
     {},
     false,
     {},
     {},
     "no valid temperature data found"},
};

// Each case breaks at least one check, and the message shows which check wins. "All missing but
// lengths wrong" reports the length mismatch, not the missing pressures. "U short before anything"
// has a single level yet reports the u/v lengths, so from_uv tests those before the two-level
// minimum.
TEST(ProfileRefusals, MessagesInCheckOrder) {
  for (const auto& c : kRefusals) {
    // from_uv reads c.u and c.v in place of wdir and wspd, so each case fills only the pair its
    // builder uses.
    auto r = c.from_uv ? Profile::from_uv(c.pres, c.hght, c.tmpc, c.dwpc, c.u, c.v, c.omeg, {})
                       : Profile::create(c.pres, c.hght, c.tmpc, c.dwpc, c.wdir, c.wspd, c.omeg, {});
    // The result is false on refusal, and error() is read only after this assertion has confirmed
    // it.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(sondrel::profile::to_string(r.error()), c.message) << c.name;
  }
}

// A level deeper than any surface is refused when the profile is built, whatever its size;
// 1100 hPa itself is a level like any other, and an infinite pressure is a missing one.
TEST(ProfileRefusals, DeepLevels) {
  // Pressures from ten million to 1e17 hPa all give the same error kind, so the check depends only
  // on a value passing 1100, not on its size. The other two levels would be accepted on their own.
  for (double deep : {1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17}) {
    auto r = Profile::create(V{deep, 1000, 900}, V{-5000, 100, 1000}, V{40, 25, 18}, V{20, 20, 10}, {}, {}, {}, {});
    ASSERT_FALSE(r) << deep;
    EXPECT_EQ(r.error().kind(), sondrel::profile::ProfileErrorKind::PressureAbove1100) << deep;
    // variant_name turns the error kind into its enumerator's name as a string.
    EXPECT_STREQ(sondrel::profile::variant_name(r.error().kind()), "PressureAbove1100");
  }
  // A level at exactly 1100 hPa with a temperature is kept and becomes the surface.
  auto at_limit = Profile::create(V{1100, 1000, 900}, V{-800, 100, 1000}, V{30, 25, 18}, V{20, 20, 10}, {}, {}, {}, {});
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->pres[at_limit->sfc_index], 1100.0);
  // An infinite pressure is cleaned to NaN instead of being refused. It then sorts last, like any
  // missing pressure, so it ends up at pres.back().
  auto infinite =
      Profile::create(V{INFINITY, 1000, 900}, V{0, 100, 1000}, V{30, 25, 18}, V{20, 20, 10}, {}, {}, {}, {});
  ASSERT_TRUE(infinite);
  EXPECT_TRUE(std::isnan(infinite->pres.back()));
}

TEST(ProfileCleaning, MarkerNearMarkerAndInfinitiesBecomeNaN) {
  // The second value lies within 1e-11 of the -9999 marker and is treated as the marker. The
  // fourth, 0.1 away, is kept as a real value.
  const V t = {20, -9999 + 1e-11, std::numeric_limits<double>::infinity(), -9999.1,
               -std::numeric_limits<double>::infinity()};
  auto p = Profile::create(V{1000, 900, 800, 700, 600}, V{0, 1000, 2000, 3000, 4000}, t, V{10, 0, 0, -9999, 0}, {}, {},
                           {}, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tmpc[0], 20);
  EXPECT_TRUE(std::isnan(p->tmpc[1]));
  EXPECT_TRUE(std::isnan(p->tmpc[2]));
  EXPECT_DOUBLE_EQ(p->tmpc[3], -9999.1);  // 0.1 away from the marker stays a value
  EXPECT_TRUE(std::isnan(p->tmpc[4]));
  EXPECT_TRUE(std::isnan(p->dwpc[3]));
  // Level 4 has no temperature after cleaning, so the top is level 3. That level has a
  // (marker-like but valid) temperature and a missing dewpoint.
  EXPECT_EQ(p->top_index, 3u);
  // No wind given: all NaN; no omega: all NaN.
  for (std::size_t i = 0; i < p->size(); ++i) {
    // Without wind or omega input, every level gets NaN for direction, speed, components and
    // omega.
    EXPECT_TRUE(std::isnan(p->wdir[i]) && std::isnan(p->wspd[i]) && std::isnan(p->u[i]) && std::isnan(p->omeg[i]));
  }
}

// Input pressures {NaN, 500, 700, 700, 1000} with heights 1 to 5 are sorted by falling pressure.
// 1000 comes first (height 5), then the two 700s in input order (heights 3 and 4), then 500
// (height 2), and the NaN last (height 1).
TEST(ProfileOrdering, TopDownReversedEqualKeepOrderNaNLast) {
  auto p = Profile::create(V{kNaN, 500, 700, 700, 1000}, V{1, 2, 3, 4, 5}, V{1, 2, 3, 4, 5}, V{0, 0, 0, 0, 0}, {}, {},
                           {}, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->hght, (V{5, 3, 4, 2, 1}));
  EXPECT_TRUE(std::isnan(p->pres[4]));
}

// Levels 0 and 1 carry NaN and the -9999 marker as temperatures, so the surface index moves up to
// level 2, the first with a temperature.
TEST(ProfileOrdering, SurfaceIndexSkipsMissingTemperatures) {
  auto p = Profile::create(V{1000, 950, 900, 850}, V{0, 400, 900, 1400}, V{kNaN, -9999, 15, 10}, V{5, 5, 5, 5}, {}, {},
                           {}, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sfc_index, 2u);
  EXPECT_EQ(p->top_index, 3u);
}

// A wind given as u and v components, with the expected meteorological direction and speed.
struct WindCase {
  double u, v, dir, spd;
};
// Direction is where the wind comes from: u = -10 (blowing westward) gives 90, and v = -10 gives
// 0. A calm wind gives direction 0 and speed 0.
const WindCase kWinds[] = {{0, 0, 0, 0}, {0, -10, 0, 10}, {-10, 0, 90, 10}, {10, 0, 270, 10}, {0, 10, 180, 10}};

TEST(ProfileWinds, ComponentsToDirectionAndBack) {
  for (const auto& w : kWinds) {
    // Both levels carry the same wind, and only level 0 is checked, both ways (components to
    // direction and back).
    auto p = Profile::from_uv(V{1000, 900}, V{0, 1000}, V{20, 10}, V{10, 0}, V{w.u, w.u}, V{w.v, w.v}, {}, {});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->wdir[0], w.dir, 1e-9);
    EXPECT_NEAR(p->wspd[0], w.spd, 1e-9);
    EXPECT_NEAR(p->u[0], w.u, 1e-9);
    EXPECT_NEAR(p->v[0], w.v, 1e-9);
  }
}

// Level 0 has a direction but no speed, so its whole wind is NaN. Level 1, from 90 at 10, gives u
// = -10.
TEST(ProfileWinds, DirectionWithoutSpeedIsNoWind) {
  auto p = Profile::create(V{1000, 900}, V{0, 1000}, V{20, 10}, V{10, 0}, V{90, 90}, V{kNaN, 10}, {}, {});
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::isnan(p->wdir[0]) && std::isnan(p->wspd[0]) && std::isnan(p->u[0]) && std::isnan(p->v[0]));
  EXPECT_NEAR(p->u[1], -10.0, 1e-12);
}

// Level 0 lies below the first dewpoint. Its virtual temperature uses the 900 hPa mixing ratio in
// Tv = T(1 + w/0.62197)/(1 + w). Its own moisture fields stay NaN.
TEST(ProfileDerived, VirtualTemperatureAndHumidity) {
  auto p = Profile::create(V{1000, 900, 800}, V{0, 900, 1900}, V{20, 10, 0}, V{kNaN, 12, -5}, {}, {}, {}, {});
  ASSERT_TRUE(p);
  // No dewpoint below the first one: the air keeps that level's mixing ratio.
  const double w = sondrel::profile::mixing_ratio(900.0, 12.0) / 1000.0;
  EXPECT_NEAR(p->virt_tmpc[0], 293.15 * (1.0 + w / 0.62197) / (1.0 + w) - 273.15, 1e-6);
  EXPECT_TRUE(std::isnan(p->thetae_k[0]) && std::isnan(p->mixratio[0]) && std::isnan(p->wetbulb_c[0]));
  // A dewpoint of 12 above a temperature of 10 gives a relative humidity capped at 100.
  EXPECT_EQ(p->relh[1], 100.0);  // dewpoint above the temperature
  EXPECT_GT(p->virt_tmpc[2], 0.0);
  // Potential temperature is T(1000/p)^0.28571426 in kelvin.
  EXPECT_NEAR(p->theta_k[1], (10 + 273.15) * std::pow(1000.0 / 900.0, 0.28571426), 1e-9);
}

// A level without a dewpoint between two that hold one keeps its temperature with its
// neighbours' dewpoint, linear in ln p (no higher than its temperature); above the last
// dewpoint the virtual temperature is the temperature.
TEST(ProfileDerived, VirtualTemperatureWithoutADewpoint) {
  // At 900 hPa the dewpoint is interpolated in ln p between 16 at 1000 and 0 at 800.
  // ln(0.9)/ln(0.8) ≈ 0.472 gives about 8.4 degC, below 25, so it is used uncapped. The 700 hPa
  // level lies above the last dewpoint, so its virtual temperature equals its temperature of 0.
  auto p = Profile::create(V{1000, 900, 800, 700}, V{0, 900, 1900, 3000}, V{20, 25, 8, 0}, V{16, kNaN, 0, kNaN}, {}, {},
                           {}, {});
  ASSERT_TRUE(p);
  const double td = 16.0 + (0.0 - 16.0) * std::log(900.0 / 1000.0) / std::log(800.0 / 1000.0);
  const double w = sondrel::profile::mixing_ratio(900.0, td) / 1000.0;
  EXPECT_NEAR(p->virt_tmpc[1], (25.0 + 273.15) * (1.0 + w / 0.62197) / (1.0 + w) - 273.15, 1e-9);
  EXPECT_EQ(p->virt_tmpc[3], 0.0);
  EXPECT_TRUE(std::isnan(p->dwpc[1]) && std::isnan(p->mixratio[1]));  // the moisture itself stays unknown
}

// The dewpoint the moisture sums and the parcels read: the given one, a gap level's
// neighbours' in ln p no higher than its temperature, nothing below the first dewpoint or above
// the last.
TEST(ProfileDerived, MoistDewpointOfAGapIsCappedAtItsTemperature) {
  auto p = Profile::create(V{1000, 925, 850, 700, 500, 400}, V{110, 780, 1500, 3110, 5780, 7400},
                           V{30, 24, 12, 8, -10, -21}, V{kNaN, 19, kNaN, -2, kNaN, kNaN}, {}, {}, {}, {});
  ASSERT_TRUE(p);
  // 850 hPa lies 0.304 of the way from 925 to 700 hPa in ln p: 12.6 degC, above its 12 degC.
  const double td = 19.0 + (-2.0 - 19.0) * std::log(850.0 / 925.0) / std::log(700.0 / 925.0);
  ASSERT_GT(td, 12.5);
  // gap_dewpoint returns the raw ln p interpolation. moist_dwpc holds it capped at the level's
  // temperature, which here is 12.
  EXPECT_NEAR(sondrel::profile::gap_dewpoint(*p, 2), td, 1e-12);
  EXPECT_EQ(p->moist_dwpc[2], 12.0);
  EXPECT_EQ(p->moist_dwpc[1], 19.0);
  EXPECT_EQ(p->moist_dwpc[3], -2.0);
  // Level 0 lies below the first dewpoint and levels 4 and 5 above the last, so none of them gets
  // a moist dewpoint.
  for (std::size_t i : {0u, 4u, 5u}) EXPECT_TRUE(std::isnan(p->moist_dwpc[i])) << i;
  EXPECT_TRUE(std::isnan(p->dwpc[2]) && std::isnan(p->mixratio[2]));  // the level's own moisture stays unknown
}

struct WetbulbCase {
  double p, t, td;
};
// The cases include a saturated one (700 hPa, t = td = 5) and a very dry one (950 hPa, 35 over
// -5).
const WetbulbCase kWetbulbs[] = {{1000, 30, 20}, {850, 10, -10}, {500, -20, -40}, {700, 5, 5}, {950, 35, -5}};

TEST(ProfileWetbulb, BetweenDewpointAndTemperature) {
  for (const auto& c : kWetbulbs) {
    // The wet bulb must fall between the dewpoint and the temperature, with 0.005 degC of slack on
    // each side.
    const double w = sondrel::profile::wetbulb(c.p, c.t, c.td);
    EXPECT_GE(w, c.td - 0.005);
    EXPECT_LE(w, c.t + 0.005);
    if (c.t == c.td) {
      EXPECT_NEAR(w, c.t, 0.005);
    }
  }
  // A zero pressure or a missing temperature gives NaN instead of a value.
  EXPECT_TRUE(std::isnan(sondrel::profile::wetbulb(0.0, 10, 5)));
  EXPECT_TRUE(std::isnan(sondrel::profile::wetbulb(1000, kNaN, 5)));
}

// Interpolation is linear in ln p and only between levels. sqrt(900 × 800) ≈ 848.5 hPa is halfway
// in ln p, so it gives 5 between 10 and 0. Pressures of 1001 and 0, and a height of 50 below the
// lowest 100 m, give NaN.
TEST(ProfileInterpolation, BracketsNeverExtrapolate) {
  auto p = Profile::create(V{1000, 900, 800}, V{100, 1000, 2000}, V{20, 10, 0}, V{10, 5, -5}, {}, {}, {}, {});
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::isnan(p->interp_by_pressure(p->tmpc, 1001)));  // below the ground
  EXPECT_EQ(p->interp_by_pressure(p->tmpc, 1000), 20.0);
  EXPECT_EQ(p->interp_by_pressure(p->tmpc, 800), 0.0);
  EXPECT_TRUE(std::isnan(p->interp_by_pressure(p->tmpc, 0.0)));
  const double mid = p->interp_by_pressure(p->tmpc, std::sqrt(900.0 * 800.0));  // half way in ln p
  EXPECT_NEAR(mid, 5.0, 1e-12);
  EXPECT_TRUE(std::isnan(p->pres_at_height(50)));
  EXPECT_EQ(p->pres_at_height(1000), 900.0);
}

// Two levels share the height 100. The lookup returns the first in order, at 1000 hPa.
TEST(ProfileInterpolation, EqualHeightsGiveTheFirstPressure) {
  auto p = Profile::create(V{1000, 990, 900}, V{100, 100, 1000}, V{20, 19, 10}, V{10, 5, 5}, {}, {}, {}, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pres_at_height(100), 1000.0);
}

// A missing value is passed over: the answer comes from the nearest levels holding the value.
TEST(ProfileInterpolation, MissingValueDoesNotBlankItsNeighbours) {
  // The gap profile has temperature and wind only at 950 and 850, like the two-level full profile.
  // The missing 900 hPa values are bridged, and 960 hPa, below the lowest temperature, stays NaN.
  auto gap = Profile::create(V{1000, 950, 900, 850}, V{100, 550, 1000, 1500}, V{kNaN, 20, kNaN, 10}, V{5, 5, 5, 5},
                             V{kNaN, 180, kNaN, 270}, V{kNaN, 10, kNaN, 20}, {}, {});
  auto full = Profile::create(V{950, 850}, V{550, 1500}, V{20, 10}, V{5, 5}, V{180, 270}, V{10, 20}, {}, {});
  ASSERT_TRUE(gap && full);
  for (double q : {950.0, 930.0, 900.0, 870.0, 850.0}) {
    EXPECT_EQ(gap->interp_by_pressure(gap->tmpc, q), full->interp_by_pressure(full->tmpc, q)) << q;
    EXPECT_EQ(gap->interp_wind(q), full->interp_wind(q)) << q;
  }
  EXPECT_TRUE(std::isnan(gap->interp_by_pressure(gap->tmpc, 960)));
}

// The Omaha sounding starts with a below-ground row without temperature or wind.
TEST(ProfileInterpolation, OmahaSurfaceValuesAreDefined) {
  // Row 0 of the Omaha data has no temperature, so the surface is row 1 at 965 hPa. A height of
  // 350 m maps back to that pressure exactly.
  const auto p = sondrel_test::oax();
  EXPECT_EQ(p.sfc_index, 1u);
  EXPECT_EQ(p.interp_by_pressure(p.tmpc, 965.0), 27.8);
  const auto [u, v] = p.interp_wind(965.0);
  EXPECT_FALSE(std::isnan(u) || std::isnan(v));
  EXPECT_EQ(p.pres_at_height(350.0), 965.0);
  // The station id and valid time come from the text's title section.
  EXPECT_EQ(p.station.station_id, "OAX");
  EXPECT_EQ(p.station.valid_time, "140616/1900");
}

// One malformed text in the %TITLE% / %RAW% / %END% layout, with its expected error message.
struct SpcCase {
  const char* name;
  const char* text;
  const char* message;
};
const SpcCase kSpcRefusals[] = {
    {"no title", "%RAW%\n1000,0,20,10,0,0\n900,900,10,5,0,0\n%END%\n", "parse error: missing %TITLE% section"},
    {"no raw", "%TITLE%\n X 1\n", "parse error: missing %RAW% section"},
    {"no end", "%TITLE%\n X 1\n%RAW%\n1000,0,20,10,0,0\n", "parse error: missing %END% after the %RAW% rows"},
    {"five numbers", "%TITLE%\n X 1\n%RAW%\n1000,0,20,10,0\n%END%\n",
     "parse error: line 4: expected six comma-separated numbers"},
    {"a word", "%TITLE%\n X 1\n%RAW%\n1000,0,warm,10,0,0\n%END%\n",
     "parse error: line 4: expected six comma-separated numbers"},
};

// read_spc_text returns a result that is false on refusal, with the error rendered through the
// same to_string as profile errors.
TEST(SpcText, RefusesMalformedText) {
  for (const auto& c : kSpcRefusals) {
    auto p = sondrel::profile::read_spc_text(c.text);
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(sondrel::profile::to_string(p.error()), c.message) << c.name;
  }
}

}  // namespace
