/*
 * Turns caller-given model and source texts into core identifiers, and wraps any core parse
 * failure as a ValueError whose message is core's own error text.
 */
#include "model_args.hpp"

#include "velmora_core/error.hpp"

namespace velmora_python {

tl::expected<velmora_core::ModelId, ModuleError> parse_model(std::string_view text) {
  auto model = velmora_core::parse_model_id(text);
  if (!model) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(model.error())));
  return *model;
}

tl::expected<std::optional<velmora_core::SourceId>, ModuleError> parse_optional_source(
    const std::optional<std::string>& text) {
  // An absent source succeeds with no identifier rather than failing.
  if (!text) return std::optional<velmora_core::SourceId>();
  auto source = velmora_core::parse_source_id(*text);
  if (!source) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(source.error())));
  return std::optional<velmora_core::SourceId>(*source);
}

}  // namespace velmora_python
