// The location and summary panels: the locator extent and graticule, clipping, the marker, the
// box footprint, the panel left out without a position, and the summary's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "canvas_checks.hpp"
#include "velmora_sounding/paint.hpp"
#include "velmora_sounding/panels.hpp"

namespace {

using namespace velmora_sounding::native_table;
using bridge_test::at;
using bridge_test::Canvas;
using bridge_test::count;
using bridge_test::ink_box;
using bridge_test::kSentinel;
using bridge_test::same_region;
using bridge_test::text_ink;

// The 480 / 466 ratio of the locator frame, whose pixel span map_pixel shows as x 1188 to 1668 and
// y 110 to 576.
constexpr double kAspect = 1.0300429184549356;
// Degrees to radians, pi / 180.
constexpr double kDeg = 0.017453292519943295;

// A full-size canvas filled with kSentinel, so untouched pixels can be counted or compared.
Canvas blank() { return Canvas(2400, 1800, velmora_render::Rgba::from_u32(kSentinel)); }

// Sets only the sample position. Every other input keeps its default.
PanelInputs at_point(double lat, double lon) {
  PanelInputs in;
  in.latitude_deg = lat;
  in.longitude_deg = lon;
  return in;
}

// Traced: the half-height is 1.25, giving latitudes 33.75 to 36.25. cos 35 is about 0.819, so the
// half-width is 1.25 x 1.0300 / 0.819, about 1.5718.
TEST(LocatorExtent, Latitude35WithoutRadii) {
  const auto e = locator_extent(35.0, -97.0, 0.0, 0.0);
  // h_lat 1.25, h_lon 1.25 / cos 35; the aspect c h_lon / h_lat is then 1, below 480/466, so
  // the longitude is widened to 1.25 x 480/466 / cos 35 (about 1.57).
  const double h_lon = 1.25 * kAspect / std::cos(35.0 * kDeg);
  EXPECT_NEAR(e.lat_min, 33.75, 1e-12);
  EXPECT_NEAR(e.lat_max, 36.25, 1e-12);
  EXPECT_NEAR(e.lon_min, -97.0 - h_lon, 1e-12);
  EXPECT_NEAR(e.lon_max, -97.0 + h_lon, 1e-12);
  EXPECT_NEAR(h_lon, 1.5718, 1e-4);
}

// The half-height has a floor of 0.55. At the equator with a longitude radius of 0.5, 3.2 x 0.5 =
// 1.6 sets the half-width, and the half-height becomes 1.6 / kAspect to keep the ratio. A radius
// of 10 gives 32 on each axis, cut to 12 and 8.
TEST(LocatorExtent, RadiiPolesAndClamps) {
  // A box of +-0.1 degrees: 3.2 x 0.1 is below 0.55.
  auto e = locator_extent(40.0, -100.0, 0.1, 0.1);
  const double c = std::cos(40.0 * kDeg);
  EXPECT_NEAR(e.lat_max - 40.0, 0.55, 1e-12);
  EXPECT_NEAR(e.lon_max + 100.0, 0.55 * kAspect / c, 1e-12);  // the longitude widened to the aspect
  // A box wider than tall at the equator: the latitude is heightened instead.
  e = locator_extent(0.0, 0.0, 0.1, 0.5);
  EXPECT_NEAR(e.lon_max, 1.6, 1e-12);
  EXPECT_NEAR(e.lat_max, 1.6 / kAspect, 1e-12);
  // Near the pole the latitudes are cut at 89.
  e = locator_extent(89.5, 10.0, 0.0, 0.0);
  EXPECT_EQ(e.lat_max, 89.0);
  // Huge boxes are clamped to 12 degrees of longitude and 8 of latitude.
  e = locator_extent(0.0, 0.0, 10.0, 10.0);
  EXPECT_NEAR(e.lon_max, 12.0, 1e-12);
  EXPECT_NEAR(e.lat_max, 8.0, 1e-12);
}

// Longitude -1 to 1 maps to x 1188 to 1668, and latitude 1 to -1 maps to y 110 to 576, so north is
// up. The centre is (1188 + 240, 110 + 233). NaN gives (0, 0), and a huge value saturates to the
// largest int32.
TEST(LocatorExtent, MapPixelsRoundHalfAwayFromZero) {
  const LocatorExtent e{-1.0, 1.0, -1.0, 1.0};
  EXPECT_EQ(map_pixel(e, 1.0, -1.0), (Pixel{1188, 110}));
  EXPECT_EQ(map_pixel(e, -1.0, 1.0), (Pixel{1668, 576}));
  EXPECT_EQ(map_pixel(e, 0.0, 0.0), (Pixel{1428, 343}));
  EXPECT_EQ(map_pixel(e, NAN, NAN), (Pixel{0, 0}));
  EXPECT_EQ(map_pixel(e, 0.0, 1e300).x, 2147483647);
}

struct ClipCase {
  const char* name;
  double lon_a, lat_a, lon_b, lat_b;
  bool kept;
  double want_lon_a, want_lat_a, want_lon_b, want_lat_b;
};

// clip_segment rewrites the four endpoints in place and returns whether any part lies in the
// extent. "across" is cut to x 0 and x 10 at the same latitude. A segment whose ends are outside
// on different sides but never enters, or one with a NaN end, is dropped.
TEST(LocatorExtent, CohenSutherlandClipping) {
  const LocatorExtent e{0.0, 10.0, 0.0, 10.0};
  const ClipCase cases[] = {
      {"inside", 1, 1, 9, 9, true, 1, 1, 9, 9},
      {"both left", -5, 1, -1, 9, false, 0, 0, 0, 0},
      {"across", -5, 5, 15, 5, true, 0, 5, 10, 5},
      {"corner to corner", -5, -5, 15, 15, true, 0, 0, 10, 10},
      {"from the top", 5, 20, 5, 5, true, 5, 10, 5, 5},
      {"outside past a corner", -5, 6, 4, 15, false, 0, 0, 0, 0},
      {"non-finite end", NAN, 5, 5, 5, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    double la = c.lon_a, ta = c.lat_a, lb = c.lon_b, tb = c.lat_b;
    EXPECT_EQ(clip_segment(e, la, ta, lb, tb), c.kept) << c.name;
    // The endpoints of a dropped segment are not checked.
    if (!c.kept) continue;
    EXPECT_NEAR(la, c.want_lon_a, 1e-12) << c.name;
    EXPECT_NEAR(ta, c.want_lat_a, 1e-12) << c.name;
    EXPECT_NEAR(lb, c.want_lon_b, 1e-12) << c.name;
    EXPECT_NEAR(tb, c.want_lat_b, 1e-12) << c.name;
  }
}

// The disc fills pixels whose squared distance is at most 81: (8, 4) gives 80 and is red, (9, 1)
// gives 82 and is sentinel. A value-coloured ring lies about 12 pixels out. The cross hair reaches
// 18 pixels and is drawn over the disc. POI is drawn at (+16, -18).
TEST(LocatorMarker, DiscRingCrossHairAndLabel) {
  Canvas c = blank();
  const LocatorExtent e{-1.0, 1.0, -1.0, 1.0};
  draw_locator_marker(c, e, 0.0, 0.0);
  const std::uint32_t px = 1428, py = 343;
  EXPECT_EQ(at(c, px, py), palette::kRed);
  EXPECT_EQ(at(c, px + 8, py + 4), palette::kRed);    // 80 <= 81
  EXPECT_EQ(at(c, px + 9, py + 1), kSentinel);        // 82 > 81
  EXPECT_EQ(at(c, px + 9, py), palette::kValue);      // the cross hair over the disc
  EXPECT_EQ(at(c, px + 6, py + 6), palette::kRed);    // 72 <= 81
  EXPECT_EQ(at(c, px + 7, py + 7), kSentinel);        // 98 > 81, inside the ring
  EXPECT_EQ(at(c, px + 12, py), palette::kValue);     // ring
  EXPECT_EQ(at(c, px, py - 12), palette::kValue);     // ring
  EXPECT_EQ(at(c, px + 9, py + 7), palette::kValue);  // ring, near the diagonal
  EXPECT_EQ(at(c, px + 7, py + 9), palette::kValue);
  EXPECT_EQ(at(c, px - 18, py), palette::kValue);  // cross hair
  EXPECT_EQ(at(c, px - 19, py), kSentinel);
  EXPECT_EQ(at(c, px, py + 18), palette::kValue);
  // A separate canvas with only POI drawn gives the expected label ink.
  Canvas poi = blank();
  draw_text(poi, "POI", px + 16, py - 18, kTextStep, palette::kValue);
  EXPECT_EQ(ink_box(c, palette::kValue, px + 13, py - 40, px + 80, py - 1),
            ink_box(poi, palette::kValue, px + 13, py - 40, px + 80, py - 1));
  // Outside the extent or not finite: nothing.
  Canvas none = blank();
  draw_locator_marker(none, e, 1.5, 0.0);
  draw_locator_marker(none, e, NAN, 0.0);
  EXPECT_EQ(none, blank());
}

// With no usable position, the whole location area, x 1176 to 1679 and y 44 to 603 (504 x 560
// pixels), stays sentinel. The summary panel is still drawn, with its slate border starting at y
// 604.
TEST(LocationPanel, LeftOutWithoutAPositionWhileTheSummaryIsDrawn) {
  Canvas c = blank();
  PanelInputs in;  // no metadata position, NaN station position
  draw_location_panel(c, in);
  draw_summary_panel(c, TableData{}, in);
  EXPECT_EQ(count(c, kSentinel, 1176, 44, 1679, 603), std::size_t{504} * 560);
  EXPECT_EQ(at(c, 1176, 604), palette::kSlate);
  EXPECT_EQ(at(c, 1180, 610), palette::kPanel);
}

// The heading stands at (1190, 58) and the frame border at (1188, 110). The latitude span is about
// 3.14, so grid lines fall on whole degrees: rows at 34 and 36 carry over 300 dark-slate pixels.
// The 35.5 row has under 50, only where meridians cross. The position is drawn with three
// decimals, right-aligned at x 1666.
TEST(LocationPanel, Latitude35GraticuleEveryDegree) {
  Canvas c = blank();
  draw_location_panel(c, at_point(35.0, -97.0));
  EXPECT_EQ(at(c, 1176, 44), palette::kSlate);
  EXPECT_EQ(at(c, 1188, 110), palette::kDarkSlate);  // frame border
  EXPECT_EQ(ink_box(c, palette::kLabel, 1180, 50, 1670, 100),
            text_ink("SOUNDING LOCATION", 1190, 58, kHeadingStep, palette::kLabel));
  const auto e = locator_extent(35.0, -97.0, 0.0, 0.0);
  // Span about 3.14 > 3: lines every degree (34, 35, 36), none at half degrees.
  for (const double lat : {34.0, 36.0}) {
    const auto y = static_cast<std::uint32_t>(map_pixel(e, lat, -97.0).y);
    EXPECT_GT(count(c, palette::kDarkSlate, 1189, y, 1666, y), 300u) << lat;
  }
  const auto half = static_cast<std::uint32_t>(map_pixel(e, 35.5, -97.0).y);
  EXPECT_LT(count(c, palette::kDarkSlate, 1189, half, 1666, half), 50u);
  // The marker at the centre, the sample text at the bottom.
  EXPECT_EQ(at(c, 1428, 343), palette::kRed);
  EXPECT_EQ(ink_box(c, palette::kMuted, 1180, 560, 1500, 600),
            text_ink("point sample", 1190, 568, kTextStep, palette::kMuted));
  EXPECT_EQ(ink_box(c, palette::kMuted, 1400, 60, 1670, 100),
            text_ink("35.000, -97.000", 1666, 64, kTextStep, palette::kMuted, true));
}

// At 89.5 the extent is cut at 89, so the point falls outside and no red marker is drawn. The
// heading and graticule still are.
TEST(LocationPanel, Latitude89AndAHalfHasNoMarker) {
  Canvas c = blank();
  draw_location_panel(c, at_point(89.5, 10.0));
  EXPECT_EQ(count(c, palette::kRed, 1188, 110, 1667, 575), 0u);
  EXPECT_FALSE(ink_box(c, palette::kLabel, 1180, 50, 1670, 100).empty());
  EXPECT_GT(count(c, palette::kDarkSlate, 1189, 111, 1666, 574), 400u);  // graticule
}

// The metadata latitude is finite but its longitude is not, so the longitude comes from the
// station. The label mixes them: 35.200 and -96.400.
TEST(LocationPanel, MetadataPositionFirstThenTheStation) {
  PanelInputs in;
  in.station_latitude = 41.3;
  in.station_longitude = -96.4;
  in.latitude_deg = 35.2;
  in.longitude_deg = INFINITY;
  Canvas c = blank();
  draw_location_panel(c, in);
  EXPECT_EQ(ink_box(c, palette::kMuted, 1400, 60, 1670, 100),
            text_ink("35.200, -96.400", 1666, 64, kTextStep, palette::kMuted, true));
}

// The source box's two lines as drawn on the panel's colour.
Canvas source_lines(const std::string& method, const std::string& box) {
  // Reference pixels for the source box: a panel-coloured fill, then the method line at y 1094 and
  // the box line at y 1125, both at x 1200.
  Canvas c = blank();
  fill_rect(c, 1191, 1089, 1660, 1144, palette::kPanel);
  draw_text(c, method, 1200, 1094, kTextStep, palette::kValue);
  draw_text(c, box, 1200, 1125, kTextStep, palette::kValue);
  return c;
}

struct FootprintCase {
  const char* name;
  std::optional<std::string> method;
  std::optional<double> rlat, rlon;
  bool box_heading;
  bool rectangle;
  const char* method_line;
  const char* box_line;
};

// A non-blank method switches the heading to BOX FOOTPRINT and the caption to "box mean", even for
// "point". Underscores become hyphens, but case and surrounding spaces are kept. A blank or absent
// method reads as "point". The box line and the orange rectangle need both radii: 0.1 and 0.1 give
// "0.20 x 0.20 deg", twice each radius. With one radius the line shows "--" and no rectangle is
// drawn.
TEST(LocationPanel, BoxFootprints) {
  const FootprintCase cases[] = {
      {"box mean in other letters", "BOX_mean", std::nullopt, std::nullopt, true, false, "method  BOX-mean",
       "box     --"},
      {"point with radii", "point", 0.1, 0.1, true, true, "method  point", "box     0.20 x 0.20 deg"},
      {"blank method", "   ", std::nullopt, std::nullopt, false, false, "method  point", "box     --"},
      {"no method", std::nullopt, std::nullopt, std::nullopt, false, false, "method  point", "box     --"},
      {"one radius", " box_mean_3x3 ", 0.2, std::nullopt, true, false, "method   box-mean-3x3 ", "box     --"},
  };
  for (const auto& fc : cases) {
    SCOPED_TRACE(fc.name);
    PanelInputs in = at_point(35.0, -97.0);
    in.sample_method = fc.method;
    in.box_radius_lat_deg = fc.rlat;
    in.box_radius_lon_deg = fc.rlon;
    Canvas c = blank();
    draw_location_panel(c, in);
    draw_summary_panel(c, TableData{}, in);
    EXPECT_EQ(
        ink_box(c, palette::kLabel, 1180, 50, 1670, 100),
        text_ink(fc.box_heading ? "BOX FOOTPRINT" : "SOUNDING LOCATION", 1190, 58, kHeadingStep, palette::kLabel));
    EXPECT_EQ(ink_box(c, palette::kMuted, 1180, 560, 1500, 600),
              text_ink(fc.box_heading ? "box mean" : "point sample", 1190, 568, kTextStep, palette::kMuted));
    // Any orange pixel inside the frame means a rectangle was drawn.
    EXPECT_EQ(count(c, palette::kOrange, 1189, 111, 1666, 574) > 0, fc.rectangle);
    EXPECT_TRUE(same_region(c, source_lines(fc.method_line, fc.box_line), 1191, 1089, 1660, 1144));
  }
}

TEST(LocationPanel, SamplingBoxOutline) {
  PanelInputs in = at_point(35.0, -97.0);
  in.box_radius_lat_deg = 0.25;
  in.box_radius_lon_deg = 0.25;
  Canvas c = blank();
  draw_location_panel(c, in);
  // The sampling box's corners are mapped with the same extent the panel uses.
  const auto e = locator_extent(35.0, -97.0, 0.25, 0.25);
  const Pixel sw = map_pixel(e, 34.75, -97.25);
  const Pixel ne = map_pixel(e, 35.25, -96.75);
  // Three pixels wide around each edge.
  for (int d : {-1, 0, 1}) {
    EXPECT_EQ(at(c, (sw.x + ne.x) / 2 + 3, sw.y + d), palette::kOrange) << d;
    EXPECT_EQ(at(c, ne.x + d, (sw.y + ne.y) / 2 + 3), palette::kOrange) << d;
  }
  // Two pixels off the south edge there is no orange.
  EXPECT_NE(at(c, (sw.x + ne.x) / 2 + 3, sw.y + 2), palette::kOrange);
}

// Rows are found by name without regard to case: "SURFACE", "mixed-layer" and "sfc-3km" all match.
// The energy column is right-aligned at x 1412 and the level column at x 1662. Each cell's ink is
// expected one pixel above its row's y.
TEST(SummaryPanel, RowsByNameIgnoringCase) {
  TableData t;
  ParcelRow sfc;
  sfc.name = "SURFACE";
  sfc.cape = 4100;
  sfc.ecape = 2600;
  sfc.lcl_m = 513;
  ParcelRow ml;
  ml.name = "mixed-layer";
  ml.cape = 999;
  t.parcels = {sfc, ml};
  ShearRow s3;
  s3.name = "sfc-3km";
  s3.srh = 586;
  s3.shear_kts = 47;
  t.shear_rows = {s3};
  t.dcape = 1532;
  t.wet_bulb_zero_m = 3487;
  Canvas c = blank();
  draw_summary_panel(c, t, PanelInputs{});
  const auto cell = [&](std::uint32_t colour, std::int32_t edge, std::int32_t y, const char* text) {
    EXPECT_EQ(ink_box(c, colour, edge - 200, y - 5, edge, y + 28), text_ink(text, edge, y - 1, kTextStep, colour, true))
        << text;
  };
  // Energy and level rows 32 apart from 730 (the last one clear of the heading at 886).
  cell(palette::kRed, 1412, 730, "4100 J/kg");
  cell(palette::kOrange, 1412, 762, "2600 J/kg");
  cell(palette::kValue, 1412, 794, "999 J/kg");
  cell(palette::kMuted, 1412, 826, "--");  // no most-unstable row
  cell(palette::kYellow, 1412, 858, "1532 J/kg");
  // The LCL 513 keeps the plain colour, and the wet-bulb zero 3487 is drawn green on the fourth
  // level row.
  cell(palette::kValue, 1662, 730, "513 m");
  cell(palette::kGreen, 1662, 826, "3487 m");
  // Shear rows are 36 apart from 934. SRH 586 is red and shear 47 yellow, as in the table.
  cell(palette::kRed, 1662, 934, "586 m2/s2");
  cell(palette::kYellow, 1662, 970, "47 kt");
  cell(palette::kMuted, 1662, 1006, "--");  // no "Sfc-6km" row
  // The last energy row ends above the SHEAR / MOTION heading.
  const auto heading = text_ink("SHEAR / MOTION", 1190, 886, kTextStep, palette::kLabel);
  const auto dcape = text_ink("1532 J/kg", 1412, 857, kTextStep, palette::kYellow, true);
  const auto dcape_label = text_ink("DCAPE", 1190, 858, kTextStep, palette::kLabel);
  EXPECT_LT(std::max(dcape.y1, dcape_label.y1), heading.y0);
  EXPECT_EQ(ink_box(c, palette::kLabel, 1180, 610, 1670, 660),
            text_ink("SOUNDING SUMMARY", 1190, 618, kHeadingStep, palette::kLabel));
  // The dark-slate column at x 1412 ends the energy column, and x 1413 is already panel colour.
  EXPECT_EQ(at(c, 1186, 662), palette::kDarkSlate);
  EXPECT_EQ(at(c, 1412, 716), palette::kDarkSlate);
  EXPECT_EQ(at(c, 1413, 716), palette::kPanel);
  EXPECT_EQ(at(c, 1190, 1034), palette::kSlate);  // source box border
}

// With no parcel rows, the energy cells at 730 and 762 show a muted "--". The level cells at 730,
// 762 and 794 show "--" in the plain colour.
TEST(SummaryPanel, WithoutASurfaceRowEnergyAndLevelsShowMissing) {
  Canvas c = blank();
  draw_summary_panel(c, TableData{}, PanelInputs{});
  for (const std::int32_t y : {730, 762})
    EXPECT_EQ(ink_box(c, palette::kMuted, 1212, y - 5, 1412, y + 28),
              text_ink("--", 1412, y - 1, kTextStep, palette::kMuted, true));
  for (const std::int32_t y : {730, 762, 794})
    EXPECT_EQ(ink_box(c, palette::kValue, 1462, y - 5, 1662, y + 30),
              text_ink("--", 1662, y - 1, kTextStep, palette::kValue, true));
}

}  // namespace
