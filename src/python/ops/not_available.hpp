#pragma once
// Work that this build does not have yet. A module function or command whose work is missing
// binds or reads its arguments as usual and then fails with
//   "{name} is not available yet: this build has no {feature}"
// (RuntimeError from Python, exit code 2 from the command line). The features are named once
// here; a family that lands removes its own use.

#include <string>
#include <string_view>

#include "messages.hpp"

namespace velmora_python {

inline std::string not_available_message(std::string_view name, std::string_view feature) {
  return ops_message<OpsMessage::NotAvailable>(name, feature).text;
}

}  // namespace velmora_python
