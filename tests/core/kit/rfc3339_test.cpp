// The RFC 3339 reader: the forms it accepts and the ones it refuses, one table.
#include <gtest/gtest.h>

#include <string>

#include "velmora_core/utc_time.hpp"

namespace {

// One table row: the text handed to the reader and, when the reader accepts it, the text its
// result formats back to.
struct Rfc3339Case {
  const char* text;
  const char* utc;  // RFC 3339 of the result; none for a refused text
};

// Accepted rows show that lowercase t and z, a space separator, fractions cut to nine digits and
// numeric offsets all come back as UTC ending in Z. For example, 20:30:17 at +02:30 gives
// 18:00:17Z, and 23:00:00 at -01:00 rolls into the next day. A one-digit fraction is written back
// with three digits.
TEST(Rfc3339Reading, AcceptedAndRefused) {
  const Rfc3339Case cases[] = {
      {"2024-05-01T18:00:17Z", "2024-05-01T18:00:17Z"},
      {"2024-05-01t18:00:17z", "2024-05-01T18:00:17Z"},
      {"2024-05-01 18:00:17.2Z", "2024-05-01T18:00:17.200Z"},
      {"2024-05-01T18:00:17.123456789123Z", "2024-05-01T18:00:17.123456789Z"},
      {"2024-05-01T20:30:17+02:30", "2024-05-01T18:00:17Z"},
      {"2024-05-01T23:00:00-01:00", "2024-05-02T00:00:00Z"},
      {"2024-05-01T18:00:17+00:00", "2024-05-01T18:00:17Z"},
      {"", nullptr},
      {"2024-05-01", nullptr},
      {"2024-05-01T18:00:17", nullptr},
      {"2024-05-01T18:00:17.Z", nullptr},
      {"2024-05-01T18:00:17 Z", nullptr},
      {"2024-05-01T18:00:17 UTC", nullptr},
      {"2024-05-01T18:00:17utc", nullptr},
      {"2024-05-01T13:00:17-0500", nullptr},
      {"2024-05-01T18:00:17+05", nullptr},
      {"2024-05-01X18:00:17Z", nullptr},
      {"2024-5-01T18:00:17Z", nullptr},
      {"2024-05-01T18:00:17ZZ", nullptr},
      {"2024-05-01T18:00:17Z ", nullptr},
      {"2024-13-01T18:00:17Z", nullptr},
      {"2023-02-29T18:00:17Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T18:00:17+24:00", nullptr},
      {"2024-05-01T18:00:17+05:60", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = velmora_core::parse_rfc3339(c.text);
    // An accepted row must parse, and its formatted result must equal the expected UTC text; the
    // streamed error says why a parse failed.
    if (c.utc != nullptr) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(velmora_core::format_rfc3339(*got), c.utc) << c.text;
    } else {
      // A refused row must fail, and its message must be the fixed prefix followed by the whole
      // given text, even when that text is empty.
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), std::string("invalid RFC 3339 date-time: ") + c.text);
    }
  }
}

}  // namespace
