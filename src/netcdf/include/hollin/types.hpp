#pragma once
// Owned value types of the hollin netCDF access layer: data arrays, dimensions,
// attributes, hyperslab selectors and the one error type.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora_core/error_kit.hpp"

namespace hollin {

// netCDF type kinds, in the order the netCDF library numbers its external types
// followed by the user-defined classes.
enum class DataType : std::uint8_t {
  Byte,
  Char,
  Short,
  Int,
  Float,
  Double,
  UByte,
  UShort,
  UInt,
  Int64,
  UInt64,
  String,
  Compound,
  Opaque,
  Array,
  Vlen,
};

// "Byte", "Char", ... as the reader names the kinds in its messages.
std::string_view data_type_name(DataType type) noexcept;

// A numeric array read as 64-bit floats: shape outermost first, values row-major.
struct DataArray {
  std::vector<std::size_t> shape;
  std::vector<double> values;

  // Contiguous row-major values of the given shape, taken over.
  static DataArray from_ndarray(std::vector<std::size_t> shape, std::vector<double> values);
  // A strided view (strides in elements, may be negative or zero) walked in logical
  // row-major order.
  static DataArray from_strided(std::vector<std::size_t> shape, const std::vector<std::ptrdiff_t>& strides,
                                const double* origin);
};

// One selector per axis of a hyperslab read: a single index (the axis disappears
// from the result) or a range start..end (end absent: to the end) by step.
struct Selector {
  bool is_index = false;
  std::size_t index = 0;
  std::size_t start = 0;
  std::optional<std::size_t> end;
  std::size_t step = 1;

  static Selector at(std::size_t i) { return Selector{true, i, 0, std::nullopt, 1}; }
  static Selector range(std::size_t start, std::optional<std::size_t> end = std::nullopt, std::size_t step = 1) {
    return Selector{false, 0, start, end, step};
  }
};

// Index 0 on the first axis, everything of the others.
std::vector<Selector> first_record_selection(std::size_t rank);

struct Dimension {
  std::string name;
  std::size_t size = 0;
  bool is_unlimited = false;
};

// An owned attribute value; the alternatives are in netCDF external-type order.
struct AttributeValue {
  enum class Kind : std::uint8_t {
    Bytes,
    Text,
    Shorts,
    Ints,
    Floats,
    Doubles,
    UBytes,
    UShorts,
    UInts,
    Int64s,
    UInt64s,
    Strings,
  };
  using Storage = std::variant<std::vector<std::int8_t>, std::string, std::vector<std::int16_t>,
                               std::vector<std::int32_t>, std::vector<float>, std::vector<double>,
                               std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<std::uint32_t>,
                               std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<std::string>>;
  Storage value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  // First element of a numeric list as f64; none for text, strings or an empty list.
  std::optional<double> as_f64() const;
  // Every element as f64; none for text and strings.
  std::optional<std::vector<double>> as_f64_vec() const;
};

struct Attribute {
  std::string name;
  AttributeValue value;
  // Text, or a string list of exactly one element; none otherwise.
  std::optional<std::string_view> as_string() const;
};

// An error of the netCDF reader underneath the facade, one payload record per kind; the
// texts of every hollin error stand in src/netcdf/src/messages.hpp.
enum class ReaderErrorKind : std::uint8_t {
  Io,
  InvalidMagic,
  UnsupportedVersion,
  VariableNotFound,
  DimensionNotFound,
  AttributeNotFound,
  GroupNotFound,
  TypeMismatch,
  InvalidData,
  Hdf5,
};

namespace reader_error {
using Io = velmora_core::TextPayload<struct IoTag>;  // the system's message
struct InvalidMagic {
  bool operator==(const InvalidMagic&) const = default;
};
struct UnsupportedVersion {
  std::uint8_t version = 0;  // the version byte
  bool operator==(const UnsupportedVersion&) const = default;
};
// The *NotFound kinds hold the name.
using VariableNotFound = velmora_core::TextPayload<struct VariableNotFoundTag>;
using DimensionNotFound = velmora_core::TextPayload<struct DimensionNotFoundTag>;
using AttributeNotFound = velmora_core::TextPayload<struct AttributeNotFoundTag>;
using GroupNotFound = velmora_core::TextPayload<struct GroupNotFoundTag>;
struct TypeMismatch {
  std::string expected;
  std::string got;
  bool operator==(const TypeMismatch&) const = default;
};
using InvalidData = velmora_core::TextPayload<struct InvalidDataTag>;
using Hdf5 = velmora_core::TextPayload<struct Hdf5Tag>;  // netCDF's text of an HDF5 failure
}  // namespace reader_error

class ReaderError
    : public velmora_core::VariantError<
          ReaderErrorKind, reader_error::Io, reader_error::InvalidMagic, reader_error::UnsupportedVersion,
          reader_error::VariableNotFound, reader_error::DimensionNotFound, reader_error::AttributeNotFound,
          reader_error::GroupNotFound, reader_error::TypeMismatch, reader_error::InvalidData, reader_error::Hdf5> {
 public:
  using Kind = ReaderErrorKind;
  using VariantError::VariantError;
  std::string to_string() const;
};

enum class ErrorKind : std::uint8_t { Netcdf, Hdf5, VariableNotFound, DimensionTooLarge };

namespace error {
struct Netcdf {
  ReaderError source;
  bool operator==(const Netcdf&) const = default;
};
using Hdf5 = velmora_core::TextPayload<struct Hdf5Tag>;                          // HDF5's text
using VariableNotFound = velmora_core::TextPayload<struct VariableNotFoundTag>;  // the name
struct DimensionTooLarge {
  std::string name;
  std::uint64_t size = 0;
  bool operator==(const DimensionTooLarge&) const = default;
};
}  // namespace error

class Error : public velmora_core::VariantError<ErrorKind, error::Netcdf, error::Hdf5, error::VariableNotFound,
                                                error::DimensionTooLarge> {
 public:
  using Kind = ErrorKind;
  using VariantError::VariantError;

  static Error netcdf(ReaderError source) { return error::Netcdf{std::move(source)}; }
  static Error hdf5(std::string text) { return error::Hdf5{std::move(text)}; }
  static Error variable_not_found(std::string name) { return error::VariableNotFound{std::move(name)}; }
  static Error dimension_too_large(std::string name, std::uint64_t size) {
    return error::DimensionTooLarge{std::move(name), size};
  }

  // Display form: "NetCDF read error: {}", "HDF5 read error: {}", ...
  std::string to_string() const;
  // Debug form naming the variant and what it holds.
  std::string debug() const;
  // The reader error behind a Netcdf error; none for the other variants.
  const ReaderError* source() const noexcept;
};

// Settings handed to the netCDF reader at open.
struct OpenOptions {
  std::size_t chunk_cache_bytes = 67108864;
  std::size_t chunk_cache_slots = 521;
  // Additional HDF5 filter decoders; no caller passes any and none are supported.
  std::optional<std::vector<std::string>> extra_filters;
  bool lenient_attributes = true;

  // 64 MiB chunk cache, 521 slots, no extra filters, lenient attributes.
  static OpenOptions standard() { return OpenOptions{}; }
};

}  // namespace hollin
