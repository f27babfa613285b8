/*
 * Gives a windowed error a kind name and a message text. variant_name looks up a kind's name in a
 * table that is in enum order. to_string visits the error's payload: plain text payloads return
 * their text, and core, pipeline and volume errors are rendered by their own library's to_string.
 */
#include "velmora_products/windowed/error.hpp"

#include <array>

namespace velmora_products::windowed {
namespace {

constexpr std::array<const char*, kWindowedErrorKindCount> kVariantNames = {"Plan", "Input",    "Output", "Worker",
                                                                            "Core", "Pipeline", "Volume"};
// The table's length is the kind count, so this fails to compile if Volume stops being the last
// kind the count covers.
static_assert(static_cast<std::size_t>(WindowedErrorKind::Volume) + 1 == kWindowedErrorKindCount);

struct MessageVisitor {
  // One overload serves every tagged text payload, whatever its tag.
  template <class Tag>
  std::string operator()(const velmora_core::TextPayload<Tag>& e) const {
    return e.text;
  }
  std::string operator()(const velmora_core::VelmoraError& e) const { return velmora_core::to_string(e); }
  std::string operator()(const velmora_pipeline::PipelineError& e) const { return velmora_pipeline::to_string(e); }
  std::string operator()(const velmora_volumes::VolumeError& e) const { return velmora_volumes::to_string(e); }
};

}  // namespace

const char* variant_name(WindowedErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const WindowedError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_products::windowed
