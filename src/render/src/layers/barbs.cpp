// Wind barbs.
//
// The staff runs from the station towards where the wind comes from. A layer's u and v run along
// its grid's axes (for a latitude/longitude grid: east and north, read from its coordinates
// whichever way its arrays run); at each station the wind is turned into the map's frame,
// w = u ex + v ey with ex and ey the canvas directions of the grid's x and y there (from the map
// pixels of the neighbouring grid points: on a latitude/longitude grid the neighbours a step east
// along the parallel and a step north along the meridian; on a conic or polar map north turns
// from station to station; a grid's y towards its own northern row, the one its cells turn to
// anticlockwise from its columns on the map; a projected or rotated grid's winds on a map that
// does not keep angles from their east and north parts, along the map's east and north from its
// projection), and the staff direction is d = -w / |w| in canvas pixels
// (y grows downward); the barbs stand on the side n = (-d.y, d.x). On a north-up map (and the
// linear placement) ex = (1, 0) and ey = (0, -1), so d = (-u / s, v / s) with s the speed. The speed is rounded to the
// nearest 5 units (r = 5 floor((s + 2.5) / 5)) and drawn from the tip inward: a pennant (a filled triangle 0.25 L long
// along the staff, reaching 0.4 L out, outlined one pixel wider than the line) for every 50, a full barb (0.4 L out,
// leaning 0.125 L towards the tip) for every 10, and a half barb (half as long) for a remaining 5; consecutive elements
// are g = max(0.16 L, 2) apart, and a lone half barb is moved 1.5 g in from the tip so that it does not read as a full
// barb's place. Below 2.5 units the station shows a calm dot.
//
// Stations lie on the stride lattice (every stride_x-th column and stride_y-th row from 0);
// a station must keep a margin of 4 line widths + L + 2 pixels from every map edge so that no
// barb is cut by the map border, and lie inside the mask. Where the layer's wind is missing at
// some points (the ground below an isobaric level), no glyph may reach a pixel of a cell with a
// missing corner: a barb standing next to the ground whose staff or barbs would cross into it
// is left out, as a wind drawn there would be read as the level's wind over the ground. A full barb at the tip still
// reaches about 1.19 L from its station, so long barbs can pass the margin by a pixel or two; the clip rectangle keeps
// those pixels on the map.
//
// A barb stands over its grid (on a map whose grid points are placed by their projected pixels;
// a grid spread linearly over the map covers the map, whose edge margin keeps the glyphs on it):
// the grid must hold the points k cells away from its station in each of the eight directions of
// the grid, where k is the glyph's reach (1.25 L) over the larger of the station's distances to
// its neighbouring grid points on the map, rounded (taken where a neighbour is on the map; a
// station without one, or with k = 0, is not checked). So no barb reaches more than half a cell
// past the edge of its grid into the blank beyond.
//
// Stations are thinned by their distance on the map: in the lattice order, a station closer than
// 1.75 L to one already kept is left out. A glyph reaches about 1.2 L from its station, so no two
// glyphs overlap or run into each other where the grid's points crowd together (toward a pole of
// a latitude/longitude grid, or a grid drawn much smaller than its spacing). The stations are
// thinned among those that keep the margin of a one-pixel line (4 + L + 2); a wider line's wider
// margin then hides some of those kept, so the choice does not depend on the line width.
//
// Over a dark fill (halo.hpp: the staff's ends and middle) a glyph stands on a light halo: its
// strokes two pixels wider (a calm dot one pixel larger), gathered for all stations of the
// layer and blended once before any of the layer's barbs is drawn.
#include "velmora_render/layers/barbs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/layers/grid_position.hpp"

