#pragma once
// Number conversions written out where C++ would leave them undefined or unspecified.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace velmora_core::numeric {

// Float to integer, saturating: NaN gives 0, values beyond the type's range give its
// minimum or maximum, everything else is truncated toward zero. (A plain cast of an
// out-of-range value is undefined behaviour.)
template <class Int, class Float>
constexpr Int saturating_cast(Float value) noexcept {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (std::isnan(value)) return 0;
  // Compare against bounds that are exactly representable: min is a power of two (or 0) and
  // max + 1 is a power of two.
  constexpr long double lowest = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double above = static_cast<long double>(std::numeric_limits<Int>::max()) + 1.0L;
  const long double v = static_cast<long double>(value);
  if (v <= lowest) return std::numeric_limits<Int>::min();
  if (v >= above) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3), the rounding the messages and grids use.
inline double round_half_away_from_zero(double value) noexcept { return std::round(value); }

// Float to integer rounded half away from zero, then saturated as saturating_cast.
template <class Int, class Float>
Int saturating_round(Float value) noexcept {
  return saturating_cast<Int>(std::round(value));
}

// ---- Saturating integer arithmetic -------------------------------------------------------
// Sizes, budgets and pixel extents that stop at the type's bounds instead of wrapping (or, for
// signed types, instead of overflowing, which is undefined behaviour).

// a + b for unsigned a, b: the type's maximum when the sum does not fit.
template <class UInt>
constexpr UInt saturating_add(UInt a, UInt b) noexcept {
  static_assert(std::is_unsigned_v<UInt>);
  return a > std::numeric_limits<UInt>::max() - b ? std::numeric_limits<UInt>::max() : static_cast<UInt>(a + b);
}

// a x b for unsigned a, b: the type's maximum when the product does not fit.
template <class UInt>
constexpr UInt saturating_mul(UInt a, UInt b) noexcept {
  static_assert(std::is_unsigned_v<UInt>);
  if (a != 0 && b > std::numeric_limits<UInt>::max() / a) return std::numeric_limits<UInt>::max();
  return static_cast<UInt>(a * b);
}

// a - b for unsigned a, b: 0 when b exceeds a.
template <class UInt>
constexpr UInt saturating_sub(UInt a, UInt b) noexcept {
  static_assert(std::is_unsigned_v<UInt>);
  return a > b ? static_cast<UInt>(a - b) : UInt{0};
}

// An integer of a wider type held to the bounds of a narrower one (a 64-bit sum or product of
// 32-bit values brought back to 32 bits).
template <class Int, class Wide>
constexpr Int saturating_narrow(Wide value) noexcept {
  static_assert(std::is_integral_v<Int> && std::is_integral_v<Wide> && sizeof(Wide) > sizeof(Int));
  static_assert(std::is_signed_v<Int> == std::is_signed_v<Wide>);
  if (value > static_cast<Wide>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value < static_cast<Wide>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

// Whole milliseconds between two readings of the monotonic clock (seconds x 1000 plus
// nanoseconds / 1,000,000, truncated); a reading that runs backwards gives 0.
inline unsigned __int128 elapsed_ms(std::chrono::steady_clock::time_point start,
                                    std::chrono::steady_clock::time_point end) noexcept {
  if (end <= start) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  return static_cast<unsigned __int128>(ns / 1'000'000);
}
inline unsigned __int128 elapsed_ms(std::chrono::steady_clock::time_point start) noexcept {
  return elapsed_ms(start, std::chrono::steady_clock::now());
}

}  // namespace velmora_core::numeric
