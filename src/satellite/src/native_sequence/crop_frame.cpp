// Native fixed-grid crop frames (native_sequence/crop_frame.hpp).

#include "velmora_satellite/native_sequence/crop_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "../messages.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_satellite/abi_read.hpp"
#include "velmora_satellite/pixel_recipes.hpp"

namespace velmora_satellite::native_sequence {
namespace {

namespace vr = velmora_render;
using detail::message_error;
using detail::SatelliteMessage;
using Kind = GoesSatelliteProduct::Kind;
using rgb::GoesRgbCompositeKind;
using rgb::Rgba;

// Value returned for any sample that has no data; pixel recipes and band_pixel then see a
// non-finite input.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// Number of extra source samples added on each side of a matching index range by widened, so the
// read window reaches a little past the requested extent.
constexpr std::size_t kMargin = 2;
// Largest uint32 value; native_output_size rejects any side above it before casting.
constexpr double kMaxSide = 4294967295.0;

// Channels appear in messages with two digits, e.g. 7 becomes "07".
std::string two_digits(std::uint8_t channel) { return velmora_core::text::zero_pad(channel, 2); }

// First and last index whose value lies in [lo, hi] (NaN never matches).
std::optional<std::pair<std::size_t, std::size_t>> matching_range(std::span<const double> axis, double lo, double hi) {
  std::optional<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < axis.size(); ++i) {
    // The negated test also rejects NaN, since NaN fails both comparisons. The first match sets
    // both ends and later matches move only the second, so non-matching values in between are
    // spanned too: axis [5, 1, 3, 9] with lo 2 and hi 6 gives (0, 2). An empty axis, or lo above
    // hi, gives nullopt.
    if (!(axis[i] >= lo && axis[i] <= hi)) continue;
    if (!out) out.emplace(i, i);
    out->second = i;
  }
  return out;
}

// Pads the range by kMargin and clamps it to [0, n-1]: (1, 10) with n 12 becomes (0, 11). Callers
// pass only ranges from a successful matching_range on an axis of size n, so n is at least one.
std::pair<std::size_t, std::size_t> widened(std::pair<std::size_t, std::size_t> range, std::size_t n) {
  return {range.first >= kMargin ? range.first - kMargin : 0, std::min(range.second + kMargin, n - 1)};
}

// Least and greatest finite value.
std::optional<std::pair<double, double>> finite_range(std::span<const double> values) {
  // Non-finite values are skipped; an all-NaN or empty input gives nullopt.
  std::optional<std::pair<double, double>> out;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (!out) out.emplace(v, v);
    out->first = std::min(out->first, v);
    out->second = std::max(out->second, v);
  }
  return out;
}

// The samplers indexed by channel number (null where the table has none), so that a pixel finds
// its channels without a search.
using ChannelSamplers = std::array<const FieldSampler*, 256>;

// The pointers borrow from the table, so it must outlive the array and stay unchanged while pixels
// are coloured. A uint8 channel always indexes inside the 256 slots.
ChannelSamplers by_channel(const SamplerTable& samplers) noexcept {
  ChannelSamplers out{};
  for (const auto& [channel, sampler] : samplers) out[channel] = &sampler;
  return out;
}

// A channel that is not in the table reads NaN instead of failing, so a recipe gets a missing
// input.
float channel_value(const ChannelSamplers& samplers, std::uint8_t channel, std::size_t c, std::size_t r) noexcept {
  const FieldSampler* sampler = samplers[channel];
  return sampler == nullptr ? kNaNf : sampler->sample(c, r);
}

// A band on a native frame: transparent without a value, else grey or the infrared ramp.
Rgba band_pixel(std::uint8_t channel, float value) noexcept {
  if (!std::isfinite(value)) return rgb::kTransparentPixel;
  return rgb::native_band_pixel(channel, value);
}

}  // namespace

// Channel whose grid defines the crop and output axes in render_native_crop_frame. Each composite
// maps to one fixed channel (GeoColor to 2, AirMass to 8), and a band uses its own channel. The
// return after the switch covers enum values that no case lists.
std::uint8_t native_base_channel(const GoesSatelliteProduct& product) noexcept {
  switch (product.kind()) {
    case Kind::GeoColor:
    case Kind::GlmFedGeoColor: return 2;
    case Kind::AirMassRgb: return 8;
    case Kind::FireTemperatureRgb: return 7;
    case Kind::SandwichRgb:
    case Kind::DayNightCloudMicroComboRgb:
    case Kind::DustRgb: return 13;
    case Kind::Band: return product.channel();
  }
  return product.channel();
}

