/*
 * Decides whether a heavy-domain render over a projected map may go ahead, and crops the surface
 * and pressure fields when the map covers only part of the grid. guard_heavy_domain classifies
 * where the map's extent falls on the grid, counts the cells to process, checks the count against
 * the limit, and returns either the guarded domain or a refusal. crop_and_guard_heavy_domain turns
 * a refusal into an error for callers that need a domain.
 */
#include "velmora_pipeline/heavy_guard.hpp"

#include <chrono>
#include <limits>
#include <utility>
#include <variant>

#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/lanes.hpp"

namespace velmora_pipeline {

namespace {

// The product saturates, so a huge grid counts as the largest value and cannot wrap below the
// limit.
std::uint64_t cells_of(std::uint64_t a, std::uint64_t b) { return velmora_core::numeric::saturating_mul(a, b); }

}  // namespace

tl::expected<std::variant<GuardedHeavyDomain, RefusedHeavyDomain>, PipelineError> guard_heavy_domain(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_render::ProjectedMap& map, std::string_view domain_slug, std::size_t pad_cells, bool allow_large) {
  const auto start = std::chrono::steady_clock::now();
  const velmora_volumes::ProjectedExtent extent{map.extent.x_min, map.extent.x_max, map.extent.y_min, map.extent.y_max};
  const auto nx = static_cast<std::size_t>(surface.nx);
  const auto ny = static_cast<std::size_t>(surface.ny);
  auto where = velmora_volumes::classify_projected_grid_intersection(nx, ny, map.x, map.y, extent, pad_cells);
  if (!where) return tl::make_unexpected(PipelineError::volume(std::move(where.error())));

  GuardedHeavyDomain out;
  out.full_grid_cells = cells_of(surface.nx, surface.ny);
  out.pressure_levels = pressure.pressure_levels_hpa.size();
  // A map wholly outside the grid is an error, not a refusal.
  if (std::holds_alternative<velmora_volumes::OutsideFrame>(*where))
    return tl::make_unexpected(PipelineError::other(velmora_volumes::kEmptyHeavyDomain));
  if (const auto* window = std::get_if<velmora_volumes::GridCropWindow>(&*where)) {
    out.cells = cells_of(window->height(), window->width());
    out.cropped = true;
  } else {
    out.cells = out.full_grid_cells;
  }
  // The limit is checked on the cropped cell count before cropping, so a refused domain never
  // builds its crop.
  if (auto allowed = check_heavy_domain_cells(out.cells, out.pressure_levels, domain_slug, allow_large); !allowed)
    return RefusedHeavyDomain{to_string(allowed.error())};
  if (out.cropped) {
    auto cropped =
        velmora_volumes::crop_heavy_domain_for_projected_extent(surface, pressure, map.x, map.y, extent, pad_cells);
    if (!cropped) return tl::make_unexpected(PipelineError::volume(std::move(cropped.error())));
    out.cropped_domain = std::move(*cropped);
  }
  out.crop_ms = velmora_core::numeric::elapsed_ms(start);
  return out;
}

tl::expected<GuardedHeavyDomain, PipelineError> crop_and_guard_heavy_domain(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_render::ProjectedMap& map, std::string_view domain_slug, std::size_t pad_cells, bool allow_large) {
  auto guarded = guard_heavy_domain(surface, pressure, map, domain_slug, pad_cells, allow_large);
  if (!guarded) return tl::make_unexpected(std::move(guarded.error()));
  if (auto* refused = std::get_if<RefusedHeavyDomain>(&*guarded))
    return tl::make_unexpected(PipelineError::other(std::move(refused->reason)));
  return std::get<GuardedHeavyDomain>(std::move(*guarded));
}

}  // namespace velmora_pipeline
