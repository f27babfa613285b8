#pragma once
// 64-bit FNV-1a (Fowler, Noll, Vo): start from the offset basis 0xcbf29ce484222325; for each
// byte, exclusive-or it into the hash, then multiply by the prime 0x100000001b3 modulo 2^64.
// Used for cache file names, grid keys and attempt ids; not a cryptographic digest.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_core {

class Fnv1a64 {
 public:
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;

  constexpr void add_byte(std::uint8_t byte) noexcept {
    hash_ ^= byte;
    hash_ *= kPrime;
  }
  constexpr void add_bytes(std::string_view bytes) noexcept {
    for (const char c : bytes) add_byte(static_cast<std::uint8_t>(c));
  }
  // The 8 bytes of `value`, least significant first.
  constexpr void add_u64_le(std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i) add_byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  constexpr std::uint64_t value() const noexcept { return hash_; }

 private:
  std::uint64_t hash_ = kOffsetBasis;
};

constexpr std::uint64_t fnv1a64(std::string_view bytes) noexcept {
  Fnv1a64 h;
  h.add_bytes(bytes);
  return h.value();
}

// 16 lower-case hexadecimal digits, most significant first, with leading zeros.
inline std::string hex16(std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHex[value & 15];
    value >>= 4;
  }
  return out;
}

// Reference values of the FNV authors' test suite.
static_assert(fnv1a64("") == 0xcbf29ce484222325ull);
static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull);
static_assert(fnv1a64("foobar") == 0x85944171f73967e8ull);

}  // namespace velmora_core
