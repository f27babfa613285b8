// Projected raster triangles (scalar through the colour map, RGBA interpolated) and the
// feathering of the filled area's edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora_render/layers/raster_triangles.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

// NaN and infinity let the degenerate cases below feed an invalid value or coordinate into one
// corner while the other two stay finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One colour per unit interval 0..n: the red channel tells the interval of the value.
LeveledColormap unit_step_map(int n) {
  // There are n + 1 levels bounding n colours. For example, n = 3 gives levels 0,1,2,3 and reds
  // 0,1,2, so a value of 2.4 lands in the interval [2,3) and paints red 2. Keep n <= 256 so every
  // red fits in a byte.
  LeveledColormap map;
  for (int i = 0; i <= n; ++i) map.levels.push_back(i);
  for (int i = 0; i < n; ++i) map.colors.push_back({static_cast<std::uint8_t>(i), 0, 0, 255});
  return map;
}

// Each optional is assigned straight onto the map, so an empty one clears whatever two_band_map
// set for that field rather than keeping it.
struct LookupCase {
  std::string name;
  double value;
  std::optional<Rgba> under;
  std::optional<Rgba> over;
  std::optional<double> threshold;
  std::optional<Rgba> want;  // none: the pixel stays transparent
};

// A triangle of one constant value covering the whole 4 x 4 layer takes the colour-map colour
// of that value (the lookup of the leveled colour map).
TEST(RasterizeTriangle, ConstantValueTakesTheLookupColour) {
  // The expectations treat the two bands as opening at 0 and 10 and closing at 20. That is why 10
  // paints kSecond and 20 falls to the over colour when one is set.
  const LookupCase cases[] = {
      {"below the first level, no under colour", -1.0, {}, {}, {}, {}},
      {"below the first level takes the under colour", -1.0, kUnder, {}, {}, kUnder},
      {"the first level opens the first interval", 0.0, {}, {}, {}, kFirst},
      {"inside the first interval", 5.0, {}, {}, {}, kFirst},
      {"a level belongs to the interval it opens", 10.0, {}, {}, {}, kSecond},
      {"the last level without over colour takes the last colour", 20.0, {}, {}, {}, kSecond},
      {"above the last level without over colour", 25.0, {}, {}, {}, kSecond},
      {"the last level takes the over colour", 20.0, {}, kOver, {}, kOver},
      {"above the last level takes the over colour", 25.0, {}, kOver, {}, kOver},
      {"below the threshold stays clear even with an under colour", 0.99, kUnder, {}, 1.0, {}},
      {"above the threshold is painted", 1.5, kUnder, {}, 1.0, kFirst},
  };
  for (const LookupCase& c : cases) {
    LeveledColormap map = two_band_map();
    map.under_color = c.under;
    map.over_color = c.over;
    map.threshold = c.threshold;
    Canvas raster(4, 4);
    // The hypotenuse lies on x + y = 20, while the farthest pixel centre of the 4 x 4 layer is at
    // (3.5, 3.5), with a sum of 7. So every pixel is inside, and the value is the same everywhere.
    rasterize_triangle(raster, map, -10, -10, c.value, 30, -10, c.value, -10, 30, c.value);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        // An empty want becomes kClear, meaning the pixel was never written.
        EXPECT_EQ(raster.pixel(x, y), c.want.value_or(kClear)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

struct NothingCase {
  std::string name;
  double x0, y0, v0, x1, y1, v1, x2, y2, v2;
};

TEST(RasterizeTriangle, DrawsNothing) {
  // Each case has zero area, lies wholly off the 8 x 8 layer, or carries a non-finite value or
  // coordinate in one corner. The triangle must be rejected as a whole, not partly drawn.
  const NothingCase cases[] = {
      {"entirely left of the layer", -9, 0, 5, -1, 0, 5, -5, 8, 5},
      {"entirely below the layer", 0, 9, 5, 8, 9, 5, 4, 20, 5},
      {"collinear corners", 0, 0, 5, 4, 4, 5, 8, 8, 5},
      {"a repeated corner", 1, 1, 5, 1, 1, 5, 7, 7, 5},
      {"one NaN value", 0, 0, 5, 8, 0, kNaN, 0, 8, 5},
      {"one infinite value", 0, 0, 5, 8, 0, kInf, 0, 8, 5},
      {"one NaN coordinate", 0, 0, 5, kNaN, 0, 5, 0, 8, 5},
      {"one infinite coordinate", 0, 0, 5, 8, -kInf, 5, 0, 8, 5},
  };
  const LeveledColormap map = two_band_map();
  for (const NothingCase& c : cases) {
    Canvas raster(8, 8);
    rasterize_triangle(raster, map, c.x0, c.y0, c.v0, c.x1, c.y1, c.v1, c.x2, c.y2, c.v2);
    EXPECT_EQ(painted_count(raster), 0u) << c.name;
  }
}

// The pixels of the right triangle (0,0), (6,0), (0,6) are those whose centre satisfies
// (c + 0.5) + (r + 0.5) <= 6, i.e. c + r <= 5, in either winding order.
TEST(RasterizeTriangle, CoversThePixelCentresInsideInEitherWinding) {
  const LeveledColormap map = two_band_map();
  // The clockwise call swaps the second and third corners, so both signs of the triangle's area
  // are exercised.
  for (const bool clockwise : {false, true}) {
    Canvas raster(8, 8);
    if (clockwise) {
      rasterize_triangle(raster, map, 0, 0, 5, 0, 6, 5, 6, 0, 5);
    } else {
      rasterize_triangle(raster, map, 0, 0, 5, 6, 0, 5, 0, 6, 5);
    }
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        // The edge is inclusive. Pixel (2,3) has its centre at (2.5,3.5), whose sum is exactly 6,
        // which lies on the hypotenuse, and it is painted.
        EXPECT_EQ(raster.pixel(x, y), x + y <= 5 ? kFirst : kClear) << clockwise << " " << x << "," << y;
      }
    }
  }
}

// The two triangles of a square share the diagonal: its pixels belong to both, the later one
// wins, and the square is covered without a gap.
TEST(RasterizeTriangle, SharedEdgeBelongsToBothAndTheLaterWins) {
  const LeveledColormap map = two_band_map();
  Canvas raster(6, 6);
  // This covers the half where x >= y. Value 5 maps to kFirst.
  rasterize_triangle(raster, map, 0, 0, 5, 6, 0, 5, 6, 6, 5);     // upper right half: first colour
  // This covers the half where y >= x, with value 15 mapping to kSecond. Diagonal centres (c+0.5,
  // c+0.5) lie on both triangles, and this call overwrites them.
  rasterize_triangle(raster, map, 0, 0, 15, 6, 6, 15, 0, 6, 15);  // lower left half: second colour
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      // The diagonal pixels, where x == y, expect kSecond because the second call runs later.
      EXPECT_EQ(raster.pixel(x, y), x > y ? kFirst : kSecond) << x << "," << y;
    }
  }
}

