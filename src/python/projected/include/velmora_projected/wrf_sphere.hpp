#pragma once
// The sphere of WRF's map projections (radius 6 370 000 m, the renderer's own sphere): the
// projected-array projections measure in metres on it, cross-section paths in kilometres.
#include "velmora_core/geo.hpp"

namespace velmora_projected {

inline constexpr double kWrfEarthRadiusM = velmora_core::kWrfSphereRadiusM;
inline constexpr double kWrfEarthRadiusKm = kWrfEarthRadiusM / 1000.0;

}  // namespace velmora_projected
