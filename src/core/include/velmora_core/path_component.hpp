#pragma once
// One rule for making outside text (a model or source slug, a product name, a domain name, a
// selector key) into one safe path component: ASCII letters and digits are kept (capitals
// written lower case or kept as they are), "-" and "_" kept or not, every other character
// replaced by "_" (a run of them by one "_" or each by its own), "_" trimmed at both ends, and
// a fixed word when nothing is left. What counts as one replaced character is one byte, or one
// UTF-8 sequence (as its lead byte announces it, or as it decodes).
//
// The folders that the fetch cache, the satellite batches and the native sequences name each
// keep the rule their files have always been found under; the rules are the table below.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_core::path_component {

// What one replaced character is.
enum class Unit : std::uint8_t {
  Byte,         // every byte on its own
  LeadByte,     // as many bytes as a UTF-8 lead byte announces (1 for an ASCII or a stray byte,
                // also when fewer bytes remain), whatever follows it
  ScalarValue,  // a UTF-8 sequence that decodes; a byte that does not, on its own
};

struct Rule {
  bool lower_case;              // ASCII capitals written lower case (else kept)
  bool keep_dash_underscore;    // "-" and "_" kept as they are (else replaced)
  Unit unit;                    // what one replaced character is
  bool one_per_run;             // a run of replaced characters gives one "_" (else one each)
  std::string_view when_empty;  // the component when nothing is left after trimming
};

// The fetch and raw-fetch caches' folders and selected-field files.
inline constexpr Rule kFetchCache{true, false, Unit::LeadByte, true, "default"};
// A satellite batch's domain folder.
inline constexpr Rule kSatelliteBatch{true, false, Unit::Byte, true, "default"};
// A native sequence's domain folder.
inline constexpr Rule kNativeSequence{false, true, Unit::ScalarValue, false, "domain"};

// `text` made into one path component by `rule`.
std::string make(std::string_view text, const Rule& rule);

}  // namespace velmora_core::path_component
