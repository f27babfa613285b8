// .idx inventories: parsing rules, pattern selection and byte ranges, checked against ecCodes'
// message offsets on real GRIB2 files with matching inventories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "trevan_core/idx.hpp"
#include "wrapped_inventory.hpp"

using namespace trevan_core;
namespace fs = std::filesystem;

// Skipped lines: empty, whitespace-only, a non-numeric offset ("abc") and a line with only five
// fields; the CRLF line is kept with its '\r' dropped, and the last line is read though no newline
// follows it.
TEST(ParseIdx, SkipsBlankAndMalformedLinesAndReadsFinalLineWithoutFeed) {
  const std::string text =
      "\n   \n7:abc:d=2024010100:TMP:surface:anl:\n7:100:d=2024010100:TMP:surface\n"
      "7:100:d=2024010100:TMP:surface:anl\r\n8:200:2024010100:UGRD:10 m above ground:anl:";
  const auto e = parse_idx(text);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].message_number, 7u);
  EXPECT_EQ(e[0].byte_offset, 100u);
  EXPECT_EQ(e[0].date, "2024010100");
  EXPECT_EQ(e[0].forecast, "anl");
  // Without the "d=" prefix the date field is kept exactly as written.
  EXPECT_EQ(e[1].date, "2024010100");  // no "d=": unchanged
  EXPECT_EQ(e[1].level, "10 m above ground");
}

// Sub-messages 12.1 and 12.2 share offset 4000; both get message number 12, and both ranges end at
// 4999, before the next larger offset (5000), not at the sibling line.
TEST(ParseIdx, SubMessagesShareOffsetAndRange) {
  const auto e = parse_idx(
      "11:3000:d=2024010100:TMP:10 m above ground:anl:\n"
      "12.1:4000:d=2024010100:UGRD:10 m above ground:anl:\n"
      "12.2:4000:d=2024010100:VGRD:10 m above ground:anl:\n"
      "13:5000:d=2024010100:TMP:surface:anl:\n");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].message_number, 12u);
  EXPECT_EQ(e[2].message_number, 12u);
  const auto u = byte_ranges(e, find_entries(e, "UGRD:10 m above ground"));
  const auto v = byte_ranges(e, find_entries(e, "VGRD:10 m above ground"));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u, v);
  EXPECT_EQ(u[0], (ByteRange{4000, 4999}));
}

// One parse case: the sixth field, an optional seventh field (empty for none) and the statistic,
// hour range and ensemble member expected from them.
struct FieldCase {
  const char* forecast;
  const char* seventh;
  std::optional<std::string> statistic;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> hours;
  std::optional<std::uint32_t> member;
};

