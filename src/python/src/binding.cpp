/*
 * Connects module functions to the CPython C API. It turns a ModuleError into a Python exception,
 * converts Python objects to C++ strings, unsigned integers and string lists, and binds positional
 * and keyword arguments to the parameter slots of a Signature. BoundArgs::bind must run first; its
 * accessors then read one slot by parameter index and convert it. When a conversion raises
 * TypeError, the accessor rewrites it as a message that names the argument. ModuleError::pending()
 * means a Python exception is already set, and raise_module_error leaves that exception in place.
 */
#include "binding.hpp"

#include <cstring>
#include <limits>

namespace velmora_python {
namespace {

// Pending never reaches this point through raise_module_error, which handles it first; both
// Pending and any unlisted value fall back to RuntimeError.
PyObject* exception_type(ExceptionClass exception) {
  switch (exception) {
    case ExceptionClass::ValueError: return PyExc_ValueError;
    case ExceptionClass::RuntimeError: return PyExc_RuntimeError;
    case ExceptionClass::TypeError: return PyExc_TypeError;
    case ExceptionClass::SystemError: return PyExc_SystemError;
    case ExceptionClass::OverflowError: return PyExc_OverflowError;
    case ExceptionClass::KeyboardInterrupt: return PyExc_KeyboardInterrupt;
    case ExceptionClass::Pending: break;
  }
  return PyExc_RuntimeError;
}

// Quotes each name and joins them: one name gives 'a', two give 'a' and 'b', and three give 'a',
// 'b', and 'c'. The comma is added only when there are more than two names, just before each
// separator.
std::string quoted_names(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      if (names.size() > 2) out += ',';
      out += i == names.size() - 1 ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

std::string full_name(const Signature& signature) { return std::string(signature.function) + "()"; }

}  // namespace

// The type's qualified name, as Python prints it ("bytes", "NoneType").
std::string type_name(PyObject* object) {
  // PyType_GetQualName returns a new reference, and steal takes ownership of it. If it or the
  // UTF-8 step fails, the error is cleared and the C-level tp_name is used, so the caller is left
  // with no stray exception.
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(object)));
  if (name) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (data) return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return Py_TYPE(object)->tp_name;
}

// Builds the text signature. A positional value of 0 means every parameter is positional.
// Parameters at or after the required count get a default, and "None" is used once the defaults
// run out. For example, function f with parameters a, b, c, required 1, positional 2 and defaults
// "0" gives f(a, b=0, *, c=None). The closing \n--\n\n is the CPython docstring convention that
// marks a text signature.
std::string documentation_text(const Signature& signature) {
  std::string out(signature.function);
  out += '(';
  const std::size_t count = signature.parameters.size();
  const std::size_t positional = signature.positional == 0 ? count : signature.positional;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ", ";
    if (i == positional) out += "*, ";
    out += signature.parameters[i];
    if (i < signature.required) continue;
    const std::size_t d = i - signature.required;
    out += '=';
    out += d < signature.defaults.size() ? signature.defaults[d] : std::string_view("None");
  }
  out += ")\n--\n\n";
  return out;
}

// ---- Errors and results ---------------------------------------------------------------------

void raise_module_error(const ModuleError& error) {
  // A pending error must already have a Python exception set; if none is set, a SystemError is
  // raised so that the NULL the caller returns to Python still has an exception attached.
  if (error.exception == ExceptionClass::Pending) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return;
  }
  // Messages may carry bytes that are not UTF-8 (a file name from the disk, say); those
  // become U+FFFD rather than stopping the process. Only a failure to make the string at
  // all (no memory) is fatal.
  PyRef message = PyRef::steal(
      PyUnicode_DecodeUTF8(error.message.data(), static_cast<Py_ssize_t>(error.message.size()), "replace"));
  if (!message) Py_FatalError("could not turn a module error message into a Python string");
  PyErr_SetObject(exception_type(error.exception), message.get());
}

ModuleResult text_result(std::string_view text) {
  // Strict decoding means invalid UTF-8 raises UnicodeDecodeError in Python, and the result
  // reports it as pending.
  PyRef out = PyRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
  if (!out) return tl::unexpected(ModuleError::pending());
  return out;
}

ModuleResult text_result_of(const tl::expected<std::string, ModuleError>& result) {
  if (!result) return tl::unexpected(result.error());
  return text_result(*result);
}

// ---- Panics -----------------------------------------------------------------------------------

