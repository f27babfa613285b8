#pragma once
// The bodies of the module functions, one declaration block per family, each with its
// signature (the one declaration the argument binding and the documentation text use). Each
// family lives in its own source file; the registration order is the table in module.cpp.

#include "binding.hpp"

namespace velmora_python {

// functions_core.cpp
extern const Signature kWorkspaceNameSignature;
ModuleResult workspace_name(PyObject* module);

// functions_catalogue.cpp
extern const Signature kListModelsSignature;
ModuleResult list_models_json(PyObject* module);
extern const Signature kResolveUrlsSignature;
ModuleResult resolve_urls_json(PyObject* module, const FastArgs& args);

// functions_download.cpp
extern const Signature kLatestRunSignature;
ModuleResult latest_run_json(PyObject* module, const FastArgs& args);
extern const Signature kAvailableHoursSignature;
ModuleResult available_forecast_hours_json(PyObject* module, const FastArgs& args);
extern const Signature kProbeSourcesSignature;
ModuleResult probe_sources_json(PyObject* module, const FastArgs& args);

// functions_timeseries.cpp
extern const Signature kSamplePointTimeseriesSignature;
ModuleResult sample_point_timeseries_json(PyObject* module, const FastArgs& args);
extern const Signature kWarmPointTimeseriesStoreSignature;
ModuleResult warm_point_timeseries_store_json(PyObject* module, const FastArgs& args);
extern const Signature kSamplePointTimeseriesStoreSignature;
ModuleResult sample_point_timeseries_store_json(PyObject* module, const FastArgs& args);

}  // namespace velmora_python
