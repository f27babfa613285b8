// Robinson: a pseudocylindrical projection defined by a table rather than a formula. Every 5
// degrees of latitude the table gives PLEN, the length of the parallel relative to the
// equator, and PDFE, the parallel's distance from the equator relative to the pole's; between
// rows both are interpolated linearly. With the published scale factors 0.8487 (x) and 1.3523
// (y) on a sphere of radius R = 6 370 000 m:
//   x = 0.8487 R PLEN(|lat|) dlon (radians) = 5406219 m * PLEN * dlon
//   y = 1.3523 R PDFE(|lat|) sign(lat)       = 8614151 m * PDFE * sign(lat)
// Table: Robinson (1974); as printed in Snyder & Voxland (1989), An Album of Map Projections,
// USGS Professional Paper 1453, p. 82-83, and Snyder (1993), Flattening the Earth, table 7.
#include <array>
#include <cmath>
#include <cstddef>

#include "projection_common.hpp"

namespace velmora_render {
namespace {

using namespace projection_detail;

struct RobinsonRow {
  double latitude_deg;
  double plen;  // length of the parallel, equator = 1
  double pdfe;  // distance from the equator, pole = 1
};

// One row per 5 degrees of latitude, 0 to 90.
constexpr std::array<RobinsonRow, 19> kRobinsonTable = {{
    {0.0, 1.0000, 0.0000},  {5.0, 0.9986, 0.0620},  {10.0, 0.9954, 0.1240}, {15.0, 0.9900, 0.1860},
    {20.0, 0.9822, 0.2480}, {25.0, 0.9730, 0.3100}, {30.0, 0.9600, 0.3720}, {35.0, 0.9427, 0.4340},
    {40.0, 0.9216, 0.4958}, {45.0, 0.8962, 0.5571}, {50.0, 0.8679, 0.6176}, {55.0, 0.8350, 0.6769},
    {60.0, 0.7986, 0.7346}, {65.0, 0.7597, 0.7903}, {70.0, 0.7186, 0.8435}, {75.0, 0.6732, 0.8936},
    {80.0, 0.6213, 0.9394}, {85.0, 0.5722, 0.9761}, {90.0, 0.5322, 1.0000},
}};

constexpr bool table_rows_are_5_degrees_apart() {
  for (std::size_t i = 0; i < kRobinsonTable.size(); ++i) {
    if (kRobinsonTable[i].latitude_deg != 5.0 * static_cast<double>(i)) return false;
    if (i > 0 && !(kRobinsonTable[i].pdfe > kRobinsonTable[i - 1].pdfe)) return false;
    if (i > 0 && !(kRobinsonTable[i].plen < kRobinsonTable[i - 1].plen)) return false;
  }
  return true;
}
static_assert(table_rows_are_5_degrees_apart(),
              "Robinson rows must run 0..90 in 5 degree steps, PDFE rising, PLEN falling");
static_assert(kRobinsonTable.front().plen == 1.0 && kRobinsonTable.back().pdfe == 1.0);

// 0.8487 R and 1.3523 R with R = 6 370 000 m, rounded to the metre.
constexpr double kRobinsonXScaleM = 5406219.0;
constexpr double kRobinsonYScaleM = 8614151.0;
static_assert(kRobinsonXScaleM - 0.8487 * kProjectionEarthRadiusM < 1.0 &&
              0.8487 * kProjectionEarthRadiusM - kRobinsonXScaleM < 1.0);
static_assert(kRobinsonYScaleM - 1.3523 * kProjectionEarthRadiusM < 1.0 &&
              1.3523 * kProjectionEarthRadiusM - kRobinsonYScaleM < 1.0);

constexpr std::size_t kLastInterval = kRobinsonTable.size() - 2;  // 17: rows 17 and 18

}  // namespace

namespace projection_detail {
ProjectionProjector::Robinson setup_robinson(const ProjectionSpec::Robinson& spec) noexcept {
  return {spec.central_meridian};
}
}  // namespace projection_detail

ProjectedXY ProjectionProjector::Robinson::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  const double lat = clamp_latitude(latitude);
  const double a = std::min(std::fabs(lat), 90.0);
  const auto i = std::min(static_cast<std::size_t>(std::floor(a / 5.0)), kLastInterval);
  const double t = (a - 5.0 * static_cast<double>(i)) / 5.0;
  const RobinsonRow& lo = kRobinsonTable[i];
  const RobinsonRow& hi = kRobinsonTable[i + 1];
  const double plen = lo.plen + t * (hi.plen - lo.plen);
  const double pdfe = lo.pdfe + t * (hi.pdfe - lo.pdfe);
  const double dlon_rad = wrap_longitude(longitude - central_meridian) * kDegToRad;
  const double sign = std::signbit(lat) ? -1.0 : 1.0;
  return {kRobinsonXScaleM * plen * dlon_rad, kRobinsonYScaleM * pdfe * sign};
}

std::optional<GeoLatLon> ProjectionProjector::Robinson::inverse(double x, double y) const noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double big_y = std::fabs(y) / kRobinsonYScaleM;
  if (big_y > 1.000000001) return std::nullopt;
  std::size_t i = 0;
  for (std::size_t row = 1; row <= kLastInterval; ++row) {
    if (kRobinsonTable[row].pdfe + 1e-12 < big_y) ++i;
  }
  const RobinsonRow& lo = kRobinsonTable[i];
  const RobinsonRow& hi = kRobinsonTable[i + 1];
  const double t = std::clamp((big_y - lo.pdfe) / (hi.pdfe - lo.pdfe), 0.0, 1.0);
  const double magnitude = 5.0 * (static_cast<double>(i) + t);
  const double latitude = std::signbit(y) ? -magnitude : magnitude;
  const double length = lo.plen + t * (hi.plen - lo.plen);
  if (!(length > 0.0)) return std::nullopt;
  const double dlon = x / (length * kRobinsonXScaleM) * kRadToDeg;
  if (std::fabs(dlon) > 180.000001) return std::nullopt;
  return finish_inverse(latitude, dlon + central_meridian);
}

}  // namespace velmora_render
