/*
 * Embeds a Python interpreter and registers small bodies as built-in functions through the binding
 * layer's entry wrappers, then evaluates Python expressions against them and compares what comes
 * back. The global Interpreter environment sets up the interpreter and one namespace dictionary
 * before any test runs, holding the builtins and one function per kDefs entry. run evaluates an
 * expression in that namespace and turns either the result or the raised exception into one
 * comparable text. Bodies either return a ModuleResult or throw, so the tests see how the wrappers
 * map each outcome to a Python exception. The Signature tests at the end only compare generated
 * documentation text and need no interpreter.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "binding.hpp"

namespace vp = velmora_python;

namespace {

// ---- bodies under test ------------------------------------------------------------------------

vp::ModuleResult throws_body(PyObject*) { throw std::runtime_error("invariant broken: row 3"); }
// Throws a value that is not a std::exception, so the wrapper has no message to read; the test at
// 174 expects "unknown panic".
vp::ModuleResult throws_unknown_body(PyObject*) { throw 42; }

vp::ModuleResult released_error_body(PyObject*) {
  // The error is made while the lock is released and raised after it is taken back.
  vp::ModuleError error =
      vp::without_lock([] { return vp::ModuleError::runtime_error("failed while the lock was released"); });
  // The error is returned only after without_lock has come back, so the test at 189 checks that a
  // message built outside the lock still reaches Python intact.
  return tl::unexpected(error);
}

// Signals a pending Python error while none is set; the test at 190 expects CPython's SystemError
// for that case rather than a crash.
vp::ModuleResult pending_without_exception_body(PyObject*) { return tl::unexpected(vp::ModuleError::pending()); }

// The two escaped bytes are the UTF-8 form of the character the test at 191 expects, so the text
// is passed through as UTF-8.
vp::ModuleResult text_body(PyObject*) { return vp::text_result("h\xc3\xa9llo"); }

// A message holding bytes that are not UTF-8, as a file name read from disk may.
vp::ModuleResult raw_bytes_error_body(PyObject*) {
  // 0xff and 0xfe cannot appear in UTF-8; the test at 195 expects each to become U+FFFD in the
  // RuntimeError message.
  return tl::unexpected(vp::ModuleError::runtime_error("cannot read '/data/x\xff\xfe.nc'"));
}

// As the documentation test at 241 shows, 1 parameter is required and '*' comes before the
// parameter at index 2, so spec is required, lat is positional and optional, and include is
// keyword-only.
const vp::Signature kSignature{"describe", {"spec", "lat", "include"}, 1, 2};

vp::ModuleResult describe_body(PyObject*, const vp::FastArgs& args) {
  // bind checks counts and names against the signature; a third positional argument or a missing
  // spec fails here (tests at 202 and 204).
  auto bound = vp::BoundArgs::bind(kSignature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto spec = bound->text(0);
  if (!spec) return tl::unexpected(spec.error());
  // An absent or None lat gives an empty optional; a negative value or one at 2**64 or above fails
  // with OverflowError (tests at 207 and 208).
  auto lat = bound->optional_u64(1);
  if (!lat) return tl::unexpected(lat.error());
  bool include = false;
  // include has no value when not given, so it keeps false; boolean is read only when the caller
  // passed one.
  if (bound->get(2)) {
    // Refuses an int such as 1 rather than taking its truth value (test at 205).
    auto value = bound->boolean(2);
    if (!value) return tl::unexpected(value.error());
    include = *value;
  }
  // For describe('a', 5, include=True) this builds "a|5|true"; with lat absent its part is "none".
  return vp::text_result(*spec + "|" + (lat->has_value() ? std::to_string(**lat) : "none") + "|" +
                         (include ? "true" : "false"));
}

// A fourth number of 0 puts no '*' marker in the signature, as the resolve_urls_json case at 237
// shows.
const vp::Signature kListSignature{"patterns", {"variable_patterns"}, 1, 0};

vp::ModuleResult patterns_body(PyObject*, const vp::FastArgs& args) {
  auto bound = vp::BoundArgs::bind(kListSignature, args);
  if (!bound) return tl::unexpected(bound.error());
  // Accepts a list or tuple of str; a bare str, a non-sequence and a non-str item each fail with
  // the TypeError texts tested at 215 to 221.
  auto list = bound->text_list(0);
  if (!list) return tl::unexpected(list.error());
  std::string joined;
  // Every item is followed by ';', so ['x'] gives "x;" and an empty list gives the empty text.
  for (const auto& item : *list) joined += item + ";";
  return vp::text_result(joined);
}

// PyCFunction_New keeps a pointer to each entry, so this array lives for the whole run; each
// docstring's "name(...)\n--\n\n" head is CPython's text-signature form.
PyMethodDef kDefs[] = {
    {"boom", &vp::noargs_entry<&throws_body>, METH_NOARGS, "boom()\n--\n\n"},
    {"boom_unknown", &vp::noargs_entry<&throws_unknown_body>, METH_NOARGS, "boom_unknown()\n--\n\n"},
    {"released", &vp::noargs_entry<&released_error_body>, METH_NOARGS, "released()\n--\n\n"},
    {"pending", &vp::noargs_entry<&pending_without_exception_body>, METH_NOARGS, "pending()\n--\n\n"},
    {"text", &vp::noargs_entry<&text_body>, METH_NOARGS, "text()\n--\n\n"},
    {"raw_bytes", &vp::noargs_entry<&raw_bytes_error_body>, METH_NOARGS, "raw_bytes()\n--\n\n"},
    {"describe", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&vp::fastcall_entry<&describe_body>)),
     METH_FASTCALL | METH_KEYWORDS, "describe(spec, lat=None, *, include=False)\n--\n\n"},
    {"patterns", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&vp::fastcall_entry<&patterns_body>)),
     METH_FASTCALL | METH_KEYWORDS, "patterns(variable_patterns)\n--\n\n"},
};

// Registered in main as a global environment, so SetUp runs once before the first test and every
// test shares its interpreter.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override {
    // The argument 0 skips installing Python's signal handlers, leaving signals to the test
    // runner.
    Py_InitializeEx(0);
    namespace_ = PyDict_New();
    // Without __builtins__ the evaluated expressions could not call exec or str, which the tests
    // use.
    PyDict_SetItemString(namespace_, "__builtins__", PyEval_GetBuiltins());
    for (auto& def : kDefs) {
      // The null self means each body receives a null PyObject*; the dictionary takes its own
      // reference, so ours is dropped right after.
      PyObject* function = PyCFunction_New(&def, nullptr);
      PyDict_SetItemString(namespace_, def.ml_name, function);
      Py_DECREF(function);
    }
  }
  // Shared by every call to run, so names bound by exec in one expression stay visible to later
  // ones.
  static PyObject* namespace_;
};
PyObject* Interpreter::namespace_ = nullptr;

// Runs `expression` and gives "ok:<str(result)>" or "<ExceptionType>:<message>".
std::string run(const std::string& expression) {
  // Py_eval_input takes a single expression, so tests that need try/except wrap statements in
  // exec(...); the one dictionary serves as globals and locals.
  PyObject* result = PyRun_String(expression.c_str(), Py_eval_input, Interpreter::namespace_, Interpreter::namespace_);
  std::string out;
  if (result) {
    PyObject* text = PyObject_Str(result);
    // The UTF-8 buffer belongs to text, so it is copied into out before text is released.
    out = std::string("ok:") + PyUnicode_AsUTF8(text);
    Py_DECREF(text);
    Py_DECREF(result);
    return out;
  }
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetch clears the error indicator and hands over owned references; normalizing turns value into
  // an exception instance, so str(value) gives the message and type is its class.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* text = PyObject_Str(value);
  // The output takes the form "<type name>:<message>", which is what every failing expectation
  // below compares against.
  out = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ":" + PyUnicode_AsUTF8(text);
  Py_XDECREF(text);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return out;
}

// Both a std::exception and a thrown int leave the body as PanicException; only the first carries
// its own message.
TEST(Boundary, EscapingExceptionBecomesThePanicException) {
  EXPECT_EQ(run("boom()"), "PanicException:invariant broken: row 3");
  EXPECT_EQ(run("boom_unknown()"), "PanicException:unknown panic");
}

TEST(Boundary, PanicIsNotAnException) {
  PyObject* cls = vp::panic_exception_class();
  EXPECT_EQ(PyObject_IsSubclass(cls, PyExc_BaseException), 1);
  EXPECT_EQ(PyObject_IsSubclass(cls, PyExc_Exception), 0);
  // An `except Exception` handler lets it through; `except BaseException` catches it.
  EXPECT_EQ(run("exec('try:\\n    boom()\\nexcept Exception:\\n    pass\\n')"),
            "PanicException:invariant broken: row 3");
  // exec returns None, so "or caught" yields the value the handler bound in the shared namespace,
  // proving except BaseException catches it.
  EXPECT_EQ(run("exec('try:\\n    boom()\\nexcept BaseException as e:\\n    caught = str(e)\\n') or caught"),
            "ok:invariant broken: row 3");
}

TEST(Boundary, ModuleErrorsBecomeTheirExceptions) {
  EXPECT_EQ(run("released()"), "RuntimeError:failed while the lock was released");
  EXPECT_EQ(run("pending()"), "SystemError:attempted to fetch exception but none was set");
  EXPECT_EQ(run("text()"), "ok:h\u00e9llo");
}

TEST(Boundary, MessageBytesThatAreNotUtf8AreReplacedNotFatal) {
  EXPECT_EQ(run("raw_bytes()"), "RuntimeError:cannot read '/data/x\ufffd\ufffd.nc'");
}

// Covers binding by position and by keyword, the None default for lat, and each refusal the binder
// and converters raise.
TEST(Binding, KeywordOnlyAndOptionalParameters) {
  EXPECT_EQ(run("describe('a')"), "ok:a|none|false");
  EXPECT_EQ(run("describe('a', 5, include=True)"), "ok:a|5|true");
  EXPECT_EQ(run("describe(spec='a', lat=None)"), "ok:a|none|false");
  EXPECT_EQ(run("describe('a', 1, True)"),
            "TypeError:describe() takes from 1 to 2 positional arguments but 3 were given");
  EXPECT_EQ(run("describe()"), "TypeError:describe() missing 1 required positional argument: 'spec'");
  EXPECT_EQ(run("describe('a', include=1)"),
            "TypeError:argument 'include': 'int' object cannot be converted to 'bool'");
  EXPECT_EQ(run("describe('a', -1)"), "OverflowError:can't convert negative int to unsigned");
  EXPECT_EQ(run("describe('a', 2**64)"), "OverflowError:int too big to convert");
}

// A tuple works like a list, and a bare str is refused with a hint rather than read as a sequence
// of characters.
TEST(Binding, SequencesOfText) {
  EXPECT_EQ(run("patterns(['TMP:2 m', 'UGRD'])"), "ok:TMP:2 m;UGRD;");
  EXPECT_EQ(run("patterns(('x',))"), "ok:x;");
  EXPECT_EQ(run("patterns([])"), "ok:");
  EXPECT_EQ(run("patterns('TMP')"),
            "TypeError:argument 'variable_patterns': 'str' object cannot be converted to 'sequence of str': give a "
            "list of str");
  EXPECT_EQ(run("patterns(5)"),
            "TypeError:argument 'variable_patterns': 'int' object cannot be converted to 'sequence of str'");
  EXPECT_EQ(run("patterns(['a', 1])"),
            "TypeError:argument 'variable_patterns': 'int' object cannot be converted to 'str'");
}

}  // namespace

namespace {

// The documentation text that gives a function its text signature comes from the signature
// alone: defaults ("None" unless listed) and the keyword-only marker.
TEST(Signature, DocumentationTextIsGeneratedFromTheDeclaration) {
  struct Case {
    vp::Signature signature;
    const char* text;
  };
  // The optional fifth field lists defaults in order for the optional parameters after the
  // required ones; an optional parameter without one reads "None", as include does in the last
  // case.
  const Case cases[] = {
      {{"workspace_name", {}, 0, 0}, "workspace_name()\n--\n\n"},
      {{"resolve_urls_json", {"model", "date", "hour", "forecast_hour", "product"}, 4, 0},
       "resolve_urls_json(model, date, hour, forecast_hour, product=None)\n--\n\n"},
      {{"describe_projected_geometry", {"spec", "lat", "lon", "include_projected_domain"}, 3, 3, {"False"}},
       "describe_projected_geometry(spec, lat, lon, *, include_projected_domain=False)\n--\n\n"},
      {{"describe", {"spec", "lat", "include"}, 1, 2}, "describe(spec, lat=None, *, include=None)\n--\n\n"},
  };
  // Each generated text has to match exactly, including the trailing "\n--\n\n" that ends
  // CPython's signature line.
  for (const auto& c : cases) EXPECT_EQ(vp::documentation_text(c.signature), c.text);
}

}  // namespace

// Google Test takes ownership of the environment object and calls its SetUp before any test runs.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Interpreter);
  return RUN_ALL_TESTS();
}
