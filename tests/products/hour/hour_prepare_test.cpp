// The hour preparation: product normalisation and its refusals, the folders, the shared plan and
// one load of it, without any network (downloads go through a counting stand-in).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora_products/direct/plan.hpp"
#include "velmora_products/hour/prepare.hpp"

namespace {

namespace ne = velmora_products::hour;
namespace wd = velmora_products::windowed;
using velmora_core::ModelId;
using velmora_core::SourceId;

// Each folder is tagged by process id and name and removed first, so existence checks never see
// what an earlier run left.
std::filesystem::path fresh_folder(const std::string& name) {
  auto folder =
      std::filesystem::temp_directory_path() / ("velmora_hour_prepare_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  return folder;
}

// Asks for no product at all. Each test adds what it needs, and the first refusal relies on the
// lists being empty.
ne::NonEcapeMultiDomainRequest hrrr_request(const std::filesystem::path& root) {
  ne::NonEcapeMultiDomainRequest request;
  request.model = ModelId::Hrrr;
  request.date_yyyymmdd = "20260615";
  request.cycle_utc = 18;
  request.forecast_hour = 6;
  request.source = SourceId::Aws;
  request.domains = {{"conus", -127.0, -66.0, 23.0, 51.5}};
  request.out_dir = root / "out";
  request.cache_dir = root / "cache";
  return request;
}

// For HRRR, "1h_qpf" and its spelling "1H-QPF" leave the direct list and are expected to become
// the windowed Qpf1h. When Qpf1h is already requested it is not added twice, and with an empty
// windowed list it is added once.
TEST(NormalizeRequestedProducts, HrrrOneHourQpfMovesToTheWindowedListOnce) {
  auto request = hrrr_request(fresh_folder("qpf"));
  request.direct_recipes = {"1h_qpf", "2m_temperature", "1H-QPF"};
  request.windowed_products = {wd::HrrrWindowedProduct::Qpf1h};
  auto products = ne::normalize_requested_products(request);
  ASSERT_TRUE(products) << products.error();
  EXPECT_EQ(products->direct_recipe_slugs, std::vector<std::string>{"2m_temperature"});
  EXPECT_EQ(products->windowed_products, std::vector<wd::HrrrWindowedProduct>{wd::HrrrWindowedProduct::Qpf1h});

  request.windowed_products.clear();
  request.direct_recipes = {"1h_qpf"};
  products = ne::normalize_requested_products(request);
  ASSERT_TRUE(products);
  EXPECT_TRUE(products->direct_recipe_slugs.empty());
  EXPECT_EQ(products->windowed_products, std::vector<wd::HrrrWindowedProduct>{wd::HrrrWindowedProduct::Qpf1h});

  // Other models keep the slug as written.
  request.model = ModelId::Gfs;
  products = ne::normalize_requested_products(request);
  ASSERT_TRUE(products);
  EXPECT_EQ(products->direct_recipe_slugs, std::vector<std::string>{"1h_qpf"});
}

// A request with no products is refused with a fixed text. GFS accepts QpfTotal but not Qpf6h, and
// that refusal is passed on from the windowed library with a model-naming prefix. REFS refuses
// even QpfTotal.
TEST(NormalizeRequestedProducts, Refusals) {
  auto request = hrrr_request(fresh_folder("refusals"));
  EXPECT_EQ(ne::normalize_requested_products(request).error(),
            "unified non-ECAPE hour runner needs at least one direct recipe, derived recipe, or windowed product");

  request.model = ModelId::Gfs;
  request.windowed_products = {wd::HrrrWindowedProduct::QpfTotal};
  EXPECT_TRUE(ne::normalize_requested_products(request));
  request.windowed_products = {wd::HrrrWindowedProduct::Qpf6h};
  auto refused = ne::normalize_requested_products(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ne::HourErrorKind::Passed);  // the windowed library's text
  EXPECT_EQ(refused.error().text().rfind("requested windowed products are not supported by model gfs; ", 0), 0u)
      << refused.error();
  request.model = ModelId::Refs;
  request.windowed_products = {wd::HrrrWindowedProduct::QpfTotal};
  refused = ne::normalize_requested_products(request);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("model refs"), std::string::npos) << refused.error();

  request = hrrr_request(fresh_folder("refusals"));
  // The expected refusal names SBECAPE as a heavy ECAPE recipe, not the earlier unknown
  // "nonsense".
  request.derived_recipes = {"SBCAPE", "nonsense", "SBECAPE"};
  EXPECT_EQ(ne::normalize_requested_products(request).error(),
            "derived recipe 'SBECAPE' is a heavy ECAPE product; use derived_batch or a heavy runner instead of "
            "non_ecape_hour");
}

// HRRR and RRFS-A load over "conus_source", GFS over "global_source" and HRRR-AK over
// "alaska_source". HREF uses the first requested domain and gives nothing when the list is empty.
TEST(SourceDomain, ByModelFamily) {
  const std::vector<ne::DomainSpec> domains = {{"first", -100.0, -90.0, 30.0, 40.0}};
  EXPECT_EQ(ne::source_domain_for_model(ModelId::Hrrr, domains)->slug, "conus_source");
  EXPECT_EQ(ne::source_domain_for_model(ModelId::RrfsA, domains)->slug, "conus_source");
  const auto global = ne::source_domain_for_model(ModelId::Gfs, domains);
  EXPECT_EQ(global->slug, "global_source");
  EXPECT_EQ(global->east, 179.999);
  EXPECT_EQ(ne::source_domain_for_model(ModelId::HrrrAk, domains)->slug, "alaska_source");
  EXPECT_EQ(ne::source_domain_for_model(ModelId::Href, domains)->slug, "first");
  EXPECT_FALSE(ne::source_domain_for_model(ModelId::Href, {}));
}

// The output folder is made before derived planning fails on the unknown recipe. The cache folder
// is made only when use_cache is true.
TEST(PrepareNonEcapeHour, WithoutCacheUseNoCacheFolderIsMade) {
  const auto root = fresh_folder("nocache");
  auto request = hrrr_request(root);
  request.use_cache = false;
  request.derived_recipes = {"not_a_recipe"};  // fails in derived planning, after the folders
  auto hour = ne::prepare_non_ecape_hour(request);
  ASSERT_FALSE(hour);
  EXPECT_TRUE(std::filesystem::is_directory(request.out_dir));
  EXPECT_FALSE(std::filesystem::exists(request.cache_dir));

  request.use_cache = true;
  EXPECT_FALSE(ne::prepare_non_ecape_hour(request));
  EXPECT_TRUE(std::filesystem::is_directory(request.cache_dir));
}

TEST(SharedExecutionPlan, DirectGroupsCarryPatternsOnlyFromAwsAndGoogle) {
  const auto root = fresh_folder("plan");
  velmora_products::direct::DirectBatchRequest direct;
  direct.model = ModelId::Hrrr;
  direct.date_yyyymmdd = "20260615";
  direct.forecast_hour = 6;
  direct.recipe_slugs = {"2m_temperature", "2m_relative_humidity"};
  auto groups = velmora_products::direct::plan_direct_fetch_groups(direct);
  ASSERT_TRUE(groups);
  ASSERT_FALSE(groups->empty());
  // For the same groups, only the AWS plan is expected to carry variable patterns on some alias;
  // the NOMADS plan carries none. Both plans take forecast hour 6 from the argument and hour 18
  // from the run's cycle.
  for (SourceId source : {SourceId::Aws, SourceId::Nomads}) {
    const ne::LatestRun run{ModelId::Hrrr, velmora_core::CycleSpec::make("20260615", 18).value(), source};
    const auto plan =
        ne::build_shared_non_ecape_execution_plan(run, 6, *groups, nullptr, true, std::nullopt, std::nullopt);
    ASSERT_FALSE(plan.bundles.empty());
    bool any_patterns = false;
    for (const auto& bundle : plan.bundles)
      for (const auto& alias : bundle.aliases) any_patterns = any_patterns || !alias.variable_patterns.empty();
    EXPECT_EQ(any_patterns, source == SourceId::Aws) << velmora_core::slug(source);
    EXPECT_EQ(plan.forecast_hour, 6);
    EXPECT_EQ(plan.hour_utc, 18);
  }
}

// With every download failing, preparation is still expected to succeed. It makes one call per
// fetch key of the plan and keeps a failure for each. With one domain no shared direct batch is
// prepared, and the requested slugs stay exactly as written, both spellings included.
TEST(PrepareNonEcapeHour, OneDomainLoadsThePlanOnceAndPreparesNothingShared) {
  const auto root = fresh_folder("load");
  auto request = hrrr_request(root);
  request.direct_recipes = {"2m_temperature", "2m-temperature"};
  std::atomic<int> downloads{0};
  ne::HourPreparationServices services;
  services.plan_load.fetch = [&](const velmora_io::FetchRequest&, const std::filesystem::path&,
                                 bool) -> tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> {
    ++downloads;
    return tl::unexpected(velmora_io::IoError::download("offline"));
  };
  auto hour = ne::prepare_non_ecape_hour(request, services);
  ASSERT_TRUE(hour) << hour.error();
  ASSERT_TRUE(hour->loaded);
  EXPECT_EQ(static_cast<std::size_t>(downloads.load()), hour->loaded->plan.fetch_keys().size());
  EXPECT_EQ(hour->loaded->fetch_failures.size(), hour->loaded->plan.fetch_keys().size());
  EXPECT_EQ(hour->run.cycle.hour_utc(), 18);
  EXPECT_EQ(hour->run.source, SourceId::Aws);
  EXPECT_FALSE(hour->direct);
  EXPECT_FALSE(hour->shared_derived);
  EXPECT_FALSE(hour->windowed);
  EXPECT_FALSE(hour->derived_source);
  EXPECT_FALSE(hour->has_shared_lane_data());
  EXPECT_EQ(hour->shared_timing.shared_fetched_bundle_count, 0u);
  EXPECT_EQ(hour->requested.direct_recipe_slugs, request.direct_recipes);
}

// A download stand-in that counts calls and fails every one (the load keeps the failures).
ne::HourPreparationServices offline_services(std::atomic<int>& downloads) {
  ne::HourPreparationServices services;
  services.plan_load.fetch = [&downloads](const velmora_io::FetchRequest&, const std::filesystem::path&,
                                          bool) -> tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> {
    ++downloads;
    return tl::unexpected(velmora_io::IoError::download("offline"));
  };
  return services;
}

// "sbcape" and "SBCAPE" count once, leaving 2 derived recipes. The derived lane is expected to
// reuse the hour's load: the same pointer, a pressure bundle in the plan, and no download beyond
// one per fetch key.
TEST(PrepareNonEcapeHour, DerivedLaneSharesTheHoursLoad) {
  auto request = hrrr_request(fresh_folder("derived"));
  request.derived_recipes = {"sbcape", "SBCAPE", "srh_0_1km"};
  std::atomic<int> downloads{0};
  auto hour = ne::prepare_non_ecape_hour(request, offline_services(downloads));
  ASSERT_TRUE(hour) << hour.error();
  EXPECT_EQ(hour->derived_recipes.size(), 2u);
  ASSERT_TRUE(hour->loaded);
  EXPECT_EQ(hour->derived_source, hour->loaded);  // one set, two holders
  EXPECT_FALSE(hour->derived_failure);
  bool has_pressure = false;
  for (const auto& bundle : hour->loaded->plan.bundles)
    has_pressure = has_pressure || bundle.planned_bundle == velmora_core::CanonicalBundleDescriptor::PressureAnalysis;
  EXPECT_TRUE(has_pressure);
  EXPECT_EQ(static_cast<std::size_t>(downloads.load()), hour->loaded->plan.fetch_keys().size());
}

// With two domains the direct batch is prepared once over the source domain, and the failed
// downloads show up as its blockers. There is still only one download per fetch key.
TEST(PrepareNonEcapeHour, TwoDomainsPrepareTheDirectBatchOnceOnTheSourceDomain) {
  auto request = hrrr_request(fresh_folder("two_domains"));
  request.domains.push_back({"city", -98.0, -96.0, 32.0, 34.0});
  request.direct_recipes = {"2m_temperature"};
  std::atomic<int> downloads{0};
  auto hour = ne::prepare_non_ecape_hour(request, offline_services(downloads));
  ASSERT_TRUE(hour) << hour.error();
  ASSERT_TRUE(hour->direct);
  EXPECT_TRUE(hour->has_shared_lane_data());
  EXPECT_FALSE(hour->direct->blockers.empty());  // every download failed
  EXPECT_EQ(static_cast<std::size_t>(downloads.load()), hour->loaded->plan.fetch_keys().size());
}

// Once the direct fields are prepared for every domain, the hour no longer holds the fetched
// bytes and decodes; with one domain the lanes read them, so they stay. The downloads "succeed"
// with bytes that are no GRIB file: decodes and extractions fail, their failure texts stay.
TEST(PrepareNonEcapeHour, SharedPreparationsReleaseTheFetchedBytes) {
  // Every download returns 4096 identical bytes that are no GRIB file, so decoding and extraction
  // fail while the fetch facts are kept.
  std::atomic<int> downloads{0};
  ne::HourPreparationServices services;
  services.plan_load.fetch = [&downloads](const velmora_io::FetchRequest&, const std::filesystem::path&,
                                          bool) -> tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> {
    ++downloads;
    velmora_io::CachedFetchResult fetched;
    fetched.result.resolved_url = "https://example.invalid/hrrr.grib2";
    fetched.result.bytes.assign(4096, 7);
    return fetched;
  };
  // With one domain the bytes are kept for the lanes and no direct batch is made. With two, the
  // direct batch is prepared and then the bytes and the surface and pressure decodes are released.
  // The resolved URL of each fetch is still expected to be there in both cases.
  for (const std::size_t domains : {1u, 2u}) {
    SCOPED_TRACE(domains);
    auto request = hrrr_request(fresh_folder("release_" + std::to_string(domains)));
    if (domains == 2) request.domains.push_back({"city", -98.0, -96.0, 32.0, 34.0});
    request.direct_recipes = {"2m_temperature"};
    auto hour = ne::prepare_non_ecape_hour(request, services);
    ASSERT_TRUE(hour) << hour.error();
    ASSERT_TRUE(hour->loaded);
    EXPECT_FALSE(hour->loaded->plan.bundles.empty());
    EXPECT_EQ(hour->loaded->date_yyyymmdd, "20260615");
    EXPECT_EQ(hour->shared_timing.shared_fetched_bundle_count, hour->loaded->plan.fetch_keys().size());
    // Every download keeps its facts; with two domains its bytes are gone.
    EXPECT_EQ(hour->loaded->fetched.size(), hour->loaded->plan.fetch_keys().size());
    for (const auto& [key, fetched] : hour->loaded->fetched) {
      EXPECT_EQ(fetched.file.fetch_result.result.resolved_url, "https://example.invalid/hrrr.grib2");
      EXPECT_EQ(fetched.file.bytes.empty(), domains == 2);
    }
    if (domains == 1) {
      EXPECT_FALSE(hour->direct);
    } else {
      ASSERT_TRUE(hour->direct);
      EXPECT_FALSE(hour->direct->blockers.empty());  // no field in the bytes
      EXPECT_TRUE(hour->loaded->surface_decodes.empty());
      EXPECT_TRUE(hour->loaded->pressure_decodes.empty());
    }
  }
  EXPECT_GT(downloads.load(), 0);
}

// RRFS-A with only derived and windowed products uses the cropped pair load. A failing load
// becomes derived_failure with the prefix "derived shared load failed: " and leaves no derived
// source. There are no direct groups, so no other set is loaded.
TEST(PrepareNonEcapeHour, CroppedPairLoadServesOrFailsTheDerivedLane) {
  auto request = hrrr_request(fresh_folder("cropped"));
  request.model = ModelId::RrfsA;
  request.derived_recipes = {"sbcape"};
  request.windowed_products = {wd::HrrrWindowedProduct::QpfTotal};
  ne::HourPreparationServices services;
  services.load_cropped_pair =
      [](const velmora_products::derived::DerivedBatchRequest&, const ne::LatestRun&,
         const ne::PlannedDerivedSourceRoutes&) -> tl::expected<std::optional<ne::LoadedBundleSet>, std::string> {
    return tl::unexpected(std::string("pair missing"));
  };
  auto hour = ne::prepare_non_ecape_hour(request, services);
  ASSERT_TRUE(hour) << hour.error();
  EXPECT_EQ(hour->derived_failure, std::optional<std::string>("derived shared load failed: pair missing"));
  EXPECT_FALSE(hour->derived_source);
  EXPECT_FALSE(hour->loaded);  // no direct groups: nothing else to load

  services.load_cropped_pair =
      [](const velmora_products::derived::DerivedBatchRequest&, const ne::LatestRun&,
         const ne::PlannedDerivedSourceRoutes&) -> tl::expected<std::optional<ne::LoadedBundleSet>, std::string> {
    ne::LoadedBundleSet pair;
    pair.fetch_ms = 5;
    pair.decode_pressure_ms = 2;
    return pair;
  };
  // A successful pair becomes the derived source. Its fetch time (5) and pressure decode time (2)
  // are expected to appear as the hour's shared totals.
  hour = ne::prepare_non_ecape_hour(request, services);
  ASSERT_TRUE(hour) << hour.error();
  EXPECT_FALSE(hour->derived_failure);
  ASSERT_TRUE(hour->derived_source);
  EXPECT_EQ(hour->derived_source->fetch_ms, 5u);
  EXPECT_EQ(hour->shared_timing.shared_fetch_ms_total, 5u);
  EXPECT_EQ(hour->shared_timing.shared_decode_pressure_ms_total, 2u);
  EXPECT_FALSE(hour->loaded);
}

}  // namespace
