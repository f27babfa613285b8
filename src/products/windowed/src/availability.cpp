/*
 * Sorts a request's products by whether forecast hour F allows their window, collecting each
 * available product's input hours under its family and a blocker with the catalogue's text for the
 * rest; to_report turns a blocker into the report's slug-and-reason form.
 */
#include "velmora_products/windowed/availability.hpp"

#include <bitset>
#include <string>

namespace velmora_products::windowed {

velmora_pipeline::HrrrWindowedBlocker to_report(const HrrrWindowedBlocker& blocker) {
  return {std::string(slug(blocker.product)), blocker.reason};
}

WindowedAvailability sort_by_availability(std::span<const HrrrWindowedProduct> products, std::uint16_t forecast_hour) {
  WindowedAvailability out;
  std::bitset<kWindowedProductCount> seen;
  for (HrrrWindowedProduct product : products) {
    const auto index = static_cast<std::size_t>(product);
    // Out-of-range enum values and repeats are skipped silently, so each product is handled once,
    // at its first place in the request.
    if (index >= kWindowedProductCount || seen.test(index)) continue;
    seen.set(index);
    const auto window = window_hours_at(product, forecast_hour);
    if (!window) {
      out.blockers.push_back({product, std::string(window.error())});
      continue;
    }
    HourSet& hours = out.family_hours[static_cast<std::size_t>(input_family(product))];
    for (std::uint32_t h = window->first; h <= window->last; ++h) hours.insert(static_cast<std::uint16_t>(h));
    out.available.push_back(product);
  }
  return out;
}

}  // namespace velmora_products::windowed
