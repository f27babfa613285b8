#include "velmora_products/common/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <tbb/task_arena.h>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/settings.hpp"

namespace velmora_products::common {
namespace {

static_assert(velmora_core::rows_follow_enum(kRenderWorkersTable, &RenderWorkersRow::workers),
              "the render-workers rows follow RenderWorkers");

std::optional<std::size_t> cells_setting(std::string_view name) {
  const auto value = velmora_core::settings::unsigned_decimal(name);
  if (!value) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

std::optional<std::size_t> render_threads_setting() {
  const auto value = cells_setting("VELMORA_RENDER_THREADS");
  if (!value || *value == 0) return std::nullopt;
  return value;
}

std::optional<std::size_t> default_render_threads(RenderThreadsDefault rule) {
  switch (rule) {
    case RenderThreadsDefault::HalfArena: {
      const int concurrency = tbb::this_task_arena::max_concurrency();
      return std::max<std::size_t>(1, concurrency > 0 ? static_cast<std::size_t>(concurrency) / 2 : 1);
    }
    case RenderThreadsDefault::HalfProcessors: {
      const unsigned processors = std::thread::hardware_concurrency();
      if (processors == 0) return std::nullopt;
      return std::max<std::size_t>(processors / 2, 1);
    }
  }
  return 1;
}

std::size_t render_threads(RenderWorkers workers) {
  const auto fallback = default_render_threads(kRenderWorkersTable[static_cast<std::size_t>(workers)].fallback);
  if (!fallback) return 1;
  return render_threads_setting().value_or(*fallback);
}

std::size_t domain_crop_pad_cells() {
  return cells_setting("VELMORA_DOMAIN_CROP_PAD_CELLS").value_or(kDefaultDomainCropPadCells);
}

std::size_t inverse_raster_crop_pad_cells() {
  const auto value = cells_setting("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS");
  return (!value || *value == 0) ? kDefaultInverseRasterCropPadCells : *value;
}

double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant) {
  const double fallback = variant == velmora_presentation::PresentationVariant::FixedLambert
                              ? kLambertGeographicCropPadDeg
                              : kDefaultGeographicCropPadDeg;
  const auto value =
      velmora_core::settings::real("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", velmora_core::settings::Trim::Yes);
  if (!value || !std::isfinite(*value) || *value <= 0.0) return fallback;
  return *value;
}

}  // namespace velmora_products::common
