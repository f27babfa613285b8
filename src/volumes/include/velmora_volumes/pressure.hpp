#pragma once
// The isobaric volume of one model hour: temperature, mixing ratio, wind and height on one
// common list of pressure levels (highest pressure first), and up to seven optional volumes.
// Volumes are level-major: level k, row j, column i at k * nx * ny + j * nx + i, each slab in
// the grid order of the surface volume.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/error.hpp"
#include "velmora_volumes/record_codec.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_volumes {

// The isobaric volume; its record is the field list below (record_codec.hpp).
struct PressureFields {
  std::vector<double> pressure_levels_hpa;
  std::optional<std::vector<double>> pressure_3d_pa;  // left absent by the decoders here
  std::vector<double> temperature_c_3d;
  std::vector<double> qvapor_kgkg_3d;
  std::vector<double> u_ms_3d;
  std::vector<double> v_ms_3d;
  std::vector<double> gh_m_3d;
  std::optional<std::vector<double>> omega_pa_s_3d;
  std::optional<std::vector<double>> absolute_vorticity_s_3d;
  std::optional<std::vector<double>> cloud_liquid_kgkg_3d;
  std::optional<std::vector<double>> cloud_ice_kgkg_3d;
  std::optional<std::vector<double>> rain_kgkg_3d;
  std::optional<std::vector<double>> snow_kgkg_3d;
  std::optional<std::vector<double>> graupel_kgkg_3d;

  using Self = PressureFields;
  // The level-major volumes every decode holds, in record order.
  static constexpr std::array kRequiredVolumes{&Self::temperature_c_3d, &Self::qvapor_kgkg_3d, &Self::u_ms_3d,
                                               &Self::v_ms_3d, &Self::gh_m_3d};
  // The optional volumes, in record order (named by kOptionalPressureFieldNames).
  static constexpr std::array kOptionalVolumes{&Self::omega_pa_s_3d,        &Self::absolute_vorticity_s_3d,
                                               &Self::cloud_liquid_kgkg_3d, &Self::cloud_ice_kgkg_3d,
                                               &Self::rain_kgkg_3d,         &Self::snow_kgkg_3d,
                                               &Self::graupel_kgkg_3d};
  // The members in the order of the cache record.
  static constexpr auto kFields =
      std::tuple_cat(std::tuple{&Self::pressure_levels_hpa, &Self::pressure_3d_pa}, kRequiredVolumes, kOptionalVolumes);

  friend bool operator==(const PressureFields&, const PressureFields&) = default;
};

struct GridShape {
  std::size_t nx = 0;
  std::size_t ny = 0;
  friend bool operator==(const GridShape&, const GridShape&) = default;
};

struct LevelValues {
  double level_pa = 0;
  std::vector<double> values;
};
// Ordered by level, highest pressure first; equal levels keep the file's order.
using LevelList = std::vector<LevelValues>;

inline constexpr std::uint8_t kIsobaricSurface = 100;
inline constexpr double kLevelTolerancePa = 0.25;

// The names of the optional volumes, in record order.
inline constexpr std::string_view kOptionalPressureFieldNames[7] = {
    "omega_pa_s_3d", "absolute_vorticity_s_3d", "cloud_liquid_kgkg_3d", "cloud_ice_kgkg_3d", "rain_kgkg_3d",
    "snow_kgkg_3d",  "graupel_kgkg_3d"};
static_assert(std::size(kOptionalPressureFieldNames) == PressureFields::kOptionalVolumes.size());

tl::expected<LevelList, VolumeError> collect_levels(Messages messages, std::uint8_t discipline, std::uint8_t category,
                                                    std::uint8_t number);
tl::expected<LevelList, VolumeError> collect_levels_cropped(Messages messages, std::uint8_t discipline,
                                                            std::uint8_t category, std::uint8_t number, std::size_t nx,
                                                            const GridCropWindow& window);
