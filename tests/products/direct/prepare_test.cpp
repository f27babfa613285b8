// Direct batch preparation over hand-made loaded sets with a stand-in decoder: group failures and
// their blockers, screening of filled selectors and composite components, the selected-field
// cache (hits, no decode, off), a failed cache store that keeps the fields, the loaded set's own
// hour chosen over another hour of the same product, the fetch facts and identities.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "velmora_core/cache_files.hpp"
#include "velmora_products/direct/prepare.hpp"

namespace {

namespace fs = std::filesystem;
namespace vd = velmora_products::direct;
using velmora_core::FieldSelector;
using velmora_core::ModelId;
using velmora_core::SelectedField2D;
using velmora_core::SourceId;
using velmora_pipeline::BundleFetchKey;
using velmora_pipeline::LoadedBundleSet;

// Gives each test its own empty folder under the system temp folder, named by the test and the
// process id. Anything left there by an earlier run is removed first, so stale cache files cannot
// turn the first preparation of a test into cache hits.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("velmora_direct_prepare_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Builds the fetch key for the fixed HRRR run of 20260615 at 18z; only the product, forecast hour
// and source vary. The default source matches `loaded_set`, so a failure keyed here lines up with
// the set's own downloads.
BundleFetchKey key_of(const std::string& product, std::uint16_t hour, SourceId source = SourceId::Nomads) {
  return {ModelId::Hrrr, "20260615", 18, hour, source, product};
}

// A download of `product` at `hour` whose bytes are `content`.
void add_fetched(LoadedBundleSet& set, const std::string& product, std::uint16_t hour, const std::string& content,
                 bool from_cache = false) {
  velmora_pipeline::FetchedBundleBytes b;
  // The key takes the set's current source, so changing `set.source` between calls stores a second
  // download of the same product and hour under a different key.
  b.key = key_of(product, hour, set.source);
  // 42 is the fetch time that FetchFactsAndFieldsOfOneGroup reads back as `fetch_ms`.
  b.fetch_ms = 42;
  b.file.fetch_request.request.model = ModelId::Hrrr;
  b.file.fetch_request.request.cycle = *velmora_core::CycleSpec::make("20260615", 18);
  b.file.fetch_request.request.forecast_hour = hour;
  b.file.fetch_request.request.product = product;
  b.file.fetch_request.source_override = set.source;
  b.file.fetch_result.result.resolved_source = set.source;
  b.file.fetch_result.result.resolved_url = "http://mirror/" + product + std::to_string(hour);
  b.file.fetch_result.from_cache = from_cache;
  // The first byte of `content` becomes the fake decoder's base value, so a test can tell which
  // bundle was decoded: "\x06" yields a first field value of 6.0f.
  b.file.bytes.assign(content.begin(), content.end());
  set.fetched.emplace(b.key, std::move(b));
}

// Date, cycle and source match `key_of` and `request`, so default keys and requests refer to the
// same run. `forecast_hour` is the hour whose bundles the preparation must pick.
LoadedBundleSet loaded_set(std::uint16_t hour = 6) {
  LoadedBundleSet set;
  set.date_yyyymmdd = "20260615";
  set.hour_utc = 18;
  set.source = SourceId::Nomads;
  set.model = ModelId::Hrrr;
  set.forecast_hour = hour;
  return set;
}

// The stand-in decoder: every asked selector is found on a 2 x 2 grid (value: the first byte of
// the bundle plus the call's position), except those in `absent`; counts its calls.
struct FakeDecoder {
  // A selector whose key is listed here goes to `missing` instead of `fields`, which simulates a
  // bundle without that message.
  std::set<std::string> absent;  // selector keys the bundle lacks
  // Atomic, so increments from concurrent calls are not lost; the tests read it with `load()`.
  std::atomic<int> calls{0};
  // One entry per call, in call order, holding the selector keys asked in that call.
  // DecoderMissesBlockByTheirLayerOrComponent uses the first entry's size to learn how many
  // selectors the group requested.
  std::vector<std::vector<std::string>> asked;

