#pragma once
// The local forecast-archive reader (AIFS-inference and Earth-2 archives): archive
// paths, probes and fetches for the two local sources, ensemble selection, field
// extraction by selector, and the surface and pressure-level decoders.
//
// Every failure is IoError::Earth2Archive ("earth2 archive error: {}"), except the
// grid and field construction errors of extraction, which are IoError::Core.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/partial_extraction.hpp"

namespace velmora_io::earth2_archive {

// ---- Sources and paths ---------------------------------------------------------

// The root of aifs-inference (VELMORA_AIFS_INFERENCE_ARCHIVE, then
// VELMORA_EARTH2_ARCHIVE) or earth2-archive (VELMORA_EARTH2_ARCHIVE), read now.
tl::expected<std::filesystem::path, IoError> archive_root_for_source(velmora_core::SourceId source);
// root / model / {date}T{HH}Z / lead{FFF}.nc
std::filesystem::path canonical_archive_path(const std::filesystem::path& root,
                                             const velmora_core::ModelRunRequest& request);
// The archive file for a request (need not exist: the first candidate when none does).
tl::expected<std::filesystem::path, IoError> archive_path_for_fetch(const FetchRequest& request);
// source = the override, grib_url = "file://{path}", available = an existing regular file.
tl::expected<ProbeResult, IoError> probe_archive(const FetchRequest& request);
// resolved_url = "file://{path}" and no bytes: consumers open the file by path.
tl::expected<FetchResult, IoError> fetch_archive_bytes(const FetchRequest& request);
// Forecast hours of the lead files directly in a folder, ascending, no repeats.
std::vector<std::uint16_t> available_leads_in_dir(const std::filesystem::path& dir);
// The smallest lead of the newest run on disk for a date (and the day before).
tl::expected<std::optional<std::uint16_t>, IoError> default_forecast_hour_for_archive(
    velmora_core::ModelId model, std::string_view date_yyyymmdd, std::optional<std::uint8_t> hour_utc);
// HDF5 or classic netCDF bytes that mention lat, lon and t2m, t1000 or member.
bool looks_like_earth2_archive(std::span<const std::uint8_t> bytes);

// ---- Ensemble selection --------------------------------------------------------

// "m03", "M7", "member012", "mem5", "ens/m12/" name members; others give none.
std::optional<std::uint16_t> parse_member_product(std::string_view product);

struct FlatMemberFile {
  velmora_core::CycleSpec cycle;
  std::uint16_t member = 0;
  std::uint16_t forecast_hour = 0;
};
// "[prefix_]{YYYYMMDD}T{HH}0000Z_m{member}_lead{hour}.nc"
std::optional<FlatMemberFile> parse_flat_member_file_name(std::string_view name);
tl::expected<std::optional<std::size_t>, IoError> ensemble_member_count_for_path(const std::filesystem::path& path);
tl::expected<void, IoError> validate_ensemble_selector_for_path(const std::filesystem::path& path,
                                                                const Earth2EnsembleSelector& selector);

// ---- Field extraction ----------------------------------------------------------

// Bytes may be empty when the path names the archive file.
tl::expected<PartialExtraction, IoError> extract_fields_partial_from_bytes_with_selector(
    std::span<const std::uint8_t> bytes, const std::optional<std::filesystem::path>& path,
    const std::vector<velmora_core::FieldSelector>& selectors, const Earth2EnsembleSelector& ensemble);

// ---- Volume decoding -----------------------------------------------------------

struct Earth2SurfaceFields {
  std::vector<double> lat;
  std::vector<double> lon;
  std::vector<double> surface_pressure;      // Pa
  std::vector<double> orography;             // zeros: the archive has no terrain
  std::vector<double> temperature_2m;        // K
  std::vector<double> specific_humidity_2m;  // kg/kg, from sp and d2m
  std::vector<double> wind_u_10m;            // m/s
  std::vector<double> wind_v_10m;            // m/s
  std::size_t nx = 0;
  std::size_t ny = 0;
};

struct Earth2PressureFields {
  std::vector<std::uint16_t> levels_hpa;  // complete levels, 1000 first
  std::vector<double> temperature_c;      // level-major
  std::vector<double> specific_humidity;  // kg/kg
  std::vector<double> u;                  // m/s
  std::vector<double> v;                  // m/s
  std::vector<double> height_gpm;
  std::optional<std::vector<double>> vertical_velocity;
  std::size_t nx = 0;
  std::size_t ny = 0;
};

// Path variants read through a memory-mapped HDF5 file; byte variants through the
// netCDF facade (classic and netCDF-4 alike).
tl::expected<Earth2SurfaceFields, IoError> decode_surface_from_path(const std::filesystem::path& path);
tl::expected<Earth2SurfaceFields, IoError> decode_surface_from_bytes(std::span<const std::uint8_t> bytes);
tl::expected<Earth2PressureFields, IoError> decode_pressure_from_path(const std::filesystem::path& path);
tl::expected<Earth2PressureFields, IoError> decode_pressure_from_bytes(std::span<const std::uint8_t> bytes);

// The pressure levels looked for, in order.
inline constexpr std::uint16_t kPressureLevelsHpa[13] = {1000, 925, 850, 700, 600, 500, 400,
                                                         300,  250, 200, 150, 100, 50};

}  // namespace velmora_io::earth2_archive
