#pragma once
// Environment settings, read at the moment of use (nothing is cached). The general rule:
// unset, empty or unparsable values give the caller's default. Variables whose value is not
// valid UTF-8 count as unset ("not valid Unicode"). Each reader states whether it trims.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_core::settings {

// The raw value when the variable is set and valid UTF-8, even when empty.
std::optional<std::string> text_even_empty(std::string_view name);

// The raw value when set, valid UTF-8 and not empty.
std::optional<std::string> text(std::string_view name);

// The value trimmed of Unicode white space when set and valid UTF-8 (may be empty).
std::optional<std::string> trimmed(std::string_view name);

// The value trimmed, when that is not empty.
std::optional<std::string> trimmed_nonempty(std::string_view name);

// True when the variable is set at all (valid UTF-8 or not).
bool is_set(std::string_view name);

// Boolean: "1", "true", "yes", "on" / "0", "false", "no", "off", trimmed, any ASCII case.
// Unset or any other value gives `default_value`.
bool flag(std::string_view name, bool default_value);

// Boolean that is true only for the true words; set to anything else gives false, unset
// gives `unset_value`.
bool flag_true_words(std::string_view name, bool unset_value);

// Unsigned decimal numbers read WITHOUT trimming: digits with one optional leading '+'.
// Unset, empty, unparsable or out of range gives nullopt (0 is returned as 0: callers that
// treat 0 as "default" test for it).
std::optional<std::uint64_t> unsigned_decimal(std::string_view name);
std::optional<std::uint32_t> unsigned_decimal_u32(std::string_view name);

// The same numbers read after trimming.
std::optional<std::uint64_t> unsigned_decimal_trimmed(std::string_view name);
std::optional<std::uint32_t> unsigned_decimal_u32_trimmed(std::string_view name);

// Floating numbers (decimal, exponent, "inf", "nan"), optionally trimmed first. Unset, empty
// or unparsable gives nullopt; non-finite values are returned as read (callers filter).
enum class Trim { No, Yes };
std::optional<double> real(std::string_view name, Trim trim = Trim::Yes);
std::optional<float> real32(std::string_view name, Trim trim = Trim::Yes);

}  // namespace velmora_core::settings