PyObject* panic_exception_class() {
  // The class is created once, on the first call, and its reference is never released. A failure
  // here is fatal, because there would be no class left to raise panics with.
  static PyObject* const cls = [] {
    PyObject* created =
        PyErr_NewExceptionWithDoc("velmora.PanicException",
                                  "An internal invariant of velmora was violated. Derived from BaseException so that "
                                  "handlers of Exception do not catch it.",
                                  PyExc_BaseException, nullptr);
    if (!created) Py_FatalError("could not create the velmora panic exception class");
    return created;  // kept for the life of the process
  }();
  return cls;
}

// The function is noexcept, so any C++ exception thrown while the Python error is being set ends
// the process with a fatal error instead of crossing into C.
void raise_panic(const char* message) noexcept {
  try {
    PyObject* cls = panic_exception_class();
    PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace"));
    if (!text) Py_FatalError("uncaught panic at ffi boundary");
    PyErr_SetObject(cls, text.get());
  } catch (...) {
    Py_FatalError("uncaught panic at ffi boundary");
  }
}

// ---- Converters -------------------------------------------------------------------------------

tl::expected<std::string, ModuleError> to_text(PyObject* object) {
  // Any str instance passes this check, including subclasses. The text is copied out as UTF-8, and
  // a failed UTF-8 encoding is reported as pending.
  if (!PyUnicode_Check(object)) {
    const std::string name = type_name(object);
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'str'", name.c_str());
    return tl::unexpected(ModuleError::pending());
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (!data) return tl::unexpected(ModuleError::pending());
  return std::string(data, static_cast<std::size_t>(size));
}

tl::expected<std::uint64_t, ModuleError> to_unsigned(PyObject* object, std::uint64_t max) {
  // PyNumber_Index accepts int and any object with __index__; for other objects, such as a float,
  // it raises TypeError.
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) return tl::unexpected(ModuleError::pending());
  // The full 64-bit range needs the unsigned conversion, which raises OverflowError itself for
  // negative numbers and for values above 2^64 - 1.
  if (max == std::numeric_limits<std::uint64_t>::max()) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    // -1 is both a valid result and the error sentinel, so PyErr_Occurred decides which one it is.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return tl::unexpected(ModuleError::pending());
    return static_cast<std::uint64_t>(value);
  }
  // Any integer outside 0..max, however large, gets the same range message.
  int overflow = 0;
  // Values beyond long long set overflow instead of raising. For example, with max 255, the inputs
  // 300, -1 and 2^70 all get the same OverflowError message.
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (value == -1 && overflow == 0 && PyErr_Occurred()) return tl::unexpected(ModuleError::pending());
  if (overflow != 0 || value < 0 || static_cast<unsigned long long>(value) > max) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return tl::unexpected(ModuleError::pending());
  }
  return static_cast<std::uint64_t>(value);
}

// Each item must convert through to_text. The loop stops at the first item that fails, leaving
// that item's Python exception pending.
tl::expected<std::vector<std::string>, ModuleError> to_text_list(PyObject* object) {
  // str is itself a sequence, so it is refused explicitly; otherwise "ab" would be accepted as the
  // list ["a", "b"].
  if (PyUnicode_Check(object)) {
    PyErr_SetString(PyExc_TypeError, "'str' object cannot be converted to 'sequence of str': give a list of str");
    return tl::unexpected(ModuleError::pending());
  }
  if (!PySequence_Check(object)) {
    const std::string name = type_name(object);
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'sequence of str'", name.c_str());
    return tl::unexpected(ModuleError::pending());
  }
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return tl::unexpected(ModuleError::pending());
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(object, i));
    if (!item) return tl::unexpected(ModuleError::pending());
    auto value = to_text(item.get());
    if (!value) return tl::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// ---- Binding ----------------------------------------------------------------------------------

