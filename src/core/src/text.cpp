/*
 * Text helpers for the core: float formatting in display, debug, JSON and fixed layouts; integer
 * and float parsing that returns a ParseNumberError instead of throwing; UTF-8 decoding,
 * validation and encoding; whitespace trimming; ASCII case handling; and escaped quoting. The
 * three shortest-form float layouts start from the same ShortestDigits split of std::to_chars
 * output and differ only in when they pad, add ".0" or switch to exponent notation. decode_utf8 is
 * the one decoder behind validation, trimming and quoting, so its rules for a valid sequence hold
 * for all of them.
 */
#include "velmora_core/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace velmora_core::text {
namespace {

// Shortest round-trip decimal digits of a finite value: value = 0.d1d2d3... x 10^point
// (so `point` digits stand before the decimal point).
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading zeros except the single "0" of zero
  // E.g. 123.45 gives digits "12345" and point 3; 0.001 gives digits "1" and point -2.
  int point = 0;
};

template <class F>
ShortestDigits shortest_digits(F value) {
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back to the same value,
  // e.g. 123.45 as "1.2345e+02".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  ShortestDigits out;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    out.negative = true;
    ++i;
  }
  while (i < s.size() && s[i] != 'e') {
    if (s[i] != '.') out.digits.push_back(s[i]);
    ++i;
  }
  int exponent = 0;
  if (i < s.size()) {
    std::string_view e = s.substr(i + 1);
    // from_chars refuses a leading '+', so it is dropped; a negative exponent parses as is.
    if (!e.empty() && e[0] == '+') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exponent);
  }
  // In d.ddd e X the point sits X+1 digits in, so exponent 2 gives point 3.
  out.point = exponent + 1;
  return out;
}

std::string plain_from_digits(const ShortestDigits& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int len = static_cast<int>(d.digits.size());
  // Digits "1" with point -2 give "0.001"; with point 3 the next branch pads to "100"; digits
  // "12345" with point 3 split to "123.45".
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= len) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - len), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(d.point), std::string::npos);
  }
  return out;
}

// Digits "12345" with point 3 give "1.2345e2": no plus sign and no exponent padding.
std::string exponent_from_digits(const ShortestDigits& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1, std::string::npos);
  }
  out.push_back('e');
  out += std::to_string(d.point - 1);
  return out;
}

template <class F>
std::string non_finite(F value) {
  // NaN is tested first because it compares false against zero.
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string display(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  // Never switches to exponent form, so 1e20 prints as 21 digits.
  return plain_from_digits(shortest_digits(value));
}

template <class F>
std::string debug(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  const F magnitude = std::fabs(value);
  ShortestDigits d = shortest_digits(value);
  // Zero stays plain; magnitudes below 1e-4 or from 1e16 up use exponent form, e.g. 1e-5 gives
  // "1e-5".
  if (value != 0 && (magnitude < F(1e-4) || magnitude >= F(1e16))) return exponent_from_digits(d);
  std::string out = plain_from_digits(d);
  // Whole results gain ".0", so 3 gives "3.0" and 0 gives "0.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// The JSON layout: `limit` digits before the point at most, `small` the lowest point.
template <class F>
std::string json_form(F value, int limit, int small) {
  // JSON has no literal for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  ShortestDigits d = shortest_digits(value);
  const int len = static_cast<int>(d.digits.size());
  const int kk = d.point;
  // k is how many zeros the digits need before the point; k >= 0 means a whole number.
  const int k = kk - len;
  // Traced with limit 16 and small -5: 100 gives "100.0", 1.5 gives "1.5", 0.001 (point -2) gives
  // "0.001", 1e-7 (point -6) gives "1e-7", and 1e17 (point 18) gives "1e17".
  if (0 <= k && kk <= limit) {
    std::string out = plain_from_digits(d);
    return out + ".0";
  }
  if ((0 < kk && kk <= limit) || (small < kk && kk <= 0)) return plain_from_digits(d);
  return exponent_from_digits(d);
}

void push_hex_escape(std::string& out, unsigned code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  out += buf;
}

template <class U>
tl::expected<U, ParseNumberError> parse_unsigned(std::string_view text) {
  if (text.empty()) return tl::unexpected(ParseNumberError::Empty);
  // A lone "+" is InvalidDigit, not Empty; a '-' is never accepted.
  if (text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty()) return tl::unexpected(ParseNumberError::InvalidDigit);
  }
  U value = 0;
  // All characters are checked before any arithmetic, so "99999999999999999999x" reports
  // InvalidDigit rather than PosOverflow.
  for (char c : text) {
    if (c < '0' || c > '9') return tl::unexpected(ParseNumberError::InvalidDigit);
  }
  for (char c : text) {
    const U digit = static_cast<U>(c - '0');
    // value * 10 + digit fits exactly when value <= (max - digit) / 10. For uint8 "256": value 25,
    // digit 6, (255 - 6) / 10 = 24, so it overflows; "255" passes with (255 - 5) / 10 = 25.
    if (value > (std::numeric_limits<U>::max() - digit) / 10) return tl::unexpected(ParseNumberError::PosOverflow);
    value = static_cast<U>(value * 10 + digit);
  }
  return value;
}

template <class S>
tl::expected<S, ParseNumberError> parse_signed(std::string_view text) {
  if (text.empty()) return tl::unexpected(ParseNumberError::Empty);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return tl::unexpected(ParseNumberError::InvalidDigit);
  }
  for (char c : text) {
    if (c < '0' || c > '9') return tl::unexpected(ParseNumberError::InvalidDigit);
  }
  using U = std::make_unsigned_t<S>;
  // A negative number may reach one past max, so "-2147483648" parses for int32 while "2147483648"
  // is PosOverflow.
  const U limit =
      negative ? static_cast<U>(std::numeric_limits<S>::max()) + 1u : static_cast<U>(std::numeric_limits<S>::max());
  U value = 0;
  for (char c : text) {
    const U digit = static_cast<U>(c - '0');
    if (value > (limit - digit) / 10)
      return tl::unexpected(negative ? ParseNumberError::NegOverflow : ParseNumberError::PosOverflow);
    value = static_cast<U>(value * 10 + digit);
  }
  // Negating in the unsigned type before converting reaches the minimum without signed overflow.
  if (negative) return static_cast<S>(0 - value);
  return static_cast<S>(value);
}

