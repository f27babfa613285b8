// The message-table kit: placeholders filled in order, tables checked against their enum, and
// members that mirror a payload.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "velmora_core/error_kit.hpp"

namespace kit_test {

using velmora_core::messages::Row;

// Count ends the enum and has no row; kSample holds one row for each of the three members before
// it, in the same order.
enum class Sample : unsigned char { Plain, One, Two, Count };
inline constexpr velmora_core::messages::Table<Sample> kSample = {{
    {Sample::Plain, "no arguments"},
    {Sample::One, "value {} refused"},
    {Sample::Two, "{}: {} out of range"},
}};
// Checked at compile time, so a row moved out of enum order stops the build, as kSwapped below
// shows.
static_assert(velmora_core::messages::rows_in_order(kSample));
// Pairs Sample with kSample, as Other is paired with kOther below; pattern() of a Sample id yields
// the text from kSample.
constexpr const auto& message_table(Sample) { return kSample; }

inline constexpr std::array<Row<Sample>, 2> kSwapped = {{{Sample::One, "a"}, {Sample::Plain, "b"}}};
static_assert(!velmora_core::messages::rows_in_order(kSwapped), "a row out of enum order is found");

static_assert(velmora_core::messages::placeholder_count("") == 0);
static_assert(velmora_core::messages::placeholder_count("{}{}") == 2);
// Only the exact two characters "{}" count: "{ }", "{x}" and a reversed "}{" each give 0.
static_assert(velmora_core::messages::placeholder_count("{ } {x} }{") == 0);

// A second table whose rows share positions with the first: ids tell the tables apart.
enum class Other : unsigned char { Plain, Count };
inline constexpr velmora_core::messages::Table<Other> kOther = {{{Other::Plain, "no arguments"}}};
constexpr const auto& message_table(Other) { return kOther; }

using velmora_core::messages::MessageId;
static_assert(MessageId().empty());
static_assert(!MessageId(Sample::Two).empty());
static_assert(MessageId(Sample::One) == MessageId(Sample::One));
static_assert(MessageId(Sample::One) != MessageId(Sample::Two));
// Both ids name row 0 and both rows read "no arguments", so equality must depend on the table as
// well as the position.
static_assert(MessageId(Sample::Plain) != MessageId(Other::Plain), "same row, other table");
static_assert(MessageId(Sample::Two).pattern() == "{}: {} out of range");
static_assert(MessageId().pattern().empty());

}  // namespace kit_test

namespace {

TEST(MessageTable, FillReplacesPlaceholdersInOrder) {
  struct Case {
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
  };
  // Filling runs left to right and inserted text is not scanned again: "{}{}" with "{}" and "y"
  // gives "{}y", not "yy".
  const std::vector<Case> cases = {
      {"plain", {}, "plain"},
      {"{}", {"x"}, "x"},
      {"a {} b {} c", {"1", "2"}, "a 1 b 2 c"},
      {"{}{}", {"{}", "y"}, "{}y"},                      // an argument is never filled again
      {"left {} over {}", {"one"}, "left one over {}"},  // placeholders beyond the arguments stay
      {"{ } and {", {"z"}, "{ } and {"},
  };
  for (const auto& c : cases) {
    // fill takes string_views; these view the case's strings, which live past each call.
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    std::string out;
    // fill takes a braced list whose length is fixed at compile time, so the switch builds a list
    // of 0, 1 or 2 views; no case has more than two arguments.
    switch (views.size()) {
      case 0: out = velmora_core::messages::fill(c.pattern, {}); break;
      case 1: out = velmora_core::messages::fill(c.pattern, {views[0]}); break;
      default: out = velmora_core::messages::fill(c.pattern, {views[0], views[1]}); break;
    }
    EXPECT_EQ(out, c.expected) << c.pattern;
  }
}

TEST(MessageTable, FormatMessageWritesIntegersInDecimal) {
  using kit_test::Sample;
  using velmora_core::messages::format_message;
  EXPECT_EQ(format_message<Sample::Plain>(), "no arguments");
  EXPECT_EQ(format_message<Sample::One>(std::uint8_t{200}), "value 200 refused");
  EXPECT_EQ(format_message<Sample::One>(-5), "value -5 refused");
  // The largest 64-bit size_t comes out as all twenty digits, with no sign or exponent.
  EXPECT_EQ(format_message<Sample::Two>("read_u8", std::size_t{18446744073709551615u}),
            "read_u8: 18446744073709551615 out of range");
  // Both string kinds are placed as plain text, unquoted.
  EXPECT_EQ(format_message<Sample::Two>(std::string("a"), std::string_view("b")), "a: b out of range");
}

TEST(MessageId, KeptBesideTheTextItMade) {
  using kit_test::Sample;
  using velmora_core::messages::identified_message;
  using velmora_core::messages::MessageId;
  // identified_message gives the filled text together with the id of the row that made it.
  const auto message = identified_message<Sample::Two>("read_u8", 300);
  EXPECT_EQ(message.text, "read_u8: 300 out of range");
  EXPECT_EQ(message.id, Sample::Two);
  EXPECT_NE(message.id, Sample::One);
  EXPECT_EQ(message.id.pattern(), "{}: {} out of range");

  struct Tag {};
  // The identified message converts into a payload for any tag type; a default-built payload has
  // an empty id and compares unequal to a filled one.
  const velmora_core::MessagePayload<Tag> payload = identified_message<Sample::One>(7);
  EXPECT_EQ(payload.text, "value 7 refused");
  EXPECT_EQ(payload.id, Sample::One);
  const velmora_core::MessagePayload<Tag> passed_through{};
  EXPECT_TRUE(passed_through.id.empty());
  EXPECT_NE(payload, passed_through);
}

// The Mirror names its owner type as its second parameter.
struct Owner {
  explicit Owner(int v) : mirrored(v) {}
  velmora_core::Mirror<int, Owner> mirrored;
};

TEST(MirrorMember, ReadsAndComparesLikeItsValue) {
  Owner a(3), b(4);
  EXPECT_EQ(a.mirrored, 3);
  EXPECT_EQ(a.mirrored.value(), 3);
  const int& seen = a.mirrored;
  EXPECT_EQ(seen, 3);
  // Owner's default copy assignment copies mirrored along with it, so it reads 4 afterwards.
  a = b;  // the owner assigns it with the rest of itself
  EXPECT_EQ(a.mirrored, 4);
  EXPECT_TRUE(a.mirrored == b.mirrored);
}

}  // namespace
