#pragma once
// The hourly decodes of the windowed inputs and their decode-cache payloads.
//
// Payload bytes (inside the decode cache's versioned envelope; fixed-width little-endian
// integers, IEEE-754 binary64 values, no padding):
//   record lists (precipitation, helicity, 10 m wind):
//     u64 R; R times { u16 window_hours; u64 N; N x f64 }      length 8 + sum(10 + 8 N)
//   2 m snapshot: temperature, relative humidity, dew point, each
//     u8 tag (0 absent, 1 present); when present u64 N; N x f64 length sum(1 or 9 + 8 N)
// A tag other than 0 or 1, a truncated payload, or a snapshot with all three grids absent does
// not decode. Bytes after a complete payload are ignored, as for every decode-cache record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_volumes/record_codec.hpp"

namespace velmora_products::windowed {

// One decoded grid of one window: nx * ny values, row-major, first row north, NaN where missing;
// in the units of the GRIB2 message (kg m-2, m2 s-2, m s-1). The batch grid gives the shape.
struct WindowedFieldRecord {
  std::uint16_t window_hours = 0;  // the accumulation or maximum window, hours
  std::vector<double> grid_values;
  bool operator==(const WindowedFieldRecord&) const = default;
};

// The records of one hour, ascending by window_hours, at most one per length.
struct HrrrApcpDecode {
  std::vector<WindowedFieldRecord> window_records;
  // Not part of the payload: what the hour's file holds that fills no slot ("the file holds a
  // 1-hour window ending at hour 2", velmora_io::windows_held_text), empty when nothing; a
  // decode that holds such a text is not kept in the decode cache.
  std::string held_instead{};
  bool operator==(const HrrrApcpDecode&) const = default;
};
struct HrrrUhDecode {
  std::vector<WindowedFieldRecord> window_records;
  bool operator==(const HrrrUhDecode&) const = default;
};
struct HrrrWind10mMaxDecode {
  std::vector<WindowedFieldRecord> window_records;
  bool operator==(const HrrrWind10mMaxDecode&) const = default;
};

// The 2 m snapshot of one hour (K, %, K); at least one grid present.
struct HrrrSurfaceSnapshotDecode {
  std::optional<std::vector<double>> temperature_2m;
  std::optional<std::vector<double>> relative_humidity_2m;
  std::optional<std::vector<double>> dewpoint_2m;
  bool operator==(const HrrrSurfaceSnapshotDecode&) const = default;
};

// Decode-cache kinds (the file name "{kind}.bin").
inline constexpr std::string_view kApcpCacheKind = "windowed_apcp";
inline constexpr std::string_view kUhCacheKind = "windowed_uh25";
inline constexpr std::string_view kWind10mCacheKind = "windowed_wind10m_max";
inline constexpr std::string_view kSnapshotCacheKind = "windowed_surface_snapshot";

// The decode cache's record interface (velmora_volumes::load_cached_record and
// store_cached_record find these by argument-dependent lookup).
std::size_t encoded_size(const HrrrApcpDecode& payload);
std::size_t encoded_size(const HrrrUhDecode& payload);
std::size_t encoded_size(const HrrrWind10mMaxDecode& payload);
std::size_t encoded_size(const HrrrSurfaceSnapshotDecode& payload);
void encode_record(velmora_volumes::RecordWriter& w, const HrrrApcpDecode& payload);
void encode_record(velmora_volumes::RecordWriter& w, const HrrrUhDecode& payload);
void encode_record(velmora_volumes::RecordWriter& w, const HrrrWind10mMaxDecode& payload);
void encode_record(velmora_volumes::RecordWriter& w, const HrrrSurfaceSnapshotDecode& payload);
bool decode_record(velmora_volumes::RecordReader& r, HrrrApcpDecode& payload);
bool decode_record(velmora_volumes::RecordReader& r, HrrrUhDecode& payload);
bool decode_record(velmora_volumes::RecordReader& r, HrrrWind10mMaxDecode& payload);
bool decode_record(velmora_volumes::RecordReader& r, HrrrSurfaceSnapshotDecode& payload);

}  // namespace velmora_products::windowed
