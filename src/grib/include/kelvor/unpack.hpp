#pragma once
// Unpacking of GRIB2 data sections into values (64-bit floats, NaN where missing), in the
// order in which the data section stores the grid points.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/error.hpp"
#include "kelvor/message.hpp"

namespace kelvor {

// Largest point count a message may declare or imply.
inline constexpr std::uint64_t kMaxGridPoints = 100'000'000;

// Values of a message: dispatch on the data representation template, then the
// constant-field, bitmap and point-count rules. Rows are not reordered here.
tl::expected<std::vector<double>, GribError> unpack_message(const Grib2Message& message);

// The values of unpack_message narrowed to 32-bit floats, bit for bit. Complex packing (5.2,
// 5.3) without a bitmap is decoded straight into the floats (no double temporary); every
// other message goes through unpack_message.
tl::expected<std::vector<float>, GribError> unpack_message_f32(const Grib2Message& message);

// The values of unpack_message written straight into `out`, bit for bit, when the message is
// simple packing (5.0, at least out.size() values, the first ones kept) or complex packing
// (5.2, 5.3, exactly out.size() values), without a bitmap, and its grid has out.size() points: rows of
// `nx` values in storage order, or with `reverse_rows` the last stored row first (a grid
// stored south to north comes out north up). Gives false, with `out` unspecified, for any
// other message (the caller takes unpack_message), and unpack_message's error for a message
// that fails to decode.
tl::expected<bool, GribError> unpack_message_into(const Grib2Message& message, std::span<double> out, std::size_t nx,
                                                  bool reverse_rows);
// The same into 32-bit floats, each narrowed from its double value (unpack_message_f32's bits).
tl::expected<bool, GribError> unpack_message_into(const Grib2Message& message, std::span<float> out, std::size_t nx,
                                                  bool reverse_rows);

// The same into `out` (empty), sized to the grid's nx * ny values only once the message is
// known to hold them: nothing is allocated for a message that takes the general path.
tl::expected<bool, GribError> unpack_message_rows(const Grib2Message& message, std::vector<double>& out,
                                                  bool reverse_rows);

// Point count of a message's grid, checked against kMaxGridPoints.
tl::expected<std::size_t, GribError> message_point_count(const GridDefinition& grid);

// Reverses the row order of a row-major nx by ny list; no-op when the length differs.
void flip_rows(std::vector<double>& values, std::size_t nx, std::size_t ny);

// Simple packing (5.0): floor(bits / width) values, (X * 2^E + R) * 10^-D each.
std::vector<double> unpack_simple(std::span<const std::uint8_t> data, const DataRepresentation& dr);

// (X * 2^E + R) * 10^-D for every packed integer X.
std::vector<double> apply_scaling(std::span<const std::int64_t> packed, const DataRepresentation& dr);

// Complex packing group decoding (5.2, 5.3 without differencing, 5.51 coefficients), with
// missing-value management. `max_values` bounds the sum of the group lengths.
tl::expected<std::vector<double>, GribError> unpack_complex(std::span<const std::uint8_t> data,
                                                            const DataRepresentation& dr, std::size_t max_values);

// Complex packing with spatial differencing (5.3).
tl::expected<std::vector<double>, GribError> unpack_complex_spatial(std::span<const std::uint8_t> data,
                                                                    const DataRepresentation& dr,
                                                                    std::size_t max_values);

// The two complex decoders writing floats narrowed from their double values one by one.
tl::expected<std::vector<float>, GribError> unpack_complex_f32(std::span<const std::uint8_t> data,
                                                               const DataRepresentation& dr, std::size_t max_values);
tl::expected<std::vector<float>, GribError> unpack_complex_spatial_f32(std::span<const std::uint8_t> data,
                                                                       const DataRepresentation& dr,
                                                                       std::size_t max_values);

// The complex decoders (by dr.template_number: 3, else 2) writing into `out` as
// unpack_message_into describes; false when the value count is not out.size() or the rows do
// not divide it.
tl::expected<bool, GribError> unpack_complex_into_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                       std::size_t max_values, std::span<double> out, std::size_t nx,
                                                       bool reverse_rows);
tl::expected<bool, GribError> unpack_complex_into_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                       std::size_t max_values, std::span<float> out, std::size_t nx,
                                                       bool reverse_rows);

// The complex decoders filling `out` (empty) with `count` values as unpack_message_rows does.
tl::expected<bool, GribError> unpack_complex_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                  std::size_t max_values, std::vector<double>& out, std::size_t count,
                                                  std::size_t nx, bool reverse_rows);

// JPEG 2000 code stream (5.40) through OpenJPEG, and PNG image (5.41).
tl::expected<std::vector<double>, GribError> unpack_jpeg2000(std::span<const std::uint8_t> data,
                                                             const DataRepresentation& dr);
tl::expected<std::vector<double>, GribError> unpack_png(std::span<const std::uint8_t> data,
                                                        const DataRepresentation& dr);

// CCSDS adaptive entropy coding (5.42).
tl::expected<std::vector<double>, GribError> unpack_ccsds(std::span<const std::uint8_t> data,
                                                          const DataRepresentation& dr, std::size_t point_count);

}  // namespace kelvor
