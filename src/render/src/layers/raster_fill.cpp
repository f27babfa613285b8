#include "velmora_render/layers/raster_fill.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "velmora_core/numeric.hpp"
#include "velmora_render/layers/raster_triangles.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_cast;

// Runs row(r) for every raster row, rows in parallel (numeric.hpp's isolated loop); each call
// writes only its own row.
template <class Row>
void for_each_row(std::uint32_t height, const Row& row) {
  velmora_core::numeric::parallel_rows(height, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) row(static_cast<std::uint32_t>(r));
  });
}

// The colour of a sampled value: missing (non-finite) values and values the colour map does
// not paint leave the pixel transparent.
void paint_value(Canvas& raster, const LeveledColormap& colormap, std::uint32_t c, std::uint32_t r,
                 double value) noexcept {
  if (!std::isfinite(value)) return;
  if (const auto colour = colormap.color_for_value(value)) raster.set_pixel(c, r, *colour);
}

// A grid index from a non-negative fractional position, at most last.
std::size_t floor_index(double g, std::size_t last) noexcept {
  return std::min(saturating_cast<std::size_t>(std::floor(g)), last);
}

// The neighbouring sample positions of a fractional grid position along one axis: i0 = floor
// (at most the last index) and i1 = i0 + 1, which stays at the last index, or, on a wrapping
// axis of `period` columns, becomes column 0 after the last column of the period.
struct AxisSpan {
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  double t = 0.0;
};

AxisSpan axis_span(double g, std::size_t count, std::size_t period) noexcept {
  AxisSpan s;
  s.i0 = floor_index(g, count - 1);
  s.t = g - static_cast<double>(s.i0);
  if (period != 0) {
    s.i1 = s.i0 + 1 >= period ? 0 : s.i0 + 1;
  } else {
    s.i1 = std::min(s.i0 + 1, count - 1);
  }
  return s;
}

// The field at fractional column gx and row gy (both non-negative), nearest or bilinear; a
// period other than 0 makes the columns wrap. NaN when nothing finite is there.
double sample_value(std::span<const double> values, std::size_t nx, std::size_t ny, double gx, double gy, bool nearest,
                    std::size_t period) noexcept {
  if (nearest) {
    const std::size_t row = std::min(saturating_cast<std::size_t>(std::round(gy)), ny - 1);
    std::size_t col = saturating_cast<std::size_t>(std::round(gx));
    if (period != 0) col %= period;
    col = std::min(col, nx - 1);
    return values[row * nx + col];
  }
  const AxisSpan x = axis_span(gx, nx, period);
  const AxisSpan y = axis_span(gy, ny, 0);
  const double z00 = values[y.i0 * nx + x.i0];
  const double z01 = values[y.i0 * nx + x.i1];
  const double z10 = values[y.i1 * nx + x.i0];
  const double z11 = values[y.i1 * nx + x.i1];
  if (std::isfinite(z00) && std::isfinite(z01) && std::isfinite(z10) && std::isfinite(z11)) {
    return (z00 * (1.0 - x.t) + z01 * x.t) * (1.0 - y.t) + (z10 * (1.0 - x.t) + z11 * x.t) * y.t;
  }
  for (const double z : {z00, z01, z10, z11}) {
    if (std::isfinite(z)) return z;
  }
  return std::nan("");
}

// Grid position of map pixel (c, r): gx = c / max(W - 1, 1) x max(nx - 1, 1) and
// gy = (H - 1 - r) / max(H - 1, 1) x max(ny - 1, 1).
struct PixelToGrid {
  double col_scale;
  double row_scale;
  double w_den;
  double h_den;
  std::uint32_t height;

  PixelToGrid(std::uint32_t w, std::uint32_t h, std::size_t nx, std::size_t ny) noexcept
      : col_scale(static_cast<double>(std::max<std::size_t>(nx, 2) - 1)),
        row_scale(static_cast<double>(std::max<std::size_t>(ny, 2) - 1)),
        w_den(static_cast<double>(std::max<std::uint32_t>(w, 2) - 1)),
        h_den(static_cast<double>(std::max<std::uint32_t>(h, 2) - 1)),
        height(h) {}

