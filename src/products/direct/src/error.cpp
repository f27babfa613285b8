/*
 * Renders direct errors as text: variant_name looks up a fixed name per DirectErrorKind in a table
 * kept in enum order, and to_string visits the payload, returning text payloads as they are and
 * formatting wrapped core, io and model errors with their own to_string.
 */
#include "velmora_products/direct/error.hpp"

#include <array>

namespace velmora_products::direct {
namespace {

constexpr std::array<const char*, kDirectErrorKindCount> kVariantNames = {"Plan", "Input", "Output", "Worker",
                                                                          "Core", "Io",    "Model"};
// Fails the build if a kind is added after Model without a matching name.
static_assert(static_cast<std::size_t>(DirectErrorKind::Model) + 1 == kDirectErrorKindCount);

struct MessageVisitor {
  template <class Tag>
  std::string operator()(const velmora_core::TextPayload<Tag>& e) const {
    return e.text;
  }
  std::string operator()(const velmora_core::VelmoraError& e) const { return velmora_core::to_string(e); }
  std::string operator()(const velmora_io::IoError& e) const { return velmora_io::to_string(e); }
  std::string operator()(const velmora_models::ModelError& e) const { return velmora_models::to_string(e); }
};

}  // namespace

const char* variant_name(DirectErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const DirectError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_products::direct
