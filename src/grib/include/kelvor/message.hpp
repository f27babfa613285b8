#pragma once
// GRIB2 edition 2 records: one Grib2Message per field, with its parsed grid,
// product and data-representation sections, expanded bitmap and raw data.
// Octet numbers in comments are those of the WMO GRIB2 manual (1-based per section).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/error.hpp"

namespace kelvor {

// Date and time to the second, no time zone.
struct DateTime {
  std::uint16_t year = 2000;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Grid definition (section 3). Angles in degrees, distances in metres.
struct GridDefinition {
  std::uint16_t template_number = 0;
  std::uint32_t num_data_points = 0;
  std::uint8_t shape_of_earth = 0;
  std::uint32_t nx = 0, ny = 0;
  double la1 = 0, lo1 = 0, la2 = 0, lo2 = 0;
  double dx = 0, dy = 0;
  double latin1 = 0, latin2 = 0;
  double lov = 0;
  double lad = 0;
  double south_pole_lat = 0, south_pole_lon = 0;
  double rotation_angle = 0;
  double sub_satellite_lat = 0, sub_satellite_lon = 0;
  double xp = 0, yp = 0;
  double camera_altitude = 0;
  std::uint32_t gaussian_n = 0;
  bool is_reduced = false;
  std::optional<std::vector<std::uint32_t>> points_per_row;
  std::uint8_t scanning_mode = 0;
  std::uint8_t projection_centre = 0;
  std::uint8_t resolution_flags = 0;  // flag table 3.3 (0 for templates without it)
  friend bool operator==(const GridDefinition&, const GridDefinition&) = default;
};

// Resolution-and-component flag (WMO flag table 3.3, bit 5): set when the vector components
// (u, v) are resolved along the grid's x and y axes, clear when they run east and north.
inline constexpr std::uint8_t kUvRelativeToGrid = 0x08;
inline constexpr bool uv_relative_to_grid(const GridDefinition& grid) noexcept {
  return (grid.resolution_flags & kUvRelativeToGrid) != 0;
}

// Scanning-mode flags (WMO flag table 3.4).
inline constexpr std::uint8_t kScanINegative = 0x80;     // points of a row run westward (-i)
inline constexpr std::uint8_t kScanJPositive = 0x40;     // rows run south to north (+j)
inline constexpr std::uint8_t kScanJConsecutive = 0x20;  // consecutive points along columns
inline constexpr std::uint8_t kScanAlternate = 0x10;     // alternate rows run the other way

// Product definition (section 4).
struct ProductDefinition {
  std::uint16_t template_number = 0;
  std::uint8_t parameter_category = 0, parameter_number = 0;
  std::uint8_t generating_process = 0;
  std::uint8_t time_unit = 0;
  std::uint32_t forecast_time = 0;
  std::uint8_t level_type = 0;
  double level_value = 0;
  std::optional<std::uint8_t> ensemble_type, perturbation_number, ensemble_size;
  std::optional<std::uint8_t> derived_forecast;
  std::optional<std::uint8_t> percentile;
  std::optional<std::uint8_t> probability_number, probability_count, probability_type;
  std::optional<double> lower_limit, upper_limit;
  std::optional<DateTime> end_of_interval;
  std::optional<std::uint8_t> statistical_process, statistical_time_unit;
  std::optional<std::uint32_t> statistical_time_length;
  friend bool operator==(const ProductDefinition&, const ProductDefinition&) = default;
};

// Data representation (section 5).
struct DataRepresentation {
  std::uint16_t template_number = 0;
  std::uint32_t num_packed_values = 0;
  float reference_value = 0.0f;    // R
  std::int16_t binary_scale = 0;   // E
  std::int16_t decimal_scale = 0;  // D
  std::uint8_t bits_per_value = 0;
  // 5.2 / 5.3
  std::uint8_t group_splitting_method = 0;
  std::uint8_t missing_value_management = 0;  // octet 23, WMO code table 5.5
  std::uint32_t num_groups = 0;
  std::uint8_t group_width_ref = 0, group_width_bits = 0;
  std::uint32_t group_length_ref = 0;
  std::uint8_t group_length_increment = 0;
  std::uint32_t last_group_length = 0;
  std::uint8_t group_length_bits = 0;
  std::uint8_t spatial_diff_order = 0, extra_descriptor_octets = 0;
  // 5.42
  std::uint16_t ccsds_flags = 0, ccsds_block_size = 0, ccsds_rsi = 0;
  // 5.61: pre-processing parameter B of Z = ln(Y + B), octets 21-24
  float log_preprocessing_b = 0.0f;
  friend bool operator==(const DataRepresentation&, const DataRepresentation&) = default;
};

struct Grib2Message {
  std::uint8_t discipline = 0;
  DateTime reference_time;
  GridDefinition grid;
  ProductDefinition product;
  DataRepresentation data_rep;
  std::optional<std::vector<bool>> bitmap;
  std::vector<std::uint8_t> data;
};

struct Grib2File {
  std::vector<Grib2Message> messages;

  // Parses every GRIB2 message of the buffer; never fails on a buffer without one.
  static tl::expected<Grib2File, GribError> from_bytes(std::span<const std::uint8_t> bytes);
  // The same messages with only their reference times (section 1) and product definitions
  // (section 4) read: the grid, data representation, bitmap and data are left empty, so a look
  // at a file's times copies none of its data.
  static tl::expected<Grib2File, GribError> headers_from_bytes(std::span<const std::uint8_t> bytes);
};

// Big-endian readers over a slice; failures name the reader, the offset and the length.
tl::expected<std::uint8_t, GribError> read_u8(std::span<const std::uint8_t> s, std::size_t offset);
tl::expected<std::uint16_t, GribError> read_u16(std::span<const std::uint8_t> s, std::size_t offset);
tl::expected<std::uint32_t, GribError> read_u32(std::span<const std::uint8_t> s, std::size_t offset);
tl::expected<std::uint64_t, GribError> read_u64(std::span<const std::uint8_t> s, std::size_t offset);
// 32-bit GRIB sign and magnitude: 0x80000005 is -5.
tl::expected<std::int32_t, GribError> read_signed_u32(std::span<const std::uint8_t> s, std::size_t offset);

// Scaled value of an 8-bit scale factor octet and a 32-bit scaled value: the factor is
// sign and magnitude (0x81 is -1); the factor 0xFF (missing) leaves the value unscaled.
double scaled_value(std::uint8_t factor, std::uint32_t value) noexcept;

}  // namespace kelvor
