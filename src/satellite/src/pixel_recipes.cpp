/*
 * Turns calibrated ABI channel values into RGBA pixels. Reflectance channels arrive as fractions
 * and are scaled to percent, while infrared channels arrive in kelvin and are shifted to Celsius
 * or differenced. Each recipe maps its inputs onto 0..1 with fixed linear ranges, sometimes
 * applies a power curve, and rounds to bytes through unit_byte. Most recipes return a transparent
 * or missing pixel when an input they depend on is not finite. The sandwich recipe blends a
 * visible grey with a three-segment colour ramp and packs the result into one 32-bit word, and the
 * native ramp paints single bands.
 */
#include "velmora_satellite/pixel_recipes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "velmora_core/numeric.hpp"

namespace velmora_satellite::rgb {
namespace {

constexpr double kGeoColorGamma = 0.45454545454545453;  // 1 / 2.2
constexpr double kCelsiusOffset = -273.15;

double percent(float v) noexcept { return static_cast<double>(v) * 100.0; }
double celsius(float v) noexcept { return static_cast<double>(v) + kCelsiusOffset; }
// The difference of two channels taken in f32, then widened.
double diff_f32(float a, float b) noexcept { return static_cast<double>(a - b); }
double unit(double v) noexcept { return std::clamp(v, 0.0, 1.0); }
bool finite(double v) noexcept { return std::isfinite(v); }

Rgba opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return {r, g, b, 255}; }

// Rounds half away from zero, then clamps to 0..255, so 127.5 gives 128 and -3 gives 0.
std::uint8_t round_channel(double v) noexcept {
  return velmora_core::numeric::saturating_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

struct RampStop {
  float kelvin;
  std::array<std::uint8_t, 3> rgb;
};
constexpr std::array<RampStop, 10> kNativeIrRamp = {{
    {188.0f, {255, 255, 255}},
    {202.0f, {218, 239, 254}},
    {216.0f, {143, 204, 235}},
    {230.0f, {83, 146, 202}},
    {244.0f, {67, 91, 154}},
    {258.0f, {87, 76, 122}},
    {272.0f, {99, 95, 102}},
    {288.0f, {72, 72, 72}},
    {306.0f, {36, 36, 36}},
    {328.0f, {4, 4, 4}},
}};

struct SandwichSegment {
  double lo;
  double width;
  std::array<double, 3> start;
  std::array<double, 3> end;
};
constexpr std::array<SandwichSegment, 3> kSandwichRamp = {{
    {0.0, 0.33, {70, 78, 92}, {135, 105, 78}},
    {0.33, 0.33, {135, 105, 78}, {220, 215, 184}},
    {0.66, 0.34, {220, 215, 184}, {235, 250, 255}},
}};

}  // namespace

std::uint8_t unit_byte(double x) noexcept { return round_channel(255.0 * x); }

Rgba geocolor_pixel(float c01, float c02, float c03) noexcept {
  const double r = percent(c02);
  const double b = percent(c01);
  const double n = percent(c03);
  // Green is synthesized from blue, red and c03 in percent, so 20, 30 and 40 give 26.5; c03 is
  // checked only through g, which it feeds.
  const double g = 0.45 * b + (0.1 * n + 0.45 * r);
  if (!finite(r) || !finite(b) || !finite(g)) return kTransparentPixel;
  const auto gamma = [](double v) {
    return unit_byte(std::pow(std::min(std::max(v / 100.0, 0.0), 1.0), kGeoColorGamma));
  };
  return opaque(gamma(r), gamma(g), gamma(b));
}

Rgba fire_temperature_pixel(float c05, float c06, float c07) noexcept {
  const double t = celsius(c07);
  const double g = percent(c06);
  const double b = percent(c05);
  if (!finite(t) || !finite(g) || !finite(b)) return kTransparentPixel;
  // Red rises with the 2.5 power of heat up to 60 °C. For example, 303.15 K is 30 °C, 0.5^2.5 is
  // about 0.177, and red comes out as 45.
  return opaque(unit_byte(std::pow(unit(t / 60.0), 2.5)), unit_byte(unit(g / 100.0)), unit_byte(unit(b / 75.0)));
}

Rgba airmass_pixel(float c08, float c10, float c12, float c13) noexcept {
  const double d1 = diff_f32(c08, c10);
  const double d2 = diff_f32(c12, c13);
  const double t = celsius(c08);
  if (!finite(d1) || !finite(d2) || !finite(t)) return kTransparentPixel;
  // Each term maps a linear range onto 0..1. Red spans d1 from -26.2 to 0.6, and blue grows as c08
  // cools from -29.25 °C to -64.65 °C.
  return opaque(unit_byte(unit((d1 + 26.2) / 26.8)), unit_byte(unit((d2 + 43.2) / 49.900000000000006)),
                unit_byte(unit((-29.25 - t) / 35.400000000000006)));
}

Rgba dust_pixel(float c11, float c13, float c14, float c15) noexcept {
  const double d1 = diff_f32(c15, c13);
  const double d2 = diff_f32(c14, c11);
  const double t = celsius(c13);
  if (!finite(d1) || !finite(d2) || !finite(t)) return kTransparentPixel;
  return opaque(unit_byte(unit((d1 + 6.7) / 9.3)), unit_byte(std::pow(unit((d2 + 0.5) / 20.5), 0.4)),
                unit_byte(unit((t + 11.95) / 27.5)));
}

std::uint32_t sandwich_color(bool visible_valid, std::uint8_t visible_grey, bool infrared_valid,
                             double infrared_fraction) noexcept {
  if (!visible_valid || !infrared_valid) return 0;
  const double f = unit(infrared_fraction);
  // f below 0.33 uses the first segment, below 0.66 the second, and otherwise the third; t is f's
  // position inside the chosen segment.
  const SandwichSegment& seg = f < 0.33 ? kSandwichRamp[0] : (f < 0.66 ? kSandwichRamp[1] : kSandwichRamp[2]);
  const double t = (f - seg.lo) / seg.width;
  // The ramp's weight grows with the fraction to at most 0.65, and the rest goes to the visible
  // grey. For example, f 0.5 with grey 100 gives t about 0.515, w 0.325, a ramp red of 179 and an
  // output red of 126.
  const double w = std::min(std::max(0.65 * infrared_fraction, 0.0), 0.65);
  // Alpha sits in the top byte and red in the low byte; an invalid input returns 0, which is fully
  // transparent.
  std::uint32_t packed = 0xFF000000u;
  for (std::size_t i = 0; i < 3; ++i) {
    const double ramp = round_channel(seg.start[i] * (1.0 - t) + seg.end[i] * t);
    const std::uint8_t out = round_channel(visible_grey * (1.0 - w) + ramp * w);
    packed |= static_cast<std::uint32_t>(out) << (8 * i);
  }
  return packed;
}

Rgba unpack_rgba(std::uint32_t packed) noexcept {
  return {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>((packed >> 8) & 0xFF),
          static_cast<std::uint8_t>((packed >> 16) & 0xFF), static_cast<std::uint8_t>(packed >> 24)};
}

Rgba sandwich_pixel(float c03, float c13) noexcept {
  const double v = percent(c03);
  const double t = celsius(c13);
  const std::uint8_t grey = unit_byte(unit(v / 95.0));
  // Colder is higher: 30 °C gives 0, and -70 °C gives 1.
  const double f = unit((30.0 - t) / 100.0);
  return unpack_rgba(sandwich_color(finite(v), grey, finite(t), f));
}

Rgba micro_combo_pixel(float c02, float c05, float c07, float c13, float c15) noexcept {
  const double t13 = celsius(c13);
  if (!finite(t13)) return kTransparentPixel;
  const double vis = percent(c02);
  const double nir = percent(c05);
  // The day weight reaches 1 at 18% visible reflectance, so 9% blends night and day equally; a
  // missing visible value means all night.
  const double w = finite(vis) ? unit(vis / 18.0) : 0.0;
  const double day_green = finite(vis) ? unit(vis / 80.0) : 0.0;
  const double day_blue = finite(nir) ? unit(nir / 65.0) : 0.0;
  const double d = diff_f32(c15, c13);
  const double t7 = celsius(c07);
  const double night_green = finite(d) ? unit((d + 5.0) / 17.0) : 0.0;
  const double night_blue = finite(t7) ? unit((30.0 - t7) / 75.0) : 0.0;
  return opaque(unit_byte(unit((12.0 - t13) / 72.0)), unit_byte((1.0 - w) * night_green + w * day_green),
                unit_byte((1.0 - w) * night_blue + w * day_blue));
}

Rgba native_ir_ramp(float kelvin) noexcept {
  if (kelvin <= kNativeIrRamp.front().kelvin) return opaque(255, 255, 255);
  if (kelvin > kNativeIrRamp.back().kelvin) return opaque(4, 4, 4);
  std::size_t k = 0;
  while (k + 2 < kNativeIrRamp.size() && !(kelvin <= kNativeIrRamp[k + 1].kelvin)) ++k;
  const RampStop& lo = kNativeIrRamp[k];
  const RampStop& hi = kNativeIrRamp[k + 1];
  const double t = unit((static_cast<double>(kelvin) - lo.kelvin) / (static_cast<double>(hi.kelvin) - lo.kelvin));
  const auto channel = [t](std::uint8_t a, std::uint8_t b) {
    return round_channel(a + (static_cast<double>(b) - a) * t);
  };
  return opaque(channel(lo.rgb[0], hi.rgb[0]), channel(lo.rgb[1], hi.rgb[1]), channel(lo.rgb[2], hi.rgb[2]));
}

Rgba native_band_pixel(std::uint8_t channel, float value) noexcept {
  if (!std::isfinite(value)) return kNativeMissingPixel;
  // Channels 1 to 6 are drawn as grey from a 0..1 value, and every other channel goes through the
  // kelvin ramp.
  if (channel >= 1 && channel <= 6) {
    const std::uint8_t g = unit_byte(std::clamp(static_cast<double>(value), 0.0, 1.0));
    return opaque(g, g, g);
  }
  return native_ir_ramp(value);
}

}  // namespace velmora_satellite::rgb
