// The lane jobs over stand-in drawing steps: which prepared data each lane draws from, the derived
// lane's blocked report, and the lanes' requests for a domain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messages.hpp"
#include "velmora_products/hour/lanes.hpp"

namespace {

namespace ne = velmora_products::hour;
namespace vp = velmora_pipeline;
namespace wd = velmora_products::windowed;
using velmora_core::ModelId;
using velmora_core::SourceId;

// One request, one prepared hour and one domain, the bundle every lane context is built from.
// Tests change the hour's prepared members to choose a path.
struct Fixture {
  ne::NonEcapeMultiDomainRequest request;
  ne::PreparedNonEcapeHour hour;
  ne::DomainSpec domain{"city", -98.0, -96.0, 32.0, 34.0};
};

// The output root is under the temp folder and tagged with the process id, so concurrent runs do
// not share folders. The resolved run is one day before the request's date and from Google, so a
// lane request can be told apart from the raw request.
Fixture make_fixture() {
  Fixture f;
  f.request.model = ModelId::Hrrr;
  f.request.date_yyyymmdd = "20260615";
  f.request.forecast_hour = 6;
  f.request.out_dir = std::filesystem::temp_directory_path() / ("velmora_hour_lanes_" + std::to_string(::getpid()));
  f.request.cache_dir = f.request.out_dir / "cache";
  f.request.output_width = 800;
  f.hour.run = {ModelId::Hrrr, velmora_core::CycleSpec::make("20260614", 18).value(), SourceId::Google};
  f.hour.requested.direct_recipe_slugs = {"2m_temperature"};
  f.hour.requested.derived_recipe_slugs = {"sbcape", "mlcape", "SRH_0_1km"};
  f.hour.requested.windowed_products = {wd::HrrrWindowedProduct::Qpf6h};
  return f;
}

// The lane context binds the request, the hour and the domain together with the domain's own
// folder, out_dir/slug.
ne::DomainLaneContext context_of(const Fixture& f) {
  return {f.request, f.hour, f.domain, f.request.out_dir / f.domain.slug};
}

TEST(LaneRequests, CarryTheResolvedRunAndTheDomainFolder) {
  const auto f = make_fixture();
  const auto folder = f.request.out_dir / "city";
  const auto direct = ne::direct_batch_request(f.request, f.hour.run, f.hour.requested, f.domain, folder);
  EXPECT_EQ(direct.date_yyyymmdd, "20260614");
  EXPECT_EQ(direct.out_dir, folder);
  EXPECT_EQ(direct.domain.slug, "city");
  EXPECT_EQ(direct.output_width, 800u);
  const auto derived = ne::derived_batch_request(f.request, f.hour.run, f.hour.requested, f.domain, folder);
  EXPECT_EQ(derived.cycle_utc, std::optional<std::uint8_t>(18));
  EXPECT_EQ(derived.source, SourceId::Google);
  EXPECT_EQ(derived.recipe_slugs, f.hour.requested.derived_recipe_slugs);
  // With nothing set in the request, the derived contour options are expected to be mode 0 and
  // density 1.
  EXPECT_EQ(derived.contour_mode, 0);
  EXPECT_EQ(derived.contour_density, 1u);
  const auto windowed = ne::windowed_batch_request(f.request, f.hour.run, f.hour.requested, f.domain, folder);
  EXPECT_EQ(windowed.cycle_utc, 18);
  EXPECT_EQ(windowed.products, f.hour.requested.windowed_products);
  EXPECT_FALSE(windowed.place_label_overlay);
}

// Without a prepared direct batch, the lane refuses with a text error and never reaches the
// renderer. With one, the renderer is expected to get that same object: drawn[0] is compared by
// address with the hour's shared pointer.
TEST(DirectLane, DrawsFromTheSharedBatchOrNeedsLoadedBundles) {
  auto f = make_fixture();
  std::vector<const ne::PreparedDirectBatch*> drawn;
  ne::HourLaneServices services;
  services.render_direct =
      [&](const ne::DirectBatchRequest& request, const ne::PreparedDirectBatch& batch,
          std::chrono::steady_clock::time_point) -> tl::expected<vp::DirectBatchReport, std::string> {
    drawn.push_back(&batch);
    vp::DirectBatchReport report;
    report.domain.slug = request.domain.slug;
    return report;
  };
  const auto lanes = ne::hour_lanes_with(services);

  auto missing = lanes.direct(context_of(f));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "planner must load bundles when direct is requested");

