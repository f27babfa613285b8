// Parser of GRIB2 messages: scanning, sections, templates, and the exact error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "grib_builder.hpp"
#include "kelvor/message.hpp"

using namespace kelvor;
using namespace kelvor_test;

// The readers take a byte vector and a zero-based offset. A read that would pass the end reports
// the reader's name, the offset and the buffer length, here 5, instead of reading past it.
TEST(GribReaders, ReadersNameOffsetAndLength) {
  const std::vector<std::uint8_t> b = {0x80, 0x00, 0x00, 0x05, 1};
  // The signed reader treats the top bit as a sign and the other 31 bits as magnitude, so
  // 0x80000005 gives -5, not the two's complement value.
  EXPECT_EQ(*read_signed_u32(b, 0), -5);
  const std::vector<std::uint8_t> one = {0x80, 0, 0, 1};
  EXPECT_EQ(*read_signed_u32(one, 0), -1);
  // read_u8 fails at offset 5, the length itself; read_u16 at 4 needs octets 4 and 5, read_u32 at
  // 2 needs 2 to 5, and read_u64 needs 8 octets of the 5.
  EXPECT_EQ(to_string(read_u8(b, 5).error()), "Parse error: read_u8: offset 5 out of range (len=5)");
  EXPECT_EQ(to_string(read_u16(b, 4).error()), "Parse error: read_u16: offset 4 out of range (len=5)");
  EXPECT_EQ(to_string(read_u32(b, 2).error()), "Parse error: read_u32: offset 2 out of range (len=5)");
  EXPECT_EQ(to_string(read_u64(b, 0).error()), "Parse error: read_u64: offset 0 out of range (len=5)");
  // The unsigned reader is big-endian and keeps the top bit as value: 0x80 then 0x00 gives 0x8000.
  EXPECT_EQ(*read_u16(b, 0), 0x8000);
}

// The factor octet is sign and magnitude like the signed reader. A positive factor divides by ten
// to its power, so 85000 / 10^2 = 850, and a negative one multiplies, so 0x82 on 3 gives 300.
TEST(GribReaders, ScaleFactorsAreSignAndMagnitude) {
  struct Case {
    std::uint8_t factor;
    std::uint32_t value;
    double expected;
  };
  const Case cases[] = {
      {2, 85000, 850.0},                     // ordinary positive factor
      {0, 7, 7.0},       {0x81, 10, 100.0},  // 0x81 is -1: value times ten
      {0x82, 3, 300.0},  {0xFF, 10, 10.0},   // missing factor: value unscaled
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(scaled_value(c.factor, c.value), c.expected) << int(c.factor);
}

// Buffers with no message marker are not an error: ten zero octets and a hundred 'x' octets both
// succeed with an empty message list.
TEST(GribParser, EmptyAndJunkBuffers) {
  EXPECT_TRUE(Grib2File::from_bytes(std::vector<std::uint8_t>(10, 0))->messages.empty());
  EXPECT_TRUE(Grib2File::from_bytes(std::vector<std::uint8_t>(100, 'x'))->messages.empty());
}

// The scan looks for the marker anywhere, so four junk octets before the first copy and five
// between the copies are passed over and both are read.
TEST(GribParser, JunkBetweenMessagesIsSkipped) {
  MessageBuilder mb;
  const auto one = mb.simple_latlon_message({1, 2, 3, 4}, 2, 2);
  std::vector<std::uint8_t> buf = {'j', 'u', 'n', 'k'};
  buf.insert(buf.end(), one.begin(), one.end());
  buf.insert(buf.end(), {'x', 'y', 'z', 'z', 'y'});
  buf.insert(buf.end(), one.begin(), one.end());
  auto f = Grib2File::from_bytes(buf);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->messages.size(), 2u);
}

