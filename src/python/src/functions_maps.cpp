// Map requests and data preparation: the request text is read into its record while the
// interpreter lock is held, and each member it skipped is named by a RuntimeWarning then (as is a
// render-maps box read across 180 degrees that was most likely meant the other way round); the
// work (fetches, renders, the report text) runs with it released, and Ctrl-C stops it
// (KeyboardInterrupt).
#include <string>

#include "functions.hpp"
#include "interrupt_watch.hpp"
#include "module_support.hpp"
#include "prepare_data.hpp"
#include "render_maps.hpp"

namespace velmora_python {

const Signature kPrepareModelDataSignature{"prepare_model_data_json", {"request_json"}, 1, 0};
const Signature kRenderMapsSignature{"render_maps_json", {"request_json"}, 1, 0};

ModuleResult prepare_model_data_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kPrepareModelDataSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_prepare_model_data_request_json(std::get<0>(*values), &unread);
  if (!request)
    return tl::unexpected(ModuleError::value_error("Invalid prepare-model-data request: " + request.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  auto source = parse_optional_source(request->source);
  if (!source) return tl::unexpected(source.error());
  auto report = run_interruptible([&] { return prepare_model_data_json_impl(std::move(*request)); });
  return text_result_of(report);
}

ModuleResult render_maps_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kRenderMapsSignature, args);
  if (!values) return tl::unexpected(values.error());
  velmora_core::json::UnreadMembers unread;
  auto request = read_render_maps_request_json(std::get<0>(*values), &unread);
  if (!request) return tl::unexpected(ModuleError::value_error("Invalid render-maps request: " + request.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  if (const auto note = render_maps_bounds_note(*request))
    if (auto warned = warn_request_note(*note); !warned) return tl::unexpected(warned.error());
  auto report = run_interruptible([&] { return render_maps_json_impl(std::move(*request)); });
  return text_result_of(report);
}

}  // namespace velmora_python
