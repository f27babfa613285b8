/*
 * Builds the interrupt failure from core's fixed interrupt text, and maps each exception class to
 * the Python name it is raised under.
 */
#include "module_error.hpp"

#include "velmora_core/interrupt.hpp"

namespace velmora_python {

ModuleError ModuleError::interrupted() {
  return of(ExceptionClass::KeyboardInterrupt, std::string(velmora_core::interrupt::kInterruptedText));
}

std::string_view exception_class_name(ExceptionClass exception) noexcept {
  switch (exception) {
    case ExceptionClass::ValueError: return "ValueError";
    case ExceptionClass::RuntimeError: return "RuntimeError";
    case ExceptionClass::TypeError: return "TypeError";
    case ExceptionClass::SystemError: return "SystemError";
    case ExceptionClass::OverflowError: return "OverflowError";
    case ExceptionClass::KeyboardInterrupt: return "KeyboardInterrupt";
    // Pending has no class name of its own, so it falls through to the generic Exception.
    case ExceptionClass::Pending: break;
  }
  return "Exception";
}

}  // namespace velmora_python