  double gx(std::uint32_t c) const noexcept { return static_cast<double>(c) / w_den * col_scale; }
  double gy(std::uint32_t r) const noexcept { return static_cast<double>(height - 1 - r) / h_den * row_scale; }
};

void direct_sampling(Canvas& raster, const LeveledColormap& colormap, const MapRasterSource& s) {
  if (s.nx == 0 || s.ny == 0 || s.values.size() != s.nx * s.ny) return;
  const PixelToGrid to_grid(raster.width, raster.height, s.nx, s.ny);
  for_each_row(raster.height, [&](std::uint32_t r) {
    const double gy = to_grid.gy(r);
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      paint_value(raster, colormap, c, r, sample_value(s.values, s.nx, s.ny, to_grid.gx(c), gy, s.nearest_sampling, 0));
    }
  });
}

std::uint8_t round_channel(double v) noexcept {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

void rgba_sampling(Canvas& raster, std::span<const Rgba> rgba, std::size_t nx, std::size_t ny) {
  if (nx == 0 || ny == 0 || rgba.size() != nx * ny) return;
  const PixelToGrid to_grid(raster.width, raster.height, nx, ny);
  for_each_row(raster.height, [&](std::uint32_t r) {
    const AxisSpan y = axis_span(to_grid.gy(r), ny, 0);
    const double ty = std::clamp(y.t, 0.0, 1.0);
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      const AxisSpan x = axis_span(to_grid.gx(c), nx, 0);
      const double tx = std::clamp(x.t, 0.0, 1.0);
      const Rgba c00 = rgba[y.i0 * nx + x.i0];
      const Rgba c01 = rgba[y.i0 * nx + x.i1];
      const Rgba c10 = rgba[y.i1 * nx + x.i0];
      const Rgba c11 = rgba[y.i1 * nx + x.i1];
      if (c00.a == 0 && c01.a == 0 && c10.a == 0 && c11.a == 0) continue;
      // Along x in both rows, then along y, rounding each step.
      auto channel = [&](std::uint8_t Rgba::*m) {
        const double low = round_channel(static_cast<double>(c00.*m) * (1.0 - tx) + static_cast<double>(c01.*m) * tx);
        const double high = round_channel(static_cast<double>(c10.*m) * (1.0 - tx) + static_cast<double>(c11.*m) * tx);
        return round_channel(low * (1.0 - ty) + high * ty);
      };
      const Rgba out{channel(&Rgba::r), channel(&Rgba::g), channel(&Rgba::b), channel(&Rgba::a)};
      if (out.a != 0) raster.set_pixel(c, r, out);
    }
  });
}

// floor(v) for |v| below 2^62 without a library call.
double floor_small(double v) noexcept {
  const double t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1.0 : t;
}

// The window of pixel centres (column + 0.5, row + 0.5) of a width x height layer that either
// triangle of a cell with corners p, q, r, s can reach; none when no centre can, so drawing the
// cell's triangles only within the window leaves every pixel as drawing them whole would. A
// triangle's inside test accepts barycentric weights down to -1e-6, which moves its edges
// outward by at most 2e-6 of its extent; the margin below is far wider. On a fine grid most
// cells are smaller than a pixel and reach no centre: this test is most of the work there.
std::optional<RasterWindow> cell_pixel_window(const ProjectedPixel& p, const ProjectedPixel& q, const ProjectedPixel& r,
                                              const ProjectedPixel& s, std::uint32_t width,
                                              std::uint32_t height) noexcept {
  constexpr double kReach = 1e15;  // beyond it (or not finite) the triangles' own checks decide
  const auto centres = [](double lo, double hi, std::uint32_t count, std::uint32_t& first, std::uint32_t& last) {
    if (count == 0) return false;
    if (!(lo > -kReach && hi < kReach)) {
      first = 0;
      last = count - 1;
      return true;
    }
    const double margin = 1e-3 + 1e-4 * (hi - lo);
    const double f = std::max(-floor_small(-(lo - margin - 0.5)), 0.0);
    const double l = std::min(floor_small(hi + margin - 0.5), static_cast<double>(count) - 1.0);
    if (f > l) return false;
    first = static_cast<std::uint32_t>(f);
    last = static_cast<std::uint32_t>(l);
    return true;
  };
  RasterWindow w;
  const double x_lo = std::min(std::min(p.px, q.px), std::min(r.px, s.px));
  const double x_hi = std::max(std::max(p.px, q.px), std::max(r.px, s.px));
  if (!centres(x_lo, x_hi, width, w.x0, w.x1)) return std::nullopt;
  const double y_lo = std::min(std::min(p.py, q.py), std::min(r.py, s.py));
  const double y_hi = std::max(std::max(p.py, q.py), std::max(r.py, s.py));
  if (!centres(y_lo, y_hi, height, w.y0, w.y1)) return std::nullopt;
  return w;
}

