#pragma once
// The capability document: what this installation offers (entry points, commands, domain
// lookup, every model's facts and product lists, the request schemas), as pretty JSON.

#include <string>

#include <tl/expected.hpp>

#include "module_error.hpp"

namespace velmora_python {

// The document, or RuntimeError when the JSON writer fails.
tl::expected<std::string, ModuleError> agent_capabilities_json_impl();

}  // namespace velmora_python
