// The animated GIF of a satellite sequence (sequence_gif.hpp).
//
// giflib writes into a byte vector through its output callback: the screen descriptor (first
// frame's size, no global colour table), the NETSCAPE2.0 loop extension, then per frame a
// graphic control extension (the delay), an image descriptor with the frame's own colour table
// and its LZW-coded rows, and the trailer when the encoder is closed.

#include "velmora_satellite/sequence_gif.hpp"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"

namespace velmora_satellite {
namespace {

using detail::message_error;
using detail::SatelliteMessage;

// The NETSCAPE2.0 application extension: identifier, then the loop sub-block (1, count LE).
constexpr std::array<unsigned char, 11> kNetscapeId = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
// The loop sub-block: id 1, then a 16-bit little-endian count of 0, which the extension reads as
// looping forever.
constexpr std::array<unsigned char, 3> kLoopForever = {1, 0, 0};

// giflib's output callback; UserData is the byte vector given to EGifOpen. Returning the full
// length tells giflib the whole block was taken.
int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Closes an encoder left on an error path, ignoring the close error; encode_sequence_gif releases
// it before its own checked close.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    (void)EGifCloseFile(gif, &error);
  }
};
using GifWriter = std::unique_ptr<GifFileType, GifCloser>;

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// GifErrorString's text for the code, with a fixed text when it returns null.
tl::unexpected<SatelliteError> gif_failure(int code) {
  const char* text = GifErrorString(code);
  return message_error<SatelliteMessage::GifEncode>(std::string(text != nullptr ? text : "unknown giflib error"));
}

// Frees libpng's simplified-API state on every return from read_png_rgba, failures included.
struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};

// For each palette index, sums the 8-bit RGB of the pixels mapped to it and replaces the entry
// with their rounded mean; unused entries stay as they are. Two pixels with red 255 and 250 give
// (505 + 1) / 2 = 253.
void refine_colors(const RgbaImage& frame, const std::vector<GifByteType>& indices,
                   std::array<GifColorType, 256>& colors) {
  std::array<std::array<std::uint64_t, 4>, 256> sums{};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    auto& sum = sums[indices[i]];
    sum[0] += frame.pixels[4 * i];
    sum[1] += frame.pixels[4 * i + 1];
    sum[2] += frame.pixels[4 * i + 2];
    ++sum[3];
  }
  for (std::size_t k = 0; k < colors.size(); ++k) {
    const auto& sum = sums[k];
    if (sum[3] == 0) continue;
    const auto mean = [&](std::uint64_t total) { return static_cast<GifByteType>((total + sum[3] / 2) / sum[3]); };
    colors[k] = GifColorType{mean(sum[0]), mean(sum[1]), mean(sum[2])};
  }
}

// One frame: quantised to its own colour table, written at (0, 0).
tl::expected<void, SatelliteError> put_frame(GifFileType* gif, const RgbaImage& frame, std::uint16_t delay_cs) {
  // The product is taken in size_t; each pixel is 4 bytes, and alpha is dropped, since frames are
  // written without a transparent colour.
  const std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
  std::vector<GifByteType> red(n), green(n), blue(n), indices(n);
  for (std::size_t i = 0; i < n; ++i) {
    red[i] = frame.pixels[4 * i];
    green[i] = frame.pixels[4 * i + 1];
    blue[i] = frame.pixels[4 * i + 2];
  }
  std::array<GifColorType, 256> colors{};
  int color_count = static_cast<int>(colors.size());
  // Reduces the frame to at most 256 colours, writes one palette index per pixel and sets
  // color_count to the number of entries used.
  if (GifQuantizeBuffer(frame.width, frame.height, &color_count, red.data(), green.data(), blue.data(), indices.data(),
                        colors.data()) == GIF_ERROR)
    return message_error<SatelliteMessage::GifEncode>(std::string("colour quantisation failed"));
  // The quantiser works on colours cut to 5 bits per channel and builds its table from those,
  // so white comes out as 248: each entry becomes the mean of the 8-bit colours it stands for.
  refine_colors(frame, indices, colors);
  // A colour table holds a power of two entries; the quantiser clears the ones it did not use.
  const int table_size = 1 << GifBitSize(std::max(color_count, 2));
  // The table is the used count rounded up to a power of two, at least 2 entries: 100 colours need
  // 7 bits, so 128 entries.
  std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(table_size, colors.data()));
  if (!map) return gif_failure(E_GIF_ERR_NOT_ENOUGH_MEM);

  // Delay in centiseconds, no transparent index, disposal unspecified; EGifGCBToExtension packs
  // the block into its 4 bytes.
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.UserInputFlag = false;
  control.DelayTime = delay_cs;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  std::array<GifByteType, 4> control_bytes{};
  const std::size_t control_length = EGifGCBToExtension(&control, control_bytes.data());
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(control_length), control_bytes.data()) ==
      GIF_ERROR)
    return gif_failure(gif->Error);
  // Each frame sits at (0, 0), not interlaced, with its own local colour map; its size comes from
  // its own PNG.
  if (EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height), false, map.get()) ==
      GIF_ERROR)
    return gif_failure(gif->Error);
  // One EGifPutLine per row of width indices.
  for (std::uint32_t row = 0; row < frame.height; ++row) {
    if (EGifPutLine(gif, indices.data() + static_cast<std::size_t>(row) * frame.width, static_cast<int>(frame.width)) ==
        GIF_ERROR)
      return gif_failure(gif->Error);
  }
  return {};
}

}  // namespace

