// The sounding functions: one column (JSON text, or any object the json module can write, NumPy
// arrays and NumPy scalars as what their tolist() gives, NumPy masked arrays with the missing
// marker -9999 in their masked places, pandas DataFrames, Series and nullable arrays with pd.NA
// and NaN as a missing value, xarray DataArrays as their values and Datasets as their variables,
// NaN in them a missing value too) to the 2400 x 1800 sounding image at output_path and a small
// report; a level left out of the drawing is named by a RuntimeWarning. A pint quantity (a column
// straight from MetPy) is refused naming its member and the units the member takes. Both keep the
// interpreter lock for the whole call; their work is in ops/sounding_column.cpp. A column given as
// Python objects is searched for NaN and infinities before json.dumps writes it (as tokens no JSON
// reader takes), so that the refusal names the member and index the caller wrote.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions.hpp"
#include "module_support.hpp"
#include "sondrel/constants.hpp"
#include "sounding_column.hpp"

namespace velmora_python {

const Signature kRenderSoundingColumnSignature{"render_sounding_column", {"column", "output_path"}, 2, 0};
const Signature kRenderSoundingColumnJsonSignature{"render_sounding_column_json", {"column_json", "output_path"}, 2, 0};

namespace {

// How deep the search for a value that is not finite looks (a column is three levels deep);
// json.dumps meets anything deeper on its own.
constexpr std::size_t kDeepestSearched = 16;

std::string member_text(PyObject* key) {
  if (PyUnicode_Check(key)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(key, &size))
      return std::string(data, static_cast<std::size_t>(size));
    PyErr_Clear();
  }
  return "?";
}

// The first float of `value` that is not finite, in the order json.dumps writes them (dict
// members in their order, lists and tuples by position), with the way down to it in `path`.
// Runs no Python code, so the borrowed items stay alive.
bool find_not_finite(PyObject* value, std::vector<SoundingValueStep>& path, double& found) {
  if (PyFloat_Check(value)) {
    found = PyFloat_AS_DOUBLE(value);
    return !std::isfinite(found);
  }
  if (path.size() >= kDeepestSearched) return false;
  if (PyDict_Check(value)) {
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(value, &at, &key, &item)) {
      path.push_back({member_text(key), std::nullopt});
      if (find_not_finite(item, path, found)) return true;
      path.pop_back();
    }
  } else if (PyList_Check(value) || PyTuple_Check(value)) {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(value);
    PyObject** items = PySequence_Fast_ITEMS(value);
    for (Py_ssize_t i = 0; i < size; ++i) {
      path.push_back({std::string(), static_cast<std::size_t>(i)});
      if (find_not_finite(items[i], path, found)) return true;
      path.pop_back();
    }
  }
  return false;
}

// A numpy.ma.MaskedArray with its masked places as missing values, as the column writes them
// (the marker -9999): an array of numbers as a float64 copy filled with the marker (exact
// whatever the array's dtype), a masked scalar (numpy.ma.masked, what indexing or iterating a
// masked array gives in a masked place) as the marker inside a list and as None (left out) as a
// member of an object; an array of anything else as its tolist(). Never a masked array again.
// Returns a new reference, or null with the Python error set.
PyObject* masked_as_missing(PyObject* value, bool in_list) {
  PyRef ndim = PyRef::steal(PyObject_GetAttrString(value, "ndim"));
  if (!ndim) return nullptr;
  const long dimensions = PyLong_AsLong(ndim.get());
  if (dimensions == -1 && PyErr_Occurred()) return nullptr;
  if (dimensions == 0 && !in_list) {
    PyRef mask = PyRef::steal(PyObject_GetAttrString(value, "mask"));
    if (!mask) return nullptr;
    const int masked = PyObject_IsTrue(mask.get());
    if (masked < 0) return nullptr;
    if (masked) Py_RETURN_NONE;
  }
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(value, "dtype"));
  PyRef kind = dtype ? PyRef::steal(PyObject_GetAttrString(dtype.get(), "kind")) : PyRef{};
  if (!kind) return nullptr;
  const char* kind_text = PyUnicode_Check(kind.get()) ? PyUnicode_AsUTF8(kind.get()) : nullptr;
  if (kind_text == nullptr) PyErr_Clear();
  const std::string_view k = kind_text ? kind_text : "";
  if (k != "f" && k != "i" && k != "u") return PyObject_CallMethod(value, "tolist", nullptr);
  PyRef wide = PyRef::steal(PyObject_CallMethod(value, "astype", "s", "float64"));
  if (!wide) return nullptr;
  return PyObject_CallMethod(wide.get(), "filled", "d", sondrel::constants::kMissing);
}