// The pixel columns and rows a grid point can bring into its cells' windows: the columns whose
// centre lies within kKeyMargin of px, or beyond it on either side (first: the smallest
// column with its centre above px - kKeyMargin, last: the largest at or below px +
// kKeyMargin), rows alike. The window of a cell is then [min first, max last] over its
// corners, which holds every centre of cell_pixel_window as long as that one's margin stays
// below kKeyMargin, that is for cells less than about 90 pixels across; wider cells (and
// points too far off the layer for these sums) go through cell_pixel_window itself.
constexpr double kKeyMargin = 0.01;
constexpr std::int64_t kKeyWideCell = 50;
struct PointKeys {
  std::int64_t col_first = 0;
  std::int64_t col_last = -1;
  std::int64_t row_first = 0;
  std::int64_t row_last = -1;
  bool usable = false;  // valid and near enough the layer for the sums
};

void point_key_row(std::span<const ProjectedPixel> pixels, std::size_t row, std::size_t nx,
                   std::vector<PointKeys>& out) noexcept {
  constexpr double kNear = 1e9;
  for (std::size_t i = 0; i < nx; ++i) {
    const ProjectedPixel& p = pixels[row * nx + i];
    PointKeys k;
    k.usable = p.valid && p.px > -kNear && p.px < kNear && p.py > -kNear && p.py < kNear;
    if (k.usable) {
      k.col_first = static_cast<std::int64_t>(floor_small(p.px - 0.5 - kKeyMargin)) + 1;
      k.col_last = static_cast<std::int64_t>(floor_small(p.px - 0.5 + kKeyMargin));
      k.row_first = static_cast<std::int64_t>(floor_small(p.py - 0.5 - kKeyMargin)) + 1;
      k.row_last = static_cast<std::int64_t>(floor_small(p.py - 0.5 + kKeyMargin));
    }
    out[i] = k;
  }
}

