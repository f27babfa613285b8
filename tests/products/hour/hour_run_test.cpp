// Domain runs and domain workers through stand-in lanes: the manifests they publish (planned,
// final, failed), the lane modes' error texts, faults that publish a failed manifest before going
// on up, and the domain queue's ordering and failure rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora_core/interrupt.hpp"
#include "velmora_core/json.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/hour/artifacts.hpp"
#include "velmora_products/hour/run.hpp"

namespace {

namespace ne = velmora_products::hour;
namespace dv = velmora_products::derived;
namespace vp = velmora_pipeline;
namespace wd = velmora_products::windowed;
namespace json = velmora_core::json;
using velmora_core::ModelId;
using velmora_core::SourceId;

// Builds a per-process folder under the temp directory, with the pid in its name so concurrent
// test processes keep apart. remove_all clears what an earlier run left behind. Nothing here
// creates the folder again, and the HourRunEntry test relies on out_dir staying absent.
std::filesystem::path fresh_folder(const std::string& name) {
  auto folder =
      std::filesystem::temp_directory_path() / ("velmora_hour_run_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  return folder;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, which then
// fails the parse in read_json.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A parse failure is reported through EXPECT, and a default Value is returned so the test carries
// on to its own checks.
json::Value read_json(const std::filesystem::path& path) {
  auto value = json::parse(read_file(path));
  EXPECT_TRUE(value) << path;
  return value ? *value : json::Value();
}

// Gives "<absent>" when the member is missing or not a string, so a missing field shows up in the
// failure message rather than dereferencing null.
std::string text_at(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member != nullptr && member->as_string() != nullptr ? *member->as_string() : std::string("<absent>");
}

// The request and the prepared hour describe the same run. Every test builds its own Fixture under
// a separate folder.
struct Fixture {
  std::filesystem::path root;
  ne::NonEcapeMultiDomainRequest request;
  ne::PreparedNonEcapeHour hour;
};

// A prepared hour of hrrr 20260615 18z f006 from aws with one direct alias, "SBCAPE" and qpf_6h.
Fixture make_fixture(const std::string& name, std::vector<std::string> domain_slugs = {"conus"}) {
  // The requested slugs are not the catalogue spellings: "2m-temperature" has a hyphen and
  // "SBCAPE" is upper case. The first DomainRun test expects them to complete as 2m_temperature
  // and sbcape.
  Fixture f;
  f.root = fresh_folder(name);
  f.request.model = ModelId::Hrrr;
  f.request.date_yyyymmdd = "20260615";
  f.request.cycle_utc = 18;
  f.request.forecast_hour = 6;
  f.request.source = SourceId::Aws;
  // Every domain gets the same bounds, so domains differ only by slug.
  for (const auto& slug : domain_slugs) f.request.domains.push_back({slug, -100.0, -90.0, 30.0, 40.0});
  f.request.out_dir = f.root / "out";
  f.request.cache_dir = f.root / "cache";
  // The fixture's date and cycle are taken as valid, and .value() would throw otherwise.
  f.hour.run = {ModelId::Hrrr, velmora_core::CycleSpec::make("20260615", 18).value(), SourceId::Aws};
  f.hour.requested.direct_recipe_slugs = {"2m-temperature"};
  f.hour.requested.derived_recipe_slugs = {"SBCAPE"};
  f.hour.requested.windowed_products = {wd::HrrrWindowedProduct::Qpf6h};
  return f;
}

// Writes a small file at the exact path the runner expects for this product inside the domain
// folder, so a manifest's relative_path leads to a real file. The text names product and domain,
// so maps of different domains differ in content.
std::filesystem::path write_map(const ne::DomainLaneContext& context, std::string_view product_slug) {
  const auto path = context.domain_dir /
                    ne::expected_output_relative_path(context.request.model, context.hour.run.cycle.date_yyyymmdd(),
                                                      context.hour.run.cycle.hour_utc(), context.request.forecast_hour,
                                                      context.domain.slug, product_slug);
  std::ofstream(path, std::ios::binary) << "map " << product_slug << " of " << context.domain.slug;
  return path;
}

// Lanes that draw a small file per product under the catalogue slugs and report it.
ne::HourLaneTable drawing_lanes() {
  ne::HourLaneTable lanes;
  lanes.direct = [](const ne::DomainLaneContext& context) -> tl::expected<vp::DirectBatchReport, std::string> {
    vp::DirectBatchReport report;
    vp::DirectRenderedRecipe recipe;
    recipe.recipe_slug = "2m_temperature";
    recipe.grib_product = "sfc";
    recipe.fetched_grib_product = "sfc";
    recipe.resolved_source = SourceId::Aws;
    recipe.resolved_url = "http://127.0.0.1/hrrr.t18z.wrfsfcf06.grib2";
    recipe.output_path = write_map(context, "2m_temperature");
    // The content identity is read from the file just written, so the file must already exist.
    recipe.content_identity = vp::artifact_identity_from_path(recipe.output_path).value();
    // The direct lane reports key-b with planned family "direct". The derived lane reports key-b
    // as well, and the manifest is expected to keep this copy.
    recipe.input_fetch_keys = {"key-b"};
    report.recipes.push_back(recipe);
    vp::DirectFetchTiming fetch;
    fetch.input_fetch.fetch_key = "key-b";
    fetch.input_fetch.planned_family = "direct";
    report.fetches.push_back(fetch);
    return report;
  };
  lanes.derived = [](const ne::DomainLaneContext& context) -> tl::expected<vp::DerivedBatchReport, std::string> {
    vp::DerivedBatchReport report;
    vp::DerivedRenderedRecipe recipe;
    recipe.recipe_slug = "sbcape";
    recipe.output_path = write_map(context, "sbcape");
    recipe.content_identity = vp::artifact_identity_from_path(recipe.output_path).value();
    report.recipes.push_back(recipe);
    vp::PublishedFetchIdentity shared;
    shared.fetch_key = "key-b";
    shared.planned_family = "derived";  // the direct lane's copy of key-b wins
    // The second entry is a copy of the first with its key changed to key-a. The derived lane thus
    // reports key-b and key-a, while the manifest lists key-a first in byte order.
    report.input_fetches = {shared};
    report.input_fetches.push_back(shared);
    report.input_fetches.back().fetch_key = "key-a";
    return report;
  };
  lanes.windowed = [](const ne::DomainLaneContext& context) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    vp::HrrrWindowedBatchReport report;
    vp::HrrrWindowedRenderedProduct product;
    product.product = "qpf_6h";
    product.output_path = write_map(context, "qpf_6h");
    // Hours 1 to 6 show up in the artifact detail as contributing_fetch_hours=[1,2,3,4,5,6].
    product.metadata.contributing_forecast_hours = {1, 2, 3, 4, 5, 6};
    report.products.push_back(product);
    // Six surface fetches, key-c1 to key-c6, all sfc from aws. These give the "planned_family=sfc
    // fetched_families=sfc resolved_sources=aws" part of the windowed detail.
    for (std::uint32_t hour = 1; hour <= 6; ++hour) {
      vp::HrrrWindowedHourFetchInfo info;
      info.hour = hour;
      info.planned_product = "sfc";
      info.fetched_product = "sfc";
      info.resolved_source = SourceId::Aws;
      info.input_fetch = vp::PublishedFetchIdentity{};
      info.input_fetch->fetch_key = "key-c" + std::to_string(hour);
      report.shared_timing.surface_hour_fetches.push_back(info);
    }
    // The lane always reports a qpf_24h blocker. It changes the manifest state only when qpf_24h
    // is requested, but it still counts in windowed_blocker_count.
    vp::HrrrWindowedBlocker blocker;
    blocker.product = "qpf_24h";
    blocker.reason = "qpf_24h needs forecast hour 24";
    report.blockers.push_back(blocker);
    return report;
  };
  return lanes;
}

// true or false forces threaded or inline lanes. nullopt leaves the choice to the runner.
ne::HourRunSettings settings_with(ne::HourLaneTable lanes, std::optional<bool> threaded) {
  ne::HourRunSettings settings;
  settings.lanes = std::move(lanes);
  settings.lane_concurrency_variable = threaded;
  return settings;
}

// The manifest path is spelled out by hand for the fixture's run, so the tests check the runner's
// naming rather than reuse it.
std::filesystem::path manifest_path_of(const Fixture& f, const std::string& slug) {
  return f.request.out_dir / slug / ("velmora_hrrr_20260615_18z_f006_" + slug + "_non_ecape_hour_run_manifest.json");
}

// Finds an artifact entry by its artifact_key, or returns null. The manifest must have an
// "artifacts" array.
const json::Value* artifact(const json::Value& manifest, std::string_view key) {
  for (const auto& item : *manifest.find("artifacts")->as_array())
    if (text_at(item, "artifact_key") == key) return &item;
  return nullptr;
}

TEST(DomainRun, AliasAndUpperCaseRecipesCompleteUnderCatalogueSlugs) {
  // Both lane modes must give the same result, so the test loops over them.
  for (bool threaded : {false, true}) {
    auto f = make_fixture(threaded ? "alias_threads" : "alias_inline");
    auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0],
                                                    settings_with(drawing_lanes(), threaded));
    ASSERT_TRUE(report) << report.error();
    const auto manifest = read_json(report->publication_manifest_path);
    EXPECT_EQ(report->publication_manifest_path, manifest_path_of(f, "conus"));
    EXPECT_EQ(text_at(manifest, "state"), "complete");
    EXPECT_EQ(text_at(manifest, "run_kind"), "hrrr_non_ecape_hour");
    for (std::string key : {"direct:2m_temperature", "derived:sbcape", "windowed:qpf_6h"}) {
      const json::Value* item = artifact(manifest, key);
      ASSERT_NE(item, nullptr) << key;
      EXPECT_EQ(text_at(*item, "state"), "complete") << key;
      EXPECT_TRUE(std::filesystem::is_regular_file(f.request.out_dir / "conus" / text_at(*item, "relative_path")))
          << key;
    }
    // The windowed artifact's detail is assembled from the lane's fetch info and contributing
    // hours.
    EXPECT_EQ(text_at(*artifact(manifest, "windowed:qpf_6h"), "detail"),
              "planned_family=sfc fetched_families=sfc resolved_sources=aws contributing_fetch_hours=[1,2,3,4,5,6]");
    // Input fetches in byte order, key-b from the direct lane.
    const auto& fetches = *manifest.find("input_fetches")->as_array();
    std::vector<std::string> keys;
    for (const auto& fetch : fetches) keys.push_back(text_at(fetch, "fetch_key"));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"key-a", "key-b", "key-c1", "key-c2", "key-c3", "key-c4", "key-c5", "key-c6"}));
    EXPECT_EQ(text_at(fetches[1], "planned_family"), "direct");
    // The attempt copy holds the same manifest.
    ASSERT_TRUE(report->attempt_manifest_path);
    // The attempt copy is compared byte for byte with the publication manifest.
    EXPECT_EQ(read_file(*report->attempt_manifest_path), read_file(report->publication_manifest_path));
    // Three lanes ran and drew three maps. The single blocker is counted although qpf_24h was not
    // requested.
    EXPECT_EQ(report->summary.runner_count, 3u);
    EXPECT_EQ(report->summary.output_count, 3u);
    EXPECT_EQ(report->summary.windowed_blocker_count, 1u);
    EXPECT_EQ(report->summary.output_paths[0].filename().string(),
              "velmora_hrrr_20260615_18z_f006_conus_2m_temperature.png");
  }
}

