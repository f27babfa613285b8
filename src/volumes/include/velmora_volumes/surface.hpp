#pragma once
// The surface volume of one model hour and the message search, value normalisation and grid
// decoding that the pressure volume, the crops and the volume fetches share.
//
// Grid order of every list: row-major (row j, column i at j * nx + i), northernmost row
// first, longitudes above 180 reduced by 360, and the rows of a latitude/longitude grid that
// spans the whole circle rotated (all by one shift) to start at their westernmost point.
// The row normaliser of the GRIB2 decoder (kelvor/rows.hpp) does the reordering.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/message.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_core/parcel_kind.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_volumes/error.hpp"
#include "velmora_volumes/input_gaps.hpp"
#include "velmora_volumes/record_codec.hpp"

namespace velmora_volumes {

// Map projection of a grid; encoded as a u32 variant index in this order, then the kind's
// fields.
struct LatLonProjection {
  static constexpr std::tuple<> kFields{};
  friend bool operator==(const LatLonProjection&, const LatLonProjection&) = default;
};
struct LambertConformalProjection {
  double standard_parallel_1 = 0, standard_parallel_2 = 0, central_meridian = 0;
  static constexpr std::tuple kFields{&LambertConformalProjection::standard_parallel_1,
                                      &LambertConformalProjection::standard_parallel_2,
                                      &LambertConformalProjection::central_meridian};
  friend bool operator==(const LambertConformalProjection&, const LambertConformalProjection&) = default;
};
struct PolarStereographicProjection {
  double true_latitude = 0, central_meridian = 0;
  bool south_pole = false;
  static constexpr std::tuple kFields{&PolarStereographicProjection::true_latitude,
                                      &PolarStereographicProjection::central_meridian,
                                      &PolarStereographicProjection::south_pole};
  friend bool operator==(const PolarStereographicProjection&, const PolarStereographicProjection&) = default;
};
struct MercatorProjection {
  double true_scale_latitude = 0, central_meridian = 0;
  static constexpr std::tuple kFields{&MercatorProjection::true_scale_latitude, &MercatorProjection::central_meridian};
  friend bool operator==(const MercatorProjection&, const MercatorProjection&) = default;
};
struct UnsupportedProjection {
  std::uint16_t template_number = 0;
  static constexpr std::tuple kFields{&UnsupportedProjection::template_number};
  friend bool operator==(const UnsupportedProjection&, const UnsupportedProjection&) = default;
};
using GridProjection = std::variant<LatLonProjection, LambertConformalProjection, PolarStereographicProjection,
                                    MercatorProjection, UnsupportedProjection>;
// The variant index is stored in cache files: a new kind goes at the end, and this count and
// the readers of older files are updated with it.
static_assert(std::variant_size_v<GridProjection> == 5);

// The surface volume; its record is the field list below (record_codec.hpp). Every list holds
// nx * ny 64-bit values.
struct SurfaceFields {
  std::vector<double> lat_deg;
  std::vector<double> lon_deg;
  std::uint64_t nx = 0;
  std::uint64_t ny = 0;
  std::optional<GridProjection> projection;
  std::vector<double> psfc_pa;
  std::vector<double> orog_m;  // zeros when orog_missing
  bool orog_missing = false;
  std::vector<double> t2_k;
  std::vector<double> q2_kgkg;  // water-vapour mixing ratio
  std::vector<double> u10_ms;   // grid-relative or earth-relative, as the file stores it
  std::vector<double> v10_ms;
  std::optional<std::vector<double>> native_sbcape_jkg;
  std::optional<std::vector<double>> native_mlcape_jkg;  // 90-0 hPa above ground
  std::optional<std::vector<double>> native_mucape_jkg;  // 255-0 hPa above ground
  std::optional<std::vector<double>> native_pblh_m;

  using Self = SurfaceFields;
  // The native fields, in record order.
  static constexpr std::array kNatives{&Self::native_sbcape_jkg, &Self::native_mlcape_jkg, &Self::native_mucape_jkg,
                                       &Self::native_pblh_m};
  // The members in the order of the cache record.
  static constexpr auto kFields = std::tuple_cat(
      std::tuple{&Self::lat_deg, &Self::lon_deg, &Self::nx, &Self::ny, &Self::projection, &Self::psfc_pa, &Self::orog_m,
                 &Self::orog_missing, &Self::t2_k, &Self::q2_kgkg, &Self::u10_ms, &Self::v10_ms},
      kNatives);

  // The core grid (coordinates as 32-bit floats), or InvalidGridShape with nx and ny.
  tl::expected<velmora_core::LatLonGrid, velmora_core::VelmoraError> core_grid() const;

  friend bool operator==(const SurfaceFields&, const SurfaceFields&) = default;
};

struct SurfaceGrid {
  std::vector<double> lat_deg;
  std::vector<double> lon_deg;
  std::uint64_t nx = 0;
  std::uint64_t ny = 0;
  std::optional<GridProjection> projection;
};

// What find_message looks for; `level` is in the surface type's unit (m for 103, Pa for 100
// and 108) and matches within 0.25.
struct MessageCandidate {
  std::uint8_t discipline = 0;
  std::uint8_t category = 0;
  std::uint8_t number = 0;
  std::uint8_t surface_type = 0;
  std::optional<double> level;

  // A GRIB2 parameter: discipline, category and number (Code Tables 0.0, 4.1 and 4.2).
  struct Parameter {
    std::uint8_t discipline;
    std::uint8_t category;
    std::uint8_t number;
  };

