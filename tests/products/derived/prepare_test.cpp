// The shared full-grid preparation over a loaded set: the pair path with its timing, the
// surface-only path, absent results, the pair failure; heights above ground; and results
// identical for any thread count.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synthetic.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_products/derived/shared.hpp"

namespace {

using namespace velmora_products::derived;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_pipeline::LoadedBundleSet;
using D = DerivedRecipe;

// The hrrr severe plan of f006 loaded with analytic volumes; parts can be left out.
LoadedBundleSet loaded(bool pressure_decode = true, bool surface_decode = true) {
  // A fixed run of the model from one source. Only the plan built from it matters here.
  const velmora_models::LatestRun run{ModelId::Hrrr, *velmora_core::CycleSpec::make("20260615", 18), SourceId::Aws};
  // The severe plan for forecast hour 6. The test bundles and decodes are filled from its bundles.
  velmora_pipeline::ExecutionPlan plan = velmora_pipeline::build_severe_execution_plan(run, 6, {}, {});
  LoadedBundleSet set;
  set.forecast_hour = 6;
  // These set-level decode times are nonzero, yet the pair test expects the prepared timing to
  // report 0 ms, so they are not carried over.
  set.decode_surface_ms = 11;
  set.decode_pressure_ms = 22;
  const auto pair = derived_test::analytic_pair(5, 4);
  for (const auto& b : plan.bundles) {
    // The surface analysis bundle is the surface side. Every other planned bundle is treated as
    // pressure.
    const bool surface = b.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis;
    velmora_pipeline::FetchedBundleBytes f{b.fetch_key(), surface ? 3u : 4u, {}};
    f.file.fetch_request.request.product = b.planned_product;
    // Only the surface fetch is marked as cached, which the timing's fetch cache-hit flags must
    // mirror.
    f.file.fetch_result.from_cache = surface;
    set.fetched.emplace(b.fetch_key(), std::move(f));
    if (surface && surface_decode)
      set.surface_decodes[b.id] = velmora_volumes::CachedDecode<velmora_volumes::SurfaceFields>{pair.surface, {}, true};
    if (!surface && pressure_decode)
      set.pressure_decodes[b.id] =
          velmora_volumes::CachedDecode<velmora_volumes::PressureFields>{pair.pressure, {}, false};
  }
  // Moved in only after the loop, since the loop reads plan.bundles.
  set.plan = std::move(plan);
  return set;
}

// A request for the same model and hour as the loaded set. Canonical is the default mode.
DerivedBatchRequest request_of(SourceMode mode = SourceMode::Canonical) {
  DerivedBatchRequest r;
  r.model = ModelId::Hrrr;
  r.forecast_hour = 6;
  r.source_mode = mode;
  return r;
}

TEST(PrepareSharedDerivedFields, PairPathWithTiming) {
  const auto set = loaded();
  const D recipes[] = {D::Vpd2m, D::Sbcape, D::Sbecape};
  // The outer result reports failure. The inner optional, when empty, means nothing was prepared.
  auto prepared = prepare_shared_derived_fields(request_of(), recipes, set);
  ASSERT_TRUE(prepared.has_value()) << to_string(prepared.error());
  ASSERT_TRUE(prepared->has_value());
  const auto& p = **prepared;
  ASSERT_TRUE(p.timing.has_value());
  EXPECT_EQ(p.timing->fetch_surface_ms, 0u);
  EXPECT_EQ(p.timing->fetch_pressure_ms, 0u);
  EXPECT_EQ(p.timing->decode_surface_ms, 0u);
  EXPECT_EQ(p.timing->decode_pressure_ms, 0u);
  EXPECT_TRUE(p.timing->fetch_surface_cache_hit);
  EXPECT_FALSE(p.timing->fetch_pressure_cache_hit);
  EXPECT_TRUE(p.timing->decode_surface_cache_hit);
  EXPECT_FALSE(p.timing->decode_pressure_cache_hit);
  // The prepared grid takes the 5 x 4 shape of the analytic pair.
  EXPECT_EQ(p.grid.nx(), 5u);
  EXPECT_EQ(p.grid.ny(), 4u);
  EXPECT_TRUE(p.fields.sbcape_jkg.has_value());
  EXPECT_TRUE(p.fields.vpd_2m_hpa.has_value());
}

TEST(PrepareSharedDerivedFields, SurfaceOnlyPathNeedsNoPressure) {
  // No pressure decodes, but the 2 m recipes still prepare, through a path that reports no timing.
  const auto set = loaded(/*pressure_decode=*/false);
  const D recipes[] = {D::Vpd2m, D::WindChill2m};
  auto prepared = prepare_shared_derived_fields(request_of(), recipes, set);
  ASSERT_TRUE(prepared.has_value()) << to_string(prepared.error());
  ASSERT_TRUE(prepared->has_value());
  EXPECT_FALSE((*prepared)->timing.has_value());
  EXPECT_TRUE((*prepared)->fields.wind_chill_2m_c.has_value());
}

TEST(PrepareSharedDerivedFields, AbsentAndFailing) {
  const auto set = loaded(/*pressure_decode=*/false);
  // Heavy recipes alone prepare nothing: a success with no value.
  const D heavy[] = {D::Sbecape, D::EcapeStp};
  auto none = prepare_shared_derived_fields(request_of(), heavy, set);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  const D mixed[] = {D::Vpd2m, D::LiftedIndex};
  // In Fastest mode, a pressure recipe without pressure decodes gives an empty result, whereas
  // Canonical mode fails with a pair-unavailable error.
  auto fastest = prepare_shared_derived_fields(request_of(SourceMode::Fastest), mixed, set);
  ASSERT_TRUE(fastest.has_value());
  EXPECT_FALSE(fastest->has_value());
  auto missing = prepare_shared_derived_fields(request_of(), mixed, set);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()).rfind("derived surface/pressure pair unavailable: ", 0), 0u)
      << to_string(missing.error());
  const auto no_surface = loaded(false, false);
  const D surface_only[] = {D::Vpd2m};
  auto no_decode = prepare_shared_derived_fields(request_of(), surface_only, no_surface);
  ASSERT_FALSE(no_decode.has_value());
  EXPECT_EQ(to_string(no_decode.error()), "derived surface-only shared prepare missing decoded surface bundle");
  // The plan holds hour 6 only, so hour 7 finds no planned surface bundle.
  auto other_hour = request_of();
  other_hour.forecast_hour = 7;
  auto no_bundle = prepare_shared_derived_fields(other_hour, surface_only, set);
  ASSERT_FALSE(no_bundle.has_value());
  EXPECT_EQ(to_string(no_bundle.error()), "derived surface-only shared prepare missing planned surface bundle");
}

