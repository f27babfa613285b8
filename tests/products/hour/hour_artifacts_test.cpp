// The manifest bookkeeping of a domain: planned artifacts, the lanes' artifact updates and the
// input fetches, on hand-made lane reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_products/hour/artifacts.hpp"

namespace {

namespace ne = velmora_products::hour;
namespace vp = velmora_pipeline;
namespace wd = velmora_products::windowed;
using velmora_core::ModelId;
using velmora_core::SourceId;
using State = vp::ArtifactPublicationState;

// Builds a manifest whose artifacts are exactly the planned ones for HRRR, cycle 18, forecast hour
// 6 and the conus domain, so each apply test starts from an all-Planned list and looks artifacts
// up by key.
vp::RunPublicationManifest manifest_of(const ne::HrrrNonEcapeHourRequestedProducts& requested) {
  vp::RunPublicationManifest manifest;
  manifest.artifacts = ne::planned_domain_artifacts(requested, ModelId::Hrrr, "20260615", 18, 6, "conus");
  return manifest;
}

// Linear search by artifact_key that returns the first match. On a miss it records a non-fatal
// failure and returns a function-local static default record, so the returned reference stays
// valid after the call.
const vp::PublishedArtifactRecord& find(const vp::RunPublicationManifest& manifest, std::string_view key) {
  for (const auto& artifact : manifest.artifacts)
    if (artifact.artifact_key == key) return artifact;
  ADD_FAILURE() << "no artifact " << key;
  static const vp::PublishedArtifactRecord none;
  return none;
}

// Sets only the fetch key and the planned family; every other field of the identity keeps its
// default.
vp::PublishedFetchIdentity identity(std::string key, std::string family) {
  vp::PublishedFetchIdentity out;
  out.fetch_key = std::move(key);
  out.planned_family = std::move(family);
  return out;
}

// One windowed hour-fetch record whose planned product is always "sfc". Passing std::nullopt as
// the key gives an hour with no input_fetch, so the collectors have nothing to take from it.
vp::HrrrWindowedHourFetchInfo hour_fetch(std::uint32_t hour, std::string fetched, SourceId source,
                                         std::optional<std::string> key) {
  vp::HrrrWindowedHourFetchInfo info;
  info.hour = hour;
  info.planned_product = "sfc";
  info.fetched_product = std::move(fetched);
  info.resolved_source = source;
  // Every identity built here carries the planned family "hour". The collectors are then expected
  // to keep or drop it by key alone.
  if (key) info.input_fetch = identity(*key, "hour");
  return info;
}

// The planned keys are the lane prefix plus the slug, in lane order (direct, derived, windowed)
// and in first-seen order within a lane. Spelling variants of a slug already planned in the same
// lane add no second key: three direct entries give two keys and two derived entries give one. A
// slug that is no known recipe is still planned, and the same slug in two lanes gives two
// artifacts.
TEST(PlannedArtifacts, KeysPathsAndRepeats) {
  ne::HrrrNonEcapeHourRequestedProducts requested;
  requested.direct_recipe_slugs = {"2m_temperature", "2M Temperature", "not_a_recipe"};
  requested.derived_recipe_slugs = {"SBCAPE", "sbcape", "2m_temperature"};
  requested.windowed_products = {wd::HrrrWindowedProduct::Qpf6h, wd::HrrrWindowedProduct::Qpf6h};
  const auto artifacts = ne::planned_domain_artifacts(requested, ModelId::Hrrr, "20260615", 18, 6, "conus");
  std::vector<std::string> keys;
  // Every freshly planned artifact is expected to be Planned, with no detail and no input fetch
  // keys. The lane reports fill those in later.
  for (const auto& artifact : artifacts) {
    keys.push_back(artifact.artifact_key);
    EXPECT_EQ(artifact.state, State::Planned);
    EXPECT_FALSE(artifact.detail);
    EXPECT_TRUE(artifact.input_fetch_keys.empty());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"direct:2m_temperature", "direct:not_a_recipe", "derived:sbcape",
                                            "derived:2m_temperature", "windowed:qpf_6h"}));
  // The same product slug in two lanes: two artifacts, one file name.
  EXPECT_EQ(artifacts[0].relative_path, artifacts[3].relative_path);
  // The file name joins the model, the request date, the cycle with "z", the forecast hour padded
  // to three digits ("f006" from 6), the domain and the slug. The lane prefix is not part of it,
  // which is why artifacts 0 and 3 share a path.
  EXPECT_EQ(artifacts[0].relative_path.string(), "velmora_hrrr_20260615_18z_f006_conus_2m_temperature.png");
  EXPECT_EQ(artifacts[2].relative_path.string(), "velmora_hrrr_20260615_18z_f006_conus_sbcape.png");
}

