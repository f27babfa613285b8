/*
 * Gives each LightningError kind a name, and turns an error into text by visiting its payload with
 * one overload per alternative.
 */
#include <array>
#include <variant>

#include "velmora_core/error_kit.hpp"
#include "velmora_lightning/error.hpp"

namespace velmora_lightning {
namespace {

// The names follow LightningErrorKind's order, so a kind's value indexes its name.
constexpr std::array<const char*, LightningError::kKindCount> kNames = {"Message", "Netcdf", "Io", "Render"};
// Holds only while Render is the last kind and kNames has one entry for each kind through it.
static_assert(static_cast<std::size_t>(LightningErrorKind::Render) + 1 == kNames.size());

struct Text {
  std::string operator()(const lightning_error::Message& m) const { return m.text; }
  std::string operator()(const lightning_error::Netcdf& e) const { return e.to_string(); }
  std::string operator()(const lightning_error::Io& e) const { return e.text; }
  std::string operator()(const lightning_error::Render& e) const { return velmora_render::to_string(e); }
};

}  // namespace

const char* variant_name(LightningErrorKind kind) { return velmora_core::messages::kind_name(kNames, kind); }

// std::visit calls the Text overload that matches the payload's current alternative.
std::string to_string(const LightningError& error) { return std::visit(Text{}, error.payload()); }

}  // namespace velmora_lightning