// Overwriting, not blending: a painted pixel takes the new colour (translucent ones too); a
// colour-map colour with alpha 0 leaves the pixel as it was.
TEST(RasterizeTriangle, OverwritesAndSkipsTransparentColours) {
  LeveledColormap map = two_band_map();
  // Band one becomes translucent (alpha 100) and band two fully transparent (alpha 0).
  map.colors = {Rgba{9, 9, 9, 100}, Rgba{7, 7, 7, 0}};
  Canvas raster(2, 2, Rgba{255, 255, 255, 255});
  // Value 1 falls in band one, so the opaque white pixel is replaced by alpha 100, not blended
  // with it.
  rasterize_triangle(raster, map, -5, -5, 1, 10, -5, 1, -5, 10, 1);
  EXPECT_EQ(raster.pixel(1, 1), (Rgba{9, 9, 9, 100}));
  Canvas untouched(2, 2, Rgba{255, 255, 255, 255});
  // Value 15 picks the alpha 0 colour, so nothing is written and the white stays.
  rasterize_triangle(untouched, map, -5, -5, 15, 10, -5, 15, -5, 10, 15);
  EXPECT_EQ(untouched.pixel(1, 1), (Rgba{255, 255, 255, 255}));
}

// Values interpolate linearly: corners 0 at (0,0), 16 at (16,0) and 32 at (0,16) give
// v = px + 2 py at the pixel centre (px, py) = (c + 0.5, r + 0.5).
TEST(RasterizeTriangle, InterpolatesTheValueAtThePixelCentre) {
  // The largest value inside the triangle is at centre (0.5, 15.5): 0.5 + 31 = 31.5. So 64 unit
  // intervals cover every value.
  const LeveledColormap map = unit_step_map(64);
  Canvas raster(16, 16);
  rasterize_triangle(raster, map, 0, 0, 0, 16, 0, 16, 0, 16, 32);
  std::size_t checked = 0;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      // Centres beyond the hypotenuse px + py = 16 must stay unwritten.
      if (px + py > 16.0) {
        EXPECT_EQ(raster.pixel(x, y).a, 0) << x << "," << y;
        continue;
      }
      // The value equals c + 2r + 1.5, so it always sits exactly halfway between two integers. For
      // example, pixel (3,2) gives 8.5 and expects red 8.
      const double v = px + 2.0 * py;  // never within 0.5 of an integer level
      EXPECT_EQ(raster.pixel(x, y), (Rgba{static_cast<std::uint8_t>(std::floor(v)), 0, 0, 255})) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 136u);  // 16 + 15 + ... + 1
}

