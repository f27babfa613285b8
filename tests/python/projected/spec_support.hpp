#pragma once
// Helpers of the spec reader tables: a reading's outcome as one text ("ok" or the whole
// message), and render specs built around one member under test.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_projected/error.hpp"

namespace projected_test {

template <class T>
std::string outcome(const tl::expected<T, velmora_projected::ProjectedError>& read) {
  return read ? std::string("ok") : velmora_projected::to_string(read.error());
}

// A render spec whose last member is `key` with the value `value`: the text, and the column
// where the value starts (0-based, so a column inside the value adds to it).
struct HeldSpec {
  std::string text;
  std::size_t value_start = 0;
};

inline HeldSpec render_spec_ending_with(std::string_view key, std::string_view value) {
  HeldSpec spec;
  spec.text = R"({"output_path": "o.png", "product_key": "k", "field_units": "u", )";
  if (key != "scale") spec.text += R"("scale": {"kind": "palette", "palette": "cape", "levels": [0]}, )";
  if (key != "projection") spec.text += R"("projection": {"map_proj": 6}, )";
  spec.text += "\"" + std::string(key) + "\": ";
  spec.value_start = spec.text.size();
  spec.text += std::string(value) + "}";
  return spec;
}

// A refusal that names its member has no position (velmora_core/json.hpp).
inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// "Invalid projected map render spec: {message} at line 1 column {column}", without the
// position for kNoPosition: the position stays only for a text that is no JSON.
inline std::string render_spec_error(std::string_view message, std::size_t column) {
  const std::string text = "Invalid projected map render spec: " + std::string(message);
  return column == kNoPosition ? text : text + " at line 1 column " + std::to_string(column);
}

// "Invalid projected map render spec: {message} in member '{member}'": a refusal of a spec that
// is JSON names the member it concerns in place of a position; none (nullptr) for the spec as a
// whole, or a message that names its member itself.
inline std::string render_spec_refusal(std::string_view message, const char* member = nullptr) {
  const std::string text = "Invalid projected map render spec: " + std::string(message);
  return member ? text + " in member '" + member + "'" : text;
}

}  // namespace projected_test