  // The returned function captures `this`, so the decoder must outlive every call. Each test keeps
  // it as a local next to the batch it prepares.
  vd::DirectPrepareServices::Extract fn() {
    return [this](ModelId, std::span<const std::uint8_t> bytes, const std::optional<std::string>&,
                  const std::vector<FieldSelector>& selectors, const std::optional<velmora_io::Earth2EnsembleSelector>&,
                  std::optional<std::uint16_t>) -> tl::expected<velmora_io::PartialExtraction, velmora_io::IoError> {
      ++calls;
      std::vector<std::string> keys;
      velmora_io::PartialExtraction out;
      for (const FieldSelector& s : selectors) {
        keys.push_back(s.key());
        if (absent.contains(s.key())) {
          out.missing.push_back(s);
          continue;
        }
        // Every found field gets the same 2 x 2 grid, with latitudes 41 and 40 and longitudes -100
        // and -99. The cache test compares grids, so they must be identical across runs.
        auto grid = velmora_core::LatLonGrid::make(2, 2, {41, 41, 40, 40}, {-100, -99, -100, -99});
        // An empty bundle gives -1. Otherwise the first byte is used: "\x07sfc-bytes" gives 7, so
        // the four values are 7, 8, 9 and 10.
        const float v = bytes.empty() ? -1.0f : static_cast<float>(bytes[0]);
        out.fields.push_back(*SelectedField2D::make(s, "K", *grid, {v, v + 1, v + 2, v + 3}));
      }
      asked.push_back(keys);
      return out;
    };
  }
};

// Forecast hour 6 matches the default of `loaded_set`. The output folder and cache root both sit
// inside the test's own folder.
vd::DirectBatchRequest request(const fs::path& dir, std::vector<std::string> slugs) {
  vd::DirectBatchRequest r;
  r.model = ModelId::Hrrr;
  r.date_yyyymmdd = "20260615";
  r.forecast_hour = 6;
  r.out_dir = dir / "out";
  r.cache_root = dir / "cache";
  r.recipe_slugs = std::move(slugs);
  return r;
}

// Flattens the prepared recipes to slugs in their order, so a test can compare both membership and
// order in one check.
std::vector<std::string> recipe_slugs(const vd::PreparedDirectBatch& batch) {
  std::vector<std::string> out;
  for (const auto& r : batch.recipes) out.push_back(r.recipe->slug);
  return out;
}

// Pairs each blocked recipe with its reason in the batch's order, so duplicate blockers would show
// up as extra entries.
std::vector<std::pair<std::string, std::string>> blockers(const vd::PreparedDirectBatch& batch) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& b : batch.blockers) out.emplace_back(b.recipe_slug, b.reason);
  return out;
}

// Temperature at 2 m above ground with an empty third part. This is the key under which the
// 2m_temperature field is looked up in `fields_by_selector`.
const FieldSelector kT2m{
    velmora_core::CanonicalField::Temperature, velmora_core::VerticalSelector::height_above_ground_m(2), {}};