// The attribute `name` of the module `module` when the caller has imported that module (an
// object of it can only come from there); empty without the module or the attribute. Null
// result with the Python error set only when the lookup itself fails.
tl::expected<PyRef, ModuleError> imported_attribute(const char* module, const char* name) {
  PyRef module_name = PyRef::steal(PyUnicode_FromString(module));
  if (!module_name) return tl::unexpected(ModuleError::pending());
  PyRef loaded = PyRef::steal(PyImport_GetModule(module_name.get()));
  if (!loaded) {
    if (PyErr_Occurred()) return tl::unexpected(ModuleError::pending());
    return PyRef{};
  }
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(loaded.get(), name));
  if (!attribute) PyErr_Clear();
  return attribute;
}

// Whether `value` is an instance of `module`.`name` (false when the module is not imported).
tl::expected<bool, ModuleError> is_instance_of(PyObject* value, const char* module, const char* name) {
  auto type = imported_attribute(module, name);
  if (!type) return tl::unexpected(std::move(type.error()));
  if (!type->get() || !PyType_Check(type->get())) return false;
  const int is = PyObject_IsInstance(value, type->get());
  if (is < 0) return tl::unexpected(ModuleError::pending());
  return is == 1;
}

// The forms of the data libraries a column may be given in, as plain values: pandas' missing
// value pd.NA (of its nullable arrays) as the marker inside a list and as None (left out) as a
// member of an object, like a masked place; a pandas DataFrame (an xarray Dataset) as an object
// of its columns (each a Series taken by its tolist(), its variables); an xarray DataArray as its values (to_numpy()),
// taken as a NumPy array is. Empty for any other value. Returns a new reference in `out`.
tl::expected<bool, ModuleError> library_form(PyObject* value, bool in_list, PyRef& out) {
  auto na = imported_attribute("pandas", "NA");
  if (!na) return tl::unexpected(std::move(na.error()));
  if (na->get() && value == na->get()) {
    if (in_list) {
      out = PyRef::steal(PyFloat_FromDouble(sondrel::constants::kMissing));
    } else {
      Py_INCREF(Py_None);
      out = PyRef::steal(Py_None);
    }
    if (!out) return tl::unexpected(ModuleError::pending());
    return true;
  }
  auto frame = is_instance_of(value, "pandas", "DataFrame");
  if (!frame) return tl::unexpected(std::move(frame.error()));
  if (!*frame) {
    frame = is_instance_of(value, "xarray", "Dataset");
    if (!frame) return tl::unexpected(std::move(frame.error()));
  }
  if (*frame) {
    // Column by column as Series or DataArrays (to_dict would turn pd.NA into None, a value no
    // column takes).
    PyRef columns = PyRef::steal(PyDict_New());
    PyRef items = PyRef::steal(PyObject_CallMethod(value, "items", nullptr));
    PyRef iterator = items ? PyRef::steal(PyObject_GetIter(items.get())) : PyRef{};
    if (!columns || !iterator) return tl::unexpected(ModuleError::pending());
    while (PyRef pair = PyRef::steal(PyIter_Next(iterator.get()))) {
      PyObject* label = nullptr;
      PyObject* series = nullptr;
      if (!PyArg_ParseTuple(pair.get(), "OO", &label, &series) || PyDict_SetItem(columns.get(), label, series) < 0)
        return tl::unexpected(ModuleError::pending());
    }
    if (PyErr_Occurred()) return tl::unexpected(ModuleError::pending());
    out = std::move(columns);
    return true;
  }
  auto data_array = is_instance_of(value, "xarray", "DataArray");
  if (!data_array) return tl::unexpected(std::move(data_array.error()));
  if (*data_array) {
    out = PyRef::steal(PyObject_CallMethod(value, "to_numpy", nullptr));
    if (!out) return tl::unexpected(ModuleError::pending());
    return true;
  }
  return false;
}

