#pragma once
// The complete 2400 x 1800 sounding image of one profile: a title bar, the skew-T panel, the
// hodograph, the storm slinky and the parameter table, then PNG.
//
//   region              x     y     size          content
//   title bar           0     0     2400 x 44     fill 0xff321e1e, the title
//   skew-T              0     44    1680 x 1120   render_skewt
//   hodograph           1680  44    720 x 600     draw_hodograph (left background without data)
//   storm slinky        1680  644   720 x 520     draw_storm_slinky
//   parameter table     0     1164  2400 x 636    render_sized
//
// One-pixel separators in 0xff463232: row 1164 across, column 1680 from row 44 to 1163, row
// 644 from column 1680 to the right edge.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/render/param_table.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/png.hpp"

namespace sondrel::render::compositor {

inline constexpr std::uint32_t kImageWidth = 2400;
inline constexpr std::uint32_t kImageHeight = 1800;

// The image's PNG form: 8-bit RGBA, IHDR, IDAT and IEND only, fast deflate with the row filter
// chosen per row.
inline constexpr velmora_render::PngOptions kSoundingPngOptions{velmora_render::PngCompression::FastAdaptive};

// The title bar's text: "velmora Sounding Analysis - {station_id} {valid_time}" when either is
// non-empty, else "velmora Sounding Analysis".
std::string image_title(const profile::StationInfo& station);

// The table's numbers for a profile and its parameter set.
param_table::ParamTableData build_param_table(const profile::Profile& prof, const ComputedParams& params);

// The composed image (kImageWidth x kImageHeight, every pixel opaque). Never fails.
velmora_render::Canvas compose_full_sounding(const profile::Profile& prof, const ComputedParams& params);

// compose_full_sounding encoded as PNG; the encoder's error only on an internal fault.
tl::expected<std::vector<std::uint8_t>, velmora_render::PngEncodeError> render_full_sounding(
    const profile::Profile& prof, const ComputedParams& params);

}  // namespace sondrel::render::compositor
