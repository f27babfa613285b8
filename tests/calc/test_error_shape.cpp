// CalcError: one payload per kind, the kind read from the payload, and the members that
// mirror the payload (the input at fault, the wrapped calvane text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_calc/error.hpp"

using velmora_calc::CalcError;

namespace {

// One table row: an error built by its factory, the kind and variant name it must report, and the
// text expected in its mirrored field and message members, empty where that kind carries none.
struct ShapeCase {
  CalcError error;
  CalcError::Kind kind;
  const char* name;
  const char* field;
  const char* message;
};

TEST(CalcErrorShape, KindNameAndMirroredMembersFollowThePayload) {
  const std::vector<ShapeCase> cases = {
      {CalcError::length_mismatch("u_ms", 4, 3), CalcError::Kind::LengthMismatch, "LengthMismatch", "u_ms", ""},
      {CalcError::empty_window_inputs("max"), CalcError::Kind::EmptyWindowInputs, "EmptyWindowInputs", "", ""},
      {CalcError::invalid_storm_motion_pair(), CalcError::Kind::InvalidStormMotionPair, "InvalidStormMotionPair", "",
       ""},
      {CalcError::invalid_config("depth", "must be positive"), CalcError::Kind::InvalidConfig, "InvalidConfig", "depth",
       ""},
      {CalcError::calvane("boom"), CalcError::Kind::Calvane, "Calvane", "", "boom"},
  };
  // The table size is tied to kCalcErrorKindCount, so adding a kind without adding a row here
  // fails the test instead of leaving that kind unchecked.
  ASSERT_EQ(cases.size(), velmora_calc::kCalcErrorKindCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_STREQ(velmora_calc::variant_name(c.kind), c.name);
    // In this table, only LengthMismatch and InvalidConfig fill field, with the input at fault.
    // The other kinds must leave it empty.
    EXPECT_EQ(c.error.field, std::string(c.field));
    EXPECT_EQ(c.error.message, std::string(c.message));
  }
}

TEST(CalcErrorShape, PayloadsCompareAndAssignWhole) {
  CalcError e = CalcError::length_mismatch("pressure_pa", 24, 7);
  ASSERT_NE(e.get<velmora_calc::calc_error::LengthMismatch>(), nullptr);
  // get<> yields a pointer to the held payload, and it is non-null here because the error was
  // built as a length mismatch. actual holds the factory's third argument, 7.
  EXPECT_EQ(e.get<velmora_calc::calc_error::LengthMismatch>()->actual, 7u);
  // Equality covers the whole payload, so errors that differ only in actual (7 against 6) compare
  // unequal.
  EXPECT_NE(e, CalcError::length_mismatch("pressure_pa", 24, 6));
  // Assigning a different kind replaces the payload, and the mirrored members follow: field is
  // emptied and message takes the wrapped text.
  e = CalcError::calvane("wrapped");
  EXPECT_EQ(e.kind(), CalcError::Kind::Calvane);
  EXPECT_EQ(e.field, std::string());
  EXPECT_EQ(e.message, std::string("wrapped"));
  EXPECT_EQ(e, CalcError::calvane("wrapped"));
}

TEST(CalcErrorShape, DebugFormQuotesTextLikeEveryOtherError) {
  // The quotes inside the wrapped text are escaped in the debug form.
  EXPECT_EQ(debug_string(CalcError::calvane("a \"b\"")), "Calvane(\"a \\\"b\\\"\")");
}

}  // namespace