// The maps of an ensemble member or statistic are planned under the names the direct lane writes.
TEST(PlannedArtifacts, EnsembleMapsCarryTheirSuffix) {
  ne::HrrrNonEcapeHourRequestedProducts requested;
  requested.direct_recipe_slugs = {"2m_temperature", "mslp_10m_winds"};
  const std::vector<std::pair<std::optional<velmora_io::Earth2EnsembleSelector>, std::string>> cases = {
      {velmora_io::Earth2EnsembleSelector::member(1), "_m1"},
      {velmora_io::Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::P90), "_p90"},
      {std::nullopt, ""},
  };
  // Only the file name changes with the ensemble selector. Member 1 adds "_m1", the P90 statistic
  // adds "_p90" and no selector adds nothing, each placed just before ".png".
  for (const auto& [ensemble, suffix] : cases) {
    const auto artifacts =
        ne::planned_domain_artifacts(requested, ModelId::Aifs, "20260615", 18, 6, "oklahoma", ensemble);
    ASSERT_EQ(artifacts.size(), 2u);
    EXPECT_EQ(artifacts[0].artifact_key, "direct:2m_temperature");  // the keys stay the recipes'
    EXPECT_EQ(artifacts[0].relative_path.string(),
              "velmora_aifs_20260615_18z_f006_oklahoma_2m_temperature" + suffix + ".png");
    EXPECT_EQ(artifacts[1].relative_path.string(),
              "velmora_aifs_20260615_18z_f006_oklahoma_mslp_10m_winds" + suffix + ".png");
  }
}

TEST(ArtifactUpdates, DirectRecipesAndBlockers) {
  ne::HrrrNonEcapeHourRequestedProducts requested;
  requested.direct_recipe_slugs = {"2m_temperature", "2m_relative_humidity", "other_lane_only"};
  auto manifest = manifest_of(requested);
  // One rendered recipe and two blockers go through apply_direct_report. The rendered recipe
  // becomes Complete and the planned blocker becomes Blocked. The second blocker names no planned
  // artifact and is expected to be ignored: the count stays 3.
  vp::DirectBatchReport report;
  vp::DirectRenderedRecipe recipe;
  recipe.recipe_slug = "2m_temperature";
  recipe.source_route = vp::DerivedSourceRoute::DirectNativeExact;
  recipe.grib_product = "sfc";
  recipe.fetched_grib_product = "wrfsfc";
  recipe.resolved_source = SourceId::Nomads;
  recipe.resolved_url = "http://127.0.0.1/a.grib2";
  // The test only checks that this pair ends up unchanged on the Complete artifact.
  recipe.content_identity = {12, std::string(64, 'a')};
  report.recipes.push_back(recipe);
  report.blockers.push_back({"2m_relative_humidity", "field missing"});
  report.blockers.push_back({"unplanned", "ignored"});
  ne::apply_direct_report(manifest, report);
  const auto& done = find(manifest, "direct:2m_temperature");
  EXPECT_EQ(done.state, State::Complete);
  // The detail is space-separated key=value pairs. The route enum is spelled in snake_case, the
  // source by its lowercase slug, and the planned and fetched GRIB products appear as
  // planned_family and fetched_family.
  EXPECT_EQ(*done.detail,
            "source_route=direct_native_exact planned_family=sfc fetched_family=wrfsfc resolved_source=nomads "
            "resolved_url=http://127.0.0.1/a.grib2");
  EXPECT_EQ(done.content_identity, recipe.content_identity);
  EXPECT_EQ(find(manifest, "direct:2m_relative_humidity").state, State::Blocked);
  EXPECT_EQ(*find(manifest, "direct:2m_relative_humidity").detail, "field missing");
  EXPECT_EQ(manifest.artifacts.size(), 3u);

  // Whatever is still Planned after the report becomes Failed with a text naming the direct lane.
  // The Complete artifact is left as it was.
  ne::fail_unreported_artifacts(manifest);
  EXPECT_EQ(find(manifest, "direct:other_lane_only").state, State::Failed);
  EXPECT_EQ(*find(manifest, "direct:other_lane_only").detail, "not reported by the direct lane");
  EXPECT_EQ(find(manifest, "direct:2m_temperature").state, State::Complete);
}

