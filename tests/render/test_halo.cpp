// Light halos under dark overlays over dark fills: the luma and halo colour rules, the dark-fill
// probe, the halo layer that blends a stroke's halo once (no beads at joints), and whole layer
// stages where barbs, isolines and basemap lines over a dark fill stand on a halo while over a
// light fill they are drawn as before.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/halo.hpp"
#include "velmora_render/map/layers.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr Rgba kInk{20, 24, 30, 255};
constexpr Rgba kDarkFill{60, 40, 70, 255};      // luma 0.19
constexpr Rgba kLightFill{220, 210, 190, 255};  // luma 0.83

double luma(Rgba c) { return fill_luma(c.r, c.g, c.b); }

TEST(Halo, LumaHaloColourAndWidth) {
  EXPECT_DOUBLE_EQ(fill_luma(0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(fill_luma(255, 255, 255), 1.0);
  EXPECT_NEAR(fill_luma(255, 0, 0), 0.2126, 1e-12);
  EXPECT_NEAR(fill_luma(0, 255, 0), 0.7152, 1e-12);
  EXPECT_LT(luma(kDarkFill), kDarkFillLuma);
  EXPECT_GT(luma(kLightFill), kDarkFillLuma);
  // Opaque overlays get the whole halo; translucent ones the square of their alpha fraction.
  EXPECT_EQ(halo_color(kInk), kOverlayHalo);
  EXPECT_EQ(halo_color(Rgba{0, 0, 0, 160}).a, 47);
  EXPECT_EQ(halo_color(Rgba{0, 0, 0, 0}).a, 0);
  EXPECT_EQ(halo_width(0), 3u);
  EXPECT_EQ(halo_width(2), 4u);
  EXPECT_EQ(halo_width(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
}

TEST(Halo, DarkFillProbe) {
  // No dark pixel, or dark pixels that are hardly painted (alpha below 128): no probe at all.
  EXPECT_FALSE(DarkFill::of(Canvas(20, 10, kLightFill), 0, 0).has_value());
  EXPECT_FALSE(DarkFill::of(Canvas(20, 10, Rgba{0, 0, 0, 127}), 0, 0).has_value());
  EXPECT_FALSE(DarkFill::of(Canvas(), 0, 0).has_value());

  // Left half dark, right half light, the map at canvas (100, 50).
  Canvas raster(20, 10, kLightFill);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) raster.set_pixel(x, y, kDarkFill);
  raster.set_pixel(19, 9, Rgba{0, 0, 0, 0});
  const auto fill = DarkFill::of(raster, 100, 50);
  ASSERT_TRUE(fill.has_value());
  EXPECT_NEAR(*fill->luma_at(100.5, 50.5), luma(kDarkFill), 1e-12);
  EXPECT_NEAR(*fill->luma_at(115.0, 55.0), luma(kLightFill), 1e-12);
  EXPECT_FALSE(fill->luma_at(99.9, 55.0).has_value()) << "left of the map";
  EXPECT_FALSE(fill->luma_at(120.0, 55.0).has_value()) << "right of the map";
  EXPECT_FALSE(fill->luma_at(119.5, 59.5).has_value()) << "no fill there";
  EXPECT_FALSE(fill->luma_at(std::numeric_limits<double>::quiet_NaN(), 55.0).has_value());
  // A piece is over a dark fill when the mean luma of its ends and middle is below 0.35.
  EXPECT_TRUE(fill->dark_along(101.0, 52.0, 108.0, 52.0));
  EXPECT_FALSE(fill->dark_along(112.0, 52.0, 118.0, 52.0));
  EXPECT_TRUE(fill->dark_along(101.0, 52.0, 101.0, 52.0)) << "a point";
  // Two dark samples and one light: mean (2 x 0.19 + 0.83) / 3 = 0.40, not dark.
  EXPECT_FALSE(fill->dark_along(101.0, 52.0, 119.0, 52.0));
  // Samples without fill do not count; none at all is not dark.
  EXPECT_TRUE(fill->dark_along(101.0, 52.0, 140.0, 52.0)) << "only the dark end lies on the map";
  EXPECT_FALSE(fill->dark_along(130.0, 52.0, 140.0, 52.0));
}

// A polyline of many short collinear segments gets the same halo as one segment: every pixel is
// blended once, so the joints show no brighter beads.
TEST(Halo, LayerBlendsEachPixelOnce) {
  const Rgba halo{250, 250, 250, 120};
  Canvas joined(60, 20, kDarkFill);
  Canvas single(60, 20, kDarkFill);
  HaloLayer layer(joined);
  for (int i = 0; i < 10; ++i) layer.line(5.0 + 5.0 * i, 10.0, 10.0 + 5.0 * i, 10.0, 1, {});
  layer.blend_onto(joined, halo);
  HaloLayer one(single);
  one.line(5.0, 10.0, 55.0, 10.0, 1, {});
  one.blend_onto(single, halo);
  EXPECT_EQ(joined, single);
  // Blended with the halo alpha on the halo's full-coverage rows.
  EXPECT_EQ(joined.pixel(30, 10), (Rgba{149, 139, 155, 255}));
  // The layer was cleared: blending again changes nothing.
  Canvas again = joined;
  layer.blend_onto(again, halo);
  EXPECT_EQ(again, joined);
  // Drawing the segments straight onto the canvas would have blended the joints twice.
  Canvas beaded(60, 20, kDarkFill);
  for (int i = 0; i < 10; ++i) draw::draw_line_aa_width(beaded, halo, 3, 5.0 + 5.0 * i, 10.0, 10.0 + 5.0 * i, 10.0);
  EXPECT_NE(beaded, single);
}

// A 120 x 120 map filled in one colour with an isoline across the middle (values rising
// northward, level 10) and one 65-knot barb (a pennant, a full barb and a half barb).
Canvas layer_stage(Rgba fill_colour) {
  RenderOpts opts;
  opts.colormap = one_colour_map(fill_colour);
  opts.presentation.outline = false;
  const std::size_t n = 13;
  std::vector<double> values(n * n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) values[j * n + i] = static_cast<double>(j) * 2.0 - 2.0;
  overlay::ContourOverlay contour;
  contour.nx = n;
  contour.ny = n;
  contour.values = values;
  contour.levels = {10.0};
  contour.color = kInk;
  contour.width = 2;
  opts.contours.push_back(contour);
  overlay::BarbOverlay barb;
  barb.nx = n;
  barb.ny = n;
  barb.u.assign(n * n, std::numeric_limits<double>::quiet_NaN());
  barb.v.assign(n * n, std::numeric_limits<double>::quiet_NaN());
  barb.u[3 * n + 6] = 65.0;  // row 3 (from the bottom), column 6
  barb.v[3 * n + 6] = 0.0;
  barb.color = kInk;
  barb.width = 1;
  barb.length_px = 24.0;
  opts.barbs.push_back(barb);
  Canvas canvas(120, 120, Rgba{255, 255, 255, 255});
  draw_variable_layers(canvas, values, n, n, opts, layout_of(120, 120), nullptr, std::nullopt,
                       ClipRect{{0, 119, 0, 119}}, Rgba{255, 255, 255, 255});
  return canvas;
}

struct Lighter {
  std::size_t count = 0;
  bool all_beside_ink = true;
};

// The pixels lighter than the fill, and whether each lies within two pixels of an ink pixel
// (one much darker than the fill).
Lighter lighter_than(const Canvas& c, Rgba fill_colour) {
  Lighter out;
  const double fill = luma(fill_colour);
  const auto ink_near = [&](std::uint32_t x, std::uint32_t y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const auto nx = static_cast<std::int64_t>(x) + dx;
        const auto ny = static_cast<std::int64_t>(y) + dy;
        if (nx < 0 || ny < 0 || nx >= c.width || ny >= c.height) continue;
        if (luma(c.pixel(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny))) < fill - 0.08) return true;
      }
    return false;
  };
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) {
      if (luma(c.pixel(x, y)) <= fill + 0.02) continue;
      ++out.count;
      out.all_beside_ink = out.all_beside_ink && ink_near(x, y);
    }
  return out;
}

