// The satellite batch on a scripted store with an injected clock: folder-safe names, sector and
// product-id tables, the bounds check, products and the full-disk guard, the skipped report
// (which writes nothing), the scan count, and each frame's GLM flashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "fake_store.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_satellite/batch.hpp"
#include "velmora_satellite/records_json.hpp"

namespace velmora_satellite {
namespace {

namespace fs = std::filesystem;
using testing::abi_key;
using velmora_core::UtcTime;

// All times fall on one fixed civil day; the result of from_civil is dereferenced, so the
// arguments must form a valid time.
UtcTime at(unsigned h, unsigned mi, unsigned s, std::uint32_t ns = 0) {
  return *UtcTime::from_civil(2024, 5, 1, h, mi, s, ns);
}

// The clock returns the same instant on every call, which lets generated_at_utc be compared
// exactly.
UtcClock fixed(UtcTime now) {
  return UtcClock{[now] { return now; }};
}

TEST(Batch, SanitizeComponentTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The cases show lowercasing, any run of other characters or non-ASCII bytes becoming one
  // underscore with the ends trimmed, an empty result becoming "default", and "../x/.." reduced to
  // "x". The literal is split so that the hex escape \xAF does not swallow the "c" that follows.
  for (const Case c : {Case{"Pacific Southwest", "pacific_southwest"}, Case{"---", "default"}, Case{"", "default"},
                       Case{"  A__b-C  ", "a_b_c"}, Case{"goes_mesoscale_1", "goes_mesoscale_1"},
                       Case{"\xC3\x9Cn\xC3\xAF"
                            "code Caf\xC3\xA9",
                            "n_code_caf"},
                       Case{"../x/..", "x"}, Case{"CONUS", "conus"}, Case{"a\tb", "a_b"}})
    EXPECT_EQ(sanitize_component(c.in), c.out) << c.in;
}

// A given sector overrides the product's own suffix, and a blank sector falls back to the trimmed
// product; an unrecognised product passes through unchanged with the label "unknown".
TEST(Batch, ProductIdTable) {
  struct Case {
    std::optional<std::string> sector;
    const char* product;
    const char* id;  // null: refused
    const char* label;
  };
  const std::vector<Case> cases = {
      {"Full-Disk", "ABI-L2-CMIPC", "ABI-L2-CMIPF", "full_disk"},
      {"full disk", "ABI-L2-CMIPC", "ABI-L2-CMIPF", "full_disk"},
      {"FD", "x", "ABI-L2-CMIPF", "full_disk"},
      {" conus ", "x", "ABI-L2-CMIPC", "conus"},
      {"continental-united-states", "x", "ABI-L2-CMIPC", "conus"},
      {"meso", "x", "ABI-L2-CMIPM", "mesoscale"},
      {"Mesoscale-1", "x", "ABI-L2-CMIPM1", "mesoscale_1"},
      {"meso2", "x", "ABI-L2-CMIPM2", "mesoscale_2"},
      {"meso-1", "x", nullptr, nullptr},
      {"  ", " ABI-L2-CMIPM2 ", "ABI-L2-CMIPM2", "mesoscale_2"},
      {std::nullopt, "ABI-L2-CMIPM", "ABI-L2-CMIPM", "mesoscale"},
      {std::nullopt, "ABI-L2-XYZ", "ABI-L2-XYZ", "unknown"},
      {std::nullopt, "abi-l2-cmipf", "abi-l2-cmipf", "full_disk"},
      {std::nullopt, "", "", "unknown"},
  };
  for (const Case& c : cases) {
    auto id = resolve_abi_product(c.sector, c.product);
    if (c.id == nullptr) {
      // Only cases that carry a sector are refused, so the dereference is defined.
      ASSERT_FALSE(id) << *c.sector;
      // The message quotes the sector after trimming.
      EXPECT_EQ(to_string(id.error()), "unsupported GOES ABI sector '" +
                                           std::string(velmora_core::text::trim(*c.sector)) +
                                           "', expected conus, full_disk, meso1, or meso2");
      continue;
    }
    ASSERT_TRUE(id) << c.product;
    EXPECT_EQ(*id, c.id);
    EXPECT_EQ(abi_sector_label(*id), c.label) << *id;
  }
  EXPECT_EQ(abi_sector_label("M1"), "mesoscale_1");
  EXPECT_EQ(abi_sector_label("1"), "unknown");
}

TEST(Batch, FrameFlashesStopAtTheNextScan) {
  velmora_lightning::CollectedGlmFlashes all;
  // The times are deliberately out of order: 5, 50, 20 and 70 seconds after 18:00.
  for (int s : {5, 50, 20, 70}) {
    velmora_lightning::GlmFlash f;
    f.time_utc = at(18, 0, 0).plus_seconds(s);
    all.flashes.push_back(f);
  }
  all.n_files = 2;
  all.first_time = at(18, 0, 5);
  all.last_time = at(18, 1, 10);
  // With the next scan starting at 18:00:50, only flashes strictly earlier are kept: those at 5
  // and 20 seconds.
  const auto older = glm_flashes_of_frame(all, at(18, 0, 50));
  ASSERT_EQ(older.flashes.size(), 2u);  // 5 s and 20 s; the flash at the next start is later
  EXPECT_EQ(older.flashes[0].time_utc, at(18, 0, 5));
  EXPECT_EQ(older.flashes[1].time_utc, at(18, 0, 20));
  // first_time and last_time are recomputed from the kept flashes, not copied from the collection.
  EXPECT_EQ(older.first_time, at(18, 0, 5));
  EXPECT_EQ(older.last_time, at(18, 0, 20));  // the latest kept ages the markers
  const auto none = glm_flashes_of_frame(all, at(17, 0, 0));
  EXPECT_TRUE(none.flashes.empty());
  // A frame earlier than every flash keeps none and has no last time.
  EXPECT_FALSE(none.last_time);
  // Without a next scan, every flash is kept and the collection's last time, 70 seconds, is
  // reused.
  const auto newest = glm_flashes_of_frame(all, std::nullopt);
  EXPECT_EQ(newest.flashes.size(), 4u);
  EXPECT_EQ(newest.last_time, all.last_time);
}

// A store with complete CONUS scans at 18:00, 18:05 and 18:10 (channels 1-16) and a batch
// request for it.
struct Fixture {
  testing::FakeStore store;
  fs::path root;
  GoesSatelliteBatchRequest request;
  // 18:20 is ten minutes after the newest scan, within the one-hour look-back.
  UtcClock clock = fixed(at(18, 20, 0));

