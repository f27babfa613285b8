// The severe plan and the shared timing of a loaded pair.
#include <gtest/gtest.h>

#include <string>

#include "velmora_pipeline/severe.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using namespace velmora_pipeline;

// Builds a LatestRun for the 12 UTC cycle of 20240601. The optional returned by CycleSpec::make is
// dereferenced without a check, so the date and hour here must stay valid. The source defaults to
// Aws.
velmora_models::LatestRun run_of(ModelId model, SourceId source = SourceId::Aws) {
  return velmora_models::LatestRun{model, *velmora_core::CycleSpec::make("20240601", 12), source};
}

std::vector<std::string> logical_names(const PlannedBundle& b) {
  std::vector<std::string> out;
  for (const auto& a : b.aliases) out.push_back(a.logical_family.value_or("<none>"));
  return out;
}

// For forecast hour 6, each model's severe plan must hold exactly two bundles, surface first and
// pressure second. GFS plans the same product for both bundles, so they share one fetch key; the
// other models need two keys.
TEST(SeverePlan, PairOfTheModelHour) {
  struct Case {
    ModelId model;
    std::optional<std::string> surface_override;
    std::vector<std::string> products;  // surface, pressure
    std::vector<std::string> logical;   // surface, pressure
    std::size_t keys;
  };
  // In the Rap case, the surface override "awp130bgrb" changes only the surface bundle's planned
  // product. Its alias keeps the logical family "awp130pgrb", the same one the pressure bundle
  // carries.
  const Case cases[] = {
      {ModelId::Gfs, std::nullopt, {"pgrb2.0p25", "pgrb2.0p25"}, {"pgrb2.0p25", "pgrb2.0p25"}, 1},
      {ModelId::Hrrr, std::nullopt, {"sfc", "prs"}, {"sfc", "prs"}, 2},
      {ModelId::RrfsA, std::nullopt, {"nat-na", "prs-na"}, {"nat-na", "prs-na"}, 2},
      {ModelId::Rap, std::string("awp130bgrb"), {"awp130bgrb", "awp130pgrb"}, {"awp130pgrb", "awp130pgrb"}, 2},
  };
  for (const Case& c : cases) {
    const ExecutionPlan plan = build_severe_execution_plan(run_of(c.model), 6, c.surface_override, std::nullopt);
    ASSERT_EQ(plan.bundles.size(), 2u);
    EXPECT_EQ(plan.forecast_hour, 6);
    EXPECT_EQ(plan.bundles[0].id.bundle, CanonicalBundleDescriptor::SurfaceAnalysis);
    EXPECT_EQ(plan.bundles[0].planned_product, c.products[0]);
    EXPECT_EQ(plan.bundles[1].planned_product, c.products[1]);
    EXPECT_EQ(logical_names(plan.bundles[0]), std::vector<std::string>{c.logical[0]});
    EXPECT_EQ(logical_names(plan.bundles[1]), std::vector<std::string>{c.logical[1]});
    // The model's slug is streamed so that a failing case names its model.
    EXPECT_EQ(plan.fetch_keys().size(), c.keys) << slug(c.model);
  }
}

// A loaded set of the hrrr severe plan with the given parts present.
struct Loaded {
  // Each flag decides whether the surface or pressure bundle's fetch or decode goes into the set.
  // plan_hour replaces the forecast hour only after the plan has been built for hour 6.
  bool surface_fetch = true, pressure_fetch = true, surface_decode = true, pressure_decode = true;
  std::uint16_t plan_hour = 6;
};

