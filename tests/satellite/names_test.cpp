// GOES satellites, buckets, object names and stamps: every message exactly.
#include <gtest/gtest.h>

#include "velmora_satellite/goes.hpp"

namespace velmora_satellite::goes {
namespace {

using velmora_core::UtcTime;

TEST(GoesSatellite, AcceptedFormsAndOther) {
  struct Case {
    const char* text;
    const char* as_str;
    GoesSatellite::Kind kind;
  };
  const Case cases[] = {
      {"goes-19", "G19", GoesSatellite::Kind::G19},
      {" Goes19 ", "G19", GoesSatellite::Kind::G19},
      {"g19", "G19", GoesSatellite::Kind::G19},
      {"GOES16", "G16", GoesSatellite::Kind::G16},
      {"goes-17", "G17", GoesSatellite::Kind::G17},
      {"G18", "G18", GoesSatellite::Kind::G18},
      {"GOES_19", "GOES_19", GoesSatellite::Kind::Other},
      {"east", "EAST", GoesSatellite::Kind::Other},
      {"", "", GoesSatellite::Kind::Other},
      {"GOES 16", "GOES 16", GoesSatellite::Kind::Other},
      {"16", "16", GoesSatellite::Kind::Other},
  };
  for (const Case& c : cases) {
    const auto s = GoesSatellite::parse(c.text);
    EXPECT_EQ(s.as_str(), c.as_str) << c.text;
    EXPECT_EQ(s.kind(), c.kind) << c.text;
  }
}

// The accepted rows show the bucket is "noaa-goes" followed by whatever comes after "goes" in the
// trimmed, lower-cased text, with or without a leading "noaa" and hyphens. So "noaagoes18x" gives
// "noaa-goes18x" and bare "noaagoes" gives "noaa-goes". Text without "goes", text with a slash, a
// query, an inner space or non-ASCII bytes, a 64-character label and the empty text are all
// refused.
TEST(GoesBucket, ResolvesSatelliteTextsAndRefusesAnythingButAPlainLabel) {
  struct Case {
    const char* text;
    const char* bucket;  // nullptr: refused
  };
  const Case cases[] = {
      {"noaa-goes16", "noaa-goes16"},
      {"noaagoes16", "noaa-goes16"},
      {"GOES-18", "noaa-goes18"},
      {"NOAA-GOES-18", "noaa-goes18"},
      {" g19 ", "noaa-goes19"},
      {"goes17", "noaa-goes17"},
      {"noaagoes18x", "noaa-goes18x"},
      {"himawari9", nullptr},
      {"noaagoes16.example.org/../../x", nullptr},
      {"noaa-goes16/../../etc", nullptr},
      {"noaagoes16?x=1", nullptr},
      {"noaagoes16 evil", nullptr},
      {"noaagoes1\xc3\xa9", nullptr},
      {"noaagoes", "noaa-goes"},
      {"noaagoesxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", nullptr},  // 64 characters
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto b = goes_bucket_for_satellite(c.text);
    if (c.bucket) {
      ASSERT_TRUE(b) << c.text;
      EXPECT_EQ(*b, c.bucket);
    } else {
      ASSERT_FALSE(b) << c.text;
      // A refusal is compared as one whole message, which appends the input exactly as given.
      EXPECT_EQ(b.error(), std::string("unsupported GOES satellite: ") + c.text);
    }
  }
}

// Builds expected instants, with ns defaulting to zero for whole-second stamps. The from_civil
// result is dereferenced unchecked, so only valid civil fields are passed here.
UtcTime at(int y, unsigned m, unsigned d, unsigned h, unsigned mi, unsigned s, std::uint32_t ns = 0) {
  return *UtcTime::from_civil(y, m, d, h, mi, s, ns);
}

TEST(GoesNames, ParsesPublishedNamesAndKeys) {
  // A stamp is a letter, a four-digit year, a three-digit day of year, then hour, minute and
  // second, and one tenths digit. So s...1801172 is 18:01:17 plus 2 tenths, 200000000 ns,
  // e...1803545 is 18:03:54.5 and c...1804010 is 18:04:01.0.
  const std::string name = "OR_ABI-L2-CMIPC-M6C13_G18_s20240011801172_e20240011803545_c20240011804010.nc";
  // The bare name, the bucket key, a directory path with a trailing slash, a path ending in "/."
  // and the name without ".nc" must all parse alike. So the parser reads the last real path
  // component and drops a ".nc" ending.
  for (const std::string& form : {name, "ABI-L2-CMIPC/2024/001/18/" + name, "/tmp/x/" + name + "/", "./" + name + "/.",
                                  name.substr(0, name.size() - 3)}) {
    const auto p = parse_goes_abi_filename(std::string_view(form));
    ASSERT_TRUE(p) << form;
    EXPECT_EQ(p->product, "ABI-L2-CMIPC");
    EXPECT_EQ(p->mode, 6);
    EXPECT_EQ(p->channel, 13);
    EXPECT_EQ(p->satellite.as_str(), "G18");
    EXPECT_EQ(p->start, at(2024, 1, 1, 18, 1, 17, 200000000));
    EXPECT_EQ(p->end, at(2024, 1, 1, 18, 3, 54, 500000000));
    EXPECT_EQ(p->created, at(2024, 1, 1, 18, 4, 1, 0));
  }
  // A GLM product field has no mode or channel suffix, so both optionals stay empty.
  const auto glm = parse_goes_abi_filename(
      std::string_view("OR_GLM-L2-LCFA_G16_s20181830433000_e20181830433200_c20181830433231.nc"));
  ASSERT_TRUE(glm);
  EXPECT_EQ(glm->product, "GLM-L2-LCFA");
  EXPECT_FALSE(glm->mode);
  EXPECT_FALSE(glm->channel);
  // A name ending in .NC keeps it in its stem and still parses (characters past a stamp's
  // fourteenth are ignored); a seventh piece is ignored.
  EXPECT_TRUE(parse_goes_abi_filename(std::string_view("OR_X_G16_s20230010000000_e20230010000000_c20230010000000.NC")));
  EXPECT_TRUE(
      parse_goes_abi_filename(std::string_view("OR_X_G16_s20230010000000_e20230010000000_c20230010000000_extra.nc")));
  const auto day1 =
      parse_goes_abi_filename(std::string_view("OR_X_G16_s20230010000000_e20230010000000_c20230010000000"));
  // Day 001 maps to the first of January at midnight, and a stem with no extension still parses.
  EXPECT_EQ(day1->start, at(2023, 1, 1, 0, 0, 0));
}

// The rows show the split at the last hyphen when its tail starts with "M": digits after "M" give
// the mode and digits after "C" the channel. A piece that does not parse ("X", or the out-of-range
// "999") empties only that optional, and a leading plus is accepted. A tail without "M", or an
// empty tail, leaves the whole text as the product.
TEST(GoesNames, ProductModeChannel) {
  using R = std::tuple<std::string, std::optional<std::uint8_t>, std::optional<std::uint8_t>>;
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPC-M6C13"), (R{"ABI-L2-CMIPC", 6, 13}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPM1-M6C02"), (R{"ABI-L2-CMIPM1", 6, 2}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-MCMIPF-M6"), (R{"ABI-L2-MCMIPF", 6, std::nullopt}));
  EXPECT_EQ(parse_product_mode_channel("GLM-L2-LCFA"), (R{"GLM-L2-LCFA", std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPC-M6C99"), (R{"ABI-L2-CMIPC", 6, 99}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPC-M6C999"), (R{"ABI-L2-CMIPC", 6, std::nullopt}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPC-MXC13"), (R{"ABI-L2-CMIPC", std::nullopt, 13}));
  EXPECT_EQ(parse_product_mode_channel("ABI-L2-CMIPC-M+6C+7"), (R{"ABI-L2-CMIPC", 6, 7}));
  EXPECT_EQ(parse_product_mode_channel("ABI-"), (R{"ABI-", std::nullopt, std::nullopt}));
}

// Rows follow the parser's order: the "OR" prefix, then the product, satellite, start, end and
// created pieces. Within a stamp the order is the prefix letter, a length of at least 15, digits,
// the day of year, and then the clock. Stem errors quote the name without ".nc", and stamp errors
// quote only the offending piece.
TEST(GoesNames, FailuresNameTheStemOrStamp) {
  struct Case {
    const char* name;
    const char* message;
  };
  // Day 366 of non-leap 2023 and day 000 are out of range, and second 60 and hour 24 fail the
  // clock check. An empty piece between two underscores reports a missing prefix with empty text.
  const Case cases[] = {
      {"", "GOES filename is not valid UTF-8"},
      {"/", "GOES filename is not valid UTF-8"},
      {".", "GOES filename is not valid UTF-8"},
      {"a/..", "GOES filename is not valid UTF-8"},
      {"OR_\xff.nc", "GOES filename is not valid UTF-8"},
      {"XR_ABI_G16.nc", "GOES filename missing OR product prefix: XR_ABI_G16"},
      {"OR", "GOES filename missing product id: OR"},
      {"OR_ABI", "GOES filename missing satellite id: OR_ABI"},
      {"OR_ABI_G16", "GOES filename missing start time: OR_ABI_G16"},
      {"OR_ABI_G16_s20230010000000", "GOES filename missing end time: OR_ABI_G16_s20230010000000"},
      {"OR_ABI_G16_s20230010000000_e20230010000000",
       "GOES filename missing created time: OR_ABI_G16_s20230010000000_e20230010000000"},
      {"OR_ABI_G16_x20230010000000_e20230010000000_c20230010000000", "GOES timestamp missing prefix: x20230010000000"},
      {"OR_ABI_G16__e20230010000000_c20230010000000", "GOES timestamp missing prefix: "},
      {"OR_ABI_G16_s2023001000000_e20230010000000_c20230010000000", "GOES timestamp too short: s2023001000000"},
      {"OR_ABI_G16_s20230010000000_e2023001000000x_c20230010000000",
       "invalid GOES timestamp component in e2023001000000x"},
      {"OR_ABI_G16_s20233660000000_e20230010000000_c20230010000000",
       "invalid GOES day-of-year timestamp: s20233660000000"},
      {"OR_ABI_G16_s20230000000000_e20230010000000_c20230010000000",
       "invalid GOES day-of-year timestamp: s20230000000000"},
      {"OR_ABI_G16_s20230010000600_e20230010000000_c20230010000000", "invalid GOES timestamp clock: s20230010000600"},
      {"OR_ABI_G16_s20230012400000_e20230010000000_c20230010000000", "invalid GOES timestamp clock: s20230012400000"},
      {"OR_ABI_G16_s2023001000000\xc3\xa9_e20230010000000_c20230010000000",
       "invalid GOES timestamp component in s2023001000000\xc3\xa9"},
  };
  for (const Case& c : cases) {
    const auto p = parse_goes_abi_filename(std::string_view(c.name));
    ASSERT_FALSE(p) << c.name;
    EXPECT_EQ(p.error().message, c.message) << c.name;
  }
  // debug() wraps the message in GoesParseError("...") and escapes its inner quotes with
  // backslashes.
  EXPECT_EQ(GoesParseError{"x \"y\""}.debug(), "GoesParseError(\"x \\\"y\\\"\")");
}

TEST(GoesStamps, LeapDaysSignedYearsAndShortestStamp) {
  // 2024 is a leap year, so day 366 is its last day; the same day in 2023 is refused.
  EXPECT_EQ(*parse_goes_timestamp("s20243660000000"), at(2024, 12, 31, 0, 0, 0));
  EXPECT_FALSE(parse_goes_timestamp("s20233660000000"));
  // The final digit is tenths, so 9 gives 900000000 ns.
  EXPECT_EQ(*parse_goes_timestamp("c20230010000009"), at(2023, 1, 1, 0, 0, 0, 900000000));
  EXPECT_EQ(parse_goes_timestamp("s2023001000000").error().message, "GOES timestamp too short: s2023001000000");
  // The four year characters may hold a sign, so "-123" becomes year -123.
  const auto negative = parse_goes_timestamp("s-1230010000000");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->civil().year, -123);
  // parse_u32 accepts a leading plus, and its error names the text passed second rather than the
  // component itself.
  EXPECT_EQ(parse_u32("+7", "s").value(), 7u);
  EXPECT_EQ(parse_u32("x", "sX").error().message, "invalid GOES timestamp component in sX");
}

}  // namespace
}  // namespace velmora_satellite::goes