TEST(RasterizeTriangle, HugeCoordinatesStayInsideTheLayer) {
  const LeveledColormap map = two_band_map();
  Canvas raster(5, 3);
  // The triangle is vastly larger than the 5 x 3 layer and contains it. All 15 pixels must be
  // painted, with the bounds clamped to the layer.
  rasterize_triangle(raster, map, -1e9, -1e9, 5, 1e9, -1e9, 5, 0, 1e9, 5);
  EXPECT_EQ(painted_count(raster), 15u);
}

TEST(RasterizeRgbaTriangle, ConstantColourAndHalfWayRounding) {
  // Corners at pixel centres (0.5, 0.5), (4.5, 0.5), (0.5, 4.5): pixel (2, 0) lies half way
  // along the first side (w0 = w1 = 0.5, w2 = 0).
  Canvas raster(5, 5);
  rasterize_rgba_triangle(raster, Rgba{0, 0, 0, 255}, Rgba{255, 255, 1, 255}, Rgba{0, 0, 0, 255}, 0.5, 0.5, 4.5, 0.5,
                          0.5, 4.5);
  EXPECT_EQ(raster.pixel(2, 0), (Rgba{128, 128, 1, 255}));  // 127.5 and 0.5 round away from zero
  // The pixel centre sits exactly on a corner, so it takes that corner's colour unchanged.
  EXPECT_EQ(raster.pixel(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(raster.pixel(4, 0), (Rgba{255, 255, 1, 255}));
  // Centre (4.5,4.5) has a sum of 9, beyond the edge x + y = 5, so it stays clear.
  EXPECT_EQ(raster.pixel(4, 4).a, 0);

  Canvas constant(4, 4);
  const Rgba c{12, 34, 56, 78};
  // The hypotenuse is x + y = 8. Every 4 x 4 centre has a sum of at most 7, so the whole layer is
  // painted. The translucent alpha of 78 is still written.
  rasterize_rgba_triangle(constant, c, c, c, -1, -1, 9, -1, -1, 9);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(constant.pixel(x, y), x + y <= 6 ? c : kClear);
  }
}

// Alphas 0, 0 and 1: the interpolated alpha is w2, written only where it rounds to 1 (w2 >= 0.5).
TEST(RasterizeRgbaTriangle, AlphaRoundingDecidesWhatIsWritten) {
  Canvas raster(16, 16);
  // Corners (0,0), (16,0) and (0,16) make w2 = py / 16. Row 7 gives 7.5/16 ≈ 0.47, which rounds to
  // 0 and is skipped. Row 8 gives 8.5/16 ≈ 0.53, which rounds to 1 and is written.
  rasterize_rgba_triangle(raster, Rgba{255, 0, 0, 0}, Rgba{0, 255, 0, 0}, Rgba{0, 0, 255, 1}, 0, 0, 16, 0, 0, 16);
  std::size_t want = 0;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const double w2 = (y + 0.5) / 16.0;
      const bool inside = (x + 0.5) + (y + 0.5) <= 16.0;
      const bool drawn = inside && w2 >= 0.5;
      want += drawn ? 1 : 0;
      EXPECT_EQ(raster.pixel(x, y).a, drawn ? 1 : 0) << x << "," << y;
    }
  }
  // This guards against the loop passing vacuously. Rows 8 to 15 contribute 8 + 7 + ... + 1 = 36
  // drawn pixels.
  EXPECT_GT(want, 0u);
}

