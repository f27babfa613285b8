// RGB composite map requests (rgb_composite.hpp).

#include "velmora_satellite/rgb_composite.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "messages.hpp"
#include "velmora_core/enum_rows.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_lightning/map_options.hpp"
#include "velmora_lightning/markers.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/pixel_recipes.hpp"

namespace velmora_satellite::rgb {
namespace {

namespace vr = velmora_render;
using detail::message_error;
using detail::SatelliteMessage;
using Kind = GoesRgbCompositeKind;

// The fill for output cells that get no value: resample_to_base and block_mean_values start every
// cell at NaN and overwrite only the cells they can compute.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// One composite kind: its slug and title, the channel numbers in the order recipe_pixel passes
// them to the recipe, how many of the five slots are used, and the base channel whose grid every
// other channel is resampled onto.
struct KindRow {
  Kind kind;
  const char* slug;
  const char* title;
  std::array<std::uint8_t, 5> channels;
  std::size_t count;
  std::uint8_t base;
};

// Unused channel slots are zero and are never exposed, because composite_channels cuts the array
// to count; for example AirMass uses 8, 10, 12, 13 and is drawn on channel 8's grid.
constexpr std::array<KindRow, kGoesRgbCompositeKindCount> kKinds = {{
    {Kind::GeoColor, "goes_geocolor", "GeoColor", {1, 2, 3}, 3, 2},
    {Kind::FireTemperature, "goes_fire_temperature_rgb", "Fire Temperature", {5, 6, 7}, 3, 7},
    {Kind::AirMass, "goes_airmass_rgb", "AirMass RGB", {8, 10, 12, 13}, 4, 8},
    {Kind::Dust, "goes_dust_rgb", "Dust RGB", {11, 13, 14, 15}, 4, 13},
    {Kind::Sandwich, "goes_sandwich_rgb", "Sandwich RGB", {3, 13}, 2, 13},
    {Kind::DayNightCloudMicroCombo,
     "goes_day_night_cloud_micro_combo_rgb",
     "Day Night Cloud Micro Combo RGB",
     {2, 5, 7, 13, 15},
     5,
     13},
}};
// row_of indexes kKinds directly by the enum's value, so the rows must stay in enum order; this
// compile-time check runs over each row's kind field.
static_assert(velmora_core::rows_follow_enum(kKinds, &KindRow::kind));

const KindRow& row_of(Kind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

// Zero-padded to width 2, as the missing-channel messages name channels.
std::string two_digits(std::uint8_t channel) { return velmora_core::text::zero_pad(channel, 2); }

// Calls row(r) once for each r in [0, rows), split into ranges by parallel_rows; each caller
// writes only its own output rows or chunks, so the calls may run concurrently.
template <class Row>
void for_each_row(std::size_t rows, Row&& row) {
  velmora_core::numeric::parallel_rows(rows, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) row(r);
  });
}

// Equal length and every coordinate within 1e-12; the negated <= makes a NaN in either axis count
// as a difference, so such a grid is resampled instead of taken as is.
bool same_axis(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - b[i]) <= 1e-12)) return false;
  }
  return true;
}

// The pixel of one recipe from the channel pointers in the kind's channel order.
Rgba recipe_pixel(Kind kind, const std::array<const float*, 5>& ch, std::size_t i) noexcept {
  // ch[k] is the k-th channel of the kind's row, so for Sandwich ch[0] is channel 3 and ch[1] is
  // channel 13; only the first count pointers are read.
  switch (kind) {
    case Kind::GeoColor: return geocolor_pixel(ch[0][i], ch[1][i], ch[2][i]);
    case Kind::FireTemperature: return fire_temperature_pixel(ch[0][i], ch[1][i], ch[2][i]);
    case Kind::AirMass: return airmass_pixel(ch[0][i], ch[1][i], ch[2][i], ch[3][i]);
    case Kind::Dust: return dust_pixel(ch[0][i], ch[1][i], ch[2][i], ch[3][i]);
    case Kind::Sandwich: return sandwich_pixel(ch[0][i], ch[1][i]);
    case Kind::DayNightCloudMicroCombo: return micro_combo_pixel(ch[0][i], ch[1][i], ch[2][i], ch[3][i], ch[4][i]);
  }
  // Reached only for a value outside the enum.
  return kTransparentPixel;
}

