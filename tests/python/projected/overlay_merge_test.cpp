// The overlay merge: background removal by whiteness (sums 6 and 7), the same with the pixels
// that differ from the overlay drawn without contours kept, the "over" composite (opaque
// replaces, alpha 128 over opaque, transparent leaves), the region limit.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora_projected/overlay_merge.hpp"

namespace {

namespace vr = velmora_render;
using velmora_projected::alpha_composite;
using velmora_projected::composite_pixel;
using velmora_projected::PixelBounds;
using velmora_projected::strip_overlay_background;

// A pixel is stripped when its three channels together fall short of 255 by 6 or less, whatever
// its alpha. 253, 253, 253 is short by 6 and goes; 252, 252, 254 is short by 7 and stays.
TEST(OverlayBackground, NearWhiteBecomesTransparentWhateverItsAlpha) {
  struct Case {
    vr::Rgba in;
    bool stripped;
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, true}, {{255, 255, 255, 0}, true},    {{253, 253, 253, 200}, true},  // sum 6
      {{249, 255, 255, 255}, true}, {{252, 252, 254, 255}, false},                                // sum 7
      {{248, 255, 255, 10}, false}, {{0, 0, 0, 255}, false},       {{10, 20, 30, 0}, false},
  };
  for (const auto& c : cases) {
    vr::Canvas image(1, 1, c.in);
    strip_overlay_background(image);
    // Stripping sets every channel to zero, colour included. Kept pixels stay exactly as they
    // were, even transparent ones.
    const vr::Rgba want = c.stripped ? vr::Rgba{0, 0, 0, 0} : c.in;
    EXPECT_EQ(image.pixel(0, 0), want) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << "," << int(c.in.a);
  }
}

// The second image is the overlay drawn without contours. Where any channel, alpha included,
// differs from it, the pixel is kept even if near white; where the two match, the whiteness rule
// alone decides.
TEST(OverlayBackground, PixelsTheContourLayerDrewAreKept) {
  struct Case {
    const char* what;
    vr::Rgba in;
    vr::Rgba without_contours;
    bool stripped;
  };
  const Case cases[] = {
      {"halo over the transparent background", {255, 255, 255, 248}, {0, 0, 0, 0}, false},
      {"halo over a near-white fill", {254, 254, 255, 255}, {250, 253, 255, 255}, false},
      {"only the alpha differs", {255, 255, 255, 200}, {255, 255, 255, 199}, false},
      {"white fill the contours left alone", {255, 255, 255, 255}, {255, 255, 255, 255}, true},
      {"background the contours left alone", {253, 253, 253, 0}, {253, 253, 253, 0}, true},
      {"coloured fill the contours left alone", {252, 252, 254, 255}, {252, 252, 254, 255}, false},
      {"line over a fill", {20, 20, 20, 255}, {200, 30, 40, 255}, false},
  };
  for (const auto& c : cases) {
    vr::Canvas image(1, 1, c.in);
    strip_overlay_background(image, vr::Canvas(1, 1, c.without_contours));
    const vr::Rgba want = c.stripped ? vr::Rgba{0, 0, 0, 0} : c.in;
    EXPECT_EQ(image.pixel(0, 0), want) << c.what;
  }
  // Images of different sizes: every pixel stripped by whiteness alone.
  vr::Canvas image(2, 1, {255, 255, 255, 248});
  // A reference of another size is ignored, so both near-white pixels, short by 0, are stripped
  // despite alpha 248.
  strip_overlay_background(image, vr::Canvas(1, 1, {0, 0, 0, 0}));
  EXPECT_EQ(image.pixel(0, 0), (vr::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(image.pixel(1, 0), (vr::Rgba{0, 0, 0, 0}));
}

TEST(OverlayComposite, OverOfNonPremultipliedColours) {
  EXPECT_EQ(composite_pixel({10, 20, 30, 255}, {200, 100, 50, 255}), (vr::Rgba{200, 100, 50, 255}));
  // A fully transparent overlay leaves the base untouched, including its alpha of 77.
  EXPECT_EQ(composite_pixel({10, 20, 30, 77}, {200, 100, 50, 0}), (vr::Rgba{10, 20, 30, 77}));
  // Alpha 128 over an opaque base: round((b / 255 (1 - 128/255) + o / 255 x 128/255) x 255).
  const vr::Rgba half = composite_pixel({0, 100, 255, 255}, {255, 0, 0, 128});
  // Worked: red gives 128, green gives 100 x 127 / 255 = 49.8, which rounds to 50, and blue gives
  // 127.
  const auto expect = [](double b, double o) {
    return static_cast<int>(std::round((b / 255 * (1 - 128.0 / 255) + o / 255 * 128.0 / 255) * 255));
  };
  EXPECT_EQ(half.r, expect(0, 255));
  EXPECT_EQ(half.g, expect(100, 0));
  EXPECT_EQ(half.b, expect(255, 0));
  // Over an opaque base the result stays opaque.
  EXPECT_EQ(half.a, 255);
  // Over a transparent base the overlay's colour and alpha stay.
  EXPECT_EQ(composite_pixel({0, 0, 0, 0}, {40, 50, 60, 128}), (vr::Rgba{40, 50, 60, 128}));
}

TEST(OverlayComposite, OnlyTheRegionBothImagesHaveIsMerged) {
  vr::Canvas base(4, 3, {1, 1, 1, 255});
  const vr::Canvas overlay(3, 4, {9, 9, 9, 255});
  // The bounds are cut to both images: x stops at the overlay's width 3 and y at the base's height
  // 3, so only x 1..2 and y 1..2 take the overlay.
  alpha_composite(base, overlay, PixelBounds{1, 1, 10, 10});
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1;
      EXPECT_EQ(base.pixel(x, y).r, inside ? 9 : 1) << x << "," << y;
    }
  }
}

}  // namespace
