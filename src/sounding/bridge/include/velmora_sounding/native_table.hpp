#pragma once
// The overlay's own parameter table, drawn over the bottom of the 2400 x 1800 sounding image
// (rows 1164 down): parcels with their entraining-CAPE columns, storm motions, lapse rates,
// shear and helicity, thermodynamics and composites, in three panels.
//
//   panel    x            content
//   left     10 - 1099    PARCELS; STORM MOTIONS and LAPSE RATES below it
//   middle   1130 - 1729  SHEAR / HELICITY
//   right    1750 - w-11  THERMODYNAMICS; COMPOSITES below it
//
// The drawing computes nothing meteorological: it places, formats and colours the numbers it is
// given (paint.hpp: palette, colour rules, number texts). Every number is a 64-bit float, NaN
// meaning missing, shown "--".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sondrel/constants.hpp"
#include "sondrel/render/param_table.hpp"
#include "velmora_render/canvas/canvas.hpp"

namespace velmora_sounding::native_table {

using sondrel::constants::kNaN;

// The parcel, shear and lapse-rate rows are the sondrel table's (the same quantities, drawn in
// another style). A parcel row named "Most-Unstable" is shown as "Most-Unstbl".
using ParcelRow = sondrel::render::param_table::ParcelRow;
using ShearRow = sondrel::render::param_table::ShearRow;
using LapseRateRow = sondrel::render::param_table::LapseRateRow;

// A storm motion with its row label.
struct StormMotionRow {
  std::string name;
  double dir = kNaN;        // degrees, from
  double speed_kts = kNaN;  // kt
};

struct TableData {
  std::vector<ParcelRow> parcels;
  std::vector<ShearRow> shear_rows;
  std::vector<LapseRateRow> lapse_rates;
  std::vector<StormMotionRow> storm_motions;
  // Thermodynamics.
  double pw_in = kNaN;             // in
  double mean_mixratio = kNaN;     // g/kg
  double sfc_rh = kNaN;            // %
  double low_rh = kNaN;            // %
  double mid_rh = kNaN;            // %
  double dgz_rh = kNaN;            // %
  double freezing_level_m = kNaN;  // m above ground
  double wet_bulb_zero_m = kNaN;   // m above ground
  double mu_mpl_m = kNaN;          // m above ground
  double theta_e_diff_3km = kNaN;  // K
  double lcl_temp_c = kNaN;        // degC
  double conv_t = kNaN;            // degC
  double max_t = kNaN;             // degC
  double k_index = kNaN;
  double total_totals = kNaN;
  double tei = kNaN;
  double tehi = kNaN;
  double tts = kNaN;
  // Composites.
  double vtp_mod = kNaN;
  double stp_cin = kNaN;
  double stp_fixed = kNaN;
  double scp = kNaN;
  double ship = kNaN;
  double dcp = kNaN;
  double wndg = kNaN;
  double dcape = kNaN;        // J/kg
  double downdraft_t = kNaN;  // degC
  double mmp = kNaN;
  double esp = kNaN;
  double sig_severe = kNaN;
  double lhp = kNaN;
  // Wind line: direction the wind comes from (degrees) and speed (kt).
  double wind_1km_dir = kNaN;
  double wind_1km_kts = kNaN;
  double wind_6km_dir = kNaN;
  double wind_6km_kts = kNaN;
};

// One row of a key column: the value's text, its label and the value's colour.
struct KeyEntry {
  std::string value;
  std::string_view label;
  std::uint32_t colour = 0;
};

// Paints the table's background and its six sections, in the order background and dividers,
// PARCELS, STORM MOTIONS, LAPSE RATES, SHEAR / HELICITY, THERMODYNAMICS, COMPOSITES. Never
// fails; pixels outside the canvas are skipped.
void draw_table(velmora_render::Canvas& canvas, const TableData& table);

// Two key columns from row y0, 34 pixels apart: left labels at x 1764 with values ending at
// 2009, right labels at x 2074 with values ending at 2349; values two pixels above their label.
void draw_key_columns(velmora_render::Canvas& canvas, std::int32_t y0, std::span<const KeyEntry> left,
                      std::span<const KeyEntry> right);

}  // namespace velmora_sounding::native_table