TEST(GribParser, EditionOneFailsTheCall) {
  MessageBuilder mb;
  auto msg = mb.simple_latlon_message({1, 2, 3, 4}, 2, 2);
  auto buf = msg;
  auto second = msg;
  // Index 7 is octet 8 of the indicator section, the edition. A bad edition in the second message
  // fails the whole call although the first is sound, so no partial list comes back.
  second[7] = 1;
  buf.insert(buf.end(), second.begin(), second.end());
  auto f = Grib2File::from_bytes(buf);
  ASSERT_FALSE(f);
  EXPECT_EQ(to_string(f.error()), "Parse error: Unsupported GRIB edition: 1");
}

TEST(GribParser, MessageBeyondFile) {
  MessageBuilder mb;
  auto msg = mb.simple_latlon_message({1, 2, 3, 4}, 2, 2);
  // The declared total length still counts the ten dropped octets, so the reported end is the
  // uncut size; for a 100-octet message the text would read msg_end=100, file_len=90.
  msg.resize(msg.size() - 10);
  auto f = Grib2File::from_bytes(msg);
  ASSERT_FALSE(f);
  EXPECT_EQ(to_string(f.error()), "Parse error: Message extends beyond file: msg_end=" +
                                      std::to_string(msg.size() + 10) + ", file_len=" + std::to_string(msg.size()));
}

TEST(GribParser, MessageEndPastTwoToTheSixtyFour) {
  // Four octets of junk, then a declared length of 2^64 - 1: the end is 2^64 + 3.
  std::vector<std::uint8_t> buf = {'j', 'u', 'n', 'k', 'G', 'R', 'I', 'B', 0, 0, 0, 2};
  // Indices 12 to 19 are the eight-octet total length, all ones. With the message at offset 4, the
  // expected text shows 4 + (2^64 - 1) in full rather than wrapped to 3, which would lie inside
  // the 40-octet buffer.
  buf.insert(buf.end(), 8, 0xFF);
  buf.resize(40, 0);
  auto f = Grib2File::from_bytes(buf);
  ASSERT_FALSE(f);
  EXPECT_EQ(to_string(f.error()),
            "Parse error: Message extends beyond file: msg_end=18446744073709551619, file_len=40");
}

TEST(GribParser, InvalidSectionLength) {
  MessageBuilder mb;
  mb.section(4, std::vector<std::uint8_t>(30, 0));
  auto msg = mb.finish();
  // Corrupt the section 4 length to 4.
  const std::size_t at = 16 + 21;  // after section 0 and section 1 (21 octets)
  // These four octets are the big-endian section length. A value of 4 cannot cover the length and
  // number octets, and the error names the section and the offset where it starts.
  msg[at] = 0;
  msg[at + 1] = 0;
  msg[at + 2] = 0;
  msg[at + 3] = 4;
  auto f = Grib2File::from_bytes(msg);
  ASSERT_FALSE(f);
  EXPECT_EQ(to_string(f.error()), "Parse error: Invalid section 4 length: 4 at offset 37");
}

// An indicator declaring a total length of zero: the scan must move past it rather than re-read
// the same offset, and it ends with no messages and no error.
TEST(GribParser, ZeroTotalLengthMakesProgress) {
  std::vector<std::uint8_t> buf = {'G', 'R', 'I', 'B', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'x', 'x', 'x'};
  auto f = Grib2File::from_bytes(buf);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->messages.empty());
}

TEST(GribParser, DatesAndTimes) {
  struct Case {
    std::uint16_t y;
    std::uint8_t mo, d, h, mi, s;
    const char* error;
  };
  // 2024 and 2000 are leap years, but 1900 is not, since a century year must divide by 400; second
  // 60 and hour 24 are refused, and the texts print numbers unpadded.
  const Case cases[] = {
      {2024, 2, 29, 12, 0, 0, nullptr},
      {2024, 13, 1, 0, 0, 0, "Parse error: Invalid date: 2024-13-1"},
      {2023, 2, 30, 0, 0, 0, "Parse error: Invalid date: 2023-2-30"},
      {1900, 2, 29, 0, 0, 0, "Parse error: Invalid date: 1900-2-29"},
      {2000, 2, 29, 0, 0, 0, nullptr},
      {2024, 1, 1, 0, 0, 60, "Parse error: Invalid time: 0:0:60"},
      {2024, 1, 1, 24, 0, 0, "Parse error: Invalid time: 24:0:0"},
  };
  for (const auto& c : cases) {
    MessageBuilder mb;
    mb.reference = {c.y, c.mo, c.d, c.h, c.mi, c.s};
    auto f = Grib2File::from_bytes(mb.simple_latlon_message({1, 2}, 2, 1));
    if (c.error) {
      ASSERT_FALSE(f);
      EXPECT_EQ(to_string(f.error()), c.error);
    } else {
      ASSERT_TRUE(f) << to_string(f.error());
      EXPECT_EQ(f->messages[0].reference_time.day, c.d);
    }
  }
}

