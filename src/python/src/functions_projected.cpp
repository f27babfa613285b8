// The projected-array functions: six pairs, each a plain form (spec as any Python value, the
// report as Python objects) and a `_json` twin (spec and report as JSON text). Every call binds
// its arguments, reads the spec, copies the arrays, calls the one operation of
// velmora_projected that does the work and hands its report back; the interpreter lock is held
// throughout. The render spec and the cross-section request name each member their reading
// skipped by a RuntimeWarning, before any work.
//
// Arrays are read through the buffer protocol: a numpy.ndarray (or subclass) of exactly two
// dimensions whose elements are floats, any layout, borrowed read-only and released as soon as
// it is copied (or at once when an earlier step fails). Native float64 is read as it is; another
// float dtype (float32 as WRF writes it, float16, big-endian float64) through numpy's float64
// copy, and a numpy.ma.MaskedArray with its masked cells as NaN (missing). A render names each
// data array that holds no finite value by a RuntimeWarning before it draws. Flags are exactly
// `bool` or `numpy.bool_`.
#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "functions.hpp"
#include "module_support.hpp"
#include "velmora_projected/arrays.hpp"
#include "velmora_projected/basemap_overlays.hpp"
#include "velmora_projected/cross_section.hpp"
#include "velmora_projected/geometry.hpp"
#include "velmora_projected/projection.hpp"
#include "velmora_projected/render.hpp"
#include "velmora_projected/reports.hpp"
#include "velmora_projected/spec_text.hpp"

