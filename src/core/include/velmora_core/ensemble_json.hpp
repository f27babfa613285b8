#pragma once
// JSON form of the archive ensemble selector (externally tagged, names case-sensitive):
//   Deterministic  "deterministic"          (also read: {"deterministic": null})
//   Member n       {"member": n}            n an integer 0-65535
//   Statistic s    {"statistic": "p90"}     (also read: {"statistic": {"p90": null}})
// An absent selector is null. The bare strings "member" and "statistic", other strings, keys
// or statistic names, out-of-range members and objects with more than one key are read errors.

#include <optional>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/json.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_io::Earth2EnsembleSelector> {
  static bool read(Reader& reader, velmora_io::Earth2EnsembleSelector& out);
  static void write(Writer& writer, const velmora_io::Earth2EnsembleSelector& value);
};

}  // namespace velmora_core::json

namespace velmora_io {

// The reader of an optional selector used for the fetch metadata: null gives nullopt.
bool read_cached_fetch_ensemble_selector(velmora_core::json::Reader& reader,
                                         std::optional<Earth2EnsembleSelector>& out);

}  // namespace velmora_io