// One grid section followed by three rounds of product, packing, bitmap and data sections gives
// three fields, each with the latest grid and its own product.
TEST(GribParser, RepeatedSectionsYieldOneFieldEach) {
  MessageBuilder mb;
  mb.grid_latlon(2, 2, 10, 0, 9, 1, 0);
  for (int k = 0; k < 3; ++k) {
    mb.product(0, 0, static_cast<std::uint8_t>(k), 103, 0, 2);
    mb.simple_packing({1.0 * k, 2, 3, 4}, 8);
    // The first field gets explicit bits, the second indicator 254 to reuse the bitmap given
    // before, and the third 255 for none.
    if (k == 0)
      mb.bitmap_bits({1, 1, 0, 1});
    else if (k == 1)
      mb.bitmap_indicator(254);
    else
      mb.bitmap_indicator(255);
    mb.data_section();
  }
  auto f = Grib2File::from_bytes(mb.finish());
  ASSERT_TRUE(f);
  ASSERT_EQ(f->messages.size(), 3u);
  EXPECT_EQ(f->messages[2].product.parameter_number, 2);
  EXPECT_TRUE(f->messages[0].bitmap);
  ASSERT_TRUE(f->messages[1].bitmap);  // 254 reuses the bitmap defined before
  EXPECT_EQ(f->messages[1].bitmap->size(), 8u);
  EXPECT_FALSE(f->messages[2].bitmap);
  EXPECT_EQ(f->messages[1].grid, f->messages[0].grid);
}

// Indicator 254 with no bitmap earlier in the message is not an error; the field simply comes out
// without one.
TEST(GribParser, BitmapIndicator254WithoutEarlierBitmap) {
  MessageBuilder mb;
  mb.grid_latlon(2, 2, 10, 0, 9, 1, 0);
  mb.product(0, 0, 0, 1, 0, 0);
  mb.simple_packing({1, 2, 3, 4}, 8);
  mb.bitmap_indicator(254);
  mb.data_section();
  auto f = Grib2File::from_bytes(mb.finish());
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->messages[0].bitmap);
}

