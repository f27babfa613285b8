/*
 * Reads and writes Earth2EnsembleSelector as an externally tagged JSON enum. Deterministic is
 * written as the string "deterministic", and is also read from {"deterministic":null}. A member is
 * {"member":N} with N limited to the uint16 range, and a statistic is {"statistic":"<short
 * name>"}. Statistic names come from a lazily built EnumSpec whose variants follow the ensemble
 * table's short names.
 */
#include "velmora_core/ensemble_json.hpp"

#include <string>
#include <vector>

namespace velmora_core::json {
namespace {

using velmora_io::Earth2EnsembleSelector;
using velmora_io::Earth2EnsembleStat;

const EnumSpec<Earth2EnsembleStat>& stat_spec() {
  // Built once, on first use; static local initialisation is thread-safe in C++11 and later. The
  // variants are listed in enum index order.
  static const EnumSpec<Earth2EnsembleStat> spec = [] {
    EnumSpec<Earth2EnsembleStat> out{"Earth2EnsembleStat", {}};
    for (std::size_t i = 0; i < velmora_io::kEarth2EnsembleStatCount; ++i) {
      auto stat = static_cast<Earth2EnsembleStat>(i);
      out.variants.emplace_back(stat, velmora_io::name(stat));
    }
    return out;
  }();
  return spec;
}

const std::vector<std::string_view>& selector_variants() {
  // The accepted tag names, listed in unknown-variant error messages.
  static const std::vector<std::string_view> names = {"deterministic", "member", "statistic"};
  return names;
}

// Describes the bare string form, used when a string names a variant that needs a payload.
Unexpected unit_variant() {
  Unexpected u;
  u.kind = Unexpected::Kind::Other;
  u.text = "unit variant";
  return u;
}

}  // namespace

bool Codec<Earth2EnsembleSelector>::read(Reader& reader, Earth2EnsembleSelector& out) {
  const int c = reader.peek();
  // A negative peek means the input ended where a value was expected.
  if (c < 0) return reader.fail_peek(Message::EofValue);
  if (c == '"') {
    std::string word;
    if (!reader.read_string(word)) return false;
    if (word == "deterministic") {
      out = Earth2EnsembleSelector::deterministic();
      return true;
    }
    if (word == "member" || word == "statistic") {
      // "member" or "statistic" given as a bare string carries no index or stat, so it is rejected
      // as the wrong form instead of as an unknown name.
      return reader.fail_here(invalid_type_message(unit_variant(), "newtype variant"));
    }
    return reader.fail_here(unknown_variant_message(word, selector_variants()));
  }
  // Anything other than a string or an object, such as a number or an array, is the wrong type for
  // this enum.
  if (c != '{') return reader.fail_invalid_type("enum Earth2EnsembleSelector");

  if (!reader.begin_object()) return false;
  std::string key;
  bool has = false;
  if (!reader.next_key(key, has)) return false;
  if (!has) {
    reader.bump();  // the closing brace
    // An empty object {} fails as a map where a map with a single key was wanted.
    return reader.fail_here(invalid_value_message(Unexpected{Unexpected::Kind::Map}, "map with a single key"));
  }
  // Tag names are checked before the colon, so an unknown tag fails at the key.
  if (key != "deterministic" && key != "member" && key != "statistic") {
    return reader.fail_here(unknown_variant_message(key, selector_variants()));
  }
  if (!reader.object_colon()) return false;
  if (key == "deterministic") {
    bool was_null = false;
    if (!reader.read_null_if_present(was_null)) return false;
    // The deterministic tag only accepts null, so {"deterministic":1} fails.
    if (!was_null) return reader.fail_invalid_type("unit variant");
    out = Earth2EnsembleSelector::deterministic();
  } else if (key == "member") {
    std::uint16_t index = 0;
    // Values outside the uint16 range, such as 70000, fail inside the integer codec.
    if (!Codec<std::uint16_t>::read(reader, index)) return false;
    out = Earth2EnsembleSelector::member(index);
  } else {
    // Mean is only an initial value; out is assigned only after read_enum succeeds.
    Earth2EnsembleStat stat = Earth2EnsembleStat::Mean;
    if (!read_enum(reader, stat, stat_spec())) return false;
    out = Earth2EnsembleSelector::statistic(stat);
  }
  // Exactly one key: a second member fails ("trailing comma").
  return reader.end_object();
}

// For example, member 5 is written as {"member":5}, P90 as {"statistic":"p90"}, and deterministic
// as the bare string.
void Codec<Earth2EnsembleSelector>::write(Writer& writer, const Earth2EnsembleSelector& value) {
  switch (value.kind()) {
    case Earth2EnsembleSelector::Kind::Deterministic: writer.string("deterministic"); return;
    case Earth2EnsembleSelector::Kind::Member:
      writer.begin_object();
      writer.key("member");
      writer.unsigned_integer(value.member_index());
      writer.end_object();
      return;
    case Earth2EnsembleSelector::Kind::Statistic:
      writer.begin_object();
      writer.key("statistic");
      writer.string(velmora_io::name(value.stat()));
      writer.end_object();
      return;
  }
}

}  // namespace velmora_core::json

namespace velmora_io {

bool read_cached_fetch_ensemble_selector(velmora_core::json::Reader& reader,
                                         std::optional<Earth2EnsembleSelector>& out) {
  // Delegates to the codec for the optional selector type.
  return velmora_core::json::Codec<std::optional<Earth2EnsembleSelector>>::read(reader, out);
}

}  // namespace velmora_io