TEST(RasterizeRgbaTriangle, DrawsNothing) {
  const Rgba clear_red{255, 0, 0, 0};
  const Rgba red{255, 0, 0, 255};
  struct Case {
    std::string name;
    Rgba c0, c1, c2;
    double x0, y0, x1, y1, x2, y2;
  };
  // This covers a zero total alpha, a zero area, a position off the layer, and a non-finite
  // coordinate. Each must leave the layer untouched.
  const Case cases[] = {
      {"three transparent colours", clear_red, clear_red, clear_red, 0, 0, 8, 0, 0, 8},
      {"collinear corners", red, red, red, 0, 0, 4, 4, 8, 8},
      {"entirely left of the layer", red, red, red, -9, 0, -1, 0, -5, 8},
      {"one NaN coordinate", red, red, red, 0, kNaN, 8, 0, 0, 8},
  };
  for (const Case& c : cases) {
    Canvas raster(8, 8);
    rasterize_rgba_triangle(raster, c.c0, c.c1, c.c2, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(painted_count(raster), 0u) << c.name;
  }
}

// The alpha vector is read row-major and must hold w * h entries. The RGB is fixed at 50, 60, 70
// so the colour checks can tell that only the alpha moved.
Canvas from_alpha(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& alpha) {
  Canvas c(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) c.set_pixel(x, y, Rgba{50, 60, 70, alpha[y * w + x]});
  }
  return c;
}

std::vector<std::uint8_t> alpha_of(const Canvas& c) {
  std::vector<std::uint8_t> out;
  // The canvas bytes are interleaved RGBA, so alpha is every fourth byte starting at index 3.
  for (std::size_t i = 3; i < c.rgba.size(); i += 4) out.push_back(c.rgba[i]);
  return out;
}