TEST(GribParser, SectionTooShortTexts) {
  struct Case {
    std::uint8_t section;
    std::vector<std::uint8_t> body;
    const char* error;
  };
  // Builds the body of a section of len octets in all: len - 5 octets after the length and number,
  // with the template number big-endian at 1-based section octets at and at + 1. with_template(71,
  // 13, 0) gives 66 octets, octets 13-14 at indices 7-8.
  auto with_template = [](std::size_t len, std::size_t at, std::uint16_t tmpl) {
    std::vector<std::uint8_t> b(len - 5, 0);
    b[at - 6] = static_cast<std::uint8_t>(tmpl >> 8);
    b[at - 5] = static_cast<std::uint8_t>(tmpl);
    return b;
  };
  // The first four bodies make sections of 13, 10, 11 and 5 octets, too short for each section's
  // fixed part. The rest pair a template with a length the parser refuses for it; the text names
  // some templates but not 0 or 30.
  const Case cases[] = {
      {3, std::vector<std::uint8_t>(8, 0), "Parse error: Section 3 too short"},
      {4, std::vector<std::uint8_t>(5, 0), "Parse error: Section 4 too short"},
      {5, std::vector<std::uint8_t>(6, 0), "Parse error: Section 5 too short"},
      {6, std::vector<std::uint8_t>(0, 0), "Parse error: Section 6 too short"},
      {3, with_template(71, 13, 0), "Parse error: Section 3 template 0 too short"},
      {3, with_template(80, 13, 1), "Parse error: Section 3 template 1 (Rotated Lat/Lon) too short"},
      {3, with_template(71, 13, 10), "Parse error: Section 3 template 10 (Mercator) too short"},
      {3, with_template(64, 13, 20), "Parse error: Section 3 template 20 (Polar Stereographic) too short"},
      {3, with_template(80, 13, 30), "Parse error: Section 3 template 30 too short"},
      {3, with_template(71, 13, 40), "Parse error: Section 3 template 40 (Gaussian) too short"},
      {3, with_template(71, 13, 90), "Parse error: Section 3 template 90 (Space View) too short"},
      {5, with_template(19, 10, 0), "Parse error: Section 5 simple packing too short"},
      {5, with_template(46, 10, 2), "Parse error: Section 5 complex packing too short"},
      {5, with_template(48, 10, 3), "Parse error: Section 5 complex+spatial too short"},
      {5, with_template(24, 10, 42), "Parse error: Section 5 CCSDS packing too short"},
  };
  for (const auto& c : cases) {
    MessageBuilder mb;
    mb.section(c.section, c.body);
    auto f = Grib2File::from_bytes(mb.finish());
    ASSERT_FALSE(f) << c.error;
    EXPECT_EQ(to_string(f.error()), c.error);
  }
  // An unknown data representation template with 19 octets is accepted with zeros.
  MessageBuilder mb;
  mb.section(5, with_template(19, 10, 99));
  EXPECT_TRUE(Grib2File::from_bytes(mb.finish()));
  // Section 1 shorter than 19 octets.
  std::vector<std::uint8_t> s1 = {0, 0, 0, 0, 0, 0, 0, 0};
  MessageBuilder m1;
  // The builder writes no section 1 of its own, so the hand-made 13-octet one stands in its place.
  m1.skip_section1 = true;
  m1.section(1, s1);
  auto f1 = Grib2File::from_bytes(m1.finish());
  ASSERT_FALSE(f1);
  EXPECT_EQ(to_string(f1.error()), "Parse error: Section 1 too short");
  // Three octets left before the declared end, and they are not "7777".
  MessageBuilder m2;
  auto t = m2.finish();
  t.resize(t.size() - 1);  // drop one octet of "7777": "777" remains inside the message
  // Index 15 is the lowest octet of the eight-octet total length. Writing the new size there makes
  // the declared end match the shortened buffer, which holds only while the size is under 256 and
  // the higher octets are zero.
  t[15] = static_cast<std::uint8_t>(t.size());
  auto f2 = Grib2File::from_bytes(t);
  // With three octets left, the parser can neither read a five-octet section header nor match the
  // four-octet end marker.
  ASSERT_FALSE(f2);
  EXPECT_EQ(to_string(f2.error()), "Parse error: Truncated section header");
}

// Each level's factor and value go through scaled_value: factor 2 on 85000 gives 850, 0x81 on 10
// gives 100, and 0xFF leaves 10.
TEST(GribParser, LevelAndProbabilityScaling) {
  MessageBuilder mb;
  mb.grid_latlon(2, 1, 10, 0, 10, 1, 0);
  mb.product(0, 0, 0, 100, 2, 85000);
  mb.simple_packing({1, 2}, 8);
  mb.data_section();
  mb.product(0, 0, 0, 103, 0x81, 10);  // negative factor: 100
  mb.simple_packing({1, 2}, 8);
  mb.data_section();
  mb.product(0, 0, 0, 103, 0xFF, 10);  // missing factor: 10
  mb.simple_packing({1, 2}, 8);
  mb.data_section();
  auto f = Grib2File::from_bytes(mb.finish());
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->messages[0].product.level_value, 850.0);
  EXPECT_DOUBLE_EQ(f->messages[1].product.level_value, 100.0);
  EXPECT_DOUBLE_EQ(f->messages[2].product.level_value, 10.0);
}

