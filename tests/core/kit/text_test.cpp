/*
 * Tests the text helpers through tables of inputs and expected outputs. It covers three float
 * formatters, fixed-decimal and zero-padded numbers, Unicode and ASCII trimming, ASCII case,
 * boolean words, UTF-8 checks, and strict integer and float parsers with their error kinds. The
 * input is streamed into each expectation, so a failure names the row that caused it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora_core/text.hpp"

namespace text = velmora_core::text;

namespace {

// The expected output of the three float formatters for one value; a null message skips the plain
// formatter for that value.
struct FloatCase {
  double value;
  const char* message;
  const char* debug;
  const char* json;
};

// In these rows the message form writes plain digits and drops a trailing .0. Debug and JSON keep
// the .0 on whole numbers and switch to exponent form from 1e16 up. For small values, debug
// switches below 0.0001, while JSON keeps 0.000015 and 0.00001 plain and switches at 1e-6. JSON
// writes null for both infinities and NaN.
TEST(TextFloat, ThreeFormsOfDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {1.0, "1", "1.0", "1.0"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {0.1, "0.1", "0.1", "0.1"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {1e20, "100000000000000000000", "1e20", "1e20"},
      {1e16, "10000000000000000", "1e16", "1e16"},
      {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
      {123456.789, "123456.789", "123456.789", "123456.789"},
      {1e-7, "0.0000001", "1e-7", "1e-7"},
      {1.5e-5, "0.000015", "1.5e-5", "0.000015"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-5", "0.00001"},
      {0.000001, "0.000001", "1e-6", "1e-6"},
      {1.7976931348623157e308, nullptr, "1.7976931348623157e308", "1.7976931348623157e308"},
      {5e-324, nullptr, "5e-324", "5e-324"},
      {inf, "inf", "inf", "null"},
      {-inf, "-inf", "-inf", "null"},
      {std::nan(""), "NaN", "NaN", "null"},
  };
  for (const auto& c : cases) {
    // The largest double and the smallest denormal would take hundreds of plain digits, so their
    // message is null and is not checked.
    if (c.message) {
      EXPECT_EQ(text::format_float(c.value), c.message) << c.value;
    }
    EXPECT_EQ(text::format_float_debug(c.value), c.debug) << c.value;
    EXPECT_EQ(text::format_float_json(c.value), c.json) << c.value;
  }
}

// A float argument gets the shortest digits for single precision, so 0.1f prints 0.1, while the
// same value widened to double shows its extra binary digits. For floats, JSON switches to
// exponent form at 1e13 and at 1e-7.
TEST(TextFloat, SinglePrecisionUsesItsOwnShortestDigits) {
  EXPECT_EQ(text::format_float(0.1f), "0.1");
  EXPECT_EQ(text::format_float(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(text::format_float_json(0.1f), "0.1");
  EXPECT_EQ(text::format_float_json(1e13f), "1e13");
  EXPECT_EQ(text::format_float_json(1e12f), "1000000000000.0");
  EXPECT_EQ(text::format_float_json(1e-6f), "0.000001");
  EXPECT_EQ(text::format_float_json(1e-7f), "1e-7");
  EXPECT_EQ(text::format_float_debug(17.5f), "17.5");
}

// 2.345 to one decimal is 2.3. -0.04 rounds to zero but keeps its sign as -0.0, and an integer
// argument gets the full count of zeros.
TEST(TextFloat, FixedDecimals) {
  EXPECT_EQ(text::format_float_fixed(2.345, 1), "2.3");
  EXPECT_EQ(text::format_float_fixed(-0.04, 1), "-0.0");
  EXPECT_EQ(text::format_float_fixed(12, 2), "12.00");
}

// zero_pad pads the digits, not the sign, so -5 at width 3 is -005, and a longer number such as
// 1234 is not cut. format_u128 writes 2 to the 100th in full decimal.
TEST(TextIntegers, ZeroPadding) {
  EXPECT_EQ(text::zero_pad(7, 3), "007");
  EXPECT_EQ(text::zero_pad(123, 3), "123");
  EXPECT_EQ(text::zero_pad(1234, 3), "1234");
  EXPECT_EQ(text::zero_pad(-5, 3), "-005");
  EXPECT_EQ(text::zero_pad(0, 2), "00");
  EXPECT_EQ(text::format_u128(static_cast<unsigned __int128>(1) << 100), "1267650600228229401496703205376");
}

// trim removes Unicode White_Space from both ends, including no-break, ideographic and em spaces,
// the paragraph separator and U+0085, but not zero-width space. trim_ascii_blanks strips only
// ASCII blanks, so the no-break space stays once the final space is gone.
TEST(TextWhitespace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim("  a b \t\n"), "a b");
  EXPECT_EQ(text::trim("\u00a0\u3000x\u2029\u0085"), "x");
  EXPECT_EQ(text::trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(text::trim(""), "");
  EXPECT_EQ(text::trim(" \u2003 "), "");
  EXPECT_EQ(text::trim_start("  x "), "x ");
  EXPECT_EQ(text::trim_end("  x "), "  x");
  EXPECT_EQ(text::trim_ascii_blanks("\r\n x\u00a0 "), "x\u00a0");
}

// Only ASCII letters change case, so É is left as it is; equality ignoring case still needs equal
// lengths.
TEST(TextCase, AsciiOnly) {
  EXPECT_EQ(text::ascii_lower("HRRR-Ak \u00c9"), "hrrr-ak \u00c9");
  EXPECT_EQ(text::ascii_upper("conus"), "CONUS");
  EXPECT_TRUE(text::equals_ignore_ascii_case("HrRr", "hrrr"));
  EXPECT_FALSE(text::equals_ignore_ascii_case("hrrr", "hrr"));
}

// The accepted words are 1, true, yes, on, 0, false, no and off, trimmed and in any case; y, other
// words and the empty text give none.
TEST(TextBool, Spellings) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"1", true},         {" TRUE ", true},          {"Yes", true},      {"on", true},
      {"0", false},        {"false", false},          {" No", false},     {"OFF", false},
      {"y", std::nullopt}, {"enabled", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(text::parse_bool_word(word), expected) << word;
}

TEST(TextUtf8, ValidityAndDebugQuoting) {
  EXPECT_TRUE(text::is_valid_utf8("plain \u00e9 \U0001F600"));
  EXPECT_FALSE(text::is_valid_utf8("\xff"));
  EXPECT_FALSE(text::is_valid_utf8("\xc3"));
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(text::quote_debug("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

// The parsers take an optional plus sign but no spaces, and the unsigned ones take no minus. A
// lone plus counts as an invalid digit, and one past a type's limit reports positive or negative
// overflow.
TEST(TextParse, Integers) {
  EXPECT_EQ(text::parse_u64("42").value(), 42u);
  EXPECT_EQ(text::parse_u64("+42").value(), 42u);
  EXPECT_EQ(text::parse_u64("18446744073709551615").value(), 18446744073709551615ull);
  EXPECT_EQ(text::parse_u64("18446744073709551616").error(), text::ParseNumberError::PosOverflow);
  EXPECT_EQ(text::parse_u64("").error(), text::ParseNumberError::Empty);
  EXPECT_EQ(text::parse_u64("+").error(), text::ParseNumberError::InvalidDigit);
  EXPECT_EQ(text::parse_u64(" 1").error(), text::ParseNumberError::InvalidDigit);
  EXPECT_EQ(text::parse_u64("-1").error(), text::ParseNumberError::InvalidDigit);
  EXPECT_EQ(text::parse_u32("4294967296").error(), text::ParseNumberError::PosOverflow);
  // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
  EXPECT_EQ(text::parse_i32("-2147483648").value(), -2147483647 - 1);
  EXPECT_EQ(text::parse_i32("-2147483649").error(), text::ParseNumberError::NegOverflow);
  EXPECT_EQ(text::to_string(text::ParseNumberError::InvalidDigit), "invalid digit found in string");
}

// The whole number of a zero fraction: what the JSON reader's whole-number members and the
// command line's whole-number options both take.
TEST(TextParse, WholeNumbersWithAZeroFraction) {
  // Only a dot followed solely by zeros is dropped, and it needs digits before it. 6.0 and -3.00
  // become whole, while 6., .0, any nonzero fraction and any exponent form come back unchanged.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"6.0", "6"},     {"-3.00", "-3"}, {"+8.0", "+8"}, {"0.0", "0"},       {"6", "6"},     {"6.5", "6.5"},
      {"6.05", "6.05"}, {"6.", "6."},    {".0", ".0"},   {"6.0e0", "6.0e0"}, {"1e5", "1e5"}, {"", ""},
  };
  for (const auto& [given, whole] : cases) EXPECT_EQ(text::without_zero_fraction(given), whole) << given;
}

// What a whole-number reader reads: a zero fraction dropped, a negative zero read as 0.
TEST(TextParse, WholeNumberTexts) {
  // Besides dropping a zero fraction, every negative zero form, including -00, becomes 0. -01,
  // -0.5, a lone minus and an exponent form are kept.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"6.0", "6"}, {"-3.00", "-3"},  {"-0", "0"},      {"-0.0", "0"},  {"-00", "0"}, {"0", "0"},
      {"-", "-"},   {"-0.5", "-0.5"}, {"-0e0", "-0e0"}, {"-01", "-01"}, {"", ""},
  };
  for (const auto& [given, whole] : cases) EXPECT_EQ(text::whole_number_text(given), whole) << given;
}

TEST(Text, AndList) {
  // Items are joined with commas and "and" before the last one; an empty item still takes its
  // place, which leaves two spaces after its comma.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, ""}, {{"a"}, "a"}, {{"a", "b"}, "a and b"}, {{"a", "b", "c"}, "a, b and c"}, {{"a", "", "c"}, "a,  and c"},
  };
  for (const auto& [texts, joined] : cases) EXPECT_EQ(text::and_list(texts), joined) << joined;
}

// parse_f64 accepts a missing integer or fraction part, exponents, Infinity and NaN. An
// out-of-range exponent gives infinity or zero rather than an error, while a space, a lone dot or
// hex text is invalid.
TEST(TextParse, Floats) {
  EXPECT_EQ(text::parse_f64("1.5").value(), 1.5);
  EXPECT_EQ(text::parse_f64("+.5").value(), 0.5);
  EXPECT_EQ(text::parse_f64("5.").value(), 5.0);
  EXPECT_EQ(text::parse_f64("1e3").value(), 1000.0);
  EXPECT_TRUE(std::isinf(text::parse_f64("-Infinity").value()));
  EXPECT_TRUE(std::isnan(text::parse_f64("NaN").value()));
  EXPECT_TRUE(std::isinf(text::parse_f64("1e999").value()));
  EXPECT_EQ(text::parse_f64("1e-999").value(), 0.0);
  EXPECT_EQ(text::parse_f64("").error(), text::ParseNumberError::EmptyFloat);
  EXPECT_EQ(text::parse_f64(" 1").error(), text::ParseNumberError::InvalidFloat);
  EXPECT_EQ(text::parse_f64(".").error(), text::ParseNumberError::InvalidFloat);
  EXPECT_EQ(text::parse_f64("0x10").error(), text::ParseNumberError::InvalidFloat);
  EXPECT_EQ(text::parse_f32("0.1").value(), 0.1f);
  EXPECT_EQ(text::to_string(text::ParseNumberError::EmptyFloat), "cannot parse float from empty string");
}

}  // namespace
