// Recent complete scans (batch) and native scan discovery, on a scripted store with an injected
// clock: hours listed, grouping, completeness, retries and their pauses, windows and thinning.
#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "velmora_core/text.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/native_sequence/discovery.hpp"

namespace velmora_satellite {
namespace {

using velmora_core::UtcTime;

// Builds a UtcTime from calendar fields with optional nanoseconds; at(2024, 5, 1, 18, 15, 17,
// 200000000) is 18:15:17.2 UTC, which key() writes with the tenths digit 2.
UtcTime at(int y, unsigned m, unsigned d, unsigned h, unsigned mi, unsigned s, std::uint32_t ns = 0) {
  return *UtcTime::from_civil(y, m, d, h, mi, s, ns);
}

using testing::abi_key;
// Each key sits under goes_hour_prefix(product, start), with its end stamp 60 s and its creation
// stamp 70 s after the start.
std::string key(const std::string& product, int channel, UtcTime start, std::uint32_t created_tenths = 0) {
  return abi_key(product, channel, start, created_tenths);
}

// A clock frozen at now, so the hours listed and any look-back counted from the present stay the
// same on every run.
UtcClock fixed(UtcTime now) {
  return UtcClock{[now] { return now; }};
}

const std::string kProduct = "ABI-L2-CMIPC";

TEST(RecentScans, NewestCompleteScansOldestFirst) {
  testing::FakeStore store;
  const UtcTime now = at(2024, 5, 1, 18, 30, 0);
  // Five scans five minutes apart, 18:00:17.2 through 18:20:17.2, each meant to hold channels 1 to
  // 3.
  for (int m : {0, 5, 10, 15, 20}) {
    for (int c : {1, 2, 3}) {
      if (m == 20 && c == 3) continue;  // the newest scan is still being published
      store.add(key(kProduct, c, at(2024, 5, 1, 18, static_cast<unsigned>(m), 17, 200000000)));
    }
  }
  // Two objects in the same hour folder whose names do not follow the ABI pattern; the count of 4
  // further down shows they add no scan.
  store.add(goes_hour_prefix(kProduct, now) + "notes.txt");
  store.add(goes_hour_prefix(kProduct, now) + "OR_broken.nc");
  auto client = store.client();
  auto one = discover_recent_complete_scans(client, "noaa-goes19", kProduct, {1, 2, 3}, 1, 0, 0, 1, fixed(now));
  ASSERT_TRUE(one) << to_string(one.error());
  ASSERT_EQ(one->size(), 1u);
  // The id keeps whole seconds only, so the 0.2 s of the start is not in it.
  EXPECT_EQ((*one)[0].scan_id, "G19_ABI-L2-CMIPC_20240501T181517Z");
  // The end comes from the key's e stamp, 60 s after the start.
  EXPECT_EQ((*one)[0].end, at(2024, 5, 1, 18, 16, 17, 200000000));
  EXPECT_EQ((*one)[0].channels.size(), 3u);
  // A look-back of 0 still lists the current hour, and the two scans come back oldest first.
  auto two = discover_recent_complete_scans(client, "noaa-goes19", kProduct, {1, 2, 3}, 0, 0, 0, 2, fixed(now));
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].start, at(2024, 5, 1, 18, 10, 17, 200000000));
  EXPECT_EQ((*two)[1].start, at(2024, 5, 1, 18, 15, 17, 200000000));
  // Asking for 50 when only four scans are complete (minute 20 lacks channel 3) returns those
  // four.
  auto many = discover_recent_complete_scans(client, "noaa-goes19", kProduct, {1, 2, 3}, 1, 0, 0, 50, fixed(now));
  EXPECT_EQ(many->size(), 4u);  // all that were found, no error
}

