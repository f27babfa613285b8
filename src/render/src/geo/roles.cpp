// The names reports give the line and polygon roles.
#include "velmora_render/geo/roles.hpp"

#include <array>

namespace velmora_render {
namespace {

// Names are in enum order; the lookups index these arrays by the enum's value.
constexpr std::array<std::string_view, kLineRoleCount> kLineRoleNames = {"coast", "lake",   "international",
                                                                         "state", "county", "generic"};
constexpr std::array<std::string_view, kPolygonRoleCount> kPolygonRoleNames = {"ocean", "land", "lake", "generic"};
// These tie the last enumerator to each table's length.
static_assert(static_cast<std::size_t>(LineRole::Generic) + 1 == kLineRoleNames.size());
static_assert(static_cast<std::size_t>(PolygonRole::Generic) + 1 == kPolygonRoleNames.size());

}  // namespace

// An out-of-range value gives an empty view.
std::string_view line_role_name(LineRole role) noexcept {
  const auto i = static_cast<std::size_t>(role);
  return i < kLineRoleNames.size() ? kLineRoleNames[i] : std::string_view{};
}

std::string_view polygon_role_name(PolygonRole role) noexcept {
  const auto i = static_cast<std::size_t>(role);
  return i < kPolygonRoleNames.size() ? kPolygonRoleNames[i] : std::string_view{};
}

}  // namespace velmora_render
