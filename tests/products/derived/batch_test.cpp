// The derived batch's tables: render workers per setting, file names, domain slugs, the native
// crop window and pad, the ECAPE ratio and subtitles, the ECAPE map fields of a synthetic pair
// (buried cells without a value), the lane's failure and planned-only reports.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include <tbb/task_arena.h>

#include "../direct/env_guard.hpp"
#include "synthetic.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_volumes/heavy.hpp"

namespace derived = velmora_products::derived;
using derived::DerivedRecipe;

namespace {

// A CONUS HRRR request from NOMADS that tests copy and then edit; recipes, cycle and folders are
// not set here, so each test sets the ones it needs.
derived::DerivedBatchRequest conus_request() {
  derived::DerivedBatchRequest r;
  r.date_yyyymmdd = "20260615";
  r.domain = {"conus", -127.0, -66.0, 23.0, 51.5};
  r.model = velmora_core::ModelId::Hrrr;
  r.source = velmora_core::SourceId::Nomads;
  return r;
}

TEST(PngRenderParallelism, SettingTable) {
  // The default worker count: half the TBB arena's concurrency, at least 1.
  const std::size_t half =
      std::max<std::size_t>(1, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) / 2);
  struct Case {
    std::optional<std::string> setting;
    std::size_t jobs;
    std::size_t expected;
  };
  // Unset, zero, negative, sign-only, non-numeric and overflowing settings all fall back to
  // min(half, jobs); a valid setting is still capped by the job count, so "16" with 5 jobs gives 5
  // and "+6" with 4 jobs gives 4.
  const Case cases[] = {
      {std::nullopt, 10, std::min<std::size_t>(half, 10)},
      {std::nullopt, 3, std::min<std::size_t>(half, 3)},
      {"0", 10, std::min<std::size_t>(half, 10)},
      {"-2", 10, std::min<std::size_t>(half, 10)},
      {"+", 10, std::min<std::size_t>(half, 10)},
      {"abc", 10, std::min<std::size_t>(half, 10)},
      {" 4", 10, 4},  // read trimmed, as every whole-number setting is
      {"4 ", 3, 3},
      {"16", 5, 5},
      {"+6", 10, 6},
      {"+6", 4, 4},
      {"1", 10, 1},
      {"99999999999999999999999", 10, std::min<std::size_t>(half, 10)},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VELMORA_RENDER_THREADS", c.setting);
    EXPECT_EQ(derived::png_render_parallelism(c.jobs), c.expected) << c.setting.value_or("unset") << " " << c.jobs;
  }
}

TEST(DerivedOutputFileName, TemplateWithModelSlugAndEnsemble) {
  auto r = conus_request();
  // The name takes model, date, cycle and hour from run, not from the request: the request says
  // HRRR but the name reads "rrfs_a" and "6z_f012".
  const derived::DerivedRunIdentity run{"20260615", 6, 12, velmora_core::SourceId::Aws, velmora_core::ModelId::RrfsA};
  EXPECT_EQ(derived::derived_output_file_name(r, run, "mlcape"), "velmora_rrfs_a_20260615_6z_f012_conus_mlcape.png");
  // An ensemble member adds "_m" and its number just before ".png".
  r.ensemble = velmora_io::Earth2EnsembleSelector::member(3);
  EXPECT_EQ(derived::derived_output_file_name(r, run, "mlcape"), "velmora_rrfs_a_20260615_6z_f012_conus_mlcape_m3.png");
}

TEST(DerivedDomainSlug, PathLikeSlugsAreRefused) {
  // An empty slug, ".", "..", or a slug holding a separator or a control character (newline, tab)
  // is refused; only the common start of the refusal text is checked.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb", "tab\tx"}) {
    auto checked = derived::check_derived_domain_slug(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_NE(derived::to_string(checked.error()).find("refusing domain slug"), std::string::npos);
  }
  // Dots inside a longer slug or leading it are allowed.
  for (const char* good : {"conus", "south_plains", "x.y", "...a"})
    EXPECT_TRUE(derived::check_derived_domain_slug(good));
}

