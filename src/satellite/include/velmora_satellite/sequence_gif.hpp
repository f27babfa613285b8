#pragma once
// The animated GIF of a satellite sequence: the PNGs of one product, one frame per scan in time
// order, looping forever.
//
//   frames    the artifacts whose product equals the first artifact's, stably sorted by scan
//             time (equal times keep their order); at least two
//   file      GIF89a; the logical screen has the first frame's size; a NETSCAPE2.0 application
//             extension with repetition count 0 (loop forever); every frame at (0, 0) with its
//             own size, its own colour table of at most 256 colours (giflib's median-cut
//             quantiser, GifQuantizeBuffer; each entry then set to the mean of the colours it
//             stands for, since the quantiser's own entries are cut to 5 bits per channel) and
//             a graphic control extension carrying the delay
//   delay     max(delay, 20) milliseconds as hundredths of a second (rounded down), at most 65535
//
// Frames are decoded with libpng one at a time and the whole file is encoded in memory before
// anything is written; the file then reaches its name by the one atomic write (missing parent
// folders are made), so a failure leaves an earlier GIF at the path as it was.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_satellite/error.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_satellite {

inline constexpr const char* kSequenceGifName = "goes_satellite_sequence.gif";
inline constexpr std::uint32_t kGifMaxSide = 65535;

// An 8-bit RGBA image, rows top first.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4
};

// A PNG file decoded to 8-bit RGBA (any PNG colour type and depth). Fails with "cannot decode
// PNG frame {path}: {decoder's text}", and with the frame-size message for a side above 65535
// (checked from the header, before the pixels are allocated).
tl::expected<RgbaImage, SatelliteError> read_png_rgba(const std::filesystem::path& path);

// The stored frame delay in hundredths of a second.
std::uint16_t gif_frame_delay_cs(std::uint32_t delay_ms) noexcept;

// The animated frames: references into `artifacts` (see the top of this file). Fails with
// "cannot build GOES sequence GIF without artifacts" or "GOES sequence GIF requires at least two
// frames for one product".
tl::expected<std::vector<const GoesSatelliteArtifact*>, SatelliteError> sequence_gif_frames(
    std::span<const GoesSatelliteArtifact> artifacts);

// The whole GIF file of the frames, in memory.
tl::expected<std::vector<std::uint8_t>, SatelliteError> encode_sequence_gif(
    std::span<const GoesSatelliteArtifact> artifacts, std::uint32_t delay_ms);

// Encodes the GIF and stores it at `out_path`; returns the path.
tl::expected<std::filesystem::path, SatelliteError> write_sequence_gif(std::span<const GoesSatelliteArtifact> artifacts,
                                                                       const std::filesystem::path& out_path,
                                                                       std::uint32_t delay_ms);

}  // namespace velmora_satellite
