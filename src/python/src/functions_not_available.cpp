// The module functions whose work this build does not have yet, in one place. Each binds its
// arguments by its signature (so a wrong call raises the binding's TypeError as it will once
// the work exists; text parameters must be `str`) and then raises RuntimeError
// "{name} is not available yet: this build has no {feature}". When a family lands, its rows
// move out of this file into the family's own source.
#include <string_view>

#include "functions.hpp"
#include "not_available.hpp"

namespace velmora_python {
namespace {

// Parameters that will be read as text: request, spec and column JSON, and output paths.
bool text_parameter(std::string_view name) { return name.ends_with("_json") || name == "output_path"; }

ModuleResult not_available(const Signature& signature, const FastArgs& args, std::string_view feature) {
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return tl::unexpected(bound.error());
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    if (!text_parameter(signature.parameters[i])) continue;
    if (i < signature.required) {
      auto value = bound->text(i);
      if (!value) return tl::unexpected(value.error());
    } else {
      auto value = bound->optional_text(i);
      if (!value) return tl::unexpected(value.error());
    }
  }
  return tl::unexpected(ModuleError::runtime_error(not_available_message(signature.function, feature)));
}

}  // namespace

// ---- Native satellite sequences ----------------------------------------------------------

const Signature kRenderGoesNativeSequenceSignature{"render_goes_native_sequence_json", {"request_json"}, 1, 0};

ModuleResult render_goes_native_sequence_json(PyObject* /*module*/, const FastArgs& args) {
  return not_available(kRenderGoesNativeSequenceSignature, args, kNoSatelliteLightning);
}

}  // namespace velmora_python
