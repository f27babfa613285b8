// The place-label plans of the named domains and their density adjustment.
#include <algorithm>
#include <array>
#include <limits>

#include "velmora_core/numeric.hpp"
#include "velmora_presentation/place_labels.hpp"

namespace velmora_presentation {
namespace {

using Scope = PlaceLabelScope;

// One region's plan; it is copied into a PlaceLabelPlan with no metro slug.
struct PlanRow {
  std::string_view slug;
  Scope scope;
  std::size_t max_labels;
  double min_spacing_km;
  double max_label_overlap;
};

// The regions with a plan; every other region, "global" and the countries have none.
constexpr std::array<PlanRow, 13> kRegionPlans = {{
    {"conus", Scope::National, 16, 360.0, 0.2},
    {"midwest", Scope::Regional, 8, 220.0, 0.35},
    {"oklahoma", Scope::Regional, 8, 220.0, 0.35},
    {"southeast", Scope::Regional, 8, 220.0, 0.35},
    {"northeast", Scope::Regional, 8, 220.0, 0.35},
    {"great_lakes", Scope::Regional, 8, 220.0, 0.35},
    {"southern_plains", Scope::Regional, 8, 220.0, 0.35},
    {"pacific_northwest", Scope::Regional, 8, 220.0, 0.35},
    {"rockies_high_plains", Scope::Regional, 8, 220.0, 0.35},
    // The California boxes are smaller: fewer labels, closer together.
    {"california", Scope::Regional, 7, 150.0, 0.35},
    {"california_square", Scope::Regional, 7, 150.0, 0.35},
    {"california_southwest", Scope::Regional, 7, 150.0, 0.35},
    {"reno_square", Scope::Regional, 4, 110.0, 0.35},
}};

// A metro domain (the slug of a major city) labels its city and up to three neighbours.
constexpr std::size_t kMetroMaxLabels = 4;
// Much tighter than any region row (110 to 220 km, overlap 0.35), because metro maps cover a small
// area.
constexpr double kMetroMinSpacingKm = 55.0;
constexpr double kMetroMaxLabelOverlap = 0.8;

using velmora_core::numeric::saturating_mul;

}  // namespace

// Region rows are searched before the major-city table, so a slug found in both gets the region
// plan; a slug in neither gets no plan, and so no labels.
std::optional<PlaceLabelPlan> place_label_plan_for_domain(std::string_view slug) {
  for (const PlanRow& row : kRegionPlans) {
    if (row.slug == slug)
      return PlaceLabelPlan{row.max_labels, row.min_spacing_km, row.max_label_overlap, std::nullopt, row.scope};
  }
  if (find_city(MAJOR_CITIES, slug)) {
    return PlaceLabelPlan{kMetroMaxLabels, kMetroMinSpacingKm, kMetroMaxLabelOverlap, std::string(slug), Scope::Metro};
  }
  return std::nullopt;
}

std::optional<PlaceSelectionOptions> selection_options_for_plan(const PlaceLabelPlan& plan, PlaceLabelDensity density) {
  std::size_t max_labels = plan.max_labels;
  double spacing = plan.min_spacing_km;
  double overlap = plan.max_label_overlap;
  switch (density) {
    case PlaceLabelDensity::None: return std::nullopt;
    case PlaceLabelDensity::Major: break;
    case PlaceLabelDensity::MajorAux:
      // Saturates instead of wrapping if the count is huge.
      max_labels = saturating_mul<std::size_t>(max_labels, 2);
      spacing = std::max(spacing * 0.7, 35.0);
      overlap = std::min(overlap + 0.18, 0.9);
      break;
    case PlaceLabelDensity::Full:
      max_labels = saturating_mul<std::size_t>(max_labels, 4);
      spacing = std::max(spacing * 0.45, 20.0);
      overlap = std::min(overlap + 0.4, 0.97);
      break;
  }
  PlaceSelectionOptions options;
  options.limit_count = true;
  options.max_count = max_labels;
  // Final clamps keep the spacing non-negative and the overlap within 0..1 whatever the plan
  // holds.
  options.min_spacing_km = std::max(spacing, 0.0);
  options.max_overlap = std::clamp(overlap, 0.0, 1.0);
  // Metro maps admit a place only if its point lies inside the box; other scopes accept any label
  // box that touches the domain.
  options.fit = plan.scope == Scope::Metro ? PlaceBoundsFit::CenterInside : PlaceBoundsFit::BoxIntersects;
  options.principal_first = plan.scope != Scope::National;
  return options;
}

}  // namespace velmora_presentation
