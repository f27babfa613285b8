#pragma once
// Library-internal parcel helpers.
#include <span>

#include "plumet/parcel.hpp"

namespace plumet::detail {

// summarize_parcel_profile for a profile just lifted through the same column by
// parcel_profile_into, whose buoyancy is therefore already current.
CapeCinLfcEl summarize_lifted_profile(const ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) noexcept;

}  // namespace plumet::detail