// The slug is checked before out_dir or cache_dir is made: base is removed first, so its absence
// afterwards shows that nothing was created under it.
TEST(DerivedBatch, UnsafeSlugFailsBeforeAnyFolder) {
  auto r = conus_request();
  r.domain.slug = "../x";
  r.cycle_utc = 18;
  r.recipe_slugs = {"sbcape"};
  const auto base = std::filesystem::temp_directory_path() / "velmora_derived_slug_test";
  std::filesystem::remove_all(base);
  r.out_dir = base / "out";
  r.cache_dir = base / "cache";
  auto report = derived::run_derived_batch(r);
  ASSERT_FALSE(report);
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(DerivedBatch, CycleTexts) {
  struct Case {
    const char* date;
    std::uint8_t hour;
    const char* text;
  };
  // The date must be eight digits forming a real calendar day (February 31 is refused, as is a
  // letter O in place of a zero), and the hour must lie in 0 to 23.
  const Case cases[] = {
      {"2026061", 6, "invalid cycle date '2026061', expected YYYYMMDD"},
      {"20240231", 6, "invalid cycle date '20240231', expected YYYYMMDD"},
      {"2024O101", 6, "invalid cycle date '2024O101', expected YYYYMMDD"},
      {"20240101", 24, "invalid cycle hour 24, expected 0..23"},
  };
  for (const auto& c : cases) {
    auto r = conus_request();
    r.date_yyyymmdd = c.date;
    r.cycle_utc = c.hour;
    r.recipe_slugs = {"sbcape"};
    r.out_dir = std::filesystem::temp_directory_path() / "velmora_derived_cycle_test";
    auto report = derived::run_derived_batch(r);
    ASSERT_FALSE(report);
    EXPECT_EQ(derived::to_string(report.error()), c.text);
  }
}

TEST(NativeDomainWindow, InsideWholeAndAcross180) {
  // 8 columns from 160 to 195 (5-degree steps), 3 rows.
  std::vector<float> lat, lon;
  // Row j has latitude 40 - 5j (40, 35, 30) and column i has longitude 160 + 5i, so the columns
  // run past 180 to 195.
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 8; ++i) {
      lat.push_back(static_cast<float>(40 - 5 * j));
      lon.push_back(static_cast<float>(160 + 5 * i));
    }
  }
  auto grid = velmora_core::LatLonGrid::make(8, 3, lat, lon);
  ASSERT_TRUE(grid);
  // West 170, east -170 (across 180): columns of 170..190.
  auto across = derived::native_domain_window(*grid, {170.0, -170.0, 30.0, 40.0});
  ASSERT_TRUE(across);
  EXPECT_EQ(across->x_start, 2u);
  EXPECT_EQ(across->x_end, 7u);
  EXPECT_EQ(across->y_start, 0u);
  EXPECT_EQ(across->y_end, 3u);
  // The whole-globe box keeps every column and every row.
  auto whole = derived::native_domain_window(*grid, {-180.0, 180.0, -90.0, 90.0});
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (velmora_volumes::GridCropWindow{0, 8, 0, 3}));
  // A box that holds no grid point gives no window.
  EXPECT_FALSE(derived::native_domain_window(*grid, {0.0, 10.0, 30.0, 40.0}));
  lat[0] = std::nanf("");
  auto with_nan = velmora_core::LatLonGrid::make(8, 3, lat, lon);
  // Only column 0 (160) lies in 155..162; its row-0 point has a NaN latitude and is passed over,
  // so the window starts at row 1.
  auto w = derived::native_domain_window(*with_nan, {155.0, 162.0, 30.0, 40.0});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->y_start, 1u);  // the NaN point of row 0 is skipped
}

TEST(InverseRasterCropPad, SettingTable) {
  // Unset, empty, zero, negative, non-numeric and overflowing settings give the default 1000; a
  // leading space or a "+" is accepted.
  const std::pair<std::optional<std::string>, std::size_t> cases[] = {
      {std::nullopt, 1000}, {"", 1000},  {"0", 1000},
      {"-5", 1000},         {" 12", 12}, {"abc", 1000},
      {"+12", 12},          {"12", 12},  {"99999999999999999999999", 1000}};
  for (const auto& [setting, expected] : cases) {
    ScopedEnv env("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", setting);
    EXPECT_EQ(derived::inverse_raster_crop_pad_cells(), expected) << setting.value_or("unset");
  }
}

