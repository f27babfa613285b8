// The full sounding image: the table's numbers for OAX against SPC's own table, the table's
// helpers and composites, the composition's regions and the PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "columns.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/render/full_sounding.hpp"
#include "sondrel/render/table_values.hpp"

namespace {

namespace comp = sondrel::render::compositor;
namespace pt = sondrel::render::param_table;
using sondrel_test::kNaN;

const pt::ShearRow& row_named(const pt::ParamTableData& d, const std::string& name) {
  for (const auto& r : d.shear_rows)
    if (r.name == name) return r;
  throw std::runtime_error("no shear row " + name);
}

double lapse_named(const pt::ParamTableData& d, const std::string& name) {
  for (const auto& r : d.lapse_rates)
    if (r.name == name) return r.lapse_rate;
  throw std::runtime_error("no lapse row " + name);
}

struct OaxTable : ::testing::Test {
  static void SetUpTestSuite() {
    prof = new sondrel::profile::Profile(sondrel_test::oax());
    params = new comp::ComputedParams(comp::compute_all_params(*prof));
    table = new pt::ParamTableData(comp::build_param_table(*prof, *params));
  }
  static inline sondrel::profile::Profile* prof = nullptr;
  static inline comp::ComputedParams* params = nullptr;
  static inline pt::ParamTableData* table = nullptr;
};

// SPC's table for 14061619.OAX (../shared/data/soundings/sharppy/14061619.OAX.spc.png and the
// data README). Loose tolerances: SPC samples its layers and parcels in its own way, so a few
// per cent (a few units of shear, tens of m2/s2 of helicity) separate two sound computations.
TEST_F(OaxTable, LapseRatesAgainstSpc) {
  const struct {
    const char* name;
    double spc;
  } rows[] = {{"SFC-3km", 6.6}, {"3-6km", 8.6}, {"850-500", 7.8}, {"700-500", 8.8}};
  for (const auto& r : rows) EXPECT_NEAR(lapse_named(*table, r.name), r.spc, 0.2) << r.name;
  // The names and order of the six rows.
  std::vector<std::string> names;
  for (const auto& r : table->lapse_rates) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SFC-LCL", "950-850", "SFC-3km", "3-6km", "700-500", "850-500"}));
}

TEST_F(OaxTable, ShearRowsAgainstSpc) {
  const struct {
    const char* name;
    double srh, shear, mean_wind, sr_dir, sr_speed;  // NaN: SPC shows none
  } rows[] = {
      {"SFC-1km", 348.0, 31.0, 37.0, 117.0, 35.0},
      {"SFC-3km", 586.0, 47.0, 41.0, 147.0, 26.0},
      {"Eff Inflow", 528.0, 43.0, 40.0, 136.0, 29.0},
      {"SFC-6km", kNaN, 56.0, 39.0, 169.0, 18.0},
  };
  for (const auto& r : rows) {
    const pt::ShearRow& got = row_named(*table, r.name);
    if (!std::isnan(r.srh)) {
      EXPECT_NEAR(got.srh, r.srh, 0.07 * r.srh) << r.name;
    }
    EXPECT_NEAR(got.shear_kts, r.shear, 3.0) << r.name;
    EXPECT_NEAR(got.mean_wind_kts, r.mean_wind, 3.0) << r.name;
    EXPECT_NEAR(got.sr_wind_dir, r.sr_dir, 12.0) << r.name;
    EXPECT_NEAR(got.sr_wind_kts, r.sr_speed, 3.0) << r.name;
    // EHI = SBCAPE x SRH / 160000.
    EXPECT_NEAR(got.ehi, params->sb_parcel.cape * got.srh / 160000.0, 1e-9) << r.name;
  }
  std::vector<std::string> names;
  for (const auto& r : table->shear_rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SFC-500m", "SFC-1km", "Eff Inflow", "SFC-3km", "1km-3km", "3km-6km",
                                             "SFC-6km", "SFC-2km"}));
}

