// Output file names, map titles, default subtitles and source routes of direct maps, and the
// domain slug check that keeps files inside the output folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "env_guard.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/direct/render_recipe.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_core::ModelId;

// HRRR on 20260615 at hour 0 over a conus domain; "conus" is the domain part of every expected
// file name.
vd::DirectBatchRequest request(ModelId model = ModelId::Hrrr) {
  vd::DirectBatchRequest r;
  r.model = model;
  r.date_yyyymmdd = "20260615";
  r.forecast_hour = 0;
  r.domain = {"conus", -127.0, -66.0, 23.0, 51.5};
  return r;
}

TEST(DirectFileNames, TemplateFragments) {
  auto r = request();
  // Name parts: model, date, unpadded cycle plus "z", forecast hour as f plus three digits, domain
  // slug and recipe slug.
  EXPECT_EQ(vd::direct_output_file_name(r, 0, "2m_temperature"),
            "velmora_hrrr_20260615_0z_f000_conus_2m_temperature.png");
  r.model = ModelId::HrrrAk;
  r.forecast_hour = 12;
  // "Run 2!" becomes "_run_2": lowercased, the space turned into an underscore and the trailing
  // symbol dropped.
  r.output_tag = "Run 2!";
  EXPECT_EQ(vd::direct_output_file_name(r, 6, "2m_temperature"),
            "velmora_hrrr_ak_20260615_6z_f012_conus_2m_temperature_run_2.png");
}

TEST(DirectFileNames, TagsAndEnsembleParts) {
  struct Case {
    std::optional<std::string> tag;
    const char* part;
  };
  // No tag or a blank tag adds nothing. Runs of other characters, including a non-breaking space,
  // become one underscore with the ends trimmed, and an all-symbol tag leaves a lone "_".
  for (const Case& c : {Case{std::nullopt, ""}, Case{"   ", ""}, Case{"--A b.--", "_a_b"}, Case{"!?*", "_"},
                        Case{"run2", "_run2"}, Case{"a\u00a0b", "_a_b"}}) {
    EXPECT_EQ(vd::output_tag_part(c.tag), c.part) << c.tag.value_or("<none>");
  }
  auto r = request();
  r.output_tag = "run2";
  // An ensemble member adds "_m3" after the tag part.
  r.earth2_ensemble = velmora_io::Earth2EnsembleSelector::member(3);
  EXPECT_EQ(vd::direct_output_file_name(r, 18, "x"), "velmora_hrrr_20260615_18z_f000_conus_x_run2_m3.png");
}

TEST(DirectTitles, EnsembleStatisticAndDatasetTexts) {
  // Unsets the suffix variable, so the surrounding environment cannot change the expected titles.
  ScopedEnv suffix("VELMORA_TITLE_SUFFIX", std::nullopt);
  auto aifs = request(ModelId::Aifs);
  aifs.earth2_ensemble = velmora_io::Earth2EnsembleSelector::member(3);
  EXPECT_EQ(vd::direct_title_for_request(aifs, std::nullopt, "2m Temperature"), "2m Temperature (member 3)");
  aifs.earth2_ensemble = velmora_io::Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::Mean);
  EXPECT_EQ(vd::direct_title_for_request(aifs, std::nullopt, "T"), "T (ensemble mean)");

  auto gefs = request(ModelId::Gefs);
  // The GEFS mean prefix is added once: a title that already starts with "GEFS" or "GEFS Mean" is
  // not prefixed again.
  EXPECT_EQ(vd::direct_title_for_request(gefs, "ensprod/pgrb212/mean_3hrly", "500mb Height"), "GEFS Mean 500mb Height");
  EXPECT_EQ(vd::direct_title_for_request(gefs, "ensprod/pgrb212/mean_3hrly", "GEFS 500mb Height"),
            "GEFS Mean 500mb Height");
  EXPECT_EQ(vd::direct_title_for_request(gefs, "ensprod/pgrb212/mean_3hrly", "GEFS Mean 500mb Height"),
            "GEFS Mean 500mb Height");
  auto ecmwf = request(ModelId::EcmwfOpenData);
  // Overriding the oper product with enfo/std makes the ECMWF title carry "Std Dev".
  ecmwf.direct_product_overrides["oper"] = "enfo/std";
  EXPECT_EQ(vd::direct_title_for_request(ecmwf, std::nullopt, "T"), "ECMWF OPEN DATA Std Dev T");

  auto wrf = request(ModelId::WrfGdex);
  // WRF titles get d612005 by default; a given product name contributes only its part before the
  // hyphen.
  EXPECT_EQ(vd::direct_title_for_request(wrf, std::nullopt, "T"), "T (d612005)");
  EXPECT_EQ(vd::direct_title_for_request(wrf, "d999001-hist2d", "T"), "T (d999001)");
  // A right subtitle override removes the dataset suffix from the title.
  wrf.subtitle_right_override = "Source: LOCAL WRF netCDF";
  EXPECT_EQ(vd::direct_title_for_request(wrf, std::nullopt, "T"), "T");
  // The suffix " test " is trimmed and added in parentheses after the dataset part.
  ScopedEnv with_suffix("VELMORA_TITLE_SUFFIX", " test ");
  wrf.subtitle_right_override.reset();
  EXPECT_EQ(vd::direct_title_for_request(wrf, std::nullopt, "T"), "T (d612005) (test)");
}