// nullopt marks a single band, which pixel_of colours with band_pixel instead of a composite
// recipe.
std::optional<GoesRgbCompositeKind> native_composite_kind(const GoesSatelliteProduct& product) noexcept {
  switch (product.kind()) {
    case Kind::GeoColor:
    case Kind::GlmFedGeoColor: return GoesRgbCompositeKind::GeoColor;
    case Kind::AirMassRgb: return GoesRgbCompositeKind::AirMass;
    case Kind::SandwichRgb: return GoesRgbCompositeKind::Sandwich;
    case Kind::DayNightCloudMicroComboRgb: return GoesRgbCompositeKind::DayNightCloudMicroCombo;
    case Kind::FireTemperatureRgb: return GoesRgbCompositeKind::FireTemperature;
    case Kind::DustRgb: return GoesRgbCompositeKind::Dust;
    case Kind::Band: return std::nullopt;
  }
  return std::nullopt;
}

// Column range from x against the box's x limits, row range from y against its y limits, each
// widened by kMargin. For example, x matching indices 100..180 of 500 gives x0 98 and x1 182. An
// empty axis reports the same miss error as an axis with no match.
tl::expected<BaseCrop, SatelliteError> base_crop(std::span<const double> x, std::span<const double> y,
                                                 const abi::ScanAngleBox& box) {
  const auto columns = x.empty() ? std::nullopt : matching_range(x, box.x_min, box.x_max);
  if (!columns) return message_error<SatelliteMessage::NativeLongitudeMiss>();
  const auto rows = y.empty() ? std::nullopt : matching_range(y, box.y_min, box.y_max);
  if (!rows) return message_error<SatelliteMessage::NativeLatitudeMiss>();
  const auto [x0, x1] = widened(*columns, x.size());
  const auto [y0, y1] = widened(*rows, y.size());
  return BaseCrop{x0, x1, y0, y1};
}

// Divides the crop by the downsample factor (at least 1), then shrinks both sides by one common
// scale so neither exceeds its limit. A limit that is absent or zero is ignored. For example, a
// 1000x600 crop with downsample 2 gives 500x300; max_width 250 makes wr 2 and hr 1, so the scale
// is 2 and the result is 250x150. The scale is never below 1, so limits only shrink the output,
// and every side is at least 1.
tl::expected<std::pair<std::uint32_t, std::uint32_t>, SatelliteError> native_output_size(
    std::size_t crop_width, std::size_t crop_height, double downsample, std::optional<std::uint32_t> max_width,
    std::optional<std::uint32_t> max_height) {
  const double d = std::max(downsample, 1.0);
  const double cols = std::max(std::ceil(static_cast<double>(crop_width) / d), 1.0);
  const double rows = std::max(std::ceil(static_cast<double>(crop_height) / d), 1.0);
  const double wr = max_width && *max_width > 0 ? cols / *max_width : 1.0;
  const double hr = max_height && *max_height > 0 ? rows / *max_height : 1.0;
  const double scale = std::max({wr, hr, 1.0});
  const double width = std::max(std::round(cols / scale), 1.0);
  const double height = std::max(std::round(rows / scale), 1.0);
  // The negated tests also reject NaN.
  if (!(width <= kMaxSide) || !(height <= kMaxSide)) return message_error<SatelliteMessage::NativeOutputTooLarge>();
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// Places count output pixel centres evenly over source indices lo..hi and linearly interpolates
// the axis value at each fractional index. For example, with lo 10, hi 13 and count 2, the first
// position is 0.5*4/2-0.5 = 0.5, so p is 10.5 (midway between axis[10] and axis[11]), and the
// second p is 12.5. hi below lo collapses every sample onto lo, indices past the end read the last
// value, and an empty axis gives all NaN.
std::vector<double> output_scan_axis(std::span<const double> axis, std::size_t lo, std::size_t hi, std::size_t count) {
  std::vector<double> out(count);
  if (count == 0 || axis.empty()) {
    std::fill(out.begin(), out.end(), std::numeric_limits<double>::quiet_NaN());
    return out;
  }
  const double span = hi < lo ? 0.0 : static_cast<double>(hi - lo);
  const std::size_t last = axis.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const double p =
        std::clamp((static_cast<double>(i) + 0.5) * (span + 1.0) / static_cast<double>(count) - 0.5, 0.0, span) +
        static_cast<double>(lo);
    const double f = std::floor(p);
    const double c = std::ceil(p);
    const std::size_t a = std::min(static_cast<std::size_t>(f), last);
    const std::size_t b = std::min(static_cast<std::size_t>(c), last);
    const double w = p - f;
    out[i] = (1.0 - w) * axis[a] + w * axis[b];
  }
  return out;
}

