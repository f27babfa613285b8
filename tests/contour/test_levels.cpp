// Level lists and fill bins: validation order, the bins each extend mode makes, and which
// bin a value falls into (inner thresholds, the top threshold, open ends, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmora_contour/levels.hpp"

namespace {

using velmora_contour::BinEdge;
using velmora_contour::ContourLevels;
using velmora_contour::ExtendMode;
using velmora_contour::LevelBin;
using velmora_contour::LevelBins;
using velmora_contour::to_string;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct LevelsCase {
  const char* name;
  std::vector<double> levels;
  const char* error;  // nullptr: accepted
};

TEST(ContourLevels, ValidatesFinitenessBeforeOrder) {
  const LevelsCase cases[] = {
      {"empty", {}, "at least one contour level is required"},
      {"single level", {3.0}, nullptr},
      {"ascending", {-5.0, 0.0, 2.5}, nullptr},
      {"NaN reported before the descent after it", {1.0, kNaN, 0.0}, "level at index 1 was not finite: NaN"},
      {"infinity", {0.0, 1.0, kInf}, "level at index 2 was not finite: inf"},
      {"negative infinity first", {-kInf, 1.0}, "level at index 0 was not finite: -inf"},
      {"repeated level", {0.0, 1.0, 1.0}, "levels must be strictly ascending; values at 1 and 2 were 1 and 1"},
      {"descending pair", {0.0, 2.5, 1.5}, "levels must be strictly ascending; values at 1 and 2 were 2.5 and 1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ContourLevels::make(c.levels);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << to_string(got.error());
      EXPECT_EQ(std::vector<double>(got->levels().begin(), got->levels().end()), c.levels);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(to_string(got.error()), c.error);
    }
  }
}

TEST(LevelBins, RefusesTooFewThresholdsWhateverTheMode) {
  for (ExtendMode mode : {ExtendMode::Neither, ExtendMode::Min, ExtendMode::Max, ExtendMode::Both}) {
    for (const std::vector<double>& t : {std::vector<double>{}, std::vector<double>{1.0}}) {
      const auto got = LevelBins::with_extend(t, mode);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(to_string(got.error()), "at least two thresholds are required to form bins");
    }
  }
  EXPECT_EQ(to_string(LevelBins::with_extend({0.0, kNaN, -1.0}, ExtendMode::Both).error()),
            "level at index 1 was not finite: NaN");
  EXPECT_EQ(to_string(LevelBins::with_extend({0.0, 10.0, 10.0}, ExtendMode::Min).error()),
            "levels must be strictly ascending; values at 1 and 2 were 10 and 10");
}

struct BinsCase {
  ExtendMode mode;
  std::vector<LevelBin> bins;
};

TEST(LevelBins, BinsOfEachExtendMode) {
  // Thresholds 0, 10, 20: 2 bins under Neither, 3 under Min or Max, 4 under Both. The last
  // finite bin holds the top threshold unless an open bin above does.
  const BinEdge ninf = BinEdge::neg_infinity(), pinf = BinEdge::pos_infinity();
  const BinEdge t0 = BinEdge::at(0.0), t1 = BinEdge::at(10.0), t2 = BinEdge::at(20.0);
  const BinsCase cases[] = {
      {ExtendMode::Neither, {{t0, t1, 0, false}, {t1, t2, 1, true}}},
      {ExtendMode::Min, {{ninf, t0, 0, false}, {t0, t1, 1, false}, {t1, t2, 2, true}}},
      {ExtendMode::Max, {{t0, t1, 0, false}, {t1, t2, 1, false}, {t2, pinf, 2, true}}},
      {ExtendMode::Both, {{ninf, t0, 0, false}, {t0, t1, 1, false}, {t1, t2, 2, false}, {t2, pinf, 3, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const auto got = LevelBins::with_extend({0.0, 10.0, 20.0}, c.mode);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::vector<LevelBin>(got->bins().begin(), got->bins().end()), c.bins);
    EXPECT_EQ(got->extend(), c.mode);
    EXPECT_EQ(std::vector<double>(got->thresholds().begin(), got->thresholds().end()),
              (std::vector<double>{0.0, 10.0, 20.0}));
  }
}

// The index of the one bin holding `value`, -1 for none; fails when two bins hold it.
int bin_of(const LevelBins& bins, double value) {
  int found = -1;
  for (const LevelBin& b : bins.bins()) {
    if (!b.contains(value)) continue;
    EXPECT_EQ(found, -1) << "value " << value << " lies in two bins";
    found = static_cast<int>(b.index);
  }
  return found;
}

struct MembershipCase {
  double value;
  int neither, min, max, both;  // bin index under each mode, -1 for none
};

TEST(LevelBins, EveryValueFallsIntoAtMostOneBin) {
  // Thresholds 0, 10, 20. An inner threshold starts its bin; the top threshold belongs to the
  // last finite bin under Neither and Min and to the open upper bin under Max and Both.
  const MembershipCase cases[] = {
      {-1e300, -1, 0, -1, 0}, {-0.5, -1, 0, -1, 0},    {0.0, 0, 1, 0, 1},      {5.0, 0, 1, 0, 1},
      {10.0, 1, 2, 1, 2},     {19.999, 1, 2, 1, 2},    {20.0, 1, 2, 2, 3},     {20.5, -1, -1, 2, 3},
      {kInf, -1, -1, -1, -1}, {-kInf, -1, -1, -1, -1}, {kNaN, -1, -1, -1, -1},
  };
  const auto neither = *LevelBins::with_extend({0.0, 10.0, 20.0}, ExtendMode::Neither);
  const auto min = *LevelBins::with_extend({0.0, 10.0, 20.0}, ExtendMode::Min);
  const auto max = *LevelBins::with_extend({0.0, 10.0, 20.0}, ExtendMode::Max);
  const auto both = *LevelBins::with_extend({0.0, 10.0, 20.0}, ExtendMode::Both);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(bin_of(neither, c.value), c.neither);
    EXPECT_EQ(bin_of(min, c.value), c.min);
    EXPECT_EQ(bin_of(max, c.value), c.max);
    EXPECT_EQ(bin_of(both, c.value), c.both);
  }
}

struct OverlapCase {
  LevelBin bin;
  double min, max;
  bool overlaps;
};

TEST(LevelBin, OverlapOfAValueRange) {
  const BinEdge ninf = BinEdge::neg_infinity(), pinf = BinEdge::pos_infinity();
  const OverlapCase cases[] = {
      {{BinEdge::at(0.0), BinEdge::at(10.0), 0, false}, 2.0, 3.0, true},
      {{BinEdge::at(0.0), BinEdge::at(10.0), 0, false}, -5.0, 0.0, true},  // lower edge <= max
      {{BinEdge::at(0.0), BinEdge::at(10.0), 0, false}, -5.0, -0.1, false},
      {{BinEdge::at(0.0), BinEdge::at(10.0), 0, false}, 10.0, 12.0, false},  // upper edge must exceed min
      {{BinEdge::at(0.0), BinEdge::at(10.0), 0, true}, 10.0, 12.0, true},    // ... or reach it when inclusive
      {{ninf, BinEdge::at(0.0), 0, false}, -1e300, -1e299, true},
      {{BinEdge::at(20.0), pinf, 0, true}, 1e299, 1e300, true},
      {{BinEdge::at(20.0), pinf, 0, true}, 0.0, 19.0, false},
      {{pinf, pinf, 0, true}, 0.0, 1e300, false},    // plus infinity never passes as a lower edge
      {{ninf, ninf, 0, false}, -1e300, 0.0, false},  // minus infinity never passes as an upper edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    EXPECT_EQ(c.bin.overlaps(c.min, c.max), c.overlaps);
  }
}

}  // namespace
