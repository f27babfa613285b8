#pragma once
// The colour of one pixel of every satellite image, as noexcept functions of the channel
// values at that pixel: the six RGB recipes, the sandwich colour, and the colours of a single
// band drawn on the native grid (grey reflectance, the infrared ramp). The composite maps and
// the native fixed-grid frames colour with these same functions.
//
// Conventions: channel values arrive as f32 (reflectance 0-1 for C01-C06, brightness
// temperature in kelvin for C07-C16) and are widened to f64 before any arithmetic, except the
// channel differences marked (f32), taken in f32 and then widened. Reflectances become percent
// (x 100), temperatures degrees Celsius (+ -273.15). byte(x) = round(255 x) with halves away
// from zero, clamped to 0-255; byte(x^g) raises the clamped value first. A pixel without the
// inputs its recipe needs is (0, 0, 0, 0), transparent; every other has alpha 255.
//
//   GeoColor      R = C02 %, B = C01 %, N = C03 %, G = 0.45 B + (0.1 N + 0.45 R);
//                 each byte(min(max(v / 100, 0), 1)^(1/2.2))
//   Fire temp.    byte(clamp(C07 C / 60)^2.5), byte(clamp(C06 % / 100)), byte(clamp(C05 % / 75))
//   AirMass       byte(clamp((C08 - C10 (f32) + 26.2) / 26.8)),
//                 byte(clamp((C12 - C13 (f32) + 43.2) / 49.900000000000006)),
//                 byte(clamp((-29.25 - C08 C) / 35.400000000000006))
//                 (the two divisors exactly as written, the f64 sums of the ranges' ends, not
//                 49.9 and 35.4)
//   Dust          byte(clamp((C15 - C13 (f32) + 6.7) / 9.3)), byte(clamp((C14 - C11 (f32) + 0.5) / 20.5)^0.4),
//                 byte(clamp((C13 C + 11.95) / 27.5))
//   Sandwich      the visible grey byte(clamp(C03 % / 95)) mixed with a pale ramp by the infrared
//                 fraction clamp((30 - C13 C) / 100) (sandwich_color)
//   Micro Combo   red byte(clamp((12 - C13 C) / 72)); green and blue blend a night pair
//                 (clamp((C15 - C13 (f32) + 5) / 17), clamp((30 - C07 C) / 75)) and a day pair
//                 (clamp(C02 % / 80), clamp(C05 % / 65)) by the day weight clamp(C02 % / 18)
// (EUMETSAT / CIRA RGB quick guides give the channel ranges these follow.)

#include <cstdint>

#include "velmora_render/canvas/color.hpp"

namespace velmora_satellite::rgb {

using velmora_render::Rgba;

inline constexpr Rgba kTransparentPixel{0, 0, 0, 0};
inline constexpr Rgba kNativeMissingPixel{0, 0, 0, 255};  // a native-grid pixel without a value

// round(255 x) halves away from zero, clamped to 0-255 (NaN gives 0).
std::uint8_t unit_byte(double x) noexcept;

Rgba geocolor_pixel(float c01, float c02, float c03) noexcept;
Rgba fire_temperature_pixel(float c05, float c06, float c07) noexcept;
Rgba airmass_pixel(float c08, float c10, float c12, float c13) noexcept;
Rgba dust_pixel(float c11, float c13, float c14, float c15) noexcept;
Rgba sandwich_pixel(float c03, float c13) noexcept;
Rgba micro_combo_pixel(float c02, float c05, float c07, float c13, float c15) noexcept;

// One sandwich pixel packed red in the lowest byte, then green, blue, alpha; 0 unless both
// inputs are valid. The ramp from the infrared fraction f (clamped to 0-1) runs in three
// segments (70,78,92) -> (135,105,78) -> (220,215,184) -> (235,250,255) broken at 0.33 and
// 0.66; the weight w = min(max(0.65 f, 0), 0.65) mixes it into the grey:
// round(grey (1 - w) + ramp w).
std::uint32_t sandwich_color(bool visible_valid, std::uint8_t visible_grey, bool infrared_valid,
                             double infrared_fraction) noexcept;
Rgba unpack_rgba(std::uint32_t packed) noexcept;

// The native infrared ramp: ten stops from 188 K (white) to 328 K (near black); at or below
// 188 K white, above 328 K (4, 4, 4); between stops each channel round(c_k + (c_k+1 - c_k) t)
// with the comparisons in f32. Opaque.
Rgba native_ir_ramp(float kelvin) noexcept;

// A band drawn on the native grid: opaque black without a finite value; grey
// byte(clamp(v, 0, 1)) for C01-C06; the infrared ramp for every other channel.
Rgba native_band_pixel(std::uint8_t channel, float value) noexcept;

}  // namespace velmora_satellite::rgb