rgb::AxisSample bracket_axis(std::span<const double> axis, double t) {
  // Relies on build_axis_resample giving one sample per target value; here there is a single
  // target t.
  return rgb::build_axis_resample(axis, std::span<const double>(&t, 1)).front();
}

// column and row are output pixel indices, looked up in the per-output axis samples built by
// build_field_sampler. An index out of range or an invalid axis sample gives NaN. With four finite
// corners the result is bilinear: fx 0.25, fy 0, p00 10 and p10 20 give 12.5. Otherwise it returns
// the first finite corner in the order p00, p10, p01, p11, so a pixel beside a fill value still
// gets a value.
float FieldSampler::sample(std::size_t column, std::size_t row) const noexcept {
  if (column >= x_samples.size() || row >= y_samples.size()) return kNaNf;
  const rgb::AxisSample& xs = x_samples[column];
  const rgb::AxisSample& ys = y_samples[row];
  if (!xs.valid || !ys.valid) return kNaNf;
  const auto at = [&](std::size_t r, std::size_t c) noexcept {
    // Saturating index arithmetic: an index beyond the values reads NaN.
    if (window_width != 0 && r > (std::numeric_limits<std::size_t>::max() - c) / window_width) return kNaNf;
    const std::size_t i = r * window_width + c;
    return i < values.size() ? values[i] : kNaNf;
  };
  const float p00 = at(ys.lo, xs.lo);
  const float p10 = at(ys.lo, xs.hi);
  const float p01 = at(ys.hi, xs.lo);
  const float p11 = at(ys.hi, xs.hi);
  if (std::isfinite(p00) && std::isfinite(p10) && std::isfinite(p01) && std::isfinite(p11)) {
    const float fx = xs.frac;
    const float fy = ys.frac;
    return (1.0f - fy) * (p00 * (1.0f - fx) + p10 * fx) + fy * (p01 * (1.0f - fx) + p11 * fx);
  }
  for (float v : {p00, p10, p01, p11}) {
    if (std::isfinite(v)) return v;
  }
  return kNaNf;
}

// Each channel file has its own fixed grid. The finite extent of the output scan axes is matched
// against this file's x and y axes and widened. Only that CMI window is read, and the output
// coordinates are resampled against the window's own axes. Output axes that are all non-finite, or
// that match no source index, report NativeOutsideSource.
tl::expected<FieldSampler, SatelliteError> build_field_sampler(const std::filesystem::path& path,
                                                               std::string_view product_slug, std::uint8_t channel,
                                                               std::span<const double> output_x,
                                                               std::span<const double> output_y) {
  auto scene = abi::read_goes_abi_scene(path);
  if (!scene) return tl::unexpected(scene.error());
  const auto outside = [&] {
    return message_error<SatelliteMessage::NativeOutsideSource>(std::string(product_slug), two_digits(channel));
  };
  const auto x_range = finite_range(output_x);
  const auto y_range = finite_range(output_y);
  if (!x_range || !y_range) return outside();
  const auto columns = matching_range(scene->x, x_range->first, x_range->second);
  if (!columns) return outside();
  const auto rows = matching_range(scene->y, y_range->first, y_range->second);
  if (!rows) return outside();
  const auto [cx0, cx1] = widened(*columns, scene->x.size());
  const auto [cy0, cy1] = widened(*rows, scene->y.size());
  const std::size_t cw = cx1 - cx0 + 1;
  const std::size_t ch = cy1 - cy0 + 1;
  // Guards the window read against axes that are longer than the grid's nx or ny.
  if (cx0 + cw > scene->nx || cy0 + ch > scene->ny)
    return message_error<SatelliteMessage::NativeWindowExceedsGrid>(cx0, cx0 + cw, cy0, cy0 + ch, scene->nx, scene->ny);

  auto file = abi::open_goes_netcdf_lossy(path);
  if (!file) return tl::unexpected(file.error());
  auto window = abi::read_scaled_f32_window(*file, "CMI", cy0, ch, cx0, cw);
  if (!window) return tl::unexpected(window.error());
  if (auto checked = abi::validate_window_shape("CMI", *window, cw, ch); !checked)
    return tl::unexpected(checked.error());

  // The axes are cut to the window, so the resample indices are window-relative and match values,
  // stored row-major with window_width columns.
  const std::span<const double> wx(scene->x.data() + cx0, cw);
  const std::span<const double> wy(scene->y.data() + cy0, ch);
  FieldSampler sampler;
  sampler.values = std::move(window->values);
  sampler.x_samples = rgb::build_axis_resample(wx, output_x);
  sampler.y_samples = rgb::build_axis_resample(wy, output_y);
  sampler.window_width = cw;
  return sampler;
}

