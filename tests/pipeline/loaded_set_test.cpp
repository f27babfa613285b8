// The loaded set's accessors and the surface/pressure pair the lanes ask for.
#include <gtest/gtest.h>

#include <string>

#include "velmora_pipeline/loaded.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using namespace velmora_pipeline;

constexpr auto kSurface = CanonicalBundleDescriptor::SurfaceAnalysis;
constexpr auto kPressure = CanonicalBundleDescriptor::PressureAnalysis;

// The defaults plan a full surface/pressure pair at f006. surface_hour lets a case plan surface at
// an hour other than the set's forecast hour.
struct PlanShape {
  bool surface = true;
  std::uint16_t surface_hour = 6;
  bool pressure = true;
};

// The set's forecast_hour is assigned apart from the plan. The pair lookup matches bundles against
// it, so a surface bundle planned only at f003 does not count for f006.
LoadedBundleSet set_of(PlanShape shape) {
  ExecutionPlanBuilder b;
  b.date_yyyymmdd = "20240601";
  b.hour_utc = 12;
  b.forecast_hour = 6;
  b.source = SourceId::Aws;
  b.model = ModelId::Hrrr;
  if (shape.surface) b.require_with_logical_family({kSurface, shape.surface_hour, std::nullopt}, std::string("sfc"));
  if (shape.pressure) b.require_with_logical_family({kPressure, 6, std::nullopt}, std::string("prs"));
  LoadedBundleSet set;
  set.plan = std::move(b).build();
  set.forecast_hour = 6;
  return set;
}

// Every planned bundle of one family is marked as fetched (empty bytes under its fetch key) and as
// decoded (an empty decode under its bundle id). These two maps are what the pair lookup inspects.
void fetch_and_decode(LoadedBundleSet& set, CanonicalBundleDescriptor family) {
  for (const auto& bundle : set.plan.bundles) {
    if (bundle.id.bundle != family) continue;
    set.fetched[bundle.fetch_key()] = FetchedBundleBytes{bundle.fetch_key(), 0, {}};
    if (family == kSurface) set.surface_decodes[bundle.id] = {};
    if (family == kPressure) set.pressure_decodes[bundle.id] = {};
  }
}

// surface_decode points into the set's own map rather than holding a copy, so the pair must not be
// used after the set is gone or its maps are changed.
TEST(LoadedBundleSet, PairWhenBothDecodesArePresent) {
  LoadedBundleSet set = set_of({});
  fetch_and_decode(set, kSurface);
  fetch_and_decode(set, kPressure);
  const auto pair = require_surface_pressure_pair(set);
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->surface->planned_product, "sfc");
  EXPECT_EQ(pair->pressure->planned_product, "prs");
  EXPECT_EQ(pair->surface_decode, &set.surface_decodes.begin()->second);
  // fetched_for finds the bytes by the bundle's fetch key. bundle_failure returns null when no
  // failure was recorded for that bundle id.
  EXPECT_NE(set.fetched_for(*pair->surface), nullptr);
  EXPECT_EQ(set.bundle_failure(*pair->surface), nullptr);
}

// A bundle not planned at the forecast hour gets "not planned". A recorded failure is quoted after
// "failed:". A bundle that is planned but not decoded gets its fetched and decoded flags and its
// fetch key. When both sides are missing, the two texts are joined by "; " with surface first.
TEST(LoadedBundleSet, PairErrorTexts) {
  struct Case {
    const char* name;
    PlanShape shape;
    bool decode_surface, decode_pressure, fetch_pressure;
    const char* pressure_failure;
    const char* text;
  };
  const Case cases[] = {
      {"pressure not planned", {true, 6, false}, true, false, false, nullptr, "pressure bundle not planned for f006"},
      {"surface only at another hour",
       {true, 3, true},
       true,
       true,
       true,
       nullptr,
       "surface bundle not planned for f006"},
      {"pressure failed",
       {},
       true,
       false,
       false,
       "download client error: gone",
       "pressure bundle failed: download client error: gone"},
      {"pressure fetched, not decoded",
       {},
       true,
       false,
       true,
       nullptr,
       "pressure bundle missing decoded payload (fetched=true, decoded=false, fetch_key=prs)"},
      {"nothing loaded",
       {},
       false,
       false,
       false,
       nullptr,
       "surface bundle missing decoded payload (fetched=false, decoded=false, fetch_key=sfc); "
       "pressure bundle missing decoded payload (fetched=false, decoded=false, fetch_key=prs)"},
  };
  for (const Case& c : cases) {
    LoadedBundleSet set = set_of(c.shape);
    if (c.decode_surface) fetch_and_decode(set, kSurface);
    if (c.decode_pressure) fetch_and_decode(set, kPressure);
    // Pressure fetch bytes and failures are set per bundle here. This way a side can be fetched
    // but not decoded, or failed with nothing fetched, which fetch_and_decode cannot produce.
    for (const auto& bundle : set.plan.bundles) {
      if (bundle.id.bundle != kPressure) continue;
      if (c.fetch_pressure) set.fetched[bundle.fetch_key()] = FetchedBundleBytes{bundle.fetch_key(), 0, {}};
      if (c.pressure_failure) set.bundle_failures[bundle.id] = c.pressure_failure;
    }
    const auto pair = require_surface_pressure_pair(set);
    ASSERT_FALSE(pair) << c.name;
    EXPECT_EQ(pair.error(), c.text) << c.name;
  }
}

}  // namespace