// The cases show the forms: "hour" forms give a statistic but no hour range, "hr" forms give both,
// "ave" is not a statistic, "Min" is read case-insensitively, and ENS=+2 and ENS=-2 both give
// member 2.
TEST(ParseIdx, ForecastStatisticHourRangeAndMember) {
  const std::vector<FieldCase> cases = {
      {"0-1 hour acc fcst", "", "acc", std::nullopt, std::nullopt},
      {"5-6 hour max fcst", "", "max", std::nullopt, std::nullopt},
      {"6 hour fcst", "", std::nullopt, std::nullopt, std::nullopt},
      {"0-6 hour ave fcst", "", std::nullopt, std::nullopt, std::nullopt},
      {"0-6 hr acc fcst", "", "acc", std::make_pair(0u, 6u), std::nullopt},
      {"3-6 hr Min", "", "min", std::make_pair(3u, 6u), std::nullopt},
      {"anl", "ENS=+2", std::nullopt, std::nullopt, 2u},
      {"anl", "ENS=-2:", std::nullopt, std::nullopt, 2u},
      {"anl", "ENS=low-res ctl", std::nullopt, std::nullopt, std::nullopt},
      {"anl", "prob >2.5", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string line = std::string("1:0:d=2024010100:APCP:surface:") + c.forecast;
    // `*c.seventh` tests the first character, so an empty seventh string adds no field.
    if (*c.seventh) line += std::string(":") + c.seventh;
    const auto e = parse_idx(line);
    ASSERT_EQ(e.size(), 1u) << line;
    EXPECT_EQ(e[0].statistic, c.statistic) << line;
    EXPECT_EQ(e[0].hour_range, c.hours) << line;
    EXPECT_EQ(e[0].ensemble_member, c.member) << line;
  }
}

// Matching is case-sensitive and by substring of the variable and level: "HGT:50 mb" also hits
// "150 mb", "TMP" and "TMP:" hit both TMP lines, and '|' is not an alternation.
TEST(FindEntries, PatternRules) {
  const auto e = parse_idx(
      "1:0:d=x:TMP:2 m above ground:anl:\n2:10:d=x:HGT:50 mb:anl:\n3:20:d=x:HGT:150 mb:anl:\n"
      "4:30:d=x:HGT:500 mb:anl:\n5:40:d=x:TMP:surface:anl:\n");
  EXPECT_EQ(find_entries(e, "TMP:2 m above ground").size(), 1u);
  EXPECT_EQ(find_entries(e, "tmp:2 m above ground").size(), 0u);
  EXPECT_EQ(find_entries(e, "HGT:50 mb").size(), 2u);  // "50 mb" and "150 mb"
  EXPECT_EQ(find_entries(e, "TMP").size(), 2u);
  EXPECT_EQ(find_entries(e, "TMP:").size(), 2u);
  EXPECT_EQ(find_entries(e, "TMP|HGT").size(), 0u);
}

// Each range ends one byte before the next larger offset in the inventory; the entry with the
// largest offset is left open-ended.
TEST(ByteRanges, EndsAtTheNextLargerOffset) {
  auto e = parse_idx("1:0:d=x:A:l:anl:\n2:1000:d=x:B:l:anl:\n3:2500:d=x:C:l:anl:\n");
  const auto r = byte_ranges(e, {e[0], e[1], e[2]});
  EXPECT_EQ(r, (std::vector<ByteRange>{{0, 999}, {1000, 2499}, {2500, kOpenEnd}}));
  // Offsets of 2^32 and more are taken as written, so this one stays out of order: the end of
  // the first entry is the smallest greater offset (5000000000), not the next line's.
  auto d = parse_idx("1:0:d=x:A:l:anl:\n2:6000000000:d=x:B:l:anl:\n3:5000000000:d=x:C:l:anl:\n");
  EXPECT_EQ(byte_ranges(d, {d[0], d[1], d[2]}),
            (std::vector<ByteRange>{{0, 4999999999}, {6000000000, kOpenEnd}, {5000000000, 5999999999}}));
  // An inventory whose offsets decrease is refused for ranged downloads.
  EXPECT_FALSE(inventory_usable_for_ranges(d, std::nullopt));
}

// Offsets of 32-bit writers: a negative offset is read modulo 2^32, and every offset below 2^32
// becomes the smallest value congruent to it that is not below the previous one.
struct UnwrapCase {
  std::uint64_t raw, previous, expected;
};

TEST(WrappedOffsets, UnwrapTable) {
  constexpr std::uint64_t W = std::uint64_t{1} << 32;
  // Worked case: 823283 is below 4289436010, and 823283 + 2^32 = 4295790579 is the smallest
  // congruent value not below it. With previous W + 1000, raw 500 needs two blocks: 2W + 500.
  const std::vector<UnwrapCase> cases = {
      {1000, 0, 1000},                               // ascending: unchanged
      {1000, 1000, 1000},                            // shared offset (sub-messages)
      {2150099142, 2139356990, 2150099142},          // 2^31 and beyond, written unsigned
      {823283, 4289436010, W + 823283},              // past 4 GiB: the next block
      {2150684077, W + 2139998106, W + 2150684077},  // RRFS second wrap, as read
      {500, W + 1000, 2 * W + 500},
      {5000000000, 6000000000, 5000000000},  // 64-bit values are never moved
      {7, UINT64_MAX - 3, 7},                // nothing fits: left as is
  };
  for (const auto& c : cases)
    EXPECT_EQ(unwrap_offset(c.raw, c.previous), c.expected) << c.raw << " after " << c.previous;
}

TEST(WrappedOffsets, NegativeOffsetsAreReadAndUnwrappedInLineOrder) {
  const auto e = parse_idx(
      "1:2139356990:d=x:HGT:425 mb:anl:\n"
      "2:-2144868154:d=x:TMP:425 mb:anl:\n"
      "3:-5531286:d=x:DZDT:900 mb:anl:\n"
      "4:abc:d=x:SKIP:900 mb:anl:\n"
      "5:-2147483649:d=x:SKIP:900 mb:anl:\n"  // not a 32-bit value: skipped like any unreadable offset
      "6:823283:d=x:UGRD:900 mb:anl:\n"
      "6.1:823283:d=x:VGRD:900 mb:anl:\n"
      "7:2139998106:d=x:UGRD:914 m:anl:\n"
      "8:-2144283219:d=x:VGRD:914 m:anl:\n"
      "9:-0:d=x:ZERO:surface:anl:\n");
  constexpr std::uint64_t W = std::uint64_t{1} << 32;
  std::vector<std::uint64_t> offsets;
  for (const auto& x : e) offsets.push_back(x.byte_offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{2139356990, W - 2144868154, W - 5531286, W + 823283, W + 823283,
                                                 W + 2139998106, 2 * W - 2144283219, 2 * W}));
  // With no known length the unwrapped offsets pass; a length must exceed every offset, so 2W + 1
  // passes while 2W (an offset at the end) and W + 5 fail.
  EXPECT_TRUE(inventory_usable_for_ranges(e, std::nullopt));
  EXPECT_TRUE(inventory_usable_for_ranges(e, 2 * W + 1));
  EXPECT_FALSE(inventory_usable_for_ranges(e, 2 * W));  // an offset at the file's end
  EXPECT_FALSE(inventory_usable_for_ranges(e, W + 5));
  EXPECT_TRUE(inventory_reaches_wrap_zone(e));
  // Sub-messages sharing an unwrapped offset keep sharing one range.
  const auto u = byte_ranges(e, find_entries(e, "UGRD:900 mb"));
  EXPECT_EQ(u, byte_ranges(e, find_entries(e, "VGRD:900 mb")));
  EXPECT_EQ(u[0], (ByteRange{W + 823283, W + 2139998105}));
}

