#pragma once
// PNG encoding of the canvas: 8-bit RGBA, no interlacing, signature, IHDR, the image data in
// IDAT chunks and IEND, framed by our own code; the image data is one zlib stream deflated by
// libdeflate with settings chosen for speed.
//
//   mode      deflate (libdeflate level)            row filter
//   Default   2, its second fastest (FLEVEL "fast") Up on every row
//   Fast      1, its fastest (FLEVEL "fastest")     Up on every row
//   Fastest   1, its fastest (FLEVEL "fastest")     None on every row
//   FastAdaptive
//             1, its fastest (FLEVEL "fastest")     chosen per row among all five (the smallest
//                                                   sum of the filtered bytes taken as signed
//                                                   values; the first of equals)
//
// Default spends a little more effort than Fast, Fast and Fastest share the deflate setting,
// and Fastest also skips row filtering. FastAdaptive is the sounding image's mode: its large
// flat panels and thin lines gain from a filter picked row by row. It is no request choice
// (request JSON names only the first three). An image one row high is written with None in
// every mode (Up over the all-zero row above is the same bytes).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/canvas/canvas.hpp"

namespace velmora_render {

// In request JSON: "default", "fast", "fastest".
enum class PngCompression : std::uint8_t { Default = 0, Fast = 1, Fastest = 2, FastAdaptive = 3 };

struct PngOptions {
  PngCompression compression = PngCompression::Default;
  bool operator==(const PngOptions&) const = default;
};

struct EncodedPng {
  std::vector<std::uint8_t> bytes;  // the whole file
  unsigned __int128 encode_ms = 0;  // whole milliseconds from entry to the last byte written
};

// The one way encoding fails: a canvas without pixels (zero width or height) or a side beyond
// 2^31 - 1, a canvas whose byte count is not width x height x 4, or an encoder failure
// (memory). Text: "PNG encoding failed".
struct PngEncodeError {
  std::string_view message() const noexcept { return "PNG encoding failed"; }
  bool operator==(const PngEncodeError&) const = default;
};

// Encodes the canvas (only read) with the mode's settings.
tl::expected<EncodedPng, PngEncodeError> encode_rgba_png_profile_with_options(const Canvas& canvas,
                                                                              PngOptions options) noexcept;

// ---- Decoding --------------------------------------------------------------------------------

// The largest decoded image the decoder accepts: width x height x 4 bytes of at most 512 MiB.
inline constexpr std::uint64_t kPngDecodeLimitBytes = std::uint64_t{512} << 20;

// Why decoding failed, as one text: "PNG decoding failed: " and the reason (libpng's own text,
// "not a PNG file", or the size that passes the limit).
struct PngDecodeError {
  std::string text;
  std::string_view message() const noexcept { return text; }
  bool operator==(const PngDecodeError&) const = default;
};

// Decodes a whole PNG file (the format is taken as PNG, never guessed) into an 8-bit RGBA canvas
// whatever its colour type, bit depth or interlacing: palettes and grey become RGB, a tRNS
// chunk becomes alpha, 16-bit samples are scaled to 8 bits and an image without alpha becomes
// opaque. Images above kPngDecodeLimitBytes are refused before their pixels are read.
tl::expected<Canvas, PngDecodeError> decode_png_rgba8(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace velmora_render
