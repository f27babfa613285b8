// PNG encoding: refusals and the header. Decoding by Pillow, pngcheck and the filter bytes of
// every row are checked by tests/python/test_render_png.py through tool/render_png_tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora_render/canvas/png.hpp"

namespace velmora_render {
namespace {

// be32 reads a big-endian 32-bit value at a byte offset, which is how PNG stores chunk lengths and
// image sizes. For each compression mode, the header test encodes a 7 x 5 canvas and checks the
// 8-byte signature, an IHDR of length 13 holding 7, 5 and the RGBA 8-bit, deflate and no-interlace
// fields, and that IEND is the last chunk. The minimum size 8 + 25 + 12 counts the signature, the
// IHDR chunk and the IEND chunk. The refusal test expects the same error for zero width or height,
// a default canvas, and 4 x 4 canvases holding 60 or 65 bytes instead of 64.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(PngEncode, HeaderIsRgba8WithoutInterlace) {
  Canvas c(7, 5, Rgba{1, 2, 3, 4});
  for (PngCompression mode :
       {PngCompression::Default, PngCompression::Fast, PngCompression::Fastest, PngCompression::FastAdaptive}) {
    auto png = encode_rgba_png_profile_with_options(c, {mode});
    ASSERT_TRUE(png.has_value());
    const auto& b = png->bytes;
    ASSERT_GT(b.size(), 8u + 25u + 12u);
    const std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), b.begin()));
    EXPECT_EQ(be32(b, 8), 13u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    EXPECT_EQ(be32(b, 16), 7u);
    EXPECT_EQ(be32(b, 20), 5u);
    EXPECT_EQ(b[24], 8);  // bit depth
    EXPECT_EQ(b[25], 6);  // RGBA
    EXPECT_EQ(b[26], 0);  // deflate
    EXPECT_EQ(b[27], 0);  // adaptive filtering method
    EXPECT_EQ(b[28], 0);  // no interlacing
    EXPECT_EQ(std::string(b.end() - 8, b.end() - 4), "IEND");
  }
}

TEST(PngEncode, RefusesCanvasesWithoutPixelsOrWithWrongByteCount) {
  struct Case {
    std::string name;
    Canvas canvas;
  };
  Canvas short_bytes(4, 4);
  short_bytes.rgba.resize(60);
  Canvas long_bytes(4, 4);
  long_bytes.rgba.resize(65);
  const std::vector<Case> cases = {
      {"zero width", Canvas(0, 5)}, {"zero height", Canvas(5, 0)}, {"empty", Canvas()},
      {"short bytes", short_bytes}, {"long bytes", long_bytes},
  };
  for (const auto& tc : cases) {
    auto png = encode_rgba_png_profile_with_options(tc.canvas, {PngCompression::Default});
    ASSERT_FALSE(png.has_value()) << tc.name;
    EXPECT_EQ(png.error().message(), "PNG encoding failed") << tc.name;
  }
}

}  // namespace
}  // namespace velmora_render
