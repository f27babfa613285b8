#pragma once
// Wind barbs: at every station of the stride lattice a staff pointing to where the wind comes
// from, with 50-unit pennants, 10-unit full barbs and a 5-unit half barb on its side, the
// speed rounded to the nearest 5 units; a calm dot below 2.5 units. Units are whatever the
// layer's u and v are in (knots on the weather maps).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_pixel.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/halo.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// The speed a barb shows: 5 x floor((speed + 2.5) / 5), saturating to signed 32-bit.
std::int32_t rounded_barb_speed(double speed) noexcept;

// The strokes of one barb in canvas pixels, in drawing order.
struct BarbGlyph {
  enum class Kind : std::uint8_t { Staff, Pennant, FullBarb, HalfBarb };
  struct Stroke {
    Kind kind = Kind::Staff;
    double t = 0.0;  // distance from the station along the staff (the staff itself: its length)
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    std::uint32_t width = 1;
    bool operator==(const Stroke&) const = default;
  };
  // A pennant's corners P (on the staff, towards the tip), T (its point) and Q (on the staff).
  struct Triangle {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    bool operator==(const Triangle&) const = default;
  };
  bool calm = false;               // a filled dot of radius 2 at the station and nothing else
  std::vector<Stroke> strokes;     // the staff first; a pennant is three strokes (P-T, T-Q, Q-P)
  std::vector<Triangle> pennants;  // the pennants' areas, filled in the barb colour
  bool operator==(const BarbGlyph&) const = default;
};

// The canvas directions (unit vectors, canvas y growing downward) of the two axes a wind's u
// and v run along at one station: for a wind along a grid's axes, the grid's x (columns
// increasing) and y (towards the grid's northern row) as the map draws them there. The default
// is a north-up map: u along canvas x, v up the canvas.
struct BarbAxes {
  double ux = 1.0, uy = 0.0;   // where u points
  double vx = 0.0, vy = -1.0;  // where v points
  bool operator==(const BarbAxes&) const = default;
};

// The barb of wind (u, v) at canvas position (cx, cy) with staff length length_px and line
// width `width`; an empty glyph (not calm, no strokes) when u or v is not finite. A glyph has at
// most 110 pennants and barbs (speeds up to 5000 units are drawn whole): a finite
// missing-value sentinel such as 9.999e20 would otherwise ask for millions of pennants.
BarbGlyph barb_glyph(double cx, double cy, double u, double v, double length_px, std::uint32_t width);
// The same into `glyph`, reusing its storage.
void build_barb_glyph(BarbGlyph& glyph, double cx, double cy, double u, double v, double length_px,
                      std::uint32_t width);
// The same with u and v along `axes`: the staff points against u ux + v vx, u uy + v vy (a
// station's wind turned into the map's frame); the speed is that of (u, v).
void build_barb_glyph(BarbGlyph& glyph, double cx, double cy, double u, double v, const BarbAxes& axes,
                      double length_px, std::uint32_t width);

// One drawn station of a layer: its canvas position, its wind as the layer holds it and the
// axes that wind runs along there.
struct BarbStation {
  std::size_t point = 0;  // the grid point, row-major
  double cx = 0.0, cy = 0.0;
  double u = 0.0, v = 0.0;
  BarbAxes axes;
};

// The axes of a wind along the grid's own axes at grid point (i, j), from the map pixels of its
// neighbours: the grid's x towards column i + 1, its y towards the northern neighbouring row
// (row j - 1 when rows run down the map, else row j + 1), each from the centred difference, or
// from the one-sided one where a neighbour is missing or the two sides differ more than four
// times in length (a grid torn at the map's seam). Where only one axis has a valid neighbour the
// other is a quarter turn from it (the maps are conformal where it matters: a single row or
// column), where neither has one the north-up axes; nothing for a point outside the list. The
// linear placement (no pixels) draws the grid north up: the default axes.
std::optional<BarbAxes> grid_axes_at(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                                     std::size_t i, std::size_t j, bool rows_run_down) noexcept;

// Whether a map in this projection keeps angles (Lambert conformal, polar stereographic,
// Mercator): a grid's axes drawn on it stand as square as they do on the ground, so a wind along
// them is drawn along them as the map draws them (grid_axes_at). Decided by the projection, not
// by the grid's points, which tell little next to a pole.
bool map_keeps_angles(ProjectionKind kind) noexcept;

// The axes of a wind along the grid's own axes at grid point (i, j) of a grid whose points'
// latitudes and longitudes (ny x nx) are known, drawn on a map that does not keep angles (a
// rotated latitude/longitude grid on a plate carree frame): the wind is drawn as its east and
// north parts would be on that map (east along the map's east, north along its north), as the
// winds of a latitude/longitude grid are. The grid's x on the ground is the direction in which
// its columns rise through the point, from the chords to its neighbours in the plane tangent to
// the globe there (the centred difference, the second-order one-sided one at an edge or beside a
// point without coordinates), exact next to a pole and at the grid's edges; its y is a quarter
// turn from x towards the northern neighbouring row (row j - 1 when rows_run_down, else j + 1),
// or, where the columns give no direction, the way to that row, with x a quarter turn clockwise
// from it. The map's east and north at the point come from its projection and frame (`map`, on a
// map of map_width x map_height pixels). Where the point or its neighbours give no direction, or
// the projection none, as grid_axes_at.
std::optional<BarbAxes> grid_axes_on_ground_at(const std::vector<ProjectedPixel>& pixels, std::span<const float> lats,
                                               std::span<const float> lons, std::size_t nx, std::size_t ny,
                                               std::size_t i, std::size_t j, bool rows_run_down,
                                               const overlay::MapProjection& map, double map_width,
                                               double map_height) noexcept;

// The axes of an east and north wind at grid point (i, j) of a latitude/longitude grid whose
// arrays run as `grid` says: u towards the neighbour one step east along the parallel, v towards
// the one a step north along the meridian, each from the map pixels as grid_axes_at reads them
// (the same rules for a missing or far neighbour, a single axis and the map's own axes).
// Nothing for a point outside the list.
std::optional<BarbAxes> east_north_axes_at(const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                                           std::size_t i, std::size_t j, const LatLonGridAxes& grid) noexcept;

// The stations of one layer that draw_wind_barbs visits, in its order (the stride lattice, the
// edge margin, the grid reach, the thinning and the mask rule).
std::vector<BarbStation> wind_barb_stations(const MapLayout& layout, const overlay::BarbOverlay& layer,
                                            const std::vector<ProjectedPixel>* pixels, const LocalMask* mask);

// Every barb layer in order, station by station (see the stride lattice, the edge margin and
// the mask rule in barbs.cpp). pixels: projected pixel positions or nullptr; mask: nullptr for
// none; clip: the canvas rectangle the strokes are cut to (disabled: the whole canvas); fill:
// the base field's raster when it has dark fills (halo.hpp), so that a barb whose staff lies
// over a dark fill is drawn over a light halo.
void draw_wind_barbs(Canvas& canvas, const MapLayout& layout, std::span<const overlay::BarbOverlay> barbs,
                     const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip = {},
                     const DarkFill* fill = nullptr);

}  // namespace velmora_render
