// The windowed product catalogue: one row per product in enum order.
#include <array>

#include "catalogue_table.hpp"
#include "velmora_core/enum_rows.hpp"

namespace velmora_products::windowed {
namespace {

using F = WindowedInputFamily;
using S = WindowStatistic;

// The window part of a row, filled by trailing, run or fixed below and spread by row into the
// spec's window fields; fields a shape does not use stay 0.
struct Window {
  // Picks the case window_hours_at takes.
  WindowShape shape;
  // Trailing windows only: the number of hours ending at F.
  std::uint16_t length_hours;
  // Fixed windows only: the first forecast hour, at least 1 in every row below.
  std::uint16_t first_hour;
  // Fixed windows only: the last forecast hour, which is also the row's minimum F.
  std::uint16_t last_hour;
  // The smallest F at which window_hours_at yields a window; below it the row's blocker text is
  // returned. Each helper sets it so the window's first hour is at least 1 and its last at most F.
  std::uint16_t min_forecast_hour;
};

// The last `hours` hours ending at F: needs F >= hours.
constexpr Window trailing(std::uint16_t hours) { return {WindowShape::Trailing, hours, 0, 0, hours}; }
// Hours 1 .. F: needs F >= 1.
constexpr Window run() { return {WindowShape::Run, 0, 0, 0, 1}; }
// A fixed span of hours: needs F to reach its last hour.
constexpr Window fixed(std::uint16_t first, std::uint16_t last) { return {WindowShape::Fixed, 0, first, last, last}; }

// Flattens a Window into the spec's aggregate fields. The braced list must follow
// WindowedProductSpec's member order, so a member added or moved there must be matched here.
constexpr WindowedProductSpec row(HrrrWindowedProduct product, std::string_view slug, std::string_view variant,
                                  F family, S statistic, Window window, std::string_view blocker) {
  return {product,
          slug,
          variant,
          family,
          statistic,
          window.shape,
          window.length_hours,
          window.first_hour,
          window.last_hour,
          window.min_forecast_hour,
          blocker};
}

// One text per 2 m snapshot window, whatever the quantity or statistic; the sentence about
// extended cycles belongs to all three.
constexpr std::string_view kSnapshot0to24h =
    "0-24 h 2 m surface snapshot window requires forecast hour >= 24; use a HRRR extended cycle for 24-48 h products";
// These texts state the minimum F of fixed(25, 48) and fixed(1, 48), which is 48, as
// kSnapshot0to24h states 24 for fixed(1, 24). Changing a window's last hour means changing its
// text too.
constexpr std::string_view kSnapshot24to48h =
    "24-48 h 2 m surface snapshot window requires forecast hour >= 48; use a HRRR extended cycle for 24-48 h products";
constexpr std::string_view kSnapshot0to48h =
    "0-48 h 2 m surface snapshot window requires forecast hour >= 48; use a HRRR extended cycle for 24-48 h products";

// Row i describes product i. Each row gives the slug and variant name that the text look-ups
// match, then the input family, statistic and window, and last the blocker text
// sort_by_availability reports when F is below the window's minimum. Worked case: Qpf12h,
// trailing(12), spans hours 7 to 18 at F=18 and is blocked with its text at F=11. The fixed day
// windows match trailing windows at their minimum F: fixed(1, 24) is what trailing(24) gives at
// F=24 (24-24+1 = 1), and fixed(25, 48) is what it gives at F=48.
constexpr std::array<WindowedProductSpec, kWindowedProductCount> kCatalogue = {{
    row(HrrrWindowedProduct::Qpf1h, "qpf_1h", "Qpf1h", F::Apcp, S::Accumulation, trailing(1),
        "1-h QPF requires forecast hour >= 1 because HRRR APCP windows start at 0-1 h"),
    row(HrrrWindowedProduct::Qpf6h, "qpf_6h", "Qpf6h", F::Apcp, S::Accumulation, trailing(6),
        "6-h QPF requires forecast hour >= 6"),
    row(HrrrWindowedProduct::Qpf12h, "qpf_12h", "Qpf12h", F::Apcp, S::Accumulation, trailing(12),
        "12-h QPF requires forecast hour >= 12"),
    row(HrrrWindowedProduct::Qpf24h, "qpf_24h", "Qpf24h", F::Apcp, S::Accumulation, trailing(24),
        "24-h QPF requires forecast hour >= 24"),
    row(HrrrWindowedProduct::QpfTotal, "qpf_total", "QpfTotal", F::Apcp, S::Accumulation, run(),
        "total QPF requires forecast hour >= 1"),
    row(HrrrWindowedProduct::Uh25km1h, "uh_2to5km_1h_max", "Uh25km1h", F::Uh25km, S::Maximum, trailing(1),
        "1-h UH max requires forecast hour >= 1 because native UH windows start at 0-1 h"),
    row(HrrrWindowedProduct::Uh25km3h, "uh_2to5km_3h_max", "Uh25km3h", F::Uh25km, S::Maximum, trailing(3),
        "3-h UH max requires forecast hour >= 3"),
    row(HrrrWindowedProduct::Uh25kmRunMax, "uh_2to5km_run_max", "Uh25kmRunMax", F::Uh25km, S::Maximum, run(),
        "run-max UH requires forecast hour >= 1"),
    row(HrrrWindowedProduct::Wind10m1hMax, "10m_wind_1h_max", "Wind10m1hMax", F::Wind10mMax, S::Maximum, trailing(1),
        "1-h 10 m wind max requires forecast hour >= 1 because native wind max windows start at 0-1 h"),
    row(HrrrWindowedProduct::Wind10mRunMax, "10m_wind_run_max", "Wind10mRunMax", F::Wind10mMax, S::Maximum, run(),
        "run-max 10 m wind requires forecast hour >= 1"),
    row(HrrrWindowedProduct::Wind10m0to24hMax, "10m_wind_0_24h_max", "Wind10m0to24hMax", F::Wind10mMax, S::Maximum,
        fixed(1, 24), "0-24 h 10 m wind max requires forecast hour >= 24"),
    row(HrrrWindowedProduct::Wind10m24to48hMax, "10m_wind_24_48h_max", "Wind10m24to48hMax", F::Wind10mMax, S::Maximum,
        fixed(25, 48), "24-48 h 10 m wind max requires forecast hour >= 48"),
    row(HrrrWindowedProduct::Wind10m0to48hMax, "10m_wind_0_48h_max", "Wind10m0to48hMax", F::Wind10mMax, S::Maximum,
        fixed(1, 48), "0-48 h 10 m wind max requires forecast hour >= 48"),
    // 2 m temperature
    row(HrrrWindowedProduct::Temp2m0to24hMax, "2m_temp_0_24h_max", "Temp2m0to24hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Temp2m24to48hMax, "2m_temp_24_48h_max", "Temp2m24to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Temp2m0to48hMax, "2m_temp_0_48h_max", "Temp2m0to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Temp2m0to24hMin, "2m_temp_0_24h_min", "Temp2m0to24hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Temp2m24to48hMin, "2m_temp_24_48h_min", "Temp2m24to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Temp2m0to48hMin, "2m_temp_0_48h_min", "Temp2m0to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Temp2m0to24hRange, "2m_temp_0_24h_range", "Temp2m0to24hRange", F::SurfaceSnapshot,
        S::Range, fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Temp2m24to48hRange, "2m_temp_24_48h_range", "Temp2m24to48hRange", F::SurfaceSnapshot,
        S::Range, fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Temp2m0to48hRange, "2m_temp_0_48h_range", "Temp2m0to48hRange", F::SurfaceSnapshot,
        S::Range, fixed(1, 48), kSnapshot0to48h),
    // 2 m relative humidity
    row(HrrrWindowedProduct::Rh2m0to24hMax, "2m_rh_0_24h_max", "Rh2m0to24hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Rh2m24to48hMax, "2m_rh_24_48h_max", "Rh2m24to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Rh2m0to48hMax, "2m_rh_0_48h_max", "Rh2m0to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Rh2m0to24hMin, "2m_rh_0_24h_min", "Rh2m0to24hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Rh2m24to48hMin, "2m_rh_24_48h_min", "Rh2m24to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Rh2m0to48hMin, "2m_rh_0_48h_min", "Rh2m0to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Rh2m0to24hRange, "2m_rh_0_24h_range", "Rh2m0to24hRange", F::SurfaceSnapshot, S::Range,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Rh2m24to48hRange, "2m_rh_24_48h_range", "Rh2m24to48hRange", F::SurfaceSnapshot, S::Range,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Rh2m0to48hRange, "2m_rh_0_48h_range", "Rh2m0to48hRange", F::SurfaceSnapshot, S::Range,
        fixed(1, 48), kSnapshot0to48h),
    // 2 m dew point
    row(HrrrWindowedProduct::Dewpoint2m0to24hMax, "2m_dewpoint_0_24h_max", "Dewpoint2m0to24hMax", F::SurfaceSnapshot,
        S::Maximum, fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Dewpoint2m24to48hMax, "2m_dewpoint_24_48h_max", "Dewpoint2m24to48hMax", F::SurfaceSnapshot,
        S::Maximum, fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Dewpoint2m0to48hMax, "2m_dewpoint_0_48h_max", "Dewpoint2m0to48hMax", F::SurfaceSnapshot,
        S::Maximum, fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Dewpoint2m0to24hMin, "2m_dewpoint_0_24h_min", "Dewpoint2m0to24hMin", F::SurfaceSnapshot,
        S::Minimum, fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Dewpoint2m24to48hMin, "2m_dewpoint_24_48h_min", "Dewpoint2m24to48hMin", F::SurfaceSnapshot,
        S::Minimum, fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Dewpoint2m0to48hMin, "2m_dewpoint_0_48h_min", "Dewpoint2m0to48hMin", F::SurfaceSnapshot,
        S::Minimum, fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Dewpoint2m0to24hRange, "2m_dewpoint_0_24h_range", "Dewpoint2m0to24hRange",
        F::SurfaceSnapshot, S::Range, fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Dewpoint2m24to48hRange, "2m_dewpoint_24_48h_range", "Dewpoint2m24to48hRange",
        F::SurfaceSnapshot, S::Range, fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Dewpoint2m0to48hRange, "2m_dewpoint_0_48h_range", "Dewpoint2m0to48hRange",
        F::SurfaceSnapshot, S::Range, fixed(1, 48), kSnapshot0to48h),
    // 2 m vapour pressure deficit
    row(HrrrWindowedProduct::Vpd2m0to24hMax, "2m_vpd_0_24h_max", "Vpd2m0to24hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Vpd2m24to48hMax, "2m_vpd_24_48h_max", "Vpd2m24to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Vpd2m0to48hMax, "2m_vpd_0_48h_max", "Vpd2m0to48hMax", F::SurfaceSnapshot, S::Maximum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Vpd2m0to24hMin, "2m_vpd_0_24h_min", "Vpd2m0to24hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Vpd2m24to48hMin, "2m_vpd_24_48h_min", "Vpd2m24to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Vpd2m0to48hMin, "2m_vpd_0_48h_min", "Vpd2m0to48hMin", F::SurfaceSnapshot, S::Minimum,
        fixed(1, 48), kSnapshot0to48h),
    row(HrrrWindowedProduct::Vpd2m0to24hRange, "2m_vpd_0_24h_range", "Vpd2m0to24hRange", F::SurfaceSnapshot, S::Range,
        fixed(1, 24), kSnapshot0to24h),
    row(HrrrWindowedProduct::Vpd2m24to48hRange, "2m_vpd_24_48h_range", "Vpd2m24to48hRange", F::SurfaceSnapshot,
        S::Range, fixed(25, 48), kSnapshot24to48h),
    row(HrrrWindowedProduct::Vpd2m0to48hRange, "2m_vpd_0_48h_range", "Vpd2m0to48hRange", F::SurfaceSnapshot, S::Range,
        fixed(1, 48), kSnapshot0to48h),
}};

// windowed_product_spec and all_products index this table by enum value, so a row out of enum
// order would silently describe another product; the assertion makes such an edit fail to compile.
static_assert(velmora_core::rows_follow_enum(kCatalogue, &WindowedProductSpec::product),
              "windowed catalogue rows follow HrrrWindowedProduct order");
// Vpd2m0to48hRange must be the table's last row, index kWindowedProductCount - 1 (48 of 49 rows),
// so the bound in windowed_product_spec and the loop in all_products end exactly at it.
static_assert(static_cast<std::size_t>(HrrrWindowedProduct::Vpd2m0to48hRange) + 1 == kWindowedProductCount);

// Families by row range: 0-4 precipitation, 5-7 helicity, 8-12 wind, 13-48 the 2 m snapshot.
constexpr bool families_in_blocks() {
  // Walks every row at compile time, since it runs only inside the static_assert below.
  for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
    // Block bounds by index: i = 7 is Uh25kmRunMax, the last helicity row. i = 13,
    // Temp2m0to24hMax, opens the snapshot block of 36 rows (4 quantities, 3 statistics, 3
    // windows).
    const F expected = i <= 4 ? F::Apcp : i <= 7 ? F::Uh25km : i <= 12 ? F::Wind10mMax : F::SurfaceSnapshot;
    // The first row outside its block ends the walk with false, which fails the assertion.
    if (kCatalogue[i].family != expected) return false;
  }
  return true;
}
// Moving a product into another family's block, or changing a row's family, fails compilation
// until the ranges above are updated to match.
static_assert(families_in_blocks());

}  // namespace

// Returns the namespace-scope constexpr table itself, which has static storage, so references
// handed out by windowed_product_spec and the text look-ups stay valid for the whole program.
const std::array<WindowedProductSpec, kWindowedProductCount>& windowed_catalogue() noexcept { return kCatalogue; }

}  // namespace velmora_products::windowed