TEST_F(OaxTable, DowndraftAndCompositesAgainstSpc) {
  EXPECT_NEAR(table->dcape, 1532.0, 0.06 * 1532.0);
  // DownT: the downdraft where it reaches the ground, SPC's 59 F.
  EXPECT_NEAR(table->downdraft_t, (59.0 - 32.0) * 5.0 / 9.0, 1.0);
  EXPECT_EQ(table->downdraft_t, params->downdraft.trace_tmpc.front());
  EXPECT_EQ(table->wndg, 0.0);  // SPC WNDG 0.0: LR03 below 7
  EXPECT_EQ(table->esp, 0.0);   // SPC ESP 0.0
  EXPECT_NEAR(table->mmp, 1.0, 0.01);
  EXPECT_NEAR(table->pw_in, 1.53, 0.03);
  EXPECT_NEAR(table->k_index, 37.0, 1.0);
  // Storm motions: Bunkers 226/26 and 204/52, Corfidi downshear 255/78 and upshear 283/42.
  const double spc[4][2] = {{226.0, 26.0}, {204.0, 52.0}, {255.0, 78.0}, {283.0, 42.0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(table->storm_motions[i].dir, spc[i][0], 5.0) << i;
    EXPECT_NEAR(table->storm_motions[i].speed_kts, spc[i][1], 4.0) << i;
  }
  // Parcels: surface 5765 / -1 / 513 m, mixed layer 4203 / -58 / 1003 m.
  ASSERT_EQ(table->parcels.size(), 3u);
  EXPECT_EQ(table->parcels[0].name, "SFC");
  EXPECT_NEAR(table->parcels[0].cape, 5765.0, 60.0);
  EXPECT_NEAR(table->parcels[0].lcl_m, 513.0, 15.0);
  EXPECT_NEAR(table->parcels[1].cape, 4203.0, 60.0);
  EXPECT_NEAR(table->parcels[1].cinh, -58.0, 5.0);
  // The parameter set leaves the entraining cells NaN: "M" in the ECAPE and NCAPE columns.
  for (const auto& p : table->parcels) {
    EXPECT_TRUE(std::isnan(p.ecape));
    EXPECT_TRUE(std::isnan(p.ncape));
  }
  EXPECT_TRUE(std::isnan(table->sig_severe));
  EXPECT_TRUE(std::isnan(table->lhp));
  EXPECT_TRUE(std::isnan(table->brn_shear));
}

TEST_F(OaxTable, EcapeCellsFillMissingParcelValues) {
  comp::ComputedParams p = *params;
  p.sb_parcel.cape = kNaN;
  p.sb_ecape_cells.values = {1500.0, 0.4, 5000.0, -3.0, 80.0, 900.0, kNaN, kNaN};
  const auto d = comp::build_param_table(*prof, p);
  EXPECT_EQ(d.parcels[0].ecape, 1500.0);
  EXPECT_EQ(d.parcels[0].ncape, 0.4);
  EXPECT_EQ(d.parcels[0].cape, 5000.0);                 // the parcel's CAPE was missing
  EXPECT_EQ(d.parcels[0].cinh, params->sb_parcel.cin);  // the parcel's own CIN stays
}

TEST(TableValues, Helpers) {
  const auto prof = sondrel_test::oax();
  EXPECT_TRUE(std::isnan(comp::lapse_rate_agl(prof, 0.0, 1.0)));  // a layer of 1 m or less
  EXPECT_TRUE(std::isnan(comp::lapse_rate_agl(prof, 0.0, 90000.0)));
  // The plain temperature's lapse rate (SPC's 6.6 is the virtual temperature's; OAX's moist
  // surface air makes the two differ by almost 1 C/km).
  EXPECT_NEAR(comp::lapse_rate_agl(prof, 0.0, 3000.0), 5.8, 0.1);
  const auto low = comp::wind_indices_in_layer(prof, 0.0, 1000.0);
  ASSERT_FALSE(low.empty());
  for (std::size_t i = 1; i < low.size(); ++i) EXPECT_GT(low[i], low[i - 1]);
  for (std::size_t i : low) EXPECT_TRUE(std::isfinite(prof.u[i]));
  const struct {
    double u, v, dir, speed;
  } motions[] = {{0.0, 0.0, 0.0, 0.0}, {0.0, -10.0, 0.0, 10.0}, {10.0, 0.0, 270.0, 10.0}, {kNaN, 1.0, kNaN, kNaN}};
  for (const auto& m : motions) {
    const auto [dir, speed] = comp::motion_direction_speed({m.u, m.v});
    if (std::isnan(m.dir)) {
      EXPECT_TRUE(std::isnan(dir) && std::isnan(speed));
    } else {
      EXPECT_NEAR(dir, m.dir, 1e-9);
      EXPECT_NEAR(speed, m.speed, 1e-9);
    }
  }
  // A shear row whose bounds are not all finite is all NaN.
  comp::ComputedParams params = comp::compute_all_params(prof);
  const auto eff = comp::shear_row(prof, params, "Eff Inflow", kNaN, kNaN, kNaN, kNaN);
  EXPECT_EQ(eff.name, "Eff Inflow");
  EXPECT_TRUE(std::isnan(eff.srh) && std::isnan(eff.shear_kts) && std::isnan(eff.sr_wind_dir));
}

TEST(TableValues, Composites) {
  const auto prof = sondrel_test::oax();
  comp::ComputedParams p = comp::compute_all_params(prof);
  // ESP: 0 below 250 J/kg of MLCAPE (not NaN) when LR03 and ML3 are usable.
  p.ml_parcel.cape = 200.0;
  p.ml_parcel.cape_0_3km = 60.0;
  EXPECT_EQ(comp::esp(p, 8.0), 0.0);
  p.ml_parcel.cape = 2000.0;
  EXPECT_NEAR(comp::esp(p, 8.0), (8.0 - 7.0) * 60.0 / 50.0, 1e-12);
  EXPECT_EQ(comp::esp(p, 6.9), 0.0);
  EXPECT_TRUE(std::isnan(comp::esp(p, kNaN)));
  // WNDG: LR03 below 7 gives 0; MLCIN of -80 counts as -50 (a factor 0).
  p.ml_parcel.cin = -10.0;
  EXPECT_EQ(comp::wndg(prof, p, 6.9), 0.0);
  EXPECT_GT(comp::wndg(prof, p, 8.0), 0.0);
  p.ml_parcel.cin = -80.0;
  EXPECT_EQ(comp::wndg(prof, p, 8.0), 0.0);
  // MMP: 0 under 100 J/kg of MUCAPE while S, L and W are finite.
  p.mu_parcel.cape = 50.0;
  EXPECT_EQ(comp::mmp(prof, p), 0.0);
  // DCP = (DCAPE / 980) (MUCAPE / 2000) (S6 / 20) (W6 / 16).
  p.mu_parcel.cape = 2000.0;
  p.downdraft.dcape = 980.0;
  p.shear_0_6km = {12.0, 16.0};     // 20 kt
  p.mean_wind_0_6km = {0.0, 16.0};  // 16 kt
  EXPECT_NEAR(comp::dcp(p), 1.0, 1e-12);
  p.downdraft.dcape = -9999.0;
  EXPECT_TRUE(std::isnan(comp::dcp(p)));
  // The downdraft's ground temperature is the first point of its trace, not the start.
  p.downdraft.trace_tmpc = {15.0, 10.0, 2.0};
  EXPECT_EQ(comp::downdraft_temperature(p), 15.0);
  p.downdraft.trace_tmpc.clear();
  EXPECT_TRUE(std::isnan(comp::downdraft_temperature(p)));
}

TEST(FullSounding, Titles) {
  sondrel::profile::StationInfo s;
  EXPECT_EQ(comp::image_title(s), "velmora Sounding Analysis");
  s.station_id = "OAX";
  EXPECT_EQ(comp::image_title(s), "velmora Sounding Analysis - OAX ");
  s.valid_time = "140616/1900";
  EXPECT_EQ(comp::image_title(s), "velmora Sounding Analysis - OAX 140616/1900");
}

std::uint32_t pixel(const velmora_render::Canvas& c, std::uint32_t x, std::uint32_t y) {
  return c.pixel(x, y).to_u32();
}

TEST(FullSounding, RegionsAndSeparators) {
  const auto prof = sondrel_test::oax();
  const auto image = comp::compose_full_sounding(prof, comp::compute_all_params(prof));
  ASSERT_EQ(image.width, 2400u);
  ASSERT_EQ(image.height, 1800u);
  ASSERT_EQ(image.rgba.size(), 2400u * 1800u * 4u);
  EXPECT_EQ(pixel(image, 3, 3), 0xff321e1eu);  // title bar
  EXPECT_EQ(pixel(image, 2399, 43), 0xff321e1eu);
  EXPECT_EQ(pixel(image, 0, 1164), 0xff463232u);  // separators
  EXPECT_EQ(pixel(image, 2399, 1164), 0xff463232u);
  EXPECT_EQ(pixel(image, 1680, 44), 0xff463232u);
  EXPECT_EQ(pixel(image, 1680, 1163), 0xff463232u);
  EXPECT_EQ(pixel(image, 1680, 644), 0xff463232u);
  EXPECT_EQ(pixel(image, 2399, 644), 0xff463232u);
  EXPECT_EQ(pixel(image, 2395, 1790), 0xff000000u);           // table background
  EXPECT_EQ(pixel(image, 1681 + 2, 44 + 100), 0xff201212u);   // hodograph fill
  EXPECT_EQ(pixel(image, 1681 + 2, 644 + 100), 0xff201212u);  // slinky fill
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) ASSERT_EQ(image.rgba[i], 255) << i;
}