namespace velmora_render {
namespace {

constexpr double kCalmSpeed = 2.5;
constexpr double kCalmDotRadiusPx = 2.0;
constexpr std::int32_t kPennant = 50;
constexpr std::int32_t kFullBarb = 10;
constexpr std::int32_t kHalfBarb = 5;
// Elements (pennants, full and half barbs) one glyph draws at most. Every speed up to 5000
// units is drawn whole (4995 needs the most: 99 pennants, 4 barbs and a half barb); only absurd
// values such as missing-value sentinels reach the limit.
constexpr std::size_t kMaxBarbElements = 110;

struct Vec {
  double x = 0.0;
  double y = 0.0;
};
Vec operator+(Vec a, Vec b) noexcept { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) noexcept { return {a.x - b.x, a.y - b.y}; }
Vec operator*(double k, Vec a) noexcept { return {k * a.x, k * a.y}; }

void add(BarbGlyph& glyph, BarbGlyph::Kind kind, double t, Vec a, Vec b, std::uint32_t width) {
  glyph.strokes.push_back({kind, t, a.x, a.y, b.x, b.y, width});
}

}  // namespace

std::int32_t rounded_barb_speed(double speed) noexcept {
  return velmora_core::numeric::saturating_cast<std::int32_t>(5.0 * std::floor((speed + 2.5) / 5.0));
}

void build_barb_glyph(BarbGlyph& glyph, double cx, double cy, double u, double v, double length_px,
                      std::uint32_t width) {
  build_barb_glyph(glyph, cx, cy, u, v, BarbAxes{}, length_px, width);
}

void build_barb_glyph(BarbGlyph& glyph, double cx, double cy, double u, double v, const BarbAxes& axes,
                      double length_px, std::uint32_t width) {
  glyph.calm = false;
  glyph.strokes.clear();
  glyph.pennants.clear();
  if (!std::isfinite(u) || !std::isfinite(v)) return;
  const double s = std::sqrt(u * u + v * v);
  if (s < kCalmSpeed) {
    glyph.calm = true;
    return;
  }
  const double L = length_px;
  const Vec c{cx, cy};
  // The wind on the canvas; with the default axes exactly (u, -v), so a north-up map draws the
  // staff along (-u / s, v / s) to the last bit.
  const double wx = u * axes.ux + v * axes.vx;
  const double wy = u * axes.uy + v * axes.vy;
  const double ws = std::sqrt(wx * wx + wy * wy);
  if (!(ws > 0.0) || !std::isfinite(ws)) return;
  const Vec d{-wx / ws, -wy / ws};
  const Vec n{-d.y, d.x};
  add(glyph, BarbGlyph::Kind::Staff, L, c + L * d, c, width);
  std::int32_t r = rounded_barb_speed(s);
  const double g = std::max(0.16 * L, 2.0);
  double t = L;
  std::size_t count = 0;
  const auto on_glyph = [&] { return count < kMaxBarbElements; };
  while (r >= kPennant && on_glyph()) {
    const Vec p = c + t * d;
    const Vec tip = p + 0.4 * L * n - 0.125 * L * d;
    const Vec q = p - 0.25 * L * d;
    const std::uint32_t w = velmora_core::numeric::saturating_add<std::uint32_t>(width, 1);
    add(glyph, BarbGlyph::Kind::Pennant, t, p, tip, w);
    add(glyph, BarbGlyph::Kind::Pennant, t, tip, q, w);
    add(glyph, BarbGlyph::Kind::Pennant, t, q, p, w);
    glyph.pennants.push_back({p.x, p.y, tip.x, tip.y, q.x, q.y});
    r -= kPennant;
    t -= 0.25 * L + g;
    ++count;
  }
  while (r >= kFullBarb && on_glyph()) {
    const Vec p = c + t * d;
    add(glyph, BarbGlyph::Kind::FullBarb, t, p, p + 0.4 * L * n + 0.125 * L * d, width);
    r -= kFullBarb;
    t -= g;
    ++count;
  }
  if (r >= kHalfBarb && on_glyph()) {
    if (std::abs(t - L) < 1e-6) t -= 1.5 * g;
    const Vec p = c + t * d;
    add(glyph, BarbGlyph::Kind::HalfBarb, t, p, p + 0.2 * L * n + 0.0625 * L * d, width);
  }
}

BarbGlyph barb_glyph(double cx, double cy, double u, double v, double length_px, std::uint32_t width) {
  BarbGlyph glyph;
  build_barb_glyph(glyph, cx, cy, u, v, length_px, width);
  return glyph;
}

namespace {

// The points a layer has a wind component pair for: its own u and v, or else the request's.
std::size_t wind_point_count(const overlay::BarbOverlay& layer) noexcept {
  const bool own = !layer.u.empty() || !layer.v.empty();
  return own ? std::min(layer.u.size(), layer.v.size()) : std::min(layer.request_u.size(), layer.request_v.size());
}

// The layer's wind at point k; false where the point has none or either component is missing.
bool wind_at(const overlay::BarbOverlay& layer, std::size_t k, double& u, double& v) noexcept {
  if (k >= wind_point_count(layer)) return false;
  const bool own = !layer.u.empty() || !layer.v.empty();
  u = own ? layer.u[k] : static_cast<double>(layer.request_u[k]);
  v = own ? layer.v[k] : static_cast<double>(layer.request_v[k]);
  return std::isfinite(u) && std::isfinite(v);
}

// The canvas vector from pixel a to pixel b, when both are valid and finite.
std::optional<Vec> pixel_step(const ProjectedPixel& a, const ProjectedPixel& b) noexcept {
  if (!a.valid || !b.valid) return std::nullopt;
  const Vec step{b.px - a.px, b.py - a.py};
  if (!std::isfinite(step.x) || !std::isfinite(step.y)) return std::nullopt;
  return step;
}

// Whether two steps along a line differ more than four times in length (one runs across a
// seam of the map).
bool steps_torn(const Vec& a, const Vec& b) noexcept {
  const double la = std::hypot(a.x, a.y);
  const double lb = std::hypot(b.x, b.y);
  return la > 4.0 * lb || lb > 4.0 * la;
}

// The one-sided difference at a point from the step to its neighbour on one side and, when
// given and not torn from it, the step on from there: second order, (3 near - far) / 2.
Vec one_sided(const Vec& near, const std::optional<Vec>& far) noexcept {
  if (!far || steps_torn(near, *far)) return near;
  return 0.5 * (3.0 * near - *far);
}

// The unit direction of an axis from its two one-sided steps (towards the axis's positive side):
// their sum, or the shorter one alone where the longer is over four times longer or the other is
// missing. A side taken alone is differenced to second order with the step beyond it
// (before_far, from the second neighbour behind to the first; after_far, from the first ahead to
// the second), when there is one.
std::optional<Vec> axis_direction(const std::optional<Vec>& before, const std::optional<Vec>& after,
                                  const std::optional<Vec>& before_far = std::nullopt,
                                  const std::optional<Vec>& after_far = std::nullopt) noexcept {
  std::optional<Vec> along;
  if (before && after) {
    const double a = std::hypot(before->x, before->y);
    const double b = std::hypot(after->x, after->y);
    if (a > 4.0 * b)
      along = one_sided(*after, after_far);
    else if (b > 4.0 * a)
      along = one_sided(*before, before_far);
    else
      along = *before + *after;
  } else if (before) {
    along = one_sided(*before, before_far);
  } else if (after) {
    along = one_sided(*after, after_far);
  }
  if (!along) return std::nullopt;
  const double length = std::hypot(along->x, along->y);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  return Vec{along->x / length, along->y / length};
}

// Calls visit(station) at every drawn station of the layer (canvas position, wind and the axes
// of the wind there), in the lattice order.
template <class Visit>
void for_each_barb_station(const MapLayout& layout, const overlay::BarbOverlay& layer,
                           const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, Visit&& visit) {
  const std::size_t nx = layer.nx;
  const std::size_t ny = layer.ny;
  if (nx == 0 || ny == 0) return;
  const bool rows_down = grid_rows_run_south(pixels, layer.lats, nx, ny);
  // East and north winds on a latitude/longitude grid run along its coordinates, whichever way
  // its arrays run.
  const std::optional<LatLonGridAxes> compass =
      layer.frame == WindFrame::EastNorth ? lat_lon_grid_axes(layer.lats, layer.lons, nx, ny) : std::nullopt;
  // Winds along the grid's own axes on a map that does not keep angles are drawn from their
  // east and north parts; on one that does, along the grid's axes as the map draws them.
  const bool on_ground = layer.map.has_value() && !map_keeps_angles(layer.map->projector.kind());
  const double w1 = layout.map_width - 1.0;
  const double h1 = layout.map_height - 1.0;
  const std::size_t sx = std::max<std::size_t>(layer.stride_x, 1);
  const std::size_t sy = std::max<std::size_t>(layer.stride_y, 1);
  const double L = layer.length_px;
  const double margin = 4.0 * std::max<std::uint32_t>(layer.width, 1) + std::max(L, 0.0) + 2.0;
  const double thin_margin = 4.0 + std::max(L, 0.0) + 2.0;  // the margin of a one-pixel line
  const std::size_t points = wind_point_count(layer);
  const double cols = static_cast<double>(std::max<std::size_t>(nx, 2) - 1);
  const double rows = static_cast<double>(std::max<std::size_t>(ny, 2) - 1);
  // The map position of grid point (i, j), when it is on the map.
  const auto position = [&](std::size_t i, std::size_t j) -> std::optional<Vec> {
    if (pixels == nullptr) return Vec{static_cast<double>(i) / cols * w1, (1.0 - static_cast<double>(j) / rows) * h1};
    const std::size_t k = j * nx + i;
    if (k >= pixels->size()) return std::nullopt;
    const ProjectedPixel& p = (*pixels)[k];
    if (!p.valid || !(p.px >= 0.0 && p.px < layout.map_width && p.py >= 0.0 && p.py < layout.map_height)) {
      return std::nullopt;
    }
    return Vec{p.px, p.py};
  };
  const double reach = 1.25 * std::max(L, 0.0);
  // Whether the grid points around (i, j) that the glyph at `at` reaches over hold a wind.
  const auto over_grid = [&](std::size_t i, std::size_t j, Vec at) {
    double spacing = 0.0;
    const auto measure = [&](std::size_t ni, std::size_t nj) {
      if (const auto q = position(ni, nj)) spacing = std::max(spacing, std::hypot(q->x - at.x, q->y - at.y));
    };
    if (i + 1 < nx) measure(i + 1, j);
    if (i > 0) measure(i - 1, j);
    if (j + 1 < ny) measure(i, j + 1);
    if (j > 0) measure(i, j - 1);
    if (!(spacing > 0.0)) return true;
    const double cells = std::round(reach / spacing);
    if (cells < 1.0) return true;
    const std::size_t k =
        cells >= static_cast<double>(std::max(nx, ny)) ? std::max(nx, ny) : static_cast<std::size_t>(cells);
    return i >= k && nx - 1 - i >= k && j >= k && ny - 1 - j >= k;
  };
  // The kept stations by cells of the thinning distance, to find near ones quickly.
  const double spacing = 1.75 * std::max(L, 0.0);
  const std::size_t cells_x = spacing > 0.0 ? static_cast<std::size_t>(layout.map_width / spacing) + 1 : 1;
  const std::size_t cells_y = spacing > 0.0 ? static_cast<std::size_t>(layout.map_height / spacing) + 1 : 1;
  std::vector<std::vector<Vec>> kept(spacing > 0.0 ? cells_x * cells_y : 0);
  const auto crowded = [&](Vec at) {
    if (kept.empty()) return false;
    const auto cx = static_cast<std::size_t>(at.x / spacing);
    const auto cy = static_cast<std::size_t>(at.y / spacing);
    for (std::size_t y = cy > 0 ? cy - 1 : 0; y <= std::min(cy + 1, cells_y - 1); ++y) {
      for (std::size_t x = cx > 0 ? cx - 1 : 0; x <= std::min(cx + 1, cells_x - 1); ++x) {
        for (const Vec& q : kept[y * cells_x + x]) {
          if (std::hypot(q.x - at.x, q.y - at.y) < spacing) return true;
        }
      }
    }
    kept[std::min(cy, cells_y - 1) * cells_x + std::min(cx, cells_x - 1)].push_back(at);
    return false;
  };
  // The lattice by the points' place on the globe where the grid's axes tell it (from the west
  // and north ends, stride_x along the parallels and stride_y along the meridians), so that the
  // same stations are drawn, and thinned in the same order, whichever way the arrays run.
  const GeographicWalk walk{nx, ny, compass};
  const std::size_t ne = walk.east_count();
  const std::size_t ns = walk.south_count();
  for (std::size_t south = 0; south < ns; south += sy) {
    for (std::size_t east = 0; east < ne; east += sx) {
      const auto [i, j] = walk.point(east, south);
      const std::size_t k = j * nx + i;
      if (k >= points) continue;
      const auto at = position(i, j);
      if (!at) continue;
      const double x = at->x;
      const double y = at->y;
      if (mask != nullptr && !mask_contains_local_pixel(*mask, x, y)) continue;
      if (!(thin_margin <= x && x <= w1 - thin_margin && thin_margin <= y && y <= h1 - thin_margin)) continue;
      double u = 0.0;
      double v = 0.0;
      if (!wind_at(layer, k, u, v)) continue;
      if ((pixels != nullptr && !over_grid(i, j, *at)) || crowded(*at)) continue;
      if (!(margin <= x && x <= w1 - margin && margin <= y && y <= h1 - margin)) continue;
      BarbAxes axes{};
      if (pixels != nullptr) {
        std::optional<BarbAxes> found;
        if (compass)
          found = east_north_axes_at(*pixels, nx, ny, i, j, *compass);
        else if (on_ground)
          found = grid_axes_on_ground_at(*pixels, layer.lats, layer.lons, nx, ny, i, j, rows_down, *layer.map,
                                         layout.map_width, layout.map_height);
        else
          found = grid_axes_at(*pixels, nx, ny, i, j, rows_down);
        axes = found.value_or(BarbAxes{});
      }
      visit(BarbStation{k, x + layout.map_x, y + layout.map_y, u, v, axes});
    }
    if (ns - south <= sy) break;
  }
}

// The points of the layer where u or v is missing (non-zero flags), or none when every
// component the layer reads is finite.
std::optional<std::vector<std::uint8_t>> missing_wind_points(const overlay::BarbOverlay& layer) {
  const std::size_t n = wind_point_count(layer);
  std::optional<std::vector<std::uint8_t>> out;
  for (std::size_t k = 0; k < n; ++k) {
    double u = 0.0;
    double v = 0.0;
    if (wind_at(layer, k, u, v)) continue;
    if (!out) out.emplace(n, 0);
    (*out)[k] = 1;
  }
  return out;
}

// Whether a pixel the glyph would paint, or its antialiased rim, lies on the mask (canvas
// positions; the mask map-local at map_x, map_y): every stroke sampled every half pixel, each
// sample with the square of ceil(width / 2 + 1 / 2) pixels around it; a pennant's inside at its
// centroid; a calm dot as the square around its disc.
bool glyph_touches_mask(const BarbGlyph& glyph, double cx, double cy, const LocalMask& mask, double map_x,
                        double map_y) noexcept {
  const auto square = [&](double x, double y, double r) {
    for (double dy = -r; dy <= r; dy += 1.0) {
      for (double dx = -r; dx <= r; dx += 1.0) {
        if (mask_contains_local_pixel(mask, x + dx - map_x, y + dy - map_y)) return true;
      }
    }
    return false;
  };
  if (glyph.calm) return square(cx, cy, std::ceil(kCalmDotRadiusPx) + 1.0);
  for (const BarbGlyph::Stroke& s : glyph.strokes) {
    const double r = std::ceil(0.5 * static_cast<double>(std::max<std::uint32_t>(s.width, 1)) + 0.5);
    const double length = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
    if (!std::isfinite(length)) return true;
    const auto samples = static_cast<std::size_t>(std::ceil(2.0 * length));
    for (std::size_t k = 0; k <= samples; ++k) {
      const double f = samples == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(samples);
      if (square(s.x0 + (s.x1 - s.x0) * f, s.y0 + (s.y1 - s.y0) * f, r)) return true;
    }
  }
  for (const BarbGlyph::Triangle& t : glyph.pennants) {
    if (square((t.x0 + t.x1 + t.x2) / 3.0, (t.y0 + t.y1 + t.y2) / 3.0, 1.0)) return true;
  }
  return false;
}

// Whether the glyph (built at its station) stands over a dark fill: its staff, or the station
// of a calm dot.
bool glyph_over_dark_fill(const BarbGlyph& glyph, double cx, double cy, const DarkFill& fill) noexcept {
  if (glyph.calm) return fill.dark_along(cx, cy, cx, cy);
  if (glyph.strokes.empty()) return false;
  const BarbGlyph::Stroke& staff = glyph.strokes.front();
  return fill.dark_along(staff.x0, staff.y0, staff.x1, staff.y1);
}

}  // namespace

namespace {

// The canvas direction at grid point (i, j) of one of the grid's indices (the column index i,
// or the row index j), towards the neighbour where that index rises (`rising`) or falls.
std::optional<Vec> index_direction(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                                   std::size_t i, std::size_t j, bool columns, bool rising) noexcept {
  const auto at = [&](std::size_t ci, std::size_t cj) -> const ProjectedPixel& { return pixels[cj * nx + ci]; };
  const std::size_t k = columns ? i : j;
  const std::size_t n = columns ? nx : ny;
  const auto point = [&](std::size_t m) -> const ProjectedPixel& { return columns ? at(m, j) : at(i, m); };
  // The neighbours behind and ahead of the point along the chosen direction, and the second
  // ones beyond them.
  const bool has_behind = rising ? k > 0 : k + 1 < n;
  const bool has_ahead = rising ? k + 1 < n : k > 0;
  const bool has_behind_far = rising ? k > 1 : k + 2 < n;
  const bool has_ahead_far = rising ? k + 2 < n : k > 1;
  const std::size_t behind = rising ? k - 1 : k + 1;
  const std::size_t ahead = rising ? k + 1 : k - 1;
  const ProjectedPixel& here = point(k);
  return axis_direction(has_behind ? pixel_step(point(behind), here) : std::nullopt,
                        has_ahead ? pixel_step(here, point(ahead)) : std::nullopt,
                        has_behind_far ? pixel_step(point(rising ? k - 2 : k + 2), point(behind)) : std::nullopt,
                        has_ahead_far ? pixel_step(point(ahead), point(rising ? k + 2 : k - 2)) : std::nullopt);
}

// The axes of u and v from the canvas directions of x (where u points) and y (where v points).
BarbAxes axes_from(const std::optional<Vec>& x_axis, const std::optional<Vec>& y_axis) noexcept {
  // A conformal map keeps the axes square: one axis found gives the other (y a quarter turn
  // anticlockwise on the map from x). Neither found: the north-up axes.
  // Axes within 2e-4 radians (0.01 degrees) of the map's own are the map's own: a grid drawn in
  // its own projection (HRRR on its native frame) has its points placed from 32-bit coordinates,
  // which turn its axes by some hundred-thousandths of a radian, and draws exactly the glyphs of
  // u along x and v up the map.
  constexpr double kOwnAxes = 2e-4;
  if (x_axis && y_axis && std::abs(x_axis->y) < kOwnAxes && x_axis->x > 0.0 && std::abs(y_axis->x) < kOwnAxes &&
      y_axis->y < 0.0)
    return BarbAxes{};
  if (x_axis && y_axis) return BarbAxes{x_axis->x, x_axis->y, y_axis->x, y_axis->y};
  if (x_axis) return BarbAxes{x_axis->x, x_axis->y, x_axis->y, -x_axis->x};
  if (y_axis) return BarbAxes{-y_axis->y, y_axis->x, y_axis->x, y_axis->y};
  return BarbAxes{};
}

bool fits(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny, std::size_t i,
          std::size_t j) noexcept {
  return nx != 0 && ny != 0 && i < nx && j < ny && nx <= pixels.size() / ny;
}

}  // namespace

std::optional<BarbAxes> grid_axes_at(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                                     std::size_t i, std::size_t j, bool rows_run_down) noexcept {
  if (!fits(pixels, nx, ny, i, j)) return std::nullopt;
  // x towards column i + 1; y towards the northern neighbouring row.
  return axes_from(index_direction(pixels, nx, ny, i, j, true, true),
                   index_direction(pixels, nx, ny, i, j, false, !rows_run_down));
}

bool map_keeps_angles(ProjectionKind kind) noexcept {
  return kind == ProjectionKind::LambertConformal || kind == ProjectionKind::PolarStereographic ||
         kind == ProjectionKind::Mercator;
}

namespace {

constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

// The east and north parts of the chord from point 0 to point 1 of the unit sphere (degrees),
// in the plane tangent to the sphere at point 0: exact however close the points lie to a pole.
Vec tangent_chord(double lat0, double lon0, double lat1, double lon1) noexcept {
  const double f0 = lat0 * kRadPerDeg;
  const double l0 = lon0 * kRadPerDeg;
  const double f1 = lat1 * kRadPerDeg;
  const double l1 = lon1 * kRadPerDeg;
  const double dx = std::cos(f1) * std::cos(l1) - std::cos(f0) * std::cos(l0);
  const double dy = std::cos(f1) * std::sin(l1) - std::cos(f0) * std::sin(l0);
  const double dz = std::sin(f1) - std::sin(f0);
  const double east = -std::sin(l0) * dx + std::cos(l0) * dy;
  const double north = -std::sin(f0) * (std::cos(l0) * dx + std::sin(l0) * dy) + std::cos(f0) * dz;
  return Vec{east, north};
}

// The direction on the ground (east, north; a unit vector) in which one of the grid's indices
// (the column index i, or the row index j) rises through point (i, j), from the chords to its
// neighbours along that index in the plane tangent at the point: the centred difference, the
// second-order one-sided one (three points) at an edge or beside a point without coordinates,
// the single chord where only one neighbour has them. None where the point itself or both its
// neighbours lack coordinates.
std::optional<Vec> ground_direction(std::span<const float> lats, std::span<const float> lons, std::size_t nx,
                                    std::size_t ny, std::size_t i, std::size_t j, bool columns) noexcept {
  const std::size_t k = columns ? i : j;
  const std::size_t n = columns ? nx : ny;
  const auto index = [&](std::size_t m) { return columns ? j * nx + m : m * nx + i; };
  const double lat = lats[index(k)];
  const double lon = lons[index(k)];
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  // The chord from the point to its neighbour `m` along the index, when m is on the grid.
  const auto chord = [&](std::size_t m, bool on_grid) -> std::optional<Vec> {
    if (!on_grid) return std::nullopt;
    const double lat_m = lats[index(m)];
    const double lon_m = lons[index(m)];
    if (!std::isfinite(lat_m) || !std::isfinite(lon_m)) return std::nullopt;
    return tangent_chord(lat, lon, lat_m, lon_m);
  };
  const auto ahead = chord(k + 1, k + 1 < n);
  const auto behind = chord(k - 1, k > 0);
  std::optional<Vec> along;
  if (ahead && behind) {
    along = *ahead - *behind;
  } else if (ahead) {
    const auto further = chord(k + 2, k + 2 < n);
    along = further ? 4.0 * *ahead - *further : *ahead;
  } else if (behind) {
    const auto further = chord(k - 2, k > 1);
    along = further ? *further - 4.0 * *behind : -1.0 * *behind;
  }
  if (!along) return std::nullopt;
  const double length = std::hypot(along->x, along->y);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  return Vec{along->x / length, along->y / length};
}

// The canvas directions (unit vectors, y down) of east and north at a point of the map drawn by
// `map` in a rectangle of width x height pixels, from the projections of the points a
// thousandth of a degree either side of it (as the map places its pixels: x from the frame's
// left, y from its top), each side alone where the other is missing (past a pole, where the
// projection stops at its latitude limit) or over four times longer (across the map's seam).
std::optional<std::pair<Vec, Vec>> map_east_north(const overlay::MapProjection& map, double width, double height,
                                                  double lat, double lon) noexcept {
  constexpr double kStepDeg = 1e-3;
  const FrameExtent& e = map.extent;
  const double sx = (width - 1.0) / (e.x_max - e.x_min);
  const double sy = (height - 1.0) / (e.y_max - e.y_min);
  if (!(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy)) return std::nullopt;
  const auto at = [&](double la, double lo) {
    const ProjectedXY p = map.projector.project(la, lo);
    return Vec{p.x * sx, -p.y * sy};
  };
  // The step from a to b, when it is finite and not empty.
  const auto step = [](Vec a, Vec b) -> std::optional<Vec> {
    const Vec d = b - a;
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || (d.x == 0.0 && d.y == 0.0)) return std::nullopt;
    return d;
  };
  const Vec here = at(lat, lon);
  const auto east = axis_direction(step(at(lat, lon - kStepDeg), here), step(here, at(lat, lon + kStepDeg)));
  const auto north = axis_direction(step(at(lat - kStepDeg, lon), here), step(here, at(lat + kStepDeg, lon)));
  if (!east || !north) return std::nullopt;
  return std::pair{*east, *north};
}

}  // namespace

