#pragma once
// The sounding column's JSON form (the column object, or its members as an array in declared
// order with the optional ones left off the end):
//   SoundingColumn   {"pressure_hpa": [...], "height_m_msl": [...], "temperature_c": [...],
//                     "dewpoint_c": [...], "u_ms": [...], "v_ms": [...],
//                     "omega_pa_s": [...] (default []), "metadata": {...} (default empty)}
//   SoundingMetadata {"station_id": "OAX", "valid_time": "...", "latitude_deg": 41.3 or null,
//                     "longitude_deg", "elevation_m", "sample_method", "box_radius_lat_deg",
//                     "box_radius_lon_deg" (each optional, null for none)}
// Array elements are numbers only (null refused); `metadata` and `omega_pa_s` refuse null.
#include "velmora_core/json.hpp"
#include "velmora_sounding/column.hpp"

namespace velmora_core::json {

template <>
struct Codec<velmora_sounding::bridge::SoundingMetadata> : RecordCodec<velmora_sounding::bridge::SoundingMetadata> {
  static const RecordSpec<velmora_sounding::bridge::SoundingMetadata>& spec();
};

template <>
struct Codec<velmora_sounding::bridge::SoundingColumn> : RecordCodec<velmora_sounding::bridge::SoundingColumn> {
  static const RecordSpec<velmora_sounding::bridge::SoundingColumn>& spec();
};

}  // namespace velmora_core::json
