#pragma once
// Exact text helpers: every message, file name and JSON number that the system prints goes
// through these functions so the same value always reads the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmora_core::text {

// ---- Floating-point numbers -------------------------------------------------------------
// All forms use the shortest digit string that reads back to the same value.

// Message form: plain decimal notation (never an exponent), no ".0" on whole values,
// "NaN", "inf" and "-inf" for the non-finite values. 1.0 -> "1", 0.1 -> "0.1",
// 1e20 -> "100000000000000000000", -0.0 -> "-0".
std::string format_float(double value);
std::string format_float(float value);

// Message form with a fixed number of decimals (rounded half to even on the exact binary
// value, as printf does). Non-finite values as in format_float.
std::string format_float_fixed(double value, int decimals);

// Debug form: ".0" on whole values, an exponent below 1e-4 and from 1e16 on
// (1.0 -> "1.0", 1e16 -> "1e16", 1.5e-5 -> "1.5e-5"), "NaN", "inf", "-inf".
std::string format_float_debug(double value);
std::string format_float_debug(float value);

// JSON form: ".0" on whole values, an exponent only for very large or small magnitudes
// (1.0 -> "1.0", 1e16 -> "1e16", 1e15 -> "1000000000000000.0", 1e-7 -> "1e-7",
// 0.0001 -> "0.0001"); non-finite values give "null".
std::string format_float_json(double value);
std::string format_float_json(float value);

// ---- Integers ---------------------------------------------------------------------------

// Decimal text of `value` with at least `width` digits, zero-padded on the left
// (zero_pad(7, 3) == "007"; a minus sign precedes the padded digits).
std::string zero_pad(std::int64_t value, int width);

// Decimal text of a 128-bit unsigned count (millisecond durations).
std::string format_u128(unsigned __int128 value);

// ---- White space and case ---------------------------------------------------------------

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point) noexcept;
// Trims leading and trailing Unicode White_Space from UTF-8 text (invalid bytes are kept).
std::string_view trim(std::string_view text) noexcept;
std::string_view trim_start(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
// Trims only the four JSON/ASCII blanks: space, tab, line feed, carriage return.
std::string_view trim_ascii_blanks(std::string_view text) noexcept;

// ASCII-only case mapping: other bytes are copied unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept;

// The boolean spellings of settings and options, after trimming and ASCII lower-casing:
// "1", "true", "yes", "on" -> true; "0", "false", "no", "off" -> false; else nullopt.
std::optional<bool> parse_bool_word(std::string_view text);

// ---- UTF-8 ------------------------------------------------------------------------------

bool is_valid_utf8(std::string_view text) noexcept;
// Decodes one UTF-8 sequence at byte `i` (which must be inside `text`): returns the code point
// and advances `i` past it, or returns nullopt and leaves `i` when the bytes there are not a
// valid sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& i);
// Appends the UTF-8 encoding of a code point (must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

// Texts joined as a sentence lists them: "a", "a and b", "a, b and c"; "" for none.
std::string and_list(std::span<const std::string_view> texts);

// Debug-quoted text: the text between double quotes with \" \\ \n \r \t \0 escaped and other
// control characters written as \u{hex}. Used by messages that quote a received value.
std::string quote_debug(std::string_view text);

// ---- Number parsing with the system's own messages --------------------------------------

enum class ParseNumberError {
  Empty,         // "cannot parse integer from empty string"
  InvalidDigit,  // "invalid digit found in string"
  PosOverflow,   // "number too large to fit in target type"
  NegOverflow,   // "number too small to fit in target type"
  EmptyFloat,    // "cannot parse float from empty string"
  InvalidFloat,  // "invalid float literal"
};
std::string to_string(ParseNumberError error);

// Strict decimal integers: an optional single leading '+' (or '-' for signed types), then
// ASCII digits only; no white space. "+" or "-" alone is an invalid digit.
tl::expected<std::uint64_t, ParseNumberError> parse_u64(std::string_view text);
tl::expected<std::uint32_t, ParseNumberError> parse_u32(std::string_view text);
tl::expected<std::uint16_t, ParseNumberError> parse_u16(std::string_view text);
tl::expected<std::uint8_t, ParseNumberError> parse_u8(std::string_view text);
tl::expected<std::int64_t, ParseNumberError> parse_i64(std::string_view text);
tl::expected<std::int32_t, ParseNumberError> parse_i32(std::string_view text);
tl::expected<unsigned __int128, ParseNumberError> parse_u128(std::string_view text);

// A whole number written with a zero fraction ("6.0", "-3.00", as other writers put whole
// floats): the text before the point, for a whole-number reader to read; any other text as it
// is (no point, nothing before or after the point, an exponent or a nonzero digit after it).
// The one rule by which the JSON reader's whole-number members and the command line's
// whole-number options take such numbers.
std::string_view without_zero_fraction(std::string_view text) noexcept;
// The text a whole-number reader reads for `text`: without_zero_fraction's, with a negative zero
// ("-0", "-0.0", "-00") read as "0". The JSON reader's whole-number members and the command
// line's whole-number options both read through it.
std::string_view whole_number_text(std::string_view text) noexcept;

// Strict decimal floats: optional sign, digits with an optional '.' (".5" and "5." both
// read), optional exponent; also "inf", "infinity" and "nan" in any case. No white space,
// no hexadecimal. Values beyond the range give +-inf; the nearest value is taken.
tl::expected<double, ParseNumberError> parse_f64(std::string_view text);
tl::expected<float, ParseNumberError> parse_f32(std::string_view text);

}  // namespace velmora_core::text
