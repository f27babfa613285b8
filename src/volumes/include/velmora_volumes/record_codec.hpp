#pragma once
// The compact record encoding of the decode cache. Fields follow one another in declared
// order with no names, tags or padding:
//   integers      fixed width, little-endian (sizes and counts are 64-bit)
//   boolean       one byte, 0 or 1 (any other byte is a decode error)
//   f64 / f32     IEEE-754 bytes, little-endian
//   list          u64 element count, then the elements
//   text          u64 byte count, then UTF-8 bytes (invalid UTF-8 is a decode error)
//   optional      one tag byte, 0 absent / 1 present, then the value when present
//   enumeration   u32 variant index, then the variant's fields
// Reading past the end is a decode error; bytes after a complete record are ignored.
//
// A record declares its members once, in record order, as a tuple of member pointers:
//   struct Point {
//     double lat = 0, lon = 0;
//     static constexpr auto kFields = std::tuple{&Point::lat, &Point::lon};
//   };
// and encoded_size, encode_record and decode_record below all walk that one list. Members
// may be u8/u16/u32/u64, bool, f64, f64 lists, optionals, variants (the u32 index, then the
// alternative's fields, by std::visit) and records.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora_volumes {

static_assert(std::endian::native == std::endian::little, "the record codec copies little-endian words");

// Encoded sizes, for callers that compute a record's exact size before encoding it.
inline constexpr std::size_t encoded_f64_list_size(std::size_t n) { return 8 + 8 * n; }
inline std::size_t encoded_optional_f64_list_size(const std::optional<std::vector<double>>& v) {
  return v ? 1 + encoded_f64_list_size(v->size()) : 1;
}

// Writes into one buffer reserved with the record's exact size.
class RecordWriter {
 public:
  explicit RecordWriter(std::size_t reserve) { out_.reserve(reserve); }

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void u64(std::uint64_t v) { raw(&v, 8); }
  void f64(double v) { raw(&v, 8); }
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void f64_list(std::span<const double> v) {
    u64(v.size());
    raw(v.data(), v.size() * 8);
  }
  void optional_f64_list(const std::optional<std::vector<double>>& v) {
    if (!v) {
      u8(0);
      return;
    }
    u8(1);
    f64_list(*v);
  }
  void bytes(std::span<const std::uint8_t> v) {
    u64(v.size());
    raw(v.data(), v.size());
  }
  void text(std::string_view v) {
    u64(v.size());
    raw(v.data(), v.size());
  }

  std::vector<std::uint8_t>& buffer() { return out_; }
  std::vector<std::uint8_t> take() && { return std::move(out_); }

 private:
  void raw(const void* p, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::memcpy(out_.data() + at, p, n);
  }
  std::vector<std::uint8_t> out_;
};

