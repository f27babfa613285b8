#include "velmora_core/settings.hpp"

#include <cstdlib>

#include "velmora_core/text.hpp"

namespace velmora_core::settings {
namespace {

const char* raw(std::string_view name) {
  const std::string key(name);
  return std::getenv(key.c_str());
}

// The value read by `parse`, or nullopt when there is no value or it does not parse.
template <class T>
std::optional<T> parsed(const std::optional<std::string>& value,
                        tl::expected<T, text::ParseNumberError> (*parse)(std::string_view)) {
  if (!value) return std::nullopt;
  auto number = parse(*value);
  if (!number) return std::nullopt;
  return *number;
}

}  // namespace

bool is_set(std::string_view name) { return raw(name) != nullptr; }

std::optional<std::string> text_even_empty(std::string_view name) {
  const char* value = raw(name);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> text(std::string_view name) {
  auto value = text_even_empty(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> trimmed(std::string_view name) {
  auto value = text_even_empty(name);
  if (!value) return std::nullopt;
  return std::string(text::trim(*value));
}

std::optional<std::string> trimmed_nonempty(std::string_view name) {
  auto value = trimmed(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool flag(std::string_view name, bool default_value) {
  auto value = text_even_empty(name);
  if (!value) return default_value;
  return text::parse_bool_word(*value).value_or(default_value);
}

bool flag_true_words(std::string_view name, bool unset_value) {
  auto value = text_even_empty(name);
  if (!value) return unset_value;
  return text::parse_bool_word(*value).value_or(false);
}

std::optional<std::uint64_t> unsigned_decimal(std::string_view name) {
  return parsed(text_even_empty(name), text::parse_u64);
}

std::optional<std::uint32_t> unsigned_decimal_u32(std::string_view name) {
  return parsed(text_even_empty(name), text::parse_u32);
}

std::optional<std::uint64_t> unsigned_decimal_trimmed(std::string_view name) {
  return parsed(trimmed(name), text::parse_u64);
}

std::optional<std::uint32_t> unsigned_decimal_u32_trimmed(std::string_view name) {
  return parsed(trimmed(name), text::parse_u32);
}

std::optional<double> real(std::string_view name, Trim trim) {
  return parsed(trim == Trim::Yes ? trimmed(name) : text_even_empty(name), text::parse_f64);
}

std::optional<float> real32(std::string_view name, Trim trim) {
  return parsed(trim == Trim::Yes ? trimmed(name) : text_even_empty(name), text::parse_f32);
}

}  // namespace velmora_core::settings