TEST(DirectPrepare, FetchFactsAndFieldsOfOneGroup) {
  const fs::path dir = fresh_dir("facts");
  LoadedBundleSet set = loaded_set();
  // The content is 10 bytes long (one 0x07 byte plus the 9 characters of "sfc-bytes"), and
  // `from_cache` true makes the fetch count as a cache hit.
  add_fetched(set, "sfc", 6, "\x07sfc-bytes", true);
  FakeDecoder decoder;
  // The cache flag is false here, so nothing may be written under the cache root. Only the
  // extractor is supplied.
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature", "composite_reflectivity"}), set,
                                                    dir / "cache", false, {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value()) << vd::to_string(batch.error());
  const vd::PreparedDirectBatch& b = **batch;
  EXPECT_EQ(b.date_yyyymmdd, "20260615");
  EXPECT_EQ(b.cycle_utc, 18);
  EXPECT_EQ(b.source, SourceId::Nomads);
  EXPECT_EQ(recipe_slugs(b), (std::vector<std::string>{"2m_temperature", "composite_reflectivity"}));
  EXPECT_TRUE(b.blockers.empty());
  // Both recipes draw their fields from the sfc bundle, so one decode serves them both.
  EXPECT_EQ(decoder.calls.load(), 1) << "one decode for the group";
  ASSERT_EQ(b.fetches.size(), 1u);
  const auto& t = b.fetches[0];
  EXPECT_EQ(t.product, "sfc");
  EXPECT_EQ(t.fetch_mode, velmora_pipeline::DirectFetchMode::WholeFileStructuredExtract);
  EXPECT_EQ(t.fetch_ms, 42u);
  EXPECT_TRUE(t.fetch_cache_hit);
  EXPECT_EQ(t.extract_cache_hits, 0u);
  // With the cache off, each of the two found selectors counts as a miss, and there are no hits.
  EXPECT_EQ(t.extract_cache_misses, 2u);
  EXPECT_EQ(t.runtime_fetch.fetch_key, "hrrr:20260615:18z:f006:sfc->sfc");
  // The runtime record lists both aliases, nat and sfc, while the input record checked below lists
  // only nat.
  EXPECT_EQ(t.runtime_fetch.planned_family_aliases, (std::vector<std::string>{"nat", "sfc"}));
  EXPECT_EQ(t.runtime_fetch.requested_source, SourceId::Nomads);
  EXPECT_EQ(t.runtime_fetch.resolved_url, "http://mirror/sfc6");
  EXPECT_EQ(t.input_fetch.bytes_len, 10u);
  EXPECT_EQ(t.input_fetch.bytes_sha256, velmora_io::sha256_hex(std::string_view("\x07sfc-bytes")));
  EXPECT_EQ(t.input_fetch.planned_family_aliases, (std::vector<std::string>{"nat"}));
  EXPECT_EQ(t.input_fetch.fetch_key, "hrrr:20260615:18z:f006:sfc->sfc");
  EXPECT_EQ(b.runtime_by_product.at("sfc").fetch_key, t.runtime_fetch.fetch_key);
  EXPECT_EQ(b.fields_by_selector.size(), 2u);
  // 7.0f is the bundle's first byte, which shows the field came from this bundle's bytes.
  EXPECT_EQ(b.fields_by_selector.at(kT2m).values()[0], 7.0f);
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "cache")) << "no cache folder with the cache off";
}

