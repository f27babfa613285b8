#pragma once
// Internally tagged unions: a choice between records, told apart by a tag member, e.g.
//
//   {"kind": "palette", "palette": "cape", "levels": [0, 250, 500]}
//   {"levels": [0, 1], "colors": [...], "kind": "discrete"}      (the tag may stand anywhere)
//   ["discrete", [0, 1], [[255, 0, 0, 255]], "Max", null]        (the array form: tag first)
//
// Reading (`read_tagged`), in two steps:
//  1. The union's value is read whole. The tag member is read where it stands: a string naming
//     a case ("invalid type: ..., expected variant identifier" for another value, the
//     unknown-variant message listing the case words for another word, "duplicate field `kind`"
//     for a second tag). Every other member (every element after the tag) is held back, key and
//     value text, in document order, judged only for its syntax. A missing tag (an empty array)
//     fails with "missing field `kind`" at the union's closing bracket; a value that is neither
//     an object nor an array with "invalid type: ..., expected internally tagged enum {Name}".
//  2. The held members are read as the chosen case's record: keys of the case in document
//     order (a key of the case met twice is a duplicate, any other key is skipped), then the
//     required members in declared order; held elements by position, the case's length text
//     being "struct variant {Name}::{Case} with {n} elements" and extra elements "invalid length
//     {all}, expected {n} elements in sequence". A failure of this step has no position of its
//     own: the record or list holding the union places it where its reader stands after the
//     union's value (Reader::fail_unplaced).
// Words inside held members (`read_held_enum`) are a string naming the variant or a map with
// exactly one member, whose key names the variant and whose value is null or {}; another value
// fails with "invalid type: ..., expected string or map", a map of another size with "invalid
// value: map, expected map with a single key", a member value other than null or {} with
// "invalid type: ..., expected unit variant".
//
// Writing (`write_tagged`): an object with the tag first, then the case's members in declared
// order.
//
// Declaring one:
//   using Scale = std::variant<PaletteScale, DiscreteScale>;
//   static const TaggedSpec<Scale> spec{"ScaleSpec", "kind", {
//       tagged_case<Scale>("palette", "Palette", palette_record_spec()),
//       tagged_case<Scale>("discrete", "Discrete", discrete_record_spec())}};

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora_core/json.hpp"

namespace velmora_core::json {

// A member held back while the tag is not known: its key and the text of its whole value.
struct HeldMember {
  std::string key;
  std::string_view text;
};

namespace detail {
// The word of a unit variant read from held text (step 2): index of the name it matches.
bool read_held_variant_word(Reader& r, const std::vector<std::string_view>& names, std::size_t& index);
// The tag's value: a string equal to one of `words`.
bool read_tag_word(Reader& r, const std::vector<std::string_view>& words, std::size_t& index);
// Consumes the next value (syntax only) and gives its text.
bool hold_value(Reader& r, std::string_view& text);
std::string case_length_text(std::string_view union_name, std::string_view case_name, std::size_t count);
std::string extra_elements_message(std::size_t held, std::size_t fields);
}  // namespace detail

// A unit variant inside held members (see the top of this file).
template <class E>
bool read_held_enum(Reader& r, E& out, const EnumSpec<E>& spec) {
  std::vector<std::string_view> names;
  names.reserve(spec.variants.size());
  for (const auto& [v, n] : spec.variants) names.push_back(n);
  std::size_t index = 0;
  if (!detail::read_held_variant_word(r, names, index)) return false;
  out = spec.variants[index].first;
  return true;
}

// Step 2, object form: the held members read as the record `spec` into `out` (which holds the
// defaults). Failures are unplaced.
template <class R>
bool read_held_members(Reader& r, R& out, const RecordSpec<R>& spec, const std::vector<HeldMember>& held) {
  std::vector<bool> seen(spec.fields.size(), false);
  for (const auto& member : held) {
    const int found = detail::find_field(spec, member.key);
    if (found < 0) {
      if (r.noting_unread()) r.note_unread(member.key, detail::accepted_keys(spec));
      continue;
    }
    const auto index = static_cast<std::size_t>(found);
    if (seen[index]) return r.fail_unplaced(message<Pattern::DuplicateField>(spec.fields[index].name));
    seen[index] = true;
    Reader value(member.text);
    value.note_like(r);
    value.enter_member(member.key);
    value.swap_member_form(member_form(spec.fields[index].options));
    if (!spec.fields[index].read(value, out)) return r.fail_from(value);
  }
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (!seen[i] && spec.fields[i].options.required)
      return r.fail_unplaced(message<Pattern::MissingField>(spec.fields[i].name));
  return true;
}

// Step 2, array form: the held elements read by position. Failures are unplaced.
template <class R>
bool read_held_elements(Reader& r, R& out, const RecordSpec<R>& spec, const std::vector<std::string_view>& held,
                        std::string_view length_text) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (i >= held.size()) {
      const std::size_t missing = detail::first_array_required(spec, i);
      if (missing < spec.fields.size()) return r.fail_unplaced(invalid_length_message(missing, length_text));
      break;
    }
    Reader value(held[i]);
    value.note_like(r);
    value.enter_element(i + 1);  // the tag stands first
    value.swap_member_form(member_form(spec.fields[i].options));
    if (!spec.fields[i].read(value, out)) return r.fail_from(value);
  }
  if (held.size() > spec.fields.size())
    return r.fail_unplaced(detail::extra_elements_message(held.size(), spec.fields.size()));
  return true;
}