  f.hour.direct = std::make_shared<const ne::PreparedDirectBatch>();
  auto report = lanes.direct(context_of(f));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->domain.slug, "city");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], f.hour.direct.get());

  // No fixed wording: the refusal is known by its id, and names the lane.
  const auto missing_lane = ne::hour_lanes_with({}).direct(context_of(f));
  ASSERT_FALSE(missing_lane);
  EXPECT_EQ(missing_lane.error().id(), ne::HourMessage::LaneNotAvailable);
  EXPECT_EQ(missing_lane.error().text().rfind("direct ", 0), 0u) << missing_lane.error();
}

// Builds derived services that record each call in runs when runs is not null. The planning-only
// path always returns one "planning blocked" blocker for mlcape. The loaded path records whether
// shared fields were passed, and returns run_error as a failure when one is given.
ne::HourLaneServices planning_services(std::vector<std::string>* runs, std::optional<std::string> run_error) {
  ne::HourLaneServices services;
  services.run_derived_without_loaded = [runs](
                                            const ne::DerivedBatchRequest& request, std::span<const ne::DerivedRecipe>,
                                            const ne::LatestRun&) -> tl::expected<vp::DerivedBatchReport, std::string> {
    if (runs) runs->push_back("plan " + request.domain.slug);
    vp::DerivedBatchReport report;
    report.source_mode = request.source_mode;
    report.blockers.push_back({"mlcape", vp::DerivedSourceRoute::NativeProxy, "planning blocked"});
    return report;
  };
  services.run_derived_from_loaded =
      [runs, run_error](
          const ne::DerivedBatchRequest&, std::span<const ne::DerivedRecipe>, const ne::LoadedBundleSet&,
          const ne::PreparedSharedDerivedFields* shared) -> tl::expected<vp::DerivedBatchReport, std::string> {
    if (runs) runs->push_back(shared != nullptr ? "loaded+shared" : "loaded");
    if (run_error) return tl::unexpected(*run_error);
    return vp::DerivedBatchReport{};
  };
  return services;
}

// With derived_failure set and no loaded source, the planning blocker comes first. Each other
// requested recipe then gets one blocker carrying the failure text, with the slug's case kept as
// requested. mlcape, already blocked by planning, is not repeated, which gives 3. The route of
// these blockers follows the mode.
TEST(DerivedLane, SharedFailureBlocksEveryRecipeNotBlockedByPlanning) {
  auto f = make_fixture();
  f.hour.derived_failure = "derived shared load failed: offline";
  for (auto mode : {vp::SourceMode::Canonical, vp::SourceMode::Fastest}) {
    f.request.source_mode = mode;
    auto report = ne::hour_lanes_with(planning_services(nullptr, std::nullopt)).derived(context_of(f));
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->recipes.empty());
    ASSERT_EQ(report->blockers.size(), 3u);
    EXPECT_EQ(report->blockers[0].reason, "planning blocked");
    EXPECT_EQ(report->blockers[1].recipe_slug, "sbcape");
    EXPECT_EQ(report->blockers[1].reason, "derived shared load failed: offline");
    EXPECT_EQ(report->blockers[2].recipe_slug, "SRH_0_1km");
    EXPECT_EQ(report->blockers[2].source_route, mode == vp::SourceMode::Fastest
                                                    ? vp::DerivedSourceRoute::BlockedNoFastRoute
                                                    : vp::DerivedSourceRoute::CanonicalDerived);
  }
}