// Every grid cell whose four corners have valid positions and whose triangles can reach a
// pixel centre of the width x height layer, in increasing cell index: visit(a, window) with
// the index a of corner (i, j) and the window of centres the cell can reach. Cells that reach
// none are passed over, and so are the cells whose corners lie more than half of wrap_px apart
// in x on a map whose x wraps every wrap_px pixels (0: it does not): such a cell runs across the
// map's wrap meridian, behind the map, and drawn between its corners it would cross the map.
template <class Visit>
void for_each_cell_window(std::span<const ProjectedPixel> pixels, std::size_t nx, std::size_t ny, std::uint32_t width,
                          std::uint32_t height, double wrap_px, Visit&& visit) {
  // A cell of the quick path below spans at most kKeyWideCell + 2 columns of centres, so less
  // than kKeyWideCell + 3 pixels: it cannot span half a turn wider than that.
  const double half_turn = wrap_px > 0.0 ? 0.5 * wrap_px : std::numeric_limits<double>::infinity();
  const bool quick_within_turn = half_turn > static_cast<double>(kKeyWideCell + 3);
  const std::int64_t last_col = static_cast<std::int64_t>(width) - 1;
  const std::int64_t last_row = static_cast<std::int64_t>(height) - 1;
  std::vector<PointKeys> lower(nx), upper(nx);
  point_key_row(pixels, 0, nx, lower);
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    point_key_row(pixels, j + 1, nx, upper);
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const std::size_t a = j * nx + i;
      const std::size_t b = a + 1;
      const std::size_t c = b + nx;
      const std::size_t d = a + nx;
      const PointKeys& ka = lower[i];
      const PointKeys& kb = lower[i + 1];
      const PointKeys& kc = upper[i + 1];
      const PointKeys& kd = upper[i];
      if (ka.usable && kb.usable && kc.usable && kd.usable) {
        const std::int64_t c0 = std::min(std::min(ka.col_first, kb.col_first), std::min(kc.col_first, kd.col_first));
        const std::int64_t c1 = std::max(std::max(ka.col_last, kb.col_last), std::max(kc.col_last, kd.col_last));
        const std::int64_t r0 = std::min(std::min(ka.row_first, kb.row_first), std::min(kc.row_first, kd.row_first));
        const std::int64_t r1 = std::max(std::max(ka.row_last, kb.row_last), std::max(kc.row_last, kd.row_last));
        if (c1 - c0 <= kKeyWideCell && r1 - r0 <= kKeyWideCell && quick_within_turn) {
          const std::int64_t col0 = std::max<std::int64_t>(c0, 0);
          const std::int64_t col1 = std::min(c1, last_col);
          const std::int64_t row0 = std::max<std::int64_t>(r0, 0);
          const std::int64_t row1 = std::min(r1, last_row);
          if (col0 > col1 || row0 > row1) continue;
          visit(a, RasterWindow{static_cast<std::uint32_t>(col0), static_cast<std::uint32_t>(col1),
                                static_cast<std::uint32_t>(row0), static_cast<std::uint32_t>(row1)});
          continue;
        }
      }
      if (!pixels[a].valid || !pixels[b].valid || !pixels[c].valid || !pixels[d].valid) continue;
      const double x_lo = std::min(std::min(pixels[a].px, pixels[b].px), std::min(pixels[c].px, pixels[d].px));
      const double x_hi = std::max(std::max(pixels[a].px, pixels[b].px), std::max(pixels[c].px, pixels[d].px));
      if (x_hi - x_lo > half_turn) continue;
      const auto window = cell_pixel_window(pixels[a], pixels[b], pixels[c], pixels[d], width, height);
      if (!window) continue;
      visit(a, *window);
    }
    std::swap(lower, upper);
  }
}

// Two triangles per grid cell whose four corners have valid positions, split along the
// diagonal from corner (i, j) to (i + 1, j + 1); draw(a, b, c, window) receives grid indexes
// and the window of pixel centres the cell can reach in the width x height layer. Cells that
// reach none are passed over. With cell windows made for this grid and layer, their list is
// the cells and windows, in the same order.
template <class Draw>
bool for_each_cell_triangle(std::span<const ProjectedPixel> pixels, const ProjectedCellWindows* known, std::size_t nx,
                            std::size_t ny, std::uint32_t width, std::uint32_t height, double wrap_px, Draw&& draw) {
  if (nx < 2 || ny < 2 || pixels.size() != nx * ny) return false;
  if (width == 0 || height == 0) return true;
  const auto cell = [&](std::size_t a, const RasterWindow& window) {
    draw(a, a + 1, a + 1 + nx, window);
    draw(a, a + 1 + nx, a + nx, window);
  };
  if (known && known->nx == nx && known->ny == ny && known->width == width && known->height == height) {
    for (std::size_t k = 0; k < known->cells.size(); ++k) {
      const std::array<std::uint16_t, 4>& w = known->windows[k];
      cell(known->cells[k], RasterWindow{w[0], w[1], w[2], w[3]});
    }
    return true;
  }
  for_each_cell_window(pixels, nx, ny, width, height, wrap_px, cell);
  return true;
}

