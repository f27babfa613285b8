// The sounding image's panels: the skew-T's geometry and parameters, the hodograph's frame,
// labels and data, and the storm slinky.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "columns.hpp"
#include "sondrel/params/cape.hpp"
#include "sondrel/render/canvas.hpp"
#include "sondrel/render/hodograph.hpp"
#include "sondrel/render/panels.hpp"
#include "sondrel/render/skewt.hpp"

namespace {

namespace canvas = sondrel::render::canvas;
namespace hodo = sondrel::render::hodograph;
namespace skewt = sondrel::render::skewt;
using sondrel::render::panels::draw_storm_slinky;

std::uint32_t pixel(const canvas::Canvas& c, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (static_cast<std::size_t>(y) * c.width + x) * 4;
  return std::uint32_t{c.pixels[o]} | (std::uint32_t{c.pixels[o + 1]} << 8) | (std::uint32_t{c.pixels[o + 2]} << 16) |
         (std::uint32_t{c.pixels[o + 3]} << 24);
}

// A column whose wind blows from the west everywhere, 5 kt at the ground gaining 5 kt per km.
sondrel::profile::Profile westerly(double p_top = 100.0) {
  auto c = sondrel_test::make_column(30.0, 5.0, 6.5, 1000.0, p_top);
  for (std::size_t i = 0; i < c.pres.size(); ++i) {
    c.wdir[i] = 270.0;
    c.wspd[i] = 5.0 + 5.0 * (c.hght[i] - c.hght[0]) / 1000.0;
  }
  return sondrel_test::build(c);
}

TEST(SkewTPanel, GeometryOfTheImagePanel) {
  const auto g = skewt::Geometry::of(1680, 1120);
  EXPECT_EQ(g.pw, 1051.0);
  EXPECT_EQ(g.ph, 1054.0);
  EXPECT_EQ(g.side_x, 1176);
  const struct {
    double p;
    std::int32_t row;
  } rows[] = {{1050.0, 1082}, {100.0, 28}, {500.0, 749}};
  for (const auto& r : rows) EXPECT_EQ(g.py(r.p), r.row) << r.p;
  EXPECT_EQ(g.px(0.0, 1050.0), 537);
  // Isotherms lean right with height: 0 degC at 100 hPa lies 25 ln 10.5 degC further right.
  EXPECT_NEAR(g.x(0.0, 100.0) - g.x(0.0, 1050.0), 25.0 * std::log(10.5) / 90.0 * 1051.0, 1e-9);
  EXPECT_EQ(g.py(std::nan("")), 0);
}

TEST(SkewTPanel, Parameters) {
  {
    // 10 g/kg over 900 hPa: 10e-3 x 90000 / 9.80665 kg/m2 = 91.8 mm.
    auto prof = sondrel_test::build(sondrel_test::make_column(25.0, 5.0, 6.5, 1000.0, 100.0));
    prof.mixratio.assign(prof.size(), 10.0);
    const auto sp = skewt::compute_skewt_params(prof, sondrel::params::cape::Profile::from_profile(prof));
    EXPECT_NEAR(sp.pwat_mm, 91.77, 0.05);
    // A level without a mixing ratio is passed over: its neighbours' layer spans it.
    prof.mixratio[5] = std::numeric_limits<double>::quiet_NaN();
    const auto gap = skewt::compute_skewt_params(prof, sondrel::params::cape::Profile::from_profile(prof));
    EXPECT_NEAR(gap.pwat_mm, 91.77, 0.05);
  }
  {
    // Westerly shear: the right mover south of the mean wind, the left mover north of it.
    const auto prof = westerly();
    const auto sp = skewt::compute_skewt_params(prof, sondrel::params::cape::Profile::from_profile(prof));
    EXPECT_LT(sp.bunkers_rm.second, sp.mean_wind_0_6km.second - 10.0);
    EXPECT_GT(sp.bunkers_lm.second, sp.mean_wind_0_6km.second + 10.0);
    EXPECT_NEAR(sp.bunkers_rm.first, sp.mean_wind_0_6km.first, 1e-9);
    EXPECT_GT(sp.shear_0_6km, 25.0);
    EXPECT_GT(sp.sb_cape, 0.0);
  }
  {
    // No wind at 6 km: both movers stay (0, 0).
    const auto prof = westerly(600.0);
    const auto sp = skewt::compute_skewt_params(prof, sondrel::params::cape::Profile::from_profile(prof));
    EXPECT_EQ(sp.bunkers_rm, (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(sp.bunkers_lm, (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(sp.shear_0_6km, 0.0);
  }
}

TEST(SkewTPanel, DrawsTheGridAndTheSideBoxes) {
  const auto prof = sondrel_test::oax();
  const auto pixels = skewt::render_skewt(prof, 1680, 1120);
  ASSERT_EQ(pixels.size(), 1680u * 1120u * 4u);
  canvas::Canvas c(1680, 1120);
  c.pixels = pixels;
  EXPECT_EQ(pixel(c, 1178, 1117), 0xff201212u);  // lower box fill
  EXPECT_EQ(pixel(c, 1176, 560), 0xff463232u);   // its frame
  EXPECT_EQ(pixel(c, 1178, 200), 0xff201212u);   // upper box fill
  EXPECT_EQ(pixel(c, 3, 3), canvas::kBackground);
  // The 1000 hPa isobar crosses the plot (blended over the background, so it differs from it).
  EXPECT_NE(pixel(c, 700, static_cast<std::uint32_t>(skewt::Geometry::of(1680, 1120).py(1000.0))), canvas::kBackground);
}

TEST(HodographPanel, FrameOfTheImagePanel) {
  const auto f = hodo::HodographFrame::of(0, 0, 720, 600);
  EXPECT_EQ(f.ck, 562);
  EXPECT_EQ(f.cx, 360);
  EXPECT_EQ(f.cy, 313);
  EXPECT_EQ(f.r80, 273);
  EXPECT_DOUBLE_EQ(f.k, 273.0 / 80.0);
  // A tiny panel keeps its minimum plot.
  const auto small = hodo::HodographFrame::of(10, 20, 50, 60);
  EXPECT_EQ(small.ck, 90);
  EXPECT_EQ(small.r80, 30);
}

TEST(HodographPanel, DrawnFrameRingsAndLegend) {
  canvas::Canvas c(720, 600);
  hodo::HodographData data;  // no trace, every motion calm
  data.rm_label = "000/0 RM";
  hodo::draw_hodograph(c, data, 0, 0, 720, 600);
  EXPECT_EQ(pixel(c, 0, 0), 0xff463232u);            // frame
  EXPECT_EQ(pixel(c, 100, 150), 0xff201212u);        // fill
  EXPECT_EQ(pixel(c, 360 + 273, 314), 0xff342828u);  // the 80-kt ring, radius 273
  EXPECT_EQ(pixel(c, 360 - 273, 320), 0xff342828u);
  EXPECT_EQ(pixel(c, 360 - 273, 313), 0xff463737u);               // the cross-hair over it
  EXPECT_EQ(pixel(c, 371, 600 - 62 + 4), 0xff1e1effu);            // the legend starts at x = 370
  EXPECT_EQ(pixel(c, 370 + 170 + 1, 600 - 62 + 4), 0xff00e600u);  // its second column, (360 - 20) / 2 on
}

TEST(HodographPanel, DirectionSpeedTexts) {
  const struct {
    double u, v;
    const char* want;
  } cases[] = {
      {0.0, 0.0, "000/0"},   {10.0, 0.0, "270/10"},   {-10.0, 0.0, "090/10"},
      {0.0, 10.0, "180/10"}, {0.0, -10.0, "000/10"},  {0.005, 0.0, "000/0"},
      {3.0, 4.0, "217/5"},   {-0.3, -40.0, "000/40"}, {-1.0, -20.0, "003/20"},
  };
  for (const auto& tc : cases) EXPECT_EQ(hodo::direction_speed_text({tc.u, tc.v}), tc.want) << tc.u << "," << tc.v;
}

TEST(HodographPanel, AdvectionAndAngleColours) {
  const struct {
    double turning;
    const char* text;
  } turning[] = {{0.5, "Temp Adv: NEUTRAL"},
                 {0.6, "Temp Adv: WAA (WARM)"},
                 {-0.6, "Temp Adv: CAA (COLD)"},
                 {-0.5, "Temp Adv: NEUTRAL"},
                 {std::nan(""), "Temp Adv: NEUTRAL"}};
  for (const auto& tc : turning) EXPECT_EQ(hodo::temperature_advection(tc.turning).first, tc.text) << tc.turning;
  const struct {
    double angle;
    std::uint32_t colour;
  } angles[] = {{80.0, 0xff50d2ff}, {120.0, 0xff50d2ff}, {100.0, 0xff50d2ff},
                {79.9, 0xfff0f0f0}, {120.1, 0xfff0f0f0}, {std::nan(""), 0xfff0f0f0}};
  for (const auto& tc : angles) EXPECT_EQ(hodo::critical_angle_colour(tc.angle), tc.colour) << tc.angle;
}

TEST(HodographPanel, DataFromProfiles) {
  const auto oax = hodo::hodograph_data_from_profile(sondrel_test::oax());
  ASSERT_TRUE(oax.has_value());
  ASSERT_GT(oax->points.size(), 100u);
  EXPECT_EQ(oax->points.front()[0], 0.0);
  for (std::size_t i = 1; i < oax->points.size(); ++i) EXPECT_GT(oax->points[i][0], oax->points[i - 1][0]);
  EXPECT_EQ(oax->sr_layers.size(), 3u);
  EXPECT_EQ(oax->sr_layers[1].label, "4-6 KM SR");
  EXPECT_TRUE(oax->rm_label.ends_with(" RM"));
  EXPECT_TRUE(oax->mw_label.starts_with("MW="));
  // OAX's SPC values: right mover 226/26, critical angle 106, veering (warm advection).
  const double rm_speed = std::hypot(oax->rm.first, oax->rm.second);
  EXPECT_NEAR(rm_speed, 26.0, 4.0);
  EXPECT_NEAR(oax->critical_angle_deg, 106.0, 8.0);
  EXPECT_GT(oax->turning_0_3km, 0.5);

  // A profile reaching about 8 km: two storm-relative layers (the 8-10 km one needs 10 km).
  const auto shallow = hodo::hodograph_data_from_profile(westerly(350.0));
  ASSERT_TRUE(shallow.has_value());
  EXPECT_EQ(shallow->sr_layers.size(), 2u);
  // Pure westerly speed shear: no turning.
  EXPECT_EQ(shallow->turning_0_3km, 0.0);

  // Without winds the storm motions fail and so does the panel's data.
  const auto calm = hodo::hodograph_data_from_profile(sondrel_test::build(sondrel_test::make_column(25.0, 5.0), false));
  EXPECT_FALSE(calm.has_value());
}

// The image panel's pixel of a wind, truncated toward zero.
std::pair<std::int32_t, std::int32_t> hodo_pixel(hodo::Vector uv) {
  const auto f = hodo::HodographFrame::of(0, 0, 720, 600);
  return {static_cast<std::int32_t>(f.cx + uv.first * f.k), static_cast<std::int32_t>(f.cy - uv.second * f.k)};
}

std::int32_t width1(const std::string& text) { return static_cast<std::int32_t>(canvas::text_width_scaled(text, 1)); }

hodo::HodographData spread_motions() {
  hodo::HodographData d;
  d.rm = {10.0, 10.0};
  d.rm_label = hodo::direction_speed_text(d.rm) + " RM";
  d.lm = {-40.0, 40.0};
  d.lm_label = hodo::direction_speed_text(d.lm) + " LM";
  d.mw = {0.0, 50.0};
  d.mw_label = "MW=" + hodo::direction_speed_text(d.mw);
  d.upshear = {-50.0, -30.0};
  d.up_label = "UP=" + hodo::direction_speed_text(d.upshear);
  d.downshear = {30.0, -50.0};
  d.dn_label = "DN=" + hodo::direction_speed_text(d.downshear);
  d.sr_layers = {{"0-2 KM SR", {-20.0, 20.0}}, {"4-6 KM SR", {20.0, 30.0}}};
  return d;
}

// Where nothing crowds them the labels keep their places: beside the marker (11, 12, 10 and 8
// pixels right, 7 up), a layer's label 4 right of its arrow tip and 23 above it (16 lower per
// earlier layer).
TEST(HodographLabels, UncrowdedLabelsStayBesideTheirMarkers) {
  const auto d = spread_motions();
  const auto labels = hodo::hodograph_labels(d, 0, 0, 720, 600);
  ASSERT_EQ(labels.size(), 7u);
  const struct {
    hodo::Vector at;
    std::int32_t gap;
  } motions[] = {{d.rm, 11}, {d.lm, 12}, {d.mw, 10}, {d.upshear, 8}, {d.downshear, 8}};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto [px, py] = hodo_pixel(motions[i].at);
    EXPECT_EQ(labels[i].x, px + motions[i].gap) << labels[i].text;
    EXPECT_EQ(labels[i].y, py - 7) << labels[i].text;
  }
  const auto [rx, ry] = hodo_pixel(d.rm);
  const double k = hodo::HodographFrame::of(0, 0, 720, 600).k;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& w = d.sr_layers[i].wind;
    EXPECT_EQ(labels[5 + i].text, i == 0 ? "0-2" : "4-6");
    EXPECT_EQ(labels[5 + i].x, static_cast<std::int32_t>(rx + w.first * k * 0.6) + 4);
    EXPECT_EQ(labels[5 + i].y, static_cast<std::int32_t>(ry - w.second * k * 0.6) + 16 * static_cast<int>(i) - 23);
  }
  // A right-mover label that would run past the panel's right edge goes left of its marker.
  auto edge = d;
  edge.rm = {78.0, 10.0};
  const auto [ex, ey] = hodo_pixel(edge.rm);
  EXPECT_EQ(hodo::hodograph_labels(edge, 0, 0, 720, 600)[0].x, ex - width1(edge.rm_label) - 11);
}

// A label that would cover an earlier one moves: the mean wind on the right mover goes to the
// other side of its marker; the upshear label on it as well, which never switches sides, goes
// a line (20 pixels) down.
TEST(HodographLabels, CrowdedLabelsMoveClear) {
  auto d = spread_motions();
  d.mw = d.rm;
  d.upshear = {d.rm.first, d.rm.second - 1.0};
  const auto labels = hodo::hodograph_labels(d, 0, 0, 720, 600);
  const auto [px, py] = hodo_pixel(d.rm);
  EXPECT_EQ(labels[0].x, px + 11);
  EXPECT_EQ(labels[2].x, px - width1(labels[2].text) - 10);
  EXPECT_EQ(labels[2].y, py - 7);
  const auto [ux, uy] = hodo_pixel(d.upshear);
  EXPECT_EQ(labels[3].x, ux + 8);
  EXPECT_EQ(labels[3].y, uy - 7 + 20);
}

// On Omaha's hodograph the labels of the right mover and of the 4-6 km layer fell on each
// other, and the mean wind's covered the 3-km dot: no label's box now covers another's
// glyphs, nor a numbered kilometre dot.
TEST(HodographLabels, OmahaLabelsCoverNoOtherLabel) {
  const auto data = hodo::hodograph_data_from_profile(sondrel_test::oax());
  ASSERT_TRUE(data.has_value());
  const auto labels = hodo::hodograph_labels(*data, 0, 0, 720, 600);
  ASSERT_EQ(labels.size(), 8u);
  auto overlaps = [](std::int32_t ax0, std::int32_t ay0, std::int32_t ax1, std::int32_t ay1, std::int32_t bx0,
                     std::int32_t by0, std::int32_t bx1,
                     std::int32_t by1) { return ax0 <= bx1 && bx0 <= ax1 && ay0 <= by1 && by0 <= ay1; };
  for (std::size_t later = 0; later < labels.size(); ++later) {
    const auto& b = labels[later];
    for (std::size_t i = 0; i < later; ++i) {
      const auto& a = labels[i];
      // The later box (rows y - 2 .. y + 17 with its glyphs) against the earlier glyphs.
      EXPECT_FALSE(
          overlaps(b.x - 2, b.y - 2, b.x + width1(b.text) + 1, b.y + 17, a.x, a.y + 4, a.x + width1(a.text), a.y + 17))
          << b.text << " over " << a.text;
    }
    for (const int km : {0, 1, 3, 6, 9, 12}) {
      for (const auto& p : data->points) {
        if (p[0] != km * 1000.0) continue;
        const auto [dx, dy] = hodo_pixel({p[1], p[2]});
        EXPECT_FALSE(overlaps(b.x - 2, b.y - 2, b.x + width1(b.text) + 1, b.y + 17, dx - 7, dy - 7, dx + 7, dy + 7))
            << b.text << " over the " << km << " km dot";
      }
    }
  }
}

std::uint32_t slinky_pixel(const canvas::Canvas& c, std::int32_t x, std::int32_t y) {
  return pixel(c, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

TEST(StormSlinky, ImagePanelGeometry) {
  // 720 x 520: size 446, half 223, centre 360 right of x and 261 below y.
  canvas::Canvas c(740, 540);
  const std::vector<std::array<double, 3>> points{{1000.0, 10.0, 0.0}};
  draw_storm_slinky(c, points, std::nullopt, 10, 10, 720, 520);
  const std::int32_t cx = 370, cy = 271;
  EXPECT_EQ(slinky_pixel(c, cx - 200, cy), 0xff412d2du);
  EXPECT_EQ(slinky_pixel(c, cx - 223, cy), 0xff412d2du);
  EXPECT_EQ(slinky_pixel(c, cx - 224, cy), 0xff201212u);
  EXPECT_EQ(slinky_pixel(c, cx, 10 + 38 + 446), 0xff412d2du);
  EXPECT_EQ(slinky_pixel(c, cx, 10 + 38 + 447), 0xff201212u);
  // The only point, the fastest, lies 223 - 8 pixels right of the centre (a 0-3 km dot).
  EXPECT_EQ(slinky_pixel(c, cx + 215, cy), 0xff5050ffu);
  EXPECT_EQ(slinky_pixel(c, cx + 215 + 7, cy), 0xffffffffu);
  // The legend's first disc.
  EXPECT_EQ(slinky_pixel(c, 10 + 14, 10 + 520 - 98), 0xff5050ffu);
  EXPECT_EQ(slinky_pixel(c, 10, 10), 0xff553c3cu);
  EXPECT_EQ(slinky_pixel(c, 11, 11), 0xff3c2828u);
}

TEST(StormSlinky, NoPointsNoLegend) {
  canvas::Canvas c(720, 520);
  draw_storm_slinky(c, {}, std::nullopt, 0, 0, 720, 520);
  EXPECT_EQ(slinky_pixel(c, 14, 520 - 98), 0xff201212u);
  EXPECT_EQ(slinky_pixel(c, 360 - 100, 261), 0xff201212u);  // no cross-hair
  EXPECT_EQ(slinky_pixel(c, 100, 30), 0xff553c3cu);         // the rule under the title
}

}  // namespace
