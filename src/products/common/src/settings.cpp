/*
 * Reads the product lanes' tuning values from named settings and falls back to fixed or
 * machine-derived defaults. A render worker count comes from VELMORA_RENDER_THREADS, else from the
 * rule in that RenderWorkers row: half the TBB arena or half the processors. Crop pads are whole
 * cell counts, and the geographic pad is a positive number of degrees whose default depends on the
 * presentation variant.
 */
#include "velmora_products/common/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <tbb/task_arena.h>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::common {
namespace {

// render_threads indexes this table by the enum value, so the rows must keep enum order.
static_assert(velmora_core::rows_follow_enum(kRenderWorkersTable, &RenderWorkersRow::workers),
              "the render-workers rows follow RenderWorkers");

// A count from `min` (a value that is set but no such count is named with `used`).
std::optional<std::size_t> cells_setting(std::string_view name, std::uint64_t min, std::string_view used) {
  const auto value = velmora_core::settings::whole_number(name, min, std::numeric_limits<std::uint64_t>::max(), used);
  if (!value) return std::nullopt;
  // Values above what size_t holds are clamped, not wrapped.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

std::optional<std::size_t> render_threads_setting() {
  return cells_setting("VELMORA_RENDER_THREADS", 1, "the default (half the processors)");
}

std::optional<std::size_t> default_render_threads(RenderThreadsDefault rule) {
  switch (rule) {
    case RenderThreadsDefault::HalfArena: {
      const int concurrency = tbb::this_task_arena::max_concurrency();
      // Eight arena slots give 4; one slot gives 0, raised to 1.
      return std::max<std::size_t>(1, concurrency > 0 ? static_cast<std::size_t>(concurrency) / 2 : 1);
    }
    case RenderThreadsDefault::HalfProcessors: {
      const unsigned processors = std::thread::hardware_concurrency();
      // An unknown processor count gives no default.
      if (processors == 0) return std::nullopt;
      return std::max<std::size_t>(processors / 2, 1);
    }
  }
  // Reached only for a rule value outside the named cases.
  return 1;
}

std::size_t render_threads(RenderWorkers workers) {
  const auto fallback = default_render_threads(kRenderWorkersTable[static_cast<std::size_t>(workers)].fallback);
  // A rule with no default gives 1 without reading VELMORA_RENDER_THREADS.
  if (!fallback) return 1;
  return render_threads_setting().value_or(*fallback);
}

std::size_t domain_crop_pad_cells() {
  return cells_setting("VELMORA_DOMAIN_CROP_PAD_CELLS", 0, std::to_string(kDefaultDomainCropPadCells))
      .value_or(kDefaultDomainCropPadCells);
}

std::size_t inverse_raster_crop_pad_cells() {
  return cells_setting("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", 1, std::to_string(kDefaultInverseRasterCropPadCells))
      .value_or(kDefaultInverseRasterCropPadCells);
}

double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant) {
  const double fallback = variant == velmora_presentation::PresentationVariant::FixedLambert
                              ? kLambertGeographicCropPadDeg
                              : kDefaultGeographicCropPadDeg;
  constexpr std::string_view kVariable = "VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG";
  const auto value = velmora_core::settings::real(kVariable, velmora_core::settings::Trim::Yes);
  if (value && std::isfinite(*value) && *value > 0.0) return *value;
  // An unset or blank value falls back silently; any other rejected text goes to name_invalid
  // along with the fallback before falling back.
  if (velmora_core::settings::trimmed_nonempty(kVariable))
    velmora_core::settings::name_invalid(kVariable, *velmora_core::settings::text_even_empty(kVariable),
                                         "a finite number of degrees above 0",
                                         velmora_core::text::format_float(fallback));
  return fallback;
}

}  // namespace velmora_products::common
