#pragma once
// Sorting a batch's requested products at forecast hour F into available ones and blockers, and
// collecting the forecast hours each input family must load.
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/catalogue.hpp"

namespace velmora_products::windowed {

using HourSet = std::set<std::uint16_t>;

struct WindowedAvailability {
  std::vector<HrrrWindowedProduct> available;  // request order, each product once
  std::vector<HrrrWindowedBlocker> blockers;   // request order, each product once
  // The union of the available products' window hours, per family (index: WindowedInputFamily).
  std::array<HourSet, kWindowedInputFamilyCount> family_hours;

  const HourSet& hours(WindowedInputFamily family) const { return family_hours[static_cast<std::size_t>(family)]; }
};

// In request order: a product seen before is dropped silently; one whose least forecast hour is
// above F becomes a blocker with its catalogue text; every other one adds its window hours to its
// family's set and joins the available list.
WindowedAvailability sort_by_availability(std::span<const HrrrWindowedProduct> products, std::uint16_t forecast_hour);

}  // namespace velmora_products::windowed
