/*
 * Checks the numeric helpers against fixed values: saturating casts and rounding from floating
 * point to integers, elapsed milliseconds between steady-clock points, and saturating integer add,
 * multiply, subtract and narrow. Each test stands alone with no shared state. Table rows carry a
 * label or input that is printed when a check fails. The static_asserts also require the helpers
 * to work in constant expressions, so that part fails at compile time rather than at run time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora_core/numeric.hpp"

namespace numeric = velmora_core::numeric;

namespace {

// In range the cast drops the fraction toward zero (255.9 gives 255, -2.7 gives -2). NaN gives 0,
// and each infinity gives the bound on its side.
TEST(Numeric, SaturatingCastMatchesTruncationInRangeAndClampsOutside) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ((numeric::saturating_cast<std::uint8_t>(255.9)), 255);
  EXPECT_EQ((numeric::saturating_cast<std::uint8_t>(256.0)), 255);
  EXPECT_EQ((numeric::saturating_cast<std::uint8_t>(-0.5)), 0);
  EXPECT_EQ((numeric::saturating_cast<std::uint8_t>(-7.0)), 0);
  EXPECT_EQ((numeric::saturating_cast<std::int32_t>(-2.7)), -2);
  EXPECT_EQ((numeric::saturating_cast<std::int32_t>(std::nan(""))), 0);
  EXPECT_EQ((numeric::saturating_cast<std::int32_t>(inf)), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ((numeric::saturating_cast<std::int32_t>(-inf)), std::numeric_limits<std::int32_t>::min());
  // 9.3e18 is above the int64 maximum of about 9.22e18, so it clamps.
  EXPECT_EQ((numeric::saturating_cast<std::int64_t>(9.3e18)), std::numeric_limits<std::int64_t>::max());
  // This literal is the double nearest 2^64, one past the uint64 maximum, so it clamps.
  EXPECT_EQ((numeric::saturating_cast<std::uint64_t>(1.8446744073709552e19)),
            std::numeric_limits<std::uint64_t>::max());
  // This literal rounds to 2^64 - 2048, the largest double below 2^64 (doubles there are 2048
  // apart). It fits, so it converts unchanged.
  EXPECT_EQ((numeric::saturating_cast<std::uint64_t>(1.8446744073709550e19)), 18446744073709549568ull);
  EXPECT_EQ((numeric::saturating_cast<std::uint16_t>(65535.0f)), 65535);
}

TEST(Numeric, RoundsHalfAwayFromZero) {
  EXPECT_EQ(numeric::round_half_away_from_zero(2.5), 3.0);
  EXPECT_EQ(numeric::round_half_away_from_zero(-2.5), -3.0);
  // This is the largest double below 0.5. Adding 0.5 and flooring would give 1, because the sum
  // rounds up to 1.0; the expected 0 rules that method out.
  EXPECT_EQ(numeric::round_half_away_from_zero(0.49999999999999994), 0.0);
  // The value is rounded half away from zero before clamping: -0.5 becomes -1, and 254.5 becomes
  // 255, which still fits.
  EXPECT_EQ((numeric::saturating_round<std::int32_t>(-0.5)), -1);
  EXPECT_EQ((numeric::saturating_round<std::uint8_t>(254.5)), 255);
}

TEST(Numeric, ElapsedMillisecondsTruncateAndNeverRunBackwards) {
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(10));
  // 1'999'999 ns is 1.999999 ms, truncated to 1.
  EXPECT_EQ(numeric::elapsed_ms(t0, t0 + std::chrono::nanoseconds(1'999'999)), 1u);
  EXPECT_EQ(numeric::elapsed_ms(t0, t0 + std::chrono::seconds(3)), 3000u);
  // An end before the start gives 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(numeric::elapsed_ms(t0 + std::chrono::seconds(1), t0), 0u);
}

}  // namespace

namespace {

// Saturating integer arithmetic: each row an operation, its inputs and the expected value;
// in range the plain result, at and past the bounds the bound.
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Results and expectations are held as uint64 so that 32- and 64-bit cases share one table.
TEST(Numeric, SaturatingUnsignedArithmeticStopsAtTheBounds) {
  struct Case {
    const char* what;
    std::uint64_t got, expected;
  };
  const Case cases[] = {
      {"add in range", numeric::saturating_add<std::uint32_t>(7, 5), 12},
      {"add to the maximum", numeric::saturating_add<std::uint32_t>(kU32Max - 1, 1), kU32Max},
      {"add past the maximum", numeric::saturating_add<std::uint32_t>(kU32Max - 1, 2), kU32Max},
      {"add max + max", numeric::saturating_add<std::uint32_t>(kU32Max, kU32Max), kU32Max},
      {"add 64-bit past", numeric::saturating_add<std::uint64_t>(kU64Max, 1), kU64Max},
      {"mul in range", numeric::saturating_mul<std::uint32_t>(65536, 65535), 4294901760u},
      {"mul to 2^32, one past", numeric::saturating_mul<std::uint32_t>(65536, 65536), kU32Max},
      {"mul by zero", numeric::saturating_mul<std::uint64_t>(0, kU64Max), 0},
      {"mul zero by", numeric::saturating_mul<std::uint64_t>(kU64Max, 0), 0},
      {"mul max by one", numeric::saturating_mul<std::uint64_t>(kU64Max, 1), kU64Max},
      {"mul 64-bit past", numeric::saturating_mul<std::uint64_t>(std::uint64_t{1} << 32, std::uint64_t{1} << 32),
       kU64Max},
      {"sub in range", numeric::saturating_sub<std::uint32_t>(9, 4), 5},
      {"sub to zero", numeric::saturating_sub<std::uint32_t>(4, 4), 0},
      {"sub below zero", numeric::saturating_sub<std::uint32_t>(4, 9), 0},
      {"narrow in range", numeric::saturating_narrow<std::uint32_t>(std::uint64_t{kU32Max}), kU32Max},
      {"narrow past", numeric::saturating_narrow<std::uint32_t>(std::uint64_t{kU32Max} + 1), kU32Max},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(Numeric, SaturatingNarrowHoldsSignedValuesToBothBounds) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t in;
    std::int32_t out;
  };
  // kMax + 1 and kMin - 1 are computed in int64, so the inputs themselves never overflow.
  for (const Case c : {Case{0, 0}, Case{-5, -5}, Case{kMax, std::int32_t{kMax}}, Case{kMax + 1, std::int32_t{kMax}},
                       Case{kMin, std::int32_t{kMin}}, Case{kMin - 1, std::int32_t{kMin}},
                       Case{std::numeric_limits<std::int64_t>::min(), std::int32_t{kMin}}}) {
    EXPECT_EQ(numeric::saturating_narrow<std::int32_t>(c.in), c.out) << c.in;
  }
  // Usable in constant expressions.
  static_assert(numeric::saturating_add<std::uint8_t>(200, 100) == 255);
  static_assert(numeric::saturating_narrow<std::int16_t>(std::int64_t{-40000}) == -32768);
}

}  // namespace
