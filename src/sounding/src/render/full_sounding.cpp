// The full sounding image: panels composited into one 2400 x 1800 canvas, the parameter table's
// numbers gathered from the parameter set and the profile, and the PNG.
#include "sondrel/render/full_sounding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "sondrel/params/indices.hpp"
#include "sondrel/render/canvas.hpp"
#include "sondrel/render/hodograph.hpp"
#include "sondrel/render/panels.hpp"
#include "sondrel/render/skewt.hpp"
#include "sondrel/render/table_values.hpp"

namespace sondrel::render::compositor {
namespace {

using canvas::Canvas;
using constants::kNaN;
namespace pt = param_table;

// Regions of the image.
constexpr std::uint32_t kTitleHeight = 44;
// With the 44-row title bar, the skew-T fills the left 1680 columns down to the table, and the
// side column's 720 columns hold the hodograph above the slinky.
constexpr std::uint32_t kSkewTWidth = 1680;
constexpr std::uint32_t kSkewTHeight = 1120;
constexpr std::uint32_t kSideWidth = 720;
constexpr std::uint32_t kHodographHeight = 600;
constexpr std::uint32_t kSlinkyHeight = 520;
// Derived bounds: the table spans rows 1164 to the image bottom (636 rows), and the slinky starts
// at row 644, directly under the 600-row hodograph.
constexpr std::uint32_t kTableTop = kTitleHeight + kSkewTHeight;       // 1164
constexpr std::uint32_t kTableHeight = kImageHeight - kTableTop;       // 636
constexpr std::uint32_t kSlinkyTop = kTitleHeight + kHodographHeight;  // 644
// The side column must exactly fill the width beside the skew-T, and its two panels must stack to
// the skew-T's height, so that the table starts where every upper panel ends.
static_assert(kSkewTWidth + kSideWidth == kImageWidth && kHodographHeight + kSlinkyHeight == kSkewTHeight);

// These are written byte by byte by set_pixel: the low byte goes to a pixel's first channel and
// the top byte to its fourth.
constexpr std::uint32_t kTitleBar = 0xff321e1e;
constexpr std::uint32_t kTitleText = 0xffe6e6e6;
constexpr std::uint32_t kSeparator = 0xff463232;

// Infinities and empty optionals both become NaN, so the table receives one marker for a missing
// value.
double finite_or_nan(double v) { return std::isfinite(v) ? v : kNaN; }
double finite_or_nan(const std::optional<double>& v) { return v ? finite_or_nan(*v) : kNaN; }

// Blends an RGBA panel over the image at (X, Y): image (1 - a) + panel a per channel, a the
// panel's alpha / 255; the image pixel ends opaque. The panels are opaque, so this copies.
void composite(Canvas& image, const std::vector<std::uint8_t>& panel, std::uint32_t pw, std::uint32_t ph,
               std::uint32_t X, std::uint32_t Y) {
  // Both loops stop at the image edge, so a panel placed near the right or bottom is clipped. The
  // panel buffer must hold at least pw * ph * 4 bytes.
  for (std::uint32_t y = 0; y < ph && Y + y < image.height; ++y) {
    for (std::uint32_t x = 0; x < pw && X + x < image.width; ++x) {
      const std::size_t s = (static_cast<std::size_t>(y) * pw + x) * 4;
      const std::size_t d = (static_cast<std::size_t>(Y + y) * image.width + X + x) * 4;
      const float a = static_cast<float>(panel[s + 3]) / 255.0f;
      for (std::size_t c = 0; c < 3; ++c) {
        // The blend truncates rather than rounds: at alpha 128 (a ≈ 0.502), image 0 and panel 200
        // give 100.4, which is stored as 100.
        const float v = static_cast<float>(image.pixels[d + c]) * (1.0f - a) + static_cast<float>(panel[s + c]) * a;
        image.pixels[d + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
      image.pixels[d + 3] = 255;
    }
  }
}

// There is no bounds check, so x must be below the width and y below the height. Byte c of the
// pixel takes bits 8c to 8c+7 of the colour.
void set_pixel(Canvas& image, std::uint32_t x, std::uint32_t y, std::uint32_t colour) {
  const std::size_t o = (static_cast<std::size_t>(y) * image.width + x) * 4;
  for (std::size_t c = 0; c < 4; ++c) image.pixels[o + c] = static_cast<std::uint8_t>(colour >> (8 * c));
}

// Storm-relative winds (h AGL, u - su, v - sv) at the surface parcel's trace pressures.
std::vector<std::array<double, 3>> slinky_points(const profile::Profile& prof, const ComputedParams& params) {
  // The result is empty when the right-mover motion is not finite, because no storm-relative wind
  // can be formed.
  std::vector<std::array<double, 3>> out;
  const auto [su, sv] = params.bunkers_right;
  if (!std::isfinite(su) || !std::isfinite(sv)) return out;
  // Heights are made AGL against the surface sample. Trace pressures that are non-positive, NaN,
  // below ground or without finite winds are skipped, so the output keeps the trace's order but
  // may have gaps.
  const double zs = prof.hght[prof.sfc_index];
  for (const double p : params.sb_parcel.trace_pres) {
    if (!std::isfinite(p) || !(p > 0.0)) continue;
    const double z = prof.interp_by_pressure(prof.hght, p);
    if (!std::isfinite(z)) continue;
    const double h = z - zs;
    if (h < 0.0) continue;
    const double u = prof.interp_by_pressure(prof.u, p);
    const double v = prof.interp_by_pressure(prof.v, p);
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    out.push_back({h, u - su, v - sv});
  }
  return out;
}

// ECAPE and NCAPE come only from the cells (indices 0 and 1). CAPE, CIN and the 0-3 km and 0-6 km
// CAPE prefer the parcel's own value and fall back to cells 2 to 5. For example, a parcel CAPE of
// NaN with a cell 2 of 1500 yields 1500.
pt::ParcelRow parcel_row(std::string name, const params::cape::ParcelResult& parcel, const EcapeCells& cells) {
  const auto& c = cells.values;
  auto either = [](double own, double cell) { return std::isfinite(own) ? own : finite_or_nan(cell); };
  pt::ParcelRow row;
  row.name = std::move(name);
  row.ecape = finite_or_nan(c[0]);
  row.ncape = finite_or_nan(c[1]);
  row.cape = either(parcel.cape, c[2]);
  row.cinh = either(parcel.cin, c[3]);
  row.cape_3km = either(parcel.cape_0_3km, c[4]);
  row.cape_6km = either(parcel.cape_0_6km, c[5]);
  row.lcl_m = finite_or_nan(parcel.lcl_hght);
  row.lfc_m = finite_or_nan(parcel.lfc_hght);
  row.el_m = finite_or_nan(parcel.el_hght);
  return row;
}

}  // namespace

std::string image_title(const profile::StationInfo& station) {
  std::string title = "velmora Sounding Analysis";
  // The station suffix is added when either field is set; both fields are still joined with a
  // space, so an empty one leaves a blank.
  if (!station.station_id.empty() || !station.valid_time.empty())
    title += " - " + station.station_id + " " + station.valid_time;
  return title;
}

pt::ParamTableData build_param_table(const profile::Profile& prof, const ComputedParams& params) {
  pt::ParamTableData d;
  const std::size_t s = prof.sfc_index;
  const double zs = prof.hght[s];
  const double ps = prof.pres[s];
  auto p_at = [&](double h) { return pres_at_agl(prof, h); };

  // The row order SFC, ML, MU is the order the table shows.
  d.parcels.push_back(parcel_row("SFC", params.sb_parcel, params.sb_ecape_cells));
  d.parcels.push_back(parcel_row("ML", params.ml_parcel, params.ml_ecape_cells));
  d.parcels.push_back(parcel_row("MU", params.mu_parcel, params.mu_ecape_cells));

  // The effective inflow layer is the only layer given as pressures; its AGL heights come from
  // interpolating height at those pressures and subtracting the surface height.
  const auto [eb, et] = params.eff_inflow;
  const struct {
    const char* name;
    double pbot, ptop, hbot, htop;
  } layers[] = {
      {"SFC-500m", ps, p_at(500.0), 0.0, 500.0},
      {"SFC-1km", ps, p_at(1000.0), 0.0, 1000.0},
      {"Eff Inflow", eb, et, prof.interp_by_pressure(prof.hght, eb) - zs, prof.interp_by_pressure(prof.hght, et) - zs},
      {"SFC-3km", ps, p_at(3000.0), 0.0, 3000.0},
      {"1km-3km", p_at(1000.0), p_at(3000.0), 1000.0, 3000.0},
      {"3km-6km", p_at(3000.0), p_at(6000.0), 3000.0, 6000.0},
      {"SFC-6km", ps, p_at(6000.0), 0.0, 6000.0},
      {"SFC-2km", ps, p_at(2000.0), 0.0, 2000.0},
  };
  for (const auto& l : layers) d.shear_rows.push_back(shear_row(prof, params, l.name, l.pbot, l.ptop, l.hbot, l.htop));

  const double lr03 = lapse_rate_0_3km(prof, params);
  const auto lr_950_850 = params::indices::lapse_rate(prof, true, 950.0, 850.0);
  d.lapse_rates = {
      {"SFC-LCL", sfc_lcl_lapse_rate(prof, params)},
      {"950-850", finite_or_nan(lr_950_850)},
      {"SFC-3km", lr03},
      {"3-6km", lapse_rate_3_6km(prof, params)},
      {"700-500", finite_or_nan(params.lapse_700_500)},
      {"850-500", finite_or_nan(params.lapse_850_500)},
  };

  // The index order is right mover, left mover, Corfidi downshear, Corfidi upshear. The table's
  // storm_motions slots follow this order.
  const std::pair<double, double> motions[4] = {params.bunkers_right, params.bunkers_left, params.corfidi_downshear,
                                                params.corfidi_upshear};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [dir, speed] = motion_direction_speed(motions[i]);
    d.storm_motions[i] = {dir, speed};
  }

  d.pw_in = finite_or_nan(params.precip_water);
  d.mean_mixratio = finite_or_nan(params.mean_mixratio);
  // relh may be shorter than the profile, so the surface humidity is read only when the surface
  // index is inside it.
  d.sfc_rh = s < prof.relh.size() ? finite_or_nan(prof.relh[s]) : kNaN;
  d.low_rh = finite_or_nan(params.low_rh);
  d.mid_rh = finite_or_nan(params.mid_rh);
  d.dgz_rh = dgz_rh(prof);
  d.freezing_level_m = finite_or_nan(params.frz_lvl_agl);
  d.wet_bulb_zero_m = finite_or_nan(params.wbz_agl);
  d.mu_mpl_m = finite_or_nan(params.mu_parcel.mpl_hght);
  d.theta_e_diff_3km = finite_or_nan(params.thetae_diff);
  // The TEI field reuses the 3 km theta-e difference.
  d.tei = d.theta_e_diff_3km;
  d.lcl_temp_c = finite_or_nan(lcl_temperature(prof));
  d.cape_0_3km = finite_or_nan(params.sb_parcel.cape_0_3km);
  d.k_index = finite_or_nan(params.k_index);
  d.total_totals = finite_or_nan(params.total_totals);
  d.tehi = finite_or_nan(params.tehi);
  d.tts = finite_or_nan(params.tts);
  d.conv_t = finite_or_nan(params.conv_t);
  d.max_t = finite_or_nan(params.max_t);
  d.dcape = finite_or_nan(params.downdraft.dcape);
  d.downdraft_t = finite_or_nan(downdraft_temperature(params));
  d.mmp = mmp(prof, params);
  d.esp = esp(params, lr03);
  d.wndg = wndg(prof, params, lr03);

  d.stp_cin = finite_or_nan(params.stp_cin);
  d.stp_fixed = finite_or_nan(params.stp_fixed);
  d.ship = finite_or_nan(params.ship);
  d.scp = finite_or_nan(params.scp);
  d.vtp_mod = finite_or_nan(params.vtp_mod);
  d.dcp = dcp(params);

  d.wind_1km_dir = finite_or_nan(params.wind_1km.first);
  d.wind_1km_kts = finite_or_nan(params.wind_1km.second);
  d.wind_6km_dir = finite_or_nan(params.wind_6km.first);
  d.wind_6km_kts = finite_or_nan(params.wind_6km.second);
  return d;
}

// The order of drawing matters. The title bar and title come first; then the skew-T, hodograph,
// slinky and table are placed into their regions; the separators are drawn last so that no panel
// covers them.
velmora_render::Canvas compose_full_sounding(const profile::Profile& prof, const ComputedParams& params) {
  Canvas image(kImageWidth, kImageHeight);
  for (std::uint32_t y = 0; y < kTitleHeight; ++y)
    for (std::uint32_t x = 0; x < kImageWidth; ++x) set_pixel(image, x, y, kTitleBar);

  const std::string title = image_title(prof.station);
  // The title is centred on column 1200: a 400-pixel title starts at x = 1000.
  const auto tw = static_cast<std::int32_t>(canvas::text_width_scaled(title, 1));
  image.draw_text_scaled(title, static_cast<std::int32_t>(kImageWidth / 2) - tw / 2, 12, kTitleText, 1);

  {
    Canvas skew(kSkewTWidth, kSkewTHeight);
    skewt::draw_skewt(skew, prof);
    composite(image, skew.pixels, kSkewTWidth, kSkewTHeight, 0, kTitleHeight);
  }
  // The hodograph panel is drawn only when its data builds; if Bunkers, Corfidi or mean-wind
  // computation fails, its region is left undrawn.
  if (const auto data = hodograph::hodograph_data_from_profile(prof)) {
    Canvas hodo(kSideWidth, kHodographHeight);
    hodograph::draw_hodograph(hodo, *data, 0, 0, kSideWidth, kHodographHeight);
    composite(image, hodo.pixels, kSideWidth, kHodographHeight, kSkewTWidth, kTitleHeight);
  }
  const auto points = slinky_points(prof, params);
  // The slinky is drawn straight onto the image at its region instead of through a separate panel
  // canvas.
  panels::draw_storm_slinky(image, points, std::nullopt, kSkewTWidth, kSlinkyTop, kSideWidth, kSlinkyHeight);
  {
    // The table is rendered at the full image width and at the height left below the skew-T, so
    // its buffer matches the region it is composited into.
    const pt::PixelBuf table = pt::render_sized(build_param_table(prof, params), kImageWidth, kTableHeight);
    composite(image, table.pixels, table.width, table.height, 0, kTableTop);
  }

  // The separators are a full-width line on row 1164, a vertical line on column 1680 from the
  // title bar down to the table, and a line on row 644 across the side column, between the
  // hodograph and the slinky.
  for (std::uint32_t x = 0; x < kImageWidth; ++x) set_pixel(image, x, kTableTop, kSeparator);
  for (std::uint32_t y = kTitleHeight; y < kTableTop; ++y) set_pixel(image, kSkewTWidth, y, kSeparator);
  for (std::uint32_t x = kSkewTWidth; x < kImageWidth; ++x) set_pixel(image, x, kSlinkyTop, kSeparator);
  return std::move(image).into_image();
}

tl::expected<std::vector<std::uint8_t>, velmora_render::PngEncodeError> render_full_sounding(
    const profile::Profile& prof, const ComputedParams& params) {
  const velmora_render::Canvas image = compose_full_sounding(prof, params);
  // An encoding error is passed on unchanged; on success only the PNG bytes are returned.
  auto png = velmora_render::encode_rgba_png_profile_with_options(image, kSoundingPngOptions);
  if (!png) return tl::unexpected(png.error());
  return std::move(png->bytes);
}

}  // namespace sondrel::render::compositor