// The mean spacing of an axis from its first to its last coordinate (0 when not finite or
// fewer than two coordinates).
double axis_step(const std::vector<double>& axis) noexcept {
  if (axis.size() < 2) return 0.0;
  // Absolute, so a descending axis also gives a positive step; for example 0, 2, 4, 6 gives |6 -
  // 0| / 3 = 2.
  const double step = std::fabs(axis.back() - axis.front()) / static_cast<double>(axis.size() - 1);
  return std::isfinite(step) ? step : 0.0;
}

// "{satellite} {product}".
std::string satellite_product_text(const abi::GoesAbiScene& scene) {
  return std::string(scene.satellite.as_str()) + " " + scene.product;
}

}  // namespace

const char* composite_slug(Kind kind) noexcept { return row_of(kind).slug; }
const char* composite_title(Kind kind) noexcept { return row_of(kind).title; }
// The span covers only the used slots, e.g. {3, 13} for Sandwich, so callers never see the zero
// padding.
std::span<const std::uint8_t> composite_channels(Kind kind) noexcept {
  const KindRow& row = row_of(kind);
  return {row.channels.data(), row.count};
}
std::uint8_t composite_base_channel(Kind kind) noexcept { return row_of(kind).base; }

// For each target coordinate, finds the two neighbouring source indices and the linear fraction
// between them; the source axis must be monotonic, its direction taken from its two ends. Targets
// that are non-finite or outside the source range keep the value out(target.size()) gave them, and
// so do all targets when the source is empty.
std::vector<AxisSample> build_axis_resample(std::span<const double> s, std::span<const double> target) {
  std::vector<AxisSample> out(target.size());
  const std::size_t n = s.size();
  for (std::size_t t = 0; t < target.size(); ++t) {
    const double c = target[t];
    AxisSample& sample = out[t];
    if (n == 0) continue;
    if (n == 1) {
      // With one source coordinate the target is valid only when it matches within 1e-10; lo, hi
      // and frac keep their constructed values.
      sample.valid = std::isfinite(c) && std::fabs(c - s[0]) <= 1e-10;
      continue;
    }
    if (!std::isfinite(c)) continue;
    const bool ascending = s[n - 1] >= s[0];
    if (ascending ? (c < s[0] || c > s[n - 1]) : (c < s[n - 1] || c > s[0])) continue;
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    // The search keeps c between s[lo] and s[hi] and ends with hi = lo + 1. Example on 0, 10, 20,
    // 30 with c = 25: mid 1 moves lo to 1, mid 2 moves lo to 2, giving span 10 and frac 0.5.
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      // For a descending axis, c lies past mid when s[mid] >= c, so lo still moves towards higher
      // indices.
      const bool go_right = ascending ? c >= s[mid] : s[mid] >= c;
      (go_right ? lo : hi) = mid;
    }
    const double span = s[hi] - s[lo];
    // A repeated coordinate gives a zero span and fraction 0; the clamp keeps rounding inside [0,
    // 1].
    const double frac = std::fabs(span) <= 1e-15 ? 0.0 : std::clamp((c - s[lo]) / span, 0.0, 1.0);
    sample = AxisSample{true, lo, hi, static_cast<float>(frac)};
  }
  return out;
}