// Requesting qpf_24h matches the lane's blocker. One blocked artifact makes the whole manifest
// "partial" with a count in its detail.
TEST(DomainRun, BlockedProductMakesThePartialState) {
  auto f = make_fixture("partial");
  f.hour.requested.windowed_products.push_back(wd::HrrrWindowedProduct::Qpf24h);
  auto report =
      ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(drawing_lanes(), false));
  ASSERT_TRUE(report) << report.error();
  const auto manifest = read_json(report->publication_manifest_path);
  EXPECT_EQ(text_at(manifest, "state"), "partial");
  EXPECT_EQ(text_at(manifest, "detail"), "1 artifact(s) blocked");
  EXPECT_EQ(text_at(*artifact(manifest, "windowed:qpf_24h"), "state"), "blocked");
}

// A lane that succeeds but mentions a requested product neither as drawn nor as blocked still
// fails that artifact. The run returns a report rather than an error, yet the manifest ends
// "failed" with a finish time.
TEST(DomainRun, ArtifactsNoLaneReportedFailInsteadOfStayingRunning) {
  auto f = make_fixture("unreported");
  auto lanes = drawing_lanes();
  lanes.derived = [](const ne::DomainLaneContext&) -> tl::expected<vp::DerivedBatchReport, std::string> {
    return vp::DerivedBatchReport{};  // reports neither a map nor a blocker
  };
  auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, true));
  ASSERT_TRUE(report) << report.error();
  const auto manifest = read_json(report->publication_manifest_path);
  EXPECT_EQ(text_at(manifest, "state"), "failed");
  EXPECT_EQ(text_at(manifest, "detail"), "failed artifact(s): derived:sbcape");
  EXPECT_EQ(text_at(*artifact(manifest, "derived:sbcape"), "detail"), "not reported by the derived lane");
  EXPECT_TRUE(manifest.find("finished_unix_ms")->as_u64().has_value());
}

