// The module `velmora`: its function table and its initialisation.
#include <cstdint>
#include <string>
#include <vector>

#include "binding.hpp"
#include "functions.hpp"

namespace velmora_python {
namespace {

// One row of the function table: the function's signature, its entry routine and its
// calling style.
struct FunctionRow {
  const Signature* signature;
  PyCFunction entry;
  int flags;
};

template <ModuleResult (*Body)(PyObject*)>
FunctionRow noargs_row(const Signature& signature) {
  return {&signature, &noargs_entry<Body>, METH_NOARGS};
}

template <ModuleResult (*Body)(PyObject*, const FastArgs&)>
FunctionRow fastcall_row(const Signature& signature) {
  return {&signature, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<Body>)),
          METH_FASTCALL | METH_KEYWORDS};
}

// Every module function, in registration order (this order is also `__all__`). Each
// function's name and documentation text (its signature line, "--" and an empty line) come
// from its signature.
std::vector<FunctionRow> function_rows() {
  return {
      noargs_row<&workspace_name>(kWorkspaceNameSignature),
      noargs_row<&list_models_json>(kListModelsSignature),
      fastcall_row<&resolve_urls_json>(kResolveUrlsSignature),
      fastcall_row<&latest_run_json>(kLatestRunSignature),
      fastcall_row<&available_forecast_hours_json>(kAvailableHoursSignature),
      fastcall_row<&probe_sources_json>(kProbeSourcesSignature),
      noargs_row<&agent_capabilities_json>(kAgentCapabilitiesSignature),
      fastcall_row<&list_domains_json>(kListDomainsSignature),
      fastcall_row<&prepare_model_data_json>(kPrepareModelDataSignature),
      fastcall_row<&render_maps_json>(kRenderMapsSignature),
      fastcall_row<&render_glm_lightning_json>(kRenderGlmLightningSignature),
      fastcall_row<&render_goes_satellite_json>(kRenderGoesSatelliteSignature),
      fastcall_row<&render_goes_native_sequence_json>(kRenderGoesNativeSequenceSignature),
      fastcall_row<&sample_point_timeseries_json>(kSamplePointTimeseriesSignature),
      fastcall_row<&warm_point_timeseries_store_json>(kWarmPointTimeseriesStoreSignature),
      fastcall_row<&sample_point_timeseries_store_json>(kSamplePointTimeseriesStoreSignature),
      noargs_row<&cli_main>(kCliMainSignature),
      fastcall_row<&describe_projected_projection_json>(kDescribeProjectedProjectionJsonSignature),
      fastcall_row<&describe_projected_projection>(kDescribeProjectedProjectionSignature),
      fastcall_row<&describe_projected_geometry_json>(kDescribeProjectedGeometryJsonSignature),
      fastcall_row<&describe_projected_geometry>(kDescribeProjectedGeometrySignature),
      fastcall_row<&build_projected_basemap_overlays_json>(kBuildProjectedBasemapOverlaysJsonSignature),
      fastcall_row<&build_projected_basemap_overlays>(kBuildProjectedBasemapOverlaysSignature),
      fastcall_row<&normalize_cross_section_request_json>(kNormalizeCrossSectionRequestJsonSignature),
      fastcall_row<&normalize_cross_section_request>(kNormalizeCrossSectionRequestSignature),
      fastcall_row<&render_projected_map>(kRenderProjectedMapSignature),
      fastcall_row<&render_projected_map_json>(kRenderProjectedMapJsonSignature),
      fastcall_row<&render_wrf_map>(kRenderWrfMapSignature),
      fastcall_row<&render_wrf_map_json>(kRenderWrfMapJsonSignature),
      fastcall_row<&render_sounding_column>(kRenderSoundingColumnSignature),
      fastcall_row<&render_sounding_column_json>(kRenderSoundingColumnJsonSignature),
  };
}

// The method table of the rows, ended by the empty entry. Built on first use and never
// destroyed: the function objects point into it for the life of the process.
PyMethodDef* method_table() {
  struct Table {
    std::vector<std::string> names, docs;
    std::vector<PyMethodDef> defs;
  };
  static Table* const table = [] {
    const std::vector<FunctionRow> rows = function_rows();
    auto* t = new Table;
    for (const FunctionRow& row : rows) {
      t->names.emplace_back(row.signature->function);
      t->docs.push_back(documentation_text(*row.signature));
    }
    // The texts are complete before any pointer into them is taken.
    for (std::size_t i = 0; i < rows.size(); ++i)
      t->defs.push_back({t->names[i].c_str(), rows[i].entry, rows[i].flags, t->docs[i].c_str()});
    t->defs.push_back({nullptr, nullptr, 0, nullptr});
    return t;
  }();
  return table->defs.data();
}

PyModuleDef kModuleDef = {PyModuleDef_HEAD_INIT, "velmora", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Adds every function of the table; false with the Python exception set on failure.
bool add_functions(PyObject* module) {
  PyRef module_name = PyRef::steal(PyUnicode_FromString("velmora"));
  if (!module_name) return false;
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  for (PyMethodDef* def = method_table(); def->ml_name != nullptr; ++def) {
    PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
    if (!function) return false;
    PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return false;
    if (!PyList_Check(all.get()) || PyList_Append(all.get(), name.get()) < 0)
      Py_FatalError("could not append __name__ to __all__");
    if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return false;
  }
  return true;
}

PyObject* create_module() {
  // The module is created once per process; the interpreter that created it owns it.
  static PyObject* module = nullptr;
  static std::int64_t owner = -1;
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  const std::int64_t id = PyInterpreterState_GetID(interpreter);
  if (id == -1) return nullptr;
  if (owner != -1 && owner != id) {
    PyErr_SetString(PyExc_ImportError,
                    "velmora does not support sub-interpreters: it is already loaded in another "
                    "interpreter of this process");
    return nullptr;
  }
  if (module) {
    Py_INCREF(module);
    return module;
  }
  PyRef created = PyRef::steal(PyModule_Create(&kModuleDef));
  if (!created) return nullptr;
  if (!add_functions(created.get())) return nullptr;
  owner = id;
  module = created.get();
  Py_INCREF(module);  // the process keeps one reference for later initialisations
  return created.release();
}

}  // namespace
}  // namespace velmora_python

PyMODINIT_FUNC PyInit_velmora() {
  PyObject* module = nullptr;
  try {
    module = velmora_python::create_module();
  } catch (const std::exception& e) {
    velmora_python::raise_panic(e.what());
    return nullptr;
  } catch (...) {
    velmora_python::raise_panic("unknown panic during module initialisation");
    return nullptr;
  }
  return module;
}
