// GribError: one payload per kind, the kind read from the payload, and the texts of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor/error.hpp"
#include "kelvor/message.hpp"

using kelvor::GribError;

namespace {

// One row per kind: the error from its factory, plus the kind, variant name, display text and
// debug text it must report.
struct KindCase {
  GribError error;
  GribError::Kind kind;
  const char* name;
  const char* text;
  const char* debug;
};

TEST(GribErrorShape, EveryKindHasOnePayloadAndItsTexts) {
  // Rows follow Kind order, so each payload's variant index must equal its kind's value; the
  // Unpack row shows that the debug text escapes inner quotes.
  const std::vector<KindCase> cases = {
      {GribError::io("disk"), GribError::Kind::Io, "Io", "I/O error: disk", "Io(\"disk\")"},
      {GribError::parse("Section 1 too short"), GribError::Kind::Parse, "Parse", "Parse error: Section 1 too short",
       "Parse(\"Section 1 too short\")"},
      {GribError::unpack("a \"q\""), GribError::Kind::Unpack, "Unpack", "Unpack error: a \"q\"",
       "Unpack(\"a \\\"q\\\"\")"},
      {GribError::unsupported_template(99, "data representation"), GribError::Kind::UnsupportedTemplate,
       "UnsupportedTemplate", "Unsupported data representation template: 99",
       "UnsupportedTemplate { template: 99, detail: \"data representation\" }"},
  };
  // Fails when a kind is added without a row here.
  ASSERT_EQ(cases.size(), kelvor::kGribErrorKindCount);
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(static_cast<std::size_t>(c.error.payload().index()), static_cast<std::size_t>(c.kind));
    EXPECT_STREQ(kelvor::variant_name(c.kind), c.name);
    EXPECT_EQ(kelvor::to_string(c.error), c.text);
    EXPECT_EQ(kelvor::debug_string(c.error), c.debug);
  }
}

TEST(GribErrorShape, KindFollowsThePayloadThroughCopiesAndAssignment) {
  GribError e = GribError::parse("x");
  // get<T> gives null unless the payload holds T.
  ASSERT_NE(e.get<kelvor::grib_error::Parse>(), nullptr);
  EXPECT_EQ(e.get<kelvor::grib_error::Parse>()->text, "x");
  EXPECT_EQ(e.get<kelvor::grib_error::Unpack>(), nullptr);
  // Assigning an error of another kind replaces both the payload and the kind.
  e = GribError::unsupported_template(7, "grid");
  EXPECT_EQ(e.kind, GribError::Kind::UnsupportedTemplate);
  EXPECT_EQ(e.get<kelvor::grib_error::UnsupportedTemplate>()->template_number, 7);
  const GribError copy = e;
  EXPECT_EQ(copy, e);
  EXPECT_NE(copy, GribError::unsupported_template(8, "grid"));
}

TEST(GribErrorShape, KindAndMembersBuildThatKindsPayload) {
  // The generic constructor keeps only the members that a kind uses: Io and Unpack keep the text,
  // and UnsupportedTemplate keeps the number and detail.
  EXPECT_EQ(GribError(GribError::Kind::Io, "t", 1, "d"), GribError::io("t"));
  EXPECT_EQ(GribError(GribError::Kind::Unpack, "t", 1, "d"), GribError::unpack("t"));
  EXPECT_EQ(GribError(GribError::Kind::UnsupportedTemplate, "t", 1, "d"), GribError::unsupported_template(1, "d"));
}

TEST(GribErrorShape, ParseTextsComeFromTheTable) {
  // A message of the table with its arguments, as the parser reports it.
  const std::vector<std::uint8_t> edition1 = {'G', 'R', 'I', 'B', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 16};
  auto f = kelvor::Grib2File::from_bytes(edition1);
  ASSERT_FALSE(f);
  EXPECT_EQ(kelvor::to_string(f.error()), "Parse error: Unsupported GRIB edition: 1");
}

}  // namespace