TEST(EcapeCapeRatio, Cases) {
  const double inf = INFINITY;
  // Each result is the first value over the second, kept only where the second is at least 100 and
  // the values are finite: 50/99.9 gives NaN, 50/100 gives 0.5, 300/600 gives 0.5 and 2/200 gives
  // 0.01, while a NaN or infinite first value, or a NaN second value, gives NaN.
  auto r = derived::ecape_cape_ratio(std::vector<double>{50, 50, NAN, inf, 300, 1, 2, 3, 4, 5},
                                     std::vector<double>{99.9, 100, 500, 500, 600, NAN, 200, 200});
  // There are eight results, one for each second value, although the first vector holds ten.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_TRUE(std::isnan(r[0]));
  EXPECT_DOUBLE_EQ(r[1], 0.5);
  EXPECT_TRUE(std::isnan(r[2]));
  EXPECT_TRUE(std::isnan(r[3]));
  EXPECT_DOUBLE_EQ(r[4], 0.5);
  EXPECT_TRUE(std::isnan(r[5]));
  EXPECT_DOUBLE_EQ(r[6], 0.01);
}

// Ratio recipes name their CAPE source after "EXP", ECAPE STP is marked experimental, and plain
// ECAPE carries only the source.
TEST(HeavyRightSubtitle, ByRecipe) {
  using velmora_core::SourceId;
  EXPECT_EQ(derived::heavy_right_subtitle(DerivedRecipe::MuEcapeDerivedCapeRatio, SourceId::Nomads),
            "source: nomads | EXP | derived");
  EXPECT_EQ(derived::heavy_right_subtitle(DerivedRecipe::SbEcapeNativeCapeRatio, SourceId::Nomads),
            "source: nomads | EXP | native");
  EXPECT_EQ(derived::heavy_right_subtitle(DerivedRecipe::EcapeStp, SourceId::Nomads), "source: nomads | experimental");
  EXPECT_EQ(derived::heavy_right_subtitle(DerivedRecipe::Sbecape, SourceId::Nomads), "source: nomads");
}

// Thirteen panels come from the prepared volume alone.
TEST(EcapeMapFields, ThirteenPanelsThenNativeRatios) {
  auto pair = derived_test::analytic_pair(6, 5);
  auto volume = velmora_volumes::prepare_heavy_volume_timed(pair.surface, pair.pressure, false);
  ASSERT_TRUE(volume);
  auto panels = derived::compute_ecape_map_fields_with_prepared_volume(pair.surface, pair.pressure, *volume);
  ASSERT_TRUE(panels) << derived::to_string(panels.error());
  EXPECT_EQ(panels->size(), 13u);
  // With a native ML CAPE field of 30 cells (6 by 5) present, a fourteenth panel is appended last:
  // the ML ECAPE to native CAPE ratio, in units "ratio".
  pair.surface.native_mlcape_jkg = std::vector<double>(30, 1000.0);
  panels = derived::compute_ecape_map_fields_with_prepared_volume(pair.surface, pair.pressure, *volume);
  ASSERT_TRUE(panels);
  ASSERT_EQ(panels->size(), 14u);
  EXPECT_EQ(panels->back().kind, velmora_render::WeatherProductKind::MlEcapeNativeCapeRatio);
  EXPECT_EQ(panels->back().units, "ratio");
}

TEST(EcapeMapFields, ABuriedCellHasNoValueOnTheEcapeMaps) {
  auto pair = derived_test::analytic_pair(6, 5);
  // Cell 13 is row 2, column 1 of the 6 by 5 grid.
  const std::size_t cell = 13;
  pair.surface.psfc_pa[cell] = 1000.0;  // 10 hPa: every isobaric level lies below the ground
  pair.surface.orog_m[cell] = 40000.0;
  auto volume = velmora_volumes::prepare_heavy_volume_timed(pair.surface, pair.pressure, false);
  ASSERT_TRUE(volume);
  auto panels = derived::compute_ecape_map_fields_with_prepared_volume(pair.surface, pair.pressure, *volume);
  ASSERT_TRUE(panels) << derived::to_string(panels.error());
  // Every panel, the ratios included, is NaN at the buried cell.
  for (const auto& p : *panels) {
    EXPECT_TRUE(std::isnan(p.values[cell]))
        << velmora_presentation::weather_product_slug(p.kind) << " " << p.values[cell];
  }
  // Its neighbours keep their values.
  EXPECT_FALSE(std::isnan((*panels)[0].values[cell + 1]));
  // The parcel run itself marks the cell failed and leaves a number there.
  const velmora_calc::ThermoVolumeInputs thermo{
      volume->levels_pa,     pair.pressure.temperature_c_3d, pair.pressure.qvapor_kgkg_3d,
      volume->height_agl_3d, pair.pressure.u_ms_3d,          pair.pressure.v_ms_3d,
      volume->shape.nz};
  const velmora_calc::SurfaceInputs sfc{pair.surface.psfc_pa, pair.surface.t2_k, pair.surface.q2_kgkg,
                                        pair.surface.u10_ms, pair.surface.v10_ms};
  // Running the parcel computation directly shows that the NaN on the maps comes from the
  // map-field step: the raw triplet flags the cell in failure_mask yet still holds a number there.
  auto raw = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(6, 5, thermo, sfc, {});
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->sb.failure_mask[cell]);
  EXPECT_FALSE(std::isnan(raw->sb.ecape_jkg[cell]));
}

