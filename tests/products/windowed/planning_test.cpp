// The windowed input plan: one bundle per hour whose patterns are the families' patterns merged
// and sorted, planned under the model's default surface product with the native-analysis
// descriptor; no plan (and no download) when no hour is asked for; the planner look-ups and
// their failure texts on a hand-made loaded set.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "velmora_products/windowed/planning.hpp"

namespace {

using namespace velmora_products::windowed;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;

// A fixed date, cycle and source; the cache folder is never created by these tests.
HrrrWindowedBatchRequest request_for(ModelId model, std::uint16_t forecast_hour) {
  HrrrWindowedBatchRequest r;
  r.model = model;
  r.forecast_hour = forecast_hour;
  r.source = SourceId::Aws;
  r.date_yyyymmdd = "20260615";
  r.cycle_utc = 18;
  r.cache_dir = "/nonexistent/cache";
  return r;
}

ResolvedRun run_for(ModelId model) { return {*velmora_core::CycleSpec::make("20260615", 18), SourceId::Aws, model}; }

// The union of a bundle's alias patterns, sorted.
std::vector<std::string> bundle_patterns(const velmora_pipeline::PlannedBundle& bundle) {
  std::set<std::string> all;
  // A bundle can carry several aliases, so its patterns are gathered from all of them.
  for (const auto& alias : bundle.aliases) all.insert(alias.variable_patterns.begin(), alias.variable_patterns.end());
  return {all.begin(), all.end()};
}

struct PlanCase {
  std::string name;
  // One hour set per family: precipitation, helicity, wind and the 2 m snapshot.
  HourSet apcp, uh, wind, snapshot;
  // (hour, merged patterns) per bundle, ascending hour
  std::vector<std::pair<std::uint16_t, std::vector<std::string>>> bundles;
};

// The request's hour stays 6 in every case while the sets choose the bundles. Each distinct hour
// across the four sets gives one bundle, in ascending order; at hour 5 of the overlapping case the
// precipitation, helicity and wind patterns merge into one list.
TEST(WindowedPlan, OneBundlePerHourWithMergedSortedPatterns) {
  const std::vector<std::string> apcp = {"APCP:surface"};
  const std::vector<std::string> uh = {"MXUPHL", "UPHL"};
  const std::vector<std::string> wind = {"WIND:10 m above ground"};
  const std::vector<std::string> snap = {"DPT:2 m above ground", "RH:2 m above ground", "TMP:2 m above ground"};
  const std::vector<PlanCase> cases = {
      {"apcp and helicity at hour 6", {6}, {6}, {}, {}, {{6, {"APCP:surface", "MXUPHL", "UPHL"}}}},
      {"wind and 2 m at hour 30",
       {},
       {},
       {30},
       {30},
       {{30, {"DPT:2 m above ground", "RH:2 m above ground", "TMP:2 m above ground", "WIND:10 m above ground"}}}},
      {"every family at hour 2",
       {2},
       {2},
       {2},
       {2},
       {{2,
         {"APCP:surface", "DPT:2 m above ground", "MXUPHL", "RH:2 m above ground", "TMP:2 m above ground", "UPHL",
          "WIND:10 m above ground"}}}},
      {"overlapping sets",
       {5},
       {3, 4, 5},
       {1, 5},
       {},
       {{1, wind}, {3, uh}, {4, uh}, {5, {"APCP:surface", "MXUPHL", "UPHL", "WIND:10 m above ground"}}}},
      {"helicity alone", {}, {1}, {}, {}, {{1, uh}}},
      {"2 m alone", {}, {}, {}, {24, 25}, {{24, snap}, {25, snap}}},
      {"apcp alone", {1, 2}, {}, {}, {}, {{1, apcp}, {2, apcp}}},
      {"nothing", {}, {}, {}, {}, {}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = windowed_execution_plan(request_for(ModelId::Hrrr, 6), run_for(ModelId::Hrrr), c.apcp, c.uh,
                                              c.wind, c.snapshot);
    ASSERT_EQ(plan.bundles.size(), c.bundles.size());
    EXPECT_EQ(plan.forecast_hour, 6);
    for (std::size_t i = 0; i < c.bundles.size(); ++i) {
      const auto& bundle = plan.bundles[i];
      EXPECT_EQ(bundle.id.forecast_hour, c.bundles[i].first);
      EXPECT_EQ(bundle.planned_product, "sfc");
      EXPECT_EQ(bundle.id.bundle, CanonicalBundleDescriptor::NativeAnalysis);
      EXPECT_EQ(bundle_patterns(bundle), c.bundles[i].second);
      for (const auto& alias : bundle.aliases) EXPECT_EQ(alias.logical_family, std::optional<std::string>("sfc"));
    }
  }
}

// For GFS both the planned and the native product are "pgrb2.0p25", while HRRR's text is "sfc".
TEST(WindowedPlan, GfsPlansUnderItsSurfaceProductWithTheNativeDescriptor) {
  const auto plan = windowed_execution_plan(request_for(ModelId::Gfs, 12), run_for(ModelId::Gfs), {12}, {}, {}, {});
  ASSERT_EQ(plan.bundles.size(), 1u);
  EXPECT_EQ(plan.bundles[0].planned_product, "pgrb2.0p25");
  EXPECT_EQ(plan.bundles[0].id.native_product, "pgrb2.0p25");
  EXPECT_EQ(plan.bundles[0].id.bundle, CanonicalBundleDescriptor::NativeAnalysis);
  EXPECT_EQ(plan.bundles[0].id.model, ModelId::Gfs);
  EXPECT_EQ(windowed_product_text(ModelId::Gfs), "pgrb2.0p25");
  EXPECT_EQ(windowed_product_text(ModelId::Hrrr), "sfc");
}

TEST(WindowedPlan, NoHoursGiveNoPlanAndNoDownload) {
  std::atomic<int> calls{0};
  velmora_pipeline::PlanLoadOptions options;
  options.fetch = [&calls](const velmora_io::FetchRequest&, const std::filesystem::path&, bool) {
    ++calls;
    return tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError>(
        tl::make_unexpected(velmora_io::IoError::download("not here")));
  };
  // The outer result is success while the inner optional is empty: asking for no hours is no plan
  // rather than an error, and the download is never called.
  const auto loaded =
      load_windowed_plan_for_hours(request_for(ModelId::Hrrr, 0), run_for(ModelId::Hrrr), {}, {}, {}, {}, options);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(planner_hour_failure_reason(nullptr, 4, "sfc"), "planner produced no bundles for hour 4");
}

// Duplicates are dropped and each pattern keeps the place of its first insertion.
TEST(WindowedPlan, PushUniqueKeepsFirstInsertionOrder) {
  std::vector<std::string> list;
  for (const char* p : {"UPHL", "MXUPHL", "UPHL", "APCP:surface", "MXUPHL"}) push_unique(list, p);
  EXPECT_EQ(list, (std::vector<std::string>{"UPHL", "MXUPHL", "APCP:surface"}));
}

// A key for the fixed HRRR run at 18z from the given source, varying only hour and product.
velmora_pipeline::BundleFetchKey key(std::uint16_t hour, const std::string& product) {
  return {ModelId::Hrrr, "20260615", 18, hour, SourceId::Aws, product};
}

TEST(WindowedPlan, LookupsAndFailureTextsFollowTheKeyOrder) {
  velmora_pipeline::LoadedBundleSet set;
  velmora_pipeline::FetchedBundleBytes six;
  six.key = key(6, "sfc");
  six.file.bytes = {1, 2, 3};
  set.fetched[six.key] = six;
  velmora_pipeline::FetchedBundleBytes six_prs;
  six_prs.key = key(6, "prs");
  set.fetched[six_prs.key] = six_prs;
  // Failures recorded under hour 7 with "sfc" and under hour 8 with "prs".
  set.fetch_failures[key(7, "sfc")] = "download failed: HTTP 404 for http://x/f07";
  set.fetch_failures[key(8, "prs")] = "other product";

  // Look-ups match both hour and product, so hour 7 (only a failure) and product "nat" find
  // nothing.
  const auto* found = lookup_planner_bundle_for_hour(set, 6, "sfc");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->file.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(lookup_planner_bundle_for_hour(set, 7, "sfc"), nullptr);
  EXPECT_EQ(lookup_planner_bundle_for_hour(set, 6, "nat"), nullptr);

  // A failure recorded under the same hour and product is quoted in the text. The hour-8 failure
  // belongs to another product and falls back to the "missed" text, the same as an hour with
  // nothing recorded.
  EXPECT_EQ(planner_hour_failure_reason(&set, 7, "sfc"),
            "hour 7 fetch failed: download failed: HTTP 404 for http://x/f07");
  EXPECT_EQ(planner_hour_failure_reason(&set, 8, "sfc"), "planner missed windowed hour 8");
  EXPECT_EQ(planner_hour_failure_reason(&set, 9, "sfc"), "planner missed windowed hour 9");
}

TEST(WindowedPlan, RuntimeInfoCopiesTheFetchFacts) {
  // Each field gets a distinct value, so copying one field into another shows up as a mismatch.
  velmora_volumes::FetchRuntimeInfo info;
  info.planned_product = "sfc";
  info.resolved_native_product = "other";
  info.fetched_product = "sfc2";
  info.requested_source = SourceId::Nomads;
  info.resolved_source = SourceId::Aws;
  info.resolved_url = "http://x";
  const HrrrFetchRuntimeInfo out = hrrr_fetch_runtime_info_from_bundle(info);
  EXPECT_EQ(out.planned_product, "sfc");
  EXPECT_EQ(out.fetched_product, "sfc2");
  EXPECT_EQ(out.requested_source, SourceId::Nomads);
  EXPECT_EQ(out.resolved_source, SourceId::Aws);
  EXPECT_EQ(out.resolved_url, "http://x");
}

}  // namespace
