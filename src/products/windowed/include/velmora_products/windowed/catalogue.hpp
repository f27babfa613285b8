#pragma once
// The windowed products: maps of one hourly field combined over a window of forecast hours
// (precipitation totals, maxima of the hourly-maximum updraft helicity and 10 m wind, and the
// maximum, minimum and range of the hourly 2 m snapshot over fixed day-long windows).
//
// The catalogue is one constant table (catalogue_table.cpp), one row per product in enum order:
// slug, variant name, input family, statistic, window shape, the least forecast hour the window
// needs and the blocker text given below it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace velmora_products::windowed {

// The 49 products; the byte value is the catalogue row.
enum class HrrrWindowedProduct : std::uint8_t {
  Qpf1h = 0,
  Qpf6h = 1,
  Qpf12h = 2,
  Qpf24h = 3,
  QpfTotal = 4,
  Uh25km1h = 5,
  Uh25km3h = 6,
  Uh25kmRunMax = 7,
  Wind10m1hMax = 8,
  Wind10mRunMax = 9,
  Wind10m0to24hMax = 10,
  Wind10m24to48hMax = 11,
  Wind10m0to48hMax = 12,
  Temp2m0to24hMax = 13,
  Temp2m24to48hMax = 14,
  Temp2m0to48hMax = 15,
  Temp2m0to24hMin = 16,
  Temp2m24to48hMin = 17,
  Temp2m0to48hMin = 18,
  Temp2m0to24hRange = 19,
  Temp2m24to48hRange = 20,
  Temp2m0to48hRange = 21,
  Rh2m0to24hMax = 22,
  Rh2m24to48hMax = 23,
  Rh2m0to48hMax = 24,
  Rh2m0to24hMin = 25,
  Rh2m24to48hMin = 26,
  Rh2m0to48hMin = 27,
  Rh2m0to24hRange = 28,
  Rh2m24to48hRange = 29,
  Rh2m0to48hRange = 30,
  Dewpoint2m0to24hMax = 31,
  Dewpoint2m24to48hMax = 32,
  Dewpoint2m0to48hMax = 33,
  Dewpoint2m0to24hMin = 34,
  Dewpoint2m24to48hMin = 35,
  Dewpoint2m0to48hMin = 36,
  Dewpoint2m0to24hRange = 37,
  Dewpoint2m24to48hRange = 38,
  Dewpoint2m0to48hRange = 39,
  Vpd2m0to24hMax = 40,
  Vpd2m24to48hMax = 41,
  Vpd2m0to48hMax = 42,
  Vpd2m0to24hMin = 43,
  Vpd2m24to48hMin = 44,
  Vpd2m0to48hMin = 45,
  Vpd2m0to24hRange = 46,
  Vpd2m24to48hRange = 47,
  Vpd2m0to48hRange = 48,
};
inline constexpr std::size_t kWindowedProductCount = 49;

// Which hourly field of the run a product is built from.
enum class WindowedInputFamily : std::uint8_t {
  Apcp = 0,            // hourly accumulated precipitation
  Uh25km = 1,          // hourly-maximum 2-5 km updraft helicity
  Wind10mMax = 2,      // hourly-maximum 10 m wind speed
  SurfaceSnapshot = 3  // 2 m temperature, relative humidity and dew point
};
inline constexpr std::size_t kWindowedInputFamilyCount = 4;

enum class WindowStatistic : std::uint8_t { Accumulation = 0, Maximum = 1, Minimum = 2, Range = 3 };

// How the window's hours follow the requested forecast hour F.
enum class WindowShape : std::uint8_t {
  Trailing = 0,  // the last `length_hours` hours ending at F
  Run = 1,       // hours 1 .. F
  Fixed = 2,     // hours `first_hour` .. `last_hour`, whatever F
};

struct WindowedProductSpec {
  HrrrWindowedProduct product;
  std::string_view slug;          // requests, file names, slug lists
  std::string_view variant_name;  // the enumerator's name
  WindowedInputFamily family;
  WindowStatistic statistic;
  WindowShape shape;
  std::uint16_t length_hours;  // Trailing only
  std::uint16_t first_hour;    // Fixed only
  std::uint16_t last_hour;     // Fixed only
  std::uint16_t min_forecast_hour;
  std::string_view blocker;  // the reason when F is below min_forecast_hour
};

// Every product in enum order.
extern const std::array<HrrrWindowedProduct, kWindowedProductCount> kAllWindowedProducts;

const WindowedProductSpec& windowed_product_spec(HrrrWindowedProduct product) noexcept;
std::string_view slug(HrrrWindowedProduct product) noexcept;
std::string_view variant_name(HrrrWindowedProduct product) noexcept;
WindowedInputFamily input_family(HrrrWindowedProduct product) noexcept;
// True for the five precipitation products.
bool is_qpf(HrrrWindowedProduct product) noexcept;

// Exact lookups (the accepted user spellings and aliases are the routing's business).
std::optional<HrrrWindowedProduct> windowed_product_from_slug(std::string_view slug) noexcept;
std::optional<HrrrWindowedProduct> windowed_product_from_variant_name(std::string_view name) noexcept;

// An inclusive, ascending span of forecast hours (never containing hour 0).
struct WindowHours {
  std::uint16_t first = 1;
  std::uint16_t last = 1;
  std::vector<std::uint16_t> hours() const;
  bool operator==(const WindowHours&) const = default;
};

// The hours the product combines at forecast hour F, or its blocker text when F is below the
// product's least forecast hour.
tl::expected<WindowHours, std::string_view> window_hours_at(HrrrWindowedProduct product,
                                                            std::uint16_t forecast_hour) noexcept;

}  // namespace velmora_products::windowed
