// Volume bundle fetch: pattern lists, forecast-hour limits, report facts, run resolution
// with a named cycle hour (no network).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "velmora_volumes/fetch.hpp"

using namespace velmora_volumes;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;

TEST(BundlePatterns, Tables) {
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  // HRRR with product "sfc" must give seven surface patterns, led by "PRES:surface", which makes
  // it the shorter prefix of the nine-entry list checked in EveryModel.
  const auto hrrr = bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::SurfaceAnalysis, "sfc");
  EXPECT_EQ(hrrr.size(), 7u);
  EXPECT_EQ(hrrr.front(), "PRES:surface");
  // GFS gives nine surface patterns even for the product "x", and the last two are dew point and
  // relative humidity at 2 m.
  const auto gfs = bundle_fetch_variable_patterns(ModelId::Gfs, CanonicalBundleDescriptor::SurfaceAnalysis, "x");
  ASSERT_EQ(gfs.size(), 9u);
  EXPECT_EQ(gfs[7], "DPT:2 m above ground");
  EXPECT_EQ(gfs[8], "RH:2 m above ground");
  // Some models have no surface list at all, and an empty vector is the result, not an error.
  EXPECT_TRUE(bundle_fetch_variable_patterns(ModelId::Href, CanonicalBundleDescriptor::SurfaceAnalysis, "").empty());
  // The environment variable is unset here, so the optional pressure fields are on and HRRR
  // reaches thirteen patterns.
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::PressureAnalysis, "prs").size(),
            13u);
  ::setenv("VELMORA_PRESSURE_OPTIONAL_FIELDS", "off", 1);
  // Setting the variable to "off" cuts HRRR-AK to the five core fields, in this order.
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::HrrrAk, CanonicalBundleDescriptor::PressureAnalysis, "prs"),
            (std::vector<std::string>{"HGT", "TMP", "SPFH", "UGRD", "VGRD"}));
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  EXPECT_TRUE(bundle_fetch_variable_patterns(ModelId::Rap, CanonicalBundleDescriptor::PressureAnalysis, "").empty());
  // The GFS pressure list has "RH" at index 2, where HRRR has "SPFH".
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Gfs, CanonicalBundleDescriptor::PressureAnalysis, "")[2], "RH");
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::RrfsA, CanonicalBundleDescriptor::PressureAnalysis, "").size(), 8u);
  // For the native bundle, the product string picks the list: HRRR yields eighteen for "sfc" and
  // none for "nat".
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::NativeAnalysis, "sfc").size(),
            18u);
  EXPECT_TRUE(bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::NativeAnalysis, "nat").empty());
  EXPECT_TRUE(bundle_fetch_variable_patterns(ModelId::Gfs, CanonicalBundleDescriptor::NativeAnalysis, "sfc").empty());
  // GFS gets no native patterns for "sfc" but gets nine for "nat-na", so the same model answers
  // differently by product.
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Gfs, CanonicalBundleDescriptor::NativeAnalysis, "nat-na").size(),
            9u);
}

// The forecast-hour limits are inclusive and depend on the model: AIFS accepts 43848 but not
// 43849, and GFS accepts 999 but not 1000.
TEST(ForecastHour, Limits) {
  EXPECT_TRUE(check_forecast_hour(ModelId::Aifs, 43848));
  EXPECT_FALSE(check_forecast_hour(ModelId::Aifs, 43849));
  EXPECT_TRUE(check_forecast_hour(ModelId::Gfs, 999));
  auto e = check_forecast_hour(ModelId::Gfs, 1000);
  ASSERT_FALSE(e);
  EXPECT_EQ(velmora_core::to_string(e.error()), "invalid forecast hour 1000");
  // The path "/nonexistent" has no bearing on the outcome, because the out-of-range hour comes
  // back first with the same message that check_forecast_hour gives.
  auto f = fetch_family_file(ModelId::Hrrr, velmora_core::CycleSpec{}, 1000, std::nullopt, "sfc",
                             CanonicalBundleDescriptor::SurfaceAnalysis, "/nonexistent", false);
  ASSERT_FALSE(f);
  EXPECT_EQ(to_string(f.error()), "invalid forecast hour 1000");
}