// Threaded lanes prefix a lane's error with "direct lane failed: ", and inline lanes pass the text
// bare. The manifest detail matches the returned error. The direct artifact stays "planned"
// because the failing lane never reported it.
TEST(DomainRun, LaneErrorTextsByMode) {
  for (bool threaded : {false, true}) {
    auto f = make_fixture(threaded ? "error_threads" : "error_inline");
    auto lanes = drawing_lanes();
    lanes.direct = [](const ne::DomainLaneContext&) -> tl::expected<vp::DirectBatchReport, std::string> {
      return tl::unexpected(std::string("no fields for 2m_temperature"));
    };
    auto report =
        ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, threaded));
    ASSERT_FALSE(report);
    const std::string expected =
        threaded ? "direct lane failed: no fields for 2m_temperature" : "no fields for 2m_temperature";
    EXPECT_EQ(report.error(), expected);
    const auto manifest = read_json(manifest_path_of(f, "conus"));
    EXPECT_EQ(text_at(manifest, "state"), "failed");
    EXPECT_EQ(text_at(manifest, "detail"), expected);
    EXPECT_EQ(text_at(*artifact(manifest, "direct:2m_temperature"), "state"), "planned");
    // The attempt copy was written by the failure publication.
    const auto attempt = f.request.out_dir / "conus" /
                         ("velmora_hrrr_20260615_18z_f006_conus_non_ecape_hour_run_manifest." +
                          text_at(manifest, "attempt_id") + ".json");
    EXPECT_TRUE(std::filesystem::exists(attempt));
  }
}

