#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora_core/numeric.hpp"

namespace numeric = velmora_core::numeric;

namespace {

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
  EXPECT_EQ((numeric::saturating_cast<std::int64_t>(9.3e18)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ((numeric::saturating_cast<std::uint64_t>(1.8446744073709552e19)),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ((numeric::saturating_cast<std::uint64_t>(1.8446744073709550e19)), 18446744073709549568ull);
  EXPECT_EQ((numeric::saturating_cast<std::uint16_t>(65535.0f)), 65535);
}

TEST(Numeric, RoundsHalfAwayFromZero) {
  EXPECT_EQ(numeric::round_half_away_from_zero(2.5), 3.0);
  EXPECT_EQ(numeric::round_half_away_from_zero(-2.5), -3.0);
  EXPECT_EQ(numeric::round_half_away_from_zero(0.49999999999999994), 0.0);
  EXPECT_EQ((numeric::saturating_round<std::int32_t>(-0.5)), -1);
  EXPECT_EQ((numeric::saturating_round<std::uint8_t>(254.5)), 255);
}

TEST(Numeric, ElapsedMillisecondsTruncateAndNeverRunBackwards) {
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(10));
  EXPECT_EQ(numeric::elapsed_ms(t0, t0 + std::chrono::nanoseconds(1'999'999)), 1u);
  EXPECT_EQ(numeric::elapsed_ms(t0, t0 + std::chrono::seconds(3)), 3000u);
  EXPECT_EQ(numeric::elapsed_ms(t0 + std::chrono::seconds(1), t0), 0u);
}

}  // namespace
