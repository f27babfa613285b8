// The overlay's parameter table. Positions are pixels of the 2400 x 1800 image; each section
// states its own from its heading down.
#include "velmora_sounding/native_table.hpp"

#include <algorithm>
#include <array>

#include "velmora_sounding/paint.hpp"

namespace velmora_sounding::native_table {
namespace {

using velmora_render::Canvas;

constexpr std::int64_t kTableTop = 1164;     // first row of the table (its rule)
constexpr std::int64_t kPanelTop = 1174;     // first row of the three panels
// This bound is exclusive, so the panels fill rows 1174 through 1789.
constexpr std::int64_t kPanelBottom = 1790;  // panels end above this row
constexpr std::int64_t kImageBottom = 1800;  // the table's background ends above this row
// Dividers run from row 1178 to row 1785 inclusive, slightly inside the panels' vertical span.
constexpr std::int64_t kDividerTop = 1178;
constexpr std::int64_t kDividerBottom = 1785;

// A section heading with the slate rule under it.
void heading(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, std::int64_t rule_y,
             std::int64_t rule_x1) {
  // The heading is drawn at (x, y) and its rule runs from x to rule_x1 on row rule_y. For example,
  // PARCELS gets a rule on row 1228 from x 20 to 1080.
  draw_text(canvas, text, x, y, kHeadingStep, palette::kLabel);
  hrule(canvas, rule_y, x, rule_x1, palette::kSlate);
}

// A column heading with its unit line (empty units draw nothing).
struct ColumnHead {
  std::string_view title;
  std::string_view unit;
  // Titles, units and the values drawn under them are all right-aligned to this x, which keeps
  // each column flush.
  std::int32_t edge;  // right edge
};

// The title and unit lines share the same right edge as the values below them. Units use the
// smaller kUnitStep and the muted colour.
void column_heads(Canvas& canvas, std::span<const ColumnHead> heads, std::int32_t title_y, std::int32_t unit_y) {
  for (const ColumnHead& head : heads) {
    draw_text_right(canvas, head.title, head.edge, title_y, kTextStep, palette::kLabel);
    if (!head.unit.empty()) draw_text_right(canvas, head.unit, head.edge, unit_y, kUnitStep, palette::kMuted);
  }
}

// Every fill is clamped to the canvas. On a 2400 x 1800 canvas this gives: background on rows 1164
// to 1799; the rule on row 1164; panels on rows 1174 to 1789 at x 10 to 1099, 1130 to 1729 and
// 1750 to 2389; and dividers at x 1119 and 1739, in the gaps between the panels.
void background(Canvas& canvas) {
  const std::int64_t w = canvas.width;
  const std::int64_t h = canvas.height;
  fill_rect(canvas, 0, kTableTop, w - 1, std::min(h, kImageBottom) - 1, palette::kTableBackground);
  // The slate rule is drawn only when row 1164 exists on the canvas.
  if (h > kTableTop) fill_rect(canvas, 0, kTableTop, w - 1, kTableTop, palette::kSlate);
  const std::int64_t panel_end = std::min(h, kPanelBottom);
  if (panel_end > kPanelTop) {
    fill_rect(canvas, 10, kPanelTop, std::min<std::int64_t>(w, 1100) - 1, panel_end - 1, palette::kPanel);
    fill_rect(canvas, 1130, kPanelTop, std::min<std::int64_t>(w, 1730) - 1, panel_end - 1, palette::kPanel);
    fill_rect(canvas, 1750, kPanelTop, w - 11, panel_end - 1, palette::kPanel);
  }
  // The divider end is clamped to the last row, so a shorter canvas gets shorter dividers.
  const std::int64_t divider_end = std::min(h - 1, kDividerBottom);
  for (const std::int64_t x : {std::int64_t{1119}, std::int64_t{1739}})
    if (w > x) fill_rect(canvas, x, kDividerTop, x, divider_end, palette::kDarkSlate);
}

// ---- PARCELS -------------------------------------------------------------------------------

constexpr std::array<ColumnHead, 9> kParcelHeads = {{
    {"ECAPE", "J/kg", 182},
    {"NCAPE", "", 282},
    {"CAPE", "J/kg", 374},
    {"3CAPE", "J/kg", 468},
    {"6CAPE", "J/kg", 562},
    {"CINH", "J/kg", 650},
    {"LCL", "m", 744},
    {"LFC", "m", 846},
    {"EL", "m", 948},
}};

std::string_view shown_parcel_name(const std::string& name) {
  // Only the exact name "Most-Unstable" is shortened. The returned view points into the row's own
  // string, so it is valid while the table is.
  return name == "Most-Unstable" ? std::string_view("Most-Unstbl") : std::string_view(name);
}

// Parcel rows start at y 1296 and advance 48 px, so three parcels land at 1296, 1344 and 1392.
// ECAPE, CAPE and CINH are coloured by their rules, and NCAPE keeps two decimals.
void parcels(Canvas& canvas, const TableData& table) {
  heading(canvas, "PARCELS", 20, 1184, 1228, 1080);
  draw_text(canvas, "PCL", 20, 1238, kTextStep, palette::kLabel);
  column_heads(canvas, kParcelHeads, 1238, 1264);
  hrule(canvas, 1284, 20, 1050, palette::kDarkSlate);
  std::int32_t y = 1296;
  for (const ParcelRow& row : table.parcels) {
    draw_text(canvas, shown_parcel_name(row.name), 20, y, kTextStep, palette::kValue);
    const struct {
      double value;
      int decimals;
      std::uint32_t colour;
    } cells[] = {
        {row.ecape, 0, rule_colour(ColourRule::Cape, row.ecape)},
        {row.ncape, 2, palette::kValue},
        {row.cape, 0, rule_colour(ColourRule::Cape, row.cape)},
        {row.cape_3km, 0, palette::kValue},
        {row.cape_6km, 0, palette::kValue},
        {row.cinh, 0, rule_colour(ColourRule::Cin, row.cinh)},
        {row.lcl_m, 0, palette::kValue},
        {row.lfc_m, 0, palette::kValue},
        {row.el_m, 0, palette::kValue},
    };
    // Cell c is paired with head c by position, so the cells array must list exactly the nine
    // values in kParcelHeads order.
    for (std::size_t c = 0; c < kParcelHeads.size(); ++c)
      draw_text_right(canvas, fmt_number(cells[c].value, cells[c].decimals), kParcelHeads[c].edge, y, kTextStep,
                      cells[c].colour);
    y += 48;
  }
}

// ---- STORM MOTIONS and LAPSE RATES ---------------------------------------------------------

void storm_motions(Canvas& canvas, const TableData& table) {
  // Rows advance 46 px from y 1504, and values sit 2 px higher, right-aligned at x 340. With four
  // motions, y ends at 1688, so the 1 km wind label lands at 1696 and the 6 km wind label at 1742.
  heading(canvas, "STORM MOTIONS", 20, 1448, 1492, 390);
  std::int32_t y = 1504;
  for (const StormMotionRow& row : table.storm_motions) {
    draw_text(canvas, row.name, 20, y, kTextStep, palette::kLabel);
    draw_text_right(canvas, fmt_pair(row.dir, row.speed_kts), 340, y - 2, kTextStep, palette::kValue);
    y += 46;
  }
  draw_text(canvas, "1km wind", 20, y + 8, kTextStep, palette::kLabel);
  draw_text_right(canvas, fmt_pair(table.wind_1km_dir, table.wind_1km_kts), 340, y + 6, kTextStep, palette::kGreen);
  draw_text(canvas, "6km wind", 20, y + 54, kTextStep, palette::kLabel);
  draw_text_right(canvas, fmt_pair(table.wind_6km_dir, table.wind_6km_kts), 340, y + 52, kTextStep, palette::kGreen);
}

// Lapse rates use the same 46 px rows in the middle of the first panel. Each value carries a "
// C/km" suffix and a lapse-rule colour; six rows end at y 1734.
void lapse_rates(Canvas& canvas, const TableData& table) {
  heading(canvas, "LAPSE RATES", 450, 1448, 1492, 1050);
  std::int32_t y = 1504;
  for (const LapseRateRow& row : table.lapse_rates) {
    draw_text(canvas, row.name, 450, y, kTextStep, palette::kLabel);
    draw_text_right(canvas, fmt_number(row.lapse_rate, 1) + " C/km", 710, y - 2, kTextStep,
                    rule_colour(ColourRule::Lapse, row.lapse_rate));
    y += 46;
  }
}

// ---- SHEAR / HELICITY ----------------------------------------------------------------------

constexpr std::array<ColumnHead, 5> kShearHeads = {{
    {"EHI", "", 1334},
    {"SRH", "m2/s2", 1414},
    {"Shear", "kt", 1494},
    {"Mean", "kt", 1574},
    {"SRWind", "deg/kt", 1684},
}};

// Shear rows start at y 1294 and advance 48 px, with the layer name drawn 2 px below its values.
// Eight rows end at y 1630. SRH and shear are coloured by their rules.
void shear(Canvas& canvas, const TableData& table) {
  heading(canvas, "SHEAR / HELICITY", 1144, 1184, 1228, 1704);
  draw_text(canvas, "Layer", 1144, 1238, kTextStep, palette::kLabel);
  column_heads(canvas, kShearHeads, 1238, 1264);
  hrule(canvas, 1284, 1144, 1704, palette::kDarkSlate);
  std::int32_t y = 1294;
  for (const ShearRow& row : table.shear_rows) {
    draw_text(canvas, row.name, 1144, y + 2, kTextStep, palette::kValue);
    const struct {
      std::string text;
      std::uint32_t colour;
    } cells[] = {
        {fmt_number(row.ehi, 1), palette::kValue},
        {fmt_number(row.srh, 0), rule_colour(ColourRule::Srh, row.srh)},
        {fmt_number(row.shear_kts, 0), rule_colour(ColourRule::Shear, row.shear_kts)},
        {fmt_number(row.mean_wind_kts, 0), palette::kValue},
        {fmt_pair(row.sr_wind_dir, row.sr_wind_kts), palette::kValue},
    };
    // As in parcels, cell c is paired with kShearHeads[c] by position.
    for (std::size_t c = 0; c < kShearHeads.size(); ++c)
      draw_text_right(canvas, cells[c].text, kShearHeads[c].edge, y, kTextStep, cells[c].colour);
    y += 48;
  }
}

// ---- THERMODYNAMICS and COMPOSITES ---------------------------------------------------------

void thermodynamics(Canvas& canvas, const TableData& t) {
  // Nine rows at 34 px from y 1238 end at y 1510, which is above the COMPOSITES heading at 1542.
  heading(canvas, "THERMODYNAMICS", 1764, 1184, 1228, 2374);
  const KeyEntry left[] = {
      {fmt_unit(t.pw_in, "in", 2), "PWAT", palette::kValue},
      {fmt_unit(t.mean_mixratio, "g/kg", 1), "Mean MixR", palette::kGreen},
      {fmt_unit(t.sfc_rh, "%", 0), "Sfc RH", palette::kValue},
      {fmt_unit(t.low_rh, "%", 0), "Low RH", palette::kValue},
      {fmt_unit(t.mid_rh, "%", 0), "Mid RH", palette::kValue},
      {fmt_unit(t.dgz_rh, "%", 0), "DGZ RH", palette::kValue},
      {fmt_unit(t.freezing_level_m, "m", 0), "Freezing", palette::kValue},
      {fmt_unit(t.wet_bulb_zero_m, "m", 0), "WB Zero", palette::kGreen},
      {fmt_unit(t.mu_mpl_m, "m", 0), "MU MPL", palette::kValue},
  };
  const KeyEntry right[] = {
      {fmt_unit(t.theta_e_diff_3km, "K", 0), "3km Theta", palette::kValue},
      {fmt_unit(t.lcl_temp_c, "C", 1), "LCL Temp", palette::kValue},
      {fmt_unit(t.conv_t, "C", 1), "ConvT", palette::kValue},
      {fmt_unit(t.max_t, "C", 1), "MaxT", palette::kValue},
      {fmt_number(t.k_index, 1), "K Index", palette::kValue},
      {fmt_number(t.total_totals, 1), "TotTots", palette::kValue},
      {fmt_number(t.tei, 1), "TEI", palette::kValue},
      {fmt_number(t.tehi, 1), "TEHI", rule_colour(ColourRule::Index421, t.tehi)},
      {fmt_number(t.tts, 1), "TTS", rule_colour(ColourRule::Index421, t.tts)},
  };
  // Each KeyEntry is listed as value text, label, colour, and is drawn as a label with its value
  // to the right.
  draw_key_columns(canvas, 1238, left, right);
}

void composites(Canvas& canvas, const TableData& t) {
  heading(canvas, "COMPOSITES", 1764, 1542, 1586, 2374);
  const KeyEntry left[] = {
      {fmt_number(t.stp_cin, 1), "STP cin", rule_colour(ColourRule::Index421, t.stp_cin)},
      {fmt_number(t.stp_fixed, 1), "STP fixed", rule_colour(ColourRule::Index421, t.stp_fixed)},
      {fmt_number(t.scp, 1), "Supercell", rule_colour(ColourRule::Index841, t.scp)},
      {fmt_number(t.ship, 1), "SHIP", rule_colour(ColourRule::Ship, t.ship)},
      {fmt_number(t.dcp, 1), "DCP", palette::kValue},
      {fmt_number(t.wndg, 1), "WNDG", palette::kValue},
  };
  // The seventh row lands at y 1800, below the last row of an 1800-pixel image.
  const KeyEntry right[] = {
      {fmt_number(t.vtp_mod, 1), "VTP mod", rule_colour(ColourRule::Index421, t.vtp_mod)},
      {fmt_unit(t.dcape, "J/kg", 0), "DCAPE", palette::kValue},
      {fmt_unit(t.downdraft_t, "C", 1), "DownT", palette::kValue},
      {fmt_number(t.mmp, 2), "MMP", palette::kValue},
      {fmt_number(t.esp, 1), "ESP", palette::kValue},
      {fmt_number(t.sig_severe, 0), "SigSvr", palette::kMuted},
      {fmt_number(t.lhp, 1), "LHP", palette::kMuted},
  };
  // The rows start below the COMPOSITES rule on row 1586.
  draw_key_columns(canvas, 1596, left, right);
}

}  // namespace

// Draws as many rows as the longer list has; the shorter side leaves its cells blank. Labels start
// at x 1764 and 2074, and values are right-aligned at x 2009 and 2349, 2 px higher. Rows step 34
// px. These fixed x positions place every key column in the third panel.
void draw_key_columns(Canvas& canvas, std::int32_t y0, std::span<const KeyEntry> left,
                      std::span<const KeyEntry> right) {
  const std::size_t rows = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int32_t y = y0 + 34 * static_cast<std::int32_t>(i);
    if (i < left.size()) {
      draw_text(canvas, left[i].label, 1764, y, kTextStep, palette::kLabel);
      draw_text_right(canvas, left[i].value, 2009, y - 2, kTextStep, left[i].colour);
    }
    if (i < right.size()) {
      draw_text(canvas, right[i].label, 2074, y, kTextStep, palette::kLabel);
      draw_text_right(canvas, right[i].value, 2349, y - 2, kTextStep, right[i].colour);
    }
  }
}

void draw_table(Canvas& canvas, const TableData& table) {
  // The background is painted first so that each section's text and rules land on top of it.
  background(canvas);
  parcels(canvas, table);
  storm_motions(canvas, table);
  lapse_rates(canvas, table);
  shear(canvas, table);
  thermodynamics(canvas, table);
  composites(canvas, table);
}

}  // namespace velmora_sounding::native_table
