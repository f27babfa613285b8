#pragma once
// Every message text of the product lanes' shared kit, in one table with one row per value of
// CommonMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp).
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::common {

enum class CommonMessage : std::uint8_t { UnsafeDomainSlug, DomainOffGrid, DomainHoldsNoPoint, Count };

inline constexpr velmora_core::messages::Table<CommonMessage> kCommonMessages = {{
    // the slug as given; it names files, so it must stay one plain path component
    {CommonMessage::UnsafeDomainSlug,
     "refusing domain slug '{}' in output file names: it must not be empty, \".\" or \"..\", nor hold \"/\", "
     "\"\\\" or a control character"},
    // the domain's slug and box, the model's slug and the grid's extent (west,east,south,north)
    {CommonMessage::DomainOffGrid, "domain '{}' (bounds {}) does not overlap the {} grid ({})"},
    // the domain's slug and box, the model's slug and the spacing of the grid's points there
    // (degrees, two decimals)
    {CommonMessage::DomainHoldsNoPoint,
     "domain '{}' (bounds {}) lies inside the {} grid but its map would show no grid point: the points lie {} "
     "degrees apart there; give a box larger than that"},
}};
static_assert(velmora_core::messages::rows_in_order(kCommonMessages));

constexpr const auto& message_table(CommonMessage) { return kCommonMessages; }

template <CommonMessage M, class... Args>
std::string common_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_products::common