std::optional<LevelList> collect_optional_levels(Messages messages, std::uint8_t category, std::uint8_t number);
std::optional<LevelList> collect_optional_levels_cropped(Messages messages, std::uint8_t category, std::uint8_t number,
                                                         std::size_t nx, const GridCropWindow& window);
struct ParameterTriple {
  std::uint8_t discipline = 0, category = 0, number = 0;
};
std::optional<LevelList> collect_optional_levels_any(Messages messages, ParameterTriple first, ParameterTriple second);
std::optional<LevelList> collect_optional_levels_any_cropped(Messages messages, ParameterTriple first,
                                                             ParameterTriple second, std::size_t nx,
                                                             const GridCropWindow& window);

tl::expected<LevelList, VolumeError> decode_height_levels(Messages messages);
tl::expected<LevelList, VolumeError> decode_pressure_mixing_ratio_levels(Messages messages,
                                                                         const LevelList& temperature_k);
std::vector<double> common_isobaric_levels(const LevelList& temperature, std::span<const LevelList* const> others);
tl::expected<std::vector<double>, VolumeError> stack_required_levels_to_volume(std::span<const double> levels_pa,
                                                                               std::size_t points_per_level,
                                                                               const LevelList& list,
                                                                               bool cropped = false);
std::optional<std::vector<double>> stack_optional_levels_to_volume(std::span<const double> levels_pa,
                                                                   std::size_t points_per_level,
                                                                   const std::optional<LevelList>& list);

// VELMORA_PRESSURE_OPTIONAL_FIELDS, read at every call: off only for "0", "no", "off", "false"
// (trimmed, any case).
bool pressure_optional_decode_enabled();
// The decode-cache kind of the pressure volume under the current switch: "pressure" with the
// optional volumes, "pressure_core" without, so a volume decoded without them is never served
// where they are wanted.
std::string pressure_cache_kind();

// The pressure volume of a forecast-archive file: its levels, its five volumes (the specific
// humidity as the mixing ratio q / (1 - q), as the surface volume holds it) and its vertical
// velocity as omega_pa_s_3d when present; the other optional volumes are absent.
std::pair<PressureFields, GridShape> pressure_from_archive(velmora_io::earth2_archive::Earth2PressureFields archive);

// Decodes of a whole file with no run or hour check (for tools reading a file of unknown time).
tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_with_shape(
    std::span<const std::uint8_t> bytes);
tl::expected<std::pair<PressureFields, GridShape>, VolumeError> decode_pressure_cropped_with_shape(
    std::span<const std::uint8_t> bytes, const GridCropWindow& window);

// Estimated encoded size of a pressure volume, for the store limit (stored when at most 512 MiB).
std::uint64_t estimated_pressure_record_bytes(const PressureFields& p);

// Full-grid and cropped load-or-decode through the decode cache; the shape is present after
// a fresh decode and absent after a cache hit. The full grid may come from a forecast-archive
// file (bytes that looks_like_earth2_archive recognises), as the surface volume's may. With a
// requested run and hour, a GRIB2 file is read as load_or_decode_surface reads it. The decode's
// gaps name each isobaric level left out of the volume (one of its five fields has no message
// there at the requested run and hour; a relative humidity level whose temperature the file lacks
// is left out so) with every field it lacks, highest pressure first (input_gaps.hpp); a volume
// with gaps is not stored in the decode cache.
tl::expected<std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>, VolumeError>
load_or_decode_pressure_with_shape(const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes,
                                   bool use_cache, const std::optional<velmora_io::RunHour>& requested);
tl::expected<std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>, VolumeError>
load_or_decode_pressure_cropped_with_shape(const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes,
                                           bool use_cache, const GridCropWindow& window,
                                           const std::optional<velmora_io::RunHour>& requested);

tl::expected<void, VolumeError> validate_pressure_decode_against_surface(const PressureFields& pressure,
                                                                         const std::optional<GridShape>& decoded,
                                                                         std::size_t surface_nx,
                                                                         std::size_t surface_ny);

}  // namespace velmora_volumes