TEST(DerivedLane, FailureReportBlocksEveryRecipeNotYetBlocked) {
  auto r = conus_request();
  r.source_mode = derived::SourceMode::Fastest;
  const std::vector<DerivedRecipe> recipes{DerivedRecipe::Sbcape, DerivedRecipe::ThetaE2m10mWinds};
  // This builds the report for a lane that failed with the text "prep broke", without running
  // anything; the report holds one blocker per recipe, no rendered recipes and zero time.
  auto report =
      derived::derived_lane_failure_report(r, recipes, "20260615", 18, velmora_core::SourceId::Nomads, "prep broke");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->blockers.size(), 2u);
  // theta_e has no fast route: its planner blocker stays; sbcape gets the failure text.
  std::map<std::string, std::string> reasons;
  for (const auto& b : report->blockers) reasons[b.recipe_slug] = b.reason;
  EXPECT_EQ(reasons["sbcape"], "prep broke");
  EXPECT_NE(reasons["theta_e_2m_10m_winds"], "prep broke");
  EXPECT_TRUE(report->recipes.empty());
  EXPECT_EQ(report->total_ms, 0u);
}

TEST(DerivedLane, WithoutLoadedDataReportsPlannerBlockersOnly) {
  auto r = conus_request();
  const std::vector<DerivedRecipe> recipes{DerivedRecipe::Sbcape};
  // With no failure text and no loaded bundles, the lane renders nothing and adds no blockers, yet
  // it still returns a report stamped with the date and cycle.
  auto report = derived::run_derived_lane("20260615", 18, velmora_core::SourceId::Nomads, r, recipes, std::nullopt,
                                          nullptr, nullptr);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->blockers.empty());
  EXPECT_TRUE(report->recipes.empty());
  EXPECT_EQ(report->date_yyyymmdd, "20260615");
  EXPECT_EQ(report->cycle_utc, 18);
  // A failure text turns each recipe into a blocker that carries that text.
  auto failed = derived::run_derived_lane("20260615", 18, velmora_core::SourceId::Nomads, r, recipes,
                                          std::string("hour failed"), nullptr, nullptr);
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->blockers.size(), 1u);
  EXPECT_EQ(failed->blockers[0].reason, "hour failed");
}

TEST(DerivedLane, AnErrorBecomesLaneFailedBlockers) {
  auto r = conus_request();
  r.domain.slug = "..";  // the batch refuses it
  // An empty bundle set lets the lane reach the batch; the batch's slug refusal is then reported
  // as blockers rather than as an error.
  velmora_pipeline::LoadedBundleSet empty;
  const std::vector<DerivedRecipe> recipes{DerivedRecipe::Sbcape, DerivedRecipe::Mlcape};
  auto report = derived::run_derived_lane("20260615", 18, velmora_core::SourceId::Nomads, r, recipes, std::nullopt,
                                          &empty, nullptr);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->blockers.size(), 2u);
  for (const auto& b : report->blockers) {
    // rfind at position 0 is a prefix test: each reason starts with "derived lane failed: "
    // followed by the batch's own text, and each blocker's route is BlockedNoFastRoute.
    EXPECT_EQ(b.reason.rfind("derived lane failed: refusing domain slug", 0), 0u) << b.reason;
    EXPECT_EQ(b.source_route, derived::DerivedSourceRoute::BlockedNoFastRoute);
  }
}

}  // namespace
