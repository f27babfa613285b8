// The overlay over the sondrel image: the table's numbers, the title bar, then the panels and
// the table, and the PNG forms.
//
// The table's numbers are the sondrel table's own (sondrel/render/full_sounding.hpp,
// build_param_table, with the ECAPE summaries as its ECAPE cells), so both tables of the image
// show one number for one quantity; only the row names, the order of two lapse rates and MMP
// without a most-unstable CAPE differ.
#include "velmora_sounding/overlay.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "sondrel/render/full_sounding.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_sounding/paint.hpp"

namespace velmora_sounding::native_table {
namespace {

namespace compositor = sondrel::render::compositor;
using sondrel::profile::Profile;
using velmora_render::Canvas;

constexpr std::uint32_t kTitleBar = 0xff1f1612;
constexpr std::uint32_t kTitleRule = 0xff52423a;
// The title bar covers rows 0 to 43, with its rule on row 43.
constexpr std::int64_t kTitleHeight = 44;
constexpr float kTitleScale = kTextScale;
constexpr std::uint32_t kTitleStep = 3;

// The overlay's row names, in the sondrel table's row order.
constexpr std::array<const char*, 3> kParcelNames = {"Surface", "Mixed-Layer", "Most-Unstable"};
// Names are applied by position to sondrel's shear rows, so this order must follow sondrel's row
// order.
constexpr std::array<const char*, 8> kShearNames = {"Sfc-500m", "Sfc-1km", "Eff Inflow", "Sfc-3km",
                                                    "1km-3km",  "3km-6km", "Sfc-6km",    "Sfc-2km"};
constexpr std::array<const char*, 4> kMotionNames = {"Bunkers RM", "Bunkers LM", "Corfidi Down", "Corfidi Up"};
// The sondrel lapse-rate rows are SFC-LCL, 950-850, SFC-3km, 3-6km, 700-500, 850-500; the
// overlay shows 850-500 before 700-500.
struct LapseRow {
  const char* name;
  // Index into sondrel's lapse-rate rows, which lets the overlay choose its own row order.
  std::size_t sondrel_row;
};
// For example, the fifth overlay row "850-500 mb" reads sondrel row 5, and the sixth reads row 4.
constexpr std::array<LapseRow, 6> kLapseRows = {
    {{"Sfc-LCL", 0}, {"950-850 mb", 1}, {"Sfc-3km", 2}, {"3km-6km", 3}, {"850-500 mb", 5}, {"700-500 mb", 4}}};

// A summary as the parameter set's ECAPE cells (the same eight values in the same order).
compositor::EcapeCells cells_of(const EcapeParcelSummary& s) {
  return {{s.ecape, s.ncape, s.cape, s.cin, s.cape_0_3km, s.cape_0_6km, s.lfc_agl_m, s.el_agl_m}};
}

// Renames the first min(rows, N) rows by position. Extra rows keep sondrel's names, and unused
// names are ignored. The rows are taken by value, so the caller's data is unchanged.
template <class Row, std::size_t N>
std::vector<Row> renamed(std::vector<Row> rows, const std::array<const char*, N>& names) {
  for (std::size_t i = 0; i < rows.size() && i < N; ++i) rows[i].name = names[i];
  return rows;
}

}  // namespace

// Works on a copy of params whose surface, mixed-layer and most-unstable ECAPE cells are replaced
// by ecape[0], ecape[1] and ecape[2]. build_param_table then computes every other number as
// sondrel's own table does. The result is renamed, the lapse rows are reordered, and the scalar
// fields are copied one by one.
TableData build_table_data(const Profile& profile, const compositor::ComputedParams& params,
                           std::span<const EcapeParcelSummary, 3> ecape) {
  compositor::ComputedParams with_ecape = params;
  with_ecape.sb_ecape_cells = cells_of(ecape[0]);
  with_ecape.ml_ecape_cells = cells_of(ecape[1]);
  with_ecape.mu_ecape_cells = cells_of(ecape[2]);
  const auto d = compositor::build_param_table(profile, with_ecape);

  TableData t;
  t.parcels = renamed(d.parcels, kParcelNames);
  t.shear_rows = renamed(d.shear_rows, kShearNames);
  for (const LapseRow& row : kLapseRows)
    t.lapse_rates.push_back(
        {row.name, row.sondrel_row < d.lapse_rates.size() ? d.lapse_rates[row.sondrel_row].lapse_rate : kNaN});
  for (std::size_t i = 0; i < kMotionNames.size(); ++i)
    t.storm_motions.push_back({kMotionNames[i], d.storm_motions[i].dir, d.storm_motions[i].speed_kts});

  t.pw_in = d.pw_in;
  t.mean_mixratio = d.mean_mixratio;
  t.sfc_rh = d.sfc_rh;
  t.low_rh = d.low_rh;
  t.mid_rh = d.mid_rh;
  t.dgz_rh = d.dgz_rh;
  t.freezing_level_m = d.freezing_level_m;
  t.wet_bulb_zero_m = d.wet_bulb_zero_m;
  t.mu_mpl_m = d.mu_mpl_m;
  t.theta_e_diff_3km = d.theta_e_diff_3km;
  t.lcl_temp_c = d.lcl_temp_c;
  t.conv_t = d.conv_t;
  t.max_t = d.max_t;
  t.k_index = d.k_index;
  t.total_totals = d.total_totals;
  t.tei = d.tei;
  t.tehi = d.tehi;
  t.tts = d.tts;

  t.vtp_mod = d.vtp_mod;
  t.stp_cin = d.stp_cin;
  t.stp_fixed = d.stp_fixed;
  t.scp = d.scp;
  t.ship = d.ship;
  t.dcp = d.dcp;
  t.wndg = d.wndg;
  t.dcape = d.dcape;
  t.downdraft_t = d.downdraft_t;
  // Without a most-unstable CAPE the probability is unknown, not 0.
  t.mmp = std::isfinite(params.mu_parcel.cape) ? d.mmp : kNaN;
  t.esp = d.esp;
  // SigSvr and LHP are always NaN here; the composites section draws them in the muted colour.
  t.sig_severe = kNaN;
  t.lhp = kNaN;
  t.wind_1km_dir = d.wind_1km_dir;
  t.wind_1km_kts = d.wind_1km_kts;
  t.wind_6km_dir = d.wind_6km_dir;
  t.wind_6km_kts = d.wind_6km_kts;
  return t;
}

// Both parts are trimmed, and each non-empty one is appended after " - ". For example, station "
// ABC " with an empty time gives "velmora Sounding Analysis - ABC".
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
  // The profile's station coordinates are NaN when the metadata lacked them, because
  // to_sondrel_profile fills them that way.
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
  // A canvas smaller than the overlay size is left untouched; nothing at all is drawn on it.
  if (canvas.width < kOverlayWidth || canvas.height < kOverlayHeight) return;
  const TableData table = build_table_data(profile, params, ecape);
  // Title bar.
  const std::int64_t w = canvas.width;
  // The bar height is clamped to the canvas height. The rule is drawn only when row 43 exists.
  fill_rect(canvas, 0, 0, w - 1, std::min<std::int64_t>(canvas.height, kTitleHeight) - 1, kTitleBar);
  if (canvas.height >= kTitleHeight) fill_rect(canvas, 0, kTitleHeight - 1, w - 1, kTitleHeight - 1, kTitleRule);
  const std::string title = title_text(profile.station.station_id, profile.station.valid_time);
  const std::int64_t title_width = velmora_render::text::measure_text(title, kTitleStep, true, kTitleScale);
  // The title is centred horizontally: with a width of 2400 and a title 800 px wide, it starts at
  // x 800, 3 px from the top.
  velmora_render::text::draw_text_inner(canvas, title, static_cast<std::int32_t>((w - title_width) / 2), 3,
                                        velmora_render::Rgba::from_u32(palette::kValue), kTitleStep, true, kTitleScale);
  // Panels, then the table.
  const PanelInputs inputs = panel_inputs(profile, metadata);
  // The panels are drawn before the table, so the table's background and text are painted over
  // anything the panels put in its rows.
  draw_location_panel(canvas, inputs);
  draw_summary_panel(canvas, table, inputs);
  draw_table(canvas, table);
}

tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> encode_png(const Canvas& canvas) {
  // The image is encoded with sondrel's sounding PNG options. An encoder failure becomes an Image
  // error carrying the encoder's message.
  auto encoded = velmora_render::encode_rgba_png_profile_with_options(canvas, compositor::kSoundingPngOptions);
  if (!encoded) return tl::unexpected(SoundingBridgeError::image(std::string(encoded.error().message())));
  return std::move(encoded->bytes);
}

// Decodes the PNG, draws the overlay on it, and re-encodes it. A decode failure is returned as an
// Image error. An image too small for the overlay comes back re-encoded but otherwise unchanged,
// because draw_overlay returns early.
tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> replace_title_and_table(
    std::span<const std::uint8_t> png, const Profile& profile, const compositor::ComputedParams& params,
    std::span<const EcapeParcelSummary, 3> ecape, const bridge::SoundingMetadata& metadata) {
  auto canvas = velmora_render::decode_png_rgba8(png);
  if (!canvas) return tl::unexpected(SoundingBridgeError::image(std::move(canvas.error().text)));
  draw_overlay(*canvas, profile, params, ecape, metadata);
  return encode_png(*canvas);
}

}  // namespace velmora_sounding::native_table
