#include "velmora_satellite/error.hpp"

#include <array>
#include <variant>

namespace velmora_satellite {
namespace {

constexpr std::array<const char*, SatelliteError::kKindCount> kNames = {"Message", "Http", "Netcdf", "Io", "Lightning"};
static_assert(static_cast<std::size_t>(SatelliteErrorKind::Lightning) + 1 == kNames.size());

struct Text {
  std::string operator()(const satellite_error::Message& m) const { return m.text; }
  std::string operator()(const satellite_error::Http& e) const { return trevan_core::to_string(e); }
  std::string operator()(const satellite_error::Netcdf& e) const { return e.to_string(); }
  std::string operator()(const satellite_error::Io& e) const { return e.text; }
  std::string operator()(const satellite_error::Lightning& e) const { return velmora_lightning::to_string(e); }
};

}  // namespace

const char* variant_name(SatelliteErrorKind kind) { return velmora_core::messages::kind_name(kNames, kind); }

std::string to_string(const SatelliteError& error) { return std::visit(Text{}, error.payload()); }

}  // namespace velmora_satellite
