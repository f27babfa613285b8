#include "velmora_render/canvas/png.hpp"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <libdeflate.h>
#include <png.h>

#include "velmora_core/numeric.hpp"

// Encoding: the file is framed here, signature, IHDR, the filtered rows compressed as one zlib
// stream by libdeflate and cut into IDAT chunks, IEND, each chunk's CRC-32 from libdeflate.
// Each thread keeps its compressors and its filtered-row and output buffers between calls, so
// an encode allocates only the file it returns; buffers of images beyond kKeptScratchBytes are
// freed after the encode instead of staying with the thread.
//
// Decoding goes through libpng, which reports failures by longjmp to the setjmp in read_png.
// That function and the callbacks keep no C++ object with a destructor alive across a libpng
// call, so the jump skips nothing; the output vectors belong to the caller and survive it. The
// allocations turn a failure into png_error only after their catch handler has ended.

namespace velmora_render {
namespace {

// The row filters of the PNG format (filter method 0).
enum RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

enum class FilterChoice : std::uint8_t { None, Up, Adaptive };

struct ModeSettings {
  int level;  // libdeflate's compression level (1 and 2 are its two fastest)
  FilterChoice filter;
};

ModeSettings settings_for(PngCompression mode) noexcept {
  switch (mode) {
    case PngCompression::Default: return {2, FilterChoice::Up};
    case PngCompression::Fast: return {1, FilterChoice::Up};
    case PngCompression::Fastest: return {1, FilterChoice::None};
    case PngCompression::FastAdaptive: return {1, FilterChoice::Adaptive};
  }
  return {2, FilterChoice::Up};
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kIdatBytes = std::size_t{1} << 18;                      // image data per IDAT chunk
constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 20;              // per thread, between encodes
constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();  // PNG's 2^31 - 1

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// This thread's compressor of a level (1 or 2), made on first use; null when that fails.
libdeflate_compressor* compressor_for(int level) noexcept {
  thread_local Compressor compressors[2];
  Compressor& c = compressors[level == 1 ? 0 : 1];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  return c.get();
}

void put32(std::uint8_t* at, std::uint32_t v) noexcept {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk to `out` (sized beforehand): length, type, data, CRC-32 of type and data.
std::uint8_t* put_chunk(std::uint8_t* out, const char (&type)[5], const std::uint8_t* data,
                        std::size_t length) noexcept {
  put32(out, static_cast<std::uint32_t>(length));
  std::memcpy(out + 4, type, 4);
  if (length != 0) std::memcpy(out + 8, data, length);
  put32(out + 8 + length, libdeflate_crc32(0, out + 4, length + 4));
  return out + 12 + length;
}

// The filtered bytes of one row (bpp 4): `above` is null on the first row (all zero).
void filter_none(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) noexcept { std::memcpy(out, cur, n); }

void filter_up(const std::uint8_t* cur, const std::uint8_t* above, std::size_t n, std::uint8_t* out) noexcept {
  if (above == nullptr) {
    std::memcpy(out, cur, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - above[i]);
}

void filter_sub(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n && i < 4; ++i) out[i] = cur[i];
  for (std::size_t i = 4; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - 4]);
}

void filter_average(const std::uint8_t* cur, const std::uint8_t* above, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned left = i >= 4 ? cur[i - 4] : 0u;
    const unsigned up = above != nullptr ? above[i] : 0u;
    out[i] = static_cast<std::uint8_t>(cur[i] - ((left + up) >> 1));
  }
}

std::uint8_t paeth(int a, int b, int c) noexcept {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void filter_paeth(const std::uint8_t* cur, const std::uint8_t* above, std::size_t n, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= 4 ? cur[i - 4] : 0;
    const int b = above != nullptr ? above[i] : 0;
    const int c = i >= 4 && above != nullptr ? above[i - 4] : 0;
    out[i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c));
  }
}

// The heuristic's cost of a filtered row: the sum of the bytes read as signed values' sizes.
std::uint64_t row_cost(const std::uint8_t* row, std::size_t n) noexcept {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256u - row[i];
  return sum;
}

// One row with its filter-type byte. Adaptive rows take the filter whose output has the
// smallest sum of absolute signed bytes (the first of equals, in the order None, Sub, Up,
// Average, Paeth); `trial` holds stride bytes.
// Up rows of a taller image all say Up, the first too (over the all-zero row above, the same
// bytes as None); an image one row high is written with None.
void filter_row(FilterChoice choice, const std::uint8_t* cur, const std::uint8_t* above, bool one_row,
                std::size_t stride, std::uint8_t* out, std::uint8_t* trial) noexcept {
  switch (choice) {
    case FilterChoice::None:
      out[0] = kNone;
      filter_none(cur, stride, out + 1);
      return;
    case FilterChoice::Up:
      out[0] = one_row ? kNone : kUp;
      filter_up(cur, above, stride, out + 1);
      return;
    case FilterChoice::Adaptive: break;
  }
  out[0] = kNone;
  filter_none(cur, stride, out + 1);
  std::uint64_t best = row_cost(out + 1, stride);
  const auto consider = [&](std::uint8_t type) {
    if (best == 0) return;
    switch (type) {
      case kSub: filter_sub(cur, stride, trial); break;
      case kUp: filter_up(cur, above, stride, trial); break;
      case kAverage: filter_average(cur, above, stride, trial); break;
      default: filter_paeth(cur, above, stride, trial); break;
    }
    const std::uint64_t cost = row_cost(trial, stride);
    if (cost < best) {
      best = cost;
      out[0] = type;
      std::memcpy(out + 1, trial, stride);
    }
  };
  consider(kSub);
  consider(kUp);
  consider(kAverage);
  consider(kPaeth);
}

// This thread's buffers: the filtered rows, one trial row and the compressed stream.
struct Scratch {
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> trial;
  std::vector<std::uint8_t> packed;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void grow_to(std::vector<std::uint8_t>& v, std::size_t size) {
  if (v.size() < size) v.resize(size);
}

void release_large(Scratch& s) noexcept {
  for (auto* v : {&s.raw, &s.trial, &s.packed}) {
    if (v->capacity() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(*v);
  }
}

// Writes the PNG of a checked canvas into `out`; false when compression fails.
bool write_png(const Canvas& canvas, ModeSettings mode, std::vector<std::uint8_t>& out) {
  libdeflate_compressor* compressor = compressor_for(mode.level);
  if (compressor == nullptr) return false;
  const std::size_t stride = static_cast<std::size_t>(canvas.width) * 4;
  const std::size_t raw_size = (stride + 1) * canvas.height;
  Scratch& s = scratch();
  grow_to(s.raw, raw_size);
  if (mode.filter == FilterChoice::Adaptive) grow_to(s.trial, stride);
  const std::uint8_t* pixels = canvas.rgba.data();
  for (std::size_t y = 0; y < canvas.height; ++y) {
    const std::uint8_t* cur = pixels + y * stride;
    filter_row(mode.filter, cur, y == 0 ? nullptr : cur - stride, canvas.height == 1, stride,
               s.raw.data() + y * (stride + 1), s.trial.data());
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw_size);
  grow_to(s.packed, bound);
  const std::size_t packed_size = libdeflate_zlib_compress(compressor, s.raw.data(), raw_size, s.packed.data(), bound);
  if (packed_size == 0) {
    release_large(s);
    return false;
  }

  const std::size_t idat_count = (packed_size + kIdatBytes - 1) / kIdatBytes;
  out.resize(sizeof kSignature + (12 + 13) + packed_size + idat_count * 12 + 12);
  std::uint8_t* at = out.data();
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;
  std::uint8_t header[13] = {};
  put32(header, canvas.width);
  put32(header + 4, canvas.height);
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type RGBA; compression, filter method and interlace stay 0
  at = put_chunk(at, "IHDR", header, sizeof header);
  for (std::size_t from = 0; from < packed_size; from += kIdatBytes)
    at = put_chunk(at, "IDAT", s.packed.data() + from, std::min(kIdatBytes, packed_size - from));
  put_chunk(at, "IEND", nullptr, 0);
  release_large(s);
  return true;
}

}  // namespace

tl::expected<EncodedPng, PngEncodeError> encode_rgba_png_profile_with_options(const Canvas& canvas,
                                                                              PngOptions options) noexcept {
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  if (canvas.width == 0 || canvas.height == 0 || canvas.width > kMaxSide || canvas.height > kMaxSide ||
      __builtin_mul_overflow(static_cast<std::size_t>(canvas.width) * 4, canvas.height, &bytes) ||
      bytes != canvas.rgba.size())
    return tl::unexpected(PngEncodeError{});
  try {
    EncodedPng result;
    if (!write_png(canvas, settings_for(options.compression), result.bytes)) return tl::unexpected(PngEncodeError{});
    result.encode_ms = velmora_core::numeric::elapsed_ms(start);
    return result;
  } catch (...) {
    release_large(scratch());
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

void on_warning(png_structp, png_const_charp) {}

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
