// SipHash-2-4 (Aumasson and Bernstein, 2012) over the static base's inputs, streamed in 8-byte
// words; fixed keys.
#include "map/static_base_key.hpp"

#include <cstring>

namespace velmora_render {
namespace {

// Defined only for shifts 1 to 63, since a shift of 64 is undefined in C++; the callers use 13,
// 16, 17, 21 and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1) noexcept
      : v0_(0x736f6d6570736575ULL ^ k0),
        v1_(0x646f72616e646f6dULL ^ k1),
        v2_(0x6c7967656e657261ULL ^ k0),
        v3_(0x7465646279746573ULL ^ k1) {}

  // Bytes are packed little-endian into a 64-bit word, and every eighth byte absorbs it. For
  // example, u32(0x01020304) feeds 04, 03, 02, 01.
  void byte(std::uint8_t b) noexcept {
    tail_ |= std::uint64_t{b} << (8 * tail_len_);
    ++length_;
    if (++tail_len_ == 8) {
      absorb(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  void u32(std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Hashes the raw bit pattern, so 0.0 and -0.0 give different keys.
  void f64(double v) noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void rgba(Rgba c) noexcept {
    byte(c.r);
    byte(c.g);
    byte(c.b);
    byte(c.a);
  }

  // The last word carries the total length mod 256 in its top byte above the 0 to 7 leftover
  // bytes; after 13 bytes, for example, it holds 5 tail bytes and 13 at the top. Call it once: it
  // changes the state.
  std::uint64_t finish() noexcept {
    const std::uint64_t last = (std::uint64_t{length_ & 0xff} << 56) | tail_;
    absorb(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() noexcept {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  // Each full word gets two rounds; finish adds four.
  void absorb(std::uint64_t m) noexcept {
    v3_ ^= m;
    round();
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  int tail_len_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

// The order of the calls is the key's format, so any reordering changes every key. Counts written
// ahead of the lists keep boundaries apart, so one polygon with two rings does not hash like two
// polygons with one ring.
std::uint64_t static_base_key(const StaticBaseKeyInput& in) noexcept {
  SipHasher h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  h.u32(in.width);
  h.u32(in.height);
  h.byte(in.visual_mode);
  h.byte(in.plot_style);
  h.u32(in.map.x0);
  h.u32(in.map.y0);
  h.u32(in.map.width());
  h.u32(in.map.height());
  h.rgba(in.canvas_colour);
  h.rgba(in.map_colour);
  h.byte(in.frame_clip_to_inset.has_value() ? 1 : 0);
  if (in.frame_clip_to_inset) h.byte(*in.frame_clip_to_inset ? 1 : 0);
  if (in.inset)
    for (const std::uint32_t v : *in.inset) h.u32(v);
  if (in.extent) {
    h.byte(1);
    h.f64(in.extent->x_min);
    h.f64(in.extent->x_max);
    h.f64(in.extent->y_min);
    h.f64(in.extent->y_max);
  } else {
    h.byte(0);
  }
  h.u64(in.polygons.size());
  for (const auto& p : in.polygons) {
    h.rgba(p.color);
    h.byte(static_cast<std::uint8_t>(p.role));
    h.u64(p.rings.size());
    for (const auto& ring : p.rings) {
      h.u64(ring.size());
      for (const auto& [x, y] : ring) {
        h.f64(x);
        h.f64(y);
      }
    }
  }
  return h.finish();
}

}  // namespace velmora_render