  // Fixed-surface types of Code Table 4.5 that the surface volume asks for.
  static constexpr std::uint8_t kGroundOrWater = 1;                    // level 0 (or none given)
  static constexpr std::uint8_t kHeightAboveGround = 103;              // level in m
  static constexpr std::uint8_t kPressureDifferenceAboveGround = 108;  // layer depth in Pa

  // At the ground or water surface: level 0 when ask_for_zero, else any level.
  static constexpr MessageCandidate at_surface(Parameter p, bool ask_for_zero = true) noexcept {
    return {p.discipline, p.category, p.number, kGroundOrWater,
            ask_for_zero ? std::optional<double>(0.0) : std::nullopt};
  }
  // At a height above ground, in metres.
  static constexpr MessageCandidate above_ground_m(Parameter p, double metres) noexcept {
    return {p.discipline, p.category, p.number, kHeightAboveGround, metres};
  }
  // Over the layer from the ground up to a pressure difference, in Pa.
  static constexpr MessageCandidate ground_layer_pa(Parameter p, double depth_pa) noexcept {
    return {p.discipline, p.category, p.number, kPressureDifferenceAboveGround, depth_pa};
  }
};

// A volume with the decode-cache path it belongs to, and what it lacks (input_gaps.hpp; none
// for a volume served by the cache).
template <class T>
struct CachedDecode {
  T value;
  std::filesystem::path path;
  bool from_cache = false;
  std::vector<InputGap> gaps = {};
};

inline constexpr double kGeopotentialToMetres = velmora_core::physics::kGeopotentialToGpm;  // 1 / g0

using Messages = std::span<const kelvor::Grib2Message>;

// With a requested run and hour, the volume is decoded from the messages of that run and hour
// only, and a file that holds what the volume needs only at another run or hour fails with the
// message error naming what it holds (velmora_io/run_hour.hpp). Every caller says which run and
// hour it wants; std::nullopt (no check) is for tools that read a file of unknown time.
// `missing` says what a required field the file lacks at that run and hour does: fail the decode,
// or stay NaN and be named in the result's gaps (a message the file holds only at another run or
// hour named with the time it holds); a decode with gaps is not stored in the decode cache.
tl::expected<CachedDecode<SurfaceFields>, VolumeError> load_or_decode_surface(
    const std::filesystem::path& cache_path, std::span<const std::uint8_t> bytes, bool use_cache,
    const std::optional<velmora_io::RunHour>& requested, MissingSurfaceField missing = MissingSurfaceField::Fail);
// The surface volume of a forecast-archive file: its grid on a latitude/longitude projection,
// no terrain (orog_missing), and its 2 m specific humidity as the mixing ratio q / (1 - q).
SurfaceFields surface_from_archive(velmora_io::earth2_archive::Earth2SurfaceFields archive);

tl::expected<SurfaceGrid, VolumeError> decode_surface_grid(std::span<const std::uint8_t> bytes);
SurfaceGrid decode_surface_grid_from_sample(const kelvor::Grib2Message& message);
GridProjection grid_projection(const kelvor::GridDefinition& grid);

bool message_matches(const kelvor::Grib2Message& message, const MessageCandidate& candidate) noexcept;
tl::expected<const kelvor::Grib2Message*, VolumeError> find_message(Messages messages,
                                                                    const MessageCandidate& candidate);
// The first message of the first candidate that matches, or the missing-message error.
tl::expected<const kelvor::Grib2Message*, VolumeError> find_first_candidate(
    Messages messages, std::span<const MessageCandidate> candidates);

// Values in the grid order above (or the unpacking error).
tl::expected<std::vector<double>, VolumeError> unpack_message_normalized(const kelvor::Grib2Message& message);

tl::expected<std::vector<double>, VolumeError> decode_orography(Messages messages);
tl::expected<std::vector<double>, VolumeError> decode_surface_mixing_ratio(Messages messages,
                                                                           std::span<const double> psfc_pa,
                                                                           std::span<const double> t2_k);
// The model file's own CAPE field of a parcel kind; absent when the file has none, and for
// the user-defined parcel.
tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_cape(
    Messages messages, velmora_core::ParcelKind kind);
// kind: 0 surface-based, 1 mixed-layer, 2 most-unstable (velmora_core::native_cape_parcel_kind);
// any other number gives absent.
tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_cape(Messages messages, int kind);
tl::expected<std::optional<std::vector<double>>, VolumeError> decode_optional_native_pblh(Messages messages);

// Saturation vapour pressure over water (hPa) at T in K: the Magnus form of
// velmora_core/physics.hpp, 6.112 exp(17.67 t / (t + 243.5)), t in degrees C (Bolton 1980, eq. 10).
double saturation_vapor_pressure_hpa(double t_k) noexcept;
// Mixing-ratio conversions of the surface and pressure decoders (kg/kg, at least 1e-10; a
// missing input (NaN) gives NaN: a point the file holds no value for stays missing).
double mixing_ratio_from_specific_humidity(double q) noexcept;
double mixing_ratio_from_dewpoint(double td_k, double p_hpa) noexcept;
double mixing_ratio_from_rh(double rh_percent, double t_k, double p_hpa) noexcept;

// Estimated encoded size of a surface volume, for the store limit: nx * ny points times
// (8 + native fields present) * 8 bytes, saturating.
std::uint64_t estimated_surface_record_bytes(const SurfaceFields& s);
// The estimate the store rule reads for a surface volume: 8 x N x A + 1 (saturating).
std::uint64_t estimated_surface_store_bytes(const SurfaceFields& s);

}  // namespace velmora_volumes
