#pragma once
// Wind barbs: at every station of the stride lattice a staff pointing to where the wind comes
// from, with 50-unit pennants, 10-unit full barbs and a 5-unit half barb on its side, the
// speed rounded to the nearest 5 units; a calm dot below 2.5 units. Units are whatever the
// layer's u and v are in (knots on the weather maps).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_pixel.hpp"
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

// The barb of wind (u, v) at canvas position (cx, cy) with staff length length_px and line
// width `width`; an empty glyph (not calm, no strokes) when u or v is not finite. A glyph has at
// most 110 pennants and barbs (speeds up to 5000 units are drawn whole): a finite
// missing-value sentinel such as 9.999e20 would otherwise ask for millions of pennants.
BarbGlyph barb_glyph(double cx, double cy, double u, double v, double length_px, std::uint32_t width);
// The same into `glyph`, reusing its storage.
void build_barb_glyph(BarbGlyph& glyph, double cx, double cy, double u, double v, double length_px,
                      std::uint32_t width);

// Every barb layer in order, station by station (see the stride lattice, the edge margin and
// the mask rule in barbs.cpp). pixels: projected pixel positions or nullptr; mask: nullptr for
// none; clip: the canvas rectangle the strokes are cut to (disabled: the whole canvas); fill:
// the base field's raster when it has dark fills (halo.hpp), so that a barb whose staff lies
// over a dark fill is drawn over a light halo.
void draw_wind_barbs(Canvas& canvas, const MapLayout& layout, std::span<const overlay::BarbOverlay> barbs,
                     const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip = {},
                     const DarkFill* fill = nullptr);

}  // namespace velmora_render
