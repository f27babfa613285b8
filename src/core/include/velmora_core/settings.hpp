#pragma once
// Environment settings, read at the moment of use (nothing is cached). The general rule:
// unset or empty values give the caller's default. Variables whose value is not valid UTF-8
// count as unset ("not valid Unicode"). Each reader states whether it trims.
//
// A value that is set but not of the setting's form (a word for a number, 0 for a count of
// workers, a style no table holds) is not used: the caller's default is, and the setting is named
// on standard error with the value used, once per process for each variable and value:
//   "velmora: setting 'VELMORA_RENDER_THREADS' is 'abc', not a whole number of at least 1; the default
//   (half the processors) is used"
// The checked readers below (whole_number, finite_number, clamped_number, flag, flag_true_words)
// name such values themselves; a reader of a word of its own calls name_invalid.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_core::settings {

enum class Trim { No, Yes };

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
// Unset or empty gives `default_value`; any other value is named and gives `default_value`.
bool flag(std::string_view name, bool default_value);

// Boolean that is true only for the true words; set to anything else gives false (a value that
// is no boolean word is named), unset gives `unset_value`.
bool flag_true_words(std::string_view name, bool unset_value);

// Names a setting that is set but not valid, once per process for each variable and value:
// "velmora: setting '{name}' is '{value}', not {accepted}; {used} is used" on standard error.
void name_invalid(std::string_view name, std::string_view value, std::string_view accepted, std::string_view used);

// The form a whole number from `min` to `max` takes: "a whole number from {min} to {max}", or
// "a whole number of at least {min}" when `max` is only the width of the number kept (4294967295
// or more: the largest u32, i64 and u64).
std::string whole_number_form(std::uint64_t min, std::uint64_t max);

// A whole number from `min` to `max` (digits with one optional leading '+'), trimmed first as
// every checked reader and the flags are (" 4" is 4). Unset or empty gives nullopt; any other
// value outside the form is named (with `used`, the words for the caller's default) and gives
// nullopt.
std::optional<std::uint64_t> whole_number(std::string_view name, std::uint64_t min, std::uint64_t max,
                                          std::string_view used);

// The same for a setting whose larger values are held at `max`: a whole number above it (one
// past what 64 bits hold too) is named with `max` as the value used and gives `max`. Every
// naming gives the one range, "a whole number from {min} to {max}", whichever end the value
// missed.
std::optional<std::uint64_t> held_whole_number(std::string_view name, std::uint64_t min, std::uint64_t max,
                                               std::string_view used);

// A finite number from `min` to `max` (both taken), as `real` reads it. Unset or empty gives
// nullopt; a value that does not parse, is not finite or lies outside is named (with `used`)
// and gives nullopt.
std::optional<double> finite_number(std::string_view name, double min, double max, std::string_view used,
                                    Trim trim = Trim::Yes);

// A finite number above `above` kept within `min`..`max`: a value outside those is named with the
// end it is held at and gives that end; one that does not parse, is NaN or is not above `above`
// is named (with `used`) and gives nullopt. An infinity is held at its end when `above` is minus
// infinity (every number taken), else refused as NaN is. Unset or empty gives nullopt. Both
// namings give the form "a finite number from {min} to {max}".
std::optional<double> clamped_number(std::string_view name, double above, double min, double max, std::string_view used,
                                     Trim trim = Trim::Yes);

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
std::optional<double> real(std::string_view name, Trim trim = Trim::Yes);
std::optional<float> real32(std::string_view name, Trim trim = Trim::Yes);

}  // namespace velmora_core::settings
