#pragma once
// The bodies of the module functions, one declaration block per family. Each family lives
// in its own source file; the registration order is the table in module.cpp.

#include "binding.hpp"

namespace velmora_python {

// functions_core.cpp
ModuleResult workspace_name(PyObject* module);

// functions_catalogue.cpp
ModuleResult list_models_json(PyObject* module);
ModuleResult resolve_urls_json(PyObject* module, const FastArgs& args);

// functions_download.cpp
ModuleResult latest_run_json(PyObject* module, const FastArgs& args);
ModuleResult available_forecast_hours_json(PyObject* module, const FastArgs& args);
ModuleResult probe_sources_json(PyObject* module, const FastArgs& args);

}  // namespace velmora_python