namespace {

Rgba pixel_of(const GoesSatelliteProduct& product, std::optional<GoesRgbCompositeKind> kind, const ChannelSamplers& s,
              std::size_t c, std::size_t r) noexcept {
  // Channels absent from the sampler table read NaN, and each recipe handles that pixel.
  const auto v = [&](std::uint8_t channel) noexcept { return channel_value(s, channel, c, r); };
  if (!kind) return band_pixel(product.channel(), v(product.channel()));
  switch (*kind) {
    case GoesRgbCompositeKind::GeoColor: return rgb::geocolor_pixel(v(1), v(2), v(3));
    case GoesRgbCompositeKind::FireTemperature: return rgb::fire_temperature_pixel(v(5), v(6), v(7));
    case GoesRgbCompositeKind::AirMass: return rgb::airmass_pixel(v(8), v(10), v(12), v(13));
    case GoesRgbCompositeKind::Dust: return rgb::dust_pixel(v(11), v(13), v(14), v(15));
    case GoesRgbCompositeKind::Sandwich: return rgb::sandwich_pixel(v(3), v(13));
    case GoesRgbCompositeKind::DayNightCloudMicroCombo: return rgb::micro_combo_pixel(v(2), v(5), v(7), v(13), v(15));
  }
  return rgb::kTransparentPixel;
}

}  // namespace

// Builds the channel lookup on every call; fill_native_pixels builds it once for a whole image.
Rgba native_pixel(const GoesSatelliteProduct& product, std::optional<GoesRgbCompositeKind> kind, const SamplerTable& s,
                  std::size_t c, std::size_t r) noexcept {
  return pixel_of(product, kind, by_channel(s), c, r);
}

// pixels holds row-major RGBA bytes, four per pixel, with width pixels per row; pixel p lies at
// column p % width and row p / width. Each worker writes only the bytes of its own pixel range. A
// zero width writes nothing.
void fill_native_pixels(const GoesSatelliteProduct& product, std::optional<GoesRgbCompositeKind> kind,
                        const SamplerTable& samplers, std::size_t width, std::span<std::uint8_t> pixels) {
  if (width == 0) return;
  const std::size_t count = pixels.size() / 4;
  const ChannelSamplers channels = by_channel(samplers);
  velmora_core::numeric::parallel_rows(count, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p != end; ++p) {
      const Rgba px = pixel_of(product, kind, channels, p % width, p / width);
      std::uint8_t* out = pixels.data() + p * 4;
      out[0] = px.r;
      out[1] = px.g;
      out[2] = px.b;
      out[3] = px.a;
    }
  });
}

