/*
 * Gives each SatelliteError kind a display name and turns an error's payload into text by visiting
 * whichever alternative it holds.
 */
#include "velmora_satellite/error.hpp"

#include <array>
#include <variant>

namespace velmora_satellite {
namespace {

// Names are indexed by SatelliteErrorKind, so their order must follow the enum's order.
constexpr std::array<const char*, SatelliteError::kKindCount> kNames = {"Message", "Http",      "Netcdf",
                                                                        "Io",      "Lightning", "Render"};
// Checks only that Render is the last kind and that the count matches, not that each name sits in
// the right place.
static_assert(static_cast<std::size_t>(SatelliteErrorKind::Render) + 1 == kNames.size());

// std::visit needs an overload for every payload alternative, so a new kind needs one here.
struct Text {
  std::string operator()(const satellite_error::Message& m) const { return m.text; }
  std::string operator()(const satellite_error::Http& e) const { return trevan_core::to_string(e); }
  std::string operator()(const satellite_error::Netcdf& e) const { return e.to_string(); }
  std::string operator()(const satellite_error::Io& e) const { return e.text; }
  std::string operator()(const satellite_error::Lightning& e) const { return velmora_lightning::to_string(e); }
  std::string operator()(const satellite_error::Render& e) const { return velmora_render::to_string(e); }
};

}  // namespace

SatelliteError invalid_grid_shape(std::size_t nx, std::size_t ny) {
  return SatelliteError::render(velmora_render::render_error::InvalidGridShape{nx, ny});
}

SatelliteError projected_map_error(velmora_render::ProjectedMapError error) {
  // Projected-map errors become a plain Message, so their kind cannot be recovered later.
  return SatelliteError::message(std::string(velmora_render::to_string(error)));
}

const char* variant_name(SatelliteErrorKind kind) { return velmora_core::messages::kind_name(kNames, kind); }

std::string to_string(const SatelliteError& error) { return std::visit(Text{}, error.payload()); }

}  // namespace velmora_satellite