// Bilinear resampling of a row-major source with source_nx columns onto the target grid; lo and hi
// index source rows through ys and source columns through xs. A target row or column without a
// valid sample stays NaN.
std::vector<float> resample_to_base(std::span<const float> values, std::size_t source_nx,
                                    std::span<const AxisSample> xs, std::span<const AxisSample> ys) {
  const std::size_t nx = xs.size();
  std::vector<float> out(nx * ys.size(), kNaNf);
  for_each_row(ys.size(), [&](std::size_t j) {
    const AxisSample& sy = ys[j];
    if (!sy.valid) return;
    // The two source rows are fixed for the whole output row.
    const float* row_lo = values.data() + sy.lo * source_nx;
    const float* row_hi = values.data() + sy.hi * source_nx;
    const float fy = sy.frac;
    float* dst = out.data() + j * nx;
    for (std::size_t i = 0; i < nx; ++i) {
      const AxisSample& sx = xs[i];
      if (!sx.valid) continue;
      const float a = row_lo[sx.lo];
      const float b = row_lo[sx.hi];
      const float c = row_hi[sx.lo];
      const float d = row_hi[sx.hi];
      const float fx = sx.frac;
      // With all four corners finite the value is bilinear (a = 1, b = 3, fx = 0.5 gives top = 2);
      // otherwise it is the first finite corner in the order a, b, c, d, whatever its weight, and
      // NaN when none is finite.
      if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d)) {
        const float top = a * (1.0f - fx) + b * fx;
        const float bottom = c * (1.0f - fx) + d * fx;
        dst[i] = top * (1.0f - fy) + bottom * fy;
      } else {
        for (float v : {a, b, c, d}) {
          if (std::isfinite(v)) {
            dst[i] = v;
            break;
          }
        }
      }
    }
  });
  return out;
}

// Picks the block size k for averaging the base grid so that each frame pixel still gets about two
// cells per axis. It navigates a lattice of grid points, takes the share inside the box, and turns
// share × nx × ny / frame_pixels into cells per pixel.
std::size_t composite_thinning_factor(const abi::GoesAbiScene& scene, const vr::GeographicBounds& box,
                                      double frame_pixels) {
  // The smaller of the declared size and the axis length, so lattice indices stay inside x and y.
  const std::size_t nx = std::min(scene.nx, scene.x.size());
  const std::size_t ny = std::min(scene.ny, scene.y.size());
  const abi::FixedGridGeometry g = abi::fixed_grid_geometry(scene);
  // The negated comparison also rejects a NaN pixel count.
  if (nx == 0 || ny == 0 || !g.valid || !(frame_pixels >= 1.0)) return 1;
  // At most 65 evenly spaced indices per axis, both ends included.
  const auto lattice = [](std::size_t n) {
    constexpr std::size_t kSteps = 64;
    std::vector<std::size_t> out;
    if (n <= kSteps + 1) {
      for (std::size_t i = 0; i < n; ++i) out.push_back(i);
      return out;
    }
    // i × (n - 1) / 64 keeps both ends; for n = 1000 the indices run 0, 15, 31, … 999.
    for (std::size_t i = 0; i <= kSteps; ++i) out.push_back(i * (n - 1) / kSteps);
    return out;
  };
  const std::vector<std::size_t> columns = lattice(nx);
  const std::vector<std::size_t> rows = lattice(ny);
  std::size_t inside = 0;
  for (std::size_t r : rows) {
    for (std::size_t c : columns) {
      const auto [lat, lon] = abi::navigate_fixed_grid(g, scene.x[c], scene.y[r]);
      if (box.contains(lat, lon)) ++inside;
    }
  }
  const double share = static_cast<double>(inside) / static_cast<double>(rows.size() * columns.size());
  const double density = share * static_cast<double>(nx) * static_cast<double>(ny) / frame_pixels;
  // Never fewer than two samples along an axis: the projected grid needs cells.
  const double most = static_cast<double>(std::min(nx, ny) / 2);
  // Example: 5000 × 5000 cells all inside a 1,000,000-pixel frame gives density 25, sqrt 5, halved
  // 2.5, so k = 2; a share of 0.25 gives density 6.25 and k = 1, so no thinning.
  const double k = std::min(std::floor(std::sqrt(density) / 2.0), most);
  return k >= 2.0 ? static_cast<std::size_t>(k) : 1;
}

