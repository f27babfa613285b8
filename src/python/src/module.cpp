// The module `velmora`: its function table and its initialisation.
#include <cstdint>

#include "binding.hpp"
#include "functions.hpp"

namespace velmora_python {
namespace {

template <ModuleResult (*Body)(PyObject*)>
constexpr PyMethodDef noargs_row(const char* name, const char* doc) {
  return {name, &noargs_entry<Body>, METH_NOARGS, doc};
}

template <ModuleResult (*Body)(PyObject*, const FastArgs&)>
PyMethodDef fastcall_row(const char* name, const char* doc) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<Body>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

// Every module function, in registration order (this order is also `__all__`). Each row's
// documentation text is its signature line, "--" and an empty line. Rows of functions that
// do not exist yet are left out; add a family's rows at its place in this order:
//   workspace_name, list_models_json, resolve_urls_json, latest_run_json,
//   available_forecast_hours_json, probe_sources_json, agent_capabilities_json,
//   list_domains_json, prepare_model_data_json, render_maps_json, render_glm_lightning_json,
//   render_goes_satellite_json, render_goes_native_sequence_json, sample_point_timeseries_json,
//   warm_point_timeseries_store_json, sample_point_timeseries_store_json, cli_main,
//   describe_projected_projection_json, describe_projected_projection,
//   describe_projected_geometry_json, describe_projected_geometry,
//   build_projected_basemap_overlays_json, build_projected_basemap_overlays,
//   normalize_cross_section_request_json, normalize_cross_section_request,
//   render_projected_map, render_projected_map_json, render_wrf_map, render_wrf_map_json,
//   render_sounding_column, render_sounding_column_json.
PyMethodDef kFunctions[] = {
    noargs_row<&workspace_name>("workspace_name", "workspace_name()\n--\n\n"),
    noargs_row<&list_models_json>("list_models_json", "list_models_json()\n--\n\n"),
    fastcall_row<&resolve_urls_json>(
        "resolve_urls_json", "resolve_urls_json(model, date, hour, forecast_hour, product=None)\n--\n\n"),
    fastcall_row<&latest_run_json>(
        "latest_run_json", "latest_run_json(model, date, source=None, forecast_hour=None)\n--\n\n"),
    fastcall_row<&available_forecast_hours_json>(
        "available_forecast_hours_json",
        "available_forecast_hours_json(model, date, hour, product=None, source=None)\n--\n\n"),
    fastcall_row<&probe_sources_json>(
        "probe_sources_json",
        "probe_sources_json(model, date, hour, forecast_hour, product=None, source=None, "
        "variable_patterns=None)\n--\n\n"),
    // ... the remaining rows follow in the order listed above.
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModuleDef = {PyModuleDef_HEAD_INIT, "velmora", nullptr, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr};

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
  for (PyMethodDef* def = kFunctions; def->ml_name != nullptr; ++def) {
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
