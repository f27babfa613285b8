// The JSON reader's message table: every fixed text, and the patterns filled as the reader
// reports them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_core/json_messages.hpp"

namespace json = velmora_core::json;

namespace {

// Each enumerator is paired with its exact text and checked through json::message, and the
// enumerators are collected so the last check can compare how many distinct ones were listed with
// the value of M::Count.
TEST(JsonMessages, EveryFixedTextIsInTheTable) {
  using M = json::Message;
  const std::vector<std::pair<M, const char*>> cases = {
      {M::EofValue, "EOF while parsing a value"},
      {M::EofString, "EOF while parsing a string"},
      {M::EofObject, "EOF while parsing an object"},
      {M::EofList, "EOF while parsing a list"},
      {M::RecursionLimit, "recursion limit exceeded"},
      {M::ExpectedIdent, "expected ident"},
      {M::ExpectedValue, "expected value"},
      {M::ExpectedColon, "expected `:`"},
      {M::KeyMustBeString, "key must be a string"},
      {M::TrailingComma, "trailing comma"},
      {M::TrailingCharacters, "trailing characters"},
      {M::InvalidEscape, "invalid escape"},
      {M::ControlCharacterInString, "control character (\\u0000-\\u001F) found while parsing a string"},
      {M::LoneLeadingSurrogate, "lone leading surrogate in hex escape"},
      {M::UnexpectedEndOfHexEscape, "unexpected end of hex escape"},
      {M::InvalidUnicodeCodePoint, "invalid unicode code point"},
      {M::InvalidNumber, "invalid number"},
      {M::NumberOutOfRange, "number out of range"},
      {M::PathNotUtf8, "path contains invalid UTF-8 characters"},
  };
  // A set, so an enumerator listed twice counts once and cannot make up for one left out.
  std::set<M> covered;
  for (const auto& [m, text] : cases) {
    EXPECT_EQ(json::message(m), text);
    covered.insert(m);
  }
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(M::Count));
}

// The pattern is chosen as a template argument and its filler passed as the call argument;
// ExpectedArrayOfLength takes a size_t and prints it in decimal, so 4 gives "an array of length
// 4".
TEST(JsonMessages, PatternsAsTheReaderReportsThem) {
  using P = json::Pattern;
  EXPECT_EQ(json::message<P::ExpectedCommaOr>("]"), "expected `,` or `]`");
  EXPECT_EQ(json::message<P::MissingField>("model"), "missing field `model`");
  EXPECT_EQ(json::message<P::DuplicateField>("date_yyyymmdd"), "duplicate field `date_yyyymmdd`");
  EXPECT_EQ(json::message<P::ExpectedArrayOfLength>(std::size_t{4}), "an array of length 4");
  json::Unexpected seen;
  seen.kind = json::Unexpected::Kind::Signed;
  seen.i = -3;
  EXPECT_EQ(json::invalid_type_message(seen, "a string"), "invalid type: integer `-3`, expected a string");
  // An empty name list gives "there are no variants"; three names give "one of" followed by each
  // name in backticks, separated by commas.
  EXPECT_EQ(json::unknown_variant_message("x", {}), "unknown variant `x`, there are no variants");
  EXPECT_EQ(json::unknown_variant_message("x", {"a", "b", "c"}), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

// The text ends with the position: "[1," reports column 3, the comma where the input ran out, and
// "[1 2]" reports column 4, where the 2 stands instead of a comma or bracket.
TEST(JsonMessages, ReaderFailuresCarryTheTableTextAndPosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
  };
  for (const auto& c : cases) {
    json::Value v;
    json::Reader r(c.text);
    // finish runs only after read_value succeeds, so a failure in either step leaves its message
    // in error().
    EXPECT_FALSE(r.read_value(v) && r.finish()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