// One inventory with an optional file length, the expected answer of the usability check and
// whether the offsets reach past 2^32.
struct UsableCase {
  const char* name;
  const char* inventory;
  std::optional<std::uint64_t> length;
  bool usable;
  bool wrap_zone;
};

TEST(WrappedOffsets, InventoriesUsableForRanges) {
  const std::vector<UsableCase> cases = {
      {"ascending, length unknown", "1:0:d=x:A:l:a:\n2:100:d=x:B:l:a:\n", std::nullopt, true, false},
      {"ascending within the file", "1:0:d=x:A:l:a:\n2:100:d=x:B:l:a:\n", 101, true, false},
      {"last offset at the file's end", "1:0:d=x:A:l:a:\n2:100:d=x:B:l:a:\n", 100, false, false},
      {"small file, offsets out of order (unwrapped past 4 GiB)",
       "1:0:d=x:A:l:a:\n2:1000:d=x:B:l:a:\n3:500:d=x:C:l:a:\n", 2000, false, true},
      {"64-bit offsets decreasing", "1:0:d=x:A:l:a:\n2:6000000000:d=x:B:l:a:\n3:5000000000:d=x:C:l:a:\n", std::nullopt,
       false, true},
      {"wrapped offsets past a short file", "1:0:d=x:A:l:a:\n2:-2000000000:d=x:B:l:a:\n", 281650, false, true},
      {"offset of 3e9 written unsigned, short file", "1:0:d=x:A:l:a:\n2:3000000000:d=x:B:l:a:\n", 281650, false, true},
      {"empty inventory", "", 0, true, false},
  };
  for (const auto& c : cases) {
    const auto e = parse_idx(c.inventory);
    EXPECT_EQ(inventory_usable_for_ranges(e, c.length), c.usable) << c.name;
    EXPECT_EQ(inventory_reaches_wrap_zone(e), c.wrap_zone) << c.name;
  }
}