// A fetch failure of the group's product blocks every dependent recipe with its text, once (the
// screening does not list them again); a recipe that shares only a contour or barb selector with
// the failed group keeps its place.
TEST(DirectPrepare, FailedGroupBlocksItsRecipesOnce) {
  const fs::path dir = fresh_dir("failed");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "\x01");
  // The failure uses the key of nat at the set's hour and source, so it is this group's failure
  // rather than another hour's.
  set.fetch_failures.emplace(key_of("nat", 6), "http 404 for nat");
  FakeDecoder decoder;
  auto batch =
      vd::prepare_direct_batch_from_loaded(request(dir, {"smoke_column", "2m_temperature", "smoke_pm25_native"}), set,
                                           dir / "cache", false, {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  const auto& b = **batch;
  // The text names the family, the source's variant name and the fetch error as stored in
  // `fetch_failures`.
  const std::string failed = "direct fetch failed for canonical family 'nat' from Nomads: http 404 for nat";
  EXPECT_EQ(blockers(b), (std::vector<std::pair<std::string, std::string>>{
                             {"smoke_column", failed},
                             {"smoke_pm25_native", failed},
                         }));
  EXPECT_EQ(recipe_slugs(b), (std::vector<std::string>{"2m_temperature"}));
  // Only a successfully decoded group gets a fetch entry; nat also stays out of
  // `runtime_by_product`.
  ASSERT_EQ(b.fetches.size(), 1u) << "the failed group has no timing";
  EXPECT_EQ(b.fetches[0].product, "sfc");
  EXPECT_FALSE(b.runtime_by_product.contains("nat"));
}

// A set without the group's product: every dependent recipe gets the planner text, once.
TEST(DirectPrepare, PlannerMissedFetchBlocksEveryDependent) {
  const fs::path dir = fresh_dir("missed");
  const auto r = request(dir, {"2m_temperature_10m_winds", "2m_relative_humidity_10m_winds"});
  LoadedBundleSet empty = loaded_set();
  FakeDecoder decoder;
  // The set holds neither a download nor a failure, so the planner-missed text is used instead of
  // a fetch-failed one.
  auto batch = vd::prepare_direct_batch_from_loaded(r, empty, dir / "cache", false, {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  const auto& b = **batch;
  const std::string missed = "direct planner missed fetch for canonical family 'sfc'";
  EXPECT_EQ(blockers(b), (std::vector<std::pair<std::string, std::string>>{
                             {"2m_temperature_10m_winds", missed},
                             {"2m_relative_humidity_10m_winds", missed},
                         }));
  EXPECT_TRUE(b.recipes.empty());
  EXPECT_TRUE(b.fetches.empty());
  // No decode is tried when there is no bundle to decode.
  EXPECT_EQ(decoder.calls.load(), 0);
}

TEST(DirectPrepare, DecoderMissesBlockByTheirLayerOrComponent) {
  const fs::path dir = fresh_dir("missing");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "\x03");
  const auto* low = velmora_models::plot_recipe("low_cloud_cover");
  const auto* mslp = velmora_models::plot_recipe("mslp_10m_winds");
  FakeDecoder decoder;
  decoder.absent = {low->fill->selector->key(), "u_wind_10m_agl"};
  auto batch = vd::prepare_direct_batch_from_loaded(
      request(dir, {"cloud_cover_levels", "low_cloud_cover", "middle_cloud_cover", "mslp_10m_winds"}), set,
      dir / "cache", false, {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  const auto& b = **batch;
  // One absent selector blocks three recipes in three ways: directly as a fill, through a
  // composite's component, and as a wind barb. middle_cloud_cover is the only recipe left
  // untouched.
  EXPECT_EQ(blockers(b),
            (std::vector<std::pair<std::string, std::string>>{
                {"cloud_cover_levels",
                 "composite component 'low_cloud_cover' missing selector " + low->fill->selector->key()},
                {"low_cloud_cover", "missing GRIB message for filled selector " + low->fill->selector->key()},
                {"mslp_10m_winds", "missing GRIB message for wind barb selector " + mslp->barb_u->selector->key()},
            }));
  EXPECT_EQ(mslp->barb_u->selector->key(), "u_wind_10m_agl");
  EXPECT_EQ(recipe_slugs(b), (std::vector<std::string>{"middle_cloud_cover"}))
      << "a missing barb selector blocks " << mslp->slug;
  ASSERT_EQ(b.fetches.size(), 1u);
  const std::size_t asked = decoder.asked.at(0).size();
  // A miss is counted only for a selector the decoder found, so the two absent ones are subtracted
  // from the number asked.
  EXPECT_EQ(b.fetches[0].extract_cache_misses, asked - 2) << "found selectors only";
}

TEST(DirectPrepare, SelectedFieldCacheServesTheSecondPreparation) {
  const fs::path dir = fresh_dir("cache");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "\x05");
  const auto r = request(dir, {"2m_temperature", "2m_dewpoint"});
  FakeDecoder first;
  // The cache is on, so the first preparation decodes once and stores each field under the given
  // cache folder.
  auto a = vd::prepare_direct_batch_from_loaded(r, set, dir / "cache", true, {.extract = first.fn()});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(first.calls.load(), 1);
  EXPECT_EQ((**a).fetches[0].extract_cache_hits, 0u);
  FakeDecoder second;
  // A fresh decoder makes `calls` count only this second run; zero calls proves both fields came
  // from the cache.
  auto b = vd::prepare_direct_batch_from_loaded(r, set, dir / "cache", true, {.extract = second.fn()});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(second.calls.load(), 0) << "all hits: no decode";
  EXPECT_EQ((**b).fetches[0].extract_cache_hits, 2u);
  EXPECT_EQ((**b).fetches[0].extract_cache_misses, 0u);
  ASSERT_EQ((**b).fields_by_selector.size(), 2u);
  // Cached fields must come back with equal values and an equal grid for every selector of the
  // first run.
  for (const auto& [selector, field] : (**a).fields_by_selector) {
    const auto& again = (**b).fields_by_selector.at(selector);
    EXPECT_EQ(again.values(), field.values());
    EXPECT_EQ(again.grid(), field.grid());
  }
}

// A read-only or full cache folder: every store fails, the decoded fields are used anyway and the
// failure is written once.
TEST(DirectPrepare, FailedCacheStoreKeepsTheDecodedFields) {
  const fs::path dir = fresh_dir("store");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "\x05");
  // A second product makes the batch span two groups, so there are two fetch entries and stores
  // across both bundles.
  add_fetched(set, "prs", 6, "\x06");
  std::vector<std::string> warnings;
  int stores = 0;
  FakeDecoder decoder;
  // The store service fails on every call, and `warn` collects the lines it is given; the
  // extractor is still the fake decoder.
  vd::DirectPrepareServices services{
      .extract = decoder.fn(),
      .store = [&](const fs::path&, const velmora_io::FetchRequest&,
                   const SelectedField2D&) -> tl::expected<velmora_io::CachedSelectedField, velmora_io::IoError> {
        ++stores;
        return tl::make_unexpected(velmora_io::IoError::cache("Read-only file system (os error 30)"));
      },
      .warn = [&](std::string_view line) { warnings.emplace_back(line); },
  };
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature", "500mb_height_winds"}), set,
                                                    dir / "cache", true, services);
  ASSERT_TRUE(batch.has_value());
  EXPECT_TRUE((**batch).blockers.empty());
  EXPECT_EQ(recipe_slugs(**batch), (std::vector<std::string>{"2m_temperature", "500mb_height_winds"}));
  // 2 m temperature; height, u and v at 500 hPa and the surface pressure of its below-ground mask.
  EXPECT_EQ((**batch).fields_by_selector.size(), 5u);
  EXPECT_EQ((**batch).fetches.size(), 2u);
  // One store attempt per field: 1 for sfc plus 4 for prs makes 5, and the run goes on after each
  // failure.
  EXPECT_EQ(stores, 5);
  // Five failed stores produce a single warning line, and that line carries the error text.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Read-only file system (os error 30)"), std::string::npos) << warnings[0];
}

// The same with the real cache: the cache's fields folder cannot be made (a file stands there).
TEST(DirectPrepare, UnwritableCacheFolderKeepsTheDecodedFields) {
  const fs::path dir = fresh_dir("unwritable");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "\x05");
  const auto& request_of_sfc = set.fetched.begin()->second.file.fetch_request;
  // `parent_path` of the 2 m temperature field's cache path is the folder where cached fields go.
  // A regular file is written at that path so the real store cannot create the folder.
  const fs::path fields = velmora_io::field_cache_path(dir / "cache", request_of_sfc, kT2m).parent_path();
  fs::create_directories(fields.parent_path());
  // The unnamed stream writes the text and closes at the end of the statement, before preparation
  // starts.
  std::ofstream(fields) << "in the way";
  std::vector<std::string> warnings;
  FakeDecoder decoder;
  // No store service is passed, so the default store meets the blocking file; only the warnings
  // are captured.
  auto batch = vd::prepare_direct_batch_from_loaded(
      request(dir, {"2m_temperature"}), set, dir / "cache", true,
      {.extract = decoder.fn(), .warn = [&](std::string_view line) { warnings.emplace_back(line); }});
  ASSERT_TRUE(batch.has_value());
  EXPECT_TRUE((**batch).blockers.empty());
  EXPECT_EQ((**batch).fields_by_selector.size(), 1u);
  EXPECT_EQ(warnings.size(), 1u);
}

