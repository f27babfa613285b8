// The plan fetch through a fake fetcher that holds each download until the expected number of
// downloads is in flight (a latch), records what ran at once and on which thread, and answers
// without touching the network. No test measures time; a hold gives up after a generous bound
// only so that a broken build fails instead of hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora_pipeline/decode.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_volumes/fetch.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::ModelId;
using velmora_core::SourceId;
using namespace velmora_pipeline;

// Shorthands for the descriptors the plans below require; a surface and a pressure bundle of one
// product share a fetch key.
constexpr auto kSurface = CanonicalBundleDescriptor::SurfaceAnalysis;
constexpr auto kPressure = CanonicalBundleDescriptor::PressureAnalysis;
constexpr auto kNative = CanonicalBundleDescriptor::NativeAnalysis;

// One download seen by the fake.
struct Call {
  // Taken from request.request.product, which plan_of sets to p0, p1 and so on, so tests can find
  // each download by product.
  std::string product;
  std::vector<std::string> patterns;
  std::thread::id thread;
  int in_flight_at_start = 0;  // including this one
  // How many downloads had finished when this one began; in the NOMADS test a value of 3 shows
  // that a download waited for the whole first group.
  int ended_before_start = 0;
};

// Every counter and the call list are guarded by mutex_; waiting downloads sleep on released_ and
// are let go together when generation_ moves on.
class FakeFetcher {
 public:
  // Each download waits until `hold` downloads are in flight at once, or until all `total` keys
  // have started (the last group may be smaller).
  FakeFetcher(int hold, int total) : hold_(hold), total_(total) {}

  // The lambda captures this, so the fake must outlive the fetch call; it ignores the cache root
  // and the use-cache flag.
  FetchFunction function() {
    return
        [this](const velmora_io::FetchRequest& request, const std::filesystem::path&, bool) { return fetch(request); };
  }

  // Both maps are read without the lock, so tests fill them before fetching starts; they are
  // consulted only after the hold, so a failing download still counts toward its group.
  std::map<std::string, std::string> throw_for;  // product -> exception text
  std::map<std::string, std::string> fail_for;   // product -> download error text

  // Returns a copy taken under the lock, so a test can read it after the worker threads are gone.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The largest in_flight_ seen at any start; it shows how many downloads the pipeline let run at
  // once.
  int most_in_flight() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  // True when at least one download ran out its wait without its group forming, which means the
  // pipeline ran fewer downloads at once than the hold.
  bool gave_up() const {
    std::lock_guard lock(mutex_);
    return gave_up_;
  }

 private:
  // Records the call and waits at the latch under one lock, then marks itself ended before it
  // throws, fails or answers.
  tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch(const velmora_io::FetchRequest& request) {
    {
      std::unique_lock lock(mutex_);
      ++in_flight_;
      ++started_;
      most_ = std::max(most_, in_flight_);
      calls_.push_back(
          Call{request.request.product, request.variable_patterns, std::this_thread::get_id(), in_flight_, ended_});
      // The group is released either when it is full or when this is the last key of the whole
      // plan. With hold 3 and total 5, p0 and p1 wait, p2 makes three in flight and releases them;
      // p3 then waits alone until p4 brings started_ to 5.
      if (in_flight_ >= hold_ || started_ >= total_) {
        ++generation_;
        released_.notify_all();
      } else {
        // The generation is read under the lock before waiting, and the predicate compares against
        // it, so a spurious wakeup does not let a download through early.
        const int mine = generation_;
        // wait_for with a predicate returns false only when the bound expires and the group still
        // has not formed.
        if (!released_.wait_for(lock, std::chrono::seconds(120), [&] { return generation_ != mine; })) gave_up_ = true;
      }
    }
    // Runs before the throw or the error return, so downloads that start later count this one as
    // ended and in_flight_ goes back down.
    const auto finish = [&] {
      std::lock_guard lock(mutex_);
      --in_flight_;
      ++ended_;
    };
    // The exception leaves through the pipeline's worker; the tests expect it to turn into
    // "planner fetch worker panicked: <text>".
    if (auto t = throw_for.find(request.request.product); t != throw_for.end()) {
      finish();
      throw std::runtime_error(t->second);
    }
    finish();
    // Turns into the key's text "download client error: <text>" in the tests below.
    if (auto f = fail_for.find(request.request.product); f != fail_for.end())
      return tl::make_unexpected(velmora_io::IoError::download(f->second));
    velmora_io::CachedFetchResult r;
    // Echoes the source the plan pinned, or Aws when the request carried none.
    r.result.resolved_source = request.source_override.value_or(SourceId::Aws);
    r.result.resolved_url = "http://fake/" + request.request.product;
    // Four bytes that only stand for a file; the fetch tests never decode them.
    r.result.bytes = {'G', 'R', 'I', 'B'};
    r.bytes_path = "/fake/" + request.request.product;
    return r;
  }

