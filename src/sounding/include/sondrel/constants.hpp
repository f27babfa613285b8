#pragma once
// The constants of the sounding analysis, with their units. Two formula families live side by
// side and are not interchangeable:
//
//   profile family  the sounding profile's derived arrays and the indices: Bolton's Magnus
//                   vapour pressure (core's Magnus set), epsilon 0.62197, the Bolton theta-e
//                   with its own exponent 0.2854.
//   parcel family   the lifted-parcel kernels: the polynomial vapour pressure, the Wobus
//                   function, mixing ratio with 621.97 beside the 622 of the inverse fit.
//
// Both families use the Poisson exponent 0.28571426 (not 2/7) and standard gravity.
#include <limits>

#include "velmora_core/physics.hpp"

namespace sondrel::constants {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// K at 0 degC.
inline constexpr double kZeroCelsiusK = velmora_core::physics::kZeroCelsiusK;
// Standard gravity, m s-2 (layer energies).
inline constexpr double kGravity = velmora_core::physics::kStandardGravity;
// Poisson exponent R/cp as the sounding formulas take it, dimensionless.
inline constexpr double kPoisson = 0.28571426;
// Its inverse (the dry-adiabat pressure exponent), computed.
inline constexpr double kInversePoisson = 1.0 / kPoisson;
// Ratio of molar masses of water and dry air as the mixing-ratio formulas take it.
inline constexpr double kEpsilon = 0.62197;
// The same in g/kg (parcel-family mixing ratio numerator).
inline constexpr double kEpsilonGPerKg = 621.97;
// The inverse mixing-ratio fit's constant, g/kg (a different rounding, kept as the fit has it).
inline constexpr double kEpsilonInverseFitGPerKg = 622.0;
// Bolton's (1980, eq. 43) theta-e exponent before the moisture correction.
inline constexpr double kBoltonThetaEExponent = 0.2854;
// Knots to m/s.
inline constexpr double kKnotToMs = 0.514444;
// Knots to miles per hour.
inline constexpr double kKnotToMph = 1.15078;
// Degrees per radian and radians per degree as the wind conversions write them.
inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr double kRadPerDeg = 0.017453292519943295;
// The input marker of a missing value.
inline constexpr double kMissing = -9999.0;
// The deepest pressure (hPa) a sounding level may have: below any surface on Earth.
inline constexpr double kMaxPressureHpa = 1100.0;
// Bunkers deviation: 7.5 m/s in knots.
inline constexpr double kBunkersDeviationKt = 14.578833675;
// Precipitable water: (1 / (g rho_w)) in inches per (g/kg hPa).
inline constexpr double kPrecipWaterFactor = 0.00040173;
// (1000 / 100)^0.28571426: dry descent from 100 hPa to 1000 hPa.
inline constexpr double kDescent100To1000 = 1.9306976145679327;

}  // namespace sondrel::constants