// Every attempt fails on the empty store, so each case counts the listings made and the pauses
// asked for across all attempts.
TEST(RecentScans, HoursListedRetriesAndPauses) {
  struct Case {
    std::uint32_t lookback, retries;
    std::uint64_t sleep;
    std::size_t requests;
    std::vector<long long> sleeps;
  };
  // Requests equal attempts times hours listed: 3 hours times 3 attempts gives 9 and 2 times 2
  // gives 4, while look-backs of 0 and 1 both list one hour.
  const Case cases[] = {
      {0, 0, 0, 1, {}},               // look-back 0 lists the current hour only
      {1, 0, 5000, 1, {}},            // one attempt, no pause
      {3, 2, 5000, 9, {5000, 5000}},  // three attempts, two pauses, none after the last
      {2, 1, 0, 4, {}},               // a pause of 0 retries at once
  };
  for (const Case& c : cases) {
    testing::FakeStore store;
    auto client = store.client();
    auto r = discover_recent_complete_scans(client, "noaa-goes19", kProduct, {1}, c.lookback, c.retries, c.sleep, 1,
                                            fixed(at(2024, 1, 1, 0, 30, 0)));
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()),
              "no complete GOES ABI scan found for ABI-L2-CMIPC channels [1]: listed recent ABI hours but did not "
              "find a complete channel set");
    // Failed attempts count too, because the store records each URL before it answers.
    EXPECT_EQ(store.requests.size(), c.requests);
    EXPECT_EQ(store.sleeps_ms, c.sleeps);
  }
  // Three hours back from 00:30 on 1 January cross the year end.
  testing::FakeStore store;
  auto client = store.client();
  (void)discover_recent_complete_scans(client, "b", kProduct, {1}, 3, 0, 0, 1, fixed(at(2024, 1, 1, 0, 30, 0)));
  ASSERT_EQ(store.requests.size(), 3u);
  // From 00:30 the hours listed are 00, 23 and 22, the last two on day 365 of 2023, a 365-day
  // year; '/' in the prefix is sent as %2F.
  EXPECT_NE(store.requests[2].find("prefix=ABI-L2-CMIPC%2F2023%2F365%2F22%2F"), std::string::npos);
}

TEST(RecentScans, EmptyChannelListAndFailingHour) {
  testing::FakeStore store;
  const UtcTime now = at(2024, 5, 1, 18, 30, 0);
  store.add(key(kProduct, 1, at(2024, 5, 1, 18, 0, 17)));
  auto client = store.client();
  // An empty channel list is an error even though the store holds a channel-1 key.
  EXPECT_FALSE(discover_recent_complete_scans(client, "b", kProduct, {}, 1, 0, 0, 1, fixed(now)));
  // The third of six hours fails: the attempt fails although the first two held a scan.
  store.failing_prefixes.insert(goes_hour_prefix(kProduct, now.plus_seconds(-2 * 3600)));
  auto r = discover_recent_complete_scans(client, "b", kProduct, {1}, 6, 0, 0, 1, fixed(now));
  ASSERT_FALSE(r);
  // The transport turns the 503 into HttpFailure::status_code, and the discovery error carries its
  // text.
  EXPECT_NE(to_string(r.error()).find("status code 503"), std::string::npos);
}

// Each sector's keys sit under their own product folder, CMIPM1 or CMIPM2, while the combined
// query names ABI-L2-CMIPM.
TEST(RecentScans, MesoscaleSectorsAndReplacement) {
  testing::FakeStore store;
  const UtcTime now = at(2024, 5, 1, 18, 30, 0);
  const UtcTime s = at(2024, 5, 1, 18, 0, 17);
  store.add(key("ABI-L2-CMIPM1", 1, s));
  store.add(key("ABI-L2-CMIPM2", 1, s));
  store.add(key("ABI-L2-CMIPM2", 2, s));
  auto client = store.client();
  auto m1 = discover_recent_complete_scans(client, "b", "ABI-L2-CMIPM1", {1, 2}, 1, 0, 0, 1, fixed(now));
  EXPECT_FALSE(m1);  // sector 1 lacks channel 2
  auto both = discover_recent_complete_scans(client, "b", "ABI-L2-CMIPM", {1, 2}, 1, 0, 0, 1, fixed(now));
  ASSERT_TRUE(both);
  // Same start and channel: the later key (sector 2) replaces sector 1's.
  EXPECT_NE((*both)[0].channels.at(1).key.find("CMIPM2"), std::string::npos);
  // The combined scan's id uses the product name the caller asked for, not either sector's.
  EXPECT_EQ((*both)[0].scan_id, "G19_ABI-L2-CMIPM_20240501T180017Z");
}

// A request holding only an explicit window; retries, thinning and latest_count keep their
// defaults.
GoesNativeSequenceRequest range(UtcTime start, UtcTime end) {
  GoesNativeSequenceRequest r;
  r.start_time_utc = start;
  r.end_time_utc = end;
  return r;
}

// The window is closed at both ends: 18:00:10 is kept, and 17:59:29.9 falls just before the start.
TEST(NativeScans, WindowEdgesAndHours) {
  testing::FakeStore store;
  store.add(key(kProduct, 1, at(2024, 5, 1, 18, 0, 10)));              // exactly at the window end
  store.add(key(kProduct, 1, at(2024, 5, 1, 17, 59, 29, 900000000)));  // 0.1 s before its start
  store.add(key(kProduct, 1, at(2024, 5, 1, 17, 59, 45)));
  auto client = store.client();
  auto r = native_sequence::discover_scans(client, "b", kProduct, {1},
                                           range(at(2024, 5, 1, 17, 59, 30), at(2024, 5, 1, 18, 0, 10)));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].start, at(2024, 5, 1, 17, 59, 45));
  EXPECT_EQ((*r)[1].start, at(2024, 5, 1, 18, 0, 10));
  // The window from 17:59:30 to 18:00:10 touches two hour folders, so two listings are made.
  ASSERT_EQ(store.requests.size(), 2u);  // hours 17 and 18
}

