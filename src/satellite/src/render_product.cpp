// Rendering one satellite product (render_product.hpp).

#include "velmora_satellite/render_product.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/style.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/band_map.hpp"
#include "velmora_satellite/pixel_recipes.hpp"

namespace velmora_satellite {
namespace {

namespace vr = velmora_render;
using detail::message_error;
using detail::SatelliteMessage;
using Kind = GoesSatelliteProduct::Kind;

// The sample count passed to approximate_lat_lon_bounds when scene bounds are derived.
constexpr std::size_t kBoundsSamples = 96;
// The opacity written into every artifact's overlay record.
constexpr double kOverlayOpacity = 0.78;

std::string two_digits(std::uint8_t channel) { return velmora_core::text::zero_pad(channel, 2); }

// Values 0, 1 and 2 are cast straight to PngCompression, so they must match that enum's first
// three values. Anything larger, such as 5, falls back to Default.
vr::PngOptions png_options(const GoesSatelliteBatchRequest& request) {
  const std::uint8_t c = request.png_compression;
  return vr::PngOptions{c <= 2 ? static_cast<vr::PngCompression>(c) : vr::PngCompression::Default};
}

// A missing channel yields MissingDownloaded naming the zero-padded channel, for example "08".
tl::expected<std::filesystem::path, SatelliteError> downloaded_path(
    const std::map<std::uint8_t, DownloadedObject>& downloads, std::uint8_t channel) {
  const auto it = downloads.find(channel);
  if (it == downloads.end()) return message_error<SatelliteMessage::MissingDownloaded>(two_digits(channel));
  return it->second.path;
}

// The plot style is read from the environment on every save, and renderer failures are wrapped as
// render errors.
tl::expected<void, SatelliteError> save_map(const vr::MapRenderRequest& map, const std::filesystem::path& png,
                                            const GoesSatelliteBatchRequest& request) {
  auto saved = vr::MapRenderer::save_png_profile_with_options_and_style(map, png, png_options(request),
                                                                        vr::StaticPlotStyle::from_env());
  if (!saved) return tl::unexpected(SatelliteError::render(saved.error()));
  return {};
}

// Reads the scene geometry and the "CMI" field from the same file through two separate opens, then
// checks the value count against nx times ny before drawing. The result is written straight to PNG
// without the map renderer.
tl::expected<void, SatelliteError> draw_native(const GoesSatelliteBatchRequest& request,
                                               const std::filesystem::path& band_file, std::uint8_t channel,
                                               const std::filesystem::path& png) {
  auto scene = abi::read_goes_abi_scene(band_file);
  if (!scene) return tl::unexpected(scene.error());
  auto file = abi::open_goes_netcdf_lossy(band_file);
  if (!file) return tl::unexpected(file.error());
  auto cmi = abi::read_scaled_f32(*file, "CMI");
  if (!cmi) return tl::unexpected(cmi.error());
  if (auto ok = abi::validate_field_shape(*scene, *cmi); !ok) return tl::unexpected(ok.error());
  if (scene->nx == 0 || scene->ny == 0 || cmi->values.size() != scene->nx * scene->ny)
    return message_error<SatelliteMessage::NativeShapeInvalid>(band_file.string());
  auto image = draw_native_band(cmi->values, scene->nx, scene->ny, channel, request.width, request.height);
  if (!image) return tl::unexpected(image.error());
  auto saved = vr::save_rgba_png_profile_with_options(*image, png, png_options(request));
  if (!saved) return tl::unexpected(SatelliteError::render(saved.error()));
  return {};
}

}  // namespace

// GlmFedGeoColor shares the GeoColor composite. Band maps to nullopt, which render_product uses to
// choose its single-band path.
std::optional<rgb::GoesRgbCompositeKind> composite_kind_for(const GoesSatelliteProduct& product) noexcept {
  using C = rgb::GoesRgbCompositeKind;
  switch (product.kind()) {
    case Kind::GeoColor:
    case Kind::GlmFedGeoColor: return C::GeoColor;
    case Kind::AirMassRgb: return C::AirMass;
    case Kind::SandwichRgb: return C::Sandwich;
    case Kind::DayNightCloudMicroComboRgb: return C::DayNightCloudMicroCombo;
    case Kind::FireTemperatureRgb: return C::FireTemperature;
    case Kind::DustRgb: return C::Dust;
    case Kind::Band: break;
  }
  return std::nullopt;
}

// Names the channel whose file supplies an artifact's reported bounds. A band product uses its own
// channel.
std::uint8_t resolution_channel(const GoesSatelliteProduct& product) noexcept {
  switch (product.kind()) {
    case Kind::GeoColor:
    case Kind::GlmFedGeoColor: return 2;
    case Kind::AirMassRgb: return 8;
    case Kind::SandwichRgb:
    case Kind::DayNightCloudMicroComboRgb:
    case Kind::DustRgb: return 13;
    case Kind::FireTemperatureRgb: return 7;
    case Kind::Band: break;
  }
  return product.channel();
}

std::string product_resolution(const GoesSatelliteProduct& product) {
  if (!product.is_band()) return "mixed ABI native channels";
  const std::uint8_t c = product.channel();
  // Channels 1, 3 and 5 give "1 km", channel 2 gives "0.5 km", and all others give "2 km", so
  // channel 13 yields "2 km ABI native".
  const char* km = (c == 1 || c == 3 || c == 5) ? "1" : (c == 2 ? "0.5" : "2");
  return std::string(km) + " km ABI native";
}

// Looks only at the name after the last '/'. It returns true when the upper-cased product ID ends
// in 'F' or 'M', or in "M1" or "M2". "...CMIPM1" is therefore true, while "...CMIPC" and any name
// that fails to parse are false.
bool draws_natively(std::string_view object_key) {
  const std::size_t slash = object_key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? object_key : object_key.substr(slash + 1);
  auto parsed = goes::parse_goes_abi_filename(name);
  if (!parsed) return false;
  const std::string id = velmora_core::text::ascii_upper(parsed->product);
  if (id.empty()) return false;
  if (id.back() == 'F' || id.back() == 'M') return true;
  return id.size() > 1 && (id.ends_with("M1") || id.ends_with("M2"));
}

// Widens each side by 2% of the extent, but by at least 0.1 degrees. For example, west -100, east
// -80, south 30 and north 50 become -100.4, -79.6, 29.6 and 50.4. Latitudes are clamped to ±90.
std::array<double, 4> widen_scene_bounds(const std::array<double, 4>& bounds) noexcept {
  const auto [west, east, south, north] = bounds;
  const double width = velmora_render::box_longitude_width(west, east);
  const double lon_margin = std::max(width * 0.02, 0.1);
  const double lat_margin = std::max((north - south) * 0.02, 0.1);
  std::array<double, 4> out{velmora_core::wrap_longitude_shifted_west(west - lon_margin),
                            velmora_core::wrap_longitude_shifted(east + lon_margin),
                            std::clamp(south - lat_margin, -90.0, 90.0), std::clamp(north + lat_margin, -90.0, 90.0)};
  // If the widened span would reach a full circle, the longitude range becomes the whole globe.
  if (width + 2.0 * lon_margin >= 360.0) {
    out[0] = -180.0;
    out[1] = 180.0;
  }
  return out;
}

tl::expected<std::array<double, 4>, SatelliteError> render_bounds_for_path(const GoesSatelliteBatchRequest& request,
                                                                           const std::filesystem::path& path) {
  // With auto_bounds off, the file is never opened and the request's bounds are returned as given.
  if (!request.auto_bounds) return request.bounds;
  auto scene = abi::read_goes_abi_scene(path);
  if (!scene) return tl::unexpected(scene.error());
  const auto bounds = abi::approximate_lat_lon_bounds(*scene, kBoundsSamples);
  if (!bounds) return message_error<SatelliteMessage::NoSceneBounds>(path.string());
  return widen_scene_bounds(*bounds);
}

// Renders one band without reprojection onto a centered square of side min(width, height). The
// rest of the canvas keeps the missing-pixel colour.
tl::expected<vr::Canvas, SatelliteError> draw_native_band(std::span<const float> values, std::size_t nx, std::size_t ny,
                                                          std::uint8_t channel, std::uint32_t width,
                                                          std::uint32_t height) {
  // A width or height of 0 is treated as 1.
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(height, 1);
  if (auto budget = vr::check_canvas_budget(w, h, 1, 1, velmora_core::memory::half_physical_memory_bytes()); !budget)
    return tl::unexpected(SatelliteError::render(budget.error()));
  vr::Canvas canvas(w, h, rgb::kNativeMissingPixel);
  // Too few values leave a blank canvas rather than an error.
  if (nx == 0 || ny == 0 || values.size() < nx * ny) return canvas;
  const std::uint32_t side = std::min(w, h);
  // For an 800 by 600 canvas, side is 600, x0 is 100 and y0 is 0.
  const std::uint32_t x0 = (w - side) / 2;
  const std::uint32_t y0 = (h - side) / 2;
  // Nearest-neighbour lookup takes the source cell under each output pixel's centre, clamped to n
  // - 1. With side 600 and n 5424, k = 0 gives floor(0.5 × 5424 / 600), which is 4.
  const auto source_index = [side](std::uint32_t k, std::size_t n) {
    const double v = std::floor((static_cast<double>(k) + 0.5) * static_cast<double>(n) / side);
    return std::min(velmora_core::numeric::saturating_cast<std::size_t>(std::max(v, 0.0)), n - 1);
  };
  // Rows are handed out in [begin, end) ranges, and each j writes only its own output row, so no
  // two ranges touch the same pixels.
  velmora_core::numeric::parallel_rows(side, 1, [&](std::size_t begin, std::size_t end) {
    for (auto j = static_cast<std::uint32_t>(begin); j != end; ++j) {
      const std::size_t row = source_index(j, ny);
      for (std::uint32_t i = 0; i < side; ++i) {
        const std::size_t column = source_index(i, nx);
        canvas.set_pixel(x0 + i, y0 + j, rgb::native_band_pixel(channel, values[row * nx + column]));
      }
    }
  });
  return canvas;
}

// Renders one product to "<slug>.png" in out_dir, then builds its artifact record. Composites need
// every required channel, while a single band needs only its own channel. When auto_bounds is on,
// any failure to read bounds aborts the whole render.
tl::expected<GoesSatelliteArtifact, SatelliteError> render_product(
    const GoesSatelliteProduct& product, const GoesSatelliteBatchRequest& request, const std::filesystem::path& out_dir,
    const std::map<std::uint8_t, DownloadedObject>& downloads, const rgb::GlmCollection* glm,
    const goes::GoesSatellite& satellite, const AbiScan& scan) {
  const auto started = std::chrono::steady_clock::now();
  const std::string slug = product.slug();
  const std::filesystem::path png = out_dir / (slug + ".png");
  const std::vector<std::uint8_t> required = product.required_channels();

  std::vector<std::string> source_keys;
  // Channels missing from downloads are skipped here. The composite path below fails on them
  // instead.
  for (std::uint8_t c : required) {
    if (const auto it = downloads.find(c); it != downloads.end()) source_keys.push_back(it->second.object.key);
  }

  bool native = false;
  if (const auto kind = composite_kind_for(product)) {
    rgb::GoesAbiRgbCompositeRequest composite;
    for (std::uint8_t c : required) {
      auto path = downloaded_path(downloads, c);
      if (!path) return tl::unexpected(path.error());
      composite.channel_paths.emplace(c, *path);
    }
    const std::uint8_t base = rgb::composite_base_channel(*kind);
    const auto base_it = composite.channel_paths.find(base);
    // The composite's base channel must be among the product's required channels, or the render
    // stops with MissingBaseChannel.
    if (base_it == composite.channel_paths.end())
      return message_error<SatelliteMessage::MissingBaseChannel>(two_digits(base), slug);
    auto bounds = render_bounds_for_path(request, base_it->second);
    if (!bounds) return tl::unexpected(bounds.error());
    composite.label = request.domain_label;
    // GLM data is passed only for GlmFedGeoColor, and is null for every other composite.
    composite.glm = product.kind() == Kind::GlmFedGeoColor ? glm : nullptr;
    composite.west = (*bounds)[0];
    composite.east = (*bounds)[1];
    composite.south = (*bounds)[2];
    composite.north = (*bounds)[3];
    composite.glm_max_age_min = request.glm_max_age_min;
    composite.width = request.width;
    composite.height = request.height;
    composite.kind = *kind;
    auto map = rgb::build_goes_abi_rgb_composite_render_request(composite);
    if (!map) return tl::unexpected(map.error());
    if (auto saved = save_map(*map, png, request); !saved) return tl::unexpected(saved.error());
  } else {
    const std::uint8_t channel = product.channel();
    const auto it = downloads.find(channel);
    if (it == downloads.end()) return message_error<SatelliteMessage::MissingDownloaded>(two_digits(channel));
    const std::filesystem::path& band_file = it->second.path;
    // Native drawing needs auto_bounds and a key that draws_natively accepts. Otherwise the band
    // goes through the map renderer with computed bounds.
    native = request.auto_bounds && draws_natively(it->second.object.key);
    if (native) {
      if (auto drawn = draw_native(request, band_file, channel, png); !drawn) return tl::unexpected(drawn.error());
    } else {
      auto bounds = render_bounds_for_path(request, band_file);
      if (!bounds) return tl::unexpected(bounds.error());
      rgb::GoesAbiBandMapRequest band{band_file,      "CMI",  request.domain_label, *bounds, request.width,
                                      request.height, channel};
      auto map = rgb::build_goes_abi_band_render_request(band);
      if (!map) return tl::unexpected(map.error());
      if (auto saved = save_map(*map, png, request); !saved) return tl::unexpected(saved.error());
    }
  }

  // The reported bounds come from resolution_channel's file, not from the base channel used for
  // rendering, so they can differ from the render bounds. That file is read again here.
  std::array<double, 4> bounds = request.bounds;
  if (request.auto_bounds) {
    auto path = downloaded_path(downloads, resolution_channel(product));
    if (!path) return tl::unexpected(path.error());
    auto scene_bounds = render_bounds_for_path(request, *path);
    if (!scene_bounds) return tl::unexpected(scene_bounds.error());
    bounds = *scene_bounds;
  }

  GoesSatelliteArtifact artifact;
  artifact.product = slug;
  artifact.title = product.title();
  if (native) {
    artifact.kind = "abi_native_fixed_grid";
  } else if (product.is_band()) {
    artifact.kind = "abi_single_band";
  } else {
    artifact.kind = product.kind() == Kind::GlmFedGeoColor ? "glm_overlay_rgb" : "abi_rgb_composite";
  }
  // band is assigned only for single-band products.
  if (product.is_band()) artifact.band = product.channel();
  artifact.satellite = std::string(satellite.as_str());
  artifact.scan_time_utc = scan.start;
  artifact.product_time_utc = scan.start;
  artifact.domain = request.domain;
  artifact.domain_label = request.domain_label;
  artifact.bounds = bounds;
  artifact.resolution = product_resolution(product);
  artifact.png_path = png;
  artifact.source_keys = std::move(source_keys);
  artifact.generated_at_utc = velmora_core::UtcTime::now();
  const auto [west, east, south, north] = bounds;
  artifact.mapbox_overlay.overlay_type = "image";
  artifact.mapbox_overlay.bounds = bounds;
  // Corners are listed north-west, north-east, south-east, south-west.
  artifact.mapbox_overlay.coordinates = {{{west, north}, {east, north}, {east, south}, {west, south}}};
  artifact.mapbox_overlay.opacity = kOverlayOpacity;
  artifact.mapbox_overlay.timestamp = scan.start;
  // The timing covers everything since started, including file reads and the PNG write.
  artifact.timing_ms = static_cast<std::uint64_t>(velmora_core::numeric::elapsed_ms(started));
  return artifact;
}

}  // namespace velmora_satellite
