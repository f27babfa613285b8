#pragma once
// The binding layer between CPython and the module's operations: owned references, the
// module's error value, the lock guard, argument binding and conversion, and the entry
// routines that turn results and failures into Python values and exceptions.
//
// Every module function's body has one of two shapes:
//   ModuleResult body(PyObject* module);                        // no arguments
//   ModuleResult body(PyObject* module, const FastArgs& args);  // fast call with keywords
// and is wrapped by `noargs_entry<body>` or `fastcall_entry<body>` in the function table.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"

namespace velmora_python {

// ---- Owned references ---------------------------------------------------------------------

// Owns one strong reference (or none).
class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference (may be null).
  static PyRef steal(PyObject* object) { return PyRef(object); }
  // Takes a new reference to a borrowed object.
  static PyRef borrow(PyObject* object) {
    Py_XINCREF(object);
    return PyRef(object);
  }
  PyRef(const PyRef& other) : object_(other.object_) { Py_XINCREF(object_); }
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives up ownership: the caller now owns the reference.
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  explicit PyRef(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

using ModuleResult = tl::expected<PyRef, ModuleError>;

// Sets the Python exception of `error`. Lock held. A message that cannot become a Python
// string stops the process.
void raise_module_error(const ModuleError& error);

// A `str` from UTF-8 text, or the pending decoding error.
ModuleResult text_result(std::string_view text);
// The same from an operation's result (text or error).
ModuleResult text_result_of(const tl::expected<std::string, ModuleError>& result);

// ---- The interpreter lock -----------------------------------------------------------------

// Releases the interpreter lock for its lifetime (saving the thread state) and takes it back
// on destruction. Nothing inside may touch a Python object.
class ReleasedLock {
 public:
  ReleasedLock() : state_(PyEval_SaveThread()) {}
  ~ReleasedLock() { PyEval_RestoreThread(state_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

 private:
  PyThreadState* state_;
};

// Runs `work` with the lock released and returns its result (which must hold no Python
// object).
template <class F>
auto without_lock(F&& work) {
  ReleasedLock released;
  return std::forward<F>(work)();
}

// ---- Arguments ----------------------------------------------------------------------------

// The arguments of a fast call with keywords, as the interpreter hands them over.
struct FastArgs {
  PyObject* const* args = nullptr;
  Py_ssize_t nargs = 0;
  PyObject* kwnames = nullptr;
};

// A module function's parameters, declared once: names in order, how many are required (the
// first ones), how many may be given by position (those before `*`), and the Python text of
// each optional parameter's default ("None" where none is listed). The argument binding reads
// it, and the function's documentation text is generated from it.
struct Signature {
  std::string_view function;
  std::vector<std::string_view> parameters;
  std::size_t required = 0;
  std::size_t positional = 0;                   // 0 means all
  std::vector<std::string_view> defaults = {};  // of parameters[required], parameters[required + 1], ...
};

// The documentation text that gives a function its text signature:
//   "name(a, b, c=None, *, d=False)\n--\n\n"
std::string documentation_text(const Signature& signature);

// The bound arguments of one call; each slot is a borrowed reference or empty. `None` counts
// as absent. Converters report failures with the module's TypeError/OverflowError texts.
class BoundArgs {
 public:
  // Binds positional and keyword arguments to the signature's parameters.
  static tl::expected<BoundArgs, ModuleError> bind(const Signature& signature, const FastArgs& args);

  // The argument of parameter `index`, or nullptr when absent or None.
  PyObject* get(std::size_t index) const;

  // The argument as given, None included (a borrowed reference; never converted).
  tl::expected<PyObject*, ModuleError> object(std::size_t index) const;
  // The argument as given, None included, or nullptr when it was left out.
  PyObject* given(std::size_t index) const { return slot(index); }
  tl::expected<std::string, ModuleError> text(std::size_t index) const;
  tl::expected<std::optional<std::string>, ModuleError> optional_text(std::size_t index) const;
  tl::expected<std::uint8_t, ModuleError> u8(std::size_t index) const;
  tl::expected<std::uint16_t, ModuleError> u16(std::size_t index) const;
  tl::expected<std::uint32_t, ModuleError> u32(std::size_t index) const;
  tl::expected<std::uint64_t, ModuleError> u64(std::size_t index) const;
  tl::expected<std::optional<std::uint16_t>, ModuleError> optional_u16(std::size_t index) const;
  tl::expected<std::optional<std::uint64_t>, ModuleError> optional_u64(std::size_t index) const;
  tl::expected<bool, ModuleError> boolean(std::size_t index) const;
  // A sequence of `str` (a single `str` is refused).
  tl::expected<std::vector<std::string>, ModuleError> text_list(std::size_t index) const;
  tl::expected<std::optional<std::vector<std::string>>, ModuleError> optional_text_list(std::size_t index) const;

 private:
  // Re-raises a pending TypeError as "argument '{}': {}"; other exceptions pass unchanged.
  ModuleError argument_error(std::size_t index) const;
  ModuleError missing(std::size_t index) const;
  // The argument in a slot (None included), or nullptr when it was not given.
  PyObject* slot(std::size_t index) const;
  // A required integer argument in 0..max of U.
  template <class U>
  tl::expected<U, ModuleError> unsigned_argument(std::size_t index) const;
  const Signature* signature_ = nullptr;
  std::vector<PyObject*> slots_;
};

// Binds a call's arguments to `signature` and converts the first sizeof...(Converters)
// parameters in order, one converter (a BoundArgs member such as `&BoundArgs::text`) per
// parameter. Conversion stops at the first failure, which is returned; on success the
// converted values come back as a tuple, ready for a structured binding:
//   auto values = bind_arguments<&BoundArgs::text, &BoundArgs::u8>(kSignature, args);
//   if (!values) return tl::unexpected(values.error());
//   auto& [model, hour] = *values;
template <auto... Converters>
auto bind_arguments(const Signature& signature, const FastArgs& args);

// Converters on a single object, used by BoundArgs and by functions that read Python values.
// Each returns ModuleError::pending() with the interpreter's exception set on failure.
tl::expected<std::string, ModuleError> to_text(PyObject* object);
tl::expected<std::uint64_t, ModuleError> to_unsigned(PyObject* object, std::uint64_t max);
// A sequence of `str` (a single `str` is refused with TypeError).
tl::expected<std::vector<std::string>, ModuleError> to_text_list(PyObject* object);
// The name of an object's type ("list", "numpy.ndarray" is "ndarray").
std::string type_name(PyObject* object);

// ---- Entry routines -----------------------------------------------------------------------

// Runs a body at the module boundary: a result becomes the returned reference, a
// ModuleError the raised exception, and a C++ exception escaping the body the dedicated
// panic exception (derived from BaseException).
template <class F>
PyObject* run_at_boundary(F&& body) noexcept;

// The dedicated panic exception class (created on first use, never released).
PyObject* panic_exception_class();
void raise_panic(const char* message) noexcept;

template <class F>
PyObject* run_at_boundary(F&& body) noexcept {
  try {
    ModuleResult result = std::forward<F>(body)();
    if (result) return result->release();
    raise_module_error(result.error());
    return nullptr;
  } catch (const std::exception& e) {
    raise_panic(e.what());
    return nullptr;
  } catch (...) {
    raise_panic("unknown panic");
    return nullptr;
  }
}

namespace detail {

template <auto Converter>
using converted_t = typename std::invoke_result_t<decltype(Converter), const BoundArgs&, std::size_t>::value_type;

template <auto... Converters, std::size_t... I>
tl::expected<std::tuple<converted_t<Converters>...>, ModuleError> convert_in_order(const BoundArgs& bound,
                                                                                   std::index_sequence<I...>) {
  std::tuple<std::optional<converted_t<Converters>>...> slots;
  std::optional<ModuleError> failure;
  // A fold over the comma operator runs left to right: parameter I is converted only when
  // every earlier one succeeded.
  (
      [&] {
        if (failure) return;
        auto value = (bound.*Converters)(I);
        if (value)
          std::get<I>(slots).emplace(std::move(*value));
        else
          failure = std::move(value.error());
      }(),
      ...);
  if (failure) return tl::unexpected(std::move(*failure));
  return std::tuple<converted_t<Converters>...>(std::move(*std::get<I>(slots))...);
}

}  // namespace detail

template <auto... Converters>
auto bind_arguments(const Signature& signature, const FastArgs& args) {
  using Result = tl::expected<std::tuple<detail::converted_t<Converters>...>, ModuleError>;
  auto bound = BoundArgs::bind(signature, args);
  if (!bound) return Result(tl::unexpected(bound.error()));
  return Result(detail::convert_in_order<Converters...>(*bound, std::index_sequence_for<decltype(Converters)...>{}));
}

template <ModuleResult (*Body)(PyObject*)>
PyObject* noargs_entry(PyObject* module, PyObject* /*unused*/) {
  return run_at_boundary([&] { return Body(module); });
}

template <ModuleResult (*Body)(PyObject*, const FastArgs&)>
PyObject* fastcall_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return run_at_boundary([&] { return Body(module, FastArgs{args, nargs, kwnames}); });
}

}  // namespace velmora_python