// The values are chosen so that every timing and cache flag can be told apart. The fetch times are
// 3 for surface and 4 for pressure, and the decode times are 11 and 22. Surface is marked as a
// fetch cache hit and pressure is not. For the decodes it is the other way round.
LoadedBundleSet loaded(const Loaded& l) {
  ExecutionPlan plan = build_severe_execution_plan(run_of(ModelId::Hrrr), 6, std::nullopt, std::nullopt);
  // Bundle ids and fetch keys still carry hour 6 here. Only the plan and the set report plan_hour,
  // which the hour-3 error case relies on.
  plan.forecast_hour = l.plan_hour;
  LoadedBundleSet set;
  set.forecast_hour = l.plan_hour;
  set.decode_surface_ms = 11;
  set.decode_pressure_ms = 22;
  for (const auto& b : plan.bundles) {
    const bool surface = b.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis;
    if (surface ? l.surface_fetch : l.pressure_fetch) {
      FetchedBundleBytes f{b.fetch_key(), surface ? 3u : 4u, {}};
      f.file.fetch_request.request.product = b.planned_product;
      f.file.fetch_request.source_override = SourceId::Aws;
      f.file.fetch_result.from_cache = surface;
      f.file.fetch_result.result.resolved_source = SourceId::Aws;
      f.file.fetch_result.result.resolved_url = "u/" + b.planned_product;
      set.fetched.emplace(b.fetch_key(), std::move(f));
    }
    if (surface && l.surface_decode)
      set.surface_decodes[b.id] = velmora_volumes::CachedDecode<velmora_volumes::SurfaceFields>{{}, {}, false};
    if (!surface && l.pressure_decode)
      set.pressure_decodes[b.id] = velmora_volumes::CachedDecode<velmora_volumes::PressureFields>{{}, {}, true};
  }
  // The plan is moved in last, because the loop above reads plan.bundles.
  set.plan = std::move(plan);
  return set;
}

TEST(SharedTiming, OfALoadedPair) {
  const LoadedBundleSet set = loaded({});
  // Passes bundles[0] as the surface bundle and bundles[1] as the pressure bundle, the order that
  // PairOfTheModelHour checks.
  const auto t = build_shared_timing_for_pair(set, set.plan.bundles[0], set.plan.bundles[1]);
  ASSERT_TRUE(t) << to_string(t.error());
  EXPECT_EQ(t->fetch_surface_ms, 3u);
  EXPECT_EQ(t->fetch_pressure_ms, 4u);
  EXPECT_EQ(t->decode_surface_ms, 11u);
  EXPECT_EQ(t->decode_pressure_ms, 22u);
  EXPECT_TRUE(t->fetch_surface_cache_hit);
  EXPECT_FALSE(t->fetch_pressure_cache_hit);
  EXPECT_FALSE(t->decode_surface_cache_hit);
  EXPECT_TRUE(t->decode_pressure_cache_hit);
  EXPECT_EQ(t->surface_fetch.planned_product, "sfc");
  EXPECT_EQ(t->surface_fetch.planned_family, velmora_volumes::BundleFamilyKind::Surface);
  EXPECT_EQ(t->pressure_fetch.planned_bundle, CanonicalBundleDescriptor::PressureAnalysis);
  EXPECT_EQ(t->pressure_fetch.resolved_url, "u/prs");
}

// When several parts are missing, the error names the first missing part in the order surface
// fetch, pressure fetch, then the decodes. With every part present but the hour set to 3, the
// error is the surface decode one.
TEST(SharedTiming, FirstMissingPartNamesTheError) {
  struct Case {
    Loaded parts;
    const char* text;
  };
  const Case cases[] = {
      {{false, false, true, true, 6}, "loader missing surface fetch for severe report"},
      {{true, false, true, true, 6}, "loader missing pressure fetch for severe report"},
      {{true, true, true, false, 6}, "loader missing pressure decode for severe report"},
      {{true, true, true, true, 3}, "loader missing surface decode for severe report"},
  };
  for (const Case& c : cases) {
    const LoadedBundleSet set = loaded(c.parts);
    const auto t = build_shared_timing_for_pair(set, set.plan.bundles[0], set.plan.bundles[1]);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(to_string(t.error()), c.text);
    // Every one of these errors has the kind Other.
    EXPECT_EQ(t.error().kind(), PipelineErrorKind::Other);
  }
}

}  // namespace
