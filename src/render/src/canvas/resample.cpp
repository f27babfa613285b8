// Lanczos3 resize and sharpening of the render canvas.
//
// The resize is the standard separable resampler (the kernel computation of resample.hpp).
// Taps and weights are computed once per axis. Each output row is made in two steps that only
// read the source: the vertical pass combines the source rows under the row's taps into one
// floating-point row of the source width (all four channels), then the horizontal pass
// combines that row's pixels under each column's taps. Sums are accumulated in 64-bit floats
// in tap order; the intermediate row is kept in 64-bit floats as well. Output rows are
// independent: a data-parallel loop over rows gives the same bytes for any thread count.
#include "velmora_render/canvas/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "velmora_core/numeric.hpp"

namespace velmora_render {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) noexcept {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) noexcept {
  if (x <= -kLobes || x >= kLobes) return 0.0;
  return sinc(x) * sinc(x / kLobes);
}

// The taps of every output position along one axis: first source index, count, and `stride`
// weights per position (unused trailing weights are 0).
struct AxisTaps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<double> weights;
  std::size_t stride = 0;
};

AxisTaps axis_taps(std::uint32_t in_size, std::uint32_t out_size) {
  AxisTaps taps;
  const double scale = static_cast<double>(in_size) / static_cast<double>(out_size);
  const double filterscale = std::max(scale, 1.0);
  const double support = kLobes * filterscale;
  taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.stride, 0.0);
  const double inverse_filterscale = 1.0 / filterscale;
  for (std::uint32_t o = 0; o < out_size; ++o) {
    const double center = (static_cast<double>(o) + 0.5) * scale;
    // Truncation toward zero, then clamped into the source.
    const double lo = std::trunc(center - support + 0.5);
    const double hi = std::trunc(center + support + 0.5);
    const auto first = static_cast<std::int64_t>(std::max(lo, 0.0));
    const auto end = static_cast<std::int64_t>(std::min(hi, static_cast<double>(in_size)));
    const std::size_t n = end > first ? std::min<std::size_t>(static_cast<std::size_t>(end - first), taps.stride) : 0;
    double* w = taps.weights.data() + static_cast<std::size_t>(o) * taps.stride;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      w[k] = lanczos3((static_cast<double>(first) + static_cast<double>(k) - center + 0.5) * inverse_filterscale);
      sum += w[k];
    }
    if (sum != 0.0) {
      for (std::size_t k = 0; k < n; ++k) w[k] /= sum;
    }
    taps.first[o] = static_cast<std::uint32_t>(first);
    taps.count[o] = static_cast<std::uint32_t>(n);
  }
  return taps;
}

// Clamped to 0..255, nearest integer with halves away from zero.
std::uint8_t to_byte(double v) noexcept {
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

// body(first_row, end_row) over [0, rows) on the shared pool: numeric.hpp's isolated loop.
template <class Body>
void parallel_rows(std::uint32_t rows, std::size_t grain, const Body& body) {
  velmora_core::numeric::parallel_rows(rows, grain, [&](std::size_t begin, std::size_t end) {
    body(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
  });
}

}  // namespace

Canvas resize_lanczos3(const Canvas& source, std::uint32_t width, std::uint32_t height) {
  const bool source_empty = source.width == 0 || source.height == 0 ||
                            source.rgba.size() != static_cast<std::size_t>(source.width) * source.height * 4;
  if (source_empty || width == 0 || height == 0) return Canvas(width, height);
  if (source.width == width && source.height == height) return source;

  const AxisTaps rows = axis_taps(source.height, height);
  const AxisTaps cols = axis_taps(source.width, width);
  Canvas out(width, height);
  const std::size_t in_stride = static_cast<std::size_t>(source.width) * 4;
  const std::uint8_t* in = source.rgba.data();

  parallel_rows(height, 8, [&](std::uint32_t row_begin, std::uint32_t row_end) {
    std::vector<double> line(in_stride);
    for (std::uint32_t oy = row_begin; oy < row_end; ++oy) {
      // Vertical: one row of the source width.
      std::fill(line.begin(), line.end(), 0.0);
      const double* wy = rows.weights.data() + static_cast<std::size_t>(oy) * rows.stride;
      for (std::uint32_t k = 0; k < rows.count[oy]; ++k) {
        const double w = wy[k];
        const std::uint8_t* src = in + static_cast<std::size_t>(rows.first[oy] + k) * in_stride;
        for (std::size_t i = 0; i < in_stride; ++i) line[i] += static_cast<double>(src[i]) * w;
      }
      // Horizontal: each output pixel from its taps along the row.
      std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(oy) * width * 4;
      for (std::uint32_t ox = 0; ox < width; ++ox) {
        const double* wx = cols.weights.data() + static_cast<std::size_t>(ox) * cols.stride;
        const double* px = line.data() + static_cast<std::size_t>(cols.first[ox]) * 4;
        double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
        for (std::uint32_t k = 0; k < cols.count[ox]; ++k) {
          const double w = wx[k];
          r += px[4 * k] * w;
          g += px[4 * k + 1] * w;
          b += px[4 * k + 2] * w;
          a += px[4 * k + 3] * w;
        }
        dst[4 * ox] = to_byte(r);
        dst[4 * ox + 1] = to_byte(g);
        dst[4 * ox + 2] = to_byte(b);
        dst[4 * ox + 3] = to_byte(a);
      }
    }
  });
  return out;
}

Canvas sharpen_canvas(const Canvas& source) {
  Canvas out(source.width, source.height);
  const std::uint32_t w = source.width;
  const std::uint32_t h = source.height;
  if (w <= 2 || h <= 2 || source.rgba.size() != static_cast<std::size_t>(w) * h * 4) return out;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  const std::uint8_t* in = source.rgba.data();
  parallel_rows(h - 2, 32, [&](std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t r = begin; r < end; ++r) {
      const std::size_t y = static_cast<std::size_t>(r) + 1;
      for (std::size_t i = y * stride + 4; i < (y + 1) * stride - 4; ++i) {
        const std::int32_t around = std::int32_t{in[i - stride]} + in[i + stride] + in[i - 4] + in[i + 4];
        const std::int32_t hundredths = 188 * std::int32_t{in[i]} - 22 * around;
        // Clamped to 0..255 first, so the division truncates a non-negative value.
        out.rgba[i] = static_cast<std::uint8_t>(std::clamp(hundredths, 0, 25500) / 100);
      }
    }
  });
  return out;
}

}  // namespace velmora_render
