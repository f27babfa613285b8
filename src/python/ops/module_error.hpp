#pragma once
// The failure an operation of the module hands back to its entry function. It holds no Python
// object, so operations below the binding layer (and their tests) use it without the
// interpreter; the exception is made only when the entry function raises it.

#include <string>
#include <string_view>
#include <utility>

namespace velmora_python {

// The exception class a failure is raised as. `Pending` means a Python exception is already
// set (by a call into the interpreter) and is raised unchanged. `KeyboardInterrupt` is the
// failure of a call that stopped on an interrupt request (Ctrl-C).
enum class ExceptionClass {
  ValueError,
  RuntimeError,
  TypeError,
  SystemError,
  OverflowError,
  KeyboardInterrupt,
  Pending
};

// A failure handed back by an operation. Holds no Python object, so it may be created while
// the interpreter lock is released; the exception is made only when it is raised.
struct ModuleError {
  ExceptionClass exception = ExceptionClass::RuntimeError;
  std::string message;

  static ModuleError value_error(std::string message) { return {ExceptionClass::ValueError, std::move(message)}; }
  static ModuleError runtime_error(std::string message) { return {ExceptionClass::RuntimeError, std::move(message)}; }
  static ModuleError type_error(std::string message) { return {ExceptionClass::TypeError, std::move(message)}; }
  static ModuleError overflow_error(std::string message) { return {ExceptionClass::OverflowError, std::move(message)}; }
  static ModuleError system_error(std::string message) { return {ExceptionClass::SystemError, std::move(message)}; }
  // A call stopped on an interrupt request: KeyboardInterrupt "interrupted".
  static ModuleError interrupted();
  // The exception the interpreter has just set (lock held).
  static ModuleError pending() { return {ExceptionClass::Pending, {}}; }
};

// The Python name of an exception class ("ValueError"); "Exception" for Pending.
std::string_view exception_class_name(ExceptionClass exception) noexcept;

}  // namespace velmora_python