  const int hold_, total_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  // in_flight_ goes up at start and down at finish; started_ and ended_ only grow; generation_
  // counts releases.
  int in_flight_ = 0, started_ = 0, ended_ = 0, most_ = 0, generation_ = 0;
  bool gave_up_ = false;
  std::vector<Call> calls_;
};

// A plan of `count` surface bundles with the products p0, p1, ... (one key each).
ExecutionPlan plan_of(int count, SourceId source, ModelId model = ModelId::Hrrr, std::uint16_t hour = 6) {
  // A plan whose bundles all use one fixed cycle, 2024-06-01 at 12 UTC; only the source, the model
  // and the forecast hour vary.
  ExecutionPlanBuilder b;
  b.date_yyyymmdd = "20240601";
  b.hour_utc = 12;
  b.forecast_hour = hour;
  b.source = source;
  b.model = model;
  // Each bundle gets its own product, so a plan of count bundles has count fetch keys.
  for (int i = 0; i < count; ++i)
    b.require_with_logical_family({kSurface, hour, "p" + std::to_string(i)}, std::string("direct"));
  return std::move(b).build();
}

PlanLoadOptions options_with(FakeFetcher& fake) {
  PlanLoadOptions o;
  // The fake never reads this root; it only has to be passed through to the fetch function.
  o.cache_root = "/nonexistent-cache";
  o.fetch = fake.function();
  return o;
}

TEST(PlanFetchWaves, FiveObjectStoreKeysAreAllInFlightAtOnce) {
  // With a hold of 5, no download returns until all five have started, so a pipeline that ran
  // fewer at once would leave gave_up true.
  FakeFetcher fake(5, 5);
  const LoadedBundleSet set = fetch_execution_plan(plan_of(5, SourceId::Aws), options_with(fake));
  EXPECT_FALSE(fake.gave_up());
  EXPECT_EQ(fake.most_in_flight(), 5);
  EXPECT_EQ(set.fetched.size(), 5u);
  EXPECT_TRUE(set.fetch_failures.empty());
  std::set<std::thread::id> threads;
  for (const auto& c : fake.calls()) threads.insert(c.thread);
  // Five distinct thread ids show that each key ran on its own worker.
  EXPECT_EQ(threads.size(), 5u);
}

TEST(PlanFetchWaves, NomadsRunsGroupsOfThree) {
  // A hold of 3 with 5 keys: a first group of three, then a last group of two that is released by
  // the total.
  FakeFetcher fake(3, 5);
  const LoadedBundleSet set = fetch_execution_plan(plan_of(5, SourceId::Nomads), options_with(fake));
  EXPECT_FALSE(fake.gave_up());
  EXPECT_EQ(fake.most_in_flight(), 3);
  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 5u);
  // The first three ran together; the fourth and fifth started only after they had ended.
  std::map<std::string, Call> by_product;
  for (const auto& c : calls) by_product[c.product] = c;
  for (const char* p : {"p0", "p1", "p2"}) EXPECT_EQ(by_product[p].ended_before_start, 0) << p;
  for (const char* p : {"p3", "p4"}) {
    EXPECT_EQ(by_product[p].ended_before_start, 3) << p;
    // p3 and p4 may overlap each other but none of the first group, so at most two are in flight.
    EXPECT_LE(by_product[p].in_flight_at_start, 2) << p;
  }
  EXPECT_EQ(set.fetched.size(), 5u);
}

