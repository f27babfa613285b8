#pragma once
// The failure an operation of the module hands back to its entry function. It holds no Python
// object, so operations below the binding layer (and their tests) use it without the
// interpreter; the exception is made only when the entry function raises it.

#include <string>
#include <string_view>
#include <utility>

#include "velmora_core/error_kit.hpp"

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
// the interpreter lock is released; the exception is made only when it is raised. A message of
// the operations' own table (messages.hpp) keeps its id beside the text; a text passed through
// from a library below has none.
struct ModuleError {
  using MessageId = velmora_core::messages::MessageId;
  using MessageText = velmora_core::messages::MessageText;

  ExceptionClass exception = ExceptionClass::RuntimeError;
  std::string message;
  MessageId id = {};

  static ModuleError value_error(std::string message) { return of(ExceptionClass::ValueError, std::move(message)); }
  static ModuleError runtime_error(std::string message) { return of(ExceptionClass::RuntimeError, std::move(message)); }
  static ModuleError type_error(std::string message) { return of(ExceptionClass::TypeError, std::move(message)); }
  static ModuleError overflow_error(std::string message) {
    return of(ExceptionClass::OverflowError, std::move(message));
  }
  static ModuleError system_error(std::string message) { return of(ExceptionClass::SystemError, std::move(message)); }
  static ModuleError value_error(MessageText message) { return of(ExceptionClass::ValueError, std::move(message)); }
  static ModuleError runtime_error(MessageText message) { return of(ExceptionClass::RuntimeError, std::move(message)); }
  // A call stopped on an interrupt request: KeyboardInterrupt "interrupted".
  static ModuleError interrupted();
  // The exception the interpreter has just set (lock held).
  static ModuleError pending() { return of(ExceptionClass::Pending, std::string()); }

 private:
  static ModuleError of(ExceptionClass exception, std::string text) { return {exception, std::move(text), {}}; }
  static ModuleError of(ExceptionClass exception, MessageText text) {
    return {exception, std::move(text.text), text.id};
  }
};

// The Python name of an exception class ("ValueError"); "Exception" for Pending.
std::string_view exception_class_name(ExceptionClass exception) noexcept;

}  // namespace velmora_python