tl::expected<GoesNativeSequenceFrame, SatelliteError> render_native_crop_frame(
    const GoesNativeSequenceRequest& request, const GoesSatelliteProduct& product, const goes::GoesSatellite& satellite,
    std::string_view bucket, const AbiScan& scan, const std::map<std::uint8_t, DownloadedObject>& downloads,
    const std::filesystem::path& frame_folder) {
  // 1.-2. Channels, base channel and its scene.
  const std::vector<std::uint8_t> channels = product.required_channels();
  const std::uint8_t base = native_base_channel(product);
  const auto base_file = downloads.find(base);
  if (base_file == downloads.end()) return message_error<SatelliteMessage::NativeMissingDownloaded>(two_digits(base));
  // The base channel's scene alone fixes the crop and the output axes; every other channel is then
  // sampled at those same scan angles.
  auto scene = abi::read_goes_abi_scene(base_file->second.path);
  if (!scene) return tl::unexpected(scene.error());

  // 3.-5. Scan-angle box and base crop.
  const auto box =
      abi::scan_angle_box(abi::inverse_geometry(*scene), request.west, request.east, request.south, request.north);
  // A null box means the requested bounds are not visible from this satellite.
  if (!box) return message_error<SatelliteMessage::NativeNotVisible>();
  auto crop = base_crop(scene->x, scene->y, *box);
  if (!crop) return tl::unexpected(crop.error());

  // 6.-7. Output size and axes.
  auto size =
      native_output_size(crop->width(), crop->height(), request.downsample, request.max_width, request.max_height);
  if (!size) return tl::unexpected(size.error());
  const auto [width, height] = *size;
  // One scan angle per output column and row, interpolated along the base crop, shared by every
  // channel's sampler.
  const std::vector<double> output_x = output_scan_axis(scene->x, crop->x0, crop->x1, width);
  const std::vector<double> output_y = output_scan_axis(scene->y, crop->y0, crop->y1, height);

  // 8. Samplers, one per distinct channel.
  const std::string slug = product.slug();
  SamplerTable samplers;
  for (std::uint8_t channel : channels) {
    const auto file = downloads.find(channel);
    if (file == downloads.end()) return message_error<SatelliteMessage::NativeMissingDownloaded>(two_digits(channel));
    auto sampler = build_field_sampler(file->second.path, slug, channel, output_x, output_y);
    if (!sampler) return tl::unexpected(sampler.error());
    samplers.insert_or_assign(channel, std::move(*sampler));
  }

  // 9.-11. Path and pixels (on a pool of render_workers threads, clamped to the machine's).
  const std::filesystem::path png_path = frame_folder / (slug + "_" + velmora_core::format_stamp(scan.start) + ".png");
  // Checks the image size against half of physical memory before the RGBA buffer is allocated.
  if (auto budget = vr::check_canvas_budget(width, height, 1, 1, velmora_core::memory::half_physical_memory_bytes());
      !budget)
    return tl::unexpected(SatelliteError::render(budget.error()));
  vr::Canvas image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  if (image.rgba.size() < static_cast<std::size_t>(width) * height * 4)
    return message_error<SatelliteMessage::NativeImage>(width, height);
  const auto kind = native_composite_kind(product);
  const auto colour = [&] { fill_native_pixels(product, kind, samplers, width, image.rgba); };
  // render_workers 0 colours on the calling thread. Otherwise the thread count is capped by TBB's
  // default concurrency: 32 workers on an 8-way machine run 8 threads.
  if (request.render_workers > 0) {
    const std::size_t threads = std::min<std::size_t>(
        request.render_workers, static_cast<std::size_t>(std::max(tbb::info::default_concurrency(), 1)));
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute(colour);
  } else {
    colour();
  }

  // 12. The PNG.
  if (auto saved = vr::save_rgba_png_profile_with_options(image, png_path, vr::PngOptions{request.png_compression});
      !saved)
    return tl::unexpected(SatelliteError::render(saved.error()));

  // 13. The frame record.
  GoesNativeSequenceFrame frame;
  frame.product = slug;
  // Band frames also record their band number; composites leave band unset.
  frame.kind = product.is_band() ? "abi_native_fixed_grid_band_crop" : "abi_native_fixed_grid_rgb_crop";
  if (product.is_band()) frame.band = product.channel();
  frame.satellite = std::string(satellite.as_str());
  frame.scan_id = scan.scan_id;
  frame.scan_time_utc = scan.start;
  frame.scan_end_time_utc = scan.end;
  frame.domain = request.domain_slug;
  frame.domain_label = request.domain_label;
  frame.bounds = {request.west, request.east, request.south, request.north};
  frame.png_path = png_path;
  frame.width = width;
  frame.height = height;
  frame.source_crop_width_px = crop->width();
  frame.source_crop_height_px = crop->height();
  // Records the object key and source-file description of every requested channel, in the
  // product's channel order.
  for (std::uint8_t channel : channels) {
    const auto file = downloads.find(channel);
    if (file == downloads.end()) continue;
    frame.source_keys.push_back(file->second.object.key);
    auto source = goes_source_file(bucket, file->second);
    if (!source) return tl::unexpected(source.error());
    frame.channel_files.insert_or_assign(channel, std::move(*source));
  }
  return frame;
}

}  // namespace velmora_satellite::native_sequence
