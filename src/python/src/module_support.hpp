#pragma once
// Shared plumbing of the module functions: identifier arguments, JSON writer failures and
// the download-candidate list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "binding.hpp"
#include "model_args.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_unread.hpp"

namespace velmora_python {

// A JSON writer failure as RuntimeError: "{} at line {} column {}" when the error carries a
// line above 0, else the bare message.
ModuleError json_error_to_runtime_error(const velmora_core::json::Error& error);

// A JSON writer's text as a `str`; its failure as json_error_to_runtime_error.
ModuleResult json_text_result(const tl::expected<std::string, velmora_core::json::Error>& text);

// The pretty JSON array of download candidates: objects with "source" (variant name),
// "grib_url" and "idx_url" (text or null), in the given order.
tl::expected<std::string, velmora_core::json::Error> write_download_candidates(
    const std::vector<velmora_core::ResolvedUrl>& candidates);

// json.<function>(argument): a new reference, or the json module's exception left pending.
ModuleResult call_json(const char* function, PyObject* argument);

// Whether the object is a numpy.ma.MaskedArray (numpy.ma is loaded when the caller holds one);
// a failing check is returned pending.
tl::expected<bool, ModuleError> is_masked_array(PyObject* object);

// Names each request member that the reader skipped (ops/unread_members.hpp) through Python's
// warning machinery: one RuntimeWarning per member, placed at the calling Python line, so that
// warnings filters (and -W error) apply. Lock held; called once the request is read and before
// it is checked or run. A warning that a filter turns into an exception stops the call: that
// exception is returned pending, and nothing has been fetched or written yet.
tl::expected<void, ModuleError> warn_unread_members(const velmora_core::json::UnreadMembers& members);
// The same for one note on how a request was read (a RuntimeWarning with the text).
tl::expected<void, ModuleError> warn_request_note(const std::string& text);

// A dict-or-text argument's JSON text: a str (or subclass) as it is, anything else (None
// included) through json.dumps.
tl::expected<std::string, ModuleError> text_or_json_dumps(PyObject* value);

}  // namespace velmora_python
