// Single-band ABI map requests (band_map.hpp) and the channels' colour scales.

#include "velmora_satellite/band_map.hpp"

#include <cmath>
#include <vector>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_lightning/map_options.hpp"
#include "velmora_render/frame_aspect.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/rgb_composite.hpp"

namespace velmora_satellite::rgb {
namespace {

namespace vr = velmora_render;
using detail::message_error;
using detail::SatelliteMessage;

// One colour stop as written in the tables, a scale value and hex text, turned into Rgba by
// stops_of.
struct HexStop {
  double value;
  const char* hex;
};

// One channel's scale: range, level step and colour stops (cold light, warm dark for the
// infrared bands; C07 dark at 240 K through orange and red to white at 430 K).
struct BandScaleRow {
  double start;
  double end;
  double step;
  std::array<HexStop, 10> stops;  // value 0 with a null hex ends a shorter list
};

// Shared scale for channels 1 to 6, from 0 to 1 in steps of 0.0125 with six stops. The four array
// entries not given are value-initialised, so their null hex ends the list.
constexpr BandScaleRow kReflectance = {
    0.0,
    1.0,
    0.0125,
    {{{0.0, "#030508"}, {0.18, "#181d23"}, {0.36, "#3d454e"}, {0.56, "#76808a"}, {0.76, "#bec5cc"}, {1.0, "#fcfdfe"}}}};

// Channels 7 to 16, in channel order.
constexpr std::array<BandScaleRow, 10> kInfrared = {{
    {240,
     430,
     2.0,
     {{{240, "#050912"},
       {270, "#1c2c4e"},
       {295, "#3a5567"},
       {315, "#626858"},
       {335, "#9c823a"},
       {355, "#db8722"},
       {375, "#e03d1f"},
       {395, "#c41c48"},
       {415, "#ffecb4"},
       {430, "#ffffff"}}}},
    {184,
     268,
     1.0,
     {{{184, "#fcfdff"},
       {196, "#c8e5f2"},
       {210, "#4281c3"},
       {226, "#445097"},
       {240, "#704e80"},
       {254, "#977152"},
       {260, "#5a5041"},
       {268, "#262624"}}}},
    {188,
     276,
     1.0,
     {{{188, "#fcfdff"},
       {200, "#c8e5f2"},
       {214, "#4e91c6"},
       {230, "#445097"},
       {244, "#704e80"},
       {258, "#977152"},
       {268, "#5a5041"},
       {276, "#262624"}}}},
    {196,
     286,
     1.0,
     {{{196, "#fcfcff"},
       {208, "#c2e0ef"},
       {222, "#619ecd"},
       {236, "#465ba0"},
       {250, "#744f87"},
       {264, "#9f7554"},
       {276, "#625544"},
       {286, "#2b2a27"}}}},
    {188,
     325,
     1.5,
     {{{188, "#ffffff"},
       {202, "#cfeafc"},
       {216, "#7abfe7"},
       {230, "#4c7cbe"},
       {244, "#544e8b"},
       {258, "#675d6f"},
       {274, "#5f5f5f"},
       {292, "#3d3d3d"},
       {310, "#1f1f1f"},
       {325, "#080808"}}}},
    {190,
     320,
     1.5,
     {{{190, "#fcfbff"},
       {205, "#c9dff5"},
       {220, "#81a9da"},
       {235, "#5e68ae"},
       {250, "#77528b"},
       {265, "#99705b"},
       {282, "#6b645b"},
       {300, "#3b3b3b"},
       {320, "#0c0c0c"}}}},
    {188,
     328,
     1.5,
     {{{188, "#ffffff"},
       {202, "#daeffe"},
       {216, "#8fcceb"},
       {230, "#5392ca"},
       {244, "#435b9a"},
       {258, "#574c7a"},
       {272, "#635f66"},
       {288, "#484848"},
       {306, "#242424"},
       {328, "#040404"}}}},
    {188,
     330,
     1.5,
     {{{188, "#ffffff"},
       {204, "#e1eefa"},
       {220, "#9dc4de"},
       {236, "#5b89b9"},
       {252, "#565584"},
       {268, "#666065"},
       {286, "#4c4c4c"},
       {306, "#252525"},
       {330, "#050505"}}}},
    {188,
     330,
     1.5,
     {{{188, "#ffffff"},
       {204, "#e0edf8"},
       {220, "#9ec1d8"},
       {236, "#6889b2"},
       {252, "#605684"},
       {268, "#75615e"},
       {286, "#534e48"},
       {306, "#272725"},
       {330, "#050505"}}}},
    {188,
     315,
     1.5,
     {{{188, "#ffffff"},
       {202, "#dae8fd"},
       {216, "#94bce7"},
       {230, "#5b78c2"},
       {244, "#5f5097"},
       {258, "#7d597c"},
       {274, "#605b58"},
       {294, "#303030"},
       {315, "#070707"}}}},
}};

// Channels up to 6 use the reflectance row; channels 7 to 16 index kInfrared at channel - 7. The
// channel must therefore be at most 16, which build_goes_abi_band_render_request checks before
// calling.
const BandScaleRow& band_scale_row(std::uint8_t channel) {
  if (channel <= 6) return kReflectance;
  return kInfrared[static_cast<std::size_t>(channel) - 7];
}

// Takes stops up to the first null hex, in table order. color_at needs them ascending by value,
// and every row here keeps that order.
std::vector<ScaleStop> stops_of(const BandScaleRow& row) {
  std::vector<ScaleStop> out;
  for (const HexStop& s : row.stops) {
    if (s.hex == nullptr) break;
    out.push_back({s.value, vr::Rgba::from_hex(s.hex)});
  }
  return out;
}

// Interpolates linearly between the two stops around m, rounding and clamping each RGBA channel to
// 0-255. At or below the first stop, m takes its colour; past the last, or NaN (which fails every
// comparison), it takes the last. Example: stops at 240 and 270 with red 10 and 30 give red 20 at
// m = 255. Two stops with equal values give the first one's colour.
vr::Rgba color_at(std::span<const ScaleStop> stops, double m) {
  if (stops.empty()) return {};
  if (m <= stops.front().value) return stops.front().color;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const ScaleStop& a = stops[i];
    const ScaleStop& b = stops[i + 1];
    if (!(m <= b.value)) continue;
    const double span = b.value - a.value;
    const double t = span > 0.0 ? std::clamp((m - a.value) / span, 0.0, 1.0) : 0.0;
    const auto channel = [t](std::uint8_t x, std::uint8_t y) {
      return static_cast<std::uint8_t>(std::clamp(std::round(x + (static_cast<double>(y) - x) * t), 0.0, 255.0));
    };
    return {channel(a.color.r, b.color.r), channel(a.color.g, b.color.g), channel(a.color.b, b.color.b),
            channel(a.color.a, b.color.a)};
  }
  return stops.back().color;
}

}  // namespace