// On a lane thread an exception becomes a returned error, "windowed lane panicked: " followed by
// what(), and nothing is thrown to the caller.
TEST(DomainRun, ThrowingLaneInThreadsIsAPanickedLaneError) {
  auto f = make_fixture("panic_threads");
  auto lanes = drawing_lanes();
  lanes.windowed = [](const ne::DomainLaneContext&) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    throw std::runtime_error("window index out of range");
  };
  auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, true));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "windowed lane panicked: window index out of range");
  const auto manifest = read_json(manifest_path_of(f, "conus"));
  EXPECT_EQ(text_at(manifest, "state"), "failed");
  EXPECT_EQ(text_at(manifest, "detail"), "windowed lane panicked: window index out of range");
}

// Inline, the exception reaches the caller. Before that, the manifest is published as failed with
// the same panicked text the threaded mode would return.
TEST(DomainRun, ThrowingLaneInlinePublishesTheFailedManifestThenGoesOnUp) {
  auto f = make_fixture("panic_inline");
  auto lanes = drawing_lanes();
  lanes.derived = [](const ne::DomainLaneContext&) -> tl::expected<vp::DerivedBatchReport, std::string> {
    throw std::runtime_error("bad level index");
  };
  EXPECT_THROW(
      (void)ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, false)),
      std::runtime_error);
  const auto manifest = read_json(manifest_path_of(f, "conus"));
  EXPECT_EQ(text_at(manifest, "state"), "failed");
  EXPECT_EQ(text_at(manifest, "detail"), "derived lane panicked: bad level index");
}

// The observer throws outside any lane. The exception escapes, and the manifest detail is its bare
// what() text with no lane prefix.
TEST(DomainRun, FaultOutsideTheLanesPublishesTheFailedManifestThenGoesOnUp) {
  auto f = make_fixture("domain_fault");
  auto settings = settings_with(drawing_lanes(), true);
  settings.observe = [](const ne::HourRunChoice&) { throw std::runtime_error("observer broke"); };
  EXPECT_THROW((void)ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings),
               std::runtime_error);
  const auto manifest = read_json(manifest_path_of(f, "conus"));
  EXPECT_EQ(text_at(manifest, "state"), "failed");
  EXPECT_EQ(text_at(manifest, "detail"), "observer broke");
}

