#pragma once
// Model and source names given by a caller, read into identifiers; unknown names are a
// ValueError carrying core's text.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_python {

// A model slug or alias (trimmed, any case); unknown names are a ValueError
// "unknown model '{}'".
tl::expected<velmora_core::ModelId, ModuleError> parse_model(std::string_view text);

// An absent source gives none; otherwise a source slug, unknown names a ValueError
// "unknown source '{}'".
tl::expected<std::optional<velmora_core::SourceId>, ModuleError> parse_optional_source(
    const std::optional<std::string>& text);

}  // namespace velmora_python
