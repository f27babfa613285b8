#pragma once
// Native fixed-grid crop frames: one ABI scan drawn on the satellite's own fixed grid, without
// any map projection. The requested latitude/longitude box becomes a rectangle of scan angles
// (abi_inverse.hpp), which is cut out of the grid of the product's base channel with a margin of
// 2 samples; every channel of the product is sampled at the same output positions from a window
// of its own grid (only the window is read), and the coloured pixels go straight to a PNG, one
// image pixel per output sample.
//
//   base channel   GeoColor and GLM GeoColor 2, AirMass 8, Fire Temperature 7, Sandwich, Micro
//                  Combo and Dust 13, a band its own channel
//   output size    d = max(downsample, 1); cols = max(ceil(crop width / d), 1), rows likewise;
//                  scale = max(cols / max_width, rows / max_height, 1) (a limit of 0 or none
//                  counts 1); width = max(round(cols / scale), 1), height likewise
//   output axis    output i of n over the inclusive range lo..hi sits at crop position
//                  p = clamp((i + 0.5) (span + 1) / n - 0.5, 0, span) + lo, linear between the
//                  two axis values around it
//   sampling       per output column and row one AxisSample on the channel's window axes;
//                  bilinear in f32 when the four neighbours are finite, else the first finite of
//                  (lo, lo), (lo, hi), (hi, lo), (hi, hi) in (row, column) order, else NaN
//
// Colouring (fill_native_pixels): composites by their recipe (pixel_recipes.hpp; GLM GeoColor is
// GeoColor, no lightning on native frames); a band as grey reflectance (C01-C06) or the native
// infrared ramp; a pixel without a value is transparent (0, 0, 0, 0). Pixels are coloured in
// parallel, each by one task: the bytes do not depend on the thread count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_satellite/abi_inverse.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/object_store.hpp"
#include "velmora_satellite/pixel_recipes.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/records.hpp"
#include "velmora_satellite/rgb_composite.hpp"

namespace velmora_satellite::native_sequence {

// The channel whose grid becomes the output grid.
std::uint8_t native_base_channel(const GoesSatelliteProduct& product) noexcept;
// The recipe a product is coloured with; none for a band.
std::optional<rgb::GoesRgbCompositeKind> native_composite_kind(const GoesSatelliteProduct& product) noexcept;

// Inclusive column and row ranges of the base grid.
struct BaseCrop {
  std::size_t x0 = 0;
  std::size_t x1 = 0;
  std::size_t y0 = 0;
  std::size_t y1 = 0;
  std::size_t width() const noexcept { return x1 - x0 + 1; }
  std::size_t height() const noexcept { return y1 - y0 + 1; }
  bool operator==(const BaseCrop&) const = default;
};

// The samples of the base axes inside the scan-angle box, widened by 2 on each side and cut
// at the grid's edges. Columns first: "requested longitude bounds miss GOES x scan axis", then
// "requested latitude bounds miss GOES y scan axis".
tl::expected<BaseCrop, SatelliteError> base_crop(std::span<const double> x, std::span<const double> y,
                                                 const abi::ScanAngleBox& box);

// Width and height of the frame (see the top of this file); "GOES native crop output is too
// large" beyond 4294967295.
tl::expected<std::pair<std::uint32_t, std::uint32_t>, SatelliteError> native_output_size(
    std::size_t crop_width, std::size_t crop_height, double downsample, std::optional<std::uint32_t> max_width,
    std::optional<std::uint32_t> max_height);

std::vector<double> output_scan_axis(std::span<const double> axis, std::size_t lo, std::size_t hi, std::size_t count);

rgb::AxisSample bracket_axis(std::span<const double> axis, double t);

// One channel prepared for sampling at the output pixels.
struct FieldSampler {
  std::vector<float> values;  // the window, row-major, window_width per row
  std::vector<rgb::AxisSample> x_samples;
  std::vector<rgb::AxisSample> y_samples;
  std::size_t window_width = 0;

  float sample(std::size_t column, std::size_t row) const noexcept;
};

using SamplerTable = std::map<std::uint8_t, FieldSampler>;

// The sampler of one channel file for the output axes: its window (2 samples of margin) read
// from "CMI" and the axes bracketed.
tl::expected<FieldSampler, SatelliteError> build_field_sampler(const std::filesystem::path& path,
                                                               std::string_view product_slug, std::uint8_t channel,
                                                               std::span<const double> output_x,
                                                               std::span<const double> output_y);

// The colour of the pixel at (column, row).
rgb::Rgba native_pixel(const GoesSatelliteProduct& product, std::optional<rgb::GoesRgbCompositeKind> kind,
                       const SamplerTable& samplers, std::size_t column, std::size_t row) noexcept;

// Colours every pixel of the buffer (width x height pixels of four bytes) on the current TBB
// arena.
void fill_native_pixels(const GoesSatelliteProduct& product, std::optional<rgb::GoesRgbCompositeKind> kind,
                        const SamplerTable& samplers, std::size_t width, std::span<std::uint8_t> pixels);

// The frame of one scan written as "{product slug}_{scan start stamp}.png" into the existing
// frame folder; download_ms and render_ms are left 0.
tl::expected<GoesNativeSequenceFrame, SatelliteError> render_native_crop_frame(
    const GoesNativeSequenceRequest& request, const GoesSatelliteProduct& product, const goes::GoesSatellite& satellite,
    std::string_view bucket, const AbiScan& scan, const std::map<std::uint8_t, DownloadedObject>& downloads,
    const std::filesystem::path& frame_folder);

}  // namespace velmora_satellite::native_sequence
