#pragma once
// JSON form of a UTC date-time: its RFC 3339 text (utc_time.hpp); a string that is not one reads
// as "invalid value: string \"...\", expected an RFC 3339 date-time".
#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_core::UtcTime> {
  static bool read(Reader& r, velmora_core::UtcTime& out);
  static void write(Writer& w, const velmora_core::UtcTime& v) { w.string(velmora_core::format_rfc3339(v)); }
};

}  // namespace velmora_core::json