  explicit Fixture(const std::string& name) {
    // The process id keeps parallel test processes apart, and remove_all clears a root left over
    // from an earlier run.
    root = fs::temp_directory_path() / ("velmora_batch_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (unsigned m : {0u, 5u, 10u})
      for (int c = 1; c <= 16; ++c) store.add(abi_key("ABI-L2-CMIPC", c, at(18, m, 17, 200000000)));
    request.satellite = "goes19";
    request.abi_product = "ABI-L2-CMIPC";
    request.domain = "Pacific Southwest";
    request.domain_label = "Pacific Southwest";
    request.out_dir = root / "out";
    request.cache_dir = root / "cache";
    request.products = {"goes_abi_band_13"};
    // The order is west, east, south, north, as the bounds error message states.
    request.bounds = {-127, -111, 30, 44.5};
    request.width = 100;
    request.height = 80;
    request.scan_lookback_hours = 1;
    request.sequence_count = 1;
  }
  // Removes both the out and cache roots, whatever the test left in them.
  ~Fixture() { fs::remove_all(root); }
  tl::expected<GoesSatelliteBatchReport, SatelliteError> run() {
    return run_goes_satellite_batch(request, store.client(), clock);
  }
};

TEST(Batch, BoundsTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 4> bounds;
    bool passes;
  };
  // West may exceed east (170 to -170) and longitudes are not range-checked (500 to -500 passes);
  // latitudes must stay within ±90 with south strictly below north, and every value must be
  // finite.
  for (const Case& c : {Case{{170, -170, 30, 40}, true}, Case{{0, 0, -90, 90}, true}, Case{{0, 0, 10, 10}, false},
                        Case{{0, 0, 10, 91}, false}, Case{{0, 0, -91, 10}, false}, Case{{nan, 0, 10, 20}, false},
                        Case{{0, INFINITY, 10, 20}, false}, Case{{500, -500, 10, 20}, true}}) {
    Fixture f("bounds");
    f.request.bounds = c.bounds;
    // The id names the newest scan (18:10:17), so each passing case ends as a skipped report
    // without downloads.
    f.request.skip_scan_id = "G19_ABI-L2-CMIPC_20240501T181017Z";
    auto report = f.run();
    if (c.passes) {
      ASSERT_TRUE(report) << to_string(report.error());
      EXPECT_TRUE(report->skipped);
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(to_string(report.error()),
                "bounds must be finite [west,east,south,north] with valid latitudes and south < north");
      EXPECT_FALSE(fs::exists(f.root));  // refused before any folder
    }
  }
}

TEST(Batch, RefusalsBeforeTheNetwork) {
  struct Case {
    std::string satellite;
    std::string product_id;
    std::vector<std::string> products;
    bool allow;
    std::string message;
  };
  // The "C" before {} belongs to the template, so a channel list is joined as "01,C02,C03".
  const std::string guard =
      "full-disk GOES channels C{} are high-resolution and can require very large memory; request lower-resolution "
      "IR/RGB products or set allow_high_resolution_full_disk=true";
  const auto guard_for = [&](const std::string& channels) {
    std::string m = guard;
    m.replace(m.find("{}"), 2, channels);
    return m;
  };
  const std::vector<Case> cases = {
      {"goes99", "ABI-L2-CMIPC", {"c13"}, false, "unsupported GOES satellite: goes99"},
      {"goes19", "ABI-L2-CMIPC", {"c13", "xyz"}, false, "unknown GOES satellite product: xyz"},
      {"goes19", "ABI-L2-CMIPF", {"goes_geocolor"}, false, guard_for("01,C02,C03")},
      {"goes19", "ABI-L2-CMIPF", {"c05", "c13"}, false, guard_for("05")},
  };
  for (const Case& c : cases) {
    Fixture f("refusals");
    f.request.satellite = c.satellite;
    f.request.abi_product = c.product_id;
    f.request.products = c.products;
    f.request.allow_high_resolution_full_disk = c.allow;
    // The checks alone give the run's refusal, as the module asks before the run.
    auto checked = check_goes_satellite_batch_request(f.request);
    ASSERT_FALSE(checked);
    EXPECT_EQ(to_string(checked.error()), c.message);
    auto report = f.run();
    ASSERT_FALSE(report);
    EXPECT_EQ(to_string(report.error()), c.message);
    // No listing was made either, so the refusal comes before any use of the store.
    EXPECT_TRUE(f.store.requests.empty());
    EXPECT_FALSE(fs::exists(f.root));
  }
  {
    Fixture f("sector");
    // An invalid sector is refused even though the product itself is valid.
    f.request.abi_sector = "meso9";
    const std::string message = "unsupported GOES ABI sector 'meso9', expected conus, full_disk, meso1, or meso2";
    auto checked = check_goes_satellite_batch_request(f.request);
    ASSERT_FALSE(checked);
    EXPECT_EQ(to_string(checked.error()), message);
    auto report = f.run();
    ASSERT_FALSE(report);
    EXPECT_EQ(to_string(report.error()), message);
    EXPECT_TRUE(f.store.requests.empty());
  }
  // A request that passes the checks asks nothing and makes nothing.
  Fixture f("checks_pass");
  f.request.products = {"c13"};
  // The check alone neither lists the store nor creates the roots.
  EXPECT_TRUE(check_goes_satellite_batch_request(f.request));
  EXPECT_TRUE(f.store.requests.empty());
  EXPECT_FALSE(fs::exists(f.root));
}

TEST(Batch, FullDiskDefaultsAndAllowedChannels) {
  // The default list of a full-disk request without permission is band 13 alone; band 7 passes
  // the guard; with permission the high-resolution channels are asked for.
  struct Case {
    std::vector<std::string> products;
    bool allow;
    std::string channels;
  };
  for (const Case& c : {Case{{}, false, "[13]"}, Case{{"goes_abi_band_07"}, false, "[7]"},
                        Case{{"goes_geocolor"}, true, "[1, 2, 3]"}}) {
    Fixture f("full_disk");
    f.request.abi_product = "ABI-L2-CMIPF";
    f.request.products = c.products;
    // The store holds only CMIPC keys, so each case fails at the scan search, and the error lists
    // the channels that would have been fetched.
    f.request.allow_high_resolution_full_disk = c.allow;
    auto report = f.run();
    ASSERT_FALSE(report);
    // rfind with position 0 tests only for a prefix; the text after the colon is not checked.
    EXPECT_EQ(to_string(report.error())
                  .rfind("no complete GOES ABI scan found for ABI-L2-CMIPF channels " + c.channels + ": ", 0),
              0u)
        << to_string(report.error());
  }
}

TEST(Batch, SkippedReportWritesNothing) {
  Fixture f("skipped");
  // Three spellings of the air-mass product collapse to one, and "c13" becomes goes_abi_band_13,
  // giving two products in first-seen order.
  f.request.products = {"goes_airmass_rgb", "AirMass", "airmass-rgb", "c13"};
  f.request.skip_scan_id = "G19_ABI-L2-CMIPC_20240501T181017Z";
  f.request.sequence_count = 0;  // one scan
  auto report = f.run();
  ASSERT_TRUE(report) << to_string(report.error());
  EXPECT_TRUE(report->ok);
  EXPECT_TRUE(report->skipped);
  EXPECT_EQ(report->products, (std::vector<std::string>{"goes_airmass_rgb", "goes_abi_band_13"}));
  EXPECT_EQ(report->satellite, "G19");
  EXPECT_EQ(report->source_bucket, "noaa-goes19");
  EXPECT_EQ(report->abi_sector, "conus");
  // The newest complete scan is chosen, and its id matches skip_scan_id, so the report is marked
  // skipped.
  EXPECT_EQ(report->scan_time_utc, at(18, 10, 17, 200000000));
  EXPECT_EQ(report->generated_at_utc, at(18, 20, 0));
  ASSERT_EQ(report->source_keys.size(), 4u);  // one scan, channels 8, 10, 12, 13 in order
  EXPECT_EQ(report->source_keys[0], abi_key("ABI-L2-CMIPC", 8, at(18, 10, 17, 200000000)));
  EXPECT_EQ(report->source_keys[3], abi_key("ABI-L2-CMIPC", 13, at(18, 10, 17, 200000000)));
  EXPECT_FALSE(report->report_path);
  EXPECT_FALSE(report->sequence_gif_path);
  EXPECT_TRUE(report->channel_files.empty() && report->artifacts.empty() && report->glm_source_keys.empty());
  // A skipped run downloads and renders nothing, so every timing stays at zero.
  EXPECT_EQ(report->timing.abi_download_ms + report->timing.glm_download_ms + report->timing.render_ms, 0u);
  const std::string text = velmora_core::json::to_pretty(*report);
  // An absent sequence GIF path is left out of the JSON, while an absent report path is written as
  // null.
  EXPECT_EQ(text.find("sequence_gif_path"), std::string::npos);
  EXPECT_NE(text.find("\"report_path\": null"), std::string::npos);
  EXPECT_NE(text.find("\"channel_files\": {}"), std::string::npos);
  // Only the two roots were made, both empty.
  EXPECT_TRUE(fs::is_empty(f.request.out_dir));
  EXPECT_TRUE(fs::is_empty(f.request.cache_dir));
  // No object was fetched: every request was a listing.
  for (const std::string& url : f.store.requests) EXPECT_NE(url.find("list-type=2"), std::string::npos) << url;
}

TEST(Batch, OlderScanIdDoesNotSkip) {
  Fixture f("not_skipped");
  // This id names the 18:05 scan, which is older than the newest one, so it does not cause a skip.
  f.request.skip_scan_id = "G19_ABI-L2-CMIPC_20240501T180517Z";
  f.request.sequence_count = 3;
  auto report = f.run();
  // The run goes on to the downloads (which the scripted store cannot serve).
  ASSERT_FALSE(report);
  bool fetched_object = false;
  // Any URL without the listing parameter counts as an object fetch.
  for (const std::string& url : f.store.requests) fetched_object |= url.find("list-type=2") == std::string::npos;
  EXPECT_TRUE(fetched_object);
}

TEST(Batch, SequenceCountAsksForThatManyScans) {
  Fixture f("count");
  f.request.sequence_count = 8;  // three complete scans in the look-back
  f.request.skip_scan_id = "G19_ABI-L2-CMIPC_20240501T181017Z";
  auto report = f.run();
  ASSERT_TRUE(report) << to_string(report.error());
  // Only three scans exist, so three keys come back, one band-13 key per scan, oldest first.
  ASSERT_EQ(report->source_keys.size(), 3u);
  EXPECT_EQ(report->source_keys[0], abi_key("ABI-L2-CMIPC", 13, at(18, 0, 17, 200000000)));
  EXPECT_EQ(report->source_keys[2], abi_key("ABI-L2-CMIPC", 13, at(18, 10, 17, 200000000)));
}

}  // namespace
}  // namespace velmora_satellite
