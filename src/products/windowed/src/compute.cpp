#include "velmora_products/windowed/compute.hpp"

namespace velmora_products::windowed {

tl::expected<WindowedComputeResult, WindowedError> compute_prepared_windowed_products(
    std::span<const HrrrWindowedProduct>, std::uint16_t, const velmora_core::LatLonGrid&,
    const HourOutcomeMap<HrrrApcpDecode>&, const HourOutcomeMap<HrrrUhDecode>&,
    const HourOutcomeMap<HrrrWind10mMaxDecode>&, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>&) {
  return WindowedComputeResult{};
}

}  // namespace velmora_products::windowed
