// Execution plans: merging of requirements into bundles, aliases, fetch keys and their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_pipeline/plan.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using namespace velmora_pipeline;

constexpr auto kSurface = CanonicalBundleDescriptor::SurfaceAnalysis;
constexpr auto kPressure = CanonicalBundleDescriptor::PressureAnalysis;
constexpr auto kNative = CanonicalBundleDescriptor::NativeAnalysis;

// Date and cycle hour are fixed, and the forecast hour defaults to 6.
ExecutionPlanBuilder builder(ModelId model, SourceId source = SourceId::Aws, std::uint16_t hour = 6) {
  ExecutionPlanBuilder b;
  b.date_yyyymmdd = "20240601";
  b.hour_utc = 12;
  b.forecast_hour = hour;
  b.source = source;
  b.model = model;
  return b;
}

// Keys are rendered as product@f plus the unpadded hour, for example "sfc@f6", to keep
// expectations short.
std::vector<std::string> products(const std::vector<BundleFetchKey>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.native_product + "@f" + std::to_string(k.forecast_hour));
  return out;
}

// A plan with no requirements still carries the builder's forecast hour and date.
TEST(ExecutionPlan, EmptyBuilderGivesNoBundlesAndNoKeys) {
  const ExecutionPlan plan = builder(ModelId::Hrrr).build();
  EXPECT_TRUE(plan.bundles.empty());
  EXPECT_TRUE(plan.fetch_keys().empty());
  EXPECT_EQ(plan.forecast_hour, 6);
  EXPECT_EQ(plan.date_yyyymmdd, "20240601");
}

// Surface and pressure of one hour: gfs keeps both families in one file (one key), hrrr in two.
struct PairCase {
  ModelId model;
  std::vector<std::string> keys;  // product@fHH in key order
};

// There is one bundle per family, but fetch keys are merged by product file: for gfs both families
// map to pgrb2.0p25 and give one key. Keys are ordered by product name ("prs" before "sfc"), not
// by bundle order. The ids returned by require match the bundles, which are sorted surface first.
TEST(ExecutionPlan, SurfaceAndPressurePairKeys) {
  const PairCase cases[] = {
      {ModelId::Gfs, {"pgrb2.0p25@f6"}},
      {ModelId::Hrrr, {"prs@f6", "sfc@f6"}},
      {ModelId::RrfsA, {"nat-na@f6", "prs-na@f6"}},
  };
  for (const auto& c : cases) {
    auto b = builder(c.model);
    const auto sid = b.require_with_logical_family({kSurface, 6, std::nullopt}, "a");
    const auto pid = b.require_with_logical_family({kPressure, 6, std::nullopt}, "b");
    const ExecutionPlan plan = std::move(b).build();
    ASSERT_EQ(plan.bundles.size(), 2u) << slug(c.model);
    EXPECT_EQ(plan.bundles[0].id, sid) << "surface first";
    EXPECT_EQ(plan.bundles[1].id, pid);
    // The family planned for a bundle shows in both planned_family and planned_bundle.
    EXPECT_EQ(plan.bundles[0].planned_family, kSurface);
    EXPECT_EQ(plan.bundles[1].planned_bundle, kPressure);
    EXPECT_EQ(products(plan.fetch_keys()), c.keys) << slug(c.model);
  }
}

// Bundles and keys are sorted by forecast hour, so f3 comes before f6 although it was required
// second.
TEST(ExecutionPlan, ForecastHoursOrderBundlesAndKeys) {
  auto b = builder(ModelId::Hrrr);
  b.require_with_logical_family({kSurface, 6, std::nullopt}, "sfc");
  b.require_with_logical_family({kSurface, 3, std::nullopt}, "sfc");
  const ExecutionPlan plan = std::move(b).build();
  ASSERT_EQ(plan.bundles.size(), 2u);
  EXPECT_EQ(plan.bundles[0].id.forecast_hour, 3);
  EXPECT_EQ(plan.bundles[1].id.forecast_hour, 6);
  EXPECT_EQ(products(plan.fetch_keys()), (std::vector<std::string>{"sfc@f3", "sfc@f6"}));
}

// The surface bundle names its own product, awp130bgrb, which differs from the pressure default,
// so the plan has two bundles and two keys.
TEST(ExecutionPlan, ProductOverrides) {
  auto b = builder(ModelId::Rap);
  b.require_with_logical_family({kSurface, 6, std::string("awp130bgrb")}, "awp130pgrb");
  b.require_with_logical_family({kPressure, 6, std::nullopt}, "awp130pgrb");
  // Naming the default product explicitly reaches the default bundle but adds its own alias.
  b.require_with_logical_family({kPressure, 6, std::string("awp130pgrb")}, "awp130pgrb");
  const ExecutionPlan plan = std::move(b).build();
  ASSERT_EQ(plan.bundles.size(), 2u);
  EXPECT_EQ(plan.bundles[0].planned_product, "awp130bgrb");
  EXPECT_EQ(plan.bundles[1].planned_product, "awp130pgrb");
  // The two pressure requirements reach one bundle. Their aliases differ only in the override
  // (absent versus the same product written out), so both aliases are kept.
  EXPECT_EQ(plan.bundles[1].aliases.size(), 2u);
  EXPECT_EQ(products(plan.fetch_keys()), (std::vector<std::string>{"awp130bgrb@f6", "awp130pgrb@f6"}));
}

