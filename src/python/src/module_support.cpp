#include "module_support.hpp"

#include "velmora_core/error.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json_ids.hpp"

namespace velmora_python {

namespace json = velmora_core::json;

ModuleError json_error_to_runtime_error(const json::Error& error) {
  return ModuleError::runtime_error(error.to_string());
}

ModuleResult json_text_result(const tl::expected<std::string, json::Error>& text) {
  if (!text) return tl::unexpected(json_error_to_runtime_error(text.error()));
  return text_result(*text);
}

tl::expected<std::string, json::Error> write_download_candidates(
    const std::vector<velmora_core::ResolvedUrl>& candidates) {
  return json::write_text(candidates);
}

}  // namespace velmora_python