// The direct lane errors and the windowed lane throws. The exception still escapes, but the
// manifest detail keeps the direct lane's error text.
TEST(DomainRun, LateLaneFaultAfterAnEarlierErrorStillGoesOnUp) {
  auto f = make_fixture("late_fault");
  auto lanes = drawing_lanes();
  lanes.direct = [](const ne::DomainLaneContext&) -> tl::expected<vp::DirectBatchReport, std::string> {
    return tl::unexpected(std::string("first"));
  };
  lanes.windowed = [](const ne::DomainLaneContext&) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    throw std::runtime_error("second");
  };
  EXPECT_THROW(
      (void)ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, true)),
      std::runtime_error);
  const auto manifest = read_json(manifest_path_of(f, "conus"));
  EXPECT_EQ(text_at(manifest, "detail"), "direct lane failed: first");
}

// Inline, a derived lane error ends the domain before the windowed lane starts. The error text
// comes back without a lane prefix.
TEST(DomainRun, DerivedLaneErrorDoesNotRunLaterLanesInline) {
  auto f = make_fixture("inline_order");
  auto lanes = drawing_lanes();
  std::atomic<bool> windowed_ran{false};
  lanes.derived = [](const ne::DomainLaneContext&) -> tl::expected<vp::DerivedBatchReport, std::string> {
    return tl::unexpected(std::string("planning failed"));
  };
  lanes.windowed = [&](const ne::DomainLaneContext&) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    windowed_ran = true;
    return vp::HrrrWindowedBatchReport{};
  };
  auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings_with(lanes, false));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "planning failed");
  EXPECT_FALSE(windowed_ran);
}

// With only windowed products requested, one lane runs and the direct and derived reports stay
// empty.
TEST(DomainRun, OnlyWindowedProductsRunOneLane) {
  auto f = make_fixture("windowed_only");
  f.hour.requested.direct_recipe_slugs.clear();
  f.hour.requested.derived_recipe_slugs.clear();
  auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0],
                                                  settings_with(drawing_lanes(), std::nullopt));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->summary.runner_count, 1u);
  EXPECT_FALSE(report->direct);
  EXPECT_FALSE(report->derived);
  EXPECT_TRUE(report->windowed);
}

TEST(DomainRun, ModelSlugWithHyphenInLabelAndKind) {
  // The HrrrAk model appears as hrrr_ak in both the run label and the run kind.
  EXPECT_EQ(ne::domain_run_label(ModelId::HrrrAk, "20260615", 6, 12, "ak"),
            "velmora_hrrr_ak_20260615_6z_f012_ak_non_ecape_hour");
  EXPECT_EQ(ne::domain_run_kind(ModelId::HrrrAk), "hrrr_ak_non_ecape_hour");
}

// The attempt id and the timestamps are erased, so the rest of the manifest can be compared across
// modes. Entries 0 and 1 are inline conus and city, and entries 2 and 3 are their threaded runs.
// Reusing the folder name is fine because fresh_folder clears the first pass.
TEST(DomainRun, InlineAndThreadedLanesWriteTheSameMapsAndManifests) {
  std::vector<std::string> manifests;
  for (bool threaded : {false, true}) {
    auto f = make_fixture("same_modes", {"conus", "city"});
    for (const auto& domain : f.request.domains) {
      auto report =
          ne::run_prepared_non_ecape_domain(f.request, f.hour, domain, settings_with(drawing_lanes(), threaded));
      ASSERT_TRUE(report) << report.error();
      auto manifest = read_json(report->publication_manifest_path);
      auto* object = manifest.as_object();
      for (const char* key : {"attempt_id", "attempt_started_unix_ms", "started_unix_ms", "finished_unix_ms"})
        object->erase(key);
      manifests.push_back(json::to_pretty(manifest));
    }
  }
  ASSERT_EQ(manifests.size(), 4u);
  EXPECT_EQ(manifests[0], manifests[2]);
  EXPECT_EQ(manifests[1], manifests[3]);
}