// Whether `value` comes from pandas or xarray (its type's module is one of theirs), which mark a
// missing value with NaN.
bool from_nan_missing_library(PyObject* value) {
  PyRef module = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__module__"));
  const char* name = module && PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8(module.get()) : nullptr;
  if (name == nullptr) {
    PyErr_Clear();
    return false;
  }
  const std::string_view text = name;
  for (const std::string_view library : {std::string_view("pandas"), std::string_view("xarray")}) {
    if (text.substr(0, library.size()) == library && (text.size() == library.size() || text[library.size()] == '.'))
      return true;
  }
  return false;
}

// A pint quantity's units as pint writes them short ("hPa", "°C", "m / s"), or as its str()
// where the short form is empty ("dimensionless").
std::string quantity_units(PyObject* quantity) {
  PyRef units = PyRef::steal(PyObject_GetAttrString(quantity, "units"));
  PyRef spec = PyRef::steal(PyUnicode_FromString("~P"));
  PyRef text = units && spec ? PyRef::steal(PyObject_Format(units.get(), spec.get())) : PyRef{};
  const bool empty = text && PyUnicode_Check(text.get()) && PyUnicode_GetLength(text.get()) == 0;
  if ((!text || empty) && units) {
    PyErr_Clear();
    text = PyRef::steal(PyObject_Str(units.get()));
  }
  const char* data = text && PyUnicode_Check(text.get()) ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return data;
}

// The pint quantity that `value` is, or that it holds as an xarray DataArray (as MetPy's xarray
// accessor makes them; its to_numpy() would drop the units without a word); empty for any other
// value.
tl::expected<PyRef, ModuleError> pint_quantity(PyObject* value) {
  auto quantity = is_instance_of(value, "pint", "Quantity");
  if (!quantity) return tl::unexpected(std::move(quantity.error()));
  if (*quantity) return PyRef::borrow(value);
  auto data_array = is_instance_of(value, "xarray", "DataArray");
  if (!data_array) return tl::unexpected(std::move(data_array.error()));
  if (!*data_array) return PyRef{};
  PyRef data = PyRef::steal(PyObject_GetAttrString(value, "data"));
  if (!data) return tl::unexpected(ModuleError::pending());
  quantity = is_instance_of(data.get(), "pint", "Quantity");
  if (!quantity) return tl::unexpected(std::move(quantity.error()));
  return *quantity ? std::move(data) : PyRef{};
}

// Where plain_values stands in the column: the way down to the value (to name a value it
// refuses) and the refusal that stopped it.
struct Descent {
  std::vector<SoundingValueStep> path;
  std::optional<ModuleError> refusal;
};

