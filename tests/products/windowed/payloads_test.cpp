// The decode-cache payloads of the hourly inputs: exact byte layout and length, the round trip,
// and the payloads that must not decode (a bad tag, a snapshot without any grid, a truncated
// payload, a record count beyond the input).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velmora_products/windowed/payloads.hpp"
#include "velmora_volumes/decode_cache.hpp"

namespace {

using namespace velmora_products::windowed;
using velmora_volumes::decode_record_bytes;
using velmora_volumes::encode_record_bytes;

// Little-endian bytes of a value.
template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// The layout is a u64 record count, then for each record a u16 window length, a u64 value count
// and that many doubles. The size works out to 8 + (2+8+2·8) + (2+8+8) = 44 bytes.
TEST(WindowedPayloads, RecordListLayoutIsCountThenWindowCountValues) {
  const HrrrApcpDecode apcp{{{1, {0.5, -2.0}}, {6, {1e300}}}};
  std::vector<std::uint8_t> expected;
  put<std::uint64_t>(expected, 2);
  put<std::uint16_t>(expected, 1);
  put<std::uint64_t>(expected, 2);
  put<double>(expected, 0.5);
  put<double>(expected, -2.0);
  put<std::uint16_t>(expected, 6);
  put<std::uint64_t>(expected, 1);
  put<double>(expected, 1e300);
  EXPECT_EQ(encode_record_bytes(apcp), expected);
  EXPECT_EQ(encoded_size(apcp), 8u + (10 + 16) + (10 + 8));
  HrrrApcpDecode back;
  ASSERT_TRUE(decode_record_bytes(expected, back));
  EXPECT_EQ(back, apcp);
}

// All three record-list payloads encode the same list to the same bytes. An empty list is only its
// 8-byte count of zero.
TEST(WindowedPayloads, EveryRecordListPayloadSharesTheLayout) {
  const std::vector<WindowedFieldRecord> records = {{1, {1.0, 2.0, 3.0}}};
  const auto a = encode_record_bytes(HrrrApcpDecode{records});
  EXPECT_EQ(encode_record_bytes(HrrrUhDecode{records}), a);
  EXPECT_EQ(encode_record_bytes(HrrrWind10mMaxDecode{records}), a);
  EXPECT_EQ(a.size(), 8u + 10 + 24);
  EXPECT_EQ(encode_record_bytes(HrrrApcpDecode{}).size(), 8u);
}

// The snapshot is three slots, each a tag byte (0 absent, 1 present), and a present slot is
// followed by a u64 count and its doubles. Here relative humidity is the middle slot, giving 1 +
// (9+16) + 1 = 27 bytes.
TEST(WindowedPayloads, SnapshotLayoutIsThreeTaggedArrays) {
  HrrrSurfaceSnapshotDecode snap;
  snap.relative_humidity_2m = std::vector<double>{55.0, 60.0};
  std::vector<std::uint8_t> expected;
  put<std::uint8_t>(expected, 0);
  put<std::uint8_t>(expected, 1);
  put<std::uint64_t>(expected, 2);
  put<double>(expected, 55.0);
  put<double>(expected, 60.0);
  put<std::uint8_t>(expected, 0);
  EXPECT_EQ(encode_record_bytes(snap), expected);
  EXPECT_EQ(encoded_size(snap), 1u + (9 + 16) + 1);
  HrrrSurfaceSnapshotDecode back;
  ASSERT_TRUE(decode_record_bytes(expected, back));
  EXPECT_EQ(back, snap);
}

struct BadPayload {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// A tag other than 0 or 1, a snapshot with all three slots absent, a slot that promises 3 values
// but carries 1, and an empty payload must each fail to decode.
TEST(WindowedPayloads, MalformedPayloadsDoNotDecode) {
  std::vector<std::uint8_t> tag_two = {2};
  std::vector<std::uint8_t> all_absent = {0, 0, 0};
  std::vector<std::uint8_t> truncated_snapshot = {1};
  put<std::uint64_t>(truncated_snapshot, 3);
  put<double>(truncated_snapshot, 1.0);
  const std::vector<BadPayload> snapshots = {
      {"tag 2", tag_two}, {"all absent", all_absent}, {"truncated", truncated_snapshot}, {"empty", {}}};
  for (const auto& c : snapshots) {
    SCOPED_TRACE(c.name);
    HrrrSurfaceSnapshotDecode out;
    EXPECT_FALSE(decode_record_bytes(c.bytes, out));
  }

  // A record count of 2^64 − 1 with no bytes after it, and a record that promises 4 values but
  // carries only 1.
  std::vector<std::uint8_t> huge_count;
  put<std::uint64_t>(huge_count, ~std::uint64_t{0});
  std::vector<std::uint8_t> short_values;
  put<std::uint64_t>(short_values, 1);
  put<std::uint16_t>(short_values, 1);
  put<std::uint64_t>(short_values, 4);
  put<double>(short_values, 1.0);
  const std::vector<BadPayload> lists = {
      {"three bytes", {1, 2, 3}}, {"huge record count", huge_count}, {"values cut short", short_values}};
  for (const auto& c : lists) {
    SCOPED_TRACE(c.name);
    HrrrApcpDecode out;
    EXPECT_FALSE(decode_record_bytes(c.bytes, out));
  }
}

}  // namespace
