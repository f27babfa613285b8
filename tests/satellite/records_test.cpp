// The records' JSON: declared member order, null band, RFC 3339 fractions, channel-keyed maps.
#include <gtest/gtest.h>

#include "velmora_core/json_path.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_render/map/request_json.hpp"
#include "velmora_satellite/records_json.hpp"

namespace velmora_satellite {
namespace {

using velmora_core::UtcTime;

TEST(Records, SourceFileKeysInOrder) {
  // The expected text shows the writer emits the fields in declared order (key, url, size_bytes,
  // last_modified, local_path, cache_hit) with two-space indentation, and keeps an empty
  // last_modified as "" instead of dropping it.
  const GoesSourceFile f{"A/b.nc", "https://noaa-goes19.s3.amazonaws.com/A/b.nc", 12, "", "/c/A/b.nc", false};
  EXPECT_EQ(velmora_core::json::to_pretty(f),
            "{\n  \"key\": \"A/b.nc\",\n  \"url\": \"https://noaa-goes19.s3.amazonaws.com/A/b.nc\",\n"
            "  \"size_bytes\": 12,\n  \"last_modified\": \"\",\n  \"local_path\": \"/c/A/b.nc\",\n"
            "  \"cache_hit\": false\n}");
  DownloadedObject d{S3Object{"A/b.nc", "2024-01-01T00:00:00.000Z", 12}, "/c/A/b.nc", true};
  // goes_source_file builds the URL from the bucket through the endpoint setting, so the variable
  // is cleared first to make the expected address the default virtual-hosted S3 one for this
  // bucket and key.
  unsetenv("VELMORA_GOES_BUCKET_BASE_URL");
  // The checks below show the record takes its url from the bucket name and key, and carries
  // cache_hit and last_modified over from the download.
  const auto record = goes_source_file("noaa-goes19", d);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->url, "https://noaa-goes19.s3.amazonaws.com/A/b.nc");
  EXPECT_TRUE(record->cache_hit);
  EXPECT_EQ(record->last_modified, "2024-01-01T00:00:00.000Z");
}

TEST(Records, FrameBandTimesAndChannelFiles) {
  GoesNativeSequenceFrame frame;
  // 200000000 ns is 0.2 s, which must print as ".200", while the end time has no fraction and must
  // print with none.
  frame.scan_time_utc = *UtcTime::from_civil(2024, 5, 1, 18, 1, 17, 200000000);
  frame.scan_end_time_utc = *UtcTime::from_civil(2024, 5, 1, 18, 1, 17, 0);
  frame.channel_files = {{13, GoesSourceFile{}}, {2, GoesSourceFile{}}};
  frame.render_ms = 7;
  const std::string text = velmora_core::json::to_compact(frame);
  // band was never set, so it is written as an explicit null instead of being left out.
  EXPECT_NE(text.find("\"band\":null"), std::string::npos);
  EXPECT_NE(text.find("\"scan_time_utc\":\"2024-05-01T18:01:17.200Z\""), std::string::npos);
  EXPECT_NE(text.find("\"scan_end_time_utc\":\"2024-05-01T18:01:17Z\""), std::string::npos);
  EXPECT_LT(text.find("\"2\":"), text.find("\"13\":"));
  // download_ms is written even though it was never set, and ahead of render_ms, following
  // declared member order.
  EXPECT_LT(text.find("\"download_ms\""), text.find("\"render_ms\":7"));
  frame.band = 13;
  EXPECT_NE(velmora_core::json::to_compact(frame).find("\"band\":13"), std::string::npos);
  // Round trip: the channel keys come back from their text form and the sub-second scan time
  // survives exactly.
  auto back = velmora_core::json::read<GoesNativeSequenceFrame>(velmora_core::json::to_compact(frame));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channel_files.size(), 2u);
  EXPECT_EQ(back->scan_time_utc, frame.scan_time_utc);
}

TEST(Records, FractionDigitsAndRfc3339Reading) {
  const UtcTime t = *UtcTime::from_civil(2024, 5, 1, 18, 1, 17);
  // Fraction digits are none for a whole second, else the fewest of 3, 6 or 9 that hold the
  // nanoseconds exactly: 0.2003 s needs 6, 0.2003004 s needs 9.
  EXPECT_EQ(velmora_core::format_rfc3339(t), "2024-05-01T18:01:17Z");
  EXPECT_EQ(velmora_core::format_rfc3339(t.plus_nanos(200000000)), "2024-05-01T18:01:17.200Z");
  EXPECT_EQ(velmora_core::format_rfc3339(t.plus_nanos(200300000)), "2024-05-01T18:01:17.200300Z");
  EXPECT_EQ(velmora_core::format_rfc3339(t.plus_nanos(200300400)), "2024-05-01T18:01:17.200300400Z");
  // format_stamp drops the fraction by truncation: 17.9 s stays 17, never rounds to 18.
  EXPECT_EQ(velmora_core::format_stamp(t.plus_nanos(900000000)), "20240501T180117Z");
  // A +02:00 offset is subtracted, so 12:00 at that offset is 10:00 UTC.
  EXPECT_EQ(*velmora_core::parse_rfc3339("2024-05-01T12:00:00+02:00"), *UtcTime::from_civil(2024, 5, 1, 10, 0, 0));
  // The reader also accepts a space in place of T, a lowercase z and a single fraction digit (.5
  // gives 500000000 ns).
  EXPECT_EQ(*velmora_core::parse_rfc3339("2024-05-01 12:00:00.5z"),
            *UtcTime::from_civil(2024, 5, 1, 12, 0, 0, 500000000));
  // Without Z or an offset the text is refused, and the error quotes the input.
  EXPECT_EQ(velmora_core::parse_rfc3339("2024-05-01T12:00:00").error(),
            "invalid RFC 3339 date-time: 2024-05-01T12:00:00");
  // 2023 is not a leap year, so February 29 is rejected although each field alone is in range.
  EXPECT_FALSE(velmora_core::parse_rfc3339("2023-02-29T00:00:00Z"));
  // Subtracting one nanosecond from a whole second borrows: 18:01:17.000000000 becomes
  // 18:01:16.999999999.
  EXPECT_EQ(t.plus_nanos(-1).civil().second, 16u);
  EXPECT_EQ(t.plus_nanos(-1).subsec_nanos(), 999999999u);
}

TEST(Records, NonUtf8PathFailsTheWriter) {
  GoesSourceFile f;
  // A lone 0xFF byte is never valid UTF-8, so write_text returns an error instead of emitting the
  // path.
  f.local_path = std::string("/c/\xff.nc");
  auto text = velmora_core::json::write_text(f);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace velmora_satellite