// The lane mode is left to the runner here. The first domain runs on Nomads with nothing prepared
// and gets inline lanes. Setting a prepared direct batch before the second domain makes the runner
// choose lane threads.
TEST(DomainRun, SharedLaneDataOverTwoDomainsSelectsLaneThreads) {
  auto f = make_fixture("observed_mode", {"conus", "city"});
  f.hour.run.source = SourceId::Nomads;  // alone this would run the lanes inline
  std::vector<ne::HourRunChoice> seen;
  std::mutex seen_mutex;
  auto settings = settings_with(drawing_lanes(), std::nullopt);
  // The observer guards its vector with a mutex, since the choice may be reported from a worker
  // thread.
  settings.observe = [&](const ne::HourRunChoice& choice) {
    const std::lock_guard lock(seen_mutex);
    seen.push_back(choice);
  };
  ASSERT_TRUE(ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0], settings));
  f.hour.direct = std::make_shared<const ne::PreparedDirectBatch>();
  ASSERT_TRUE(ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[1], settings));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].domain_slug, "conus");
  EXPECT_FALSE(seen[0].lanes_threaded);
  EXPECT_EQ(seen[1].domain_slug, "city");
  EXPECT_TRUE(seen[1].lanes_threaded);
}

// Gives a minimal domain report, slug and total only, for run_domain overrides that skip the
// lanes.
vp::NonEcapeDomainReport stub_report(const ne::DomainSpec& domain, vp::Millis total_ms) {
  vp::NonEcapeDomainReport report;
  report.domain.slug = domain.slug;
  report.total_ms = total_ms;
  return report;
}

// An allocation that fails inside a render worker: the derived lane's worker runner with a
// stand-in job (its seam throws before any drawing) fails the recipe with the worker's text, on
// the calling thread and on four workers; the lane fails and the domain's manifest ends failed.
TEST(DomainRun, AllocationFailureInARenderWorkerFailsTheItemAndTheManifest) {
  // The render-thread variable is saved and restored at the end, so later tests see the value the
  // process started with.
  const char* before = std::getenv("VELMORA_RENDER_THREADS");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  // Render threads 1 and 4 are crossed with both lane modes, giving four runs.
  for (const char* threads : {"1", "4"}) {
    ::setenv("VELMORA_RENDER_THREADS", threads, 1);
    for (bool lanes_threaded : {false, true}) {
      auto f = make_fixture(std::string("bad_alloc_") + threads + (lanes_threaded ? "_threads" : "_inline"));
      std::atomic<int> jobs{0};
      auto lanes = drawing_lanes();
      // The derived lane runs the real derived renderer over four recipes with default inputs. The
      // seam throws bad_alloc before each recipe is drawn, and jobs counts how many recipes
      // reached the seam.
      lanes.derived = [&jobs](const ne::DomainLaneContext&) -> tl::expected<vp::DerivedBatchReport, std::string> {
        dv::DerivedRenderSeam seam;
        seam.before_recipe = [&jobs](dv::DerivedRecipe) -> std::optional<std::string> {
          ++jobs;
          throw std::bad_alloc();
        };
        const std::vector<dv::DerivedRecipe> recipes = {dv::DerivedRecipe::Sbcape, dv::DerivedRecipe::Mlcape,
                                                        dv::DerivedRecipe::Mucape, dv::DerivedRecipe::Srh01km};
        auto drawn = dv::render_derived_recipes(dv::DerivedBatchRequest{}, recipes, velmora_core::LatLonGrid{},
                                                std::nullopt, velmora_render::ProjectedMap{},
                                                dv::DerivedComputedFields{}, dv::DerivedRunIdentity{}, {}, seam);
        if (drawn) return tl::unexpected(std::string("the stand-in job drew a map"));
        return tl::unexpected(dv::to_string(drawn.error()));
      };
      auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0],
                                                      settings_with(lanes, lanes_threaded));
      ASSERT_FALSE(report);
      // The worker's panic text carries std::bad_alloc's what(). Threaded lanes add the derived
      // lane prefix, and the manifest detail repeats the returned error.
      const std::string item = "render worker panicked: std::bad_alloc";
      EXPECT_EQ(report.error(), lanes_threaded ? "derived lane failed: " + item : item);
      EXPECT_GE(jobs.load(), 1);
      const auto manifest = read_json(manifest_path_of(f, "conus"));
      EXPECT_EQ(text_at(manifest, "state"), "failed");
      EXPECT_EQ(text_at(manifest, "detail"), report.error());
    }
  }
  if (saved)
    ::setenv("VELMORA_RENDER_THREADS", saved->c_str(), 1);
  else
    ::unsetenv("VELMORA_RENDER_THREADS");
}

