#include "velmora_render/png.hpp"

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <limits>

#include <png.h>
#include <zlib.h>

#include "velmora_core/numeric.hpp"

// libpng reports failures by longjmp to the setjmp in write_png. That function and the
// callbacks keep no C++ object with a destructor alive across a libpng call, so the jump skips
// nothing; the output vector belongs to the caller and survives it. The write callback turns an
// allocation failure into png_error only after its catch handler has ended.

namespace velmora_render {
namespace {

struct ModeSettings {
  int zlib_level;
  int filters;  // libpng's filter mask: one filter used on every row, or all five to choose from
};

ModeSettings settings_for(PngCompression mode) noexcept {
  switch (mode) {
    case PngCompression::Default: return {2, PNG_FILTER_UP};
    case PngCompression::Fast: return {Z_BEST_SPEED, PNG_FILTER_UP};
    case PngCompression::Fastest: return {Z_BEST_SPEED, PNG_FILTER_NONE};
    case PngCompression::FastAdaptive: return {Z_BEST_SPEED, PNG_ALL_FILTERS};
  }
  return {2, PNG_FILTER_UP};
}

void append_bytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Writes the PNG of a checked canvas onto `out`; false when libpng fails.
bool write_png(const Canvas& canvas, ModeSettings mode, std::vector<std::uint8_t>& out) noexcept {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The canvas sizes the image, not libpng's default guard against huge dimensions.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, canvas.width, canvas.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, mode.zlib_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, mode.filters);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(canvas.width) * 4;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    // libpng does not write through the row pointer when no transformation is set.
    png_write_row(png, const_cast<png_bytep>(canvas.rgba.data() + stride * y));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

tl::expected<EncodedPng, PngEncodeError> encode_rgba_png_profile_with_options(const Canvas& canvas,
                                                                              PngOptions options) noexcept {
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  if (canvas.width == 0 || canvas.height == 0 || canvas.width > PNG_UINT_31_MAX || canvas.height > PNG_UINT_31_MAX ||
      __builtin_mul_overflow(static_cast<std::size_t>(canvas.width) * 4, canvas.height, &bytes) ||
      bytes != canvas.rgba.size())
    return tl::unexpected(PngEncodeError{});
  try {
    EncodedPng result;
    result.bytes.reserve(bytes / 8 + 1024);
    if (!write_png(canvas, settings_for(options.compression), result.bytes)) return tl::unexpected(PngEncodeError{});
    result.encode_ms = velmora_core::numeric::elapsed_ms(start);
    return result;
  } catch (...) {
    return tl::unexpected(PngEncodeError{});
  }
}

}  // namespace velmora_render
