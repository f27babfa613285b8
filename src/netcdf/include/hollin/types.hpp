#pragma once
// Owned value types of the hollin netCDF access layer: data arrays, dimensions,
// attributes, hyperslab selectors and the one error type.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hollin {

// netCDF type kinds, in the order the netCDF library numbers its external types
// followed by the user-defined classes.
enum class DataType : std::uint8_t {
  Byte, Char, Short, Int, Float, Double, UByte, UShort, UInt, Int64, UInt64, String,
  Compound, Opaque, Array, Vlen,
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
  static DataArray from_strided(std::vector<std::size_t> shape,
                                const std::vector<std::ptrdiff_t>& strides,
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
  static Selector range(std::size_t start, std::optional<std::size_t> end = std::nullopt,
                        std::size_t step = 1) {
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
    Bytes, Text, Shorts, Ints, Floats, Doubles, UBytes, UShorts, UInts, Int64s, UInt64s, Strings,
  };
  using Storage =
      std::variant<std::vector<std::int8_t>, std::string, std::vector<std::int16_t>,
                   std::vector<std::int32_t>, std::vector<float>, std::vector<double>,
                   std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                   std::vector<std::uint32_t>, std::vector<std::int64_t>,
                   std::vector<std::uint64_t>, std::vector<std::string>>;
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

// An error of the netCDF reader underneath the facade.
struct ReaderError {
  enum class Kind : std::uint8_t {
    Io, InvalidMagic, UnsupportedVersion, VariableNotFound, DimensionNotFound,
    AttributeNotFound, GroupNotFound, TypeMismatch, InvalidData, Hdf5,
  };
  Kind kind = Kind::InvalidData;
  // Io: the system's message; UnsupportedVersion: the version byte; the *NotFound
  // kinds: the name; TypeMismatch: "expected X, got Y" parts; InvalidData, Hdf5: text.
  std::string text;
  std::string expected;  // TypeMismatch only
  std::string got;       // TypeMismatch only
  std::uint8_t version = 0;

  std::string to_string() const;
};

class Error {
 public:
  enum class Kind : std::uint8_t { Netcdf, Hdf5, VariableNotFound, DimensionTooLarge };

  static Error netcdf(ReaderError source);
  static Error hdf5(std::string text);
  static Error variable_not_found(std::string name);
  static Error dimension_too_large(std::string name, std::uint64_t size);

  Kind kind() const noexcept { return kind_; }
  // Display form: "NetCDF read error: {}", "HDF5 read error: {}", ...
  std::string to_string() const;
  // Debug form naming the variant and what it holds.
  std::string debug() const;
  // The reader error behind a Netcdf error; none for the other variants.
  const ReaderError* source() const noexcept;

 private:
  Kind kind_ = Kind::Netcdf;
  std::string text_;
  std::uint64_t size_ = 0;
  std::optional<ReaderError> source_;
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
