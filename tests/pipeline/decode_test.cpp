// The plan decode's bookkeeping (the decoders themselves are driven from
// tests/python/test_pipeline_load.py on ecCodes-made files).
#include <gtest/gtest.h>

#include "velmora_pipeline/decode.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using namespace velmora_pipeline;

TEST(PlanDecode, EmptyPlanClearsWhatTheSetHeld) {
  LoadedBundleSet set;
  CanonicalBundleId id;
  set.surface_decodes[id] = {};
  set.pressure_decodes[id] = {};
  set.bundle_failures[id] = "old";
  set.decode_surface_ms = 5;
  set.decode_pressure_ms = 6;
  set = decode_loaded_execution_plan(std::move(set), PlanLoadOptions{});
  EXPECT_TRUE(set.surface_decodes.empty());
  EXPECT_TRUE(set.pressure_decodes.empty());
  EXPECT_TRUE(set.bundle_failures.empty());
  EXPECT_EQ(set.decode_surface_ms, 0u);
  EXPECT_EQ(set.decode_pressure_ms, 0u);
}

TEST(PlanDecode, BundlesWithoutBytesGetTheirTexts) {
  ExecutionPlanBuilder b;
  b.date_yyyymmdd = "20240601";
  b.hour_utc = 12;
  b.forecast_hour = 6;
  b.source = SourceId::Aws;
  b.model = ModelId::Hrrr;
  b.require_with_logical_family({CanonicalBundleDescriptor::SurfaceAnalysis, 6, std::nullopt}, std::string("sfc"));
  b.require_with_logical_family({CanonicalBundleDescriptor::PressureAnalysis, 6, std::nullopt}, std::string("prs"));
  LoadedBundleSet set;
  set.plan = std::move(b).build();
  set.fetch_failures[set.plan.bundles[1].fetch_key()] = "download client error: no";
  set = decode_loaded_execution_plan(std::move(set), PlanLoadOptions{});
  ASSERT_EQ(set.bundle_failures.size(), 2u);
  EXPECT_EQ(set.bundle_failures[set.plan.bundles[0].id],
            "planner missed fetch for bundle surface_analysis@hrrr:2024060112z+f006:sfc");
  EXPECT_EQ(set.bundle_failures[set.plan.bundles[1].id], "download client error: no");
}

// The store rule at its boundary: an estimate of exactly 512 MiB is stored, one byte more is not.
TEST(DecodeCacheStoreRule, FiveHundredTwelveMebibytes) {
  struct Case {
    std::uint64_t estimate;
    bool stored;
  };
  const Case cases[] = {{0, true}, {536870911, true}, {536870912, true}, {536870913, false}, {~0ull, false}};
  for (const Case& c : cases)
    EXPECT_EQ(velmora_volumes::decode_cache_store_allowed(c.estimate), c.stored) << c.estimate;
  // The surface estimate is 8 x N x A + 1: a grid whose 8 x N x A is exactly the limit is not stored.
  velmora_volumes::SurfaceFields s;
  s.nx = 1048576;  // 2^20 points x 8 arrays x 8 bytes = 2^26 bytes
  s.ny = 1;
  EXPECT_EQ(velmora_volumes::estimated_surface_store_bytes(s), 67108864u + 1);
  s.ny = 8;  // 2^29 = 536870912 bytes of values
  EXPECT_EQ(velmora_volumes::estimated_surface_store_bytes(s), 536870913u);
  EXPECT_FALSE(velmora_volumes::decode_cache_store_allowed(velmora_volumes::estimated_surface_store_bytes(s)));
  // A pressure set of exactly 2^26 values (536870912 bytes) is stored.
  velmora_volumes::PressureFields p;
  p.pressure_levels_hpa.assign(4, 500.0);
  p.temperature_c_3d.resize(13421772);  // 4 + 5 x 13421772 = 67108864 values
  EXPECT_EQ(velmora_volumes::estimated_pressure_record_bytes(p), 536870912u);
  EXPECT_TRUE(velmora_volumes::decode_cache_store_allowed(velmora_volumes::estimated_pressure_record_bytes(p)));
  p.pressure_levels_hpa.push_back(400.0);
  EXPECT_FALSE(velmora_volumes::decode_cache_store_allowed(velmora_volumes::estimated_pressure_record_bytes(p)));
}

}  // namespace
