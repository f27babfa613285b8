#pragma once
// Physical constants, unit conversions and the saturation vapour-pressure formulas of every
// library. SI units unless a name says otherwise (_hpa, _c, _gpm). Each primitive value names
// its source; every derived value is computed here from the primitives, never retyped.
//
// The kernels' results are pinned to the last bit, and a derived value's last bit depends on
// the order of its operations: each derivation below is written in the order that gives the
// value the kernels were built on (tests/core/kit/physics_test.cpp checks each against its
// published digits). Reorder nothing without running those checks.
//
// Three sets live side by side, each named after what uses it:
//   reference set   MetPy's constants (CODATA 2018 gas constant, molar masses of dry air
//                   and water), WMO standard gravity: the sounding kernels (trevan_math),
//                   the Ambaum vapour pressure, geopotential heights.
//   parcel_model    the rounded values of the entraining-parcel (ECAPE) model: plumet.
//   Magnus set      Bolton's Magnus constants with epsilon rounded to 0.622: the humidity
//                   conversions of the volume decoders, the archive reader and the composite
//                   dewpoints.
// Where two sets hold a quantity (gravity 9.80665 and 9.81, epsilon 0.62195... and
// 0.62197... and 0.622), each formula uses the value of its set; they are not interchangeable.

#include <cmath>