TEST(PlanFetchWaves, SingleKeyIsFetchedOnTheCallingThread) {
  for (const SourceId source : {SourceId::Aws, SourceId::Nomads}) {
    // A hold of 1 releases each download at once, so nothing waits.
    FakeFetcher fake(1, 1);
    const LoadedBundleSet set = fetch_execution_plan(plan_of(1, source), options_with(fake));
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(set.fetched.size(), 1u);
  }
}

TEST(PlanFetchWaves, EmptyPlanFetchesNothing) {
  FakeFetcher fake(1, 1);
  const LoadedBundleSet set = fetch_execution_plan(plan_of(0, SourceId::Aws), options_with(fake));
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(set.fetched.empty() && set.fetch_failures.empty());
  // With nothing fetched, the plan's fetch time stays 0.
  EXPECT_EQ(set.fetch_ms, 0u);
}

TEST(PlanFetchWaves, ThrowingWorkerAndFailingDownloadBecomeTheirKeysTexts) {
  struct Case {
    SourceId source;
    int keys;
  };
  // AWS runs all keys at once, so its hold is the key count; NOMADS with 4 keys runs groups of 3
  // and 1. With a single key only p0 exists, so p2 is checked only when there are more than two
  // keys.
  for (const Case c : {Case{SourceId::Aws, 3}, Case{SourceId::Nomads, 4}, Case{SourceId::Aws, 1}}) {
    FakeFetcher fake(c.source == SourceId::Nomads ? 3 : c.keys, c.keys);
    fake.throw_for["p0"] = "boom";
    fake.fail_for["p2"] = "all sources failed";
    const LoadedBundleSet set = fetch_execution_plan(plan_of(c.keys, c.source), options_with(fake));
    // Every key ends up in exactly one of the two maps.
    EXPECT_EQ(set.fetched.size() + set.fetch_failures.size(), static_cast<std::size_t>(c.keys));
    std::map<std::string, std::string> failures;
    // Failures are keyed by fetch key; they are re-keyed by product here so the checks can name p0
    // and p2.
    for (const auto& [key, text] : set.fetch_failures) failures[key.native_product] = text;
    EXPECT_EQ(failures["p0"], "planner fetch worker panicked: boom");
    if (c.keys > 2) {
      EXPECT_EQ(failures["p2"], "download client error: all sources failed");
    }
    // A 128-bit sum so that adding the per-key times cannot overflow the check; the plan's time
    // must equal the sum over the fetched keys.
    unsigned __int128 sum = 0;
    for (const auto& [key, f] : set.fetched) sum += f.fetch_ms;
    EXPECT_EQ(set.fetch_ms, sum);
  }
}