tl::expected<BoundArgs, ModuleError> BoundArgs::bind(const Signature& signature, const FastArgs& args) {
  // Each parameter gets one slot, and nullptr marks an argument that was not given; the slots hold
  // borrowed pointers into the caller's argument array.
  BoundArgs bound;
  bound.signature_ = &signature;
  const std::size_t count = signature.parameters.size();
  const std::size_t positional = signature.positional == 0 ? count : signature.positional;
  bound.slots_.assign(count, nullptr);

  const auto given = static_cast<std::size_t>(args.nargs);
  // For example, with required 1, positional 2 and 3 arguments given, the message is "f() takes
  // from 1 to 2 positional arguments but 3 were given".
  if (given > positional) {
    const char* was = given == 1 ? "was" : "were";
    const std::size_t required_positional = std::min(signature.required, positional);
    std::string message = full_name(signature);
    if (required_positional != positional)
      message += " takes from " + std::to_string(required_positional) + " to " + std::to_string(positional) +
                 " positional arguments but " + std::to_string(given) + " " + was + " given";
    else
      message += " takes " + std::to_string(positional) + " positional arguments but " + std::to_string(given) + " " +
                 was + " given";
    return tl::unexpected(ModuleError::type_error(std::move(message)));
  }
  for (std::size_t i = 0; i < given; ++i) bound.slots_[i] = args.args[i];

  if (args.kwnames) {
    const Py_ssize_t keywords = PyTuple_GET_SIZE(args.kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
      PyObject* key = PyTuple_GET_ITEM(args.kwnames, k);
      Py_ssize_t size = 0;
      // A keyword that is not a str, or that fails UTF-8 conversion, gives a TypeError;
      // PyErr_Clear drops any exception the conversion raised so only the returned error is
      // reported.
      const char* data = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
      if (!data) {
        PyErr_Clear();
        return tl::unexpected(ModuleError::type_error(full_name(signature) + " keywords must be strings"));
      }
      const std::string_view name(data, static_cast<std::size_t>(size));
      // index starts at count, which means "not found". If the same name appeared twice in the
      // parameter list, the later match would win.
      std::size_t index = count;
      for (std::size_t i = 0; i < count; ++i)
        if (signature.parameters[i] == name) index = i;
      if (index == count)
        return tl::unexpected(ModuleError::type_error(full_name(signature) + " got an unexpected keyword argument '" +
                                                      std::string(name) + "'"));
      // This catches a keyword that names a slot already filled by a positional argument or by an
      // earlier keyword.
      if (bound.slots_[index])
        return tl::unexpected(ModuleError::type_error(full_name(signature) + " got multiple values for argument '" +
                                                      std::string(name) + "'"));
      // In the vectorcall layout, keyword values follow the positional ones in the same args
      // array, in the same order as kwnames.
      bound.slots_[index] = args.args[args.nargs + k];
    }
  }

  std::vector<std::string_view> missing_positional;
  std::vector<std::string_view> missing_keyword;
  // The required parameters are the first `required` entries. Each missing one is grouped as
  // positional or keyword-only by whether its index is below the positional count.
  for (std::size_t i = 0; i < signature.required && i < count; ++i) {
    if (bound.slots_[i]) continue;
    (i < positional ? missing_positional : missing_keyword).push_back(signature.parameters[i]);
  }
  // Only one error is returned; missing positional arguments are reported before missing
  // keyword-only ones.
  for (auto* list : {&missing_positional, &missing_keyword}) {
    if (list->empty()) continue;
    const char* kind = list == &missing_positional ? "positional" : "keyword";
    std::string message = full_name(signature) + " missing " + std::to_string(list->size()) + " required " + kind +
                          " argument" + (list->size() == 1 ? "" : "s") + ": " + quoted_names(*list);
    return tl::unexpected(ModuleError::type_error(std::move(message)));
  }
  return bound;
}

// An index outside the signature gives nullptr, which the accessors treat like an argument that
// was not given.
PyObject* BoundArgs::slot(std::size_t index) const { return index < slots_.size() ? slots_[index] : nullptr; }

// An explicit None is treated as absent, so each optional accessor gives an empty optional for
// both None and a left-out argument.
PyObject* BoundArgs::get(std::size_t index) const {
  PyObject* object = slot(index);
  return object == Py_None ? nullptr : object;
}

ModuleError BoundArgs::argument_error(std::size_t index) const {
  // Only TypeErrors are rewritten; any other exception, such as the OverflowError from
  // to_unsigned, stays pending unchanged.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return ModuleError::pending();
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching the exception clears it from the interpreter. Its text is then carried only inside
  // the returned ModuleError, prefixed with the argument name, for example "argument 'x': 'int'
  // object cannot be converted to 'str'".
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef type_ref = PyRef::steal(type), value_ref = PyRef::steal(value), traceback_ref = PyRef::steal(traceback);
  std::string text;
  if (value_ref) {
    PyRef str = PyRef::steal(PyObject_Str(value_ref.get()));
    if (str) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(str.get(), &size);
      if (data) text.assign(data, static_cast<std::size_t>(size));
    }
    // This clears any error raised while turning the exception into text; if that step failed, the
    // message ends after the colon.
    PyErr_Clear();
  }
  return ModuleError::type_error("argument '" + std::string(signature_->parameters[index]) + "': " + text);
}

