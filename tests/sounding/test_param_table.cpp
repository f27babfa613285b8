// The parameter table: its cells and texts, its font, the layout of its sections and its colour
// ladders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "sondrel/render/param_table.hpp"

namespace {

namespace pt = sondrel::render::param_table;

constexpr std::uint32_t kCyan = 0xffffff00;
constexpr std::uint32_t kWhite = 0xffffffff;
constexpr std::uint32_t kGrey = 0xff6e6e6e;
constexpr std::uint32_t kDarkGrey = 0xff505050;
constexpr std::uint32_t kGreen = 0xff00ff00;
constexpr std::uint32_t kYellow = 0xff00ffff;
constexpr std::uint32_t kOrange = 0xff00a5ff;
constexpr std::uint32_t kRed = 0xff5050ff;
constexpr std::uint32_t kBlack = 0xff000000;

// The colours drawn in a rectangle (both ends included), black left out.
std::set<std::uint32_t> colours_in(const pt::PixelBuf& b, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                   std::uint32_t y1) {
  std::set<std::uint32_t> out;
  for (std::uint32_t y = y0; y <= y1 && y < b.height; ++y)
    for (std::uint32_t x = x0; x <= x1 && x < b.width; ++x)
      if (b.pixel(x, y) != kBlack) out.insert(b.pixel(x, y));
  return out;
}

TEST(ParamTable, ValueCells) {
  const struct {
    double value;
    int decimals;
    std::size_t n;
    const char* want;
  } cases[] = {
      {5769.2, 0, 5, " 5769"},     {std::nan(""), 0, 5, "    M"}, {-9999.0, 0, 5, "    M"},
      {-9999.5, 1, 5, "    M"},    {-9998.1, 0, 5, "    M"},   // within 1 of the marker
      {-9997.0, 0, 5, "-9997"},                                // 2 away: a number
      {INFINITY, 1, 7, "      M"}, {123456.0, 0, 5, "12345"},  // longer than the cell: its first five characters
      {12345.6, 1, 5, "12345"},                                // five integer digits, no point
      {1234.5, 1, 5, "1234."},                                 // six characters cut to five
      {-0.4, 0, 5, "   -0"},                                   // a negative value rounding to zero keeps its sign
      {0.996, 2, 7, "   1.00"},    {1999.6, 0, 5, " 2000"},
  };
  for (const auto& tc : cases) EXPECT_EQ(pt::value_cell(tc.value, tc.decimals, tc.n), tc.want) << tc.value;
}

TEST(ParamTable, NameCells) {
  const struct {
    const char* name;
    std::size_t n;
    const char* want;
  } cases[] = {
      {"SFC", 7, "SFC    "},       {"Surface", 7, "Surface"},           {"Most-Unstable", 7, "Most-Un"},
      {"ML-CAPE-X", 7, "ML-CAPE"}, {"Eff Inflow", 13, "Eff Inflow   "}, {"", 3, "   "},
  };
  for (const auto& tc : cases) EXPECT_EQ(pt::name_cell(tc.name, tc.n), tc.want) << tc.name;
}

TEST(ParamTable, Font) {
  using Rows = std::array<std::uint8_t, 10>;
  const Rows solid{0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c};
  const Rows ring{0x10, 0x28, 0x10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pt::table_glyph('0'), (Rows{0x00, 0x38, 0x44, 0x4c, 0x54, 0x64, 0x44, 0x38, 0x00, 0x00}));
  EXPECT_EQ(pt::table_glyph('y'), (Rows{0x00, 0x00, 0x00, 0x44, 0x44, 0x3c, 0x04, 0x04, 0x38, 0x00}));
  EXPECT_EQ(pt::table_glyph(' '), Rows{});
  EXPECT_EQ(pt::table_glyph('@'), ring);
  EXPECT_EQ(pt::table_glyph(0xB0), ring);
  // The UTF-8 degree sign: a solid block for 0xC2, the ring for 0xB0.
  EXPECT_EQ(pt::table_glyph(0xC2), solid);
  for (const std::uint8_t b : {'!', '"', '$', '\'', ';', '?', '\\', '`', '{', '}', '\x01', '\x7f', '\xaf', '\xb1'})
    EXPECT_EQ(pt::table_glyph(b), solid) << static_cast<int>(b);
}

TEST(ParamTable, DrawStrCellsAndClipping) {
  pt::PixelBuf b(40, 30);
  EXPECT_EQ(b.draw_str("", 5, 5, kWhite), 5);
  EXPECT_EQ(b.draw_str("1", 0, 0, kWhite), 12);
  // '1' row 1 is 0x10: column 3, a 2 x 2 block at (6, 2).
  EXPECT_EQ(b.pixel(6, 2), kWhite);
  EXPECT_EQ(b.pixel(7, 3), kWhite);
  EXPECT_EQ(b.pixel(5, 2), kBlack);
  // Past the right and bottom edges: clipped, the advance still counted.
  EXPECT_EQ(b.draw_str("MMMM", 20, 20, kWhite), 68);
  b.hline_thick(50, 30, 10, kGrey);  // right end clipped at 39
  EXPECT_EQ(b.pixel(39, 10), kGrey);
  EXPECT_EQ(b.pixel(30, 11), kGrey);
  EXPECT_EQ(b.pixel(29, 10), kBlack);
  b.hline_thick(45, 60, 12, kGrey);  // starts beyond the buffer: nothing
  EXPECT_EQ(b.pixel(39, 12), kBlack);
}

pt::ParamTableData rows_of(std::size_t parcels, std::size_t shear) {
  pt::ParamTableData d;
  for (std::size_t i = 0; i < parcels; ++i) d.parcels.push_back({"SFC"});
  for (std::size_t i = 0; i < shear; ++i) d.shear_rows.push_back({"SFC-1km"});
  d.lapse_rates = {{"SFC-LCL", 8.5}, {"950-850", 6.8}, {"SFC-3km", 6.6},
                   {"3-6km", 8.6},   {"700-500", 8.8}, {"850-500", 7.8}};
  return d;
}

TEST(ParamTable, SectionsMoveWithTheirRows) {
  const struct {
    std::size_t parcels, shear;
    std::uint32_t motions_title, lapse_title;
  } cases[] = {{0, 0, 93, 93}, {3, 8, 165, 285}, {1, 2, 117, 141}};
  for (const auto& tc : cases) {
    const pt::PixelBuf b = pt::render_sized(rows_of(tc.parcels, tc.shear), 2400, 636);
    // Each title's thick rule lies 24 rows under the title.
    EXPECT_EQ(b.pixel(16, tc.motions_title + 24), kGrey) << tc.parcels;
    EXPECT_EQ(b.pixel(16, tc.motions_title + 25), kGrey) << tc.parcels;
    EXPECT_EQ(b.pixel(16, tc.motions_title + 23), kBlack) << tc.parcels;
    EXPECT_EQ(b.pixel(792, tc.lapse_title + 24), kGrey) << tc.shear;
    // "Bunkers R" ('B' row 1 = 0x78: columns 1-4) on the first motion row, 55 below the title.
    EXPECT_EQ(b.pixel(18, tc.motions_title + 55 + 2), kWhite) << tc.parcels;
    // The wind line, 155 under the title, in green ('1' row 1: column 3).
    EXPECT_EQ(b.pixel(22, tc.motions_title + 155 + 2), kGreen) << tc.parcels;
    // The first lapse-rate row, 28 under its title ('S' row 1 = 0x38: columns 2-4).
    EXPECT_EQ(b.pixel(792 + 4, tc.lapse_title + 28 + 2), kWhite) << tc.shear;
  }
  // Three parcel rows: the motion rows at 220, 244, 268 and 292 and the wind line at 320.
  const pt::PixelBuf b = pt::render_sized(rows_of(3, 8), 2400, 636);
  // ('B' and 'C' both set column 2 of row 1.)
  for (std::uint32_t y : {220u, 244u, 268u, 292u}) EXPECT_EQ(b.pixel(20, y + 2), kWhite) << y;
  EXPECT_EQ(b.pixel(22, 322), kGreen);
  // Eight shear rows: the six lapse-rate rows at 313 .. 433.
  for (std::uint32_t y = 313; y <= 433; y += 24) EXPECT_EQ(b.pixel(796, y + 2), kWhite) << y;
}

TEST(ParamTable, ColumnsAndSeparators) {
  const pt::PixelBuf b = pt::render_sized(rows_of(3, 8), 2400, 636);
  for (std::uint32_t y : {0u, 300u, 635u}) {
    EXPECT_EQ(b.pixel(782, y), kDarkGrey) << y;
    EXPECT_EQ(b.pixel(1574, y), kDarkGrey) << y;
  }
  EXPECT_EQ(b.pixel(16 + 2, 6), kBlack);  // 'P' row 0 is empty
  EXPECT_EQ(b.pixel(16 + 2, 6 + 1), kBlack);
  EXPECT_EQ(b.pixel(16 + 2, 6 + 2), kCyan);  // 'P' row 1 = 0x78: columns 1-4
  EXPECT_EQ(b.pixel(16 + 3, 6 + 3), kCyan);
  // Thin rules under the units, one pixel high.
  EXPECT_EQ(b.pixel(100, 82), kDarkGrey);
  EXPECT_EQ(b.pixel(100, 83), kBlack);
  // A buffer less than 83 rows high gets no thin rules and no rows below its edge.
  const pt::PixelBuf low = pt::render_sized(rows_of(3, 8), 2400, 82);
  EXPECT_EQ(low.height, 82u);
  // A narrower buffer moves the middle column with C2.
  const pt::PixelBuf narrow = pt::render_sized(rows_of(0, 0), 1000, 200);
  EXPECT_EQ(narrow.pixel(330, 30), kGrey);
  EXPECT_EQ(narrow.pixel(320, 30), kDarkGrey);
}

TEST(ParamTable, ColourLadders) {
  pt::ParamTableData d = rows_of(3, 0);
  d.parcels[0].cape = 1999.6;  // shown 2000, still white: the ladder reads the value
  d.parcels[1].cape = 3000.0;
  d.parcels[2].cape = 4500.0;
  d.stp_cin = std::nan("");
  d.stp_fixed = 3.96;
  d.ship = std::nan("");
  d.scp = 8.0;
  d.vtp_mod = -9999.0;
  d.sig_severe = std::nan("");
  const pt::PixelBuf b = pt::render_sized(d, 2400, 636);
  auto cell = [&](std::uint32_t right, std::uint32_t y, std::uint32_t n) {
    return colours_in(b, right - 12 * n, y, right - 1, y + 19);
  };
  EXPECT_EQ(cell(316, 85, 5), std::set<std::uint32_t>{kWhite});
  EXPECT_EQ(cell(316, 109, 5), std::set<std::uint32_t>{kOrange});
  EXPECT_EQ(cell(316, 133, 5), std::set<std::uint32_t>{kRed});
  const std::uint32_t c3 = 1584;
  EXPECT_EQ(cell(c3 + 228, 382, 7), std::set<std::uint32_t>{kYellow});       // STP(cin) NaN: "M" in yellow
  EXPECT_EQ(cell(c3 + 228, 382 + 24, 7), std::set<std::uint32_t>{kOrange});  // 3.96 shows 4.0, orange
  EXPECT_EQ(cell(c3 + 228, 382 + 48, 7), std::set<std::uint32_t>{kWhite});   // SHIP NaN: white "M"
  EXPECT_EQ(cell(c3 + 228, 382 + 72, 7), std::set<std::uint32_t>{kRed});     // Supercell 8
  EXPECT_EQ(cell(c3 + 228, 382 + 96, 7), std::set<std::uint32_t>{kWhite});   // a finite -9999: white "M"
  EXPECT_EQ(cell(c3 + 408, 34 + 240, 7), std::set<std::uint32_t>{kYellow});  // SigSvr, always yellow
  EXPECT_EQ(pt::value_cell(3.96, 1, 7), "    4.0");
}

}  // namespace
