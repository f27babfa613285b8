#pragma once
// The parameter table under the sounding image: parcels, storm motions, layer shear and
// helicity, lapse rates, indices and composites in three columns of fixed-width bitmap text
// (12 x 20 pixel cells, 2 x 2 pixel dots, no anti-aliasing, no blending).
//
// It computes nothing: every number arrives in ParamTableData and is only formatted, coloured
// and placed. A number is missing when it is not finite or lies within 1 of -9999 and shows
// "M". Colours are 0xAABBGGRR words, all opaque.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sondrel/constants.hpp"

namespace sondrel::render::param_table {

using constants::kNaN;

struct ParcelRow {
  std::string name;
  double ecape = kNaN;     // J/kg
  double ncape = kNaN;     // dimensionless
  double cape = kNaN;      // J/kg
  double cape_3km = kNaN;  // J/kg
  double cape_6km = kNaN;  // J/kg
  double cinh = kNaN;      // J/kg
  double lcl_m = kNaN;     // m above ground
  double lfc_m = kNaN;
  double el_m = kNaN;
};

struct ShearRow {
  std::string name;
  double ehi = kNaN;
  double srh = kNaN;            // m2/s2
  double shear_kts = kNaN;      // kt
  double mean_wind_kts = kNaN;  // kt
  double sr_wind_dir = kNaN;    // degrees, from
  double sr_wind_kts = kNaN;    // kt
};

struct LapseRateRow {
  std::string name;
  double lapse_rate = kNaN;  // degC/km
};

struct StormMotionRow {
  double dir = kNaN;        // degrees, the direction the motion comes from
  double speed_kts = kNaN;  // kt
};

struct ParamTableData {
  std::vector<ParcelRow> parcels;
  std::vector<ShearRow> shear_rows;
  std::vector<LapseRateRow> lapse_rates;
  // Right mover, left mover, Corfidi downshear, Corfidi upshear.
  std::array<StormMotionRow, 4> storm_motions;
  // Indices.
  double pw_in = kNaN;
  double mean_mixratio = kNaN;
  double sfc_rh = kNaN;
  double low_rh = kNaN;
  double mid_rh = kNaN;
  double dgz_rh = kNaN;
  double freezing_level_m = kNaN;
  double wet_bulb_zero_m = kNaN;
  double mu_mpl_m = kNaN;
  double theta_e_diff_3km = kNaN;
  double lcl_temp_c = kNaN;
  double cape_0_3km = kNaN;
  double k_index = kNaN;
  double total_totals = kNaN;
  double tei = kNaN;
  double tehi = kNaN;
  double tts = kNaN;
  double conv_t = kNaN;
  double max_t = kNaN;
  double dcape = kNaN;
  double downdraft_t = kNaN;
  double mmp = kNaN;
  double sig_severe = kNaN;
  double esp = kNaN;
  double wndg = kNaN;
  // Composites.
  double stp_cin = kNaN;
  double stp_fixed = kNaN;
  double ship = kNaN;
  double scp = kNaN;
  double vtp_mod = kNaN;
  double dcp = kNaN;
  double lhp = kNaN;
  double brn_shear = kNaN;
  // Wind line.
  double wind_1km_dir = kNaN;
  double wind_1km_kts = kNaN;
  double wind_6km_dir = kNaN;
  double wind_6km_kts = kNaN;
};

// A width x height pixel buffer, pixel (x, y) at byte 4 (y width + x), bytes r, g, b, a.
struct PixelBuf {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Opaque black.
  PixelBuf(std::uint32_t width, std::uint32_t height);

  // The colour of pixel (x, y), which must lie inside.
  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const noexcept;
  // Rows y and y + 1 from min(x0, x1) to max(x0, x1), the right end clipped to the buffer.
  void hline_thick(std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t colour) noexcept;
  // The text byte by byte in 12 x 20 cells from (x, y); returns x + 12 x byte count.
  std::int64_t draw_str(std::string_view text, std::int64_t x, std::int64_t y, std::uint32_t colour) noexcept;
};

// The six pixel-pair rows (bits 7 .. 2 the columns from the left) of a byte's glyph, ten rows;
// bytes without a glyph give a solid block.
std::array<std::uint8_t, 10> table_glyph(std::uint8_t byte) noexcept;

// A number as a value cell of n characters: fixed-point with `decimals` decimals, or "M" when
// missing; cut to its first n bytes when longer than n - 1, else padded on the left.
std::string value_cell(double value, int decimals, std::size_t n);
// A row name cut to n bytes (when longer than n - 1) or padded on the right to n characters.
std::string name_cell(std::string_view name, std::size_t n);

// The table drawn into a new width x height buffer (the image uses 2400 x 636).
PixelBuf render_sized(const ParamTableData& data, std::uint32_t width, std::uint32_t height);

}  // namespace sondrel::render::param_table