vr::ColorScale smooth_scale(std::span<const ScaleStop> stops, double start, double end, double step) {
  vr::DiscreteColorScale scale;
  if (end > start && step > 0.0) {
    // Levels run from start by step while below end, each rounded to three decimals to remove the
    // drift of repeated addition; end is then added. An empty range or a non-positive step leaves
    // end alone: one level and no colours.
    for (double v = start; v < end; v += step) scale.levels.push_back(std::round(v * 1000.0) / 1000.0);
  }
  scale.levels.push_back(end);
  // Each bin between neighbouring levels takes the colour at its midpoint. Example for channel 7
  // (240 to 430 by 2): levels 240, 242, …, 428, 430, so 95 bins, the first coloured at 241.
  for (std::size_t i = 0; i + 1 < scale.levels.size(); ++i)
    scale.colors.push_back(color_at(stops, (scale.levels[i] + scale.levels[i + 1]) * 0.5));
  scale.extend = vr::ExtendMode::Both;
  return vr::ColorScale::discrete(std::move(scale));
}

vr::ColorScale band_color_scale(std::uint8_t channel) {
  const BandScaleRow& row = band_scale_row(channel);
  const std::vector<ScaleStop> stops = stops_of(row);
  return smooth_scale(stops, row.start, row.end, row.step);
}

