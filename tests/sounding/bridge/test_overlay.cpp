// The overlay: its title, the table's numbers (ECAPE columns and their fallbacks, DownT, MMP,
// the storm motions), the PNG byte form and its pass-through, and the finished image.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge_columns.hpp"
#include "canvas_checks.hpp"
#include "sondrel/render/full_sounding.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_sounding/bridge.hpp"
#include "velmora_sounding/overlay.hpp"

namespace {

using namespace velmora_sounding::native_table;
using bridge_test::at;
using bridge_test::Canvas;
using velmora_sounding::bridge::EcapeParcelSummary;
using velmora_sounding::bridge::EcapeSummaries;
using velmora_sounding::bridge::NativeSounding;

// Built on first use from the synthetic column and shared by every test. Tests that change
// parameters copy params first.
const NativeSounding& synthetic() {
  static const NativeSounding s = *NativeSounding::from_column(bridge_test::synthetic_column());
  return s;
}

// title_text trims spaces and tabs from the station and the time. Each empty part drops its " - "
// separator, and a blank station leaves only the fixed prefix.
TEST(OverlayTitle, Texts) {
  EXPECT_EQ(title_text("OAX", "140616/1900"), "velmora Sounding Analysis - OAX - 140616/1900");
  EXPECT_EQ(title_text("  OAX \t", ""), "velmora Sounding Analysis - OAX");
  EXPECT_EQ(title_text("", " 19Z "), "velmora Sounding Analysis - 19Z");
  EXPECT_EQ(title_text(" ", ""), "velmora Sounding Analysis");
}

// ecape[0] is the surface summary and ecape[1] the mixed-layer one. ecape[2] is left
// default-constructed, and the most-unstable ECAPE comes out NaN. ECAPE and NCAPE come from the
// summary's first two fields. CAPE and CIN come from params when finite and fall back to the
// summary's third and fourth fields when NaN. So the surface row takes 3456 for CAPE but keeps the
// parameter CIN, and the mixed-layer row takes -55 for CIN.
TEST(OverlayTable, ParcelRowsTakeTheSummariesAndFallBackToThem) {
  auto params = synthetic().params;
  params.sb_parcel.cape = NAN;  // the undiluted summary's CAPE stands in
  params.ml_parcel.cin = NAN;
  EcapeSummaries ecape;
  ecape[0] = {1234.0, 0.42, 3456.0, -7.0, 11.0, 22.0, 800.0, 12000.0};
  ecape[1] = {INFINITY, NAN, 999.0, -55.0, 1.0, 2.0, 3.0, 4.0};
  const TableData t = build_table_data(synthetic().profile, params, ecape);
  ASSERT_EQ(t.parcels.size(), 3u);
  EXPECT_EQ(t.parcels[0].name, "Surface");
  EXPECT_EQ(t.parcels[1].name, "Mixed-Layer");
  EXPECT_EQ(t.parcels[2].name, "Most-Unstable");
  EXPECT_EQ(t.parcels[0].ecape, 1234.0);
  EXPECT_EQ(t.parcels[0].ncape, 0.42);
  EXPECT_EQ(t.parcels[0].cape, 3456.0);
  EXPECT_EQ(t.parcels[0].cinh, params.sb_parcel.cin);
  EXPECT_EQ(t.parcels[0].lcl_m, params.sb_parcel.lcl_hght);
  EXPECT_TRUE(std::isnan(t.parcels[1].ecape));  // not finite becomes NaN
  EXPECT_EQ(t.parcels[1].cinh, -55.0);
  EXPECT_EQ(t.parcels[1].cape, params.ml_parcel.cape);
  EXPECT_TRUE(std::isnan(t.parcels[2].ecape));
}

// With the synthetic sounding's own summaries, each row list has a fixed length and order. The
// checks below depend on those indices, for example lapse_rates[4] being 850-500 mb.
TEST(OverlayTable, RowsInOrderWithTheirNames) {
  const auto& s = synthetic();
  const TableData t = build_table_data(s.profile, s.params, s.ecape);
  const char* shear[] = {"Sfc-500m", "Sfc-1km", "Eff Inflow", "Sfc-3km", "1km-3km", "3km-6km", "Sfc-6km", "Sfc-2km"};
  ASSERT_EQ(t.shear_rows.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(t.shear_rows[i].name, shear[i]);
  const char* lapse[] = {"Sfc-LCL", "950-850 mb", "Sfc-3km", "3km-6km", "850-500 mb", "700-500 mb"};
  ASSERT_EQ(t.lapse_rates.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(t.lapse_rates[i].name, lapse[i]);
  const char* motions[] = {"Bunkers RM", "Bunkers LM", "Corfidi Down", "Corfidi Up"};
  ASSERT_EQ(t.storm_motions.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t.storm_motions[i].name, motions[i]);
  // Every EHI uses the surface-based CAPE, the effective-inflow and 0-6 km rows too.
  for (const auto& row : t.shear_rows)
    if (std::isfinite(row.srh)) EXPECT_NEAR(row.ehi, s.params.sb_parcel.cape * row.srh / 160000.0, 1e-9) << row.name;
  // TEI is copied from the 3 km theta-e difference, and the synthetic sounding leaves sig_severe
  // and LHP NaN. Example EHI: CAPE 2000 with SRH 320 gives 2000 x 320 / 160000 = 4.0.
  EXPECT_EQ(t.tei, t.theta_e_diff_3km);
  EXPECT_TRUE(std::isnan(t.sig_severe) && std::isnan(t.lhp));
  EXPECT_EQ(t.lapse_rates[4].lapse_rate, s.params.lapse_850_500.value_or(NAN));
}

// The downdraft trace runs from the ground up: DownT is its first point, the air reaching the
// ground, not its last (the top of the downdraft).
TEST(OverlayTable, DowndraftTemperatureIsTheLowestPoint) {
  // The three-point trace starts at 1000 mb, so DownT is 15.2. An empty trace gives NaN.
  auto params = synthetic().params;
  params.downdraft.trace_tmpc = {15.2, 3.0, -8.0};
  params.downdraft.trace_pres = {1000.0, 800.0, 600.0};
  EcapeSummaries ecape;
  EXPECT_EQ(build_table_data(synthetic().profile, params, ecape).downdraft_t, 15.2);
  params.downdraft.trace_tmpc.clear();
  EXPECT_TRUE(std::isnan(build_table_data(synthetic().profile, params, ecape).downdraft_t));
}

// A most-unstable CAPE of 50 yields an MMP of exactly 0. A NaN CAPE carries through as NaN.
TEST(OverlayTable, MmpNeedsAMostUnstableCape) {
  auto params = synthetic().params;
  EcapeSummaries ecape;
  params.mu_parcel.cape = 50.0;
  EXPECT_EQ(build_table_data(synthetic().profile, params, ecape).mmp, 0.0);
  params.mu_parcel.cape = NAN;
  EXPECT_TRUE(std::isnan(build_table_data(synthetic().profile, params, ecape).mmp));
}

// The direction is atan2 plus 180, wrapped to 0..360, and the speed is the vector length. A zero
// vector gives direction 0 and speed 0. (0, -10) gives speed 10. A NaN component makes both
// direction and speed NaN.
TEST(OverlayTable, StormMotionDirections) {
  auto params = synthetic().params;
  params.bunkers_right = {0.0, 0.0};
  params.bunkers_left = {0.0, -10.0};  // atan2 gives 180, plus 180 is 360: 0
  params.corfidi_downshear = {NAN, 3.0};
  EcapeSummaries ecape;
  const TableData t = build_table_data(synthetic().profile, params, ecape);
  EXPECT_EQ(t.storm_motions[0].dir, 0.0);
  EXPECT_EQ(t.storm_motions[0].speed_kts, 0.0);
  EXPECT_EQ(t.storm_motions[1].dir, 0.0);
  EXPECT_EQ(t.storm_motions[1].speed_kts, 10.0);
  EXPECT_TRUE(std::isnan(t.storm_motions[2].dir) && std::isnan(t.storm_motions[2].speed_kts));
}

// Omaha 2014-06-16 19Z against the values of SPC's own table (../shared/data/README.md). Loose:
// the interpolation, the virtual-temperature choices and the helicity sampling differ.
TEST(OverlayTable, OmahaAgainstSpcsTable) {
  // Parses a real sounding text file and builds the table from the sounding's own parameters and
  // ECAPE summaries.
  const auto sounding =
      NativeSounding::from_column(bridge_test::column_from_spc_text(bridge_test::read_file(bridge_test::oax_path())));
  ASSERT_TRUE(sounding.has_value());
  const TableData t = build_table_data(sounding->profile, sounding->params, sounding->ecape);
  const auto lapse = [&](std::size_t i) { return t.lapse_rates[i].lapse_rate; };
  EXPECT_NEAR(lapse(2), 6.6, 0.15);  // Sfc-3km
  EXPECT_NEAR(lapse(3), 8.6, 0.15);  // 3km-6km
  EXPECT_NEAR(lapse(4), 7.8, 0.15);  // 850-500 mb
  EXPECT_NEAR(lapse(5), 8.8, 0.15);  // 700-500 mb
  const auto& sfc1 = t.shear_rows[1];
  const auto& eff = t.shear_rows[2];
  const auto& sfc3 = t.shear_rows[3];
  const auto& sfc6 = t.shear_rows[6];
  EXPECT_NEAR(sfc1.srh, 348.0, 30.0);
  EXPECT_NEAR(sfc1.shear_kts, 31.0, 2.0);
  EXPECT_NEAR(eff.srh, 528.0, 40.0);
  EXPECT_NEAR(eff.shear_kts, 43.0, 3.0);
  EXPECT_NEAR(sfc3.srh, 586.0, 40.0);
  EXPECT_NEAR(sfc3.shear_kts, 47.0, 2.0);
  EXPECT_NEAR(sfc6.shear_kts, 56.0, 2.0);
  EXPECT_NEAR(t.dcape, 1532.0, 100.0);
  // 59 F converts to (59 - 32) / 1.8 = 15 C, accepted within 1 degree.
  EXPECT_NEAR(t.downdraft_t, (59.0 - 32.0) / 1.8, 1.0);  // SPC: DownT 59 F
  EXPECT_NEAR(t.wndg, 0.0, 0.05);
  EXPECT_NEAR(t.esp, 0.0, 0.05);
  EXPECT_NEAR(t.mmp, 1.0, 0.01);
  EXPECT_NEAR(t.pw_in, 1.53, 0.03);
  EXPECT_NEAR(t.storm_motions[0].dir, 226.0, 4.0);  // Bunkers right 226/26
  EXPECT_NEAR(t.storm_motions[0].speed_kts, 26.0, 3.0);
  // The three ECAPE parcels exist and stay below their undiluted CAPE.
  for (const auto& row : t.parcels) {
    EXPECT_GT(row.ecape, 1000.0) << row.name;
    EXPECT_LT(row.ecape, row.cape) << row.name;
  }
}

// An image one pixel narrower or one pixel shorter than 2400 x 1800 comes back unchanged. After
// decoding it equals the original, including the half-transparent pixel at (5, 7).
TEST(OverlayPng, SmallImagesPassThroughUnchanged) {
  for (const auto [w, h] : {std::pair{2399u, 1800u}, std::pair{2400u, 1799u}}) {
    Canvas image(w, h, velmora_render::Rgba{10, 20, 30, 255});
    image.set_pixel(5, 7, {200, 100, 50, 128});
    const auto png = encode_png(image);
    ASSERT_TRUE(png.has_value());
    const auto& s = synthetic();
    const auto out = replace_title_and_table(*png, s.profile, s.params, s.ecape, s.metadata);
    ASSERT_TRUE(out.has_value());
    const auto back = velmora_render::decode_png_rgba8(*out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, image);
  }
}

// Bytes without a PNG signature give one fixed message.
TEST(OverlayPng, DecodeFailuresAreTheImageError) {
  const auto& s = synthetic();
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto out = replace_title_and_table(junk, s.profile, s.params, s.ecape, s.metadata);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(velmora_sounding::error::to_string(out.error()), "PNG decoding failed: not a PNG file");
  // A file cut inside its image data.
  auto png = encode_png(Canvas(64, 64, velmora_render::Rgba{1, 2, 3, 255}));
  ASSERT_TRUE(png.has_value());
  png->resize(png->size() - 30);
  // A truncated but signed PNG also fails as an Image-kind error. Only the message prefix is
  // fixed.
  out = replace_title_and_table(*png, s.profile, s.params, s.ecape, s.metadata);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), velmora_sounding::error::SoundingBridgeErrorKind::Image);
  EXPECT_TRUE(velmora_sounding::error::to_string(out.error()).starts_with("PNG decoding failed: "));
}

// Replacing the title and table on the rendered PNG's bytes gives the same pixels as the canvas
// path, render_full_png. Only the decoded RGBA buffers are compared.
TEST(OverlayPng, ByteFormEqualsTheCanvasForm) {
  const auto& s = synthetic();
  const auto sondrel_png = sondrel::render::compositor::render_full_sounding(s.profile, s.params);
  ASSERT_TRUE(sondrel_png.has_value());
  const auto by_bytes = replace_title_and_table(*sondrel_png, s.profile, s.params, s.ecape, s.metadata);
  const auto by_canvas = s.render_full_png();
  ASSERT_TRUE(by_bytes.has_value() && by_canvas.has_value());
  EXPECT_EQ(velmora_render::decode_png_rgba8(*by_bytes)->rgba, velmora_render::decode_png_rgba8(*by_canvas)->rgba);
}

// The finished image is 2400 x 1800. Rows 0 to 42 carry the title-bar colour across the width. Row
// 43 and the table's top row 1164 share a second colour.
TEST(OverlayImage, TitleBarAndFailedOverlay) {
  const auto& s = synthetic();
  const auto png = s.render_full_png();
  ASSERT_TRUE(png.has_value());
  const auto image = velmora_render::decode_png_rgba8(*png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2400u);
  EXPECT_EQ(image->height, 1800u);
  EXPECT_EQ(at(*image, 0, 0), 0xff1f1612u);
  EXPECT_EQ(at(*image, 2399, 42), 0xff1f1612u);
  EXPECT_EQ(at(*image, 1000, 43), 0xff52423au);
  EXPECT_EQ(at(*image, 0, 1164), 0xff52423au);
  // The title, bold, centred.
  const std::string title = "velmora Sounding Analysis - SYN - 2024-05-20 21Z";
  // The reference title is measured and drawn at size 3, bold, with spacing 1.42. It is centred by
  // truncating (2400 - width) / 2 and placed at y 3 on a 44-row canvas of the bar colour.
  const auto width = velmora_render::text::measure_text(title, 3, true, 1.42f);
  Canvas ref(2400, 44, velmora_render::Rgba::from_u32(0xff1f1612));
  velmora_render::text::draw_text_inner(ref, title, static_cast<std::int32_t>((2400 - width) / 2), 3,
                                        velmora_render::Rgba::from_u32(0xfff1ebe7), 3, true, 1.42f);
  EXPECT_TRUE(bridge_test::same_region(*image, ref, 0, 0, 2399, 42));
  // A failed overlay fails the image: no image without its title and table.
  const velmora_sounding::bridge::OverlayFunction fails = [](Canvas&) -> tl::expected<void, SoundingBridgeError> {
    return tl::unexpected(SoundingBridgeError::image("PNG encoding failed"));
  };
  const auto failed = s.render_full_png(&fails);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(velmora_sounding::error::to_string(failed.error()), "PNG encoding failed");
}

}  // namespace
