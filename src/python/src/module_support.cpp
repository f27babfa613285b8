/*
 * Bridges the core JSON layer and the Python API for the module functions. JSON writer failures
 * become RuntimeError, and writer text becomes a `str`. Skipped request members and reading notes
 * become RuntimeWarnings, and non-`str` request arguments are turned into text through Python's
 * own `json` module. Every helper that returns `ModuleError::pending()` leaves the Python
 * exception set, so each one needs the interpreter lock.
 */
#include "module_support.hpp"

#include "unread_members.hpp"

#include "velmora_core/error.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json_ids.hpp"

namespace velmora_python {

namespace json = velmora_core::json;

ModuleError json_error_to_runtime_error(const json::Error& error) {
  return ModuleError::runtime_error(error.to_string());
}

ModuleResult json_text_result(const tl::expected<std::string, json::Error>& text) {
  if (!text) return tl::unexpected(json_error_to_runtime_error(text.error()));
  return text_result(*text);
}

tl::expected<std::string, json::Error> write_download_candidates(
    const std::vector<velmora_core::ResolvedUrl>& candidates) {
  return json::write_text(candidates);
}

tl::expected<bool, ModuleError> is_masked_array(PyObject* object) {
  PyRef name = PyRef::steal(PyUnicode_FromString("numpy.ma"));
  if (!name) return tl::unexpected(ModuleError::pending());
  // PyImport_GetModule only looks in sys.modules and never imports. A null result with no error
  // set means numpy.ma was never loaded, so the object cannot be one of its arrays and the answer
  // is false.
  PyRef ma = PyRef::steal(PyImport_GetModule(name.get()));
  if (!ma) {
    if (PyErr_Occurred()) return tl::unexpected(ModuleError::pending());
    return false;
  }
  PyRef masked_array = PyRef::steal(PyObject_GetAttrString(ma.get(), "MaskedArray"));
  // A loaded numpy.ma without a MaskedArray attribute counts as "not masked", so the
  // AttributeError is cleared rather than returned.
  if (!masked_array) {
    PyErr_Clear();
    return false;
  }
  const int is = PyObject_IsInstance(object, masked_array.get());
  if (is < 0) return tl::unexpected(ModuleError::pending());
  return is == 1;
}

ModuleResult call_json(const char* function, PyObject* argument) {
  PyRef json = PyRef::steal(PyImport_ImportModule("json"));
  if (!json) return tl::unexpected(ModuleError::pending());
  PyRef result = PyRef::steal(PyObject_CallMethod(json.get(), function, "O", argument));
  if (!result) return tl::unexpected(ModuleError::pending());
  return result;
}

tl::expected<void, ModuleError> warn_request_note(const std::string& text) {
  // A note may quote the caller's text: any byte that is not UTF-8 becomes U+FFFD.
  PyRef message = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!message) return tl::unexpected(ModuleError::pending());
  const char* utf8 = PyUnicode_AsUTF8(message.get());
  if (!utf8 || PyErr_WarnEx(PyExc_RuntimeWarning, utf8, 1) < 0) return tl::unexpected(ModuleError::pending());
  return {};
}

tl::expected<void, ModuleError> warn_unread_members(const json::UnreadMembers& members) {
  for (const std::string& text : unread_member_texts(members)) {
    // The first warning that a filter turns into an exception ends the loop. Members after it get
    // no warning.
    if (auto warned = warn_request_note(text); !warned) return warned;
  }
  return {};
}

tl::expected<std::string, ModuleError> text_or_json_dumps(PyObject* value) {
  // PyUnicode_Check also accepts str subclasses, which are passed through as they are.
  if (PyUnicode_Check(value)) return to_text(value);
  auto dumped = call_json("dumps", value);
  if (!dumped) return tl::unexpected(std::move(dumped.error()));
  return to_text(dumped->get());
}

}  // namespace velmora_python