// The RRFS inventory as published (389 negative offsets, two wraps) against a sparse file of
// 7.3 GB holding a distinct real message at every listed offset: the ranges of messages on both
// sides of each wrap and past 4 GiB slice exactly those messages.
TEST(WrappedOffsets, RrfsInventorySlicesTheListedMessagesOutOfAFileBeyond4GiB) {
  const fs::path dir = velmora_test::temp_dir("wrapped");
  const fs::path file = dir / "rrfs.prslev.grib2";
  // The helper writes a sparse file with a message at each listed offset and returns those offsets
  // in line order.
  const auto expected_offsets = velmora_test::write_sparse_rrfs_file(file);
  const auto entries = parse_idx(velmora_test::read_text(velmora_test::kRrfsInventory));
  ASSERT_EQ(entries.size(), 1078u);
  ASSERT_EQ(expected_offsets.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    ASSERT_EQ(entries[i].byte_offset, expected_offsets[i]) << "line " << i + 1;
  const std::uint64_t length = fs::file_size(file);
  EXPECT_GT(length, std::uint64_t{1} << 32);
  // Every written message is 188 bytes, so the file ends 188 bytes after the last offset.
  EXPECT_EQ(length, expected_offsets.back() + 188);
  EXPECT_TRUE(inventory_usable_for_ranges(entries, length));
  EXPECT_TRUE(inventory_reaches_wrap_zone(entries));

  // Entries are gathered pattern by pattern, in the order of kRrfsWrapPatterns.
  std::vector<std::reference_wrapper<const IdxEntry>> chosen;
  for (const auto& p : velmora_test::kRrfsWrapPatterns)
    for (const IdxEntry& e : find_entries(entries, p)) chosen.emplace_back(e);
  std::vector<std::uint32_t> numbers;
  for (const IdxEntry& e : chosen) numbers.push_back(e.message_number);
  ASSERT_EQ(numbers, velmora_test::kRrfsWrapMessages);
  const auto ranges = byte_ranges(entries, chosen);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> sliced;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    // Message number n is taken to sit on line n, so numbers[k] - 1 indexes the expected offsets.
    const std::size_t line = numbers[k] - 1;
    EXPECT_EQ(ranges[k].first, expected_offsets[line]);
    EXPECT_EQ(ranges[k].last, line + 1 < expected_offsets.size() ? expected_offsets[line + 1] - 1 : kOpenEnd);
    // An open-ended range is read to the file's last byte.
    const std::uint64_t last = ranges[k].open_ended() ? length - 1 : ranges[k].last;
    std::vector<std::uint8_t> piece(last - ranges[k].first + 1);
    in.seekg(static_cast<std::streamoff>(ranges[k].first));
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    ASSERT_TRUE(in) << "line " << numbers[k];
    // One whole message, then only the hole up to the next listed message.
    ASSERT_GE(piece.size(), 188u);
    // Each slice starts with the GRIB marker and carries "7777" at bytes 184 to 187, one whole
    // 188-byte message.
    EXPECT_EQ(std::string(piece.begin(), piece.begin() + 4), "GRIB");
    EXPECT_EQ(std::string(piece.begin() + 184, piece.begin() + 188), "7777");
    EXPECT_TRUE(std::all_of(piece.begin() + 188, piece.end(), [](std::uint8_t b) { return b == 0; }));
    // Only the message bytes are kept; the zero-filled hole after each is dropped.
    sliced.insert(sliced.end(), piece.begin(), piece.begin() + 188);
  }
  const fs::path out = dir / "sliced.grib2";
  velmora_test::write_file(out, sliced);
  fs::remove(file);
  // ecCodes reads the slices' messages: those written at the selected lines, in that order.
  const auto steps = velmora_test::run_python(
      "import eccodes, sys\n"
      "f = open(sys.argv[1], 'rb'); out = []\n"
      "while True:\n"
      "    h = eccodes.codes_grib_new_from_file(f)\n"
      "    if h is None: break\n"
      "    out.append(str(eccodes.codes_get(h, 'forecastTime'))); eccodes.codes_release(h)\n"
      "print(' '.join(out))\n",
      {out.string()});
  EXPECT_EQ(steps, "368 369 661 662 982 983 1078\n");
  fs::remove_all(dir);
}

// Ranges are sorted by start; touching or overlapping closed ranges merge, gaps stay, an
// open-ended range absorbs a closed range ending just before it, and two open-ended ranges are
// never merged.
TEST(MergeRanges, TouchingMergeGapsStayOpenEndNeverExtended) {
  EXPECT_EQ(merge_byte_ranges({{100, 199}, {0, 99}, {300, 399}}), (std::vector<ByteRange>{{0, 199}, {300, 399}}));
  EXPECT_EQ(merge_byte_ranges({{0, 99}, {50, 80}}), (std::vector<ByteRange>{{0, 99}}));
  EXPECT_EQ(merge_byte_ranges({{500, kOpenEnd}, {500, kOpenEnd}}),
            (std::vector<ByteRange>{{500, kOpenEnd}, {500, kOpenEnd}}));
  EXPECT_EQ(merge_byte_ranges({{0, 499}, {500, kOpenEnd}}), (std::vector<ByteRange>{{0, kOpenEnd}}));
}

// Real inventories against ecCodes' own view of the files.
struct RealIdx {
  const char* grib;
};

