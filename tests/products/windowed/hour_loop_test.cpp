// The common hour loop on a hand-made loaded plan holding a real two-window HRRR precipitation
// file (0-12 h and 11-12 h) as hour 12: records, fetch records and totals, the decode cache
// (stored, then served without parsing; nothing read or written with caching off), an hour the
// plan lacks, and a cache folder that cannot be created (the decode is used, the failed store
// noted with its path).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora_products/windowed/hour_loads.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace {

using namespace velmora_products::windowed;
namespace fs = std::filesystem;
using velmora_core::ModelId;
using velmora_core::SourceId;

// A real GRIB2 file from the shared test data; the fixture loads it as the bytes of hour 12.
const fs::path kTwoWindowFile =
    fs::path(VELMORA_SHARED_DATA) / "grib2/herbie/subset_20201214_hrrr.t00z.wrfsfcf12.grib2";

// Reads the whole file; a file that cannot be opened gives no bytes, which SetUp's assertion then
// catches.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HourLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is unique per process and per test, and it is cleared before use, so tests never
    // see another run's cache.
    root = fs::temp_directory_path() / ("velmora_windowed_loop_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    request.model = ModelId::Hrrr;
    request.source = SourceId::Aws;
    request.date_yyyymmdd = "20201214";
    request.forecast_hour = 12;
    request.cache_dir = root / "cache";

    velmora_pipeline::FetchedBundleBytes bundle;
    // The planner looks bundles up by hour and product, so this key (hour 12, product "sfc") is
    // what makes hour 12 present. `fetch_ms` feeds the fetch total and `from_cache` feeds the
    // fetch cache-hit flag.
    bundle.key = {ModelId::Hrrr, "20201214", 0, 12, SourceId::Aws, "sfc"};
    bundle.fetch_ms = 7;
    bundle.file.fetch_request.request = {ModelId::Hrrr, *velmora_core::CycleSpec::make("20201214", 0), 12, "sfc"};
    bundle.file.fetch_request.source_override = SourceId::Aws;
    bundle.file.fetch_request.variable_patterns = {"APCP:surface"};
    bundle.file.fetch_result.result.resolved_source = SourceId::Aws;
    bundle.file.fetch_result.result.resolved_url = "http://mirror/hrrr.t00z.wrfsfcf12.grib2";
    bundle.file.fetch_result.from_cache = true;
    bundle.file.bytes = read_bytes(kTwoWindowFile);
    ASSERT_FALSE(bundle.file.bytes.empty());
    set.fetched[bundle.key] = std::move(bundle);
  }
  void TearDown() override { fs::remove_all(root); }

  // The path where the decode cache keeps the precipitation decode of the fixture's single bundle.
  fs::path cache_file() const {
    return velmora_volumes::decode_cache_path(request.cache_dir, set.fetched.begin()->second.file.fetch_request,
                                              kApcpCacheKind);
  }

  fs::path root;
  HrrrWindowedBatchRequest request;
  velmora_pipeline::LoadedBundleSet set;
};

// The first load parses the file once, yields windows 1 and 12 of 1799 by 1059 values each, and
// stores the decode. The second load takes it from the cache with no further parse and gives an
// equal outcome.
TEST_F(HourLoop, TwoWindowFileGivesRecords1And12AndIsServedFromTheCacheNextTime) {
  WindowedDecodeCounters& c = windowed_decode_counters();
  const auto parses = c.grib_parses.load();
  const auto load = load_apcp_hours_from_plan(&set, request, {12});
  ASSERT_EQ(load.hour_outcomes.size(), 1u);
  const auto& outcome = load.hour_outcomes.at(12);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_EQ(outcome->window_records.size(), 2u);
  EXPECT_EQ(outcome->window_records[0].window_hours, 1);
  EXPECT_EQ(outcome->window_records[1].window_hours, 12);
  EXPECT_EQ(outcome->window_records[0].grid_values.size(), 1799u * 1059u);
  EXPECT_EQ(load.fetch_ms_total, 7u);
  ASSERT_EQ(load.hour_fetches.size(), 1u);
  const auto& fetch = load.hour_fetches[0];
  EXPECT_EQ(fetch.hour, 12u);
  EXPECT_EQ(fetch.planned_product, "sfc");
  EXPECT_TRUE(fetch.fetch_cache_hit);
  ASSERT_TRUE(fetch.input_fetch.has_value());
  EXPECT_EQ(fetch.input_fetch->bytes_len, fs::file_size(kTwoWindowFile));
  EXPECT_EQ(fetch.input_fetch->fetch_key, "hrrr:20201214:00z:f012:sfc->sfc");
  EXPECT_EQ(c.grib_parses.load(), parses + 1);
  EXPECT_TRUE(fs::exists(cache_file()));

  const auto hits = c.cache_hits.load();
  const auto again = load_apcp_hours_from_plan(&set, request, {12});
  EXPECT_EQ(c.grib_parses.load(), parses + 1) << "the second load parses no GRIB2";
  EXPECT_EQ(c.cache_hits.load(), hits + 1);
  ASSERT_TRUE(again.hour_outcomes.at(12).has_value());
  EXPECT_EQ(*again.hour_outcomes.at(12), *outcome);
}