TEST(PlanFetchWaves, GroupWithoutThreadsGivesEachOfItsKeysAText) {
  // Only the second group runs threads, and it has two keys, so a hold of 2 releases them
  // together.
  FakeFetcher fake(2, 2);
  PlanLoadOptions o = options_with(fake);
  int groups = 0;
  o.run_on_io_threads = [&](std::size_t n, const std::function<void(std::size_t)>& task) {
    // This is the error code std::thread raises when no thread can be created; NOMADS with 5 keys
    // makes this first group p0 to p2.
    if (groups++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // Later groups go to the real pool; here that is the group of p3 and p4.
    return velmora_core::io_pool::run(n, task);
  };
  const LoadedBundleSet set = fetch_execution_plan(plan_of(5, SourceId::Nomads), o);
  ASSERT_EQ(set.fetch_failures.size(), 3u);
  for (const auto& [key, text] : set.fetch_failures)
    EXPECT_EQ(text.rfind("planner fetch worker could not start: ", 0), 0u) << text;
  EXPECT_EQ(set.fetched.size(), 2u);
  // fetched is ordered by key, so its first entry is p3, the first key of the group that ran.
  EXPECT_EQ(set.fetched.begin()->first.native_product, "p3");
}

TEST(PlanFetchWaves, ForecastHourLimitRefusesWithoutDownloading) {
  struct Case {
    ModelId model;
    std::uint16_t hour;
    const char* failure;  // nullptr: downloaded
  };
  // The same hour of 1000 is refused for HRRR but downloaded for AIFS, so the limit depends on the
  // model; a refused hour never reaches the fetcher.
  const Case cases[] = {{ModelId::Hrrr, 1000, "invalid forecast hour 1000"},
                        {ModelId::Aifs, 1000, nullptr},
                        {ModelId::Aifs, 43849, "invalid forecast hour 43849"}};
  for (const Case& c : cases) {
    FakeFetcher fake(1, 1);
    const LoadedBundleSet set = fetch_execution_plan(plan_of(1, SourceId::Aws, c.model, c.hour), options_with(fake));
    if (c.failure) {
      EXPECT_TRUE(fake.calls().empty());
      ASSERT_EQ(set.fetch_failures.size(), 1u);
      EXPECT_EQ(set.fetch_failures.begin()->second, c.failure);
    } else {
      EXPECT_EQ(fake.calls().size(), 1u);
      EXPECT_EQ(set.fetched.size(), 1u);
    }
  }
}

// The request of each key: patterns of its bundles, none from NOMADS or for a whole-file bundle.
TEST(PlanFetchRequests, PatternsPerKey) {
  const auto gfs_surface = velmora_volumes::bundle_fetch_variable_patterns(ModelId::Gfs, kSurface, "pgrb2.0p25");
  const auto gfs_pressure = velmora_volumes::bundle_fetch_variable_patterns(ModelId::Gfs, kPressure, "pgrb2.0p25");
  // The expected request for a shared key is the surface list in order, followed by the pressure
  // patterns not already in it.
  std::vector<std::string> gfs_union = gfs_surface;
  for (const auto& p : gfs_pressure)
    if (std::find(gfs_union.begin(), gfs_union.end(), p) == gfs_union.end()) gfs_union.push_back(p);
  ASSERT_FALSE(gfs_surface.empty());
  ASSERT_FALSE(gfs_pressure.empty());

  // Builds a plan for one fixed cycle, forecast hour 6, and lets fill add the bundles.
  const auto build = [](ModelId model, SourceId source, auto&& fill) {
    ExecutionPlanBuilder b;
    b.date_yyyymmdd = "20240601";
    b.hour_utc = 0;
    b.forecast_hour = 6;
    b.source = source;
    b.model = model;
    fill(b);
    return std::move(b).build();
  };
  const auto severe_pair = [](ExecutionPlanBuilder& b) {
    b.require_with_logical_family({kSurface, 6, std::nullopt}, std::string("pgrb2.0p25"));
    b.require_with_logical_family({kPressure, 6, std::nullopt}, std::string("pgrb2.0p25"));
  };
  {
    const ExecutionPlan plan = build(ModelId::Gfs, SourceId::Aws, severe_pair);
    // Both bundles name pgrb2.0p25 for the same hour, so they collapse to a single fetch key.
    ASSERT_EQ(plan.fetch_keys().size(), 1u);
    EXPECT_EQ(fetch_request_patterns(plan.bundles, plan.fetch_keys()[0]), gfs_union);
  }
  const auto with_patterns = [](ExecutionPlanBuilder& b) {
    b.require_with_logical_family_and_patterns({kSurface, 6, std::nullopt}, "direct", {"ZZZ:surface", "PRES:surface"});
  };
  {
    // The same bundle with explicit patterns, fetched from NOMADS: the planned patterns and the
    // fake's request are both empty.
    const ExecutionPlan plan = build(ModelId::Hrrr, SourceId::Nomads, with_patterns);
    EXPECT_TRUE(fetch_request_patterns(plan.bundles, plan.fetch_keys()[0]).empty()) << "NOMADS: whole files";
    FakeFetcher fake(1, 1);
    (void)fetch_execution_plan(plan, options_with(fake));
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_TRUE(fake.calls()[0].patterns.empty());
  }
  {
    const ExecutionPlan plan = build(ModelId::Hrrr, SourceId::Aws, with_patterns);
    // On AWS the defaults come first and the bundle's own patterns are appended, with duplicates
    // dropped.
    auto expected = velmora_volumes::bundle_fetch_variable_patterns(ModelId::Hrrr, kSurface, "sfc");
    expected.push_back("ZZZ:surface");  // PRES:surface is already in the defaults
    EXPECT_EQ(fetch_request_patterns(plan.bundles, plan.fetch_keys()[0]), expected);
  }
  {
    // A native bundle named thermo-native:... without patterns makes its key a whole file.
    const ExecutionPlan plan = build(ModelId::RrfsA, SourceId::Aws, [](ExecutionPlanBuilder& b) {
      b.require_with_logical_family_and_patterns({kSurface, 6, std::nullopt}, "direct", {"TMP:2 m above ground"});
      // The thermo-native:... family without patterns turns the shared key into a whole-file
      // request, although the surface bundle carries patterns.
      b.require_with_logical_family({kNative, 6, std::nullopt}, std::string("thermo-native:mlcape"));
    });
    ASSERT_EQ(plan.fetch_keys().size(), 1u) << "rrfs-a surface and native share nat-na";
    EXPECT_TRUE(fetch_request_patterns(plan.bundles, plan.fetch_keys()[0]).empty());
  }
  {
    // A bundle without default patterns also means the whole file.
    const ExecutionPlan plan = build(ModelId::Hrrr, SourceId::Aws, [](ExecutionPlanBuilder& b) {
      // A native bundle for HRRR under the family native; HRRR native defaults are asked for empty
      // only when none exist, so an empty request here means the whole file.
      b.require_with_logical_family({kNative, 6, std::nullopt}, std::string("native"));
    });
    EXPECT_TRUE(fetch_request_patterns(plan.bundles, plan.fetch_keys()[0]).empty());
  }
}

// What the lanes read of each key's request: a native bundle whose aliases all carry patterns
// needs only theirs; any other bundle needs its whole list; a whole-file request needs the whole
// file. Cached entries holding the needed part serve the key.
TEST(PlanFetchRequests, NeededPatternsPerKey) {
  const auto hrrr_native = velmora_volumes::bundle_fetch_variable_patterns(ModelId::Hrrr, kNative, "sfc");
  const auto hrrr_surface = velmora_volumes::bundle_fetch_variable_patterns(ModelId::Hrrr, kSurface, "sfc");
  // The second case expects the native defaults, so they must not be empty for that case to mean
  // anything.
  ASSERT_FALSE(hrrr_native.empty());
  using Fill = std::function<void(ExecutionPlanBuilder&)>;
  struct Case {
    const char* name;
    SourceId source;
    Fill fill;
    std::vector<std::string> needed;
  };
  // A native bundle on the sfc product whose only alias carries two patterns.
  const auto direct = [](ExecutionPlanBuilder& b) {
    b.require_with_logical_family_and_patterns({kNative, 6, std::string("sfc")}, "sfc",
                                               {"TMP:2 m above ground", "DPT:2 m above ground"});
  };
  std::vector<std::string> surface_and_direct = hrrr_surface;
  // The combined list keeps the surface defaults in order and appends only DPT.
  surface_and_direct.push_back("DPT:2 m above ground");  // TMP is in the surface list already
  const std::vector<Case> cases = {
      {"direct fields of a native file", SourceId::Aws, direct, {"DPT:2 m above ground", "TMP:2 m above ground"}},
      {"a native alias without patterns", SourceId::Aws,
       [&](ExecutionPlanBuilder& b) {
         direct(b);
         b.require_with_logical_family({kNative, 6, std::string("sfc")}, std::string("native"));
       },
       hrrr_native},
      {"surface and native share the file", SourceId::Aws,
       [&](ExecutionPlanBuilder& b) {
         direct(b);
         b.require_with_logical_family({kSurface, 6, std::string("sfc")}, std::string("sfc"));
       },
       surface_and_direct},
      {"NOMADS", SourceId::Nomads, direct, {}},
      {"thermo-native whole file",
       SourceId::Aws,
       [&](ExecutionPlanBuilder& b) {
         direct(b);
         b.require_with_logical_family({kNative, 6, std::string("sfc")}, std::string("thermo-native:sfc"));
       },
       {}},
  };
  for (const auto& c : cases) {
    ExecutionPlanBuilder b;
    b.date_yyyymmdd = "20240601";
    b.hour_utc = 0;
    b.forecast_hour = 6;
    b.source = c.source;
    b.model = ModelId::Hrrr;
    c.fill(b);
    const ExecutionPlan plan = std::move(b).build();
    ASSERT_EQ(plan.fetch_keys().size(), 1u) << c.name;
    const auto key = plan.fetch_keys()[0];
    const auto needed = fetch_needed_patterns(plan.bundles, key);
    EXPECT_EQ(needed, c.needed) << c.name;
    const auto asked = fetch_request_patterns(plan.bundles, key);
    // Whatever the lanes need must be among the requested patterns, or a key that was fetched
    // could still miss data.
    for (const auto& p : needed)
      EXPECT_NE(std::find(asked.begin(), asked.end(), p), asked.end()) << c.name << ": " << p << " is not asked for";
  }
}

TEST(PlanFetchRequests, RequestIsPinnedToThePlanSourceAndCarriesTheEnsemble) {
  FakeFetcher fake(1, 1);
  velmora_io::FetchRequest seen;
  PlanLoadOptions o;
  o.cache_root = "/root";
  // The flag and the root are expected to reach the fetch function unchanged.
  o.use_cache = false;
  o.earth2_ensemble = velmora_io::Earth2EnsembleSelector::member(3);
  std::filesystem::path root_seen;
  bool use_seen = true;
  // Records the request, the root and the flag, then answers with an empty result.
  o.fetch = [&](const velmora_io::FetchRequest& r, const std::filesystem::path& root, bool use) {
    seen = r;
    root_seen = root;
    use_seen = use;
    return tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError>(velmora_io::CachedFetchResult{});
  };
  const LoadedBundleSet set = fetch_execution_plan(plan_of(1, SourceId::Google), o);
  // The plan's source is passed as an override, so the fetcher uses Google and nothing else.
  EXPECT_EQ(seen.source_override, SourceId::Google);
  EXPECT_EQ(seen.earth2_ensemble, o.earth2_ensemble);
  EXPECT_EQ(seen.request.product, "p0");
  EXPECT_EQ(seen.request.cycle.date_yyyymmdd(), "20240601");
  EXPECT_EQ(seen.request.cycle.hour_utc(), 12);
  EXPECT_EQ(root_seen, "/root");
  EXPECT_FALSE(use_seen);
  ASSERT_EQ(set.fetched.size(), 1u);
  // The fetched entry keeps the exact request, which later lets cache entries be matched to it.
  EXPECT_EQ(set.fetched.begin()->second.file.fetch_request, seen);
}

}  // namespace

