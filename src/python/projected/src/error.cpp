/*
 * Names each error kind and gets an error's text by visiting its payload. The static_assert
 * requires Runtime to be the last kind, so the two names and the two visitor cases line up with
 * every kind.
 */
#include "velmora_projected/error.hpp"

#include <array>
#include <variant>

namespace velmora_projected {
namespace {

constexpr std::array<const char*, kProjectedErrorKindCount> kVariantNames = {"Value", "Runtime"};
static_assert(static_cast<std::size_t>(ProjectedErrorKind::Runtime) + 1 == kProjectedErrorKindCount,
              "every kind has exactly one payload alternative");

struct MessageVisitor {
  std::string operator()(const projected_error::Value& e) const { return e.text; }
  std::string operator()(const projected_error::Runtime& e) const { return e.text; }
};

}  // namespace

const char* variant_name(ProjectedErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const ProjectedError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_projected