// Decodes any PNG with libpng's simplified API into packed 8-bit RGBA (row stride 0). A frame
// wider or taller than kGifMaxSide is rejected after the header read, before the pixel buffer is
// allocated.
tl::expected<RgbaImage, SatelliteError> read_png_rgba(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&image};
  const auto failed = [&] {
    return message_error<SatelliteMessage::PngFrameDecode>(path.string(), std::string(image.message));
  };
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return failed();
  if (image.width > kGifMaxSide || image.height > kGifMaxSide)
    return message_error<SatelliteMessage::GifFrameTooLarge>(path.string(), image.width, image.height);
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) return failed();
  return out;
}

// Milliseconds to centiseconds, truncated, with 20 ms as the floor and 65535 as the ceiling: 125
// ms gives 12, and 5 ms gives 2.
std::uint16_t gif_frame_delay_cs(std::uint32_t delay_ms) noexcept {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max<std::uint32_t>(delay_ms, 20) / 10, 65535));
}

// Keeps only the artifacts with the same product as the first, needs at least two, and orders them
// by scan time; the stable sort keeps equal times in input order. The pointers refer into the
// given span.
tl::expected<std::vector<const GoesSatelliteArtifact*>, SatelliteError> sequence_gif_frames(
    std::span<const GoesSatelliteArtifact> artifacts) {
  if (artifacts.empty()) return message_error<SatelliteMessage::GifNoArtifacts>();
  const std::string& product = artifacts.front().product;
  std::vector<const GoesSatelliteArtifact*> frames;
  for (const GoesSatelliteArtifact& artifact : artifacts)
    if (artifact.product == product) frames.push_back(&artifact);
  if (frames.size() < 2) return message_error<SatelliteMessage::GifTooFewFrames>();
  std::stable_sort(frames.begin(), frames.end(), [](const GoesSatelliteArtifact* a, const GoesSatelliteArtifact* b) {
    return a->scan_time_utc < b->scan_time_utc;
  });
  return frames;
}

tl::expected<std::vector<std::uint8_t>, SatelliteError> encode_sequence_gif(
    std::span<const GoesSatelliteArtifact> artifacts, std::uint32_t delay_ms) {
  // The frames are checked before an encoder is opened.
  auto frames = sequence_gif_frames(artifacts);
  if (!frames) return tl::unexpected(frames.error());
  const std::uint16_t delay_cs = gif_frame_delay_cs(delay_ms);

  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifWriter gif(EGifOpen(&bytes, &write_to_vector, &error));
  if (!gif) return gif_failure(error);
  // Selects GIF89, which the loop and graphic control extensions need.
  EGifSetGifVersion(gif.get(), true);

  bool first = true;
  for (const GoesSatelliteArtifact* artifact : *frames) {
    // One decoded frame at a time.
    auto frame = read_png_rgba(artifact->png_path);
    if (!frame) return tl::unexpected(frame.error());
    // Only the first frame sets the screen size: colour resolution 8, background 0, no global
    // colour table; the loop extension is written once, right after it.
    if (first) {
      if (EGifPutScreenDesc(gif.get(), static_cast<int>(frame->width), static_cast<int>(frame->height), 8, 0,
                            nullptr) == GIF_ERROR)
        return gif_failure(gif->Error);
      if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif.get(), static_cast<int>(kNetscapeId.size()), kNetscapeId.data()) == GIF_ERROR ||
          EGifPutExtensionBlock(gif.get(), static_cast<int>(kLoopForever.size()), kLoopForever.data()) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif.get()) == GIF_ERROR)
        return gif_failure(gif->Error);
      first = false;
    }
    if (auto put = put_frame(gif.get(), *frame, delay_cs); !put) return tl::unexpected(put.error());
  }
  // Closing writes the trailer.
  if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) return gif_failure(error);
  return bytes;
}

// Encodes the whole GIF in memory, then writes it with atomic_write_bytes; the error text is the
// error's own message when it has one, else its to_string form.
tl::expected<std::filesystem::path, SatelliteError> write_sequence_gif(std::span<const GoesSatelliteArtifact> artifacts,
                                                                       const std::filesystem::path& out_path,
                                                                       std::uint32_t delay_ms) {
  auto bytes = encode_sequence_gif(artifacts, delay_ms);
  if (!bytes) return tl::unexpected(bytes.error());
  auto written = velmora_io::atomic_write_bytes(out_path, std::span<const std::uint8_t>(*bytes));
  if (!written) {
    const std::string* text = written.error().message();
    return tl::unexpected(SatelliteError::io(text ? *text : velmora_io::to_string(written.error())));
  }
  return out_path;
}

}  // namespace velmora_satellite
