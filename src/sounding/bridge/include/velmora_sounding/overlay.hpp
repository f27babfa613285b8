#pragma once
// The overlay laid over the sondrel sounding image: a title bar, the location and summary panels
// (panels.hpp) and the overlay's own parameter table (native_table.hpp), whose parcel rows carry
// the bridge's entraining-CAPE columns and whose WNDG, DCP, ESP and MMP it computes itself.
//
// Units as the profile's: hPa, m, degC, kt. AGL heights are metres above the profile's surface
// level. Colours 0xAABBGGRR.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_sounding/bridge.hpp"
#include "velmora_sounding/error.hpp"
#include "velmora_sounding/native_table.hpp"
#include "velmora_sounding/panels.hpp"

namespace velmora_sounding::native_table {

using bridge::EcapeParcelSummary;
using error::SoundingBridgeError;

// The smallest image the overlay draws on; a smaller one passes through unchanged.
inline constexpr std::uint32_t kOverlayWidth = 2400;
inline constexpr std::uint32_t kOverlayHeight = 1800;

// The table's numbers: the parameter set, the three ECAPE summaries (surface-based,
// mixed-layer, most-unstable) and the layer values and composites computed here.
TableData build_table_data(const sondrel::profile::Profile& profile,
                           const sondrel::render::compositor::ComputedParams& params,
                           std::span<const EcapeParcelSummary, 3> ecape);

// "velmora Sounding Analysis - {station} - {time}" with the two texts trimmed; either part is
// left out when empty.
std::string title_text(std::string_view station_id, std::string_view valid_time);

// The panels' inputs from the profile's station record and the column's metadata.
PanelInputs panel_inputs(const sondrel::profile::Profile& profile, const bridge::SoundingMetadata& metadata);

// Draws the title bar, the location and summary panels and the table over a composed image;
// nothing when it is narrower than 2400 or lower than 1800 pixels.
void draw_overlay(velmora_render::Canvas& canvas, const sondrel::profile::Profile& profile,
                  const sondrel::render::compositor::ComputedParams& params,
                  std::span<const EcapeParcelSummary, 3> ecape, const bridge::SoundingMetadata& metadata);

// The image as 8-bit RGBA PNG (IHDR, IDAT, IEND), fast deflate with the row filter chosen per
// row; the encoder's failure is the Image error.
tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> encode_png(const velmora_render::Canvas& canvas);

// The byte form: decodes a PNG (any colour type, as 8-bit RGBA; at most 512 MiB decoded),
// draws the overlay and encodes the result. A decoding or encoding failure is the Image error.
tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> replace_title_and_table(
    std::span<const std::uint8_t> png, const sondrel::profile::Profile& profile,
    const sondrel::render::compositor::ComputedParams& params, std::span<const EcapeParcelSummary, 3> ecape,
    const bridge::SoundingMetadata& metadata);

}  // namespace velmora_sounding::native_table
