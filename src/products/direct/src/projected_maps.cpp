// The prepared projected maps of a direct batch (one per canvas size and visual mode its recipes
// need) and the composite panel recipes' layout.
#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "velmora_core/numeric.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_render/map/frame_aspect.hpp"

namespace velmora_products::direct {

namespace vr = velmora_render;
using velmora_core::numeric::saturating_round;

// Gives the grid shape, panel size, header height and component recipes for the two composite
// slugs, and nullopt for any other slug. Panel sizes scale linearly from a 1600 by 900 reference,
// so an 800 by 450 output gives cloud panels of 210 by 160.
std::optional<CompositeLayout> composite_layout(std::string_view slug, std::uint32_t width, std::uint32_t height) {
  // Rounds base times size over reference and clamps the result to at least 1. For example, 420 at
  // width 1600 stays 420, and width 8 gives 2.1, which rounds to 2.
  const auto scaled = [](double base, std::uint32_t size, double reference) {
    const auto n = saturating_round<std::uint64_t>(base * (static_cast<double>(size) / reference));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, std::numeric_limits<std::uint32_t>::max()));
  };
  // Unlike scaled, the header height is not raised to 1. A height of 5 gives 64 × 5 / 900 ≈ 0.36,
  // which rounds to a header of 0.
  const auto header = [](double base, std::uint32_t size) {
    const auto n = saturating_round<std::uint64_t>(base * static_cast<double>(size) / 900.0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  };
  // One row of three panels; at the reference size the row is 1260 pixels wide.
  if (slug == "cloud_cover_levels") {
    return CompositeLayout{1,
                           3,
                           scaled(420.0, width, 1600.0),
                           scaled(320.0, height, 900.0),
                           header(64.0, height),
                           {"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover"}};
  }
  // A two by two grid whose components run across the first row and then the second.
  if (slug == "precipitation_type") {
    return CompositeLayout{
        2,
        2,
        scaled(600.0, width, 1600.0),
        scaled(415.0, height, 900.0),
        header(70.0, height),
        {"categorical_rain", "categorical_freezing_rain", "categorical_ice_pellets", "categorical_snow"}};
  }
  return std::nullopt;
}

double direct_frame_ratio(vr::ProductVisualMode mode, std::uint32_t width, std::uint32_t height) {
  return velmora_presentation::product_map_frame_aspect(mode, width, height);
}

// Every map is projected from one reference grid: the cropped fill field of the first recipe, in
// plan order, whose fill selector has a field. Each map is keyed by that grid's signature. Recipes
// whose fields lie on another grid will not match these keys and get their maps later.
tl::expected<PreparedProjectedMaps, DirectError> prepare_projected_maps(const DirectBatchRequest& request,
                                                                        const std::vector<PlannedDirectRecipe>& recipes,
                                                                        const FieldsBySelector& cropped,
                                                                        DirectRenderCounters& counters) {
  PreparedProjectedMaps out;
  const velmora_core::SelectedField2D* reference = nullptr;
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    if (const auto it = cropped.find(*fill->selector); it != cropped.end()) {
      reference = &it->second;
      break;
    }
  }
  // No recipe has a cropped fill field, so an empty set is returned rather than an error.
  if (reference == nullptr) return out;
  const GridSignature signature = GridSignature::of(reference->grid());

  // The set removes duplicate sizes and modes. A composite adds its panel size in PanelMember
  // mode. Any other recipe adds the output size in its prepared mode, or nothing if it has no fill
  // selector.
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> keys;
  for (const auto& planned : recipes) {
    if (const auto layout = composite_layout(planned.recipe->slug, request.output_width, request.output_height)) {
      keys.emplace(layout->panel_width, layout->panel_height,
                   static_cast<std::uint8_t>(vr::ProductVisualMode::PanelMember));
      continue;
    }
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    keys.emplace(request.output_width, request.output_height,
                 static_cast<std::uint8_t>(prepared_visual_mode(*planned.recipe, *fill->selector)));
  }
  // Keys that differ only in mode but give the same frame ratio share one build. Ratios are
  // compared by their exact bit pattern.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>, vr::ProjectedMap> by_ratio;
  for (const auto& [width, height, mode_byte] : keys) {
    const auto mode = static_cast<vr::ProductVisualMode>(mode_byte);
    const double ratio = direct_frame_ratio(mode, width, height);
    const auto ratio_key = std::make_tuple(width, height, std::bit_cast<std::uint64_t>(ratio));
    auto it = by_ratio.find(ratio_key);
    if (it == by_ratio.end()) {
      auto map = velmora_presentation::build_projected_map_with_projection(
          reference->grid().lat(), reference->grid().lon(), reference->projection(), ratio, request.domain.bounds());
      counters.projected_map_builds.fetch_add(1, std::memory_order_relaxed);
      // A failed build ends the whole preparation, and any maps already built are dropped.
      if (!map) return tl::unexpected(DirectError::output(std::string(vr::to_string(map.error()))));
      it = by_ratio.emplace(ratio_key, std::move(*map)).first;
    }
    // Each size and mode key gets its own entry, even when it reuses a build made for another
    // mode.
    out.emplace(ProjectedMapKey{width, height, mode, signature}, it->second);
  }
  return out;
}

}  // namespace velmora_products::direct