// Averages each run of k finite coordinates; the last block may be shorter and a block with no
// finite value is NaN. For 10 coordinates and k = 4 the blocks hold 4, 4 and 2.
std::vector<double> block_mean_axis(std::span<const double> axis, std::size_t k) {
  if (k <= 1) return {axis.begin(), axis.end()};
  std::vector<double> out((axis.size() + k - 1) / k);
  for (std::size_t b = 0; b < out.size(); ++b) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = b * k; i < std::min(axis.size(), (b + 1) * k); ++i) {
      if (!std::isfinite(axis[i])) continue;
      sum += axis[i];
      ++count;
    }
    out[b] = count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(count);
  }
  return out;
}

std::vector<float> block_mean_values(std::span<const float> values, std::size_t nx, std::size_t ny, std::size_t k) {
  // Values shorter than nx × ny are returned as they are, without averaging.
  if (k <= 1 || values.size() < nx * ny) return {values.begin(), values.end()};
  // Edge blocks are clipped to the grid: 10 columns with k = 4 give 3 output columns.
  const std::size_t out_nx = (nx + k - 1) / k;
  const std::size_t out_ny = (ny + k - 1) / k;
  std::vector<float> out(out_nx * out_ny, kNaNf);
  for_each_row(out_ny, [&](std::size_t j) {
    const std::size_t r1 = std::min(ny, (j + 1) * k);
    for (std::size_t i = 0; i < out_nx; ++i) {
      const std::size_t c1 = std::min(nx, (i + 1) * k);
      double sum = 0.0;
      std::size_t count = 0;
      for (std::size_t r = j * k; r < r1; ++r) {
        const float* row = values.data() + r * nx;
        for (std::size_t c = i * k; c < c1; ++c) {
          if (!std::isfinite(row[c])) continue;
          sum += row[c];
          ++count;
        }
      }
      // Summed in double; a block with no finite value keeps its NaN.
      if (count != 0) out[j * out_nx + i] = static_cast<float>(sum / static_cast<double>(count));
    }
  });
  return out;
}

// Values are averaged with the old nx and ny before the axes and sizes are replaced, and nx and ny
// then follow the new axis lengths.
void thin_field(abi::GoesAbiField& field, std::size_t k) {
  if (k <= 1) return;
  abi::GoesAbiScene& scene = field.scene;
  std::vector<float> values = block_mean_values(field.values, scene.nx, scene.ny, k);
  field.values = std::move(values);
  scene.x = block_mean_axis(scene.x, k);
  scene.y = block_mean_axis(scene.y, k);
  scene.nx = scene.x.size();
  scene.ny = scene.y.size();
}

double bounds_center_lon(double west, double east) noexcept {
  return velmora_lightning::box_center_longitude(west, east);
}

// One fully transparent colour over [0, 1] with no extension: the placeholder field of zeros maps
// to it, so only the RGBA grid shows.
vr::DiscreteColorScale transparent_scale() {
  vr::DiscreteColorScale scale;
  scale.levels = {0.0, 1.0};
  scale.colors = {vr::Rgba{0, 0, 0, 0}};
  scale.extend = vr::ExtendMode::Neither;
  return scale;
}

// Looks up every channel the kind needs, failing on the first one that is absent or shorter than
// pixel_count, then fills the pixels in chunks of 4096 in parallel.
tl::expected<std::vector<Rgba>, SatelliteError> compose_rgb_pixels(
    Kind kind, const std::map<std::uint8_t, std::vector<float>>& table, std::size_t pixel_count) {
  // Slots past the kind's count stay null and are never read by recipe_pixel.
  std::array<const float*, 5> channels{};
  const std::span<const std::uint8_t> needed = composite_channels(kind);
  for (std::size_t k = 0; k < needed.size(); ++k) {
    const auto it = table.find(needed[k]);
    // The first index without a value: 0 for an absent channel, the length of a short one.
    if (it == table.end())
      return message_error<SatelliteMessage::MissingChannelValue>(two_digits(needed[k]), std::size_t{0});
    if (it->second.size() < pixel_count)
      return message_error<SatelliteMessage::MissingChannelValue>(two_digits(needed[k]), it->second.size());
    channels[k] = it->second.data();
  }
  std::vector<Rgba> pixels(pixel_count);
  constexpr std::size_t kChunk = 4096;
  // 10000 pixels make 3 chunks: [0, 4096), [4096, 8192) and [8192, 10000).
  for_each_row((pixel_count + kChunk - 1) / kChunk, [&](std::size_t chunk) {
    const std::size_t end = std::min(pixel_count, (chunk + 1) * kChunk);
    for (std::size_t i = chunk * kChunk; i < end; ++i) pixels[i] = recipe_pixel(kind, channels, i);
  });
  return pixels;
}

