// PNG decoding to 8-bit RGBA: every colour type, bit depth and interlacing that libpng writes,
// the 512 MiB limit checked from the header alone, and files that are no PNG or end early.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora_render/canvas/png.hpp"

namespace velmora_render {
namespace {

// Spec and write_png produce test PNGs through libpng: append collects the output in a vector,
// rows are given in the file's own packed layout, and a failed write records a failure and returns
// no bytes. The tests check that each colour type converts to RGBA 8, that an Adam7 file and the
// encoder's output come back exactly, and that bad input is refused. header_only builds a file
// with valid CRCs whose IDAT holds two bytes, so the limit can only be enforced from the header:
// 16384 x 8193 x 4 is 512 MiB plus one 65536-byte row. The cut files keep 20 bytes, 40 bytes, or
// all but the last 13.
struct Spec {
  std::uint32_t width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_RGBA;
  int bit_depth = 8;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<png_color> palette = {};
  std::vector<png_byte> trns = {};
};

void append(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void no_flush(png_structp) {}

// A PNG written by libpng from packed rows in the file's own sample layout.
std::vector<std::uint8_t> write_png(const Spec& s, std::vector<std::vector<std::uint8_t>> rows) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test image";
    return {};
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> rgba_of(const Canvas& c) { return c.rgba; }

TEST(PngDecode, ColourTypesBecomeRgba8) {
  // RGB: opaque.
  auto png = write_png({2, 1, PNG_COLOR_TYPE_RGB, 8}, {{10, 20, 30, 40, 50, 60}});
  auto got = decode_png_rgba8(png);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
  // Grey, 8 and 1 bits.
  got = decode_png_rgba8(write_png({2, 1, PNG_COLOR_TYPE_GRAY, 8}, {{7, 200}}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
  got = decode_png_rgba8(write_png({3, 1, PNG_COLOR_TYPE_GRAY, 1}, {{0b10100000}}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
  // Grey with alpha.
  got = decode_png_rgba8(write_png({1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {{90, 33}}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{90, 90, 90, 33}));
  // 16-bit RGB: samples scaled to 8 bits (round(v x 255 / 65535)).
  got = decode_png_rgba8(write_png({1, 1, PNG_COLOR_TYPE_RGB, 16}, {{0x12, 0x34, 0xff, 0xff, 0x80, 0x80}}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{18, 255, 128, 255}));
  // Palette with transparency.
  Spec palette{2, 1, PNG_COLOR_TYPE_PALETTE, 8};
  palette.palette = {{255, 0, 0}, {0, 255, 0}};
  palette.trns = {0};
  got = decode_png_rgba8(write_png(palette, {{0, 1}}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(rgba_of(*got), (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255, 0, 255}));
}

TEST(PngDecode, InterlacedAndEncodedImagesComeBackExactly) {
  Canvas c(9, 7);
  for (std::size_t i = 0; i < c.rgba.size(); ++i) c.rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t y = 0; y < c.height; ++y)
    rows.emplace_back(c.rgba.begin() + y * 36, c.rgba.begin() + (y + 1) * 36);
  auto got = decode_png_rgba8(write_png({9, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7}, rows));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, c);
  for (PngCompression mode : {PngCompression::Default, PngCompression::Fastest, PngCompression::FastAdaptive}) {
    const auto encoded = encode_rgba_png_profile_with_options(c, {mode});
    ASSERT_TRUE(encoded.has_value());
    got = decode_png_rgba8(encoded->bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c);
  }
}

// Signature, an IHDR of the given size (RGBA, 8 bits), an IDAT of two bytes and IEND: the
// header promises an image the data does not hold.
std::vector<std::uint8_t> header_only(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(static_cast<std::uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
  };
  std::vector<std::uint8_t> ihdr;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x01});
  chunk("IEND", {});
  return b;
}

TEST(PngDecode, ImagesOver512MiBAreRefusedFromTheHeader) {
  // 16384 x 8193 x 4 bytes is one row over 512 MiB.
  auto got = decode_png_rgba8(header_only(16384, 8193));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "PNG decoding failed: the decoded image exceeds the 512 MiB limit");
  // A small image passes the limit and then fails for want of image data.
  got = decode_png_rgba8(header_only(4, 4));
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message(), "PNG decoding failed: the decoded image exceeds the 512 MiB limit");
  EXPECT_TRUE(got.error().text.starts_with("PNG decoding failed: ")) << got.error().text;
}

TEST(PngDecode, NoPngAndCutFiles) {
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  auto got = decode_png_rgba8(gif);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "PNG decoding failed: not a PNG file");
  EXPECT_FALSE(decode_png_rgba8({}).has_value());
  auto encoded = encode_rgba_png_profile_with_options(Canvas(32, 32, Rgba{9, 9, 9, 255}), {});
  ASSERT_TRUE(encoded.has_value());
  for (const std::size_t keep : {std::size_t{20}, std::size_t{40}, encoded->bytes.size() - 13}) {
    std::vector<std::uint8_t> cut(encoded->bytes.begin(), encoded->bytes.begin() + static_cast<std::ptrdiff_t>(keep));
    got = decode_png_rgba8(cut);
    ASSERT_FALSE(got.has_value()) << keep;
    EXPECT_TRUE(got.error().text.starts_with("PNG decoding failed: ")) << got.error().text;
  }
}

}  // namespace
}  // namespace velmora_render
