#pragma once
// MSB-first bit reader over a data section. Bits past the end read as zero; fields of up
// to 57 bits with 8 bytes available are read with one big-endian 64-bit load.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kelvor::detail {

inline std::uint64_t load_be64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// A big-endian IEEE 32-bit float.
inline float load_be_f32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return std::bit_cast<float>(__builtin_bswap32(v));
}

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) noexcept : data_(data) {}

  std::uint64_t position() const noexcept { return pos_; }
  void seek(std::uint64_t bit) noexcept { pos_ = bit; }
  // Moves to the next byte boundary (the position rounded up to a multiple of 8).
  void align() noexcept { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }

  // Reads a field of `width` bits; width 0 reads 0 without moving. A field wider than 64
  // bits keeps its last 64 bits.
  std::uint64_t read(unsigned width) noexcept {
    if (width == 0) return 0;
    const std::uint64_t byte = pos_ >> 3;
    if (width <= 57 && byte + 8 <= data_.size()) {
      const unsigned shift = static_cast<unsigned>(pos_ & 7);
      pos_ += width;
      return (load_be64(data_.data() + byte) << shift) >> (64 - width);
    }
    return read_slow(width);
  }

 private:
  std::uint64_t read_slow(unsigned width) noexcept {
    std::uint64_t v = 0;
    for (unsigned b = 0; b < width; ++b) {
      const std::uint64_t byte = pos_ >> 3;
      unsigned bit = 0;
      if (byte < data_.size()) bit = (data_[byte] >> (7 - (pos_ & 7))) & 1u;
      v = (v << 1) | bit;
      ++pos_;
    }
    return v;
  }

  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

}  // namespace kelvor::detail
