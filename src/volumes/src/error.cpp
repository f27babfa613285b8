/*
 * Names each volume error kind and renders any error as text by visiting its payload. Message and
 * model errors give their own text, and grib, io and core errors give their library's text.
 */
#include "velmora_volumes/error.hpp"

#include <array>

namespace velmora_volumes {
namespace {

constexpr std::array<const char*, kVolumeErrorKindCount> kVariantNames = {"Message", "Grib", "Io", "Core", "Model"};
// Fails the build when a kind is added after Model without growing the count that sizes the names
// table.
static_assert(static_cast<std::size_t>(VolumeErrorKind::Model) + 1 == kVolumeErrorKindCount,
              "every kind has exactly one payload alternative");

struct MessageVisitor {
  std::string operator()(const volume_error::Message& e) const { return e.text; }
  std::string operator()(const volume_error::Model& e) const { return e.text; }
  std::string operator()(const volume_error::Grib& e) const { return kelvor::to_string(e); }
  std::string operator()(const volume_error::Io& e) const { return velmora_io::to_string(e); }
  std::string operator()(const volume_error::Core& e) const { return velmora_core::to_string(e); }
};

}  // namespace

const char* variant_name(VolumeErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const VolumeError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_volumes