// Checks the float grammar; returns the text to hand to the converter (sign kept, '+' gone).
std::optional<std::string> float_literal(std::string_view text, bool& special, double& special_value) {
  special = false;
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string lower = ascii_lower(body);
  if (lower == "inf" || lower == "infinity") {
    special = true;
    special_value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return std::string();
  }
  if (lower == "nan") {
    special = true;
    special_value = std::numeric_limits<double>::quiet_NaN();
    return std::string();
  }
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  std::string out;
  // from_chars refuses a leading '+', which is why only '-' is put back.
  if (negative) out.push_back('-');
  out.append(body);
  return out;
}

template <class F>
tl::expected<F, ParseNumberError> parse_float(std::string_view text) {
  if (text.empty()) return tl::unexpected(ParseNumberError::EmptyFloat);
  bool special = false;
  double special_value = 0;
  auto literal = float_literal(text, special, special_value);
  if (!literal) return tl::unexpected(ParseNumberError::InvalidFloat);
  // Specials are built as double and narrowed, which keeps infinities and NaN for float.
  if (special) return static_cast<F>(special_value);
  F value{};
  auto res = std::from_chars(literal->data(), literal->data() + literal->size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow rounds to infinity, underflow to zero (or the nearest subnormal).
    if constexpr (std::is_same_v<F, float>)
      return std::strtof(literal->c_str(), nullptr);
    else
      return std::strtod(literal->c_str(), nullptr);
  }
  if (res.ec != std::errc() || res.ptr != literal->data() + literal->size())
    return tl::unexpected(ParseNumberError::InvalidFloat);
  return value;
}

}  // namespace

// Requires i < s.size(), since s[i] is read unchecked. On success i moves past the sequence; on
// failure i is left as it was.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
    // A two-byte lead with payload below 2 could only encode a value under 0x80.
    if (cp < 2) return std::nullopt;  // overlong
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // The last continuation byte sits at i + n, so a sequence cut off by the end of s fails.
  if (i + static_cast<std::size_t>(n) >= s.size()) return std::nullopt;
  for (int j = 1; j <= n; ++j) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(j)]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values past U+10FFFF, and UTF-16 surrogate
  // halves.
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

std::string format_float(double value) { return display(value); }
std::string format_float(float value) { return display(value); }
std::string format_float_debug(double value) { return debug(value); }
std::string format_float_debug(float value) { return debug(value); }
std::string format_float_json(double value) { return json_form(value, 16, -5); }
std::string format_float_json(float value) { return json_form(value, 13, -6); }

