#include "velmora_render/png.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include <libdeflate.h>

#include "velmora_core/numeric.hpp"

// The file is assembled here: signature, IHDR, the filtered rows compressed as one zlib stream
// by libdeflate and cut into IDAT chunks, IEND. Each thread keeps its compressors and its
// filtered-row buffer between calls, so an encode allocates only the output.

namespace velmora_render {
namespace {

struct ModeSettings {
  int level;    // libdeflate compression level
  bool filter;  // Up on every row (None when false)
};

ModeSettings settings_for(PngCompression mode) noexcept {
  switch (mode) {
    case PngCompression::Default: return {2, true};
    case PngCompression::Fast: return {1, true};
    case PngCompression::Fastest: return {1, false};
  }
  return {2, true};
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterUp = 2;
constexpr std::size_t kIdatBytes = std::size_t{1} << 18;  // image data per IDAT chunk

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

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// One chunk: length, type, data, CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t length) {
  put32(out, static_cast<std::uint32_t>(length));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (length != 0) out.insert(out.end(), data, data + length);
  put32(out, libdeflate_crc32(0, out.data() + at, length + 4));
}

// The rows with their filter-type bytes: Up subtracts the byte above (an image one row high
// is written with None, which is the same bytes), None copies the row.
void filter_rows(const Canvas& canvas, bool up, std::uint8_t* out) noexcept {
  const std::size_t stride = static_cast<std::size_t>(canvas.width) * 4;
  const std::uint8_t* pixels = canvas.rgba.data();
  const bool use_up = up && canvas.height > 1;
  for (std::size_t y = 0; y < canvas.height; ++y) {
    std::uint8_t* row = out + y * (stride + 1);
    const std::uint8_t* cur = pixels + y * stride;
    row[0] = use_up ? kFilterUp : kFilterNone;
    if (!use_up || y == 0) {
      std::memcpy(row + 1, cur, stride);
      continue;
    }
    const std::uint8_t* above = cur - stride;
    for (std::size_t i = 0; i < stride; ++i) row[1 + i] = static_cast<std::uint8_t>(cur[i] - above[i]);
  }
}

// Writes the PNG of a checked canvas onto `out`; false when compression fails.
bool write_png(const Canvas& canvas, ModeSettings mode, std::vector<std::uint8_t>& out) {
  libdeflate_compressor* compressor = compressor_for(mode.level);
  if (compressor == nullptr) return false;
  const std::size_t raw_size = (static_cast<std::size_t>(canvas.width) * 4 + 1) * canvas.height;
  thread_local std::vector<std::uint8_t> raw;
  thread_local std::vector<std::uint8_t> packed;
  if (raw.size() < raw_size) raw.resize(raw_size);
  filter_rows(canvas, mode.filter, raw.data());
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw_size);
  if (packed.size() < bound) packed.resize(bound);
  const std::size_t packed_size = libdeflate_zlib_compress(compressor, raw.data(), raw_size, packed.data(), bound);
  if (packed_size == 0) return false;

  out.reserve(sizeof kSignature + 25 + packed_size + (packed_size / kIdatBytes + 1) * 12 + 12);
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  std::uint8_t header[13] = {};
  for (int k = 0; k < 4; ++k) {
    header[k] = static_cast<std::uint8_t>(canvas.width >> (24 - 8 * k));
    header[4 + k] = static_cast<std::uint8_t>(canvas.height >> (24 - 8 * k));
  }
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type RGBA; compression, filter method and interlace stay 0
  put_chunk(out, "IHDR", header, sizeof header);
  for (std::size_t at = 0; at < packed_size; at += kIdatBytes)
    put_chunk(out, "IDAT", packed.data() + at, std::min(kIdatBytes, packed_size - at));
  put_chunk(out, "IEND", nullptr, 0);
  return true;
}

}  // namespace

tl::expected<EncodedPng, PngEncodeError> encode_rgba_png_profile_with_options(const Canvas& canvas,
                                                                              PngOptions options) noexcept {
  const auto start = std::chrono::steady_clock::now();
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();  // PNG's 2^31 - 1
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
    return tl::unexpected(PngEncodeError{});
  }
}

}  // namespace velmora_render