TEST(GribParser, ReducedGaussianRowCounts) {
  for (bool with_list : {true, false}) {
    MessageBuilder mb;
    // A 72-octet grid section of template 40, named at octets 13-14, plus six octets for the row
    // counts when with_list is set.
    std::vector<std::uint8_t> s(72 - 5 + (with_list ? 6 : 0), 0);
    // Writes v big-endian at a 1-based section octet; the body starts at octet 6, hence the minus
    // 6.
    auto put32 = [&](std::size_t octet, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) s[octet - 6 + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    s[13 - 6] = 0;
    s[14 - 6] = 40;
    // All ones at octets 31-34 is what the test expects to mark the grid as reduced.
    put32(31, 0xFFFFFFFFu);
    // Octets 35-38 give 3 rows and octets 68-71 hold 2; the expected dy of 45 comes out although
    // no octet holds 45.
    put32(35, 3);
    put32(68, 2);
    // The list after octet 72 holds one two-octet count per row: 4, 8 and 4 for the three rows.
    if (with_list) {
      s[73 - 6] = 0;
      s[74 - 6] = 4;
      s[75 - 6] = 0;
      s[76 - 6] = 8;
      s[77 - 6] = 0;
      s[78 - 6] = 4;
    }
    mb.section(3, s);
    mb.product(0, 0, 0, 1, 0, 0);
    auto f = Grib2File::from_bytes(mb.finish());
    ASSERT_TRUE(f);
    const auto& g = f->messages[0].grid;
    EXPECT_TRUE(g.is_reduced);
    EXPECT_DOUBLE_EQ(g.dy, 45.0);
    if (with_list)
      EXPECT_EQ(*g.points_per_row, (std::vector<std::uint32_t>{4, 8, 4}));
    else
      EXPECT_FALSE(g.points_per_row);
  }
}

TEST(GribParser, IeeeSectionOfTwelveOctets) {
  struct Case {
    std::uint8_t precision;
    std::uint8_t bits;
  };
  // Precision 7 lies outside the codes paired with widths, and it too must parse.
  for (const Case c : {Case{1, 32}, Case{2, 64}, Case{3, 128}, Case{7, 0}}) {
    MessageBuilder mb;
    // A 12-octet section 5: octets 6-9, then template 5.4 at octets 10-11 and the precision at
    // octet 12.
    std::vector<std::uint8_t> s5(7, 0);
    s5[4] = 0;
    s5[5] = 4;            // template 5.4 at octets 10-11
    s5[6] = c.precision;  // octet 12
    mb.section(5, s5);
    auto f = Grib2File::from_bytes(mb.finish());
    ASSERT_TRUE(f) << to_string(f.error());
    // No product section is written and no message comes back, so each case only shows that the
    // section is not refused.
    EXPECT_TRUE(f->messages.empty());
  }
}

TEST(GribParser, RunLengthAndLogTemplates) {
  // 5.200 keeps no simple-packing parameters (its layout differs); 5.61 reads B (21-24).
  for (std::uint16_t tmpl : {200, 61}) {
    MessageBuilder mb;
    mb.grid_latlon(2, 1, 50, 0, 50, 1, 0);
    mb.product(0, 0, 0, 1, 0, 0);
    std::vector<std::uint8_t> s5(24 - 5, 0);
    MessageBuilder::set16(s5, 10, tmpl);
    MessageBuilder::set8(s5, 20, 8);  // would be the width in the simple layout
    const float b = 1.5f;
    std::uint32_t bits;
    // memcpy copies the float's bit pattern, so octets 21-24 hold 1.5 in IEEE single precision.
    std::memcpy(&bits, &b, 4);
    MessageBuilder::set32(s5, 21, bits);
    mb.section(5, s5);
    mb.data_section({1, 2});
    auto f = Grib2File::from_bytes(mb.finish());
    ASSERT_TRUE(f);
    const auto& d = f->messages.at(0).data_rep;
    // For 5.200 the 8 at octet 20 is not taken as a width, so bits_per_value stays 0; 5.61 reads
    // both the width and B.
    if (tmpl == 200) {
      EXPECT_EQ(d.bits_per_value, 0);
    } else {
      EXPECT_EQ(d.bits_per_value, 8);
      EXPECT_EQ(d.log_preprocessing_b, 1.5f);
    }
  }
}

// Section 4 members are read one by one as far as the section reaches. Every octet from 10
// on holds its own octet number, so each member shows where it was read from.
TEST(GribParser, ProductMembersReadAsFarAsTheSectionReaches) {
  using Check = void (*)(const ProductDefinition&);
  struct Case {
    std::uint16_t tmpl;
    std::size_t length;
    Check check;
  };
  const Case cases[] = {
      {0, 11,
       [](const ProductDefinition& p) {
         // Length 11 reaches only octets 10 and 11, so every member from octet 12 on reads as
         // zero.
         EXPECT_EQ(p.parameter_category, 10);
         EXPECT_EQ(p.parameter_number, 11);
         EXPECT_EQ(p.generating_process, 0);
         EXPECT_EQ(p.time_unit, 0);
       }},
      {0, 22,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.generating_process, 12);
         EXPECT_EQ(p.time_unit, 18);
         // Octets 19-22 hold 19, 20, 21 and 22, which read big-endian make 0x13141516.
         EXPECT_EQ(p.forecast_time, 0x13141516u);
         EXPECT_EQ(p.level_type, 0);
       }},
      {0, 27,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.level_type, 23);
         // The level type at 23 is read, but a section ending at 27 cannot hold the whole scaled
         // level, so level_value stays 0.
         EXPECT_EQ(p.level_value, 0.0);
       }},
      // Satellite observations: octets 13 on are band descriptions, not times or surfaces.
      {31, 25,
       [](const ProductDefinition& p) {
         // Template 31 reads category, number and generating process, but no time or level even
         // when the section reaches 36.
         EXPECT_EQ(p.parameter_category, 10);
         EXPECT_EQ(p.parameter_number, 11);
         EXPECT_EQ(p.generating_process, 12);
         EXPECT_EQ(p.time_unit, 0);
         EXPECT_EQ(p.forecast_time, 0u);
         EXPECT_EQ(p.level_type, 0);
       }},
      {31, 36,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.parameter_number, 11);
         EXPECT_EQ(p.forecast_time, 0u);
         EXPECT_EQ(p.level_value, 0.0);
       }},
      {1, 36,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.level_type, 23);
         // Ensemble type and perturbation come from octets 35 and 36; ensemble_size, one octet
         // further, stays empty.
         EXPECT_EQ(p.ensemble_type, 35);
         EXPECT_EQ(p.perturbation_number, 36);
         EXPECT_FALSE(p.ensemble_size);
       }},
      {2, 35,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.derived_forecast, 35);
         EXPECT_FALSE(p.ensemble_size);
       }},
      {5, 42,
       [](const ProductDefinition& p) {
         EXPECT_EQ(p.probability_number, 35);
         EXPECT_EQ(p.probability_count, 36);
         EXPECT_EQ(p.probability_type, 37);
         ASSERT_TRUE(p.lower_limit);
         // The lower limit is scaled from factor octet 38 and the value at 39-42; the upper limit,
         // beyond octet 42, is absent.
         EXPECT_DOUBLE_EQ(*p.lower_limit, scaled_value(38, 0x2728292Au));
         EXPECT_FALSE(p.upper_limit);
       }},
      {8, 50,
       [](const ProductDefinition& p) {
         // The end month at octet 37 reads 37, not a valid month, so end_of_interval stays empty
         // without failing the parse; the window length at 50-53 needs 53 octets.
         EXPECT_FALSE(p.end_of_interval);  // month 37
         EXPECT_EQ(p.statistical_process, 47);
         EXPECT_EQ(p.statistical_time_unit, 49);
         EXPECT_FALSE(p.statistical_time_length);
       }},
      {8, 53, [](const ProductDefinition& p) { EXPECT_EQ(p.statistical_time_length, 0x32333435u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "template " << c.tmpl << ", " << c.length << " octets");
    std::vector<std::uint8_t> body(c.length - 5);
    // Each body octet holds its own section octet number; octets 8-9 are then overwritten with the
    // template.
    for (std::size_t octet = 6; octet <= c.length; ++octet) body[octet - 6] = static_cast<std::uint8_t>(octet);
    MessageBuilder::set16(body, 8, c.tmpl);
    MessageBuilder mb;
    mb.grid_latlon(2, 1, 10, 0, 10, 1, 0);
    mb.section(4, body);
    auto f = Grib2File::from_bytes(mb.finish());
    ASSERT_TRUE(f) << to_string(f.error());
    ASSERT_EQ(f->messages.size(), 1u);
    EXPECT_EQ(f->messages[0].product.template_number, c.tmpl);
    c.check(f->messages[0].product);
  }
}