// The pixels of one turn of the source's map x on a layer `width` pixels wide (positions run
// from 0 at the frame's west edge to width - 1 at its east edge), or 0 when its x does not wrap.
double wrap_pixels(const MapRasterSource& s, std::uint32_t width) noexcept {
  if (!(s.wrap_x > 0.0) || !s.frame_extent || width < 2) return 0.0;
  const double dx = s.frame_extent->x_max - s.frame_extent->x_min;
  const double px = s.wrap_x * (static_cast<double>(width) - 1.0) / std::abs(dx);
  return std::isfinite(px) && px > 0.0 ? px : 0.0;
}

bool fits(const ProjectedCellWindows* known, std::size_t nx, std::size_t ny, const Canvas& raster) noexcept {
  return known && known->nx == nx && known->ny == ny && known->width == raster.width && known->height == raster.height;
}

void scalar_triangles(Canvas& raster, const LeveledColormap& colormap, const MapRasterSource& s,
                      std::span<const ProjectedPixel> pixels) {
  if (s.values.size() != s.nx * s.ny) return;
  const LeveledColorLookup colors(colormap);
  const ProjectedCellWindows* known = s.cell_windows;
  if (fits(known, s.nx, s.ny, raster) && known->weighted && pixels.size() == s.nx * s.ny && s.nx >= 2 && s.ny >= 2) {
    // The listed pixels in the triangles' order: what rasterize_triangle_within paints (a
    // triangle with a value that is not finite paints nothing).
    const std::size_t nx = s.nx;
    const double* values = s.values.data();
    for (const TrianglePixel& p : known->pixels) {
      const std::size_t a = p.tag >> 1;
      const bool second = (p.tag & 1u) != 0;
      const double v0 = values[a];
      const double v1 = values[second ? a + 1 + nx : a + 1];
      const double v2 = values[second ? a + nx : a + 1 + nx];
      if (!std::isfinite(v0) || !std::isfinite(v1) || !std::isfinite(v2)) continue;
      if (const auto colour = colors.color_for_value(p.w0 * v0 + p.w1 * v1 + p.w2 * v2)) {
        std::uint8_t* out = raster.rgba.data() + std::size_t{p.offset} * 4;
        out[0] = colour->r;
        out[1] = colour->g;
        out[2] = colour->b;
        out[3] = colour->a;
      }
    }
    feather_projected_raster_edges(raster);
    return;
  }
  const bool drawn = for_each_cell_triangle(
      pixels, s.cell_windows, s.nx, s.ny, raster.width, raster.height, wrap_pixels(s, raster.width),
      [&](std::size_t a, std::size_t b, std::size_t c, const RasterWindow& window) {
        rasterize_triangle_within(raster, window, colors, pixels[a].px, pixels[a].py, s.values[a], pixels[b].px,
                                  pixels[b].py, s.values[b], pixels[c].px, pixels[c].py, s.values[c]);
      });
  if (drawn) feather_projected_raster_edges(raster);
}

void rgba_triangles(Canvas& raster, std::span<const Rgba> rgba, const MapRasterSource& s,
                    std::span<const ProjectedPixel> pixels) {
  if (rgba.size() != s.nx * s.ny) return;
  const bool drawn = for_each_cell_triangle(
      pixels, s.cell_windows, s.nx, s.ny, raster.width, raster.height, wrap_pixels(s, raster.width),
      [&](std::size_t a, std::size_t b, std::size_t c, const RasterWindow& window) {
        rasterize_rgba_triangle_within(raster, window, rgba[a], rgba[b], rgba[c], pixels[a].px, pixels[a].py,
                                       pixels[b].px, pixels[b].py, pixels[c].px, pixels[c].py);
      });
  if (drawn) feather_projected_raster_edges(raster);
}

// A longitude moved by whole turns to within 180 degrees of `middle` (no move when it already
// is), after being brought into [-180, 180).
double longitude_near(double lon, double middle) noexcept {
  lon -= 360.0 * std::floor((lon + 180.0) / 360.0);
  const double d = lon - middle;
  if (d > 180.0) lon -= 360.0 * std::ceil((d - 180.0) / 360.0);
  if (d < -180.0) lon += 360.0 * std::ceil((-180.0 - d) / 360.0);
  return lon;
}

