#pragma once
// Every message of the JSON reader and writer, in one place: `Message` for the fixed texts
// (syntax errors), `Pattern` for the texts that name a value ("{}" stands for the next
// argument, velmora_core/error_kit.hpp). Each table has one row per enum value, in enum order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/error_kit.hpp"

namespace velmora_core::json {

enum class Message : std::uint8_t {
  EofValue,
  EofString,
  EofObject,
  EofList,
  RecursionLimit,
  ExpectedIdent,
  ExpectedValue,
  ExpectedColon,
  KeyMustBeString,
  TrailingComma,
  TrailingCharacters,
  InvalidEscape,
  ControlCharacterInString,
  LoneLeadingSurrogate,
  UnexpectedEndOfHexEscape,
  InvalidUnicodeCodePoint,
  InvalidNumber,
  NumberOutOfRange,
  PathNotUtf8,
  Count
};

inline constexpr messages::Table<Message> kMessages = {{
    {Message::EofValue, "EOF while parsing a value"},
    {Message::EofString, "EOF while parsing a string"},
    {Message::EofObject, "EOF while parsing an object"},
    {Message::EofList, "EOF while parsing a list"},
    {Message::RecursionLimit, "recursion limit exceeded"},
    {Message::ExpectedIdent, "expected ident"},
    {Message::ExpectedValue, "expected value"},
    {Message::ExpectedColon, "expected `:`"},
    {Message::KeyMustBeString, "key must be a string"},
    {Message::TrailingComma, "trailing comma"},
    {Message::TrailingCharacters, "trailing characters"},
    {Message::InvalidEscape, "invalid escape"},
    {Message::ControlCharacterInString, "control character (\\u0000-\\u001F) found while parsing a string"},
    {Message::LoneLeadingSurrogate, "lone leading surrogate in hex escape"},
    {Message::UnexpectedEndOfHexEscape, "unexpected end of hex escape"},
    {Message::InvalidUnicodeCodePoint, "invalid unicode code point"},
    {Message::InvalidNumber, "invalid number"},
    {Message::NumberOutOfRange, "number out of range"},                // a float beyond f64; a count beyond u64
    {Message::PathNotUtf8, "path contains invalid UTF-8 characters"},  // writer
}};
static_assert(messages::rows_in_order(kMessages));

constexpr bool fixed_texts(const messages::Table<Message>& rows) {
  for (const auto& row : rows) {
    if (messages::placeholder_count(row.pattern) != 0) return false;
  }
  return true;
}
static_assert(fixed_texts(kMessages), "a Message is a fixed text; a text with arguments is a Pattern");

enum class Pattern : std::uint8_t {
  ExpectedCommaOr,
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariantNone,
  UnknownVariantOne,
  UnknownVariantTwo,
  UnknownVariantList,
  MissingField,
  DuplicateField,
  UnknownEnumValue,
  // What a message says was seen (Unexpected) or expected.
  SeenBoolean,
  SeenInteger,
  SeenFloat,
  SeenString,
  ExpectedRecord,
  ExpectedRecordOfOne,
  ExpectedRecordOfMany,
  ExpectedArrayOfLength,
  ExpectedTaggedUnion,
  ExpectedCaseOfOne,
  ExpectedCaseOfMany,
  ExpectedInSequenceOfOne,
  ExpectedInSequenceOfMany,
  ExpectedHeldWord,
  ExpectedSingleKeyMap,
  ExpectedUnitVariant,
  // A member whose value is not of the member's form (Reader::fail_member_form).
  MemberMustBe,
  WholeNumberFrom,
  WholeNumberFromTo,
  WholeNumberOfFrom,
  WholeNumberOfFromTo,
  NumberAny,
  NumberOf,
  Count
};

inline constexpr messages::Table<Pattern> kPatterns = {{
    {Pattern::ExpectedCommaOr, "expected `,` or `{}`"},          // the closing bracket
    {Pattern::InvalidType, "invalid type: {}, expected {}"},     // what was seen, what was expected
    {Pattern::InvalidValue, "invalid value: {}, expected {}"},   // what was seen, what was expected
    {Pattern::InvalidLength, "invalid length {}, expected {}"},  // elements read, what was expected
    {Pattern::UnknownVariantNone, "unknown variant `{}`, there are no variants"},
    {Pattern::UnknownVariantOne, "unknown variant `{}`, expected `{}`"},
    {Pattern::UnknownVariantTwo, "unknown variant `{}`, expected `{}` or `{}`"},
    {Pattern::UnknownVariantList, "unknown variant `{}`, expected one of {}"},  // "`a`, `b`, `c`"
    {Pattern::MissingField, "missing field `{}`"},
    {Pattern::DuplicateField, "duplicate field `{}`"},
    {Pattern::UnknownEnumValue, "unknown variant value of enum {}"},  // writer: the enum's name
    {Pattern::SeenBoolean, "boolean `{}`"},
    {Pattern::SeenInteger, "integer `{}`"},
    {Pattern::SeenFloat, "floating point `{}`"},  // plain decimal digits, ".0" when whole
    {Pattern::SeenString, "string {}"},           // the text in its debug quoting
    {Pattern::ExpectedRecord, "struct {}"},
    {Pattern::ExpectedRecordOfOne, "struct {} with {} element"},
    {Pattern::ExpectedRecordOfMany, "struct {} with {} elements"},
    {Pattern::ExpectedArrayOfLength, "an array of length {}"},
    // Tagged unions (json_tagged.hpp): the union's name; the case's "Union::Case" and its member
    // count; the held elements a case read; a unit variant word read from held text.
    {Pattern::ExpectedTaggedUnion, "internally tagged enum {}"},
    {Pattern::ExpectedCaseOfOne, "struct variant {} with {} element"},
    {Pattern::ExpectedCaseOfMany, "struct variant {} with {} elements"},
    {Pattern::ExpectedInSequenceOfOne, "{} element in sequence"},
    {Pattern::ExpectedInSequenceOfMany, "{} elements in sequence"},
    {Pattern::ExpectedHeldWord, "string or map"},
    {Pattern::ExpectedSingleKeyMap, "map with a single key"},
    {Pattern::ExpectedUnitVariant, "unit variant"},
    // The member's path, the form it takes, the value as written ("-6", "\"18z\"", "null").
    {Pattern::MemberMustBe, "{} must be {}, got {}"},
    // The accepted forms of numbers: the least value; then the largest, named only for a value
    // above it; with the unit the member counts ("hours").
    {Pattern::WholeNumberFrom, "a whole number from {}"},
    {Pattern::WholeNumberFromTo, "a whole number from {} to {}"},
    {Pattern::WholeNumberOfFrom, "a whole number of {} from {}"},
    {Pattern::WholeNumberOfFromTo, "a whole number of {} from {} to {}"},
    {Pattern::NumberAny, "a number"},
    {Pattern::NumberOf, "a number of {}"},
}};
static_assert(messages::rows_in_order(kPatterns));

constexpr const messages::Table<Message>& message_table(Message) { return kMessages; }
constexpr const messages::Table<Pattern>& message_table(Pattern) { return kPatterns; }

// The fixed text of m.
inline std::string message(Message m) { return std::string(messages::pattern_of(m)); }
// The text of P with its arguments; their count is checked against the pattern.
template <Pattern P, class... Args>
std::string message(const Args&... args) {
  return messages::format_message<P>(args...);
}

}  // namespace velmora_core::json
