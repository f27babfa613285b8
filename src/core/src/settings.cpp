/*
 * Reads settings from environment variables and turns them into typed values. The readers fetch
 * the raw text, drop it when it is not valid UTF-8, optionally trim it, then parse it with the
 * text module's number and boolean parsers. Range-checked readers report a rejected or held value
 * on standard error through name_invalid, once per variable and value, naming the value used
 * instead. Callers get nullopt when their own fallback applies, or the held value. The plain
 * readers at the end report nothing and give nullopt on any failure.
 */
#include "velmora_core/settings.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "velmora_core/text.hpp"

namespace velmora_core::settings {
namespace {

// getenv needs a NUL-terminated name, which a string_view does not guarantee, hence the copy.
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

// parse_bool_word accepts these words in any ASCII case and with surrounding whitespace.
constexpr std::string_view kBooleanWords = "one of 1, true, yes, on, 0, false, no, off";

// The value to judge: the raw value (trimmed when asked), or nullopt when unset or empty.
std::optional<std::string> given(std::string_view name, Trim trim) {
  auto value = trim == Trim::Yes ? trimmed(name) : text_even_empty(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

void name_invalid(std::string_view name, std::string_view value, std::string_view accepted, std::string_view used) {
  // Once per process for each variable and value: the readers run at every use.
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> named;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // The lock covers only the seen-set insertion; a repeat of the same name and value returns
    // here, and the write below runs unlocked.
    if (!named.emplace(std::string(name), std::string(value)).second) return;
  }
  // Produces e.g. "velmora: setting 'X' is 'abc', not a whole number from 1 to 8; 4 is used".
  std::string line = "velmora: setting '";
  line += name;
  line += "' is '";
  line += value;
  line += "', not ";
  line += accepted;
  line += "; ";
  line += used;
  line += " is used\n";
  // Standard error is the last resort: a failed write has nowhere to go.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

// E.g. (1, 8) gives "a whole number from 1 to 8", while (1, UINT64_MAX) gives "a whole number of
// at least 1".
std::string whole_number_form(std::uint64_t min, std::uint64_t max) {
  // An upper end that is only the width of the number kept (32 bits and more) is no end a user
  // writes: the setting takes any whole number from its least.
  if (max >= std::numeric_limits<std::uint32_t>::max()) return "a whole number of at least " + std::to_string(min);
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::optional<std::uint64_t> whole_number(std::string_view name, std::uint64_t min, std::uint64_t max,
                                          std::string_view used) {
  const auto value = given(name, Trim::Yes);
  if (!value) return std::nullopt;
  const auto number = text::parse_u64(*value);
  if (number && *number >= min && *number <= max) return *number;
  // The report quotes the untrimmed text; nullopt leaves the caller's fallback, named by `used`.
  name_invalid(name, *text_even_empty(name), whole_number_form(min, max), used);
  return std::nullopt;
}

// A value above max is held at max. With min 1 and max 64: "100" and a 30-digit number both give
// 64 and report 64 as used; "0" and "abc" give nullopt and report `used`.
std::optional<std::uint64_t> held_whole_number(std::string_view name, std::uint64_t min, std::uint64_t max,
                                               std::string_view used) {
  const auto value = given(name, Trim::Yes);
  if (!value) return std::nullopt;
  const auto number = text::parse_u64(*value);
  if (number && *number >= min && *number <= max) return *number;
  // Too many digits to read is above the largest value too.
  const bool above = number ? *number > max : number.error() == text::ParseNumberError::PosOverflow;
  if (above) {
    name_invalid(name, *text_even_empty(name), whole_number_form(min, max), std::to_string(max));
    return max;
  }
  name_invalid(name, *text_even_empty(name), whole_number_form(min, max), used);
  return std::nullopt;
}

namespace {
std::string number_range_form(double min, double max) {
  return "a finite number from " + text::format_float(min) + " to " + text::format_float(max);
}
}  // namespace

std::optional<double> finite_number(std::string_view name, double min, double max, std::string_view used, Trim trim) {
  const auto value = given(name, trim);
  if (!value) return std::nullopt;
  const auto number = text::parse_f64(*value);
  // NaN, infinities and values outside [min, max] are all refused and reported.
  if (number && std::isfinite(*number) && *number >= min && *number <= max) return *number;
  name_invalid(name, *text_even_empty(name), number_range_form(min, max), used);
  return std::nullopt;
}

// `above` is an exclusive floor for accepting at all; accepted values outside [min, max] are held
// at the nearer end. With above 0, min 0.1, max 10: "0.05" gives 0.1, "20" gives 10, "0" and "-1"
// give nullopt. Passing negative infinity accepts everything but NaN, so "inf" is held at max and
// "-inf" at min.
std::optional<double> clamped_number(std::string_view name, double above, double min, double max, std::string_view used,
                                     Trim trim) {
  const auto value = given(name, trim);
  if (!value) return std::nullopt;
  const auto number = text::parse_f64(*value);
  // An infinity is held at its end when every number is taken, refused when some are not.
  const bool takes_infinities = std::isinf(above) && above < 0;
  if (!number || std::isnan(*number) || (!takes_infinities && (std::isinf(*number) || !(*number > above)))) {
    name_invalid(name, *text_even_empty(name), number_range_form(min, max), used);
    return std::nullopt;
  }
  if (*number >= min && *number <= max) return *number;
  const double held = *number < min ? min : max;
  name_invalid(name, *text_even_empty(name), number_range_form(min, max), text::format_float(held));
  return held;
}

// True even for an empty value or one that is not valid UTF-8.
bool is_set(std::string_view name) { return raw(name) != nullptr; }

// Invalid UTF-8 is treated like an unset variable; an empty value is kept.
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

// May return an empty string for a blank value.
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

// Unset or unrecognised values give default_value; only non-blank unrecognised text is reported,
// so an empty or whitespace-only value falls back silently.
bool flag(std::string_view name, bool default_value) {
  auto value = text_even_empty(name);
  if (!value) return default_value;
  const auto word = text::parse_bool_word(*value);
  if (!word && !text::trim(*value).empty()) name_invalid(name, *value, kBooleanWords, default_value ? "true" : "false");
  return word.value_or(default_value);
}

// A set value that is not a recognised word gives false, even when empty; unset_value applies only
// when the variable is absent.
bool flag_true_words(std::string_view name, bool unset_value) {
  auto value = text_even_empty(name);
  if (!value) return unset_value;
  const auto word = text::parse_bool_word(*value);
  if (!word && !text::trim(*value).empty()) name_invalid(name, *value, kBooleanWords, "false");
  return word.value_or(false);
}

// Untrimmed, so " 5" fails here but passes the trimmed readers.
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