namespace velmora_python {

namespace vp = velmora_projected;

const Signature kDescribeProjectedProjectionJsonSignature{"describe_projected_projection_json", {"spec_json"}, 1, 0};
const Signature kDescribeProjectedProjectionSignature{"describe_projected_projection", {"spec"}, 1, 0};
const Signature kDescribeProjectedGeometryJsonSignature{
    "describe_projected_geometry_json", {"spec_json", "lat", "lon", "include_projected_domain"}, 3, 3, {"False"}};
const Signature kDescribeProjectedGeometrySignature{
    "describe_projected_geometry", {"spec", "lat", "lon", "include_projected_domain"}, 3, 3, {"False"}};
const Signature kBuildProjectedBasemapOverlaysJsonSignature{
    "build_projected_basemap_overlays_json", {"spec_json", "lat", "lon", "include_geometry"}, 3, 3, {"True"}};
const Signature kBuildProjectedBasemapOverlaysSignature{
    "build_projected_basemap_overlays", {"spec", "lat", "lon", "include_geometry"}, 3, 3, {"True"}};
const Signature kNormalizeCrossSectionRequestJsonSignature{"normalize_cross_section_request_json", {"spec_json"}, 1, 0};
const Signature kNormalizeCrossSectionRequestSignature{"normalize_cross_section_request", {"spec"}, 1, 0};
const Signature kRenderProjectedMapSignature{
    "render_projected_map",
    {"spec", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};
const Signature kRenderProjectedMapJsonSignature{
    "render_projected_map_json",
    {"spec_json", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};
const Signature kRenderWrfMapSignature{
    "render_wrf_map", {"spec", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"}, 4, 0};
const Signature kRenderWrfMapJsonSignature{
    "render_wrf_map_json",
    {"spec_json", "lat", "lon", "field", "contour_field", "overlay_field", "wind_u", "wind_v"},
    4,
    0};

namespace {

ModuleError module_error(const vp::ProjectedError& error) {
  const std::string text = vp::to_string(error);
  return error.kind() == vp::ProjectedErrorKind::Value ? ModuleError::value_error(text)
                                                       : ModuleError::runtime_error(text);
}

template <class T>
tl::expected<T, ModuleError> lift(tl::expected<T, vp::ProjectedError> result) {
  if (!result) return tl::unexpected(module_error(result.error()));
  return std::move(*result);
}

// The report text as Python objects (json.loads).
ModuleResult python_report(const tl::expected<std::string, ModuleError>& text) {
  if (!text) return tl::unexpected(text.error());
  auto str = text_result(*text);
  if (!str) return str;
  return call_json("loads", str->get());
}

// An attribute of the loaded numpy module (a new reference), or null when numpy is not loaded:
// an object can only be an ndarray when the caller has numpy loaded already.
PyRef numpy_attribute(const char* name) {
  PyRef name_text = PyRef::steal(PyUnicode_FromString("numpy"));
  if (!name_text) {
    PyErr_Clear();
    return {};
  }
  PyRef numpy = PyRef::steal(PyImport_GetModule(name_text.get()));
  if (!numpy) {
    PyErr_Clear();
    return {};
  }
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(numpy.get(), name));
  if (!attribute) PyErr_Clear();
  return attribute;
}

std::string text_of(PyObject* object) {
  PyRef str = PyRef::steal(PyObject_Str(object));
  if (str) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(str.get(), &size))
      return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return "?";
}

ModuleError refused(const Signature& signature, std::size_t index, const std::string& why) {
  return ModuleError::type_error("argument '" + std::string(signature.parameters[index]) + "': " + why);
}

constexpr const char* kArrayExpected = "expected a 2-D numpy.ndarray of floats (float64, float32, ...)";

// Native float64 buffer formats.
bool native_double_format(const char* format) {
  if (format == nullptr) return false;
  const std::string_view f(format);
  if (f == "d" || f == "@d" || f == "=d") return true;
  constexpr bool little = std::endian::native == std::endian::little;
  return f == (little ? "<d" : ">d");
}

// The 2-D array of floats whose buffer is read: the caller's array itself when it holds native
// float64 and no mask; otherwise a float64 copy numpy makes (astype) of an array of another
// float dtype (float32, float16, big-endian float64, ...), with a masked array's masked cells
// filled with NaN, the missing value. Anything else (other dimensions, integer or complex
// dtypes) is the caller's array, refused by its buffer.
tl::expected<PyRef, ModuleError> float64_source(PyObject* object) {
  auto masked = is_masked_array(object);
  if (!masked) return tl::unexpected(masked.error());
  PyRef ndim = PyRef::steal(PyObject_GetAttrString(object, "ndim"));
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
  PyRef kind = dtype ? PyRef::steal(PyObject_GetAttrString(dtype.get(), "kind")) : PyRef{};
  if (!ndim || !kind) {
    PyErr_Clear();
    return PyRef::borrow(object);
  }
  const long dimensions = PyLong_AsLong(ndim.get());
  if (dimensions == -1 && PyErr_Occurred()) PyErr_Clear();
  const char* kind_text = PyUnicode_Check(kind.get()) ? PyUnicode_AsUTF8(kind.get()) : nullptr;
  if (kind_text == nullptr) PyErr_Clear();
  if (dimensions != 2 || kind_text == nullptr || std::string_view(kind_text) != "f") return PyRef::borrow(object);

  PyRef source = PyRef::borrow(object);
  PyRef float64 = PyRef::steal(PyUnicode_FromString("float64"));
  if (!float64) return tl::unexpected(ModuleError::pending());
  const int native = PyObject_RichCompareBool(dtype.get(), float64.get(), Py_EQ);
  if (native < 0) return tl::unexpected(ModuleError::pending());
  if (native == 0) {
    source = PyRef::steal(PyObject_CallMethod(object, "astype", "s", "float64"));
    if (!source) return tl::unexpected(ModuleError::pending());
  }
  if (*masked) {
    source = PyRef::steal(PyObject_CallMethod(source.get(), "filled", "d", std::numeric_limits<double>::quiet_NaN()));
    if (!source) return tl::unexpected(ModuleError::pending());
  }
  return source;
}

// A read-only view of the argument, or the binding's TypeError.
tl::expected<vp::ArrayView, ModuleError> array_view(const Signature& signature, std::size_t index, PyObject* object) {
  PyRef ndarray = numpy_attribute("ndarray");
  const int is_array = ndarray ? PyObject_IsInstance(object, ndarray.get()) : 0;
  if (is_array < 0) return tl::unexpected(ModuleError::pending());
  if (is_array == 0)
    return tl::unexpected(refused(signature, index, std::string(kArrayExpected) + ", got " + type_name(object)));

  auto source = float64_source(object);
  if (!source) return tl::unexpected(source.error());
  auto buffer = std::make_shared<Py_buffer>();
  if (PyObject_GetBuffer(source->get(), buffer.get(), PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return tl::unexpected(
        refused(signature, index, std::string(kArrayExpected) + ", got an array without a strided buffer"));
  }
  // The copy (when one was made) lives as long as the view of its buffer.
  auto release = [buffer, held = *source]() mutable {
    PyBuffer_Release(buffer.get());
    held = PyRef{};
  };
  if (buffer->ndim != 2 || buffer->itemsize != 8 || !native_double_format(buffer->format)) {
    std::string got;
    if (buffer->ndim != 2) {
      got = "a " + std::to_string(buffer->ndim) + "-D array";
    } else {
      PyRef dtype = PyRef::steal(PyObject_GetAttrString(object, "dtype"));
      if (!dtype) PyErr_Clear();
      got = "an array of " + (dtype ? text_of(dtype.get()) : std::string(buffer->format ? buffer->format : "?"));
    }
    release();
    return tl::unexpected(refused(signature, index, std::string(kArrayExpected) + ", got " + got));
  }
  return vp::ArrayView(static_cast<const std::byte*>(buffer->buf),
                       {static_cast<std::size_t>(buffer->shape[0]), static_cast<std::size_t>(buffer->shape[1])},
                       {buffer->strides[0], buffer->strides[1]}, release);
}

// A flag given by keyword: exactly bool or numpy.bool_.
tl::expected<bool, ModuleError> flag(const Signature& signature, std::size_t index, PyObject* object) {
  if (PyBool_Check(object)) return object == Py_True;
  PyRef numpy_bool = numpy_attribute("bool_");
  if (numpy_bool && reinterpret_cast<PyObject*>(Py_TYPE(object)) == numpy_bool.get()) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return tl::unexpected(ModuleError::pending());
    return truth == 1;
  }
  return tl::unexpected(refused(signature, index, "expected bool, got " + type_name(object)));
}

// The spec argument: a plain form's object (converted later) or a twin's str.
struct BoundSpec {
  PyObject* object = nullptr;       // plain form
  std::optional<std::string> text;  // _json twin
};

tl::expected<BoundSpec, ModuleError> bind_spec(const BoundArgs& bound, bool json_twin) {
  if (json_twin) {
    auto text = bound.text(0);
    if (!text) return tl::unexpected(std::move(text.error()));
    return BoundSpec{nullptr, std::move(*text)};
  }
  auto object = bound.object(0);
  if (!object) return tl::unexpected(std::move(object.error()));
  return BoundSpec{*object, std::nullopt};
}

// The spec text, after every array has been bound.
tl::expected<std::string, ModuleError> spec_text_of(BoundSpec& spec) {
  if (spec.text) return std::move(*spec.text);
  return text_or_json_dumps(spec.object);
}

template <class Report>
tl::expected<std::string, ModuleError> report_text(const tl::expected<Report, vp::ProjectedError>& report) {
  if (!report) return tl::unexpected(module_error(report.error()));
  return lift(vp::serialize_pretty(*report));
}

ModuleResult finish(const tl::expected<std::string, ModuleError>& text, bool json_twin) {
  return json_twin ? text_result_of(text) : python_report(text);
}

// ---- The operations -------------------------------------------------------------------------

// A call whose only argument is the spec: bind it, read its text, and answer with the report
// `describe` makes of that text.
template <typename Describe>
ModuleResult spec_only_call(const Signature& signature, const FastArgs& args, bool json_twin, Describe describe) {
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto spec = bind_spec(*bound, json_twin);
  if (!spec) return tl::unexpected(spec.error());
  const auto text = [&]() -> tl::expected<std::string, ModuleError> {
    auto spec_json = spec_text_of(*spec);
    if (!spec_json) return tl::unexpected(spec_json.error());
    return describe(*spec_json);
  }();
  return finish(text, json_twin);
}

ModuleResult projection_call(const Signature& signature, const FastArgs& args, bool json_twin) {
  return spec_only_call(signature, args, json_twin,
                        [](const std::string& spec_json) -> tl::expected<std::string, ModuleError> {
                          auto projection = lift(vp::parse_projection_spec(spec_json));
                          if (!projection) return tl::unexpected(projection.error());
                          return report_text(vp::projection_description(*projection));
                        });
}

ModuleResult cross_section_call(const Signature& signature, const FastArgs& args, bool json_twin) {
  return spec_only_call(signature, args, json_twin,
                        [](const std::string& spec_json) -> tl::expected<std::string, ModuleError> {
                          velmora_core::json::UnreadMembers unread;
                          auto request = lift(vp::parse_cross_section_request(spec_json, &unread));
                          if (!request) return tl::unexpected(request.error());
                          if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
                          return report_text(vp::normalize_cross_section_request(std::move(*request)));
                        });
}

enum class GridOperation { Geometry, Overlays };

// describe_projected_geometry and build_projected_basemap_overlays: spec, lat, lon, keyword flag.
ModuleResult grid_call(const Signature& signature, const FastArgs& args, bool json_twin, GridOperation operation,
                       bool flag_default) {
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto spec = bind_spec(*bound, json_twin);
  if (!spec) return tl::unexpected(spec.error());
  auto lat = bound->object(1);
  if (!lat) return tl::unexpected(lat.error());
  auto lat_view = array_view(signature, 1, *lat);
  if (!lat_view) return tl::unexpected(lat_view.error());
  auto lon = bound->object(2);
  if (!lon) return tl::unexpected(lon.error());
  auto lon_view = array_view(signature, 2, *lon);
  if (!lon_view) return tl::unexpected(lon_view.error());
  bool switch_value = flag_default;
  if (PyObject* given = bound->given(3)) {
    auto value = flag(signature, 3, given);
    if (!value) return tl::unexpected(value.error());
    switch_value = *value;
  }

  const auto text = [&]() -> tl::expected<std::string, ModuleError> {
    auto spec_json = spec_text_of(*spec);
    if (!spec_json) return tl::unexpected(spec_json.error());
    auto surface = lift(vp::parse_surface_spec(*spec_json));
    if (!surface) return tl::unexpected(surface.error());
    auto grid = lift(vp::extract_lat_lon_arrays(std::move(*lat_view), std::move(*lon_view)));
    if (!grid) return tl::unexpected(grid.error());
    if (operation == GridOperation::Geometry)
      return report_text(vp::geometry_description(*surface, grid->lat, grid->lon.values, switch_value));
    return report_text(vp::projected_overlay_description(*surface, grid->lat, grid->lon.values, switch_value));
  }();
  return finish(text, json_twin);
}

// The four render functions: spec, lat, lon, field and the four optional arrays.
ModuleResult render_call(const Signature& signature, const FastArgs& args, bool json_twin) {
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto spec = bind_spec(*bound, json_twin);
  if (!spec) return tl::unexpected(spec.error());

  std::optional<vp::ArrayView> views[7];
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t index = i + 1;
    PyObject* object = nullptr;
    if (i < 3) {
      auto required = bound->object(index);
      if (!required) return tl::unexpected(required.error());
      object = *required;
    } else {
      object = bound->get(index);  // None and left out are the same
      if (object == nullptr) continue;
    }
    auto view = array_view(signature, index, object);
    if (!view) return tl::unexpected(view.error());
    views[i] = std::move(*view);
  }

  const auto text = [&]() -> tl::expected<std::string, ModuleError> {
    auto spec_json = spec_text_of(*spec);
    if (!spec_json) return tl::unexpected(spec_json.error());
    velmora_core::json::UnreadMembers unread;
    auto render_spec = lift(vp::parse_render_spec(*spec_json, &unread));
    if (!render_spec) return tl::unexpected(render_spec.error());
    if (auto warned = warn_unread_members(unread); !warned) return tl::unexpected(warned.error());
    vp::RenderArrayViews all{std::move(*views[0]), std::move(*views[1]), std::move(*views[2]), std::move(views[3]),
                             std::move(views[4]),  std::move(views[5]),  std::move(views[6])};
    auto arrays = lift(vp::extract_projected_render_arrays(std::move(all)));
    if (!arrays) return tl::unexpected(arrays.error());
    for (const std::string& note : vp::no_finite_value_notes(*arrays)) {
      if (auto warned = warn_request_note(note); !warned) return tl::unexpected(warned.error());
    }
    return report_text(vp::render_projected_map_impl(*render_spec, std::move(*arrays)));
  }();
  return finish(text, json_twin);
}

}  // namespace

ModuleResult describe_projected_projection_json(PyObject* /*module*/, const FastArgs& args) {
  return projection_call(kDescribeProjectedProjectionJsonSignature, args, true);
}
ModuleResult describe_projected_projection(PyObject* /*module*/, const FastArgs& args) {
  return projection_call(kDescribeProjectedProjectionSignature, args, false);
}
ModuleResult describe_projected_geometry_json(PyObject* /*module*/, const FastArgs& args) {
  return grid_call(kDescribeProjectedGeometryJsonSignature, args, true, GridOperation::Geometry, false);
}
ModuleResult describe_projected_geometry(PyObject* /*module*/, const FastArgs& args) {
  return grid_call(kDescribeProjectedGeometrySignature, args, false, GridOperation::Geometry, false);
}
ModuleResult build_projected_basemap_overlays_json(PyObject* /*module*/, const FastArgs& args) {
  return grid_call(kBuildProjectedBasemapOverlaysJsonSignature, args, true, GridOperation::Overlays, true);
}
ModuleResult build_projected_basemap_overlays(PyObject* /*module*/, const FastArgs& args) {
  return grid_call(kBuildProjectedBasemapOverlaysSignature, args, false, GridOperation::Overlays, true);
}
ModuleResult normalize_cross_section_request_json(PyObject* /*module*/, const FastArgs& args) {
  return cross_section_call(kNormalizeCrossSectionRequestJsonSignature, args, true);
}
ModuleResult normalize_cross_section_request(PyObject* /*module*/, const FastArgs& args) {
  return cross_section_call(kNormalizeCrossSectionRequestSignature, args, false);
}
ModuleResult render_projected_map(PyObject* /*module*/, const FastArgs& args) {
  return render_call(kRenderProjectedMapSignature, args, false);
}
ModuleResult render_projected_map_json(PyObject* /*module*/, const FastArgs& args) {
  return render_call(kRenderProjectedMapJsonSignature, args, true);
}
ModuleResult render_wrf_map(PyObject* /*module*/, const FastArgs& args) {
  return render_call(kRenderWrfMapSignature, args, false);
}
ModuleResult render_wrf_map_json(PyObject* /*module*/, const FastArgs& args) {
  return render_call(kRenderWrfMapJsonSignature, args, true);
}

}  // namespace velmora_python
