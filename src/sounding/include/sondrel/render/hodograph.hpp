#pragma once
// The hodograph panel of the sounding image ("Hodograph (kts)") and the data behind it: the
// wind every 100 m above ground, the Bunkers and Corfidi motions, the 0-6 km mean wind, three
// storm-relative layer winds, the critical angle and the 0-3 km turning of the wind.
//
// Units: heights m above ground level (AGL); winds (u towards east, v towards north) kt;
// directions degrees the wind comes from; pixels with y growing downwards.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "sondrel/error.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/render/canvas.hpp"

namespace sondrel::render::hodograph {

using Vector = std::pair<double, double>;  // (u, v) kt

struct SRWindLayer {
  std::string label;      // "0-2 KM SR", "4-6 KM SR" or "8-10 KM SR"
  Vector wind{0.0, 0.0};  // the layer's mean wind minus the right mover, kt
};

struct HodographData {
  std::vector<std::array<double, 3>> points;  // (height AGL m, u kt, v kt), 0 .. 14000 m every 100 m
  std::string rm_label;                       // "{dir/speed} RM"
  Vector rm{0.0, 0.0};
  std::string lm_label;  // "{dir/speed} LM"
  Vector lm{0.0, 0.0};
  std::string mw_label;  // "MW={dir/speed}"
  Vector mw{0.0, 0.0};   // 0-6 km plain mean wind; (0, 0) when 6 km AGL lies above the profile
  std::string up_label;  // "UP={dir/speed}"
  Vector upshear{0.0, 0.0};
  std::string dn_label;  // "DN={dir/speed}"
  Vector downshear{0.0, 0.0};
  std::vector<SRWindLayer> sr_layers;  // at most three: 0-2, 4-6, 8-10 km
  double critical_angle_deg = 0.0;     // 0 when it cannot be computed
  double turning_0_3km = 0.0;          // degrees in -180 .. 180; 0 when either end is missing
};

// Where a hodograph panel of w x h pixels at (x, y) puts its plot: plot height ck = max(h - 38,
// 90), centre (x + w / 2, y + ck / 2 + 32), the 80-kt ring's radius r80 = max(min(ck, w - 16) /
// 2, 38) - 8 and k = r80 / 80 pixels per knot; a wind (u, v) lies at (cx + u k, cy - v k).
struct HodographFrame {
  std::int32_t ck = 0;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  std::int32_t r80 = 0;
  double k = 0.0;
  static HodographFrame of(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) noexcept;
};

// The temperature-advection line for a 0-3 km turning (degrees): veering above 0.5 is warm
// advection, backing below -0.5 cold, anything else (NaN too) neutral; with its colour.
std::pair<std::string_view, std::uint32_t> temperature_advection(double turning_deg) noexcept;
// The critical angle's colour: highlighted from 80 to 120 degrees inclusive.
std::uint32_t critical_angle_colour(double angle_deg) noexcept;

// "{:03.0}/{:.0}" of a vector's direction and speed: "270/10" for 10 kt from the west, "000/0"
// for a calm (speed below 0.01).
std::string direction_speed_text(Vector uv);

// The panel's data; the error of the Bunkers motion, the Corfidi vectors or the 0-6 km mean
// wind, tried in that order.
tl::expected<HodographData, winds::ParamError> hodograph_data_from_profile(const profile::Profile& prof);

// The panel in the rectangle (x, y, w, h) of the canvas.
void draw_hodograph(canvas::Canvas& canvas, const HodographData& data, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h);

// A scale-1 label over a translucent box of rows y - 2 .. y + 15.
void draw_text_with_bg(canvas::Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y,
                       std::uint32_t color);

}  // namespace sondrel::render::hodograph