// A set that also holds hour 5 of the same product: the hour-6 batch is made from hour 6.
TEST(DirectPrepare, LoadedSetHourChosenOverAnEarlierHour) {
  const fs::path dir = fresh_dir("hours");
  LoadedBundleSet set = loaded_set(6);
  // Hour 5 carries byte 5 and hour 6 carries byte 6, so the field value reveals which hour was
  // decoded.
  add_fetched(set, "sfc", 5, "\x05");
  add_fetched(set, "sfc", 6, "\x06");
  FakeDecoder decoder;
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature"}), set, dir / "cache", false,
                                                    {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ((**batch).fields_by_selector.at(kT2m).values()[0], 6.0f);
  // f006 in the fetch key confirms that the runtime facts also come from the hour-6 bundle.
  EXPECT_EQ((**batch).fetches[0].runtime_fetch.fetch_key, "hrrr:20260615:18z:f006:sfc->sfc");
  // Only hour 5 loaded, or only its failure: not served by the other hour.
  LoadedBundleSet only5 = loaded_set(6);
  add_fetched(only5, "sfc", 5, "\x05");
  // A failure at hour 4 is ignored for an hour-6 set: the blocker is the planner-missed text, not
  // "old failure".
  only5.fetch_failures.emplace(key_of("sfc", 4), "old failure");
  batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature"}), only5, dir / "cache", false,
                                               {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  ASSERT_FALSE((**batch).blockers.empty());
  EXPECT_EQ((**batch).blockers[0].reason, "direct planner missed fetch for canonical family 'sfc'");
}

// Two downloads of the product at the set's hour (two sources): the first in key order serves the
// group; a failure names its key's source by variant name.
TEST(DirectPrepare, FirstBundleInKeyOrderAndFailureSourceName) {
  LoadedBundleSet set = loaded_set();
  // The source is switched between the two adds, so the keys differ only by source and both
  // downloads are kept.
  set.source = SourceId::Nomads;
  add_fetched(set, "sfc", 6, "\x02");
  set.source = SourceId::Aws;
  add_fetched(set, "sfc", 6, "\x01");
  const auto* bundle = vd::direct_bundle_for_product(set, "sfc");
  ASSERT_NE(bundle, nullptr);
  // The Aws download is the one returned, because it comes first in key order; a product with no
  // download gives nullptr.
  EXPECT_EQ(bundle->key.source, SourceId::Aws);
  EXPECT_EQ(vd::direct_bundle_for_product(set, "prs"), nullptr);

  const fs::path dir = fresh_dir("source_name");
  LoadedBundleSet failed = loaded_set();
  // With only failures and several sources, the reason comes from the failure that is first in key
  // order. The source is named "Google", its variant name.
  failed.fetch_failures.emplace(key_of("sfc", 6, SourceId::Google), "gone");
  failed.fetch_failures.emplace(key_of("sfc", 6, SourceId::Azure), "later in key order");
  // No services are passed; this is fine because there is no bundle, so the extractor is never
  // reached.
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature"}), failed, dir / "cache", false);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ((**batch).blockers.at(0).reason, "direct fetch failed for canonical family 'sfc' from Google: gone");
}

// An override value names a fetch product, never a folder: cached fields of its bundle stay under
// the cache root whatever the text.
TEST(DirectPrepare, OverrideTextStaysOutOfPaths) {
  const fs::path dir = fresh_dir("override_path");
  LoadedBundleSet set = loaded_set();
  // The product name is path-like text, and the override below routes the sfc family to it.
  add_fetched(set, "../../escape", 6, "\x04");
  auto r = request(dir / "a" / "b", {"2m_temperature"});
  r.direct_product_overrides = {{"sfc", "../../escape"}};
  FakeDecoder decoder;
  // The cache is on, so fields are written. The cache root is nested two levels down, so an escape
  // by "../.." would land directly in `dir`.
  auto batch = vd::prepare_direct_batch_from_loaded(r, set, dir / "a" / "b" / "cache", true, {.extract = decoder.fn()});
  ASSERT_TRUE(batch.has_value());
  EXPECT_TRUE((**batch).blockers.empty());
  EXPECT_EQ((**batch).fetches.at(0).product, "../../escape");
  // Every regular file under the test folder must lie under a/b/cache/; the output folder a/b/out
  // is itself a directory and is skipped.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), dir).string();
    EXPECT_TRUE(path.starts_with("a/b/cache/")) << path;
  }
  EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(DirectPrepare, DecodeErrorBlocksTheGroup) {
  const fs::path dir = fresh_dir("decode");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "junk");
  const vd::DirectPrepareServices::Extract failing =
      [](ModelId, std::span<const std::uint8_t>, const std::optional<std::string>&, const std::vector<FieldSelector>&,
         const std::optional<velmora_io::Earth2EnsembleSelector>&,
         std::optional<std::uint16_t>) -> tl::expected<velmora_io::PartialExtraction, velmora_io::IoError> {
    // A GRIB decode error is not fatal: it becomes the blocker text of each recipe in the group.
    return tl::make_unexpected(velmora_io::IoError::grib("truncated section 7"));
  };
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature"}), set, dir / "cache", false,
                                                    {.extract = failing});
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(blockers(**batch),
            (std::vector<std::pair<std::string, std::string>>{
                {"2m_temperature", velmora_io::to_string(velmora_io::IoError::grib("truncated section 7"))},
            }));
  // A group whose decode failed leaves no fetch entry and no fields.
  EXPECT_TRUE((**batch).fetches.empty());
  EXPECT_TRUE((**batch).fields_by_selector.empty());
}

