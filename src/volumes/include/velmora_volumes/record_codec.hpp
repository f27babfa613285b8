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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace velmora_volumes