void inverse_projection(Canvas& raster, const LeveledColormap& colormap, const MapRasterSource& s,
                        const InverseRasterLookup& grid, const FrameExtent& frame) {
  if (s.values.size() != s.nx * s.ny) return;
  const auto geometry = latlon_grid_geometry(grid.latitudes, grid.longitudes, s.nx, s.ny);
  if (!geometry) return;
  const LatLonGridGeometry g = *geometry;
  const std::size_t period = g.wrap_period.value_or(0);
  const double last_row = static_cast<double>(s.ny - 1);
  const double last_col = static_cast<double>(s.nx - 1);
  const double middle_lon = g.lon0 + 0.5 * g.dlon * last_col;
  const double w_den = static_cast<double>(std::max<std::uint32_t>(raster.width, 2) - 1);
  const double h_den = static_cast<double>(std::max<std::uint32_t>(raster.height, 2) - 1);

  for_each_row(raster.height, [&](std::uint32_t r) {
    const double y = frame.y_max - static_cast<double>(r) / h_den * (frame.y_max - frame.y_min);
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      const double x = frame.x_min + static_cast<double>(c) / w_den * (frame.x_max - frame.x_min);
      const auto geo = grid.projector.inverse(x, y);
      if (!geo) continue;
      if (grid.clip && !grid.clip->contains(geo->latitude, geo->longitude)) continue;
      const double fr = (geo->latitude - g.lat0) / g.dlat;
      if (!(fr >= 0.0 && fr <= last_row)) continue;
      double fc = 0.0;
      if (period != 0) {
        const double p = static_cast<double>(period);
        fc = std::fmod((geo->longitude - g.lon0) / g.dlon, p);
        if (fc < 0.0) fc += p;
        if (fc >= p) fc -= p;  // a tiny negative remainder plus p rounds to p
        if (!(fc >= 0.0 && fc < p)) continue;
      } else {
        fc = (longitude_near(geo->longitude, middle_lon) - g.lon0) / g.dlon;
        if (!(fc >= 0.0 && fc <= last_col)) continue;
      }
      paint_value(raster, colormap, c, r, sample_value(s.values, s.nx, s.ny, fc, fr, s.nearest_sampling, period));
    }
  });
}

}  // namespace

std::optional<ProjectedCellWindows> projected_cell_windows(std::span<const ProjectedPixel> pixels, std::size_t nx,
                                                           std::size_t ny, std::uint32_t width, std::uint32_t height,
                                                           std::size_t max_listed_pixels, double wrap_px) {
  constexpr std::uint32_t kSide = std::uint32_t{1} << 16;
  if (nx < 2 || ny < 2 || pixels.size() / nx != ny || pixels.size() % nx != 0) return std::nullopt;
  if (pixels.size() >= (std::uint64_t{1} << 32) || width >= kSide || height >= kSide) return std::nullopt;
  ProjectedCellWindows out;
  out.nx = nx;
  out.ny = ny;
  out.width = width;
  out.height = height;
  if (width == 0 || height == 0) return out;
  out.weighted = max_listed_pixels > 0 && pixels.size() < (std::uint64_t{1} << 31);
  const bool bounded = max_listed_pixels != std::numeric_limits<std::size_t>::max();
  if (out.weighted && bounded) out.pixels.reserve(max_listed_pixels);
  for_each_cell_window(pixels, nx, ny, width, height, wrap_px, [&](std::size_t a, const RasterWindow& w) {
    out.cells.push_back(static_cast<std::uint32_t>(a));
    out.windows.push_back({static_cast<std::uint16_t>(w.x0), static_cast<std::uint16_t>(w.x1),
                           static_cast<std::uint16_t>(w.y0), static_cast<std::uint16_t>(w.y1)});
    if (!out.weighted) return;
    if (bounded) {
      // The two triangles of a cell paint at most twice the pixels of its window.
      const std::size_t area = std::size_t{w.x1 - w.x0 + 1} * std::size_t{w.y1 - w.y0 + 1};
      if (out.pixels.size() + 2 * area > out.pixels.capacity()) {
        out.weighted = false;
        std::vector<TrianglePixel>().swap(out.pixels);
        return;
      }
    }
    const ProjectedPixel& p = pixels[a];
    const ProjectedPixel& q = pixels[a + 1];
    const ProjectedPixel& r = pixels[a + 1 + nx];
    const ProjectedPixel& t = pixels[a + nx];
    const auto tag = static_cast<std::uint32_t>(2 * a);
    append_triangle_pixels_within(width, height, w, p.px, p.py, q.px, q.py, r.px, r.py, tag, out.pixels);
    append_triangle_pixels_within(width, height, w, p.px, p.py, r.px, r.py, t.px, t.py, tag + 1, out.pixels);
  });
  out.cells.shrink_to_fit();
  out.windows.shrink_to_fit();
  // A bounded list keeps its one allocation (its unused end is never touched); copying it to
  // its size would hold it twice for a moment.
  if (!bounded) out.pixels.shrink_to_fit();
  return out;
}

