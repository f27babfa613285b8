#include "capabilities.hpp"

#include "not_available.hpp"

namespace velmora_python {

tl::expected<std::string, ModuleError> agent_capabilities_json_impl() {
  return tl::unexpected(
      ModuleError::runtime_error(not_available_message("agent_capabilities_json", "product catalogues")));
}

}  // namespace velmora_python