// Ctrl-C while the lanes run: lanes that finished anyway leave a failed manifest, not a
// complete one; the domain queue takes no further domain; the lanes stop between their items.
TEST(DomainRun, InterruptRequestFailsTheManifestAndStopsTheQueue) {
  for (bool lanes_threaded : {false, true}) {
    auto f = make_fixture(lanes_threaded ? "interrupt_threads" : "interrupt_inline");
    auto lanes = drawing_lanes();
    auto direct = lanes.direct;
    // The wrapper raises the interrupt and then lets the real lane draw its map. The run must
    // still fail, because maps that finish after an interrupt do not make the manifest complete.
    lanes.direct = [direct](const ne::DomainLaneContext& context) {
      velmora_core::interrupt::request();
      return direct(context);
    };
    auto report = ne::run_prepared_non_ecape_domain(f.request, f.hour, f.request.domains[0],
                                                    settings_with(lanes, lanes_threaded));
    // The interrupt is cleared right after the run, so the flag does not leak into the checks or
    // later tests.
    velmora_core::interrupt::clear();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "interrupted");
    const auto manifest = read_json(manifest_path_of(f, "conus"));
    EXPECT_EQ(text_at(manifest, "state"), "failed");
    EXPECT_EQ(text_at(manifest, "detail"), "interrupted");
  }
  // Every domain raises the interrupt as it runs. With one or two workers, no more domains run
  // than there are workers.
  for (std::size_t jobs : {1, 2}) {
    auto f = make_fixture("interrupt_queue_" + std::to_string(jobs), {"one", "two", "three", "four"});
    f.request.domain_jobs = jobs;
    std::atomic<int> ran{0};
    ne::HourRunSettings settings;
    settings.run_domain = [&](const ne::DomainSpec& domain) -> tl::expected<vp::NonEcapeDomainReport, std::string> {
      ++ran;
      velmora_core::interrupt::request();
      return stub_report(domain, 1);
    };
    auto report = ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour,
                                                                     std::chrono::steady_clock::now(), settings);
    velmora_core::interrupt::clear();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "interrupted");
    EXPECT_LE(ran.load(), static_cast<int>(jobs));  // each worker stops after the domain it had taken
  }
}

// ---- Domain workers ----------------------------------------------------------------------

TEST(DomainWorkers, ReportsComeBackInRequestOrder) {
  // Five domains run with 1 and then 3 workers. Only the run-level choice, with an empty domain
  // slug, is recorded, and it must appear once with the worker count. With conus at 40 and the
  // others at 10, the render sum is 40 + 4 × 10 = 80, the city max is 10 and the conus wall is 40.
  auto f = make_fixture("order", {"a", "conus", "b", "c", "d"});
  for (std::optional<std::size_t> jobs : {std::optional<std::size_t>(1), std::optional<std::size_t>(3)}) {
    f.request.domain_jobs = jobs;
    std::mutex seen_mutex;
    std::vector<std::size_t> worker_counts;
    ne::HourRunSettings settings;
    settings.observe = [&](const ne::HourRunChoice& choice) {
      const std::lock_guard lock(seen_mutex);
      if (choice.domain_slug.empty()) worker_counts.push_back(choice.domain_workers);
    };
    settings.run_domain = [](const ne::DomainSpec& domain) -> tl::expected<vp::NonEcapeDomainReport, std::string> {
      return stub_report(domain, domain.slug == "conus" ? 40 : 10);
    };
    auto report = ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour,
                                                                     std::chrono::steady_clock::now(), settings);
    ASSERT_TRUE(report) << report.error();
    std::vector<std::string> slugs;
    for (const auto& domain : report->domains) slugs.push_back(domain.domain.slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"a", "conus", "b", "c", "d"}));
    EXPECT_EQ(worker_counts, std::vector<std::size_t>{*jobs});
    EXPECT_EQ(report->fanout_timing.conus_wall_ms, 40u);
    EXPECT_EQ(report->fanout_timing.domain_render_sum_ms, 80u);
    EXPECT_EQ(report->fanout_timing.city_domains_max_ms, 10u);
    // The report copies the date, cycle and source of the request.
    EXPECT_EQ(report->date_yyyymmdd, "20260615");
    EXPECT_EQ(report->cycle_utc, 18);
    EXPECT_EQ(report->source, SourceId::Aws);
  }
}