MapRasterMethod choose_map_raster_method(const MapRasterSource& source) noexcept {
  if (source.rgba_pixels) {
    return source.projected_pixels ? MapRasterMethod::RgbaTriangles : MapRasterMethod::RgbaSampling;
  }
  if (source.inverse_grid && source.frame_extent) return MapRasterMethod::InverseProjection;
  if (source.projected_pixels) return MapRasterMethod::ScalarTriangles;
  return MapRasterMethod::DirectSampling;
}

std::optional<LatLonGridGeometry> latlon_grid_geometry(std::span<const double> latitudes,
                                                       std::span<const double> longitudes, std::size_t nx,
                                                       std::size_t ny) noexcept {
  if (nx < 2 || ny < 2 || latitudes.size() != nx * ny || longitudes.size() != nx * ny) return std::nullopt;
  LatLonGridGeometry g;
  g.lat0 = latitudes[0];
  g.dlat = (latitudes[(ny - 1) * nx] - g.lat0) / static_cast<double>(ny - 1);
  g.lon0 = longitudes[0];
  g.dlon = longitudes[1] - g.lon0;
  if (g.dlon > 180.0) {
    g.dlon -= 360.0;
  } else if (g.dlon < -180.0) {
    g.dlon += 360.0;
  }
  if (!std::isfinite(g.dlat) || !std::isfinite(g.dlon) || std::fabs(g.dlat) < 1e-9 || std::fabs(g.dlon) < 1e-9) {
    return std::nullopt;
  }
  const double step = std::fabs(g.dlon);
  const double tolerance = std::max(1.5 * step, 1e-6);
  if (std::fabs(step * static_cast<double>(nx) - 360.0) <= tolerance) {
    g.wrap_period = nx;
  } else if (std::fabs(step * static_cast<double>(nx - 1) - 360.0) <= tolerance) {
    g.wrap_period = nx - 1;
  }
  return g;
}

Canvas fill_map_raster(const LeveledColormap& colormap, const MapRasterSource& source, std::uint32_t map_width,
                       std::uint32_t map_height) {
  Canvas raster(map_width, map_height);
  if (map_width == 0 || map_height == 0) return raster;
  switch (choose_map_raster_method(source)) {
    case MapRasterMethod::RgbaTriangles:
      rgba_triangles(raster, *source.rgba_pixels, source, *source.projected_pixels);
      break;
    case MapRasterMethod::RgbaSampling: rgba_sampling(raster, *source.rgba_pixels, source.nx, source.ny); break;
    case MapRasterMethod::InverseProjection:
      inverse_projection(raster, colormap, source, *source.inverse_grid, *source.frame_extent);
      break;
    case MapRasterMethod::ScalarTriangles: scalar_triangles(raster, colormap, source, *source.projected_pixels); break;
    case MapRasterMethod::DirectSampling: direct_sampling(raster, colormap, source); break;
  }
  return raster;
}

}  // namespace velmora_render