struct FeatherCase {
  std::string name;
  std::uint32_t w, h;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

TEST(FeatherProjectedRasterEdges, CapsTheAlphaOfEdgePixels) {
  // From these cases, a pixel with nonzero alpha on the border, or with any of its eight
  // neighbours at alpha 0, is capped at 216. Layers one pixel high or wide are exempt. In the
  // diagonal case, the hole at (3,3) caps (2,2) through its corner, while (1,1) to (3,1) keep 255.
  const FeatherCase cases[] = {
      {"an opaque 4 x 3 layer: only the middle pixels are interior",
       4,
       3,
       {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
       {216, 216, 216, 216, 216, 255, 255, 216, 216, 216, 216, 216}},
      {"a hole makes its eight neighbours edge pixels; alpha 100 and 0 stay",
       5,
       5,
       {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0,
        255, 255, 255, 255, 255, 255, 255, 100, 255, 255, 255, 255},
       {216, 216, 216, 216, 216, 216, 216, 216, 216, 216, 216, 216, 0,
        216, 216, 216, 216, 216, 216, 216, 100, 216, 216, 216, 216}},
      {"a diagonal gap counts (eight neighbours)",
       5,
       5,
       {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 0,   255, 255, 255, 255, 255, 255},
       {216, 216, 216, 216, 216, 216, 255, 255, 255, 216, 216, 255, 216,
        216, 216, 216, 255, 216, 0,   216, 216, 216, 216, 216, 216}},
      {"an interior opaque pixel keeps 255, a translucent interior one keeps its alpha",
       4,
       4,
       {255, 255, 255, 255, 255, 255, 240, 255, 255, 255, 255, 255, 255, 255, 255, 255},
       {216, 216, 216, 216, 216, 255, 240, 216, 216, 255, 255, 216, 216, 216, 216, 216}},
      {"a row of one pixel is left unchanged", 4, 1, {255, 255, 0, 255}, {255, 255, 0, 255}},
      {"a column of one pixel is left unchanged", 1, 3, {255, 0, 255}, {255, 0, 255}},
  };
  for (const FeatherCase& c : cases) {
    Canvas raster = from_alpha(c.w, c.h, c.before);
    feather_projected_raster_edges(raster);
    EXPECT_EQ(alpha_of(raster), c.after) << c.name;
    // The red and blue bytes must still hold 50 and 70 after feathering.
    for (std::size_t i = 0; i < raster.rgba.size(); i += 4) {
      EXPECT_EQ(raster.rgba[i], 50) << c.name;  // colours are kept
      EXPECT_EQ(raster.rgba[i + 2], 70) << c.name;
    }
  }
}

// A raster of scattered holes and translucent pixels: every pixel as the 3 x 3 rule says.
TEST(Feathering, ScatteredHolesFollowTheNeighbourhoodRule) {
  const std::size_t w = 41, h = 23;
  std::vector<std::uint8_t> before(w * h);
  // A fixed seed keeps the pseudo-random raster the same on every run.
  std::uint32_t state = 12345;
  for (std::uint8_t& a : before) {
    state = state * 1664525u + 1013904223u;
    // The top eight bits give r in 0..255. Below 40 becomes a hole, 40..89 becomes a translucent
    // alpha of 80..178, and the rest is opaque.
    const std::uint32_t r = state >> 24;
    a = r < 40 ? 0 : (r < 90 ? static_cast<std::uint8_t>(r * 2) : 255);
  }
  std::vector<std::uint8_t> want(before);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t a = before[y * w + x];
      // Holes stay 0 and never become edge pixels themselves.
      if (a == 0) continue;
      bool edge = y == 0 || x == 0 || y + 1 == h || x + 1 == w;
      // The 3 x 3 window is clamped at the borders. It includes the pixel itself, which is
      // harmless here because a is nonzero.
      for (std::size_t r = y == 0 ? 0 : y - 1; r <= std::min(y + 1, h - 1); ++r)
        for (std::size_t c = x == 0 ? 0 : x - 1; c <= std::min(x + 1, w - 1); ++c)
          edge = edge || before[r * w + c] == 0;
      // Translucent alphas already below the cap are left as they are. Both sides of this 41 x 23
      // layer exceed one pixel, so the one-row exemption does not apply.
      if (edge) want[y * w + x] = std::min<std::uint8_t>(a, kFeatherEdgeAlpha);
    }
  }
  Canvas raster = from_alpha(w, h, before);
  feather_projected_raster_edges(raster);
  EXPECT_EQ(alpha_of(raster), want);
}

}  // namespace
}  // namespace velmora_render
