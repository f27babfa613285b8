// The overlay's parameter table: number texts, colour rules, the background and dividers, and
// where each section's texts stand and in which colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "canvas_checks.hpp"
#include "velmora_sounding/native_table.hpp"
#include "velmora_sounding/paint.hpp"

namespace {

using namespace velmora_sounding::native_table;
using bridge_test::at;
using bridge_test::Canvas;
using bridge_test::ink_box;
using bridge_test::kSentinel;
using bridge_test::text_ink;

// Fills a 2400-wide canvas with kSentinel before drawing, so any pixel draw_table leaves untouched
// still reads as the sentinel. The height defaults to 1800; the LHP test passes 1900.
Canvas drawn(const TableData& table, std::uint32_t height = 1800) {
  Canvas c(2400, height, velmora_render::Rgba::from_u32(kSentinel));
  draw_table(c, table);
  return c;
}

// A negative selector means the case checks fmt_number with zero decimals and ignores unit. Any
// other selector checks fmt_unit(value, unit, selector). want is the exact text expected.
struct TextCase {
  double value;
  const char* unit;
  int selector;
  const char* want;
};

// Rounding ties go to even: 2.5 gives "2" and 3.5 gives "4", while 16.46 simply rounds up to 16.5.
// fmt_unit puts a space and the unit after a finite number even when the unit is empty, as in
// "0.46 ". A non-finite value gives a bare "--" with no unit.
TEST(NativeTableTexts, NumbersAndUnits) {
  const TextCase cases[] = {
      {-0.3, "", -1, "-0"},           // fmt_number with 0 decimals keeps the sign
      {1.234, "in", 2, "1.23 in"},    // two decimals
      {1.25, "g/kg", 1, "1.2 g/kg"},  // the binary value of 1.25 is exact: ties to even
      {16.46, "g/kg", 1, "16.5 g/kg"},
      {2.5, "J/kg", 0, "2 J/kg"},
      {3.5, "J/kg", 0, "4 J/kg"},
      {0.456, "", 7, "0.46 "},  // any other selector: two decimals
      {NAN, "%", 0, "--"},
      {INFINITY, "m", 0, "--"},
  };
  for (const auto& c : cases) {
    if (c.selector < 0)
      EXPECT_EQ(fmt_number(c.value, 0), c.want);
    else
      EXPECT_EQ(fmt_unit(c.value, c.unit, c.selector), c.want);
  }
  // fmt_pair rounds each half to a whole number, so 225.4 and 26.6 become 225 and 27, joined by
  // '/'. If either half is not finite, the whole pair is one "--".
  EXPECT_EQ(fmt_pair(225.4, 26.6), "225/27");
  EXPECT_EQ(fmt_pair(225.4, NAN), "--");
  EXPECT_EQ(fmt_pair(NAN, 3), "--");
  EXPECT_EQ(fmt_number(NAN, 2), "--");
}

struct RuleCase {
  ColourRule rule;
  double value;
  std::uint32_t want;
};

// Each threshold is an inclusive lower bound. For Cape, 1000 is yellow, 2500 orange and 4000 red,
// while 999.9 keeps the plain value colour. Cin counts downward: anything above -50 is green, -50
// is orange and -100 is red. NaN gives the muted colour for Cape and Cin. Index421 and Index841
// have no plain-value case here, so even their lowest listed values are yellow.
TEST(NativeTableTexts, ColourRules) {
  namespace p = palette;
  const RuleCase cases[] = {
      {ColourRule::Cape, 999.9, p::kValue},    {ColourRule::Cape, 1000, p::kYellow},
      {ColourRule::Cape, 2500, p::kOrange},    {ColourRule::Cape, 4000, p::kRed},
      {ColourRule::Cape, NAN, p::kMuted},      {ColourRule::Cin, -0.3, p::kGreen},
      {ColourRule::Cin, -49.9, p::kGreen},     {ColourRule::Cin, -50, p::kOrange},
      {ColourRule::Cin, -99.9, p::kOrange},    {ColourRule::Cin, -100, p::kRed},
      {ColourRule::Cin, NAN, p::kMuted},       {ColourRule::Srh, 74, p::kValue},
      {ColourRule::Srh, 75, p::kYellow},       {ColourRule::Srh, 150, p::kOrange},
      {ColourRule::Srh, 300, p::kRed},         {ColourRule::Shear, 39, p::kValue},
      {ColourRule::Shear, 40, p::kYellow},     {ColourRule::Shear, 59, p::kYellow},
      {ColourRule::Shear, 60, p::kRed},        {ColourRule::Lapse, 6.4, p::kValue},
      {ColourRule::Lapse, 6.5, p::kYellow},    {ColourRule::Lapse, 7.5, p::kOrange},
      {ColourRule::Lapse, 8.5, p::kRed},       {ColourRule::Index421, 1, p::kYellow},
      {ColourRule::Index421, 2, p::kOrange},   {ColourRule::Index421, 4, p::kRed},
      {ColourRule::Index841, 3.9, p::kYellow}, {ColourRule::Index841, 4, p::kOrange},
      {ColourRule::Index841, 8, p::kRed},      {ColourRule::Ship, 0.9, p::kValue},
      {ColourRule::Ship, 1, p::kYellow},       {ColourRule::Ship, 1.9, p::kYellow},
      {ColourRule::Ship, 2, p::kRed},
  };
  // The failure message prints the rule as an integer with its value, so a failing row in the
  // table can be found.
  for (const auto& c : cases)
    EXPECT_EQ(rule_colour(c.rule, c.value), c.want) << static_cast<int>(c.rule) << " " << c.value;
}

struct PixelCase {
  std::uint32_t x, y, colour;
};

// On an empty TableData, row 1163 stays sentinel and row 1164 is slate across the full width, so
// the table starts exactly there. Three panels sit on the table background: x 10 to 1099 from y
// 1174, x 1130 to 1729, and x 1750 to 2389. Dark-slate columns at x 1119 (rows 1178 to 1785) and x
// 1739 separate them. The probes on each side of a boundary fix every edge to one pixel.
TEST(NativeTableLayout, BackgroundPanelsAndDividers) {
  const Canvas c = drawn(TableData{});
  namespace p = palette;
  const PixelCase cases[] = {
      {0, 1163, kSentinel},
      {0, 1164, p::kSlate},
      {2399, 1164, p::kSlate},
      {5, 1170, p::kTableBackground},
      {5, 1799, p::kTableBackground},
      {10, 1174, p::kPanel},
      {9, 1174, p::kTableBackground},
      {15, 1173, p::kTableBackground},
      {1099, 1400, p::kPanel},
      {1100, 1400, p::kTableBackground},
      {1119, 1177, p::kTableBackground},
      {1119, 1178, p::kDarkSlate},
      {1119, 1785, p::kDarkSlate},
      {1119, 1786, p::kTableBackground},
      {1130, 1789, p::kPanel},
      {1729, 1789, p::kPanel},
      {1730, 1500, p::kTableBackground},
      {1739, 1500, p::kDarkSlate},
      {1750, 1500, p::kPanel},
      {2389, 1500, p::kPanel},
      {2390, 1500, p::kTableBackground},
      {15, 1790, p::kTableBackground},
      // Rules: the section rules in slate, the unit rules in dark slate.
      {20, 1228, p::kSlate},
      {1080, 1228, p::kSlate},
      {1081, 1228, p::kPanel},
      {20, 1284, p::kDarkSlate},
      {1050, 1284, p::kDarkSlate},
      {1051, 1284, p::kPanel},
      {390, 1492, p::kSlate},
      {391, 1492, p::kPanel},
      {450, 1492, p::kSlate},
      {1144, 1228, p::kSlate},
      {1704, 1228, p::kSlate},
      {1704, 1284, p::kDarkSlate},
      {2374, 1228, p::kSlate},
      {2375, 1228, p::kPanel},
      {1764, 1586, p::kSlate},
  };
  // at returns the packed colour, so a whole RGBA value is compared at once, and x,y is printed on
  // failure.
  for (const auto& pc : cases) EXPECT_EQ(at(c, pc.x, pc.y), pc.colour) << pc.x << "," << pc.y;
}

// The canvas is smaller than the table on both axes (1000 x 1200).
TEST(NativeTableLayout, NarrowAndShortCanvasesAreCut) {
  // Nothing outside the canvas; rules end at the last column.
  Canvas c(1000, 1200, velmora_render::Rgba::from_u32(kSentinel));
  draw_table(c, TableData{});
  // The full-width slate row is clipped to the last column, 999, instead of being skipped.
  EXPECT_EQ(at(c, 999, 1164), palette::kSlate);
  EXPECT_EQ(at(c, 5, 1199), palette::kTableBackground);
  // The left panel, which on a 2400-wide canvas ends at x 1099, is clipped at x 999 and still
  // reaches the bottom row.
  EXPECT_EQ(at(c, 999, 1199), palette::kPanel);  // the left panel ends at the last column
}

// Each heading is compared with text_ink's ink box for the same text, position, step and colour.
// ink_box searches a margin 4 pixels wider on every side, so equality also shows that no stray
// label-coloured ink lies next to the heading.
TEST(NativeTableLayout, HeadingsStandWhereTheyShould) {
  const Canvas c = drawn(TableData{});
  struct Heading {
    const char* text;
    std::int32_t x, y;
  };
  const Heading headings[] = {{"PARCELS", 20, 1184},          {"STORM MOTIONS", 20, 1448},
                              {"LAPSE RATES", 450, 1448},     {"SHEAR / HELICITY", 1144, 1184},
                              {"THERMODYNAMICS", 1764, 1184}, {"COMPOSITES", 1764, 1542}};
  for (const auto& h : headings) {
    const auto want = text_ink(h.text, h.x, h.y, kHeadingStep, palette::kLabel);
    // The message names the heading that failed.
    EXPECT_EQ(ink_box(c, palette::kLabel, want.x0 - 4, want.y0 - 4, want.x1 + 4, want.y1 + 4), want) << h.text;
  }
  // Column headings right-aligned at their edges, units below them.
  EXPECT_EQ(ink_box(c, palette::kLabel, 120, 1236, 183, 1262),
            text_ink("ECAPE", 182, 1238, kTextStep, palette::kLabel, true));
  // The right-aligned unit ends at x 1684, the right edge of the shear section's last column, on
  // the unit row at y 1264.
  EXPECT_EQ(ink_box(c, palette::kMuted, 1620, 1262, 1700, 1283),
            text_ink("deg/kt", 1684, 1264, kUnitStep, palette::kMuted, true));
  // No unit under NCAPE.
  EXPECT_TRUE(ink_box(c, palette::kMuted, 190, 1262, 282, 1283).empty());
}

// Shortening matches case: "Most-Unstable" draws the same pixels as "Most-Unstbl", but the
// lowercase name is drawn in full.
TEST(NativeTableLayout, MostUnstableIsShortened) {
  auto with_name = [](const char* name) {
    TableData t;
    t.parcels.push_back({.name = name});
    return drawn(t);
  };
  EXPECT_EQ(with_name("Most-Unstable"), with_name("Most-Unstbl"));
  EXPECT_NE(with_name("most-unstable"), with_name("most-unstbl"));
  const auto want = text_ink("most-unstable", 20, 1296, kTextStep, palette::kValue);
  // The search box reaches 100 pixels past the full name's right ink edge, so a longer or shorter
  // draw would change the box. Equality shows the whole lowercase text stands at x 20 on the first
  // row.
  EXPECT_EQ(ink_box(with_name("most-unstable"), palette::kValue, 0, 1290, 100 + want.x1, 1340), want);
}

// Where a parcel cell's value stands: right-aligned at its edge on the row's y.
void expect_cell(const Canvas& c, const std::string& text, std::int32_t edge, std::int32_t y, std::uint32_t colour) {
  // Expects the text right-aligned at edge and searches 90 pixels to its left, 6 above and 40
  // below the row's y for its colour.
  const auto want = text_ink(text, edge, y, kTextStep, colour, true);
  EXPECT_EQ(ink_box(c, colour, edge - 90, y - 6, edge, y + 40), want) << text;
}

// Three rows differ only in CIN, so the CIN column shows the rows' spacing: 1296, 1344 and 1392,
// 48 apart. Column edges: ECAPE 182, NCAPE 282, CAPE 374, CIN 650, LCL 744. 2600 lies between 2500
// and 4000, so it is orange. CIN -0.3 prints as "-0" in green.
TEST(NativeTableParcels, CellsTextsAndColours) {
  TableData t;
  ParcelRow row;
  row.name = "Surface";
  row.ecape = NAN;  // missing in a coloured column: grey
  row.ncape = NAN;  // missing in a fixed column: near white
  row.cape = 2600;
  row.cinh = -0.3;
  row.lcl_m = 513;
  t.parcels = {row};
  // orange and red are copies of row whose CIN is moved onto each colour threshold.
  ParcelRow orange = row, red = row;
  orange.cinh = -50;
  red.cinh = -100;
  t.parcels.push_back(orange);
  t.parcels.push_back(red);
  const Canvas c = drawn(t);
  expect_cell(c, "--", 182, 1296, palette::kMuted);
  expect_cell(c, "--", 282, 1296, palette::kValue);
  expect_cell(c, "2600", 374, 1296, palette::kOrange);
  expect_cell(c, "-0", 650, 1296, palette::kGreen);
  expect_cell(c, "-50", 650, 1344, palette::kOrange);
  expect_cell(c, "-100", 650, 1392, palette::kRed);
  expect_cell(c, "513", 744, 1296, palette::kValue);
}

// Lapse values are right-aligned at x 710 from y 1502, 46 apart. Unlike sfc_rh, a missing lapse
// rate keeps its unit: "-- C/km". 8.6 passes 8.5, so it is red. The storm motion's NaN speed makes
// its pair "--" in the plain colour. The 1km wind 45.4 rounds to "180/45" in green. The 6km wind
// is unset, so its line shows a green "--" 46 pixels lower.
TEST(NativeTableSections, LapseRatesStormMotionsAndTheWindLine) {
  TableData t;
  t.lapse_rates = {{"Sfc-3km", NAN}, {"3km-6km", 8.6}};
  t.storm_motions = {{"Bunkers RM", 226, NAN}};
  t.wind_1km_dir = 180;
  t.wind_1km_kts = 45.4;
  const Canvas c = drawn(t);
  EXPECT_EQ(ink_box(c, palette::kMuted, 450, 1496, 711, 1545),
            text_ink("-- C/km", 710, 1502, kTextStep, palette::kMuted, true));
  EXPECT_EQ(ink_box(c, palette::kRed, 450, 1542, 711, 1590),
            text_ink("8.6 C/km", 710, 1548, kTextStep, palette::kRed, true));
  EXPECT_EQ(ink_box(c, palette::kValue, 200, 1496, 341, 1545),
            text_ink("--", 340, 1502, kTextStep, palette::kValue, true));
  // One storm-motion row: the wind line starts 46 lower.
  EXPECT_EQ(ink_box(c, palette::kGreen, 200, 1550, 341, 1600),
            text_ink("180/45", 340, 1556, kTextStep, palette::kGreen, true));
  EXPECT_EQ(ink_box(c, palette::kGreen, 200, 1600, 341, 1650),
            text_ink("--", 340, 1602, kTextStep, palette::kGreen, true));
}

// With no storm-motion rows, the two wind labels stand at x 20, 46 apart.
TEST(NativeTableSections, NoStormMotionRowsStartTheWindLineAt1512) {
  const Canvas c = drawn(TableData{});
  EXPECT_EQ(ink_box(c, palette::kLabel, 0, 1505, 400, 1550),
            text_ink("1km wind", 20, 1512, kTextStep, palette::kLabel));
  EXPECT_EQ(ink_box(c, palette::kLabel, 0, 1551, 400, 1600),
            text_ink("6km wind", 20, 1558, kTextStep, palette::kLabel));
}

// 4.25 is exact in binary, so one decimal ties to even and gives "4.2". SRH 586 is past 300 (red)
// and shear 47 lies in 40 to 59 (yellow). The storm-relative wind keeps the plain colour. Key
// values are right-aligned at x 2009: pw 1.531 shows as "1.53 in" on the first row, the missing
// sfc_rh as "--" two rows lower, and TEHI 2.5 in orange on the eighth row (1238 + 7 x 34, less 2).
TEST(NativeTableSections, ShearRowsAndKeyColumns) {
  TableData t;
  ShearRow s;
  s.name = "Sfc-3km";
  s.ehi = 4.25;
  s.srh = 586;
  s.shear_kts = 47;
  s.mean_wind_kts = 30;
  s.sr_wind_dir = 200;
  s.sr_wind_kts = 20;
  t.shear_rows = {s};
  t.sfc_rh = NAN;  // no "%" after the missing value
  t.pw_in = 1.531;
  t.tehi = 2.5;
  const Canvas c = drawn(t);
  EXPECT_EQ(ink_box(c, palette::kValue, 1250, 1290, 1335, 1335),
            text_ink("4.2", 1334, 1294, kTextStep, palette::kValue, true));
  EXPECT_EQ(ink_box(c, palette::kRed, 1340, 1290, 1415, 1335),
            text_ink("586", 1414, 1294, kTextStep, palette::kRed, true));
  EXPECT_EQ(ink_box(c, palette::kYellow, 1420, 1290, 1495, 1335),
            text_ink("47", 1494, 1294, kTextStep, palette::kYellow, true));
  EXPECT_EQ(ink_box(c, palette::kValue, 1590, 1290, 1685, 1335),
            text_ink("200/20", 1684, 1294, kTextStep, palette::kValue, true));
  // Key columns: rows 34 apart from 1238, values two pixels above their labels.
  EXPECT_EQ(ink_box(c, palette::kValue, 1900, 1230, 2010, 1268),
            text_ink("1.53 in", 2009, 1236, kTextStep, palette::kValue, true));
  EXPECT_EQ(ink_box(c, palette::kValue, 1900, 1300, 2010, 1335),
            text_ink("--", 2009, 1304, kTextStep, palette::kValue, true));
  EXPECT_EQ(ink_box(c, palette::kOrange, 2200, 1470, 2350, 1505),
            text_ink("2.5", 2349, 1474, kTextStep, palette::kOrange, true));
}

// same_region shows that the first 1800 rows are identical at both heights, so the extra row adds
// no pixels above 1800. On the 1900-high canvas the LHP label stands at (2074, 1800), and its NaN
// value prints as a muted "--" right-aligned at 2349.
TEST(NativeTableSections, LhpShowsOnlyOnTallerCanvases) {
  const Canvas c = drawn(TableData{});
  const Canvas tall = drawn(TableData{}, 1900);
  EXPECT_TRUE(bridge_test::same_region(c, tall, 0, 0, 2399, 1799));  // the seventh row lies wholly below
  EXPECT_EQ(ink_box(tall, palette::kLabel, 2070, 1796, 2200, 1899),
            text_ink("LHP", 2074, 1800, kTextStep, palette::kLabel));
  EXPECT_EQ(ink_box(tall, palette::kMuted, 2200, 1790, 2350, 1899),
            text_ink("--", 2349, 1798, kTextStep, palette::kMuted, true));
}

}  // namespace
