#pragma once
// The operator settings the product lanes share, each read at use: the number of render and
// compute workers and the margins of cells (or degrees) a map's grid is cut with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora_presentation/presentation_projection.hpp"

namespace velmora_products::common {

// VELMORA_RENDER_THREADS: unsigned decimal, "+" allowed, trimmed; unset or empty give none,
// and so do unparsable, overflowing or 0, which are named (velmora_core/settings.hpp).
std::optional<std::size_t> render_threads_setting();

// The stages that read VELMORA_RENDER_THREADS. Each keeps the default it has always had: the
// direct and derived render workers count the process-wide TBB arena's concurrency, the
// windowed stages the processors std::thread reports (when those are unknown, the windowed
// stages run on one worker and the setting is not read).
enum class RenderWorkers : std::uint8_t { Direct, Derived, Windowed, Count };
enum class RenderThreadsDefault : std::uint8_t {
  HalfArena,       // half the arena's concurrency (integer division), at least 1
  HalfProcessors,  // half std::thread::hardware_concurrency() (integer division), at least 1
};
struct RenderWorkersRow {
  RenderWorkers workers;
  std::string_view stage;
  RenderThreadsDefault fallback;
};
inline constexpr std::array<RenderWorkersRow, static_cast<std::size_t>(RenderWorkers::Count)> kRenderWorkersTable = {{
    {RenderWorkers::Direct, "direct render workers", RenderThreadsDefault::HalfArena},
    {RenderWorkers::Derived, "derived render workers", RenderThreadsDefault::HalfArena},
    {RenderWorkers::Windowed, "windowed compute and render workers", RenderThreadsDefault::HalfProcessors},
}};

// The default of a rule; none for HalfProcessors when the processors are unknown.
std::optional<std::size_t> default_render_threads(RenderThreadsDefault rule);
// The workers of a stage: the setting, else the stage's default (1 when that is none).
std::size_t render_threads(RenderWorkers workers);

// The crop margins and their defaults.
inline constexpr std::size_t kDefaultDomainCropPadCells = 6;
inline constexpr std::size_t kDefaultInverseRasterCropPadCells = 1000;
inline constexpr double kDefaultGeographicCropPadDeg = 12.0;
inline constexpr double kLambertGeographicCropPadDeg = 18.0;  // the fixed Lambert presentation

// VELMORA_DOMAIN_CROP_PAD_CELLS: unsigned decimal ("+" allowed, trimmed); else 6; 0 stands.
// Here and below a value that is set but not taken is named (velmora_core/settings.hpp).
// Read by the direct, derived and windowed lanes.
std::size_t domain_crop_pad_cells();
// VELMORA_INVERSE_RASTER_CROP_PAD_CELLS: the same reading; else or 0 gives 1000.
std::size_t inverse_raster_crop_pad_cells();
// VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG: a positive finite real; else 12, or 18 in the fixed
// Lambert presentation.
double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant);

}  // namespace velmora_products::common
