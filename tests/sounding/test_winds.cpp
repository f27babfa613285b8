// Winds and storm motion: the argument checks in their order, helicity, the Bunkers
// deviation, the Corfidi cloud layer and the critical angle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "columns.hpp"
#include "sondrel/winds.hpp"

namespace {

namespace winds = sondrel::winds;
using sondrel::winds::ParamError;
using sondrel_test::build;
using sondrel_test::kNaN;
using sondrel_test::make_column;

// Renders an error as text naming its alternative, so tests compare plain strings. Missing and
// TooFewPoints are tried first and anything else is read as Message. For example, needed 2 and
// found 0 gives "TooFewPoints(2, 0)".
std::string describe(const ParamError& e) {
  if (const auto* m = e.get<sondrel::winds::param_error::Missing>()) return std::string("Missing(") + m->what + ")";
  if (const auto* t = e.get<sondrel::winds::param_error::TooFewPoints>()) {
    return "TooFewPoints(" + std::to_string(t->needed) + ", " + std::to_string(t->found) + ")";
  }
  return "Message(" + e.get<sondrel::winds::param_error::Message>()->text + ")";
}

// Turns any result into "ok" or its error text, so a failed expectation shows which error came
// back rather than only that one did.
template <class T>
std::string outcome(const tl::expected<T, ParamError>& r) {
  return r ? std::string("ok") : describe(r.error());
}

// The column is built with false as build's second argument. Several calls here pass arguments
// that fail their own checks in ArgumentsInOrder (-9999, NaN, a zero step). Each still reports
// Missing(wind), so the check that the profile carries wind runs before any argument check.
TEST(WindsChecks, NoWindAnywhereComesBeforeTheArguments) {
  const auto prof = build(make_column(25, 5), false);
  EXPECT_EQ(outcome(winds::wind_shear(prof, kNaN, kNaN)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::mean_wind(prof, -9999, 500, 0, 0, 0)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::mean_wind_npw(prof, 900, 500, -1, 0, 0)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::helicity(prof, 0, 1000, kNaN, 0, -1, false)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::critical_angle(prof, 0, 0)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::non_parcel_bunkers_motion(prof)), "Missing(wind)");
  EXPECT_EQ(outcome(winds::corfidi_mcs_motion(prof)), "Missing(wind)");
}

TEST(WindsChecks, ArgumentsInOrder) {
  const auto prof = build(make_column(25, 5));
  // Each row pairs a call with its expected text. With both upper and stu NaN, upper is named, so
  // the layer bounds are checked before storm motion. The -9999 marker counts as invalid just as
  // NaN and infinity do. A zero dp fails in all three functions that take it, while -1 is accepted
  // elsewhere. Valid shear arguments reaching 50 hPa still give Missing(wind).
  const struct {
    const char* name;
    std::string got, expect;
  } cases[] = {
      {"pbot marker", outcome(winds::wind_shear(prof, -9999, kNaN)), "Message(pbot is missing or invalid)"},
      {"ptop NaN", outcome(winds::wind_shear(prof, 900, kNaN)), "Message(ptop is missing or invalid)"},
      {"stu infinite", outcome(winds::helicity(prof, 0, 1000, INFINITY, 0, -1, false)),
       "Message(stu is missing or invalid)"},
      {"stv marker", outcome(winds::critical_angle(prof, 0, -9999)), "Message(stv is missing or invalid)"},
      {"upper before stu", outcome(winds::helicity(prof, 0, kNaN, kNaN, 0, -1, false)),
       "Message(upper is missing or invalid)"},
      {"zero step", outcome(winds::mean_wind(prof, 900, 500, 0.0, 0, 0)), "Message(dp is missing or invalid)"},
      {"zero step, plain mean", outcome(winds::mean_wind_npw(prof, 900, 500, 0.0, 0, 0)),
       "Message(dp is missing or invalid)"},
      {"zero step, helicity", outcome(winds::helicity(prof, 0, 1000, 5, 5, 0.0, false)),
       "Message(dp is missing or invalid)"},
      {"shear above the data", outcome(winds::wind_shear(prof, 900, 50)), "Missing(wind)"},
  };
  // The row name is streamed into the failure message so a failing case can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect) << c.name;
}

TEST(Helicity, EdgeCases) {
  const auto prof = build(make_column(25, 5, 6.5, 1000, 100, 25));
  // Equal bottom and top give all three parts as zero. The same height fails below when used as a
  // top from 0, so an empty layer is answered before any pressure lookup.
  const auto same = winds::helicity(prof, 50000, 50000, 5, 5, -1, false);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, (winds::Helicity{0.0, 0.0, 0.0}));
  EXPECT_EQ(outcome(winds::helicity(prof, 0, 50000, 5, 5, -1, false)), "Missing(pressure)");
  // Bounds given top-first (1000 down to 0) find no points, and at least two are needed.
  EXPECT_EQ(outcome(winds::helicity(prof, 1000, 0, 5, 5, -1, false)), "TooFewPoints(2, 0)");
}