TEST(DirectTitles, SubtitlesAndRoutes) {
  auto r = request();
  r.forecast_hour = 6;
  EXPECT_NE(vd::default_left_subtitle(r, 18).find("| F006 |"), std::string::npos);
  EXPECT_EQ(vd::default_right_subtitle(velmora_core::SourceId::Nomads), "source: nomads");
  EXPECT_EQ(vd::direct_source_route("composite_reflectivity_uh"),
            velmora_pipeline::DerivedSourceRoute::DirectNativeCompositeExact);
  EXPECT_EQ(vd::direct_source_route("precipitation_type"),
            velmora_pipeline::DerivedSourceRoute::DirectNativeCompositeExact);
  EXPECT_EQ(vd::direct_source_route("2m_temperature"), velmora_pipeline::DerivedSourceRoute::DirectNativeExact);
}

TEST(DirectDomainSlug, PathLikeSlugsAreRefused) {
  for (const char* ok : {"conus", "south_central", "global-180", "pnw.v2"}) {
    EXPECT_TRUE(vd::check_domain_slug(ok)) << ok;
  }
  // Refused slugs: empty text, dot, dot-dot, either path separator, a newline and the 0x7f control
  // character. Each error quotes the slug.
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                 std::string("a/b"), std::string("a\\b"), std::string("a\nb"), std::string("a\x7f")}) {
    const auto checked = vd::check_domain_slug(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_NE(vd::to_string(checked.error()).find("refusing domain slug '" + bad + "'"), std::string::npos);
  }
}

TEST(DirectDomainSlug, ARefusedSlugWritesNothing) {
  const auto out = std::filesystem::temp_directory_path() / "velmora_direct_slug_test";
  std::filesystem::remove_all(out);
  auto r = request();
  r.domain.slug = "../x";
  r.out_dir = out / "maps";
  vd::PreparedDirectBatch batch;
  // An empty prepared batch is enough, because the slug check fails before any folder is made.
  const auto report = vd::run_direct_batch_from_prepared_with_total_start(r, batch, std::chrono::steady_clock::now());
  ASSERT_FALSE(report);
  EXPECT_NE(vd::to_string(report.error()).find("'../x'"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(DirectBatch, AnEmptyBatchReportsNoRecipesAndNoBlockers) {
  const auto out = std::filesystem::temp_directory_path() / "velmora_direct_empty_batch_test";
  std::filesystem::remove_all(out);
  auto r = request();
  r.out_dir = out;
  vd::PreparedDirectBatch batch;
  // The cycle hour is carried from the prepared batch into the report, and the output folder is
  // still created.
  batch.cycle_utc = 18;
  const auto report = vd::run_direct_batch_from_prepared_with_total_start(r, batch, std::chrono::steady_clock::now());
  ASSERT_TRUE(report) << vd::to_string(report.error());
  EXPECT_TRUE(report->recipes.empty());
  EXPECT_EQ(report->cycle_utc, 18);
  EXPECT_TRUE(std::filesystem::is_directory(out));
  std::filesystem::remove_all(out);
}

TEST(DirectLane, WithoutPreparedBatchOrLoadedSetTheLaneFails) {
  // With neither a prepared batch nor a loaded set, the lane returns the planner error text.
  const auto report = vd::run_direct_lane(request(), nullptr, nullptr);
  ASSERT_FALSE(report);
  EXPECT_EQ(vd::to_string(report.error()), "planner must load bundles when direct is requested");
}

}  // namespace