// One case of a union V (a std::variant of record types).
template <class V>
struct TaggedCase {
  std::string_view word;  // the tag's value
  std::function<bool(Reader&, V&, const std::vector<HeldMember>&)> read_members;
  std::function<bool(Reader&, V&, const std::vector<std::string_view>&)> read_elements;
  std::function<bool(const V&)> holds;
  std::function<void(Writer&, const V&)> write_members;
};

// The case of record type C (an alternative of V) named `word`; `case_name` names it in the
// array form's length text ("struct variant {union}::{case_name} with {n} elements").
template <class V, class C>
TaggedCase<V> tagged_case(std::string_view word, std::string_view union_name, std::string_view case_name,
                          const RecordSpec<C>& spec) {
  const RecordSpec<C>* record = &spec;
  const std::string length_text = detail::case_length_text(union_name, case_name, spec.fields.size());
  TaggedCase<V> c;
  c.word = word;
  c.read_members = [record](Reader& r, V& out, const std::vector<HeldMember>& held) {
    C value{};
    if (!read_held_members(r, value, *record, held)) return false;
    out = std::move(value);
    return true;
  };
  c.read_elements = [record, length_text](Reader& r, V& out, const std::vector<std::string_view>& held) {
    C value{};
    if (!read_held_elements(r, value, *record, held, length_text)) return false;
    out = std::move(value);
    return true;
  };
  c.holds = [](const V& v) { return std::holds_alternative<C>(v); };
  c.write_members = [record](Writer& w, const V& v) { write_record_members(w, std::get<C>(v), *record); };
  return c;
}

template <class V>
struct TaggedSpec {
  std::string_view name;             // "ScaleSpec": expected "internally tagged enum ScaleSpec"
  std::string_view tag;              // the tag member's key, e.g. "kind"
  std::vector<TaggedCase<V>> cases;  // declared order: the order of the unknown-variant list
};

template <class V>
bool read_tagged(Reader& r, V& out, const TaggedSpec<V>& spec) {
  std::vector<std::string_view> words;
  words.reserve(spec.cases.size());
  for (const auto& c : spec.cases) words.push_back(c.word);
  const int first = r.peek();
  if (first < 0) return r.fail_peek(Message::EofValue);
  if (first == '{') {
    if (!r.begin_object()) return false;
    bool tagged = false;
    std::size_t chosen = 0;
    std::vector<HeldMember> held;
    std::string key;
    for (;;) {
      bool has = false;
      if (!r.next_key(key, has)) return false;
      if (!has) break;
      if (key == spec.tag) {
        if (tagged) return r.fail_in_object(message<Pattern::DuplicateField>(spec.tag));
        if (!r.object_colon() || !detail::read_tag_word(r, words, chosen)) return false;
        tagged = true;
        continue;
      }
      HeldMember member{std::move(key), {}};
      if (!r.object_colon() || !detail::hold_value(r, member.text)) return false;
      held.push_back(std::move(member));
    }
    if (!r.end_object()) return false;
    if (!tagged) return r.fail_here(message<Pattern::MissingField>(spec.tag));
    return spec.cases[chosen].read_members(r, out, held);
  }
  if (first == '[') {
    if (!r.begin_array()) return false;
    bool has = false;
    if (!r.next_element(has)) return false;
    if (!has) {
      if (!r.end_array()) return false;
      return r.fail_here(message<Pattern::MissingField>(spec.tag));
    }
    std::size_t chosen = 0;
    if (!detail::read_tag_word(r, words, chosen)) return false;
    std::vector<std::string_view> held;
    for (;;) {
      if (!r.next_element(has)) return false;
      if (!has) break;
      std::string_view text;
      if (!detail::hold_value(r, text)) return false;
      held.push_back(text);
    }
    if (!r.end_array()) return false;
    return spec.cases[chosen].read_elements(r, out, held);
  }
  return r.fail_invalid_type(message<Pattern::ExpectedTaggedUnion>(spec.name));
}

template <class V>
void write_tagged(Writer& w, const V& value, const TaggedSpec<V>& spec) {
  for (const auto& c : spec.cases) {
    if (!c.holds(value)) continue;
    w.begin_object();
    w.key(spec.tag);
    w.string(c.word);
    c.write_members(w, value);
    w.end_object();
    return;
  }
  w.fail(message<Pattern::UnknownEnumValue>(spec.name));
}

}  // namespace velmora_core::json