namespace {

TEST(PlanFetchWaves, KeysThatNoThreadRanStillGetATextAndAWorkerFaultIsPanicked) {
  FakeFetcher fake(1, 1);
  PlanLoadOptions o = options_with(fake);
  // A runner that runs nothing for the first group and reports a fault for one item of the next.
  int groups = 0;
  // NOMADS with 4 keys gives groups of 3 and 1. The first group gets faults with no entries and
  // runs nothing; the second runs its task and still reports a fault for item 0.
  o.run_on_io_threads = [&](std::size_t n, const std::function<void(std::size_t)>& task) {
    std::vector<std::optional<velmora_core::io_pool::Fault>> faults(n);
    if (groups++ == 0) return faults;
    for (std::size_t i = 0; i < n; ++i) task(i);
    faults[0] = velmora_core::io_pool::Fault{"lost"};
    return faults;
  };
  const LoadedBundleSet set = fetch_execution_plan(plan_of(4, SourceId::Nomads), o);
  ASSERT_EQ(set.fetch_failures.size(), 4u);
  std::vector<std::string> texts;
  for (const auto& [key, text] : set.fetch_failures) texts.push_back(text);
  // Keys p0 to p2 never ran; p3 ran but its reported fault wins over its result. The texts come in
  // key order.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"planner fetch worker did not run", "planner fetch worker did not run",
                                      "planner fetch worker did not run", "planner fetch worker panicked: lost"}));
}

}  // namespace