// The request has no source_override, so requested_source takes the resolved source (Nomads).
// resolved_native_product repeats the planned product, and fetched_product comes from the
// request's own product.
TEST(RuntimeInfo, RequestedSourceFallsBackToTheResolvedOne) {
  FetchedModelFile f;
  f.fetch_request.request.product = "prs";
  f.fetch_result.result.resolved_source = velmora_core::SourceId::Nomads;
  f.fetch_result.result.resolved_url = "https://example/x";
  auto info = f.runtime_info("prs-planned", CanonicalBundleDescriptor::PressureAnalysis, BundleFamilyKind::Pressure);
  EXPECT_EQ(info.requested_source, velmora_core::SourceId::Nomads);
  EXPECT_EQ(info.planned_product, "prs-planned");
  EXPECT_EQ(info.resolved_native_product, "prs-planned");
  EXPECT_EQ(info.fetched_product, "prs");
  EXPECT_EQ(info.resolved_url, "https://example/x");
  // Once an override is set, it wins over the resolved source.
  f.fetch_request.source_override = velmora_core::SourceId::Aws;
  EXPECT_EQ(
      f.runtime_info("p", CanonicalBundleDescriptor::PressureAnalysis, BundleFamilyKind::Pressure).requested_source,
      velmora_core::SourceId::Aws);
  EXPECT_EQ(slug(BundleFamilyKind::Native), "native");
}

// A cycle hour of 24 is rejected with the range 0..23 in the message. Hour 18 is accepted, and the
// given source comes through unchanged.
TEST(ResolveRun, NamedCycleHour) {
  auto bad = resolve_thermo_pair_run(ModelId::Hrrr, "20260615", 24, 0, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()), "invalid cycle hour 24, expected 0..23");
  auto ok = resolve_thermo_pair_run(ModelId::Hrrr, "20260615", 18, 0, velmora_core::SourceId::Aws, std::nullopt,
                                    std::nullopt);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cycle.hour_utc(), 18);
  EXPECT_EQ(ok->source, velmora_core::SourceId::Aws);
}

// Pattern counts of every model by bundle kind: surface, pressure with the optional volumes
// enabled, pressure without them, and the native bundle of products "sfc" and "nat-na".
struct ModelPatternCase {
  const char* model;
  // These are the expected pattern counts for the five bundle cases named in the comment above.
  std::size_t surface, pressure_on, pressure_off, native_sfc, native_nat_na;
};