// With three workers every domain runs. "two" and "three" both fail, and the reported error is
// "two", the first failure in request order.
TEST(DomainWorkers, FirstFailingDomainInRequestOrderWinsAndAllRun) {
  auto f = make_fixture("failures", {"one", "two", "three"});
  f.request.domain_jobs = 3;
  std::atomic<int> ran{0};
  ne::HourRunSettings settings;
  settings.run_domain = [&](const ne::DomainSpec& domain) -> tl::expected<vp::NonEcapeDomainReport, std::string> {
    ++ran;
    if (domain.slug == "one") return stub_report(domain, 1);
    return tl::unexpected("domain " + domain.slug + " failed");
  };
  auto report =
      ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour, std::chrono::steady_clock::now(), settings);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "domain two failed");
  EXPECT_EQ(ran.load(), 3);

  // Inline, the first failure stops the run.
  f.request.domain_jobs = 1;
  ran = 0;
  report =
      ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour, std::chrono::steady_clock::now(), settings);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "domain two failed");
  EXPECT_EQ(ran.load(), 2);
}

TEST(DomainWorkers, FailingRealDomainsKeepTheFirstDomainsMapsAndManifest) {
  auto f = make_fixture("real_failures", {"one", "two", "three"});
  f.request.domain_jobs = 3;
  auto lanes = drawing_lanes();
  auto direct = lanes.direct;
  // Only domain "one" draws. Here the lane returns ne::HourError, and the string built for
  // tl::unexpected converts into it. The other domains fail in their direct lane on lane threads.
  lanes.direct = [direct](const ne::DomainLaneContext& context) -> tl::expected<vp::DirectBatchReport, ne::HourError> {
    if (context.domain.slug != "one") return tl::unexpected("no data for " + context.domain.slug);
    return direct(context);
  };
  auto settings = settings_with(lanes, true);
  auto report =
      ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour, std::chrono::steady_clock::now(), settings);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "direct lane failed: no data for two");
  // Domain one keeps its complete manifest and its map, though other domains failed at the same
  // time.
  EXPECT_EQ(text_at(read_json(manifest_path_of(f, "one")), "state"), "complete");
  EXPECT_TRUE(
      std::filesystem::exists(f.request.out_dir / "one" / "velmora_hrrr_20260615_18z_f006_one_2m_temperature.png"));
  for (const char* slug : {"two", "three"})
    EXPECT_EQ(text_at(read_json(manifest_path_of(f, slug)), "state"), "failed") << slug;
}

// Two workers share four domains, and "two" throws. The exception reaches the caller only after
// the queue is drained, so all four domains run.
TEST(DomainWorkers, WorkerFaultIsRaisedAfterEveryWorkerEnded) {
  auto f = make_fixture("worker_fault", {"one", "two", "three", "four"});
  f.request.domain_jobs = 2;
  std::atomic<int> ran{0};
  ne::HourRunSettings settings;
  settings.run_domain = [&](const ne::DomainSpec& domain) -> tl::expected<vp::NonEcapeDomainReport, std::string> {
    ++ran;
    if (domain.slug == "two") throw std::logic_error("broken domain");
    return stub_report(domain, 1);
  };
  EXPECT_THROW((void)ne::run_prepared_model_non_ecape_hour_multi_domain(f.request, f.hour,
                                                                        std::chrono::steady_clock::now(), settings),
               std::logic_error);
  EXPECT_EQ(ran.load(), 4);  // the other worker carried on with the queue
}

// Duplicate slugs are refused before anything is written, so out_dir never comes into being.
TEST(HourRunEntry, DomainCheckComesFirst) {
  auto f = make_fixture("entry", {"x", "x"});
  EXPECT_EQ(ne::run_model_non_ecape_hour_multi_domain_with(f.request, ne::HourRunSettings{}).error(),
            "duplicate multi-domain slug 'x'");
  EXPECT_FALSE(std::filesystem::exists(f.request.out_dir));
}

}  // namespace
