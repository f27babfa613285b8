#pragma once
// Arrays read in the element type they are stored in, and the netCDF packing attributes that
// turn stored numbers into values: scale_factor, add_offset, _FillValue, valid_range and
// _Unsigned. A typed read keeps a variable at its stored width (two bytes per element of a
// 16-bit channel), so a caller unpacks element by element without a 64-bit copy of the whole.
//
// _Unsigned: netCDF-4 has no unsigned types in the classic model, so unsigned data are stored as
// signed integers of the same width with the attribute _Unsigned = "true". The stored bits are
// then read as the unsigned type of the same width, and so are the integer values of _FillValue
// and valid_range (a 16-bit fill of -1 is 65535; a range of 0, -6 is 0 .. 65530).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hollin/types.hpp"

namespace hollin {

enum class ElementType : std::uint8_t { I8, U8, I16, U16, I32, U32, I64, U64, F32, F64 };

// "8-bit signed integer", ..., "32-bit float", "64-bit float".
std::string_view element_type_name(ElementType type) noexcept;
std::size_t element_size(ElementType type) noexcept;
bool is_signed_integer(ElementType type) noexcept;
// The unsigned type of the same width for a signed integer type; any other type unchanged.
ElementType unsigned_of(ElementType type) noexcept;

struct TypedArray {
  ElementType type = ElementType::F64;
  std::vector<std::size_t> shape;
  std::vector<std::uint8_t> bytes;  // the elements in the machine's byte order, row-major

  std::size_t size() const noexcept { return bytes.size() / element_size(type); }

  // Calls f(i, value) for every element in order, the value converted to f64 (64-bit integers
  // to the nearest double); with `as_unsigned` a signed integer element is read as the unsigned
  // type of the same width.
  template <class F>
  void for_each_f64(bool as_unsigned, F&& f) const {
    const ElementType t = as_unsigned ? unsigned_of(type) : type;
    switch (t) {
      case ElementType::I8: walk<std::int8_t>(f); break;
      case ElementType::U8: walk<std::uint8_t>(f); break;
      case ElementType::I16: walk<std::int16_t>(f); break;
      case ElementType::U16: walk<std::uint16_t>(f); break;
      case ElementType::I32: walk<std::int32_t>(f); break;
      case ElementType::U32: walk<std::uint32_t>(f); break;
      case ElementType::I64: walk<std::int64_t>(f); break;
      case ElementType::U64: walk<std::uint64_t>(f); break;
      case ElementType::F32: walk<float>(f); break;
      case ElementType::F64: walk<double>(f); break;
    }
  }

 private:
  template <class T, class F>
  void walk(F& f) const {
    const std::size_t n = bytes.size() / sizeof(T);
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < n; ++i, p += sizeof(T)) {
      T v;
      std::memcpy(&v, p, sizeof(T));
      f(i, static_cast<double>(v));
    }
  }
};

// True when the attribute is text (or a one-element text list) reading "true" in any ASCII case.
bool unsigned_flag(const Attribute* attribute);

// The first element (first_f64) or every element (all_f64) of a numeric attribute as f64, integer
// elements read as unsigned of the same width when `as_unsigned`; none for text.
std::optional<double> first_f64(const AttributeValue& value, bool as_unsigned);
std::optional<std::vector<double>> all_f64(const AttributeValue& value, bool as_unsigned);

// The packing of a variable from its attribute list (the first attribute of each name):
// scale_factor and add_offset (first element of a numeric value; 1 and 0 otherwise),
// _FillValue (first element; none when absent or not numeric), valid_range (the first two
// elements when it holds at least two, else none) and _Unsigned as above.
struct Packing {
  double scale = 1.0;
  double offset = 0.0;
  std::optional<double> fill;
  std::optional<std::pair<double, double>> valid_range;
  bool is_unsigned = false;
};
Packing packing_of(const std::vector<Attribute>& attributes);

}  // namespace hollin
