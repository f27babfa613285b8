#pragma once
// PNG encoding of the canvas: 8-bit RGBA, no interlacing, signature, IHDR, the image data and
// IEND, written through libpng with settings chosen for speed.
//
//   mode      deflate (zlib level)                  row filter
//   Default   2, the lowest level zlib labels fast  Up on every row
//   Fast      1, zlib's fastest (Z_BEST_SPEED)      Up on every row
//   Fastest   1, zlib's fastest (Z_BEST_SPEED)      None on every row
//   FastAdaptive
//             1, zlib's fastest (Z_BEST_SPEED)      chosen per row among all five (libpng's
//                                                   minimum-sum-of-differences heuristic)
//
// Default spends a little more effort than Fast, Fast and Fastest share the deflate setting,
// and Fastest also skips row filtering. FastAdaptive is the sounding image's mode: its large
// flat panels and thin lines gain from a filter picked row by row. It is no request choice
// (request JSON names only the first three).

#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/canvas.hpp"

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

// The one way encoding fails: a canvas without pixels (zero width or height), a canvas whose
// byte count is not width x height x 4, or an encoder failure. Text: "PNG encoding failed".
struct PngEncodeError {
  std::string_view message() const noexcept { return "PNG encoding failed"; }
  bool operator==(const PngEncodeError&) const = default;
};

// Encodes the canvas (only read) with the mode's settings.
tl::expected<EncodedPng, PngEncodeError> encode_rgba_png_profile_with_options(const Canvas& canvas,
                                                                              PngOptions options) noexcept;

}  // namespace velmora_render