// Requirements with the same family and logical name merge into one alias. A different logical
// name adds a second alias to the same bundle. planned_family_slugs returns the names sorted, so
// "direct" comes before "severe".
TEST(ExecutionPlan, AliasesMergeAndName) {
  auto b = builder(ModelId::Hrrr);
  b.require_with_logical_family({kSurface, 6, std::nullopt}, "severe");
  b.require_with_logical_family({kSurface, 6, std::nullopt}, "severe");
  EXPECT_EQ(b.planned.size(), 1u);
  EXPECT_EQ(b.planned.begin()->second.aliases.size(), 1u) << "the same alias twice is kept once";

  b.require_with_logical_family({kSurface, 6, std::nullopt}, "direct");
  const ExecutionPlan two = std::move(b).build();
  ASSERT_EQ(two.bundles.size(), 1u);
  EXPECT_EQ(two.bundles[0].aliases.size(), 2u);
  EXPECT_EQ(two.bundles[0].planned_family_slugs(), (std::vector<std::string>{"direct", "severe"}));
}

// Requirements that differ only in their patterns merge into one alias. The pattern lists are
// joined, duplicates are dropped and the result is sorted.
TEST(ExecutionPlan, PatternsAreKeptOnceAndSorted) {
  auto b = builder(ModelId::Hrrr);
  b.require_with_logical_family_and_patterns({kSurface, 6, std::nullopt}, "direct",
                                             {"TMP:2 m above ground", "DPT:2 m above ground", "TMP:2 m above ground"});
  b.require_with_logical_family_and_patterns({kSurface, 6, std::nullopt}, "direct",
                                             {"DPT:2 m above ground", "TMP:2 m above ground"});
  const ExecutionPlan plan = std::move(b).build();
  ASSERT_EQ(plan.bundles.size(), 1u);
  ASSERT_EQ(plan.bundles[0].aliases.size(), 1u);
  EXPECT_EQ(plan.bundles[0].aliases.begin()->variable_patterns,
            (std::vector<std::string>{"DPT:2 m above ground", "TMP:2 m above ground"}));
}

// A missing logical family yields no slug, while an empty string is kept as an empty slug.
TEST(ExecutionPlan, FamilySlugsOfUnnamedAndEmptyNames) {
  auto b = builder(ModelId::Hrrr);
  b.require_with_logical_family({kNative, 6, std::nullopt}, std::nullopt);
  ExecutionPlan unnamed = std::move(b).build();
  ASSERT_EQ(unnamed.bundles.size(), 1u);
  EXPECT_TRUE(unnamed.bundles[0].planned_family_slugs().empty());

  auto c = builder(ModelId::Hrrr);
  c.require_with_logical_family({kNative, 6, std::nullopt}, std::string());
  ExecutionPlan empty = std::move(c).build();
  EXPECT_EQ(empty.bundles[0].planned_family_slugs(), (std::vector<std::string>{""}));
}

TEST(ExecutionPlan, AliasOrder) {
  // Family, then override (absent first), then logical family, then patterns (a prefix first).
  const PlannedFamilyAlias ordered[] = {
      {kSurface, std::nullopt, std::nullopt, {}},        {kSurface, std::nullopt, std::string("a"), {}},
      {kSurface, std::nullopt, std::string("a"), {"A"}}, {kSurface, std::nullopt, std::string("a"), {"A", "B"}},
      {kSurface, std::nullopt, std::string("b"), {}},    {kSurface, std::string("x"), std::nullopt, {}},
      {kPressure, std::nullopt, std::nullopt, {}},
  };
  // Each neighbouring pair must compare strictly less. This checks the whole order, with an absent
  // value sorting before any present one and a shorter pattern list sorting before a longer list
  // it begins.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) EXPECT_LT(ordered[i], ordered[i + 1]) << i;
}

// The four requirements give four bundles, because the "x" override separates a bundle from the
// default surface one.
TEST(ExecutionPlan, BundleOrderDoesNotDependOnRecordingOrder) {
  auto a = builder(ModelId::Hrrr);
  auto b = builder(ModelId::Hrrr);
  const BundleRequirement reqs[] = {{kPressure, 6, std::nullopt},
                                    {kSurface, 3, std::nullopt},
                                    {kNative, 6, std::nullopt},
                                    {kSurface, 6, std::string("x")}};
  for (const auto& r : reqs) a.require_with_logical_family(r, "l");
  for (auto it = std::rbegin(reqs); it != std::rend(reqs); ++it) b.require_with_logical_family(*it, "l");
  const ExecutionPlan pa = std::move(a).build();
  const ExecutionPlan pb = std::move(b).build();
  ASSERT_EQ(pa.bundles.size(), 4u);
  // Recording in reverse order yields the same bundle ids in the same positions, because build
  // sorts bundles by id.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pa.bundles[i].id, pb.bundles[i].id);
  for (std::size_t i = 0; i + 1 < 4; ++i) EXPECT_LT(pa.bundles[i].id, pa.bundles[i + 1].id);
  EXPECT_EQ(pa.fetch_keys(), pb.fetch_keys());
}

}  // namespace