TEST(Helicity, VeeringIsPositive) {
  // Winds veer with height from 150 to 210 degrees; a storm at rest.
  const auto prof = build(make_column(25, 5, 6.5, 1000, 100, 25, 1.0, -60.0, 60.0, 5.0));
  const auto h = winds::helicity(prof, 0, 3000, 0, 0, -1, false);
  ASSERT_TRUE(h);
  // A storm at rest under veering winds gives a positive second part and no negative contribution
  // at all in the third.
  EXPECT_GT(std::get<1>(*h), 0.0);
  EXPECT_EQ(std::get<2>(*h), 0.0);
  // The last argument true requests the exact calculation, whose total must stay within 5% of the
  // stepped one.
  const auto exact = winds::helicity(prof, 0, 3000, 0, 0, -1, true);
  ASSERT_TRUE(exact);
  EXPECT_NEAR(std::get<0>(*exact), std::get<0>(*h), 0.05 * std::get<0>(*h));
  // Backing winds give negative helicity.
  const auto backing = build(make_column(25, 5, 6.5, 1000, 100, 25, 1.0, -60.0, -60.0, 5.0));
  EXPECT_LT(std::get<0>(*winds::helicity(backing, 0, 3000, 0, 0, -1, false)), 0.0);
}

// Three veer settings (60, 0 and -40) all give a deviation of the same 14.578833675 from the 0-6
// km mean. The check is geometric: the dot product with the shear is zero, so the deviation is
// perpendicular. A negative cross product places it clockwise, to the shear's right. Left motion
// mirrors right about the mean.
TEST(Bunkers, DeviationIsPerpendicularAndToTheRight) {
  for (double veer : {60.0, 0.0, -40.0}) {
    const auto prof = build(make_column(25, 5, 6.5, 1000, 100, 25, 1.0, -60.0, veer, 6.0));
    const auto b = winds::non_parcel_bunkers_motion(prof);
    ASSERT_TRUE(b) << describe(b.error());
    const auto [ru, rv, lu, lv] = *b;
    // The layer top is the pressure 6000 m above the lowest level's height. That same layer feeds
    // both the plain mean (dp -1) and the shear, matching the Bunkers 0-6 km layer.
    const double p6 = prof.pres_at_height(prof.hght[0] + 6000.0);
    const auto mean = *winds::mean_wind_npw(prof, prof.pres[0], p6, -1, 0, 0);
    const auto shear = *winds::wind_shear(prof, prof.pres[0], p6);
    const double du = ru - mean.first, dv = rv - mean.second;
    EXPECT_NEAR(std::hypot(du, dv), 14.578833675, 1e-9);
    EXPECT_NEAR(du * shear.first + dv * shear.second, 0.0, 1e-9);
    EXPECT_LT(shear.first * dv - shear.second * du, 0.0);  // clockwise from the shear: to its right
    EXPECT_NEAR(lu - mean.first, -du, 1e-9);
    EXPECT_NEAR(lv - mean.second, -dv, 1e-9);
  }
}

TEST(Bunkers, NoShearHasNoMotion) {
  // With zero as make_column's last argument there is no 0-6 km shear, so no perpendicular
  // direction exists and an error is expected instead of a motion.
  const auto prof = build(make_column(25, 5, 6.5, 1000, 100, 25, 1.0, -60.0, 0.0, 0.0));
  EXPECT_EQ(outcome(winds::non_parcel_bunkers_motion(prof)),
            "Message(near-zero 0-6 km shear; Bunkers motion undefined)");
}

