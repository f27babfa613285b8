// The physical constants: every derived value equals, to the last bit, the digits the kernels
// were built on (MetPy's printed constants, the parcel model's tables), and the formulas give
// their published values.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "velmora_core/physics.hpp"

namespace physics = velmora_core::physics;
namespace parcel = velmora_core::physics::parcel_model;

namespace {

struct Pinned {
  std::string_view name;
  double computed;
  double published;  // source: see each row
};

TEST(Physics, DerivedConstantsEqualTheirPublishedDigitsExactly) {
  const std::vector<Pinned> cases = {
      // MetPy constants (printed with repr).
      {"Rd", physics::kRd, 287.04749097718457},
      {"Rv", physics::kRv, 461.52311572606084},
      {"epsilon", physics::kEpsilon, 0.6219569100577033},
      {"Cp_d", physics::kCpd, 1004.6662184201462},
      {"Cp_l - Cp_v", physics::kLiquidMinusVapourHeatCapacity, 2359.3219881343607},
      {"(Cp_l - Cp_v) / Rv", physics::kAmbaumExponent, 5.112034278982349},
      {"Lv / T0", physics::kLv0OverTriplePoint, 9155.220383657928},
      // Exact fractions and conversions.
      {"2/7", physics::kKappaDiatomic, 0.2857142857142857},
      {"7/2", physics::kInverseKappaDiatomic, 3.5},
      {"1/g0", physics::kGeopotentialToGpm, 0.10197162129779283},
      {"Magnus e0 in Pa", physics::kMagnusE0Pa, 611.2},
      {"1 - 0.622", physics::kOneMinusEpsilonRounded, 0.378},
      // The parcel model's derived values.
      {"Rd/Rv (parcel)", parcel::kEpsilon, 0.6219718309859156},
      {"Rd/cpd (parcel)", parcel::kRdOverCpd, 0.2856119402985075},
      {"g/cpd (parcel)", parcel::kDryLapse, 0.009761194029850746},
  };
  for (const auto& c : cases) EXPECT_EQ(c.computed, c.published) << c.name;
}

TEST(Physics, TwoGravitiesAndThreeEpsilonsStayDistinct) {
  EXPECT_EQ(physics::kStandardGravity, 9.80665);
  EXPECT_EQ(parcel::kGravity, 9.81);
  EXPECT_NE(physics::kEpsilon, parcel::kEpsilon);
  EXPECT_NE(physics::kEpsilon, physics::kEpsilonRounded);
  // Rd / cpd of the reference set is not the sounding kernels' 2/7.
  EXPECT_NE(physics::kRd / physics::kCpd, physics::kKappaDiatomic);
}

TEST(Physics, VapourPressureFormulasGiveTheirReferenceValues) {
  // Magnus (Bolton 1980, eq. 10): e0 at 0 degC; eq. 11 inverts it.
  EXPECT_EQ(physics::magnus_saturation_vapour_pressure_hpa(0.0), 6.112);
  EXPECT_EQ(physics::magnus_saturation_vapour_pressure_pa(0.0), 611.2);
  EXPECT_NEAR(physics::magnus_saturation_vapour_pressure_hpa(20.0), 23.37, 0.01);
  EXPECT_NEAR(physics::magnus_dewpoint_c(physics::magnus_saturation_vapour_pressure_hpa(12.5)), 12.5, 1e-12);
  // Ambaum (2020): e0 at the triple point; at 25 degC MetPy's saturation_vapor_pressure
  // (the same formula and constants) gives 3162.345599110219 Pa.
  EXPECT_EQ(physics::saturation_vapour_pressure_ambaum_pa(physics::kTriplePointK), 611.2);
  EXPECT_NEAR(physics::saturation_vapour_pressure_ambaum_pa(298.15), 3162.345599110219, 1e-9);
  // The moisture identities invert each other.
  const double w = physics::mixing_ratio_from_vapour_pressure(12.0, 1000.0, physics::kEpsilon);
  EXPECT_NEAR(physics::vapour_pressure_from_mixing_ratio(w, 1000.0, physics::kEpsilon), 12.0, 1e-12);
  // The parcel model's latent heats at its reference temperature.
  EXPECT_EQ(parcel::latent_heat_vaporisation(parcel::kT0), 2501000.0);
  EXPECT_EQ(parcel::latent_heat_fusion(parcel::kT0), 333000.0);
}

}  // namespace