// Clamping decimals keeps output inside buf: the largest double has 309 integer digits, so even
// with 340 decimals, sign and point the text stays under 720 bytes. A negative snprintf result
// gives an empty string.
std::string format_float_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 340) decimals = 340;
  char buf[720];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Width pads the digits only and the sign goes outside, so (-5, 3) gives "-005"; the unsigned
// negation also covers INT64_MIN.
std::string zero_pad(std::int64_t value, int width) {
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string format_u128(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value > 0) {
    // Digits come out least significant first, so each is inserted at the front.
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Stops at the first non-whitespace code point or at any invalid byte, which stays in the result.
std::string_view trim_start(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    auto cp = decode_utf8(text, next);
    if (!cp || !is_unicode_whitespace(*cp)) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t probe = start;
    auto cp = decode_utf8(text.substr(0, end), probe);
    if (!cp || probe != end || !is_unicode_whitespace(*cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

std::string_view trim_ascii_blanks(std::string_view text) noexcept {
  // Only space, tab, LF and CR; other blanks such as form feed stay.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Only A to Z change; other bytes, including UTF-8 multibyte sequences, stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<bool> parse_bool_word(std::string_view text) {
  // Trimming and lowercasing first make " YES " true; anything else, including empty text, gives
  // nullopt.
  const std::string word = ascii_lower(trim(text));
  if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
  if (word == "0" || word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

// Empty text counts as valid.
bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!decode_utf8(text, i)) return false;
  }
  return true;
}

// No range check: the caller must pass a valid scalar value; anything from 0x10000 up gets four
// bytes.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Gives "a", "a and b", "a, b and c", with no comma before "and"; an empty span gives "".
std::string and_list(std::span<const std::string_view> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    auto cp = decode_utf8(text, next);
    if (!cp) {
      out += "\\u{fffd}";
      ++i;
      continue;
    }
    switch (*cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (*cp < 0x20 || *cp == 0x7F)
          push_hex_escape(out, static_cast<unsigned>(*cp));
        else
          out.append(text.substr(i, next - i));
    }
    i = next;
  }
  out += "\"";
  return out;
}

std::string to_string(ParseNumberError error) {
  switch (error) {
    case ParseNumberError::Empty: return "cannot parse integer from empty string";
    case ParseNumberError::InvalidDigit: return "invalid digit found in string";
    case ParseNumberError::PosOverflow: return "number too large to fit in target type";
    case ParseNumberError::NegOverflow: return "number too small to fit in target type";
    case ParseNumberError::EmptyFloat: return "cannot parse float from empty string";
    case ParseNumberError::InvalidFloat: return "invalid float literal";
  }
  return "invalid number";
}

tl::expected<std::uint64_t, ParseNumberError> parse_u64(std::string_view t) { return parse_unsigned<std::uint64_t>(t); }
tl::expected<std::uint32_t, ParseNumberError> parse_u32(std::string_view t) { return parse_unsigned<std::uint32_t>(t); }
tl::expected<std::uint16_t, ParseNumberError> parse_u16(std::string_view t) { return parse_unsigned<std::uint16_t>(t); }
tl::expected<std::uint8_t, ParseNumberError> parse_u8(std::string_view t) { return parse_unsigned<std::uint8_t>(t); }
tl::expected<unsigned __int128, ParseNumberError> parse_u128(std::string_view t) {
  return parse_unsigned<unsigned __int128>(t);
}
tl::expected<std::int64_t, ParseNumberError> parse_i64(std::string_view t) { return parse_signed<std::int64_t>(t); }
tl::expected<std::int32_t, ParseNumberError> parse_i32(std::string_view t) { return parse_signed<std::int32_t>(t); }
// "12.000" gives "12"; "12.50", "12." and ".0" are returned unchanged.
std::string_view without_zero_fraction(std::string_view text) noexcept {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 == text.size()) return text;
  if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return text;
  return text.substr(0, point);
}

// Also turns negative zero into "0": "-0.00" becomes "-0" and then "0", and "-000" gives "0".
std::string_view whole_number_text(std::string_view text) noexcept {
  const std::string_view whole = without_zero_fraction(text);
  if (whole.size() > 1 && whole.front() == '-' && whole.find_first_not_of('0', 1) == std::string_view::npos) return "0";
  return whole;
}

tl::expected<double, ParseNumberError> parse_f64(std::string_view t) { return parse_float<double>(t); }
tl::expected<float, ParseNumberError> parse_f32(std::string_view t) { return parse_float<float>(t); }

}  // namespace velmora_core::text
