#pragma once
// The heavy-domain guard: the model grid cut down to the window that a domain's projected map
// shows, and the heavy (ECAPE and severe) computation refused before it starts when that window
// still has more cells than heavy_domain_cell_limit allows, unless large domains are allowed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "velmora_pipeline/error.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_volumes/heavy.hpp"

namespace velmora_pipeline {

struct GuardedHeavyDomain {
  std::uint64_t full_grid_cells = 0;  // nx x ny of the surface grid
  std::uint64_t cells = 0;            // cells the computation covers: the window's, or nx x ny
  std::uint64_t pressure_levels = 0;
  bool cropped = false;
  unsigned __int128 crop_ms = 0;                                      // time spent in the guard, whole milliseconds
  std::optional<velmora_volumes::CroppedHeavyDomain> cropped_domain;  // present exactly when cropped
};

// A domain whose window holds more cells than the limit allows: the refusal's text
// (check_heavy_domain_cells). Nothing was cropped.
struct RefusedHeavyDomain {
  std::string reason;
};

// Classifies the surface grid against the map's frame with `pad_cells` (its error unchanged; no
// point inside: "requested projected crop produced an empty heavy-compute domain"), refuses more
// cells than the limit (check_heavy_domain_cells), and crops the surface and pressure sets to a
// partial window (its error unchanged). Only reads its inputs.
tl::expected<GuardedHeavyDomain, PipelineError> crop_and_guard_heavy_domain(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_render::ProjectedMap& map, std::string_view domain_slug, std::size_t pad_cells, bool allow_large);

// The same guard with the refusal given as a value: the refusal is the domain's answer (a lane
// blocks its heavy maps of that domain and draws the others), not a fault of the call.
tl::expected<std::variant<GuardedHeavyDomain, RefusedHeavyDomain>, PipelineError> guard_heavy_domain(
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_render::ProjectedMap& map, std::string_view domain_slug, std::size_t pad_cells, bool allow_large);

}  // namespace velmora_pipeline
