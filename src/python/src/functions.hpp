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

// functions_timeseries.cpp: the point time series
extern const Signature kSamplePointTimeseriesSignature;
ModuleResult sample_point_timeseries_json(PyObject* module, const FastArgs& args);
extern const Signature kWarmPointTimeseriesStoreSignature;
ModuleResult warm_point_timeseries_store_json(PyObject* module, const FastArgs& args);
extern const Signature kSamplePointTimeseriesStoreSignature;
ModuleResult sample_point_timeseries_store_json(PyObject* module, const FastArgs& args);

// functions_agent.cpp: the capability document, the domain listing and the command line
extern const Signature kAgentCapabilitiesSignature;
ModuleResult agent_capabilities_json(PyObject* module);
extern const Signature kListDomainsSignature;
ModuleResult list_domains_json(PyObject* module, const FastArgs& args);
extern const Signature kCliMainSignature;
ModuleResult cli_main(PyObject* module);

// functions_maps.cpp: map requests and data preparation; each request is read with the lock
// held and runs with it released.
extern const Signature kPrepareModelDataSignature;
ModuleResult prepare_model_data_json(PyObject* module, const FastArgs& args);
extern const Signature kRenderMapsSignature;
ModuleResult render_maps_json(PyObject* module, const FastArgs& args);

// functions_sounding.cpp: the sounding image of a column (lock held throughout)
extern const Signature kRenderSoundingColumnSignature;
ModuleResult render_sounding_column(PyObject* module, const FastArgs& args);
extern const Signature kRenderSoundingColumnJsonSignature;
ModuleResult render_sounding_column_json(PyObject* module, const FastArgs& args);

// functions_satellite.cpp: the satellite batch, the native sequence and the lightning map.
extern const Signature kRenderGlmLightningSignature;
ModuleResult render_glm_lightning_json(PyObject* module, const FastArgs& args);
extern const Signature kRenderGoesSatelliteSignature;
ModuleResult render_goes_satellite_json(PyObject* module, const FastArgs& args);
extern const Signature kRenderGoesNativeSequenceSignature;
ModuleResult render_goes_native_sequence_json(PyObject* module, const FastArgs& args);

// functions_projected.cpp: the projected-array functions, six pairs (a plain form taking the
// spec as any Python value and returning Python objects, and its `_json` twin).
extern const Signature kDescribeProjectedProjectionJsonSignature;
ModuleResult describe_projected_projection_json(PyObject* module, const FastArgs& args);
extern const Signature kDescribeProjectedProjectionSignature;
ModuleResult describe_projected_projection(PyObject* module, const FastArgs& args);
extern const Signature kDescribeProjectedGeometryJsonSignature;
ModuleResult describe_projected_geometry_json(PyObject* module, const FastArgs& args);
extern const Signature kDescribeProjectedGeometrySignature;
ModuleResult describe_projected_geometry(PyObject* module, const FastArgs& args);
extern const Signature kBuildProjectedBasemapOverlaysJsonSignature;
ModuleResult build_projected_basemap_overlays_json(PyObject* module, const FastArgs& args);
extern const Signature kBuildProjectedBasemapOverlaysSignature;
ModuleResult build_projected_basemap_overlays(PyObject* module, const FastArgs& args);
extern const Signature kNormalizeCrossSectionRequestJsonSignature;
ModuleResult normalize_cross_section_request_json(PyObject* module, const FastArgs& args);
extern const Signature kNormalizeCrossSectionRequestSignature;
ModuleResult normalize_cross_section_request(PyObject* module, const FastArgs& args);
extern const Signature kRenderProjectedMapSignature;
ModuleResult render_projected_map(PyObject* module, const FastArgs& args);
extern const Signature kRenderProjectedMapJsonSignature;
ModuleResult render_projected_map_json(PyObject* module, const FastArgs& args);
extern const Signature kRenderWrfMapSignature;
ModuleResult render_wrf_map(PyObject* module, const FastArgs& args);
extern const Signature kRenderWrfMapJsonSignature;
ModuleResult render_wrf_map_json(PyObject* module, const FastArgs& args);

}  // namespace velmora_python