// The header scan gives the same messages with their reference times and product definitions,
// and nothing of their grids, packing, bitmaps or data.
TEST(GribParser, HeadersOnlyReadSectionsOneAndFour) {
  MessageBuilder first;
  first.grid_latlon(2, 2, 10, 0, 9, 1, 0);
  // Two fields share one grid, with forecast times 180 and 240 in time unit 0.
  for (int k = 0; k < 2; ++k) {
    first.product(0, 0, static_cast<std::uint8_t>(k), 103, 0, 2, {}, 0, 180 + 60 * k);
    first.simple_packing({1.0 * k, 2, 3, 4}, 8);
    first.bitmap_bits({1, 1, 0, 1});
    first.data_section();
  }
  MessageBuilder second;
  // A second message with its own reference day and time unit 13, so the scan must read section 1
  // per message and carry nothing over.
  second.reference = {2024, 5, 18, 6, 0, 0};
  second.grid_latlon(2, 2, 10, 0, 9, 1, 0);
  second.product(0, 1, 8, 1, 0, 0, {}, 13, 7200);
  second.simple_packing({5, 6, 7, 8}, 8);
  second.data_section();
  std::vector<std::uint8_t> bytes = first.finish();
  const auto more = second.finish();
  bytes.insert(bytes.end(), more.begin(), more.end());

  const auto full = Grib2File::from_bytes(bytes);
  const auto headers = Grib2File::headers_from_bytes(bytes);
  ASSERT_TRUE(full);
  ASSERT_TRUE(headers);
  ASSERT_EQ(full->messages.size(), 3u);
  ASSERT_EQ(headers->messages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Grib2Message& h = headers->messages[i];
    EXPECT_EQ(h.discipline, full->messages[i].discipline);
    EXPECT_EQ(h.reference_time, full->messages[i].reference_time);
    EXPECT_EQ(h.product, full->messages[i].product);
    // Header-only messages keep a default grid and representation, no bitmap and no data, while
    // the full read has data.
    EXPECT_EQ(h.grid, GridDefinition{});
    EXPECT_EQ(h.data_rep, DataRepresentation{});
    EXPECT_FALSE(h.bitmap);
    EXPECT_TRUE(h.data.empty());
    EXPECT_FALSE(full->messages[i].data.empty());
  }
  EXPECT_EQ(headers->messages[1].product.forecast_time, 240u);
  EXPECT_EQ(headers->messages[2].reference_time.day, 18);
  EXPECT_EQ(headers->messages[2].product.time_unit, 13);
  // The scan answers damage as the full read does.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  ASSERT_FALSE(Grib2File::from_bytes(cut));
  ASSERT_FALSE(Grib2File::headers_from_bytes(cut));
  EXPECT_EQ(to_string(Grib2File::headers_from_bytes(cut).error()), to_string(Grib2File::from_bytes(cut).error()));
}
