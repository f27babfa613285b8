#pragma once
// The unit conversions of the sounding bridge, computed from their definitions.
#include "velmora_core/physics.hpp"

namespace velmora_sounding::units {

// The international nautical mile, m (International Hydrographic Conference, 1929).
inline constexpr double kMetresPerNauticalMile = 1852.0;
inline constexpr double kSecondsPerHour = 3600.0;
// m/s to knots: 3600 / 1852 = 1.9438444924406046.
inline constexpr double kKnotsPerMs = kSecondsPerHour / kMetresPerNauticalMile;
// Knots to m/s: 1852 / 3600 = 0.5144444444444445.
inline constexpr double kMsPerKnot = kMetresPerNauticalMile / kSecondsPerHour;
inline constexpr double kPaPerHpa = velmora_core::physics::kPaPerHpa;
inline constexpr double kZeroCelsiusK = velmora_core::physics::kZeroCelsiusK;

// The deepest pressure a column may hold, hPa: well beyond any surface pressure on Earth
// (the record is about 1084 hPa), so a larger value is a unit or data fault.
inline constexpr double kDeepestPressureHpa = 1100.0;

}  // namespace velmora_sounding::units