TEST_F(HourLoop, CachingOffReadsAndWritesNothing) {
  // With caching off the read and store counters stay put, and the cache folder is never created.
  request.use_cache = false;
  WindowedDecodeCounters& c = windowed_decode_counters();
  const auto reads = c.cache_reads.load();
  const auto stores = c.cache_stores.load();
  const auto load = load_apcp_hours_from_plan(&set, request, {12});
  ASSERT_TRUE(load.hour_outcomes.at(12).has_value());
  EXPECT_EQ(c.cache_reads.load(), reads);
  EXPECT_EQ(c.cache_stores.load(), stores);
  EXPECT_FALSE(fs::exists(request.cache_dir));
}

// Hour 11 is absent from the set and gets the "missed" text but no fetch record. With no set at
// all, the text says the planner produced no bundles.
TEST_F(HourLoop, AnHourThePlanLacksHasItsTextAndNoFetchRecord) {
  const auto load = load_apcp_hours_from_plan(&set, request, {11, 12});
  EXPECT_EQ(load.hour_outcomes.at(11).error(), "planner missed windowed hour 11");
  EXPECT_TRUE(load.hour_outcomes.at(12).has_value());
  ASSERT_EQ(load.hour_fetches.size(), 1u);
  EXPECT_EQ(load.hour_fetches[0].hour, 12u);
  const auto none = load_wind10m_hours_from_plan(nullptr, request, {3});
  EXPECT_EQ(none.hour_outcomes.at(3).error(), "planner produced no bundles for hour 3");
  EXPECT_TRUE(none.hour_fetches.empty());
}

TEST_F(HourLoop, ACacheFolderThatCannotBeMadeKeepsTheDecodeAndSaysWhy) {
  // A file where the "decoded" folder must go.
  fs::create_directories(cache_file().parent_path().parent_path());
  std::ofstream(cache_file().parent_path()) << "in the way";
  WindowedDecodeCounters& c = windowed_decode_counters();
  const auto stores = c.cache_stores.load();
  ::testing::internal::CaptureStderr();
  const auto load = load_apcp_hours_from_plan(&set, request, {12});
  const std::string note = ::testing::internal::GetCapturedStderr();
  const auto& outcome = load.hour_outcomes.at(12);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->window_records.size(), 2u) << "the file's two windows";
  EXPECT_EQ(c.cache_stores.load(), stores) << "nothing was stored";
  // The note names the cache path and the OS error, and the decode stays in use with nothing
  // stored.
  EXPECT_EQ(note, "  decode cache could not keep " + cache_file().string() +
                      "; the fresh decode is used: cache error: Not a directory (os error 20)\n");
  ASSERT_EQ(load.hour_fetches.size(), 1u);
  // The same bundle's other families go their own way.
  const auto wind = load_wind10m_hours_from_plan(&set, request, {12});
  EXPECT_EQ(wind.hour_outcomes.at(12).error(), "no native 10 m wind max fields were found in subset");
}

// A download function that counts its calls and fails every one.
velmora_pipeline::PlanLoadOptions failing_downloads(int& calls) {
  velmora_pipeline::PlanLoadOptions options;
  options.fetch = [&calls](const velmora_io::FetchRequest& r, const fs::path&, bool) {
    ++calls;
    return tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError>(
        tl::make_unexpected(velmora_io::IoError::download("no route to f" + std::to_string(r.request.forecast_hour))));
  };
  // Runs each task in turn on the calling thread and reports no fault for any, so the call count
  // is exact once the load returns.
  options.run_on_io_threads = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return std::vector<std::optional<velmora_core::io_pool::Fault>>(n);
  };
  return options;
}

// Hour 12 is already in the plan, so the fallback uses those bytes and calls the failing download
// zero times.
TEST_F(HourLoop, FallbackHoursThePlanHoldsFetchNothingMore) {
  int calls = 0;
  const ResolvedRun run{*velmora_core::CycleSpec::make("20201214", 0), SourceId::Aws, ModelId::Hrrr};
  const auto load = load_apcp_fallback_hours(&set, request, run, {12}, failing_downloads(calls));
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(load->hour_outcomes.at(12).has_value());
  EXPECT_EQ(load->hour_fetches.size(), 1u);
}

TEST_F(HourLoop, FallbackHoursOutsideThePlanGoToAnExtraPlan) {
  int calls = 0;
  const ResolvedRun run{*velmora_core::CycleSpec::make("20201214", 0), SourceId::Aws, ModelId::Hrrr};
  // With no plan both hours are downloaded; each failure is wrapped in the hour's "fetch failed"
  // text and leaves no fetch record.
  const auto without_plan = load_apcp_fallback_hours(nullptr, request, run, {10, 11}, failing_downloads(calls));
  ASSERT_TRUE(without_plan.has_value());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(without_plan->hour_outcomes.at(10).error(), "hour 10 fetch failed: download client error: no route to f10");
  EXPECT_TRUE(without_plan->hour_fetches.empty());

  calls = 0;
  // In a mixed call only the hour outside the plan reaches the download.
  const auto mixed = load_apcp_fallback_hours(&set, request, run, {11, 12}, failing_downloads(calls));
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(calls, 1) << "only hour 11 is fetched";
  EXPECT_TRUE(mixed->hour_outcomes.at(12).has_value());
  EXPECT_FALSE(mixed->hour_outcomes.at(11).has_value());
  ASSERT_EQ(mixed->hour_fetches.size(), 1u);
  EXPECT_EQ(mixed->hour_fetches[0].hour, 12u);
}

}  // namespace