TEST(BundlePatterns, EveryModel) {
  const ModelPatternCase cases[] = {
      {"hrrr", 7, 13, 5, 18, 9},      {"hrrr-ak", 7, 13, 5, 0, 9},    {"gfs", 9, 5, 5, 0, 9},
      {"gdas", 9, 5, 5, 0, 9},        {"gefs", 9, 5, 5, 0, 9},        {"aigfs", 9, 5, 5, 0, 9},
      {"aigefs", 9, 5, 5, 0, 9},      {"hgefs", 0, 0, 0, 0, 9},       {"ecmwf-open-data", 0, 0, 0, 0, 9},
      {"aifs", 0, 0, 0, 0, 9},        {"rap", 9, 0, 0, 0, 9},         {"nam", 9, 5, 5, 0, 9},
      {"hiresw", 9, 5, 5, 0, 9},      {"href", 0, 0, 0, 0, 9},        {"sref", 9, 5, 5, 0, 9},
      {"rtma", 9, 0, 0, 0, 9},        {"urma", 9, 0, 0, 0, 9},        {"nbm", 9, 0, 0, 0, 9},
      {"rrfs-a", 9, 8, 8, 0, 9},      {"rrfs-public", 0, 0, 0, 0, 9}, {"refs", 0, 0, 0, 0, 9},
      {"rrfs-firewx", 0, 0, 0, 0, 9}, {"wrf", 0, 0, 0, 0, 9},
  };
  // If a model is added without a row here, compilation fails.
  static_assert(std::size(cases) == velmora_core::kModelCount);
  // Every surface list must be a prefix of this list in this order: HRRR and HRRR-AK stop after
  // seven entries, other models take all nine, and some take none.
  const std::vector<std::string> surface9{"PRES:surface",           "HGT:surface",           "GP:surface",
                                          "TMP:2 m above ground",   "SPFH:2 m above ground", "UGRD:10 m above ground",
                                          "VGRD:10 m above ground", "DPT:2 m above ground",  "RH:2 m above ground"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Each name in the table must parse, because the result is dereferenced without a check.
    const ModelId m = *velmora_core::parse_model_id(c.model);
    ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
    const auto surface = bundle_fetch_variable_patterns(m, CanonicalBundleDescriptor::SurfaceAnalysis, "sfc");
    ASSERT_EQ(surface.size(), c.surface);
    // std::equal reads surface.size() entries of surface9, which is sound only because no count in
    // the table goes above nine.
    EXPECT_TRUE(std::equal(surface.begin(), surface.end(), surface9.begin())) << "the shared list, in order";
    EXPECT_EQ(bundle_fetch_variable_patterns(m, CanonicalBundleDescriptor::PressureAnalysis, "prs").size(),
              c.pressure_on);
    ::setenv("VELMORA_PRESSURE_OPTIONAL_FIELDS", "false", 1);
    EXPECT_EQ(bundle_fetch_variable_patterns(m, CanonicalBundleDescriptor::PressureAnalysis, "prs").size(),
              c.pressure_off);
    ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
    // Only HRRR has a native list for "sfc", while every model gives nine for "nat-na".
    EXPECT_EQ(bundle_fetch_variable_patterns(m, CanonicalBundleDescriptor::NativeAnalysis, "sfc").size(), c.native_sfc);
    EXPECT_EQ(bundle_fetch_variable_patterns(m, CanonicalBundleDescriptor::NativeAnalysis, "nat-na").size(),
              c.native_nat_na);
  }
  // The full HRRR pressure list is the five core fields followed by vertical velocity, vorticity
  // and the hydrometeor mixing ratios.
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::PressureAnalysis, "prs"),
            (std::vector<std::string>{"HGT", "TMP", "SPFH", "UGRD", "VGRD", "VVEL", "ABSV", "CLWMR", "CIMIXR", "ICMR",
                                      "RWMR", "SNMR", "GRLE"}));
  // RRFS-A adds "GP", "DPT" and "RH" to the core fields, which gives the eight-entry count from
  // the table.
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::RrfsA, CanonicalBundleDescriptor::PressureAnalysis, "prs-na"),
            (std::vector<std::string>{"HGT", "GP", "TMP", "SPFH", "DPT", "RH", "UGRD", "VGRD"}));
  EXPECT_EQ(bundle_fetch_variable_patterns(ModelId::Nam, CanonicalBundleDescriptor::PressureAnalysis, "awip3d"),
            (std::vector<std::string>{"HGT", "TMP", "RH", "UGRD", "VGRD"}));
  // The HRRR native list opens with "PRES:surface", has the updraft-helicity layer at index 15 and
  // ends with "VIS:surface".
  const auto native = bundle_fetch_variable_patterns(ModelId::Hrrr, CanonicalBundleDescriptor::NativeAnalysis, "sfc");
  EXPECT_EQ(native.front(), "PRES:surface");
  EXPECT_EQ(native[15], "MXUPHL:5000-2000 m above ground");
  EXPECT_EQ(native.back(), "VIS:surface");
  // RRFS-A with "nat-na" uses layer names such as "500-1000 mb" and "cloud base" as they are.
  const auto nat = bundle_fetch_variable_patterns(ModelId::RrfsA, CanonicalBundleDescriptor::NativeAnalysis, "nat-na");
  EXPECT_EQ(nat[2], "LFTX:500-1000 mb");
  EXPECT_EQ(nat.back(), "PRES:cloud base");
}