std::optional<BarbAxes> grid_axes_on_ground_at(const std::vector<ProjectedPixel>& pixels, std::span<const float> lats,
                                               std::span<const float> lons, std::size_t nx, std::size_t ny,
                                               std::size_t i, std::size_t j, bool rows_run_down,
                                               const overlay::MapProjection& map, double map_width,
                                               double map_height) noexcept {
  const auto own = grid_axes_at(pixels, nx, ny, i, j, rows_run_down);
  if (!own || lats.size() / nx < ny || lons.size() / nx < ny) return own;
  // The grid's x on the ground (towards column i + 1) and the way to its northern row.
  const auto x = ground_direction(lats, lons, nx, ny, i, j, true);
  auto y = ground_direction(lats, lons, nx, ny, i, j, false);
  if (y && rows_run_down) y = -1.0 * *y;
  if (!x && !y) return own;
  // y a quarter turn from x towards the northern row; x a quarter turn clockwise from y where
  // the columns give no direction.
  Vec xe{};
  Vec ye{};
  if (x) {
    xe = *x;
    ye = Vec{-xe.y, xe.x};
    if (y && ye.x * y->x + ye.y * y->y < 0.0) ye = -1.0 * ye;
  } else {
    ye = *y;
    xe = Vec{ye.y, -ye.x};
  }
  const double lat = lats[j * nx + i];
  const double lon = lons[j * nx + i];
  const auto east_north = map_east_north(map, map_width, map_height, lat, lon);
  if (!east_north) return own;
  const auto& [e, n] = *east_north;
  return BarbAxes{xe.x * e.x + xe.y * n.x, xe.x * e.y + xe.y * n.y, ye.x * e.x + ye.y * n.x, ye.x * e.y + ye.y * n.y};
}

