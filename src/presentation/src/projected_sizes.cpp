// The per-size projected maps of a model grid on a domain (projected_sizes.hpp).

#include "velmora_presentation/projected_sizes.hpp"

#include <vector>

#include "velmora_presentation/presentation_map.hpp"

namespace velmora_presentation {

// For each requested size it builds one projected map at that size's frame aspect and stores it
// under its width and height; the first failing build returns its error and drops the maps already
// built.
tl::expected<PreparedProjectedContext, velmora_render::ProjectedMapError> build_projected_maps_for_sizes(
    std::span<const double> lat_deg, std::span<const double> lon_deg,
    const std::optional<velmora_core::GridProjection>& projection, const velmora_render::GeographicBounds& bounds,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes) {
  PreparedProjectedContext context;
  std::vector<float> lat;
  std::vector<float> lon;
  for (const auto& [width, height] : sizes) {
    // Sizes with a zero side are skipped, and a repeated size is built only once because find
    // already returns its stored map.
    if (width == 0 || height == 0 || context.find(width, height) != nullptr) continue;
    // The float copies of the coordinates are made only when the first size needs a map and are
    // reused for every later size, so empty or fully skipped sizes copy nothing.
    if (lat.empty() && lon.empty()) {
      lat.assign(lat_deg.begin(), lat_deg.end());
      lon.assign(lon_deg.begin(), lon_deg.end());
    }
    const double aspect = product_map_frame_aspect(velmora_render::ProductVisualMode::FilledMeteorology, width, height);
    auto map = build_projected_map_with_projection(lat, lon, projection, aspect, bounds);
    if (!map) return tl::unexpected(map.error());
    context.insert(width, height, std::move(*map));
  }
  return context;
}

}  // namespace velmora_presentation
