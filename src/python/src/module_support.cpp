#include "module_support.hpp"

#include "velmora_core/error.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json_ids.hpp"

namespace velmora_python {

namespace json = velmora_core::json;

tl::expected<velmora_core::ModelId, ModuleError> parse_model(std::string_view text) {
  auto model = velmora_core::parse_model_id(text);
  if (!model) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(model.error())));
  return *model;
}

tl::expected<std::optional<velmora_core::SourceId>, ModuleError> parse_optional_source(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<velmora_core::SourceId>();
  auto source = velmora_core::parse_source_id(*text);
  if (!source) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(source.error())));
  return std::optional<velmora_core::SourceId>(*source);
}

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