TEST(NativeScans, ThinningAndLatestCount) {
  testing::FakeStore store;
  for (unsigned m : {0u, 5u, 10u, 16u, 20u, 30u, 40u}) store.add(key(kProduct, 1, at(2024, 5, 1, 18, m, 0)));
  auto client = store.client();
  // With min_step_minutes 10 over 18:00 to 18:16, scans at minutes 0, 5, 10 and 16 thin to 0 and
  // 10: 5 is under 10 min after 0, and 16 is only 6 min after 10.
  auto thin = range(at(2024, 5, 1, 18, 0, 0), at(2024, 5, 1, 18, 16, 0));
  thin.min_step_minutes = 10;
  auto r = native_sequence::discover_scans(client, "b", kProduct, {1}, thin);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].start, at(2024, 5, 1, 18, 10, 0));
  // With no window, latest_count takes the newest scans before the fixed 18:45 clock, oldest
  // first, so 3 gives 18:20, 18:30 and 18:40.
  GoesNativeSequenceRequest lookback;
  lookback.latest_count = 3;
  const UtcClock clock = fixed(at(2024, 5, 1, 18, 45, 0));
  r = native_sequence::discover_scans(client, "b", kProduct, {1}, lookback, clock);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].start, at(2024, 5, 1, 18, 20, 0));
  lookback.latest_count = 0;
  // A latest_count of 0 still yields one scan.
  EXPECT_EQ(native_sequence::discover_scans(client, "b", kProduct, {1}, lookback, clock)->size(), 1u);
  // Without thinning, the whole hour returns all seven scans.
  EXPECT_EQ(native_sequence::discover_scans(client, "b", kProduct, {1},
                                            range(at(2024, 5, 1, 18, 0, 0), at(2024, 5, 1, 18, 59, 0)))
                ->size(),
            7u);
}

TEST(NativeScans, WindowErrorsAreRetriedWithPauses) {
  testing::FakeStore store;
  auto client = store.client();
  // End is an hour before start; the window error is retried once, with one 10000 ms pause
  // recorded, before the call fails.
  auto bad = range(at(2024, 5, 1, 18, 0, 0), at(2024, 5, 1, 17, 0, 0));
  bad.discovery_retries = 1;
  bad.retry_sleep_ms = 10000;
  auto r = native_sequence::discover_scans(client, "b", kProduct, {1, 2, 3}, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "no complete GOES ABI scans found for ABI-L2-CMIPC channels [1, 2, 3]: --end must be after --start");
  EXPECT_EQ(store.sleeps_ms, std::vector<long long>{10000});
  // A request with only a start is refused with its own message.
  GoesNativeSequenceRequest one;
  one.start_time_utc = at(2024, 5, 1, 18, 0, 0);
  r = native_sequence::discover_scans(client, "b", kProduct, {1}, one);
  EXPECT_EQ(to_string(r.error()),
            "no complete GOES ABI scans found for ABI-L2-CMIPC channels [1]: provide both start_time_utc and "
            "end_time_utc, or neither");
  // Equal start and end passes the window checks; the store is empty here, so the error is that no
  // groups were found.
  r = native_sequence::discover_scans(client, "b", kProduct, {1},
                                      range(at(2024, 5, 1, 18, 0, 0), at(2024, 5, 1, 18, 0, 0)));
  EXPECT_EQ(to_string(r.error()),
            "no complete GOES ABI scans found for ABI-L2-CMIPC channels [1]: listed ABI hours but found no complete "
            "scan/channel groups");
}

// page_size 1000 forces a second listing page for the 1200 keys.
TEST(NativeScans, SecondPageGroupsLikeTheFirst) {
  testing::FakeStore store;
  store.page_size = 1000;
  const UtcTime start = at(2024, 5, 1, 18, 0, 0);
  // Two keys per second, channels 1 and 2 alternating, for 600 s. The store lists in key order and
  // "M6C01" sorts before "M6C02", so page one holds all 600 channel-1 keys and 400 channel-2 keys;
  // the last 200 channel-2 keys arrive on page two and must join scans begun on page one.
  for (int i = 0; i < 1200; ++i) store.add(key(kProduct, 1 + i % 2, start.plus_seconds(i / 2)));
  auto client = store.client();
  auto r = native_sequence::discover_scans(client, "b", kProduct, {1, 2}, range(start, start.plus_seconds(3599)));
  ASSERT_TRUE(r);
  // 600 scans, because every second has both channels.
  EXPECT_EQ(r->size(), 600u);
  EXPECT_EQ(store.requests.size(), 2u);
}

}  // namespace
}  // namespace velmora_satellite