TEST(ArtifactUpdates, DerivedDetailTemplates) {
  ne::HrrrNonEcapeHourRequestedProducts requested;
  requested.derived_recipe_slugs = {"sbcape", "mlcape", "srh_0_1km"};
  auto manifest = manifest_of(requested);
  // The detail template depends on the mode and the route. A native_exact recipe in Fastest mode
  // adds "native_thermo_only" and the shared native extract and compare times. A blocker's detail
  // is the mode, its route and then its reason text.
  vp::DerivedBatchReport report;
  report.source_mode = vp::SourceMode::Fastest;
  report.shared_timing.native_extract_ms = 7;
  report.shared_timing.native_compare_ms = 3;
  vp::DerivedRenderedRecipe recipe;
  recipe.recipe_slug = "sbcape";
  recipe.source_route = vp::DerivedSourceRoute::NativeExact;
  report.recipes.push_back(recipe);
  // Brace order is recipe slug, route, reason. mlcape is planned, so this blocker lands on
  // derived:mlcape.
  report.blockers.push_back({"mlcape", vp::DerivedSourceRoute::BlockedNoFastRoute, "no native field"});
  ne::apply_derived_report(manifest, report);
  EXPECT_EQ(*find(manifest, "derived:sbcape").detail,
            "source_mode=fastest source_route=native_exact native_thermo_only native_extract_ms=7 "
            "native_compare_ms=3");
  EXPECT_EQ(*find(manifest, "derived:mlcape").detail,
            "source_mode=fastest source_route=blocked_no_fast_route no native field");

  // The same report is reused for a second apply on the same manifest. With fetch_decode present
  // and the canonical_derived route, the detail describes the shared surface and pressure fetches
  // instead of native timing. The two parts are joined by "; ".
  report.shared_timing.fetch_decode.emplace();
  report.shared_timing.fetch_decode->surface_fetch.planned_product = "sfc";
  report.shared_timing.fetch_decode->surface_fetch.fetched_product = "wrfsfc";
  report.shared_timing.fetch_decode->surface_fetch.resolved_source = SourceId::Aws;
  report.shared_timing.fetch_decode->pressure_fetch.planned_product = "prs";
  report.shared_timing.fetch_decode->pressure_fetch.fetched_product = "wrfprs";
  report.shared_timing.fetch_decode->pressure_fetch.resolved_source = SourceId::Google;
  report.source_mode = vp::SourceMode::Canonical;
  // Renaming the one recipe makes this pass update derived:srh_0_1km only. The sbcape and mlcape
  // details from the first pass are not checked again.
  report.recipes[0].recipe_slug = "srh_0_1km";
  report.recipes[0].source_route = vp::DerivedSourceRoute::CanonicalDerived;
  report.blockers.clear();
  ne::apply_derived_report(manifest, report);
  EXPECT_EQ(*find(manifest, "derived:srh_0_1km").detail,
            "source_mode=canonical source_route=canonical_derived shared_surface planned_family=sfc "
            "fetched_family=wrfsfc resolved_source=aws; shared_pressure planned_family=prs fetched_family=wrfprs "
            "resolved_source=google");
}

