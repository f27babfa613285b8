#pragma once
// JSON forms of the satellite records (records.hpp): objects with the members in declared order;
// date-times as RFC 3339 text ("2024-05-01T18:01:17.200Z"), paths as strings (a path that is not
// valid UTF-8 fails the writer with "path contains invalid UTF-8 characters"), absent optional
// numbers and a composite's band as null, non-finite numbers as null, a frame's channel files as
// an object keyed by the channel number in decimal, in ascending channel order.
#include <cstdint>
#include <map>

#include "velmora_core/json.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_satellite::GoesSatelliteBatchRequest> : RecordCodec<velmora_satellite::GoesSatelliteBatchRequest> {
  static const RecordSpec<velmora_satellite::GoesSatelliteBatchRequest>& spec();
};
template <>
struct Codec<velmora_satellite::GoesImageOverlay> : RecordCodec<velmora_satellite::GoesImageOverlay> {
  static const RecordSpec<velmora_satellite::GoesImageOverlay>& spec();
};
template <>
struct Codec<velmora_satellite::GoesSatelliteArtifact> : RecordCodec<velmora_satellite::GoesSatelliteArtifact> {
  static const RecordSpec<velmora_satellite::GoesSatelliteArtifact>& spec();
};
template <>
struct Codec<velmora_satellite::GoesSourceFile> : RecordCodec<velmora_satellite::GoesSourceFile> {
  static const RecordSpec<velmora_satellite::GoesSourceFile>& spec();
};
template <>
struct Codec<velmora_satellite::GoesNativeSequenceRequest> : RecordCodec<velmora_satellite::GoesNativeSequenceRequest> {
  static const RecordSpec<velmora_satellite::GoesNativeSequenceRequest>& spec();
};
template <>
struct Codec<velmora_satellite::GoesNativeSequenceFrame> : RecordCodec<velmora_satellite::GoesNativeSequenceFrame> {
  static const RecordSpec<velmora_satellite::GoesNativeSequenceFrame>& spec();
};

// Channel-keyed maps: keys written in decimal without leading zeros, ascending; read back from
// such keys.
template <class T>
struct Codec<std::map<std::uint8_t, T>> {
  static bool read(Reader& r, std::map<std::uint8_t, T>& out) {
    std::map<std::string, T> by_text;
    if (!Codec<std::map<std::string, T>>::read(r, by_text)) return false;
    out.clear();
    for (auto& [k, v] : by_text) {
      std::uint64_t n = 0;
      for (char c : k) {
        if (c < '0' || c > '9' || (n = n * 10 + static_cast<std::uint64_t>(c - '0')) > 255)
          return r.fail_here("invalid channel key `" + k + "`");
      }
      if (k.empty()) return r.fail_here("invalid channel key ``");
      out[static_cast<std::uint8_t>(n)] = std::move(v);
    }
    return true;
  }
  static void write(Writer& w, const std::map<std::uint8_t, T>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(std::to_string(k));
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
};

}  // namespace velmora_core::json