// The column's surface is at 800 hPa, below 850, so the cloud-layer mean runs from that surface to
// 300 hPa. The jet mean runs from the surface to 1500 m above it. The first and third elements are
// the u parts of cloud minus jet and of cloud plus that same difference.
TEST(Corfidi, CloudLayerStartsAtTheSurfaceBelow850) {
  const auto prof = build(make_column(20, 5, 6.5, 800, 100, 25));
  const auto c = winds::corfidi_mcs_motion(prof);
  ASSERT_TRUE(c);
  const auto cloud = *winds::mean_wind_npw(prof, 800, 300, -1, 0, 0);
  const auto jet = *winds::mean_wind_npw(prof, 800, prof.pres_at_height(prof.hght[0] + 1500.0), -1, 0, 0);
  EXPECT_NEAR(std::get<0>(*c), cloud.first - jet.first, 1e-12);
  EXPECT_NEAR(std::get<2>(*c), 2 * cloud.first - jet.first, 1e-12);
}

TEST(CriticalAngle, StormMotionAtTheSurfaceWind) {
  const auto prof = build(make_column(25, 5));
  // A storm motion equal to the lowest wind leaves a zero storm-relative vector, so no angle can
  // be formed.
  EXPECT_EQ(outcome(winds::critical_angle(prof, prof.u[0], prof.v[0])),
            "Message(zero-length vector in critical angle calculation)");
  // Moving the storm 10 units east of that wind gives a nonzero vector, and the angle lands within
  // 0 to 180 degrees.
  const auto a = winds::critical_angle(prof, prof.u[0] + 10.0, prof.v[0]);
  ASSERT_TRUE(a);
  EXPECT_GE(*a, 0.0);
  EXPECT_LE(*a, 180.0);
}

TEST(MeanWind, PressureWeightedAndPlain) {
  const auto prof = build(make_column(25, 5, 6.5, 1000, 100, 25, 1.0, -60.0, 0.0, 0.0));  // 10 kt from 150 deg
  // The wind is uniform, so both means equal the lowest level's wind. The last two arguments are
  // then subtracted: 1 from u and 2 from v.
  const auto m = winds::mean_wind(prof, 1000, 500, -1, 1, 2);
  const auto n = winds::mean_wind_npw(prof, 1000, 500, -1, 1, 2);
  ASSERT_TRUE(m && n);
  EXPECT_NEAR(m->first, prof.u[0] - 1, 1e-9);
  EXPECT_NEAR(n->second, prof.v[0] - 2, 1e-9);
}

// Winds are interpolated between the levels that carry a wind, as if the wind-less levels
// were not there.
TEST(OmahaWinds, InterpolateAsTheWindLevelsAlone) {
  const auto oax = sondrel_test::oax();
  std::vector<double> p, h, t, td, d, s;
  for (std::size_t i = 0; i < oax.size(); ++i) {
    // Only levels with a wind direction are kept, and all six columns are filtered together so
    // indices stay aligned.
    if (std::isnan(oax.wdir[i])) continue;
    p.push_back(oax.pres[i]);
    h.push_back(oax.hght[i]);
    t.push_back(oax.tmpc[i]);
    td.push_back(oax.dwpc[i]);
    d.push_back(oax.wdir[i]);
    s.push_back(oax.wspd[i]);
  }
  // More than 80 levels were dropped, so the comparison below really does span wind-less gaps.
  ASSERT_LT(p.size() + 80, oax.size());  // most levels carry no wind
  const auto only = *sondrel::profile::Profile::create(p, h, t, td, d, s, {}, {});
  // Checks every half hPa from 965 down to 100, 1731 pressures, and requires exact equality, not a
  // tolerance.
  for (double q = 965.0; q >= 100.0; q -= 0.5) {
    const auto a = oax.interp_wind(q), b = only.interp_wind(q);
    EXPECT_EQ(a, b) << q;
  }
}

}  // namespace
