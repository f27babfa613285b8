#pragma once
// Single-band ABI map requests: one channel file read on its fixed grid, every pixel navigated,
// coloured with the channel's smooth colour scale (reflectance for C01-C06, brightness
// temperature for C07-C16, values drawn as read) and framed in a Lambert conformal map of the
// requested box, with titles and canvas settings. Rendering the request is the caller's.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "velmora_render/map/request.hpp"
#include "velmora_satellite/error.hpp"

namespace velmora_satellite::rgb {

struct GoesAbiBandMapRequest {
  std::filesystem::path path;
  std::string variable;  // "CMI"
  std::string domain_label;
  std::array<double, 4> bounds{};  // west, east, south, north
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channel = 0;  // 1-16
};

// One colour stop of a smooth scale.
struct ScaleStop {
  double value = 0;
  velmora_render::Rgba color;
};

// Levels start, start + step, ... below end (each rounded to 3 decimals, the unrounded value
// accumulating), then end itself; [end] alone when end <= start. One colour per interval,
// interpolated from the stops at the interval's midpoint. Extend Both, no threshold.
velmora_render::ColorScale smooth_scale(std::span<const ScaleStop> stops, double start, double end, double step);

// The smooth scale of a channel (1-16); the reflectance scale for C01-C06.
velmora_render::ColorScale band_color_scale(std::uint8_t channel);

// The centre longitude of a band map's box: the midpoint of west and east reduced to [0, 360),
// across the 0/360 line when east < west; -180 reported as 180 (no whole-globe rule).
double band_center_lon(double west, double east) noexcept;

// "GOES ABI channel out of range: {}" before the file is opened; the read, grid, field and
// projected-map errors unchanged.
tl::expected<velmora_render::MapRenderRequest, SatelliteError> build_goes_abi_band_render_request(
    const GoesAbiBandMapRequest& request);

}  // namespace velmora_satellite::rgb
