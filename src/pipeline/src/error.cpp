#include "velmora_pipeline/error.hpp"

#include <array>

namespace velmora_pipeline {
namespace {

constexpr std::array<const char*, kPipelineErrorKindCount> kVariantNames = {"Other", "Core", "Io", "Volume", "Model"};
static_assert(static_cast<std::size_t>(PipelineErrorKind::Model) + 1 == kPipelineErrorKindCount);

struct MessageVisitor {
  std::string operator()(const OtherText& e) const { return e.text; }
  std::string operator()(const velmora_core::VelmoraError& e) const { return velmora_core::to_string(e); }
  std::string operator()(const velmora_io::IoError& e) const { return velmora_io::to_string(e); }
  std::string operator()(const velmora_volumes::VolumeError& e) const { return velmora_volumes::to_string(e); }
  std::string operator()(const velmora_models::ModelError& e) const { return velmora_models::to_string(e); }
};

}  // namespace

const char* variant_name(PipelineErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const PipelineError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_pipeline