// Runs the offset and slicing check once for each real wave file listed below.
class RealInventories : public ::testing::TestWithParam<RealIdx> {};

TEST_P(RealInventories, OffsetsMatchEccodesAndSlicesParseToSelectedMessages) {
  const fs::path grib = fs::path(VELMORA_SHARED_DATA) / GetParam().grib;
  const fs::path idx = grib.string() + ".idx";
  std::ifstream in(idx);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto entries = parse_idx(text);
  // Both wave inventories list 19 messages.
  ASSERT_EQ(entries.size(), 19u);

  // ecCodes: offset and shortName of every message.
  const auto listing = velmora_test::run_python(
      "import eccodes,sys\n"
      "f=open(sys.argv[1],'rb')\n"
      "while True:\n"
      "  h=eccodes.codes_grib_new_from_file(f)\n"
      "  if h is None: break\n"
      "  print(int(eccodes.codes_get(h,'offset')), int(eccodes.codes_get(h,'totalLength')))\n"
      "  eccodes.codes_release(h)\n",
      {grib.string()});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> msgs;
  std::istringstream ls(listing);
  std::uint64_t off, len;
  while (ls >> off >> len) msgs.emplace_back(off, len);
  ASSERT_EQ(msgs.size(), entries.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(entries[i].byte_offset, msgs[i].first);
  const auto all_ranges = byte_ranges(entries, {entries.begin(), entries.end()});
  // Every closed range spans exactly its message's total length; the last range is open-ended and
  // is skipped.
  for (std::size_t i = 0; i + 1 < msgs.size(); ++i)
    EXPECT_EQ(all_ranges[i].last + 1 - all_ranges[i].first, msgs[i].second);

  // Select UGRD, VGRD and the last message; slice and parse.
  std::vector<std::reference_wrapper<const IdxEntry>> chosen;
  // Two patterns plus the final entry; ecCodes below counts these as messages 3, 4 and 19.
  for (const char* p : {"UGRD:surface", "VGRD:surface"})
    for (auto& r : find_entries(entries, p)) chosen.push_back(r);
  chosen.push_back(entries.back());
  // Ranges are merged before slicing, so adjacent chosen messages come out as one piece.
  const auto ranges = merge_byte_ranges(byte_ranges(entries, chosen));
  const auto bytes = velmora_test::read_file(grib);
  std::vector<std::uint8_t> sliced;
  for (const auto& r : ranges) {
    // An open-ended range is cut at the file's last byte.
    const std::uint64_t last = r.open_ended() ? bytes.size() - 1 : r.last;
    sliced.insert(sliced.end(), bytes.begin() + static_cast<long>(r.first),
                  bytes.begin() + static_cast<long>(last) + 1);
  }
  const fs::path out = velmora_test::temp_dir("idx") / "sliced.grib2";
  velmora_test::write_file(out, sliced);
  const auto names = velmora_test::run_python(
      "import eccodes,sys\n"
      "f=open(sys.argv[1],'rb')\n"
      "while True:\n"
      "  h=eccodes.codes_grib_new_from_file(f)\n"
      "  if h is None: break\n"
      "  print(eccodes.codes_get(h,'shortName'))\n"
      "  eccodes.codes_release(h)\n",
      {out.string()});
  // The reference names come from messages 3, 4 and 19 of the original file, joined one per line.
  const auto expected = velmora_test::run_python(
      "import eccodes,sys\n"
      "f=open(sys.argv[1],'rb'); n=0; out=[]\n"
      "while True:\n"
      "  h=eccodes.codes_grib_new_from_file(f)\n"
      "  if h is None: break\n"
      "  n+=1\n"
      "  if n in (3,4,19): out.append(eccodes.codes_get(h,'shortName'))\n"
      "  eccodes.codes_release(h)\n"
      "print('\\n'.join(out))\n",
      {grib.string()});
  EXPECT_EQ(names, expected);
  // Exactly three messages were parsed from the slices.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 3);
  fs::remove_all(out.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Wave, RealInventories,
                         ::testing::Values(RealIdx{"grib2/nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2"},
                                           RealIdx{"grib2/gribberish/gfswave.t18z.atlocn.0p16.f001.grib2"}));

TEST(RealInventories, RapSharedOffsetSubMessagesCoverWholeMessage) {
  const fs::path idx = fs::path(VELMORA_SHARED_DATA) / "idx/rap.t00z.awp130pgrbf00.grib2.idx";
  std::ifstream in(idx);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto e = parse_idx(text);
  // 355 entries; UGRD and VGRD at 100 mb are sub-messages of message 12 and share one range.
  ASSERT_EQ(e.size(), 355u);
  const auto u = find_entries(e, "UGRD:100 mb");
  const auto v = find_entries(e, "VGRD:100 mb");
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(u[0].get().message_number, 12u);
  EXPECT_EQ(byte_ranges(e, u), byte_ranges(e, v));
  EXPECT_EQ(byte_ranges(e, u)[0], (ByteRange{734576, 802203}));
  // Both patterns select one message: merged into one span.
  auto both = byte_ranges(e, {u[0], v[0]});
  // Two identical ranges merge into one span.
  EXPECT_EQ(merge_byte_ranges(both).size(), 1u);
  EXPECT_TRUE(byte_ranges(e, {e.back()})[0].open_ended());
}

namespace {

// Every line of the other real inventories, read independently by a short Python reading of the
// same rules: number, offset, variable, level and the named statistic. The RRFS inventory carries
// offsets written as negative numbers (its writer keeps offsets in 32 bits): every line is read,
// its offset unwrapped modulo 2^32 so that the offsets keep increasing.
TEST(RealInventories, EveryLineOfTheHrrrAndRrfsInventories) {
  // Each inventory is also read by a short Python reading: strip each line, need at least six
  // fields, keep the number before '.', accept negative offsets down to -2^31 taken mod 2^32, lift
  // a smaller offset below 2^32 by whole blocks of 2^32, and take acc, avg, max or min from the
  // forecast field.
  for (const char* name : {"idx/hrrr.t00z.wrfsfcf00.grib2.idx", "idx/ref_rrfs.t18z.prslev.f000.grib2.inv",
                           "idx/ref_fv3lam.t00z.prslev.f000.grib2.inv"}) {
    const fs::path path = fs::path(VELMORA_SHARED_DATA) / name;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> ours;
    for (const auto& e : parse_idx(text))
      ours.push_back(std::to_string(e.message_number) + "|" + std::to_string(e.byte_offset) + "|" + e.variable + "|" +
                     e.level + "|" + e.statistic.value_or("-"));
    const auto peer_text = velmora_test::run_python(
        "import sys\n"
        "def u(t, bits):\n"
        "  t = t[1:] if t.startswith('+') else t\n"
        "  return int(t) if t.isascii() and t.isdigit() and int(t) < 2**bits else None\n"
        "def off_of(t):\n"
        "  if t.startswith('-'):\n"
        "    v = u(t[1:], 32)\n"
        "    return None if v is None or v > 2**31 else (-v) % 2**32\n"
        "  return u(t, 64)\n"
        "prev = 0\n"
        "for line in open(sys.argv[1]).read().split('\\n'):\n"
        "  line = line.strip()\n"
        "  f = line.split(':', 6)\n"
        "  if len(f) < 6: continue\n"
        "  n, off = u(f[0].split('.')[0], 32), off_of(f[1])\n"
        "  if n is None or off is None: continue\n"
        "  if off < prev and off < 2**32:\n"
        "    off += (prev - off + 2**32 - 1) // 2**32 * 2**32\n"
        "  prev = off\n"
        "  fc = f[5].lower(); st = '-'\n"
        "  for w in ('acc', 'avg', 'max', 'min'):\n"
        "    if ' ' + w + ' ' in fc or fc.endswith(' ' + w): st = w; break\n"
        "  print(n, off, f[3], f[4], st, sep='|')\n",
        {path.string()});
    std::vector<std::string> peer;
    std::istringstream lines(peer_text);
    for (std::string l; std::getline(lines, l);) peer.push_back(l);
    ASSERT_EQ(ours.size(), peer.size()) << name;
    // In the RRFS file every newline-ended line becomes an entry, including the negative offsets,
    // and the last reaches 7279265361, past 2^32.
    if (std::string(name).find("ref_rrfs") != std::string::npos) {
      EXPECT_NE(text.find(":-2144283219:"), std::string::npos);
      EXPECT_EQ(ours.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
      EXPECT_EQ(ours.back(), "1078|7279265361|WTMP|surface|-");
    }
    // Each inventory must give more than 100 entries, so an empty or truncated read cannot pass
    // the entry-by-entry comparison.
    EXPECT_GT(ours.size(), 100u) << name;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i], peer[i]) << name << " entry " << i;
    }
  }
}

}  // namespace
