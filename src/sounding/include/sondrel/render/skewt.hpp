#pragma once
// The skew-T log-p panel of the sounding image: background lines, the temperature, dewpoint
// and wet-bulb traces, the mixed-layer, most-unstable and downdraft parcel traces with the
// mixed-layer parcel's buoyancy shaded, a column of wind barbs, the vertical-motion trace,
// height and effective-layer marks, axis labels, and a side column with a small hodograph and
// a box of the panel's own parameters (computed here from the profile, not from the image's
// parameter set).
//
// Geometry of a W x H panel: the plot spans x from 70 to 70 + pw and y from 28 (100 hPa) to
// 28 + ph (1050 hPa), with pw = floor(0.7 W) - 125 and ph = H - 66; the side column starts at
// x0 = floor(0.7 W). With L(p) = ln(1050 / p):
//   y(p)    = 28 + (1 - L(p) / ln 10.5) ph
//   x(T, p) = 70 + (T + 25 L(p) + 40) / 90 pw          (T in degC)
// Integer pixels are these values truncated toward zero (saturating, NaN giving 0).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sondrel/params/cape.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/render/canvas.hpp"

namespace sondrel::render::skewt {

// The panel's geometry for a W x H canvas.
struct Geometry {
  double pw = 0.0;  // plot width, pixels
  double ph = 0.0;  // plot height, pixels
  std::int32_t side_x = 0;

  static Geometry of(std::uint32_t width, std::uint32_t height) noexcept;
  double y(double p_hpa) const noexcept;
  double x(double t_c, double p_hpa) const noexcept;
  std::int32_t py(double p_hpa) const noexcept;
  std::int32_t px(double t_c, double p_hpa) const noexcept;
};

// The parameters the panel shows; every scalar 0 when its inputs are missing.
struct SkewTParams {
  std::optional<params::cape::ParcelResult> sb_parcel;
  std::optional<params::cape::ParcelResult> ml_parcel;
  std::optional<params::cape::ParcelResult> mu_parcel;
  params::cape::DcapeResult dcape_result;
  double sb_cape = 0.0;
  double sb_cin = 0.0;
  double ml_cape = 0.0;
  double ml_cin = 0.0;
  double mu_cape = 0.0;
  double mu_cin = 0.0;
  double lcl_height = 0.0;  // m, surface parcel
  double lfc_height = 0.0;
  double el_height = 0.0;
  double lapse_0_3km = 0.0;  // degC/km
  double lapse_3_6km = 0.0;
  double lapse_700_500 = 0.0;
  double shear_0_1km = 0.0;  // kt
  double shear_0_3km = 0.0;
  double shear_0_6km = 0.0;
  double pwat_mm = 0.0;
  double k_index_value = 0.0;
  double total_totals = 0.0;
  double dcape_value = 0.0;                        // J/kg
  std::pair<double, double> bunkers_rm{0.0, 0.0};  // (u, v) kt
  std::pair<double, double> bunkers_lm{0.0, 0.0};
  std::pair<double, double> mean_wind_0_6km{0.0, 0.0};
  double eff_inflow_bottom = 0.0;  // hPa
  double eff_inflow_top = 0.0;
};

// The panel's parameters, computed from the profile and its parcel profile.
SkewTParams compute_skewt_params(const profile::Profile& prof, const params::cape::Profile& parcel_profile);

// The whole panel: a width x height canvas's pixels (the layout of a Canvas).
std::vector<std::uint8_t> render_skewt(const profile::Profile& prof, std::uint32_t width, std::uint32_t height);
// The same, drawn onto a canvas the caller made (its size gives the panel's).
void draw_skewt(canvas::Canvas& canvas, const profile::Profile& prof);

// The temperature (dewpoint when `dewpoint`) trace: five anti-aliased lines -2 .. +2 pixels
// along each segment's normal, between consecutive levels within 100-1050 hPa.
void draw_profile_trace(canvas::Canvas& canvas, const profile::Profile& prof, bool dewpoint, std::uint32_t color,
                        const Geometry& g);
// A parcel trace as a thick dashed line (width 2, dashes `dash` on and `gap` off) over the
// first min(n, m) points of the pressure and temperature arrays.
void draw_parcel_trace(canvas::Canvas& canvas, std::span<const double> pres, std::span<const double> tmpc,
                       std::uint32_t color, const Geometry& g, double dash = 8.0, double gap = 5.0);
// A scale-2 label at x = 84 over a translucent box (the parcel-level labels).
void draw_text_with_bg_2x(canvas::Canvas& canvas, std::string_view text, std::int32_t y, std::uint32_t color);

}  // namespace sondrel::render::skewt