tl::expected<vr::MapRenderRequest, SatelliteError> build_goes_abi_rgb_composite_render_request(
    const GoesAbiRgbCompositeRequest& request) {
  const KindRow& row = row_of(request.kind);
  // A missing path is reported with the channel and the kind's slug.
  const auto path_of = [&](std::uint8_t channel) -> tl::expected<std::filesystem::path, SatelliteError> {
    const auto it = request.channel_paths.find(channel);
    if (it == request.channel_paths.end())
      return message_error<SatelliteMessage::MissingChannelPath>(two_digits(channel), row.slug);
    return it->second;
  };

  // 1. The base channel.
  auto base_path = path_of(row.base);
  if (!base_path) return tl::unexpected(base_path.error());
  auto base = abi::read_goes_abi_field(*base_path, "CMI");
  if (!base) return tl::unexpected(base.error());
  // An empty base grid is rejected before thinning and pixel counting.
  if (base->scene.nx == 0 || base->scene.ny == 0)
    return tl::unexpected(invalid_grid_shape(base->scene.nx, base->scene.ny));
  // The frame the map is drawn in, and the base grid brought to the resolution it shows.
  const vr::MapFrameAspect aspect = vr::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
      vr::ProductVisualMode::OverlayAnalysis, request.width, request.height, false, true, true,
      vr::ChromeScale::automatic());
  // South and north are ordered here; west and east are kept as given.
  const vr::GeographicBounds frame_box{request.west, request.east, std::min(request.south, request.north),
                                       std::max(request.south, request.north)};
  // Frame pixels are height² × ratio; a 1000-pixel-high frame with ratio 1.5 gives 1.5 million.
  const double frame_height = static_cast<double>(aspect.height);
  const std::size_t thinning =
      composite_thinning_factor(base->scene, frame_box, frame_height * frame_height * aspect.ratio);
  // Measured before thinning, so each other channel's factor compares with the base's native
  // spacing.
  const double base_step = axis_step(base->scene.x);
  thin_field(*base, thinning);
  const abi::GoesAbiScene scene = std::move(base->scene);
  const std::size_t n = scene.nx * scene.ny;
  std::map<std::uint8_t, std::vector<float>> table;
  // The base goes in first, so the channel loop skips it.
  table.emplace(row.base, std::move(base->values));

  // 2. The other channels, on the base grid.
  for (std::uint8_t channel : composite_channels(request.kind)) {
    if (table.contains(channel)) continue;
    auto path = path_of(channel);
    if (!path) return tl::unexpected(path.error());
    auto field = abi::read_goes_abi_field(*path, "CMI");
    if (!field) return tl::unexpected(field.error());
    if (thinning > 1) {
      // A channel finer than the thinned grid is averaged by its own whole factor first.
      const double step = axis_step(field->scene.x);
      // The channel is averaged by the thinned base spacing over its own spacing: with thinning 4
      // and a channel spaced at a quarter of the base, 4 × 4 = 16, so 16 × 16 blocks. The 1e-6
      // keeps floor from dropping a ratio that rounded just below a whole number.
      const double factor = step > 0.0 ? std::floor(static_cast<double>(thinning) * base_step / step + 1e-6) : 1.0;
      if (factor >= 2.0) thin_field(*field, static_cast<std::size_t>(std::min(factor, 1e6)));
    }
    const abi::GoesAbiScene& other = field->scene;
    // A channel already on the base grid is used as is, without interpolation.
    if (other.nx == scene.nx && other.ny == scene.ny && same_axis(other.x, scene.x) && same_axis(other.y, scene.y)) {
      table.emplace(channel, std::move(field->values));
      continue;
    }
    // Otherwise it is resampled bilinearly onto the thinned base axes; base cells outside the
    // channel's extent stay NaN.
    const std::vector<AxisSample> xs = build_axis_resample(other.x, scene.x);
    const std::vector<AxisSample> ys = build_axis_resample(other.y, scene.y);
    table.emplace(channel, resample_to_base(field->values, other.nx, xs, ys));
  }

  // 4.-6. The pixels.
  auto pixels = compose_rgb_pixels(request.kind, table, n);
  if (!pixels) return tl::unexpected(pixels.error());
  // The channel arrays are released before the mesh and map are built.
  table.clear();

  // 7.-8. Geometry, frame and projection.
  abi::LatLonMesh mesh = abi::lat_lon_mesh(scene);
  const double center_lon = bounds_center_lon(request.west, request.east);
  const vr::ProjectedMapOptions options = velmora_lightning::satellite_map_options(
      request.west, request.east, request.south, request.north, center_lon, aspect.ratio);
  // Must run before LatLonGrid::make, which takes the mesh's latitude and longitude vectors by
  // move.
  auto map = vr::build_projected_map_with_options(mesh.latitudes, mesh.longitudes, options);
  if (!map) return tl::unexpected(projected_map_error(map.error()));

  auto grid = vr::request::LatLonGrid::make(scene.nx, scene.ny, std::move(mesh.latitudes), std::move(mesh.longitudes));
  if (!grid) return tl::unexpected(SatelliteError::render(grid.error()));
  auto layer = vr::RgbaGridField::make(*grid, std::move(*pixels));
  if (!layer) return tl::unexpected(SatelliteError::render(layer.error()));
  // A field of n zeros carries the grid and slug; the colours come from the RGBA layer set below.
  auto field = vr::request::Field2D::make(row.slug, "rgba", std::move(*grid), std::vector<float>(n, 0.0f));
  if (!field) return tl::unexpected(SatelliteError::render(field.error()));

  // 9. The request.
  vr::MapRenderRequest out;
  out.field = std::move(*field);
  out.color_scale = vr::ColorScale::discrete(transparent_scale());
  out.show_colorbar = false;
  out.title = row.title;
  // The left subtitle is the label and the scan start time in UTC.
  out.subtitle_left = request.label + " | " + velmora_lightning::format_utc(scene.start, "%Y-%m-%d %H:%MZ");
  out.subtitle_right = satellite_product_text(scene);
  out.width = request.width;
  out.height = request.height;
  out.chrome_scale = vr::ChromeScale::automatic(1500, 1300, 1.0f, 2.3f);
  out.visual_mode = vr::ProductVisualMode::OverlayAnalysis;
  out.apply_projected_map(*map);
  out.set_rgba_grid(std::move(*layer));

  // 10. The GLM overlay: the collection's flashes inside the box as given, aged against the
  // collection's latest flash, placed by the map's own projector.
  if (request.glm != nullptr) {
    // request.glm points to a collection result; a failed collection fails the whole request.
    if (!*request.glm) return tl::unexpected(SatelliteError::lightning(request.glm->error()));
    const velmora_lightning::CollectedGlmFlashes& collection = **request.glm;
    const vr::GeographicBounds box{request.west, request.east, request.south, request.north};
    const std::vector<velmora_lightning::GlmFlash> kept = velmora_lightning::flashes_in_bounds(collection.flashes, box);
    // Without a flash time the scan start is the reference for ageing.
    const velmora_core::UtcTime reference = collection.last_time.value_or(scene.start);
    out.projected_markers =
        velmora_lightning::lightning_point_overlays(kept, reference, map->projector, request.glm_max_age_min);
    // Replaces the plain right subtitle, adding the count and the age limit, e.g. "… | GLM 12
    // flashes <= 30 min".
    out.subtitle_right = satellite_product_text(scene) + " | GLM " + std::to_string(kept.size()) +
                         " flashes <= " + velmora_core::text::format_float_fixed(request.glm_max_age_min, 0) + " min";
  }
  return out;
}

}  // namespace velmora_satellite::rgb
