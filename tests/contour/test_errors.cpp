// The contour error's message and debug tables cover every variant with the exact texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "velmora_contour/error.hpp"

namespace {

using namespace velmora_contour;
namespace ce = velmora_contour::contour_error;

// One row per variant: the error value, the kind it must report, the name variant_name gives for
// that kind, the to_string message and the debug_string form.
struct ErrorCase {
  ContourError error;
  ContourErrorKind kind;
  const char* name;
  const char* message;
  const char* debug;
};

TEST(ContourError, MessagesAndDebugFormsOfEveryVariant) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The two tables format numbers differently: messages print whole doubles bare (-2, 2) while
  // debug forms keep a trailing .0 (-2.0, 2.0). The Monotonic and Ascending messages name both
  // index and index + 1 from the one stored index, so index 2 reads "at 2 and 3".
  const ErrorCase cases[] = {
      {ce::GridTooSmall{1, 3}, ContourErrorKind::GridTooSmall, "GridTooSmall",
       "grid shape must be at least 2x2, got 1x3", "GridTooSmall { nx: 1, ny: 3 }"},
      {ce::AxisTooShort{"x", 1}, ContourErrorKind::AxisTooShort, "AxisTooShort",
       "x axis must contain at least 2 values, got 1", "AxisTooShort { axis: \"x\", count: 1 }"},
      {ce::AxisNotMonotonic{"y", 2, 1.5, 1.5}, ContourErrorKind::AxisNotMonotonic, "AxisNotMonotonic",
       "y axis must be strictly monotonic; values at 2 and 3 were 1.5 and 1.5",
       "AxisNotMonotonic { axis: \"y\", index: 2, a: 1.5, b: 1.5 }"},
      {ce::AxisValueNotFinite{"x", 4, nan}, ContourErrorKind::AxisValueNotFinite, "AxisValueNotFinite",
       "x axis value at 4 was not finite: NaN", "AxisValueNotFinite { axis: \"x\", index: 4, value: NaN }"},
      {ce::PointCountMismatch{12, 11}, ContourErrorKind::PointCountMismatch, "PointCountMismatch",
       "projected grid point count mismatch: expected 12, got 11", "PointCountMismatch { expected: 12, actual: 11 }"},
      {ce::PointNotFinite{7, inf, -2.0}, ContourErrorKind::PointNotFinite, "PointNotFinite",
       "projected grid point at 7 was not finite: (inf, -2)", "PointNotFinite { index: 7, x: inf, y: -2.0 }"},
      {ce::ValueCountMismatch{6, 0}, ContourErrorKind::ValueCountMismatch, "ValueCountMismatch",
       "field value count mismatch: expected 6, got 0", "ValueCountMismatch { expected: 6, actual: 0 }"},
      {ce::EmptyLevels{}, ContourErrorKind::EmptyLevels, "EmptyLevels", "at least one contour level is required",
       "EmptyLevels"},
      {ce::TooFewThresholds{}, ContourErrorKind::TooFewThresholds, "TooFewThresholds",
       "at least two thresholds are required to form bins", "TooFewThresholds"},
      {ce::LevelNotFinite{1, -inf}, ContourErrorKind::LevelNotFinite, "LevelNotFinite",
       "level at index 1 was not finite: -inf", "LevelNotFinite { index: 1, value: -inf }"},
      {ce::LevelsNotAscending{0, 2.0, 0.25}, ContourErrorKind::LevelsNotAscending, "LevelsNotAscending",
       "levels must be strictly ascending; values at 0 and 1 were 2 and 0.25",
       "LevelsNotAscending { index: 0, a: 2.0, b: 0.25 }"},
  };
  // seen holds distinct kinds only. Comparing its size with kContourErrorKindCount fails if a
  // variant has no row, and also if two rows share one kind.
  std::set<ContourErrorKind> seen;
  for (const auto& c : cases) {
    // Labels any failure in this iteration with the variant name, so a wrong text points at its
    // row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_STREQ(variant_name(c.kind), c.name);
    EXPECT_EQ(to_string(c.error), c.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
    EXPECT_EQ(c.error, c.error);  // NaN payloads compare by bits
    seen.insert(c.kind);
  }
  EXPECT_EQ(seen.size(), kContourErrorKindCount) << "a variant has no case";
}

}  // namespace
