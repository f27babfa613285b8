// The satellite batch, the native fixed-grid sequence and the GLM lightning map: the request text is read into its
// record while the interpreter lock is held (a reading failure is a ValueError naming the request; each member the
// reader skipped is named by a RuntimeWarning then, as is a lightning or satellite box read across 180 degrees that
// was most likely meant the other way round, and a satellite box that automatic bounds leave unread); the run
// (downloads, renders, the report text) works with the lock released, so other Python threads run meanwhile, and Ctrl-C
// stops it (KeyboardInterrupt). Their work is in ops/satellite_request.cpp, ops/native_sequence_request.cpp and
// ops/lightning_request.cpp.
#include <string>

#include "functions.hpp"
#include "interrupt_watch.hpp"
#include "lightning_request.hpp"
#include "module_support.hpp"
#include "native_sequence_request.hpp"
#include "satellite_request.hpp"

namespace velmora_python {

const Signature kRenderGlmLightningSignature{"render_glm_lightning_json", {"request_json"}, 1, 0};
const Signature kRenderGoesSatelliteSignature{"render_goes_satellite_json", {"request_json"}, 1, 0};
const Signature kRenderGoesNativeSequenceSignature{"render_goes_native_sequence_json", {"request_json"}, 1, 0};

ModuleResult render_goes_satellite_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kRenderGoesSatelliteSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_render_goes_satellite_request_json(std::get<0>(*values), &unread);
  if (!request)
    return tl::unexpected(
        ModuleError::value_error("Invalid render-goes-satellite request: " + request.error().to_string()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  for (const std::string& note : satellite_request_notes(*request))
    if (auto warned = warn_request_note(note); !warned) return tl::unexpected(warned.error());
  auto report = run_interruptible([&] { return render_goes_satellite_json_impl(std::move(*request)); });
  return text_result_of(report);
}

ModuleResult render_goes_native_sequence_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kRenderGoesNativeSequenceSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_render_goes_native_sequence_request_json(std::get<0>(*values), &unread);
  if (!request)
    return tl::unexpected(
        ModuleError::value_error("Invalid render-goes-native-sequence request: " + request.error().to_string()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  if (const auto note = native_sequence_bounds_note(*request))
    if (auto warned = warn_request_note(*note); !warned) return tl::unexpected(warned.error());
  auto report = run_interruptible([&] { return render_goes_native_sequence_json_impl(std::move(*request)); });
  return text_result_of(report);
}

ModuleResult render_glm_lightning_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kRenderGlmLightningSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_render_glm_lightning_request_json(std::get<0>(*values), &unread);
  if (!request)
    return tl::unexpected(
        ModuleError::value_error("Invalid render-glm-lightning request: " + request.error().to_string()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  if (const auto note = lightning_bounds_note(*request))
    if (auto warned = warn_request_note(*note); !warned) return tl::unexpected(warned.error());
  auto report = run_interruptible([&] { return render_glm_lightning_json_impl(std::move(*request)); });
  return text_result_of(report);
}

}  // namespace velmora_python
