// Place labels: the selected places projected with the map's projection and styled by plan
// and tier, then marked with their emphasis tier by density.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "place_tiers.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/place_labels.hpp"

namespace velmora_presentation {
namespace {

using velmora_render::ProjectedPlaceLabel;
using velmora_render::Rgba;

// The drawing fields of a label (position and text come from the place).
struct LabelStyle {
  std::uint32_t marker_radius_px;
  Rgba marker_fill;
  Rgba marker_outline;
  std::uint32_t marker_outline_width_px;
  Rgba text_color;
  Rgba halo_color;
  std::uint32_t halo_width_px;
  std::uint32_t text_size_step;
  std::int32_t offset_x_px;
  std::int32_t offset_y_px;
  bool bold;
};

constexpr Rgba white(std::uint8_t alpha) { return Rgba{255, 255, 255, alpha}; }
constexpr Rgba kClear{0, 0, 0, 0};

// Styles by plan scope (National, Regional, Metro), then tier (major, secondary, tertiary).
// Lesser tiers get smaller, fainter markers and text closer to the point.
constexpr std::array<std::array<LabelStyle, kCityTierCount>, 3> kStyles = {{
    // National
    {{
        {2, white(220), Rgba{38, 48, 60, 220}, 1, Rgba{28, 34, 42, 245}, white(220), 2, 1, 6, -2, false},
        {1, white(185), Rgba{40, 49, 61, 185}, 1, Rgba{58, 67, 77, 215}, white(190), 1, 1, 4, -1, false},
        {0, kClear, kClear, 0, Rgba{82, 92, 103, 180}, white(170), 1, 1, 2, 0, false},
    }},
    // Regional
    {{
        {3, white(230), Rgba{28, 34, 42, 235}, 1, Rgba{24, 31, 39, 250}, white(230), 2, 1, 6, -2, false},
        {2, white(200), Rgba{35, 42, 51, 200}, 1, Rgba{50, 59, 69, 225}, white(205), 1, 1, 5, -1, false},
        {1, white(165), kClear, 0, Rgba{74, 83, 94, 200}, white(170), 1, 1, 4, 0, false},
    }},
    // Metro, places other than the metro's own city
    {{
        {3, white(230), Rgba{35, 44, 55, 235}, 1, Rgba{28, 34, 42, 255}, white(230), 2, 1, 7, -3, false},
        {2, white(205), Rgba{44, 54, 66, 205}, 1, Rgba{42, 50, 61, 230}, white(210), 2, 1, 5, -2, false},
        {1, white(180), kClear, 0, Rgba{66, 74, 84, 205}, white(185), 1, 1, 4, -1, false},
    }},
}};
static_assert(static_cast<std::size_t>(PlaceLabelScope::National) == 0 &&
              static_cast<std::size_t>(PlaceLabelScope::Regional) == 1 &&
              static_cast<std::size_t>(PlaceLabelScope::Metro) == 2);
static_assert(static_cast<std::size_t>(CityTier::Major) == 0 && static_cast<std::size_t>(CityTier::Secondary) == 1 &&
              static_cast<std::size_t>(CityTier::Tertiary) == 2);

// A metro map's own city: the largest marker, bold text one size up.
constexpr LabelStyle kMetroCityStyle{
    4, white(240), Rgba{23, 29, 37, 255}, 2, Rgba{23, 29, 37, 255}, white(240), 2, 2, 8, -4, true};

// Emphasis tiers of the density styling: full, reduced, least.
constexpr std::uint8_t kEmphasisFull = 0;
constexpr std::uint8_t kEmphasisReduced = 1;
constexpr std::uint8_t kEmphasisLeast = 2;

const LabelStyle& style_for(const PlaceLabelPlan& plan, const SelectedPlace& place) {
  if (plan.scope == PlaceLabelScope::Metro && plan.metro_slug && *plan.metro_slug == place.slug) return kMetroCityStyle;
  return kStyles[static_cast<std::size_t>(plan.scope)][static_cast<std::size_t>(city_tier(place.slug))];
}

// The full label on the national map; elsewhere the city name alone (before the first comma).
std::string label_text(PlaceLabelScope scope, const std::string& label) {
  if (scope == PlaceLabelScope::National) return label;
  const std::size_t comma = label.find(',');
  if (comma == std::string::npos) return label;
  return std::string(velmora_core::text::trim(std::string_view(label).substr(0, comma)));
}

// The text sits on the side of the marker that faces the domain centre: 5 above left, 6 above
// right, 7 below left, 8 below right (the renderer's anchors).
std::uint8_t anchor_toward_center(const DomainSpec& domain, const SelectedPlace& place) noexcept {
  const double clat = (domain.south + domain.north) / 2.0;
  const double clon = (domain.west + domain.east) / 2.0;
  std::uint8_t anchor = 5;
  if (clat < place.lat) anchor += 2;
  if (clon >= place.lon) anchor += 1;
  return anchor;
}

std::vector<SelectedPlace> places_for(const PlaceLabelOverlay& overlay, const DomainSpec& domain,
                                      std::optional<PlaceLabelPlan>& plan) {
  plan = place_label_plan_for_domain(domain.slug);
  if (!plan) return {};
  return select_places_for_label_plan(domain, *plan, overlay);
}

// Appends the labels of `places`; returns how many were appended.
std::size_t append_labels(velmora_render::MapRenderRequest& request, const PlaceLabelPlan& plan,
                          const DomainSpec& domain, const std::vector<SelectedPlace>& places) {
  if (!request.projected_domain || places.empty()) return 0;
  const velmora_render::ProjectionProjector& projector = request.projected_domain->projector;
  request.projected_place_labels.reserve(request.projected_place_labels.size() + places.size());
  for (const SelectedPlace& place : places) {
    const velmora_render::ProjectedXY p = projector.project(place.lat, place.lon);
    const LabelStyle& s = style_for(plan, place);
    ProjectedPlaceLabel label;
    label.text = label_text(plan.scope, place.label);
    label.x = p.x;
    label.y = p.y;
    label.marker_radius_px = s.marker_radius_px;
    label.marker_fill = s.marker_fill;
    label.marker_outline = s.marker_outline;
    label.marker_outline_width_px = s.marker_outline_width_px;
    label.text_color = s.text_color;
    label.halo_color = s.halo_color;
    label.halo_width_px = s.halo_width_px;
    label.text_size_step = s.text_size_step;
    label.offset_x_px = s.offset_x_px;
    label.offset_y_px = s.offset_y_px;
    label.anchor = anchor_toward_center(domain, place);
    label.bold = s.bold;
    label.emphasis = kEmphasisFull;
    request.projected_place_labels.push_back(std::move(label));
  }
  return places.size();
}

}  // namespace

void apply_place_label_overlay(velmora_render::MapRenderRequest& request, const PlaceLabelOverlay& overlay,
                               const DomainSpec& domain) {
  if (!request.projected_domain) return;
  std::optional<PlaceLabelPlan> plan;
  const std::vector<SelectedPlace> places = places_for(overlay, domain, plan);
  if (plan) append_labels(request, *plan, domain, places);
}

void apply_place_label_overlay_with_density_styling(velmora_render::MapRenderRequest& request,
                                                    const PlaceLabelOverlay& overlay, const DomainSpec& domain) {
  if (!request.projected_domain) return;
  std::optional<PlaceLabelPlan> plan;
  const std::vector<SelectedPlace> places = places_for(overlay, domain, plan);
  if (!plan) return;
  const std::size_t first = request.projected_place_labels.size();
  const std::size_t added = append_labels(request, *plan, domain, places);

  // The emphasised share of the lesser cities.
  const auto lesser = static_cast<std::size_t>(std::count_if(places.begin(), places.end(), [](const SelectedPlace& p) {
    return !find_city(MAJOR_CITIES, p.slug).has_value();
  }));
  const std::size_t emphasised = lesser < 3 ? lesser : std::min<std::size_t>((lesser + 1) / 2, 4);

  std::size_t lesser_seen = 0;
  for (std::size_t i = 0; i < added; ++i) {
    ProjectedPlaceLabel& label = request.projected_place_labels[first + i];
    const bool major = find_city(MAJOR_CITIES, places[i].slug).has_value();
    switch (overlay.density) {
      case PlaceLabelDensity::None:
      case PlaceLabelDensity::Major: label.emphasis = kEmphasisFull; break;
      case PlaceLabelDensity::MajorAux: label.emphasis = major ? kEmphasisFull : kEmphasisReduced; break;
      case PlaceLabelDensity::Full:
        if (major) {
          label.emphasis = kEmphasisFull;
        } else {
          label.emphasis = lesser_seen < emphasised ? kEmphasisReduced : kEmphasisLeast;
          ++lesser_seen;
        }
        break;
    }
  }
}

}  // namespace velmora_presentation