// Reads a record from a byte span; every getter returns false on a decode error and leaves
// the reader failed.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> in) : in_(in) {}

  bool u8(std::uint8_t& v) { return raw(&v, 1); }
  bool u16(std::uint16_t& v) { return raw(&v, 2); }
  bool u32(std::uint32_t& v) { return raw(&v, 4); }
  bool u64(std::uint64_t& v) { return raw(&v, 8); }
  bool f64(double& v) { return raw(&v, 8); }
  bool boolean(bool& v);
  bool f64_list(std::vector<double>& v);
  bool optional_f64_list(std::optional<std::vector<double>>& v);
  // A byte list, as a view into the input.
  bool bytes(std::span<const std::uint8_t>& v);
  // A UTF-8 text, as a view into the input.
  bool text(std::string_view& v);
  // Tag byte of an optional value: false on a tag other than 0 or 1.
  bool option_tag(bool& present);

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return in_.size() - pos_; }

 private:
  bool raw(void* p, std::size_t n) {
    if (n > remaining()) return false;
    if (n) std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// ---- Records declared once ---------------------------------------------------------------

template <class T>
concept FieldRecord = requires {
  std::tuple_size<std::remove_cvref_t<decltype(T::kFields)>>::value;
};

// Calls f on each member of the record (const or not) in record order, up to the first false.
template <class R, class F>
bool for_each_field(R& record, F&& f) {
  return std::apply([&](auto... member) { return (f(record.*member) && ...); }, std::remove_const_t<R>::kFields);
}

namespace record_detail {
template <class>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <class>
inline constexpr bool kIsVariant = false;
template <class... T>
inline constexpr bool kIsVariant<std::variant<T...>> = true;
template <class T>
inline constexpr bool kIsScalar =
    std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>;
template <class T>
inline constexpr bool kIsMember =
    kIsScalar<T> || std::is_same_v<T, std::vector<double>> || kIsOptional<T> || kIsVariant<T> || FieldRecord<T>;
}  // namespace record_detail

// Exact encoded size of one member.
template <class T>
std::size_t encoded_size_of(const T& value) {
  static_assert(record_detail::kIsMember<T>, "not a member type of the record encoding");
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (record_detail::kIsScalar<T>) {
    return sizeof(T);
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    return encoded_f64_list_size(value.size());
  } else if constexpr (record_detail::kIsOptional<T>) {
    return 1 + (value ? encoded_size_of(*value) : 0);
  } else if constexpr (record_detail::kIsVariant<T>) {
    return 4 + std::visit([](const auto& alternative) { return encoded_size_of(alternative); }, value);
  } else {
    std::size_t n = 0;
    for_each_field(value, [&n](const auto& member) {
      n += encoded_size_of(member);
      return true;
    });
    return n;
  }
}

template <class T>
void encode_value(RecordWriter& w, const T& value) {
  static_assert(record_detail::kIsMember<T>, "not a member type of the record encoding");
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.u8(value);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    w.u16(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.u32(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    w.u64(value);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(value);
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    w.f64_list(value);
  } else if constexpr (record_detail::kIsOptional<T>) {
    w.u8(value ? 1 : 0);
    if (value) encode_value(w, *value);
  } else if constexpr (record_detail::kIsVariant<T>) {
    w.u32(static_cast<std::uint32_t>(value.index()));
    std::visit([&w](const auto& alternative) { encode_value(w, alternative); }, value);
  } else {
    for_each_field(value, [&w](const auto& member) {
      encode_value(w, member);
      return true;
    });
  }
}

template <class T>
bool decode_value(RecordReader& r, T& value);

namespace record_detail {
// Decodes alternative I of the variant and stores it.
template <std::size_t I, class V>
bool decode_alternative(RecordReader& r, V& value) {
  std::variant_alternative_t<I, V> alternative{};
  if (!decode_value(r, alternative)) return false;
  value = std::move(alternative);
  return true;
}
// The alternative numbered `index`; false for an index past the last alternative.
template <class V, std::size_t... I>
bool decode_variant(RecordReader& r, V& value, std::uint32_t index, std::index_sequence<I...>) {
  bool decoded = false;
  const bool known = ((index == I && (decoded = decode_alternative<I>(r, value), true)) || ...);
  return known && decoded;
}
}  // namespace record_detail

template <class T>
bool decode_value(RecordReader& r, T& value) {
  static_assert(record_detail::kIsMember<T>, "not a member type of the record encoding");
  if constexpr (std::is_same_v<T, bool>) {
    return r.boolean(value);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return r.u8(value);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return r.u16(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.u32(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.u64(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return r.f64(value);
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    return r.f64_list(value);
  } else if constexpr (record_detail::kIsOptional<T>) {
    bool present = false;
    if (!r.option_tag(present)) return false;
    if (!present) {
      value.reset();
      return true;
    }
    value.emplace();
    return decode_value(r, *value);
  } else if constexpr (record_detail::kIsVariant<T>) {
    std::uint32_t index = 0;
    if (!r.u32(index)) return false;
    return record_detail::decode_variant(r, value, index, std::make_index_sequence<std::variant_size_v<T>>{});
  } else {
    return for_each_field(value, [&r](auto& member) { return decode_value(r, member); });
  }
}

// The record interface of the decode cache, for every record that declares its fields.
template <FieldRecord T>
std::size_t encoded_size(const T& record) {
  return encoded_size_of(record);
}
template <FieldRecord T>
void encode_record(RecordWriter& w, const T& record) {
  encode_value(w, record);
}
// False on any decode error (the record is then partly overwritten).
template <FieldRecord T>
bool decode_record(RecordReader& r, T& record) {
  return decode_value(r, record);
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace velmora_volumes
