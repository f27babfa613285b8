/*
 * Exposes workspace_name, which takes no arguments and returns the core program word as text.
 */
#include "functions.hpp"
#include "velmora_core/program.hpp"

namespace velmora_python {

const Signature kWorkspaceNameSignature{"workspace_name", {}, 0, 0};

ModuleResult workspace_name(PyObject* /*module*/) { return text_result(velmora_core::kProgramWord); }

}  // namespace velmora_python
