// Listings, hour prefixes, tag extraction, query encoding and body limits.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fake_store.hpp"
#include "velmora_satellite/abi_read.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite {
namespace {

using velmora_core::UtcTime;

TEST(Listing, EntriesSkippedSizedAndCutAsWritten) {
  // A page without Contents entries gives no objects rather than an error.
  EXPECT_TRUE(parse_listing_page("<ListBucketResult></ListBucketResult>", ListingDialect::Batch).objects.empty());
  const std::string body =
      "<x><Contents><Key>a.nc</Key><Size>12a</Size></Contents>"
      "<Contents><Key></Key><Size>5</Size></Contents>"
      "<Contents><Size>5</Size></Contents>"
      "<Contents><Key>b&amp;c.nc</Key><Size>+7</Size><LastModified>2024-01-01T00:00:00.000Z</LastModified>"
      "</Contents><Contents><Key>last.nc</Key><Size>18446744073709551616</Size>";
  const auto batch = parse_listing_page(body, ListingDialect::Batch);
  // Of five entries, the empty key and the missing key are skipped, leaving three; a Size that is
  // not wholly digits or overflows 64 bits (2^64 here) becomes 0 without dropping the entry, and a
  // leading + is accepted.
  ASSERT_EQ(batch.objects.size(), 3u);
  EXPECT_EQ(batch.objects[0], (S3Object{"a.nc", "", 0}));
  EXPECT_EQ(batch.objects[1], (S3Object{"b&amp;c.nc", "2024-01-01T00:00:00.000Z", 7}));
  // The last entry counts although its Contents is never closed.
  EXPECT_EQ(batch.objects[2], (S3Object{"last.nc", "", 0}));  // no closing tag; size too large
  // The Batch dialect keeps entities in keys as written, while Native decodes &amp; to &.
  EXPECT_EQ(parse_listing_page(body, ListingDialect::Native).objects[1].key, "b&c.nc");
}

TEST(Listing, TagsEntitiesAndQueryEncoding) {
  // Only the first occurrence is returned; a missing closing or opening tag gives no value.
  EXPECT_EQ(extract_xml_tag("<a>1</a><a>2</a>", "a"), "1");
  EXPECT_FALSE(extract_xml_tag("<a>1", "a"));
  EXPECT_FALSE(extract_xml_tag("1</a>", "a"));
  // Decoding is one pass: &amp;lt; becomes the text &lt; and is not decoded again to <, and an
  // unknown entity such as &copy; stays as written.
  EXPECT_EQ(decode_xml_entities("&lt;&gt;&quot;&apos;&amp;&amp;lt;&copy;"), "<>\"'&&lt;&copy;");
  EXPECT_EQ(url_query_encode("ABI-L2-CMIPC/2024/001/18/"), "ABI-L2-CMIPC%2F2024%2F001%2F18%2F");
  // Letters, digits and - _ . ~ pass through; everything else becomes %XX in uppercase hex, space
  // as %20 not +, and each UTF-8 byte of é is encoded on its own.
  EXPECT_EQ(url_query_encode("a+b/c=d&e~f_g.h \xc3\xa9"), "a%2Bb%2Fc%3Dd%26e~f_g.h%20%C3%A9");
  // The continuation token is entity-decoded even in the Batch dialect, unlike keys.
  EXPECT_EQ(
      parse_listing_page("<NextContinuationToken>a&amp;b</NextContinuationToken>", ListingDialect::Batch).next_token,
      "a&b");
}

TEST(Listing, HourPrefixesAndBodyLimits) {
  const UtcTime t = *UtcTime::from_civil(2024, 12, 31, 5, 59, 0);
  // 2024 is a leap year, so December 31 is day 366; the day takes three digits and the hour two.
  EXPECT_EQ(goes_hour_prefix("ABI-L2-CMIPC", t), "ABI-L2-CMIPC/2024/366/05/");
  // Surrounding spaces are trimmed and a trailing 1 or 2 after CMIPM is dropped, while letter case
  // is kept as given.
  EXPECT_EQ(goes_hour_prefix(" ABI-L2-CMIPM1 ", t), "ABI-L2-CMIPM/2024/366/05/");
  EXPECT_EQ(goes_hour_prefix("abi-l2-cmipm2", t), "abi-l2-cmipm/2024/366/05/");
  // Other products pass through unchanged; January 1 at midnight gives day 001 and hour 00.
  EXPECT_EQ(goes_hour_prefix("GLM-L2-LCFA", *UtcTime::from_civil(2023, 1, 1, 0, 0, 0)), "GLM-L2-LCFA/2023/001/00/");
  // Pinned limits: a 5 MiB object allows 32 MiB, a 40 MiB one 56 MiB, and the largest 64-bit size
  // stays itself instead of wrapping.
  EXPECT_EQ(object_body_limit(5 * 1048576), 33554432u);
  EXPECT_EQ(object_body_limit(40 * 1048576), 56u * 1048576);
  EXPECT_EQ(object_body_limit(~0ull), ~0ull);
}

TEST(Listing, FollowsEveryPageWithEncodedTokens) {
  testing::FakeStore store;
  // Five matching keys at two per page give pages of 2, 2 and 1, hence three requests.
  store.page_size = 2;
  for (int i = 0; i < 5; ++i) store.add("P/2024/001/00/k+/=" + std::to_string(i));
  // Outside the requested prefix, so it must not be listed.
  store.add("Q/other");
  auto client = store.client();
  auto listed = list_s3_objects(client, "noaa-goes19", "P/2024/001/00/");
  ASSERT_TRUE(listed) << to_string(listed.error());
  ASSERT_EQ(listed->size(), 5u);
  EXPECT_EQ(listed->back().key, "P/2024/001/00/k+/=4");
  ASSERT_EQ(store.requests.size(), 3u);
  EXPECT_EQ(store.requests[0],
            "http://store.test/noaa-goes19/?list-type=2&prefix=P%2F2024%2F001%2F00%2F&max-keys=1000");
  // Later requests repeat the first URL and append the token, with + / and = percent-encoded.
  EXPECT_EQ(store.requests[1], store.requests[0] + "&continuation-token=P%2F2024%2F001%2F00%2Fk%2B%2F%3D1");
}

TEST(Listing, ARepeatedOrEmptyTokenEndsTheListingNamingIt) {
  for (const std::string token : {"abc", ""}) {
    trevan_core::DownloadClient client;
    setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://store.test", 1);
    int calls = 0;
    // This transport replaces the network and returns the same page, with the same token, on every
    // call.
    client.transport =
        [&](const trevan_core::HttpRequest&) -> tl::expected<trevan_core::HttpResponse, trevan_core::HttpFailure> {
      ++calls;
      trevan_core::HttpResponse r;
      r.status = 200;
      const std::string body =
          "<Contents><Key>k</Key></Contents><NextContinuationToken>" + token + "</NextContinuationToken>";
      r.body.assign(body.begin(), body.end());
      return r;
    };
    auto listed = list_s3_objects(client, "noaa-goes16", "p/");
    ASSERT_FALSE(listed);
    EXPECT_EQ(to_string(listed.error()), "listing of bucket noaa-goes16 prefix p/ returned the continuation token \"" +
                                             token + "\" a second time; the listing would never end");
    // An empty token ends the listing as an error after the first page; "abc" is accepted once and
    // refused when it comes back on the second call.
    EXPECT_EQ(calls, token.empty() ? 1 : 2);
  }
}

TEST(Listing, AddressesFollowTheEndpointSetting) {
  unsetenv("VELMORA_GOES_BUCKET_BASE_URL");
  // Without the setting the address is the bucket's virtual-hosted S3 host followed by the key.
  EXPECT_EQ(*object_url("noaa-goes16", "A/b.nc"), "https://noaa-goes16.s3.amazonaws.com/A/b.nc");
  setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://127.0.0.1:9/mirror/", 1);
  // With it, bucket and key are appended as path segments, and the base's trailing slash is not
  // doubled.
  EXPECT_EQ(*object_url("noaa-goes16", "A/b.nc"), "http://127.0.0.1:9/mirror/noaa-goes16/A/b.nc");
  setenv("VELMORA_GOES_BUCKET_BASE_URL", "ftp://x", 1);
  // An ftp base is refused outright.
  EXPECT_FALSE(object_url("noaa-goes16", "A/b.nc"));
  unsetenv("VELMORA_GOES_BUCKET_BASE_URL");
}

TEST(Downloads, UnsafeKeysAreRefusedBeforeAnythingIsJoined) {
  // Absolute paths, .. segments anywhere, a trailing .., an empty key and an embedded NUL are each
  // refused, and the error names the folder the path would leave.
  for (const std::string& key :
       std::vector<std::string>{"/etc/passwd", "../x.nc", "a/../../x.nc", "a/..", "", std::string("a\0b", 3)}) {
    const auto path = cache_path_for_key("/cache", "noaa-goes16", key);
    ASSERT_FALSE(path) << key;
    EXPECT_NE(to_string(path.error()).find("would leave /cache/satellite/noaa-goes16"), std::string::npos);
  }
  // Dots inside a name are not a .. segment, so this key joins under cache/satellite/bucket.
  EXPECT_EQ(*cache_path_for_key("/cache", "noaa-goes16", "A/..b/c..nc"), "/cache/satellite/noaa-goes16/A/..b/c..nc");
  // Channel numbers are zero-padded to two digits.
  EXPECT_EQ(to_string(missing_channel_error(2)), "missing ABI C02 in discovered scan");
  EXPECT_EQ(to_string(missing_channel_error(13)), "missing ABI C13 in discovered scan");
}

// Two runs of one process holding the same cache path in memory (one scan asked for twice on a
// cache that cannot keep it): the path is read from memory while either holds it, whichever of
// them ends first, and from the disk again once both have ended.
TEST(Downloads, HoldersOfOnePathInMemoryAddUp) {
  const std::filesystem::path path = "/no/such/cache/satellite/noaa-goes16/A/held.nc";
  for (const bool first_ends_first : {true, false}) {
    auto first = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    auto second = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    // Two separate buffers are registered under the same path.
    abi::hold_file_in_memory(path, first);
    abi::hold_file_in_memory(path, second);
    // While both hold it, the lookup returns the most recently registered bytes.
    EXPECT_EQ(abi::file_held_in_memory(path), second) << "the newest holder";
    auto& ends_first = first_ends_first ? first : second;
    auto& ends_last = first_ends_first ? second : first;
    const auto last = ends_last;
    ends_first.reset();
    // Releasing either holder leaves the other's bytes returned, whichever of them was newer.
    EXPECT_EQ(abi::file_held_in_memory(path), last) << first_ends_first;
    ends_last.reset();
    // After both holders let go, bytes already handed out stay valid through the copy kept in
    // last.
    EXPECT_EQ(abi::file_held_in_memory(path), last) << "a reader still holds the bytes it was given";
    // Held by nobody but the reader of the last call, then by nobody.
    EXPECT_EQ(last.use_count(), 1);
  }
  // Once last is destroyed with its loop pass, nothing owns the bytes and the lookup returns null,
  // so the registry keeps no owning reference.
  EXPECT_EQ(abi::file_held_in_memory(path), nullptr);
}

// A file held in memory is read from the held bytes in place (a big scene is never copied): the
// open file keeps them alive while it lives, and reads what the same file on disk holds.
TEST(Downloads, AFileHeldInMemoryIsReadInPlace) {
  const std::filesystem::path source = std::filesystem::path(VELMORA_SHARED_DATA) / "goes" / "goes16-jupyter" /
                                       "OR_ABI-L2-CMIPM1-M3C03_G16_s20171931811268_e20171931811326_c20171931811389.nc";
  std::ifstream in(source, std::ios::binary);
  // The whole sample file is loaded and registered under a cache path that does not exist on disk,
  // so opening can only succeed through the held bytes.
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>());
  ASSERT_GT(held->size(), 1000u);
  const std::filesystem::path path = "/no/such/cache/satellite/noaa-goes16/B" / source.filename();
  abi::hold_file_in_memory(path, held);
  {
    auto file = abi::open_goes_netcdf_lossy(path);
    ASSERT_TRUE(file) << to_string(file.error());
    // A use count above 1 shows the open file shares ownership of the buffer instead of copying
    // it.
    EXPECT_GT(held.use_count(), 1) << "read in place";
    auto from_memory = abi::read_scaled_f32(*file, "CMI");
    ASSERT_TRUE(from_memory) << to_string(from_memory.error());
    auto disk_file = abi::open_goes_netcdf_lossy(source);
    ASSERT_TRUE(disk_file) << to_string(disk_file.error());
    auto on_disk = abi::read_scaled_f32(*disk_file, "CMI");
    ASSERT_TRUE(on_disk) << to_string(on_disk.error());
    ASSERT_EQ(from_memory->values.size(), on_disk->values.size());
    // Values read from memory and from disk match bit for bit.
    EXPECT_EQ(std::memcmp(from_memory->values.data(), on_disk->values.data(),
                          on_disk->values.size() * sizeof(on_disk->values[0])),
              0);
  }
  // Closing the file at the end of the block drops its share, leaving only this test's.
  EXPECT_EQ(held.use_count(), 1) << "let go with the file";
  held.reset();
  EXPECT_EQ(abi::file_held_in_memory(path), nullptr);
}

}  // namespace
}  // namespace velmora_satellite