std::optional<BarbAxes> east_north_axes_at(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                                           std::size_t i, std::size_t j, const LatLonGridAxes& grid) noexcept {
  if (!fits(pixels, nx, ny, i, j)) return std::nullopt;
  // East along the index that runs along the parallels, north along the other.
  return axes_from(index_direction(pixels, nx, ny, i, j, !grid.transposed, !grid.runs_west),
                   index_direction(pixels, nx, ny, i, j, grid.transposed, !grid.runs_south));
}

std::vector<BarbStation> wind_barb_stations(const MapLayout& layout, const overlay::BarbOverlay& layer,
                                            const std::vector<ProjectedPixel>* pixels, const LocalMask* mask) {
  std::vector<BarbStation> out;
  if (layout.map_width == 0 || layout.map_height == 0) return out;
  for_each_barb_station(layout, layer, pixels, mask, [&](const BarbStation& station) { out.push_back(station); });
  return out;
}

void draw_wind_barbs(Canvas& canvas, const MapLayout& layout, std::span<const overlay::BarbOverlay> barbs,
                     const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip,
                     const DarkFill* fill) {
  if (layout.map_width == 0 || layout.map_height == 0) return;
  BarbGlyph glyph;
  std::optional<HaloLayer> halos;
  const double map_x = layout.map_x;
  const double map_y = layout.map_y;
  for (const overlay::BarbOverlay& layer : barbs) {
    const double L = layer.length_px;
    const Rgba halo = halo_color(layer.color);
    std::optional<LocalMask> missing;
    if (const auto points = missing_wind_points(layer))
      missing = missing_cells_mask(layout.map_rect(), layer.nx, layer.ny, pixels, *points);
    const auto reaches_missing = [&](double cx, double cy) {
      return missing && glyph_touches_mask(glyph, cx, cy, *missing, map_x, map_y);
    };
    if (fill != nullptr && halo.a != 0) {
      // The layer's halos first, all of them, so no halo covers a neighbouring barb.
      if (!halos) halos.emplace(canvas);
      for_each_barb_station(layout, layer, pixels, mask, [&](const BarbStation& station) {
        const double cx = station.cx;
        const double cy = station.cy;
        build_barb_glyph(glyph, cx, cy, station.u, station.v, station.axes, L, layer.width);
        if (reaches_missing(cx, cy) || !glyph_over_dark_fill(glyph, cx, cy, *fill)) return;
        if (glyph.calm) {
          halos->disc(cx, cy, kCalmDotRadiusPx + 1.0, clip);
          return;
        }
        for (const BarbGlyph::Stroke& s : glyph.strokes) halos->line(s.x0, s.y0, s.x1, s.y1, s.width, clip);
      });
      halos->blend_onto(canvas, halo);
    }
    for_each_barb_station(layout, layer, pixels, mask, [&](const BarbStation& station) {
      const double cx = station.cx;
      const double cy = station.cy;
      build_barb_glyph(glyph, cx, cy, station.u, station.v, station.axes, L, layer.width);
      if (reaches_missing(cx, cy)) return;
      if (glyph.calm) {
        draw::draw_circle_fill_aa(canvas, layer.color, cx, cy, kCalmDotRadiusPx, clip);
        return;
      }
      for (const BarbGlyph::Triangle& p : glyph.pennants)
        draw::draw_triangle_fill_aa(canvas, layer.color, p.x0, p.y0, p.x1, p.y1, p.x2, p.y2, clip);
      for (const BarbGlyph::Stroke& s : glyph.strokes)
        draw::draw_line_aa_width(canvas, layer.color, s.width, s.x0, s.y0, s.x1, s.y1, clip);
    });
  }
}

}  // namespace velmora_render
