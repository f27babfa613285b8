/*
 * Checks the Rgba helpers: parsing colours from hex text, spacing colours evenly along a list of
 * stops, and packing a colour into one 32-bit word and back, the last at compile time.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "velmora_render/canvas/color.hpp"

namespace velmora_render {
namespace {

TEST(ColorHex, ReadsPairsAndIgnoresExtras) {
  struct Case {
    std::string_view text;
    Rgba want;
  };
  // Any number of leading '#' marks are skipped and digits read in either case. A pair that does
  // not parse gives 0 for its channel, digits after the sixth are dropped so alpha stays 255, and
  // '+f' still reads as 15.
  const Case cases[] = {
      {"#1e90ff", {30, 144, 255, 255}}, {"##1e90ff", {30, 144, 255, 255}}, {"1e90ff", {30, 144, 255, 255}},
      {"#1E90FF", {30, 144, 255, 255}}, {"#zz90ff", {0, 144, 255, 255}},   {"#1e90ff80", {30, 144, 255, 255}},
      {"#+f+f+f", {15, 15, 15, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rgba::from_hex(c.text), c.want) << c.text;
}

TEST(ColorLerp, EvenStopsRoundHalfAwayFromZero) {
  const std::array<Rgba, 2> bw{Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}};
  const auto three = lerp_rgba(bw, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], (Rgba{0, 0, 0, 255}));
  // The middle stop falls at 127.5 and rounds up to 128.
  EXPECT_EQ(three[1], (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(three[2], (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(lerp_rgba(bw, 1), (std::vector<Rgba>{{0, 0, 0, 255}}));
  EXPECT_TRUE(lerp_rgba(bw, 0).empty());
}

// Translucent palettes stay translucent: alpha is interpolated like the colour channels.
TEST(ColorLerp, AlphaIsInterpolated) {
  const std::array<Rgba, 1> one{Rgba{10, 20, 30, 128}};
  EXPECT_EQ(lerp_rgba(one, 4), (std::vector<Rgba>(4, Rgba{10, 20, 30, 128})));
  const std::array<Rgba, 2> two{Rgba{0, 0, 0, 128}, Rgba{255, 0, 0, 128}};
  const auto out = lerp_rgba(two, 2);
  EXPECT_EQ(out[0].a, 128);
  EXPECT_EQ(out[1].a, 128);
  const std::array<Rgba, 2> fade{Rgba{0, 0, 0, 0}, Rgba{0, 0, 0, 255}};
  EXPECT_EQ(lerp_rgba(fade, 3)[1].a, 128);
}

TEST(ColorWord, RedInTheLowByte) {
  constexpr Rgba c{1, 2, 3, 4};
  // Red goes in the lowest byte and alpha in the highest.
  static_assert(c.to_u32() == 0x04030201u);
  static_assert(Rgba::from_u32(0x04030201u) == c);
}

}  // namespace
}  // namespace velmora_render
