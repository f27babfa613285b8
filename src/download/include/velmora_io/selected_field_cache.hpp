#pragma once
// The selected-field cache: decoded fields kept as binary files in the "fields" folder of their
// fetch request's artifact directory, with their lat/lon grid in a shared file named by the
// grid's FNV-1a key. Loads validate both files; anything bad is quarantined and is a miss.
//
// Both files are written attested, as the decode cache writes its files: an envelope
//   u32 schema | u64 record length | text record SHA-256 | byte list record
// around the record (the field record of schema 7, the grid record of schema 2), so that a
// damaged value or coordinate is found on load ("selected_field_attestation_mismatch",
// "selected_field_grid_attestation_mismatch") instead of being drawn. The bare records of
// earlier writers (and the legacy field form) carry no digest, so damage in them cannot be told:
// they are still checked (and set aside with their codes when plainly damaged), but a sound one
// is never served. It is a miss left in place; the caller decodes the field again from its
// checked fetched file and the store writes both files attested (a sound attested grid file is
// kept, anything else in its place is written over).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/field.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_io {

struct CachedSelectedField {
  velmora_core::SelectedField2D field;
  std::filesystem::path field_path;
  bool from_cache = false;
};

// Field files carry the message's u/v frame flag from schema 5 on. A file of schema 4 (or a
// legacy one) says nothing of it: it is read for a field that is no wind component or lies on a
// latitude/longitude grid (where the two frames are one), and is set aside otherwise.
// A wind component's record of schema 5 ends with the word kFrameRule after its flag: written
// since components made from a direction are taken as earth-relative. A component's record
// without it (an earlier writer copied the direction message's grid-relative flag) is served
// only where the two frames are one; elsewhere it is a miss left in place, decoded again.
//
// A field's record of schema 7 ends with the run and hour it was decoded for (FieldRunHour:
// u32 cycle date as the number YYYYMMDD, u8 cycle hour, u32 forecast hour), written since a file
// of another run or hour blocks its fields instead of being decoded. A record of an earlier
// schema cannot show that it was: it is never served, a miss left in place that the store of the
// field decoded again writes over. A record that names another run or hour than the one asked
// for is set aside ("selected_field_run_hour_mismatch").
inline constexpr std::uint32_t kFieldSchema = 7;
inline constexpr std::uint32_t kFieldSchemaWithoutRunHour = 5;
inline constexpr std::uint8_t kFrameRule = 2;
inline constexpr std::uint32_t kFieldSchemaWithoutFrame = 4;
inline constexpr std::uint32_t kGridSchema = 2;
// The attested files' schemas lie above every record schema, so a file's first word tells an
// attested file from a bare record of an older cache (the field's attested schema 6 holds the
// records of schemas 4 and 5 that earlier writers left).
inline constexpr std::uint32_t kAttestedFieldSchema = 8;
inline constexpr std::uint32_t kAttestedFieldSchemaWithoutRunHour = 6;
inline constexpr std::uint32_t kAttestedGridSchema = 3;

// The run and hour a field record was decoded for.
struct FieldRunHour {
  std::uint32_t date_yyyymmdd = 0;
  std::uint8_t cycle_hour = 0;
  std::uint32_t forecast_hour = 0;

  static FieldRunHour of(const velmora_core::ModelRunRequest& request);
  friend bool operator==(const FieldRunHour&, const FieldRunHour&) = default;
};

// 16 lower-case hexadecimal digits of FNV-1a over nx, ny and every coordinate's bits.
std::string grid_key(const velmora_core::LatLonGrid& grid);
std::filesystem::path field_cache_path(const std::filesystem::path& root, const FetchRequest& request,
                                       const velmora_core::FieldSelector& selector);
std::filesystem::path grid_cache_path(const std::filesystem::path& root, const FetchRequest& request,
                                      std::string_view key);

// The two record encodings, and the attested file around a record (exposed for tests).
std::vector<std::uint8_t> encode_field_file(const velmora_core::SelectedField2D& field, std::string_view key,
                                            const FieldRunHour& decoded_for);
std::vector<std::uint8_t> encode_grid_file(const velmora_core::LatLonGrid& grid,
                                           const std::optional<velmora_core::GridProjection>& projection);
std::vector<std::uint8_t> encode_attested_file(std::uint32_t schema, std::span<const std::uint8_t> record);

std::optional<CachedSelectedField> load_cached_selected_field(const std::filesystem::path& root,
                                                              const FetchRequest& request,
                                                              const velmora_core::FieldSelector& selector);
tl::expected<CachedSelectedField, IoError> store_cached_selected_field(const std::filesystem::path& root,
                                                                       const FetchRequest& request,
                                                                       const velmora_core::SelectedField2D& field);

}  // namespace velmora_io