TEST(HeightAboveGround, ClampedAndGrowingByOneMetre) {
  // Two points, three levels: at point 0 the height equals the orography; at point 1 the
  // second level lies below the first; point 2's top height is missing.
  const double nan = std::nan("");
  // Level-major for three points: level 0 is {100, 500, 100}, level 1 is {600, 450, 101} and level
  // 2 is {700, 900, NaN}.
  const std::vector<double> gh = {100, 500, 100, 600, 450, 101, 700, 900, nan};
  const std::vector<double> orog = {100, 50};
  // Two orography values for three points: rejected, with the message checked at the end of this
  // test.
  auto h = height_above_ground_m(gh, orog, 3, 3);
  ASSERT_FALSE(h.has_value());  // three points per level need three orography values
  auto h2 = height_above_ground_m(gh, std::vector<double>{100, 50, 100}, 3, 3);
  ASSERT_TRUE(h2.has_value());
  ASSERT_EQ(h2->size(), 9u);
  // Point 1: 500 - 50 = 450, then 450 - 50 = 400, which lies below 450 and so is raised to 451,
  // then 900 - 50 = 850. Point 2 goes 0 and then 1.
  EXPECT_EQ(std::vector<double>(h2->begin(), h2->end() - 1), (std::vector<double>{0, 450, 0, 500, 451, 1, 600, 850}));
  // A missing height stays missing (0 m, raised to 2, put the level 1 m above the one below).
  EXPECT_TRUE(std::isnan(h2->back()));
  // A missing middle height, and a point without orography: missing, and the level above the
  // gap rises from the nearest level below it that has a height.
  auto h3 = height_above_ground_m(std::vector<double>{100, 100, nan, 500, 90, 900}, std::vector<double>{0, nan}, 2, 3);
  ASSERT_TRUE(h3.has_value());
  EXPECT_EQ((*h3)[0], 100.0);
  EXPECT_TRUE(std::isnan((*h3)[2]));
  EXPECT_EQ((*h3)[4], 101.0);
  for (const std::size_t k : {1u, 3u, 5u}) EXPECT_TRUE(std::isnan((*h3)[k])) << k;
  // Eight heights for 2 points by 3 levels, which should be 6.
  auto bad = height_above_ground_m(std::vector<double>(8, 0.0), orog, 2, 3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(to_string(bad.error()), "length mismatch for gh_m_3d: expected 6, got 8");
  EXPECT_EQ(to_string(h.error()), "length mismatch for orog_m: expected 3, got 2");
}

// Byte comparison, so the thread counts must agree bit for bit, NaNs included.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(DerivedCompute, IdenticalForAnyThreadCount) {
  const auto pair = derived_test::analytic_pair(9, 7);
  std::vector<D> recipes;
  // All light recipes: the test asserts that together they fill every member.
  for (const auto& row : derived_recipe_rows())
    if (!row.heavy) recipes.push_back(row.recipe);
  auto run = [&](int threads) {
    // The parallelism limit holds only while the lambda runs, so the two runs below use 1 and then
    // 4 threads.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
  };
  const auto one = run(1);
  const auto many = run(4);
  ASSERT_TRUE(one.has_value() && many.has_value());
  for (const auto& m : DerivedComputedFields::kMembers) {
    // Every member must be filled in the single-thread run before the bits are compared.
    ASSERT_TRUE((*one).*(m.member)) << m.name;
    EXPECT_TRUE(same_bits(*((*one).*(m.member)), *((*many).*(m.member)))) << m.name;
  }
}

}  // namespace
