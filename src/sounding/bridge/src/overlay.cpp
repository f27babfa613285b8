// The overlay over the sondrel image: the table's numbers, the title bar, then the panels and
// the table, and the PNG forms.
//
// The layer values (lapse rates between heights, shear rows, the dendritic-growth-zone
// humidity, the LCL and downdraft temperatures) and the composites WNDG, DCP, ESP and MMP are
// the sondrel table's own (sondrel/render/table_values.hpp), so both tables of the image show
// one number for one quantity.
#include "velmora_sounding/overlay.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "sondrel/params/indices.hpp"
#include "sondrel/render/full_sounding.hpp"
#include "sondrel/render/table_values.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/color.hpp"
#include "velmora_render/png.hpp"
#include "velmora_render/text.hpp"
#include "velmora_sounding/paint.hpp"

namespace velmora_sounding::native_table {
namespace {

namespace compositor = sondrel::render::compositor;
using sondrel::profile::Profile;
using velmora_render::Canvas;

constexpr std::uint32_t kTitleBar = 0xff1f1612;
constexpr std::uint32_t kTitleRule = 0xff52423a;
constexpr std::int64_t kTitleHeight = 44;
constexpr float kTitleScale = kTextScale;
constexpr std::uint32_t kTitleStep = 3;

double value_or_nan(const std::optional<double>& value) { return value.value_or(kNaN); }

double finite_or_nan(double value) { return std::isfinite(value) ? value : kNaN; }

// The parcel's own value, or the summary's undiluted one when the parcel has none.
double parcel_or_summary(double parcel, double summary) { return std::isfinite(parcel) ? parcel : summary; }

ParcelRow parcel_row(std::string name, const sondrel::params::cape::ParcelResult& parcel,
                     const EcapeParcelSummary& summary) {
  ParcelRow row;
  row.name = std::move(name);
  row.ecape = finite_or_nan(summary.ecape);
  row.ncape = finite_or_nan(summary.ncape);
  row.cape = parcel_or_summary(parcel.cape, summary.cape);
  row.cinh = parcel_or_summary(parcel.cin, summary.cin);
  row.cape_3km = parcel_or_summary(parcel.cape_0_3km, summary.cape_0_3km);
  row.cape_6km = parcel_or_summary(parcel.cape_0_6km, summary.cape_0_6km);
  row.lcl_m = parcel.lcl_hght;
  row.lfc_m = parcel.lfc_hght;
  row.el_m = parcel.el_hght;
  return row;
}

StormMotionRow motion_row(std::string name, std::pair<double, double> uv) {
  const auto [dir, speed] = compositor::motion_direction_speed(uv);
  return {std::move(name), dir, speed};
}

// The height (m AGL) of a pressure, NaN when the pressure or the interpolation is not finite.
double agl_of_pressure(const Profile& profile, double p, double z_sfc) {
  if (!std::isfinite(p)) return kNaN;
  const double z = profile.interp_by_pressure(profile.hght, p);
  return std::isfinite(z) ? z - z_sfc : kNaN;
}

}  // namespace

TableData build_table_data(const Profile& profile, const compositor::ComputedParams& params,
                           std::span<const EcapeParcelSummary, 3> ecape) {
  TableData t;
  const std::size_t sfc = profile.sfc_index;
  const bool has_sfc = sfc < profile.size();
  const double z_sfc = has_sfc ? profile.hght[sfc] : kNaN;
  const double p_sfc = has_sfc ? profile.pres[sfc] : kNaN;
  const auto p_at = [&](double h) { return compositor::pres_at_agl(profile, h); };

  t.parcels = {parcel_row("Surface", params.sb_parcel, ecape[0]), parcel_row("Mixed-Layer", params.ml_parcel, ecape[1]),
               parcel_row("Most-Unstable", params.mu_parcel, ecape[2])};

  const double p500 = p_at(500.0), p1k = p_at(1000.0), p2k = p_at(2000.0), p3k = p_at(3000.0), p6k = p_at(6000.0);
  const double p_eb = params.eff_inflow.first, p_et = params.eff_inflow.second;
  const double h_eb = agl_of_pressure(profile, p_eb, z_sfc), h_et = agl_of_pressure(profile, p_et, z_sfc);
  t.shear_rows = {
      compositor::shear_row(profile, params, "Sfc-500m", p_sfc, p500, 0.0, 500.0),
      compositor::shear_row(profile, params, "Sfc-1km", p_sfc, p1k, 0.0, 1000.0),
      compositor::shear_row(profile, params, "Eff Inflow", p_eb, p_et, h_eb, h_et),
      compositor::shear_row(profile, params, "Sfc-3km", p_sfc, p3k, 0.0, 3000.0),
      compositor::shear_row(profile, params, "1km-3km", p1k, p3k, 1000.0, 3000.0),
      compositor::shear_row(profile, params, "3km-6km", p3k, p6k, 3000.0, 6000.0),
      compositor::shear_row(profile, params, "Sfc-6km", p_sfc, p6k, 0.0, 6000.0),
      compositor::shear_row(profile, params, "Sfc-2km", p_sfc, p2k, 0.0, 2000.0),
  };

  const double lr03 = compositor::lapse_rate_0_3km(profile, params);
  const double lr36 = compositor::lapse_rate_3_6km(profile, params);
  const double lr_950_850 = value_or_nan(sondrel::params::indices::lapse_rate(profile, true, 950.0, 850.0));
  t.lapse_rates = {
      {"Sfc-LCL", compositor::sfc_lcl_lapse_rate(profile, params)},
      {"950-850 mb", lr_950_850},
      {"Sfc-3km", lr03},
      {"3km-6km", lr36},
      {"850-500 mb", value_or_nan(params.lapse_850_500)},
      {"700-500 mb", value_or_nan(params.lapse_700_500)},
  };
  t.storm_motions = {
      motion_row("Bunkers RM", params.bunkers_right),
      motion_row("Bunkers LM", params.bunkers_left),
      motion_row("Corfidi Down", params.corfidi_downshear),
      motion_row("Corfidi Up", params.corfidi_upshear),
  };

  t.pw_in = value_or_nan(params.precip_water);
  t.mean_mixratio = value_or_nan(params.mean_mixratio);
  t.sfc_rh = sfc < profile.relh.size() ? profile.relh[sfc] : kNaN;
  t.low_rh = value_or_nan(params.low_rh);
  t.mid_rh = value_or_nan(params.mid_rh);
  t.dgz_rh = compositor::dgz_rh(profile);
  t.freezing_level_m = value_or_nan(params.frz_lvl_agl);
  t.wet_bulb_zero_m = value_or_nan(params.wbz_agl);
  t.mu_mpl_m = params.mu_parcel.mpl_hght;
  t.theta_e_diff_3km = value_or_nan(params.thetae_diff);
  t.tei = t.theta_e_diff_3km;
  t.lcl_temp_c = compositor::lcl_temperature(profile);
  t.conv_t = value_or_nan(params.conv_t);
  t.max_t = value_or_nan(params.max_t);
  t.k_index = value_or_nan(params.k_index);
  t.total_totals = value_or_nan(params.total_totals);
  t.tehi = value_or_nan(params.tehi);
  t.tts = value_or_nan(params.tts);

  t.vtp_mod = value_or_nan(params.vtp_mod);
  t.stp_cin = value_or_nan(params.stp_cin);
  t.stp_fixed = value_or_nan(params.stp_fixed);
  t.scp = value_or_nan(params.scp);
  t.ship = value_or_nan(params.ship);
  t.dcp = compositor::dcp(params);
  t.wndg = compositor::wndg(profile, params, lr03);
  t.esp = compositor::esp(params, lr03);
  // Without a most-unstable CAPE the probability is unknown, not 0.
  t.mmp = std::isfinite(params.mu_parcel.cape) ? compositor::mmp(profile, params) : kNaN;
  t.dcape = params.downdraft.dcape;
  t.downdraft_t = compositor::downdraft_temperature(params);
  t.wind_1km_dir = params.wind_1km.first;
  t.wind_1km_kts = params.wind_1km.second;
  t.wind_6km_dir = params.wind_6km.first;
  t.wind_6km_kts = params.wind_6km.second;
  return t;
}

std::string title_text(std::string_view station_id, std::string_view valid_time) {
  const std::string_view s = velmora_core::text::trim(station_id);
  const std::string_view t = velmora_core::text::trim(valid_time);
  std::string title = "velmora Sounding Analysis";
  for (const std::string_view part : {s, t}) {
    if (part.empty()) continue;
    title += " - ";
    title += part;
  }
  return title;
}

PanelInputs panel_inputs(const Profile& profile, const bridge::SoundingMetadata& metadata) {
  PanelInputs in;
  in.station_latitude = profile.station.latitude;
  in.station_longitude = profile.station.longitude;
  in.latitude_deg = metadata.latitude_deg;
  in.longitude_deg = metadata.longitude_deg;
  in.sample_method = metadata.sample_method;
  in.box_radius_lat_deg = metadata.box_radius_lat_deg;
  in.box_radius_lon_deg = metadata.box_radius_lon_deg;
  return in;
}

void draw_overlay(Canvas& canvas, const Profile& profile, const compositor::ComputedParams& params,
                  std::span<const EcapeParcelSummary, 3> ecape, const bridge::SoundingMetadata& metadata) {
  if (canvas.width < kOverlayWidth || canvas.height < kOverlayHeight) return;
  const TableData table = build_table_data(profile, params, ecape);
  // Title bar.
  const std::int64_t w = canvas.width;
  fill_rect(canvas, 0, 0, w - 1, std::min<std::int64_t>(canvas.height, kTitleHeight) - 1, kTitleBar);
  if (canvas.height >= kTitleHeight) fill_rect(canvas, 0, kTitleHeight - 1, w - 1, kTitleHeight - 1, kTitleRule);
  const std::string title = title_text(profile.station.station_id, profile.station.valid_time);
  const std::int64_t title_width = velmora_render::text::measure_text(title, kTitleStep, true, kTitleScale);
  velmora_render::text::draw_text_inner(canvas, title, static_cast<std::int32_t>((w - title_width) / 2), 3,
                                        velmora_render::Rgba::from_u32(palette::kValue), kTitleStep, true, kTitleScale);
  // Panels, then the table.
  const PanelInputs inputs = panel_inputs(profile, metadata);
  draw_location_panel(canvas, inputs);
  draw_summary_panel(canvas, table, inputs);
  draw_table(canvas, table);
}

tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> encode_png(const Canvas& canvas) {
  auto encoded = velmora_render::encode_rgba_png_profile_with_options(canvas, compositor::kSoundingPngOptions);
  if (!encoded) return tl::unexpected(SoundingBridgeError::image(std::string(encoded.error().message())));
  return std::move(encoded->bytes);
}

tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> replace_title_and_table(
    std::span<const std::uint8_t> png, const Profile& profile, const compositor::ComputedParams& params,
    std::span<const EcapeParcelSummary, 3> ecape, const bridge::SoundingMetadata& metadata) {
  auto canvas = velmora_render::decode_png_rgba8(png);
  if (!canvas) return tl::unexpected(SoundingBridgeError::image(std::move(canvas.error().text)));
  draw_overlay(*canvas, profile, params, ecape, metadata);
  return encode_png(*canvas);
}

}  // namespace velmora_sounding::native_table
