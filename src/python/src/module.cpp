#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "velmora_core/program.hpp"

namespace {

PyObject* workspace_name(PyObject*, PyObject*) {
  return PyUnicode_FromStringAndSize(velmora_core::kProgramWord.data(),
                                     static_cast<Py_ssize_t>(velmora_core::kProgramWord.size()));
}

PyMethodDef kMethods[] = {
    {"workspace_name", workspace_name, METH_NOARGS, "workspace_name()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velmora", nullptr, -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_velmora() { return PyModule_Create(&kModule); }