ModuleError BoundArgs::missing(std::size_t index) const {
  // Only reachable when a required accessor is used on an optional parameter left out.
  return ModuleError::type_error(std::string(signature_->function) + "() missing required argument '" +
                                 std::string(signature_->parameters[index]) + "'");
}

// The returned pointer is borrowed from the caller's argument array, and None is passed through
// unchanged.
tl::expected<PyObject*, ModuleError> BoundArgs::object(std::size_t index) const {
  PyObject* object = slot(index);
  if (!object) return tl::unexpected(missing(index));
  return object;
}

tl::expected<std::string, ModuleError> BoundArgs::text(std::size_t index) const {
  PyObject* object = slot(index);
  if (!object) return tl::unexpected(missing(index));
  auto value = to_text(object);
  if (!value) return tl::unexpected(argument_error(index));
  return value;
}

tl::expected<std::optional<std::string>, ModuleError> BoundArgs::optional_text(std::size_t index) const {
  PyObject* object = get(index);
  if (!object) return std::optional<std::string>();
  auto value = to_text(object);
  if (!value) return tl::unexpected(argument_error(index));
  return std::optional<std::string>(std::move(*value));
}

template <class U>
tl::expected<U, ModuleError> BoundArgs::unsigned_argument(std::size_t index) const {
  PyObject* object = slot(index);
  if (!object) return tl::unexpected(missing(index));
  // Passing U's maximum as max means the narrowing cast below is always in range. For example, u8
  // given 256 leaves the OverflowError pending and not rewritten.
  auto value = to_unsigned(object, std::numeric_limits<U>::max());
  if (!value) return tl::unexpected(argument_error(index));
  return static_cast<U>(*value);
}

tl::expected<std::uint8_t, ModuleError> BoundArgs::u8(std::size_t index) const {
  return unsigned_argument<std::uint8_t>(index);
}
tl::expected<std::uint16_t, ModuleError> BoundArgs::u16(std::size_t index) const {
  return unsigned_argument<std::uint16_t>(index);
}
tl::expected<std::uint32_t, ModuleError> BoundArgs::u32(std::size_t index) const {
  return unsigned_argument<std::uint32_t>(index);
}
tl::expected<std::uint64_t, ModuleError> BoundArgs::u64(std::size_t index) const {
  return unsigned_argument<std::uint64_t>(index);
}

// The value is checked for absence first, so u16 is only reached for a real, non-None argument.
tl::expected<std::optional<std::uint16_t>, ModuleError> BoundArgs::optional_u16(std::size_t index) const {
  if (!get(index)) return std::optional<std::uint16_t>();
  auto value = u16(index);
  if (!value) return tl::unexpected(value.error());
  return std::optional<std::uint16_t>(*value);
}

// This works like optional_u16, but over the full 64-bit range.
tl::expected<std::optional<std::uint64_t>, ModuleError> BoundArgs::optional_u64(std::size_t index) const {
  if (!get(index)) return std::optional<std::uint64_t>();
  auto value = u64(index);
  if (!value) return tl::unexpected(value.error());
  return std::optional<std::uint64_t>(*value);
}

tl::expected<bool, ModuleError> BoundArgs::boolean(std::size_t index) const {
  PyObject* object = slot(index);
  if (!object) return tl::unexpected(missing(index));
  // Only a real bool is accepted; the ints 0 and 1 are refused with a TypeError that
  // argument_error then prefixes with the parameter name.
  if (!PyBool_Check(object)) {
    const std::string name = type_name(object);
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'bool'", name.c_str());
    return tl::unexpected(argument_error(index));
  }
  return object == Py_True;
}

tl::expected<std::vector<std::string>, ModuleError> BoundArgs::text_list(std::size_t index) const {
  PyObject* object = slot(index);
  if (!object) return tl::unexpected(missing(index));
  auto value = to_text_list(object);
  if (!value) return tl::unexpected(argument_error(index));
  return value;
}

tl::expected<std::optional<std::vector<std::string>>, ModuleError> BoundArgs::optional_text_list(
    std::size_t index) const {
  // None or a left-out argument gives an empty optional; anything else must be a non-str sequence
  // of str.
  if (!get(index)) return std::optional<std::vector<std::string>>();
  auto value = text_list(index);
  if (!value) return tl::unexpected(value.error());
  return std::optional<std::vector<std::string>>(std::move(*value));
}

}  // namespace velmora_python