TEST(ArtifactUpdates, WindowedDetailsAndFetchKeys) {
  ne::HrrrNonEcapeHourRequestedProducts requested;
  requested.windowed_products = {wd::HrrrWindowedProduct::Qpf6h, wd::HrrrWindowedProduct::Uh25km1h};
  auto manifest = manifest_of(requested);
  vp::HrrrWindowedBatchReport report;
  // Hours 1-5 were loaded for another product; qpf_6h at F = 6 came from hour 6 alone.
  for (std::uint32_t hour = 1; hour <= 6; ++hour)
    report.shared_timing.surface_hour_fetches.push_back(hour_fetch(
        hour, hour == 6 ? "wrfsfc" : "sfc", hour == 6 ? SourceId::Google : SourceId::Aws, "k" + std::to_string(hour)));
  vp::HrrrWindowedRenderedProduct qpf;
  qpf.product = "qpf_6h";
  // The output path does not exist, so no content identity can be computed for the artifact.
  qpf.output_path = "/nonexistent/qpf.png";
  qpf.metadata.contributing_forecast_hours = {6};
  vp::HrrrWindowedRenderedProduct uh;
  uh.product = std::string(wd::slug(wd::HrrrWindowedProduct::Uh25km1h));
  uh.output_path = "/nonexistent/uh.png";
  uh.metadata.contributing_forecast_hours = {6};
  report.products = {qpf, uh};
  // With contributing hour 6, only the fetch recorded for hour 6 is selected, giving {"k6"} and
  // not all six loaded keys.
  EXPECT_EQ(ne::windowed_product_input_fetch_keys(qpf, report.shared_timing), std::vector<std::string>{"k6"});
  ne::apply_windowed_report(manifest, report);
  const auto& qpf_artifact = find(manifest, "windowed:qpf_6h");
  EXPECT_EQ(*qpf_artifact.detail,
            "planned_family=sfc fetched_families=wrfsfc resolved_sources=google contributing_fetch_hours=[6]");
  EXPECT_EQ(qpf_artifact.input_fetch_keys, std::vector<std::string>{"k6"});
  EXPECT_FALSE(qpf_artifact.content_identity);  // the file cannot be read back
  const auto& uh_artifact = find(manifest, "windowed:" + std::string(wd::slug(wd::HrrrWindowedProduct::Uh25km1h)));
  EXPECT_EQ(uh_artifact.state, State::Complete);
  // uh_hour_fetches is empty, so even with contributing hour 6 no fetch matches. The detail has
  // empty family and source lists and contributing_fetch_hours=[], its planned family is "nat",
  // and the artifact is still Complete.
  EXPECT_EQ(*uh_artifact.detail, "planned_family=nat fetched_families= resolved_sources= contributing_fetch_hours=[]");
  EXPECT_TRUE(uh_artifact.input_fetch_keys.empty());
}

TEST(InputFetches, FirstIdentityOfAKeyWinsAndKeysAreSorted) {
  vp::HrrrWindowedBatchReport windowed;
  // The geometry identity and the hour-1 surface fetch share the key "m-geo". The geometry one is
  // read first and is expected to win, which is why collected[1] has the family "geometry". The UH
  // fetch has no key and adds nothing, so 2 remain, sorted by key.
  windowed.shared_timing.geometry_input_fetch = identity("m-geo", "geometry");
  windowed.shared_timing.surface_hour_fetches.push_back(hour_fetch(1, "sfc", SourceId::Aws, "m-geo"));
  windowed.shared_timing.temp_hour_fetches.push_back(hour_fetch(1, "sfc", SourceId::Aws, "a-temp"));
  windowed.shared_timing.uh_hour_fetches.push_back(hour_fetch(1, "nat", SourceId::Aws, std::nullopt));
  const auto collected = ne::collect_windowed_input_fetches(windowed);
  ASSERT_EQ(collected.size(), 2u);
  EXPECT_EQ(collected[0].fetch_key, "a-temp");
  EXPECT_EQ(collected[1].planned_family, "geometry");

  vp::DirectBatchReport direct;
  direct.fetches.emplace_back();
  direct.fetches.back().input_fetch = identity("z-shared", "direct");
  vp::DerivedBatchReport derived;
  // "z-shared" comes from both the direct and the derived report. The direct one is expected to
  // win (gathered[3] has the family "direct"). The merged list is sorted by key across all three
  // lanes, and three absent reports give an empty list.
  derived.input_fetches = {identity("z-shared", "derived"), identity("b-derived", "derived")};
  const auto gathered = ne::gather_domain_input_fetches(direct, derived, windowed);
  std::vector<std::string> keys;
  for (const auto& fetch : gathered) keys.push_back(fetch.fetch_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a-temp", "b-derived", "m-geo", "z-shared"}));
  EXPECT_EQ(gathered[3].planned_family, "direct");
  EXPECT_TRUE(ne::gather_domain_input_fetches(std::nullopt, std::nullopt, std::nullopt).empty());
}

}  // namespace
