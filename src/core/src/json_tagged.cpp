/*
 * Reads the variant word of a tagged union from JSON and builds the text of its error messages. A
 * held word comes either as a string or as a map with exactly one key whose value is null or an
 * empty object. Both forms end in lookup_word, which sets the index of the matching name or fails
 * at the reader's current position. hold_value captures the raw text of one value by skipping it
 * and slicing the reader's text between the two positions.
 */
#include "velmora_core/json_tagged.hpp"

namespace velmora_core::json::detail {
namespace {

// Linear search in which the first equal name wins, so a duplicate name can never be chosen; index
// is written only on a match.
bool lookup_word(Reader& r, const std::string& word, const std::vector<std::string_view>& names, std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) {
      index = i;
      return true;
    }
  }
  // On no match the index is left untouched, and the reader's failure result is passed back to the
  // caller.
  return r.fail_here(unknown_variant_message(word, names));
}

// What a held value is, as the type and value messages name it.
Unexpected unexpected_of(const Value& value) {
  // Only scalars carry their value into the message; arrays and objects report just their kind.
  Unexpected u;
  switch (value.kind()) {
    case Value::Kind::Null: u.kind = Unexpected::Kind::Null; break;
    case Value::Kind::Bool:
      u.kind = Unexpected::Kind::Bool;
      u.boolean = *value.as_bool();
      break;
    case Value::Kind::Unsigned:
      u.kind = Unexpected::Kind::Unsigned;
      u.u = *value.as_u64();
      break;
    case Value::Kind::Signed:
      u.kind = Unexpected::Kind::Signed;
      u.i = *value.as_i64();
      break;
    case Value::Kind::Float:
      u.kind = Unexpected::Kind::Float;
      u.f = *value.as_f64();
      break;
    case Value::Kind::String:
      u.kind = Unexpected::Kind::String;
      u.text = *value.as_string();
      break;
    case Value::Kind::Array: u.kind = Unexpected::Kind::Sequence; break;
    case Value::Kind::Object: u.kind = Unexpected::Kind::Map; break;
  }
  return u;
}

}  // namespace

bool read_held_variant_word(Reader& r, const std::vector<std::string_view>& names, std::size_t& index) {
  const int c = r.peek();
  if (c < 0) return r.fail_peek(Message::EofValue);
  // A bare string is the plain form: for example "rain" is looked up directly.
  if (c == '"') {
    std::string word;
    return r.read_string(word) && lookup_word(r, word, names, index);
  }
  if (c != '{') return r.fail_invalid_type(message<Pattern::ExpectedHeldWord>());
  // The whole map is read first: its size is judged before its key and value.
  if (!r.begin_object()) return false;
  std::size_t count = 0;
  std::string key;
  std::string word;
  Value unit;
  for (;;) {
    bool has = false;
    if (!r.next_key(key, has)) return false;
    if (!has) break;
    Value value;
    if (!r.object_colon() || !r.read_value(value)) return false;
    // Only the first key and its value are kept, but every member is still read so the map is
    // consumed whole; {"a":null,"b":null} reaches a count of 2 and fails below.
    if (count++ == 0) {
      word = key;
      unit = std::move(value);
    }
  }
  if (!r.end_object()) return false;
  if (count != 1)
    return r.fail_here(
        invalid_value_message(Unexpected{Unexpected::Kind::Map}, message<Pattern::ExpectedSingleKeyMap>()));
  if (!lookup_word(r, word, names, index)) return false;
  const auto* members = unit.as_object();
  // A unit variant holds nothing: {"rain":null} and {"rain":{}} pass, while {"rain":1} fails,
  // naming an unsigned value.
  if (unit.is_null() || (members && members->empty())) return true;
  return r.fail_here(invalid_type_message(unexpected_of(unit), message<Pattern::ExpectedUnitVariant>()));
}

bool read_tag_word(Reader& r, const std::vector<std::string_view>& words, std::size_t& index) {
  std::string word;
  return r.read_string(word, "variant identifier") && lookup_word(r, word, words, index);
}

bool hold_value(Reader& r, std::string_view& text) {
  // peek's result is discarded; it runs before the start index is taken, so the slice begins where
  // peek leaves the reader.
  r.peek();
  const std::size_t start = r.index();
  if (!r.skip_value()) return false;
  // The slice spans from the start index to where skip_value stopped.
  text = r.text().substr(start, r.index() - start);
  return true;
}

std::string case_length_text(std::string_view union_name, std::string_view case_name, std::size_t count) {
  const std::string name = std::string(union_name) + "::" + std::string(case_name);
  // A count of 1 picks the singular pattern and any other count the plural one.
  return count == 1 ? message<Pattern::ExpectedCaseOfOne>(name, count)
                    : message<Pattern::ExpectedCaseOfMany>(name, count);
}

std::string extra_elements_message(std::size_t held, std::size_t fields) {
  return invalid_length_message(held, fields == 1 ? message<Pattern::ExpectedInSequenceOfOne>(fields)
                                                  : message<Pattern::ExpectedInSequenceOfMany>(fields));
}

}  // namespace velmora_core::json::detail