TEST(FullSounding, WithoutWindsTheHodographRegionStaysEmpty) {
  const auto prof = sondrel_test::build(sondrel_test::make_column(25.0, 5.0), false);
  const auto params = comp::compute_all_params(prof);
  const auto image = comp::compose_full_sounding(prof, params);
  for (std::uint32_t y = 45; y < 644; y += 37)
    for (std::uint32_t x = 1681; x < 2400; x += 41) ASSERT_EQ(pixel(image, x, y), 0xff160a0au) << x << "," << y;
  EXPECT_EQ(pixel(image, 1681 + 2, 644 + 100), 0xff201212u);  // the slinky is still drawn
  EXPECT_EQ(pixel(image, 1680, 300), 0xff463232u);
  // No right mover: every SRH, EHI and storm-relative wind is missing.
  const auto table = comp::build_param_table(prof, params);
  for (const auto& r : table.shear_rows) {
    EXPECT_TRUE(std::isnan(r.srh)) << r.name;
    EXPECT_TRUE(std::isnan(r.ehi)) << r.name;
    EXPECT_TRUE(std::isnan(r.sr_wind_kts)) << r.name;
  }
  EXPECT_TRUE(std::isnan(table.storm_motions[0].dir));
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(FullSounding, PngHasOnlyHeaderDataAndEnd) {
  const auto prof = sondrel_test::oax();
  const auto png = comp::render_full_sounding(prof, comp::compute_all_params(prof));
  ASSERT_TRUE(png.has_value());
  const auto& b = *png;
  ASSERT_GT(b.size(), 1000u);
  std::vector<std::string> chunks;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t len = be32(b, at);
    chunks.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                        b.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    at += 12 + len;
  }
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
  EXPECT_EQ(be32(b, 16), 2400u);
  EXPECT_EQ(be32(b, 20), 1800u);
  EXPECT_EQ(b[24], 8);
  EXPECT_EQ(b[25], 6);
  EXPECT_EQ(b[28], 0);
}

}  // namespace