double band_center_lon(double west, double east) noexcept {
  // Midpoint of the west-to-east arc. Both ends go to the 0-360 form; when east is then below
  // west, the arc crosses 0, so 360 is added before halving. Example: west -10, east 10 gives 350
  // and 10, sum 720, half 360, which is then wrapped. West 170, east -170 gives 170 and 190, half
  // 180.
  const double w = velmora_core::longitude_0_360(west);
  const double e = velmora_core::longitude_0_360(east);
  const double s = e < w ? w + e + 360.0 : w + e;
  return velmora_core::wrap_longitude_shifted(s / 2.0);
}

tl::expected<vr::MapRenderRequest, SatelliteError> build_goes_abi_band_render_request(
    const GoesAbiBandMapRequest& request) {
  // The channel range is checked before any file is read; this also keeps band_scale_row's table
  // index in range.
  if (request.channel == 0 || request.channel > 16)
    return message_error<SatelliteMessage::ChannelOutOfRange>(static_cast<unsigned>(request.channel));
  const std::string slug = band_slug(request.channel);
  vr::ColorScale scale = band_color_scale(request.channel);

  auto field = abi::read_goes_abi_field(request.path, request.variable);
  if (!field) return tl::unexpected(field.error());
  const abi::GoesAbiScene& scene = field->scene;
  if (scene.nx == 0 || scene.ny == 0) return tl::unexpected(invalid_grid_shape(scene.nx, scene.ny));
  abi::LatLonMesh mesh = abi::lat_lon_mesh(scene);

  const auto [west, east, south, north] = request.bounds;
  const vr::MapFrameAspect aspect = vr::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
      vr::ProductVisualMode::OverlayAnalysis, request.width, request.height, true, true, true,
      vr::ChromeScale::automatic());
  const vr::ProjectedMapOptions options =
      velmora_lightning::satellite_map_options(west, east, south, north, band_center_lon(west, east), aspect.ratio);
  // The projected map reads the mesh before its vectors are moved into the LatLonGrid below;
  // reversing these steps would hand it moved-from vectors.
  auto map = vr::build_projected_map_with_options(mesh.latitudes, mesh.longitudes, options);
  if (!map) return tl::unexpected(projected_map_error(map.error()));

  auto grid = vr::request::LatLonGrid::make(scene.nx, scene.ny, std::move(mesh.latitudes), std::move(mesh.longitudes));
  if (!grid) return tl::unexpected(SatelliteError::render(grid.error()));
  // A field with no units gets the empty string.
  auto base = vr::request::Field2D::make(slug, field->units.value_or(""), std::move(*grid), std::move(field->values));
  if (!base) return tl::unexpected(SatelliteError::render(base.error()));

  vr::MapRenderRequest out;
  out.field = std::move(*base);
  out.color_scale = std::move(scale);
  out.show_colorbar = true;
  out.title = "Band " + std::to_string(request.channel);
  // The left subtitle is the domain label, " | ", and the scan start as year-month-day hour:minute
  // followed by Z.
  out.subtitle_left = request.domain_label + " | " + velmora_lightning::format_utc(scene.start, "%Y-%m-%d %H:%MZ");
  out.subtitle_right = std::string(scene.satellite.as_str()) + " " + scene.product;
  out.width = request.width;
  out.height = request.height;
  out.chrome_scale = vr::ChromeScale::automatic(1500, 1300, 1.0f, 2.3f);
  out.visual_mode = vr::ProductVisualMode::OverlayAnalysis;
  out.domain_frame = velmora_lightning::satellite_domain_frame();
  out.supersample_factor = 2;
  out.sharpen = true;
  out.fill_density = 4;
  out.fill_min_levels = 6;
  out.palette_factor = 16;
  out.colorbar_density = 1;
  out.colorbar_min_levels = vr::kUnsetMaximum;
  out.colorbar_smooth = true;
  out.apply_projected_map(*map);
  return out;
}

}  // namespace velmora_satellite::rgb