TEST(Halo, BarbsAndIsolinesOverADarkFillStandOnALightHalo) {
  const Canvas dark = layer_stage(kDarkFill);
  const Lighter halo = lighter_than(dark, kDarkFill);
  // The isoline's two halo rows across the map and the outline of the barb.
  EXPECT_GT(halo.count, 2u * 110u);
  EXPECT_TRUE(halo.all_beside_ink);
  // Over a light fill nothing is lighter than the fill: no halo.
  EXPECT_EQ(lighter_than(layer_stage(kLightFill), kLightFill).count, 0u);
}

TEST(Halo, BarbHaloFollowsTheStaffsFill) {
  // A barb over a dark half and one over a light half of the same raster.
  overlay::BarbOverlay barb;
  barb.nx = 2;
  barb.ny = 1;
  barb.u = {25.0, 25.0};
  barb.v = {0.0, 0.0};
  barb.color = kInk;
  barb.width = 1;
  barb.length_px = 20.0;
  const std::vector<ProjectedPixel> pixels{{true, 50.0, 50.0}, {true, 150.0, 50.0}};
  Canvas raster(200, 100, kLightFill);
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 100; ++x) raster.set_pixel(x, y, kDarkFill);
  Canvas canvas = raster;
  const auto fill = DarkFill::of(raster, 0, 0);
  ASSERT_TRUE(fill.has_value());
  draw_wind_barbs(canvas, layout_of(200, 100), std::span(&barb, 1), &pixels, nullptr, {}, &*fill);
  Canvas plain = raster;
  draw_wind_barbs(plain, layout_of(200, 100), std::span(&barb, 1), &pixels, nullptr, {});
  // The light half is drawn exactly as without halos; the dark half has them.
  bool light_same = true;
  bool dark_differs = false;
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) {
      if (x >= 100) light_same = light_same && canvas.pixel(x, y) == plain.pixel(x, y);
      if (x < 100) dark_differs = dark_differs || canvas.pixel(x, y) != plain.pixel(x, y);
    }
  EXPECT_TRUE(light_same);
  EXPECT_TRUE(dark_differs);
  // One pixel above the staff (which runs west of the station along row 50) is lighter than
  // the fill on the dark side.
  EXPECT_GT(luma(canvas.pixel(40, 48)), luma(kDarkFill) + 0.1);
}

}  // namespace
}  // namespace velmora_render
