#include "module_error.hpp"

namespace velmora_python {

std::string_view exception_class_name(ExceptionClass exception) noexcept {
  switch (exception) {
    case ExceptionClass::ValueError: return "ValueError";
    case ExceptionClass::RuntimeError: return "RuntimeError";
    case ExceptionClass::TypeError: return "TypeError";
    case ExceptionClass::SystemError: return "SystemError";
    case ExceptionClass::OverflowError: return "OverflowError";
    case ExceptionClass::Pending: break;
  }
  return "Exception";
}

}  // namespace velmora_python
