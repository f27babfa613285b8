#pragma once
// RGB composite map requests: the channel files of one ABI scan become one RGBA image on the
// fixed grid of a base channel (other channels brought onto it bilinearly), coloured by the
// kind's recipe (pixel_recipes.hpp), framed in a Lambert conformal map of the requested box
// and, with a GLM collection, overlaid with the recent flashes inside the box.
//
// Resampling a channel onto the base grid: per base column and row an AxisSample brackets the
// base coordinate on the channel's axis (bisection; outside the channel's axis range the
// sample is invalid and the pixel NaN). With the four neighbours a, b (row lo) and c, d (row
// hi) the value is ((a (1 - fx) + b fx)(1 - fy) + (c (1 - fx) + d fx) fy) in f32 when all four
// are finite, else the first finite of a, b, c, d, else NaN.
//
// A base grid much finer than the map can show is first brought to the resolution the canvas
// needs: blocks of k x k base pixels (k from composite_thinning_factor) become one pixel whose
// value is the mean of the block's finite values and whose scan angles are the means of the
// block's finite angles (a last, shorter block averages what it holds). Every other channel
// finer than the thinned grid is averaged the same way by its own factor before it is brought
// onto the thinned base grid. A scene on a 0.5 km grid drawn at a few km per pixel thus never
// holds its full-resolution mesh, projected coordinates and pixels.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_lightning/error.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/error.hpp"

namespace velmora_satellite::rgb {

enum class GoesRgbCompositeKind : std::uint8_t {
  GeoColor = 0,
  FireTemperature = 1,
  AirMass = 2,
  Dust = 3,
  Sandwich = 4,
  DayNightCloudMicroCombo = 5,
};
inline constexpr std::size_t kGoesRgbCompositeKindCount = 6;

// "goes_geocolor", "goes_fire_temperature_rgb", ...
const char* composite_slug(GoesRgbCompositeKind kind) noexcept;
// "GeoColor", "Fire Temperature", ...
const char* composite_title(GoesRgbCompositeKind kind) noexcept;
// The channels read, in order.
std::span<const std::uint8_t> composite_channels(GoesRgbCompositeKind kind) noexcept;
// The channel whose grid the image is drawn on.
std::uint8_t composite_base_channel(GoesRgbCompositeKind kind) noexcept;

// The GLM collection an overlay draws: what the GLM fetch read (or its failure).
using GlmCollection = tl::expected<velmora_lightning::CollectedGlmFlashes, velmora_lightning::LightningError>;

struct GoesAbiRgbCompositeRequest {
  std::map<std::uint8_t, std::filesystem::path> channel_paths;
  std::string label;
  // Borrowed; present: the flashes inside the box are drawn (a failed collection fails the
  // request with its error).
  const GlmCollection* glm = nullptr;
  double west = 0;
  double east = 0;
  double south = 0;
  double north = 0;
  double glm_max_age_min = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GoesRgbCompositeKind kind = GoesRgbCompositeKind::GeoColor;
};

struct AxisSample {
  bool valid = false;
  std::size_t lo = 0;
  std::size_t hi = 0;
  float frac = 0;  // the weight of hi
};

// One sample per target coordinate (see the top of this file; 1e-10 is the match tolerance of a
// one-coordinate axis, 1e-15 the spacing below which the fraction is 0).
std::vector<AxisSample> build_axis_resample(std::span<const double> source, std::span<const double> target);

// A channel's values (source_nx x source_ny) on a base grid of the x and y samples.
std::vector<float> resample_to_base(std::span<const float> values, std::size_t source_nx,
                                    std::span<const AxisSample> x_samples, std::span<const AxisSample> y_samples);

// The block side k (at least 1) for a base grid drawn in a map frame of `frame_pixels` pixels
// on the box: with d the base pixels inside the box per frame pixel (the share of the box's
// pixels estimated on a lattice of at most 65 x 65 navigated pixels), k = floor(sqrt(d) / 2),
// so the thinned grid keeps at least two samples per frame pixel along each axis where it
// fills the frame; at most min(nx, ny) / 2 (two samples per axis at least). 1 for an empty
// grid, a scene that misses the box, or no frame pixels.
std::size_t composite_thinning_factor(const abi::GoesAbiScene& scene, const velmora_render::GeographicBounds& box,
                                      double frame_pixels);

// The means of consecutive runs of k coordinates (the last run may be shorter), over the
// finite ones (NaN when none is): ceil(n / k) values; the axis unchanged for k <= 1.
std::vector<double> block_mean_axis(std::span<const double> axis, std::size_t k);

// The means of k x k blocks of row-major nx x ny values (f64 sums of the block's finite values
// in row-major order, divided by their count, stored as f32; NaN when none is finite):
// ceil(nx / k) x ceil(ny / k) values; the values unchanged for k <= 1.
std::vector<float> block_mean_values(std::span<const float> values, std::size_t nx, std::size_t ny, std::size_t k);

// The field with its axes and values averaged in k x k blocks (nx, ny updated).
void thin_field(abi::GoesAbiField& field, std::size_t k);

// The centre of the eastward arc from west to east, in (-180, 180]; 0 for an arc of 359
// degrees or more (velmora_render::box_longitude_width, e.g. -180 to 180).
double bounds_center_lon(double west, double east) noexcept;

// Levels 0 and 1, one colour (0, 0, 0, 0), extend Neither, no threshold: nothing is filled.
velmora_render::DiscreteColorScale transparent_scale();

// The recipe's colour for every base pixel from the channel table (channel -> values on the
// base grid), rows in parallel on the current TBB arena: the same bytes for any thread count.
// Fails with "missing C{:02} value at index {}" for a channel absent or too short.
tl::expected<std::vector<velmora_render::Rgba>, SatelliteError> compose_rgb_pixels(
    GoesRgbCompositeKind kind, const std::map<std::uint8_t, std::vector<float>>& table, std::size_t pixel_count);

tl::expected<velmora_render::MapRenderRequest, SatelliteError> build_goes_abi_rgb_composite_render_request(
    const GoesAbiRgbCompositeRequest& request);

}  // namespace velmora_satellite::rgb