// The column with every value that json.dumps cannot write but that offers tolist() (a NumPy
// array or NumPy scalar, a pandas Series or nullable array) replaced by what tolist() gives
// (lists of Python numbers, a Python number), masked arrays first as masked_as_missing gives
// them and the data libraries' forms as library_form gives them; dicts, lists and tuples are
// copied (tuples as lists), the caller's column is left as it was. `in_list`: the value is an
// element of a list, tuple or array. `nan_missing`: the value comes from pandas or xarray, where
// NaN marks a missing value; such a NaN becomes the marker in a list (as a masked place does, so
// a NaN pressure or height is refused as missing) and None (left out) as a member of an object.
// A pint quantity is refused (sounding_value_is_quantity) rather than taken apart.
// Returns a new reference, or null with the Python error set or the refusal in `descent`.
PyObject* plain_values(PyObject* value, std::size_t depth, bool in_list, bool nan_missing, Descent& descent) {
  if (nan_missing && PyFloat_Check(value) && std::isnan(PyFloat_AS_DOUBLE(value))) {
    if (in_list) return PyFloat_FromDouble(sondrel::constants::kMissing);
    Py_RETURN_NONE;
  }
  if (PyUnicode_Check(value) || PyLong_Check(value) || PyFloat_Check(value) || value == Py_None ||
      PyBool_Check(value) || depth >= kDeepestSearched) {
    Py_INCREF(value);
    return value;
  }
  if (PyDict_Check(value)) {
    PyRef copy = PyRef::steal(PyDict_New());
    if (!copy) return nullptr;
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(value, &at, &key, &item)) {
      descent.path.push_back({member_text(key), std::nullopt});
      PyRef plain = PyRef::steal(plain_values(item, depth + 1, false, nan_missing, descent));
      if (!plain || PyDict_SetItem(copy.get(), key, plain.get()) < 0) return nullptr;
      descent.path.pop_back();
    }
    return copy.release();
  }
  if (PyList_Check(value) || PyTuple_Check(value)) {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(value);
    PyRef copy = PyRef::steal(PyList_New(size));
    if (!copy) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
      descent.path.push_back({std::string(), static_cast<std::size_t>(i)});
      PyObject* plain = plain_values(PySequence_Fast_GET_ITEM(value, i), depth + 1, true, nan_missing, descent);
      if (!plain) return nullptr;
      PyList_SET_ITEM(copy.get(), i, plain);  // steals plain
      descent.path.pop_back();
    }
    return copy.release();
  }
  auto quantity = pint_quantity(value);
  if (!quantity) return nullptr;
  if (quantity->get()) {
    descent.refusal = sounding_value_is_quantity(descent.path, quantity_units(quantity->get()));
    return nullptr;
  }
  auto masked = is_masked_array(value);
  if (!masked) return nullptr;
  if (*masked) {
    PyRef unmasked = PyRef::steal(masked_as_missing(value, in_list));
    if (!unmasked) return nullptr;
    return plain_values(unmasked.get(), depth + 1, in_list, nan_missing, descent);
  }
  nan_missing = nan_missing || from_nan_missing_library(value);
  PyRef library;
  auto taken = library_form(value, in_list, library);
  if (!taken) return nullptr;
  if (*taken) return plain_values(library.get(), depth + 1, in_list, nan_missing, descent);
  if (PyObject_HasAttrString(value, "tolist")) {
    PyRef listed = PyRef::steal(PyObject_CallMethod(value, "tolist", nullptr));
    if (!listed) return nullptr;
    return plain_values(listed.get(), depth + 1, in_list, nan_missing, descent);
  }
  Py_INCREF(value);
  return value;
}

// A column given as Python objects with a NaN or an infinity: json.dumps would write a token
// that is no JSON, and the reader would name a place in text the caller never wrote.
tl::expected<void, ModuleError> refuse_not_finite(PyObject* column) {
  std::vector<SoundingValueStep> path;
  double value = 0.0;
  if (find_not_finite(column, path, value)) return tl::unexpected(sounding_value_not_finite(path, value));
  return {};
}

// Reads (naming each member the reader skipped by a RuntimeWarning), renders and writes; the
// report's pretty JSON text.
tl::expected<std::string, ModuleError> render_column_text(std::string_view text, std::string output_path) {
  velmora_core::json::UnreadMembers unread;
  auto column = parse_sounding_column_json(text, &unread);
  if (!column) return tl::unexpected(std::move(column.error()));
  if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
  auto result = render_sounding_column_impl(std::move(*column), std::move(output_path));
  if (!result) return tl::unexpected(std::move(result.error()));
  for (const std::string& note : result->notes)
    if (auto warned = warn_request_note(note); !warned) return tl::unexpected(warned.error());
  return sounding_render_result_json(*result);
}

}  // namespace

ModuleResult render_sounding_column(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::object, &BoundArgs::text>(kRenderSoundingColumnSignature, args);
  if (!values) return tl::unexpected(values.error());
  auto& [given, output_path] = *values;
  Descent descent;
  PyRef column = PyRef::steal(plain_values(given, 0, false, false, descent));
  if (!column) return tl::unexpected(descent.refusal ? std::move(*descent.refusal) : ModuleError::pending());
  if (!PyUnicode_Check(column.get())) {
    if (auto finite = refuse_not_finite(column.get()); !finite) return tl::unexpected(std::move(finite.error()));
  }
  auto text = text_or_json_dumps(column.get());
  if (!text) return tl::unexpected(std::move(text.error()));
  auto report = render_column_text(*text, std::move(output_path));
  if (!report) return tl::unexpected(std::move(report.error()));
  auto report_text = text_result(*report);
  if (!report_text) return report_text;
  return call_json("loads", report_text->get());
}

ModuleResult render_sounding_column_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text, &BoundArgs::text>(kRenderSoundingColumnJsonSignature, args);
  if (!values) return tl::unexpected(values.error());
  auto& [column_json, output_path] = *values;
  return text_result_of(render_column_text(column_json, std::move(output_path)));
}

}  // namespace velmora_python