namespace {

// A failed download is kept as a missing input when the file was not to be had (no source gave
// it, no message matched) and as a fault of the run otherwise (the cache, a worker); the bundles
// of a missing download are missing inputs too, and a bundle that was fetched but did not
// decode is one when its bytes are no model file.
TEST(PlanFetchFailures, MissingInputsAreToldFromFaultsOfTheRun) {
  struct Case {
    const char* product;
    std::function<velmora_io::IoError()> failure;  // none: the download delivers bytes
    bool missing;
  };
  // A 404 download and a missing field count as missing inputs; a cache lock timeout and a
  // grid-shape error count as faults of the run.
  const std::vector<Case> cases = {
      {"p0", [] { return velmora_io::IoError::download("all sources failed: status code 404"); }, true},
      {"p1", [] { return velmora_io::IoError::cache("timed out waiting for fetch cache lock"); }, false},
      {"p2", [] { return velmora_io::IoError::field_not_found(velmora_core::FieldSelector{}); }, true},
      {"p3", nullptr, true},  // delivered, but "GRIB" bytes that do not decode
      {"p4", [] { return velmora_io::IoError::core(velmora_core::VelmoraError::invalid_grid_shape(0, 0)); }, false},
  };
  PlanLoadOptions o;
  o.use_cache = false;
  o.fetch = [&](const velmora_io::FetchRequest& r, const std::filesystem::path&,
                bool) -> tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> {
    for (const auto& c : cases)
      if (r.request.product == c.product && c.failure) return tl::unexpected(c.failure());
    velmora_io::CachedFetchResult fetched;
    // Delivered bytes that are no model file, so decoding p3's bundle fails.
    fetched.result.bytes = {'n', 'o', 't', ' ', 'g', 'r', 'i', 'b'};
    return fetched;
  };
  // Runs every item in order on the calling thread and reports no faults, so the outcomes depend
  // only on the fetch answers.
  o.run_on_io_threads = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return std::vector<std::optional<velmora_core::io_pool::Fault>>(n);
  };
  // Fetch and decode with the same options, as a caller would, so decode failures land next to
  // fetch failures.
  const LoadedBundleSet set = decode_loaded_execution_plan(fetch_execution_plan(plan_of(5, SourceId::Aws), o), o);
  ASSERT_EQ(set.plan.bundles.size(), cases.size());
  for (const auto& bundle : set.plan.bundles) {
    const auto c =
        std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return bundle.planned_product == k.product; });
    ASSERT_NE(c, cases.end());
    // Every bundle fails, either in fetch or in decode.
    ASSERT_NE(set.bundle_failure(bundle), nullptr) << c->product;
    EXPECT_EQ(set.bundle_input_missing(bundle), c->missing) << c->product << ": " << *set.bundle_failure(bundle);
    // Only keys whose download itself failed as missing are listed; p3 downloaded, so its key is
    // absent even though its bundle counts as missing.
    EXPECT_EQ(set.missing_fetches.contains(bundle.fetch_key()), c->missing && c->failure != nullptr) << c->product;
  }
}

}  // namespace