// With loaded bundles and shared fields, the loaded run is tried first and the planning pass runs
// after it. A run error is turned into blockers with the prefix "derived lane failed: " and the
// lane still returns a report, so the domain is not failed.
TEST(DerivedLane, RunErrorBecomesBlockersAndTheDomainGoesOn) {
  auto f = make_fixture();
  f.hour.derived_source = std::make_shared<const ne::LoadedBundleSet>();
  f.hour.shared_derived = std::make_shared<const ne::PreparedSharedDerivedFields>();
  std::vector<std::string> runs;
  auto report = ne::hour_lanes_with(planning_services(&runs, "grid mismatch")).derived(context_of(f));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(runs, (std::vector<std::string>{"loaded+shared", "plan city"}));
  ASSERT_EQ(report->blockers.size(), 3u);
  EXPECT_EQ(report->blockers[2].reason, "derived lane failed: grid mismatch");

  // Without bundles the lane plans only.
  f.hour.derived_source.reset();
  runs.clear();
  report = ne::hour_lanes_with(planning_services(&runs, std::nullopt)).derived(context_of(f));
  ASSERT_TRUE(report);
  EXPECT_EQ(runs, std::vector<std::string>{"plan city"});
  EXPECT_EQ(report->blockers.size(), 1u);
}

// The output root is removed first so the checks below show the lane creating the domain folder
// and the cache folder. The first call has no shared batch and prepares with the resolved run's
// date before rendering. The second call only renders.
TEST(WindowedLane, DrawsFromTheSharedBatchOrPreparesItsOwn) {
  auto f = make_fixture();
  std::filesystem::remove_all(f.request.out_dir);
  std::vector<std::string> steps;
  ne::HourLaneServices services;
  services.render_windowed =
      [&](const ne::HrrrWindowedBatchRequest& request, const ne::PreparedWindowedBatch&,
          std::chrono::steady_clock::time_point) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    steps.push_back("render " + request.domain.slug);
    return vp::HrrrWindowedBatchReport{};
  };
  services.prepare_windowed = [&](const ne::HrrrWindowedBatchRequest& request,
                                  const wd::ResolvedRun& run) -> tl::expected<ne::PreparedWindowedBatch, std::string> {
    steps.push_back("prepare " + request.domain.slug + " " + run.cycle.date_yyyymmdd());
    return ne::PreparedWindowedBatch{};
  };
  const auto lanes = ne::hour_lanes_with(services);
  ASSERT_TRUE(lanes.windowed(context_of(f)));
  EXPECT_TRUE(std::filesystem::is_directory(f.request.out_dir / "city"));
  EXPECT_TRUE(std::filesystem::is_directory(f.request.cache_dir));
  f.hour.windowed = std::make_shared<const ne::PreparedWindowedBatch>();
  ASSERT_TRUE(lanes.windowed(context_of(f)));
  EXPECT_EQ(steps, (std::vector<std::string>{"prepare city 20260614", "render city", "render city"}));
}

// A lane that prepares its own batch hands the renderer a start taken before that preparation, so
// the report's total time counts it; with the shared batch the start is the lane's own.
TEST(WindowedLane, TotalTimeStartsBeforeItsOwnPreparation) {
  using Clock = std::chrono::steady_clock;
  auto f = make_fixture();
  std::optional<Clock::time_point> prepared_at;
  std::optional<Clock::time_point> render_start;
  std::optional<Clock::time_point> render_called_at;
  ne::HourLaneServices services;
  services.render_windowed = [&](const ne::HrrrWindowedBatchRequest&, const ne::PreparedWindowedBatch&,
                                 Clock::time_point start) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    render_start = start;
    render_called_at = Clock::now();
    return vp::HrrrWindowedBatchReport{};
  };
  services.prepare_windowed = [&](const ne::HrrrWindowedBatchRequest&,
                                  const wd::ResolvedRun&) -> tl::expected<ne::PreparedWindowedBatch, std::string> {
    prepared_at = Clock::now();
    return ne::PreparedWindowedBatch{};
  };
  const auto lanes = ne::hour_lanes_with(services);

  const auto before = Clock::now();
  ASSERT_TRUE(lanes.windowed(context_of(f)));
  ASSERT_TRUE(prepared_at && render_start);
  EXPECT_GE(*render_start, before);
  EXPECT_LE(*render_start, *prepared_at);

  prepared_at.reset();
  f.hour.windowed = std::make_shared<const ne::PreparedWindowedBatch>();
  const auto shared_before = Clock::now();
  ASSERT_TRUE(lanes.windowed(context_of(f)));
  EXPECT_FALSE(prepared_at);
  EXPECT_GE(*render_start, shared_before);
  EXPECT_LE(*render_start, *render_called_at);
}

}  // namespace
