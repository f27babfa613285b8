#include "velmora_products/common/domain_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/presentation_map.hpp"

namespace velmora_products::common {
namespace {

// Lowest and highest of a run of values.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double v) noexcept {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  double span() const noexcept { return high - low; }
};

std::string box_text(const velmora_render::GeographicBounds& box) {
  namespace text = velmora_core::text;
  return text::format_float_fixed(box.west, 2) + "," + text::format_float_fixed(box.east, 2) + "," +
         text::format_float_fixed(box.south, 2) + "," + text::format_float_fixed(box.north, 2);
}

template <class T>
std::optional<velmora_render::GeographicBounds> extent_of(std::span<const T> lat, std::span<const T> lon) {
  const std::size_t n = std::min(lat.size(), lon.size());
  Range lats, signed_lons, eastward_lons;
  for (std::size_t i = 0; i < n; ++i) {
    const double la = lat[i];
    const double lo = lon[i];
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    lats.add(la);
    const double wrapped = velmora_core::wrap_longitude(lo);  // (-180, 180]
    signed_lons.add(wrapped);
    eastward_lons.add(wrapped < 0.0 ? wrapped + 360.0 : wrapped);  // [0, 360)
  }
  if (lats.low > lats.high) return std::nullopt;
  // The shorter arc; on a tie (a grid around the globe, or one on one side of both 0 and 180)
  // the signed one.
  const Range& lons = eastward_lons.span() < signed_lons.span() ? eastward_lons : signed_lons;
  return velmora_render::GeographicBounds{velmora_core::longitude_from_0_360(lons.low),
                                          velmora_core::longitude_from_0_360(lons.high), lats.low, lats.high};
}

// True when some finite point of the lists lies in the box.
template <class T>
bool holds_point(const velmora_render::GeographicBounds& box, std::span<const T> lat, std::span<const T> lon) {
  const std::size_t n = std::min(lat.size(), lon.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double la = lat[i];
    if (!(box.south <= la && la <= box.north)) continue;  // NaN too
    if (box.contains(la, lon[i])) return true;
  }
  return false;
}

template <class T>
std::optional<std::string> off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                    std::span<const T> lat, std::span<const T> lon) {
  namespace vpr = velmora_presentation;
  if (vpr::projected_frame_source_override() == vpr::ProjectedFrameSource::Native) return std::nullopt;
  // A box holding a point meets the grid; the extent is wanted only to name the grid otherwise.
  if (holds_point(domain.bounds(), lat, lon)) return std::nullopt;
  const auto extent = extent_of<T>(lat, lon);
  if (!extent) return std::nullopt;
  return common_text<CommonMessage::DomainOffGrid>(domain.slug, box_text(domain.bounds()), velmora_core::slug(model),
                                                   box_text(*extent));
}

}  // namespace

std::optional<velmora_render::GeographicBounds> grid_extent(const velmora_core::LatLonGrid& grid) {
  return extent_of<float>(grid.lat(), grid.lon());
}

std::optional<velmora_render::GeographicBounds> grid_extent(std::span<const double> lat_deg,
                                                            std::span<const double> lon_deg) {
  return extent_of<double>(lat_deg, lon_deg);
}

std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const velmora_core::LatLonGrid& grid) {
  return off_grid<float>(model, domain, grid.lat(), grid.lon());
}

std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           std::span<const double> lat_deg, std::span<const double> lon_deg) {
  return off_grid<double>(model, domain, lat_deg, lon_deg);
}

}  // namespace velmora_products::common
