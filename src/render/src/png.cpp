#include "velmora_render/png.hpp"

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <limits>

#include <png.h>
#include <zlib.h>

#include "velmora_core/numeric.hpp"

// libpng reports failures by longjmp to the setjmp in write_png (read_png when decoding). Those
// functions and the callbacks keep no C++ object with a destructor alive across a libpng call,
// so the jump skips nothing; the output vectors belong to the caller and survive it. The
// callbacks and the allocations turn a failure into png_error only after their catch handler has
// ended.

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

namespace {

// The decoder's state: the input, how far it has been read, and libpng's last error text.
struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  char message[256] = {};
};

void set_message(ReadState& state, const char* text) noexcept {
  std::strncpy(state.message, text, sizeof(state.message) - 1);
  state.message[sizeof(state.message) - 1] = '\0';
}

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (length > state->bytes.size() - state->offset) png_error(png, "the file ends inside the image data");
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

[[noreturn]] void on_read_error(png_structp png, png_const_charp text) {
  set_message(*static_cast<ReadState*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}

// Grows `out` to `size` elements; false when the allocation fails.
template <class T>
bool grow(std::vector<T>& out, std::size_t size) noexcept {
  try {
    out.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

// Decodes into `canvas` and `rows` (the caller's, so the jump destroys nothing); false with the
// reason in state.message.
bool read_png(ReadState& state, Canvas& canvas, std::vector<png_bytep>& rows) noexcept {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_read_error, on_warning);
  if (png == nullptr) {
    set_message(state, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    set_message(state, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The byte limit below decides what is too large, not libpng's default guard.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &state, read_bytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::uint64_t decoded = std::uint64_t{width} * height * 4;
  if (decoded > kPngDecodeLimitBytes) png_error(png, "the decoded image exceeds the 512 MiB limit");
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");
  canvas.width = width;
  canvas.height = height;
  const bool stored = grow(canvas.rgba, static_cast<std::size_t>(decoded)) && grow(rows, height);
  if (!stored) png_error(png, "out of memory");
  std::uint8_t* row = canvas.rgba.data();
  for (auto& pointer : rows) {
    pointer = row;
    row += std::size_t{width} * 4;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

tl::expected<Canvas, PngDecodeError> decode_png_rgba8(std::span<const std::uint8_t> bytes) noexcept {
  try {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
      return tl::unexpected(PngDecodeError{"PNG decoding failed: not a PNG file"});
    ReadState state;
    state.bytes = bytes;
    Canvas canvas;
    std::vector<png_bytep> rows;
    if (!read_png(state, canvas, rows))
      return tl::unexpected(PngDecodeError{std::string("PNG decoding failed: ") + state.message});
    return canvas;
  } catch (...) {
    return tl::unexpected(PngDecodeError{"PNG decoding failed: out of memory"});
  }
}

}  // namespace velmora_render
