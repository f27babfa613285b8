/*
 * Declares the JSON field tables for the sounding metadata and column records to velmora_core's
 * Codec. Each table maps a JSON key to a member and marks which keys are required. Each spec is
 * built once as a function-local static and returned by reference. Metadata requires station_id
 * and valid_time; the column requires its six level series and leaves omega_pa_s and metadata
 * unmarked.
 */
#include "velmora_sounding/column_json.hpp"

namespace velmora_core::json {

using velmora_sounding::bridge::SoundingColumn;
using velmora_sounding::bridge::SoundingMetadata;

// The static is initialised on the first call, and C++ makes that initialisation thread-safe.
// Later calls return the same table.
const RecordSpec<SoundingMetadata>& Codec<SoundingMetadata>::spec() {
  static const RecordSpec<SoundingMetadata> spec{
      "SoundingMetadata",
      {
          field("station_id", &SoundingMetadata::station_id, {.required = true}),
          field("valid_time", &SoundingMetadata::valid_time, {.required = true}),
          field("latitude_deg", &SoundingMetadata::latitude_deg),
          field("longitude_deg", &SoundingMetadata::longitude_deg),
          field("elevation_m", &SoundingMetadata::elevation_m),
          field("sample_method", &SoundingMetadata::sample_method),
          field("box_radius_lat_deg", &SoundingMetadata::box_radius_lat_deg),
          field("box_radius_lon_deg", &SoundingMetadata::box_radius_lon_deg),
      }};
  return spec;
}

const RecordSpec<SoundingColumn>& Codec<SoundingColumn>::spec() {
  // The keys match the field names that validate puts into its error messages, so a reported field
  // names the JSON key directly.
  static const RecordSpec<SoundingColumn> spec{
      "SoundingColumn",
      {
          field("pressure_hpa", &SoundingColumn::pressure_hpa, {.required = true}),
          field("height_m_msl", &SoundingColumn::height_m_msl, {.required = true}),
          field("temperature_c", &SoundingColumn::temperature_c, {.required = true}),
          field("dewpoint_c", &SoundingColumn::dewpoint_c, {.required = true}),
          field("u_ms", &SoundingColumn::u_ms, {.required = true}),
          field("v_ms", &SoundingColumn::v_ms, {.required = true}),
          field("omega_pa_s", &SoundingColumn::omega_pa_s),
          field("metadata", &SoundingColumn::metadata),
      }};
  return spec;
}

}  // namespace velmora_core::json