namespace velmora_core::physics {

// ---- Units ---------------------------------------------------------------------------------

inline constexpr double kZeroCelsiusK = 273.15;      // K at 0 degC (definition of the Celsius scale)
inline constexpr double kPaPerHpa = 100.0;           // Pa per hPa
inline constexpr double kGramsPerKilogram = 1000.0;  // g per kg

// ---- Gravity -------------------------------------------------------------------------------

// Standard acceleration of gravity, m s-2 (3rd CGPM 1901; WMO No. 8). Hypsometric heights of
// the sounding kernels and geopotential to geopotential metres. The parcel model uses 9.81
// (parcel_model::kGravity).
inline constexpr double kStandardGravity = 9.80665;
// Geopotential (m2 s-2) to geopotential metres: multiply by 1 / g0.
inline constexpr double kGeopotentialToGpm = 1.0 / kStandardGravity;

// ---- Reference set (MetPy constants module) ------------------------------------------------

inline constexpr double kMolarGasConstant = 8.314462618;         // J mol-1 K-1 (CODATA 2018)
inline constexpr double kDryAirMolarMassKgPerMol = 28.96546e-3;  // kg mol-1 (Picard et al. 2008)
inline constexpr double kWaterMolarMassGPerMol = 18.015268;      // g mol-1 (IAPWS-95)
// Specific gas constants, J kg-1 K-1: R / M. Water's is formed per gram and then taken to
// kilograms (the order of MetPy's unit arithmetic, which fixes its last bit).
inline constexpr double kRd = kMolarGasConstant / kDryAirMolarMassKgPerMol;
inline constexpr double kRv = kMolarGasConstant / kWaterMolarMassGPerMol * kGramsPerKilogram;
// Molar-mass ratio Mw / Md (= Rd / Rv), dimensionless.
inline constexpr double kEpsilon = kWaterMolarMassGPerMol / kDryAirMolarMassKgPerMol / kGramsPerKilogram;
// Ratios of specific heats cp / cv, dimensionless (MetPy).
inline constexpr double kDryAirHeatCapacityRatio = 1.4;
inline constexpr double kVapourHeatCapacityRatio = 1.33;
// Specific heats at constant pressure, J kg-1 K-1: cp = gamma R / (gamma - 1).
inline constexpr double kCpd = kDryAirHeatCapacityRatio * kRd / (kDryAirHeatCapacityRatio - 1.0);
inline constexpr double kCpv = kVapourHeatCapacityRatio * kRv / (kVapourHeatCapacityRatio - 1.0);
inline constexpr double kCpl = 4219.4;  // liquid water at 0 degC, J kg-1 K-1 (MetPy)
// Poisson exponent of the sounding kernels: 2/7 exactly (ideal diatomic gas), which is not
// Rd / cpd with the values above (0.28571428571428564); the kernels' fits assume 2/7.
inline constexpr double kKappaDiatomic = 2.0 / 7.0;
inline constexpr double kInverseKappaDiatomic = 7.0 / 2.0;
// Latent heat of vaporisation at the triple point, J kg-1 (MetPy).
inline constexpr double kLv0 = 2.50084e6;
inline constexpr double kTriplePointK = 273.16;                // K (ITS-90)
inline constexpr double kTriplePointVapourPressurePa = 611.2;  // Pa, the e0 of Ambaum (2020)

// Saturation vapour pressure over liquid water, Pa, at T in K (Ambaum 2020, eq. 13, with
// constant heat capacities):
//   es = e0 (T0 / T)^((cpl - cpv) / Rv) exp((L0 / T0 - L(T) / T) / Rv),
//   L(T) = L0 - (cpl - cpv) (T - T0),   T0 the triple point.
inline constexpr double kLiquidMinusVapourHeatCapacity = kCpl - kCpv;  // J kg-1 K-1
inline constexpr double kAmbaumExponent = kLiquidMinusVapourHeatCapacity / kRv;
inline constexpr double kLv0OverTriplePoint = kLv0 / kTriplePointK;  // J kg-1 K-1
inline double saturation_vapour_pressure_ambaum_pa(double t_k) noexcept {
  return kTriplePointVapourPressurePa * std::pow(kTriplePointK / t_k, kAmbaumExponent) *
         std::exp((kLv0OverTriplePoint - (kLv0 - kLiquidMinusVapourHeatCapacity * (t_k - kTriplePointK)) / t_k) / kRv);
}

// ---- Magnus set (Bolton 1980) --------------------------------------------------------------

// Saturation vapour pressure over water (Bolton 1980, eq. 10; within 0.1 % from -30 to 35
// degC), t in degC: es = 6.112 exp(17.67 t / (t + 243.5)) hPa.
inline constexpr double kMagnusE0Hpa = 6.112;                    // hPa at 0 degC
inline constexpr double kMagnusA = 17.67;                        // dimensionless
inline constexpr double kMagnusB = 243.5;                        // degC
inline constexpr double kMagnusE0Pa = kMagnusE0Hpa * kPaPerHpa;  // 611.2 Pa
// es / e0 at t degC: exp(17.67 t / (t + 243.5)).
inline double magnus_ratio(double t_c) noexcept { return std::exp(kMagnusA * t_c / (t_c + kMagnusB)); }
inline double magnus_saturation_vapour_pressure_hpa(double t_c) noexcept { return kMagnusE0Hpa * magnus_ratio(t_c); }
inline double magnus_saturation_vapour_pressure_pa(double t_c) noexcept { return kMagnusE0Pa * magnus_ratio(t_c); }
// Its inverse, the dewpoint (degC) of a vapour pressure e in hPa (Bolton 1980, eq. 11):
//   td = 243.5 ln(e / 6.112) / (17.67 - ln(e / 6.112)).
inline double magnus_dewpoint_c(double e_hpa) noexcept {
  const double l = std::log(e_hpa / kMagnusE0Hpa);
  return kMagnusB * l / (kMagnusA - l);
}
// Mw / Md rounded to three places, as the Magnus-form conversions take it, and 1 - that
// (the 0.378 of e = p q / (0.622 + 0.378 q)).
inline constexpr double kEpsilonRounded = 0.622;
inline constexpr double kOneMinusEpsilonRounded = 1.0 - kEpsilonRounded;

// ---- Moisture identities (any set) ---------------------------------------------------------

// Mixing ratio (kg/kg) of vapour pressure e at pressure p (same unit): w = eps e / (p - e).
inline double mixing_ratio_from_vapour_pressure(double e, double p, double epsilon) noexcept {
  return epsilon * e / (p - e);
}
// Vapour pressure (unit of p) of mixing ratio w (kg/kg) at pressure p: e = p w / (w + eps).
inline double vapour_pressure_from_mixing_ratio(double w, double p, double epsilon) noexcept {
  return p * w / (w + epsilon);
}

// ---- Parcel-model set ----------------------------------------------------------------------

// The rounded constants of the entraining-parcel (ECAPE) model, used by plumet only: its
// lapse rates, buoyancy and moist static energy are defined with these values.
namespace parcel_model {
inline constexpr double kGravity = 9.81;  // m s-2
inline constexpr double kRd = 287.04;     // J kg-1 K-1
inline constexpr double kRv = 461.5;      // J kg-1 K-1
inline constexpr double kEpsilon = kRd / kRv;
inline constexpr double kCpd = 1005.0;   // J kg-1 K-1, dry air
inline constexpr double kCpv = 1870.0;   // J kg-1 K-1, water vapour
inline constexpr double kCpl = 4190.0;   // J kg-1 K-1, liquid water
inline constexpr double kCpi = 2106.0;   // J kg-1 K-1, ice
inline constexpr double kLv0 = 2.501e6;  // J kg-1, vaporisation at kT0
inline constexpr double kLf0 = 3.33e5;   // J kg-1, fusion at kT0
inline constexpr double kT0 = 273.15;    // K, reference temperature of the latent heats
inline constexpr double kE0 = 611.2;     // Pa, saturation vapour pressure at kT0
inline constexpr double kRdOverCpd = kRd / kCpd;
inline constexpr double kDryLapse = kGravity / kCpd;  // K m-1
// Latent heats at T in K, linear in T (Kirchhoff's relation with constant heat capacities):
//   Lv(T) = Lv0 - (cpl - cpv)(T - T0),   Lf(T) = Lf0 + (cpl - cpi)(T - T0).
inline double latent_heat_vaporisation(double t_k) noexcept { return kLv0 - (kCpl - kCpv) * (t_k - kT0); }
inline double latent_heat_fusion(double t_k) noexcept { return kLf0 + (kCpl - kCpi) * (t_k - kT0); }
// Moist static energy, J kg-1, of temperature T (K) at height z (m) with specific humidity q.
inline double moist_static_energy(double t_k, double z_m, double q) noexcept {
  return kCpd * t_k + kGravity * z_m + kLv0 * q;
}
// The coarse hydrostatic step of the parcel ascent, p(z + dz) = p exp(-dz g M / (R T)), with M
// and R rounded as the model takes them.
inline constexpr double kRoundedMolarGasConstant = 8.314;                             // J mol-1 K-1
inline constexpr double kRoundedDryAirMolarMass = 0.029;                              // kg mol-1
inline constexpr double kGravityTimesMolarMass = kGravity * kRoundedDryAirMolarMass;  // kg m s-2 mol-1
}  // namespace parcel_model

}  // namespace velmora_core::physics
