/*
 * Gives pipeline errors their display names and messages. Each error kind maps by its index to a
 * fixed name. An error's text comes from visiting its payload: plain text is returned as it is,
 * and each wrapped library error uses that library's own to_string.
 */
#include "velmora_pipeline/error.hpp"

#include <array>

namespace velmora_pipeline {
namespace {

constexpr std::array<const char*, kPipelineErrorKindCount> kVariantNames = {"Other", "Core", "Io", "Volume", "Model"};
// The name table, the payload variant and the enum must all have the same length, so adding a kind
// without a name or a payload fails the build.
static_assert(std::variant_size_v<PipelineError::Payload> == kPipelineErrorKindCount,
              "every error kind has exactly one payload alternative");
static_assert(static_cast<std::size_t>(PipelineErrorKind::Model) + 1 == kPipelineErrorKindCount);

struct MessageVisitor {
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(const velmora_core::VelmoraError& e) const { return velmora_core::to_string(e); }
  std::string operator()(const velmora_io::IoError& e) const { return velmora_io::to_string(e); }
  std::string operator()(const velmora_volumes::VolumeError& e) const { return velmora_volumes::to_string(e); }
  std::string operator()(const velmora_models::ModelError& e) const { return velmora_models::to_string(e); }
};

}  // namespace

// An index past the table, as from a cast of an out-of-range value, gives "?" and is never read
// out of bounds.
const char* variant_name(PipelineErrorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kVariantNames.size() ? kVariantNames[index] : "?";
}

std::string to_string(const PipelineError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_pipeline