// An extraction that fails for a fault of the run (this build reads no WRF file) is the batch's
// error, not a blocker of the group's maps.
TEST(DirectPrepare, ExtractionFaultOfTheRunFailsTheBatch) {
  const fs::path dir = fresh_dir("decode_fault");
  LoadedBundleSet set = loaded_set();
  add_fetched(set, "sfc", 6, "bytes");
  // The extractor below captures `fault` by reference, which holds because both live until the end
  // of the test.
  const velmora_io::IoError fault = velmora_io::IoError::wrf("WRF/GDEX netCDF support is not part of this build");
  const vd::DirectPrepareServices::Extract failing =
      [&](ModelId, std::span<const std::uint8_t>, const std::optional<std::string>&, const std::vector<FieldSelector>&,
          const std::optional<velmora_io::Earth2EnsembleSelector>&,
          std::optional<std::uint16_t>) -> tl::expected<velmora_io::PartialExtraction, velmora_io::IoError> {
    return tl::make_unexpected(fault);
  };
  auto batch = vd::prepare_direct_batch_from_loaded(request(dir, {"2m_temperature"}), set, dir / "cache", false,
                                                    {.extract = failing});
  ASSERT_FALSE(batch.has_value());
  // A WRF-kind error fails the whole batch, and its text gets the "wrf error: " prefix.
  EXPECT_EQ(vd::to_string(batch.error()), "wrf error: WRF/GDEX netCDF support is not part of this build");
}

TEST(DirectPrepare, FolderAndPlanningErrors) {
  const fs::path dir = fresh_dir("errors");
  // A regular file named "file" makes any folder path below it impossible to create.
  std::ofstream(dir / "file") << "x";
  LoadedBundleSet set = loaded_set();
  auto r = request(dir, {"2m_temperature"});
  // An output folder below the file fails with an Io error, even though the cache is off.
  r.out_dir = dir / "file" / "out";
  auto batch = vd::prepare_direct_batch_from_loaded(r, set, dir / "cache", false);
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error().kind(), vd::DirectErrorKind::Io);
  r = request(dir, {"2m_temperature"});
  // With the cache on, a cache root below the file also fails with an Io error, while the output
  // folder itself is valid.
  batch = vd::prepare_direct_batch_from_loaded(r, set, dir / "file" / "cache", true);
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error().kind(), vd::DirectErrorKind::Io);
  // An unknown slug fails the batch outright instead of becoming a blocker.
  r = request(dir, {"no_such_map"});
  batch = vd::prepare_direct_batch_from_loaded(r, set, dir / "cache", false);
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(vd::to_string(batch.error()), "unknown recipe 'no_such_map'");
}

}  // namespace
