// Place selection: candidates scored inside a domain box and accepted greedily.
//
// A candidate's score weighs how far it lies from the box's edges (0.55, relative to the
// smaller half side), how close it lies to the box's centre (0.35, relative to the box's
// diagonal) and how early it comes in the candidate list (0.1): the tables list the cities a
// map should prefer first. Accepting in score order, each place must keep a minimum distance
// from every place already accepted and its label box may overlap theirs only up to a ratio,
// and it may not crowd a place of a higher rank (principal cities on regional and metro maps,
// then the major, secondary and tertiary tables) that the higher ranks keep.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include "place_tiers.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_presentation/place_labels.hpp"

namespace velmora_presentation {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Weights of the score's three parts.
constexpr double kEdgeWeight = 0.55;
constexpr double kCenterWeight = 0.35;
constexpr double kOrderWeight = 0.1;

double radians(double degrees) noexcept { return degrees * kDegToRad; }

// A total order of doubles (negative NaN < -inf < ... < -0 < +0 < ... < +inf < NaN) as a
// signed integer key.
std::int64_t total_order_key(double value) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double clamp01(double value) noexcept { return std::min(std::max(value, 0.0), 1.0); }

// Area of a box in km2, the longitude span shortened at the box's middle latitude.
double box_area_km2(const PlaceBox& box) noexcept {
  const double cos_mid = std::max(std::abs(std::cos(radians((box.south + box.north) / 2.0))), kCityBoxCosineFloor);
  return std::abs(box.north - box.south) * kKmPerDegree * std::abs(box.east - box.west) * cos_mid * kKmPerDegree;
}

bool fits(const PlaceBox& label_box, double lon, double lat, double west, double east, double south, double north,
          PlaceBoundsFit fit) noexcept {
  if (fit == PlaceBoundsFit::CenterInside) return west <= lon && lon <= east && south <= lat && lat <= north;
  return label_box.south <= north && label_box.east >= west && label_box.west <= east && label_box.north >= south;
}

}  // namespace

double great_circle_km(double lat1, double lon1, double lat2, double lon2) noexcept {
  return velmora_core::plain_haversine_angle(lat1, lon1, lat2, lon2) * kPlaceEarthRadiusKm;
}

double label_box_overlap_ratio(const PlaceBox& a, const PlaceBox& b) noexcept {
  const PlaceBox cut{std::max(a.west, b.west), std::min(a.east, b.east), std::max(a.south, b.south),
                     std::min(a.north, b.north)};
  if (cut.east <= cut.west || cut.north <= cut.south) return 0.0;
  const double cut_area = box_area_km2(cut);
  if (!(cut_area > 0.0)) return 0.0;
  return std::min(cut_area / std::max(std::min(box_area_km2(a), box_area_km2(b)), 1.0), 1.0);
}

double place_edge_distance_km(double lon, double lat, double west, double east, double south, double north) noexcept {
  const double c = std::max(std::abs(std::cos(radians(lat))), kCityBoxCosineFloor);
  return std::min({std::abs(lat - south) * kKmPerDegree, std::abs(north - lat) * kKmPerDegree,
                   std::abs(lon - west) * c * kKmPerDegree, std::abs(east - lon) * c * kKmPerDegree});
}

std::vector<SelectedPlace> select_places_for_bounds(std::span<const CityRecord> candidates, double west, double east,
                                                    double south, double north, const PlaceSelectionOptions& options) {
  if (options.limit_count && options.max_count == 0) return {};

  // Domain measures.
  const double clat = (south + north) / 2.0;
  const double clon = (west + east) / 2.0;
  const double diag_km = std::max(great_circle_km(south, west, north, east), 1.0);
  const double half_width_km = std::max(std::abs(std::cos(radians(clat)) * (east - west)) * kKmPerDegree * 0.5, 1.0);
  const double half_height_km = std::max(std::abs(north - south) * kKmPerDegree * 0.5, 1.0);
  const double half_side_km = std::min(half_width_km, half_height_km);
  const double denominator = static_cast<double>(std::max<std::size_t>(candidates.size(), 2) - 1);

  std::vector<RankedPlaceCandidate> ranked;
  ranked.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const CityRecord& city = candidates[i];
    const PlaceBox label_box = city_footprint(city.lon, city.lat, tier_radius_deg(city));
    if (!fits(label_box, city.lon, city.lat, west, east, south, north, options.fit)) continue;
    RankedPlaceCandidate candidate;
    candidate.slug = city.slug;
    candidate.label = city.label;
    candidate.lon = city.lon;
    candidate.lat = city.lat;
    candidate.footprint = city_footprint(city);
    candidate.candidate_index = i;
    candidate.center_distance_km = great_circle_km(city.lat, city.lon, clat, clon);
    candidate.edge_distance_km = place_edge_distance_km(city.lon, city.lat, west, east, south, north);
    candidate.score = kEdgeWeight * clamp01(candidate.edge_distance_km / half_side_km) +
                      kCenterWeight * clamp01(1.0 - candidate.center_distance_km / diag_km) +
                      kOrderWeight * (1.0 - static_cast<double>(i) / denominator);
    candidate.label_box = label_box;
    ranked.push_back(std::move(candidate));
  }

  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedPlaceCandidate& a, const RankedPlaceCandidate& b) {
    const std::int64_t ka = total_order_key(a.score);
    const std::int64_t kb = total_order_key(b.score);
    if (ka != kb) return ka > kb;
    const std::int64_t da = total_order_key(a.center_distance_km);
    const std::int64_t db = total_order_key(b.center_distance_km);
    if (da != db) return da < db;
    return a.candidate_index < b.candidate_index;
  });

  // Greedy acceptance in score order, where a place never takes the room of a place of a
  // higher rank (principal cities on regional and metro maps, then the major, secondary and
  // tertiary tables). The places a higher rank keeps are those a greedy pass over the higher
  // ranks alone accepts, rank by rank: protected[r] holds the places of rank r or above that
  // survive, each rank added in score order to the ranks above it. A place of rank r that would
  // crowd one of protected[r - 1] (too close, or label boxes overlapping too much) is left out
  // however well it scores: Hartford, near the middle of the Northeast, no longer keeps out New
  // York and Boston. Within one rank the score decides as before; all places of one rank give
  // exactly one plain greedy pass.
  const auto conflict = [&](const RankedPlaceCandidate& a, const RankedPlaceCandidate& b) {
    return great_circle_km(a.lat, a.lon, b.lat, b.lon) < options.min_spacing_km ||
           label_box_overlap_ratio(a.label_box, b.label_box) > options.max_overlap;
  };
  std::vector<std::uint8_t> rank(ranked.size());
  std::uint8_t lowest = 0;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    rank[i] = place_rank(ranked[i].slug, options.principal_first);
    lowest = std::max(lowest, rank[i]);
  }
  // protected_by[r]: the places of ranks 0..r kept by the rank-by-rank pass.
  std::vector<std::vector<const RankedPlaceCandidate*>> protected_by(lowest + 1u);
  for (std::uint8_t r = 0; r <= lowest; ++r) {
    if (r > 0) protected_by[r] = protected_by[r - 1];
    std::vector<const RankedPlaceCandidate*>& kept = protected_by[r];
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      if (rank[i] != r) continue;
      const bool crowded = std::any_of(kept.begin(), kept.end(),
                                       [&](const RankedPlaceCandidate* other) { return conflict(ranked[i], *other); });
      if (!crowded) kept.push_back(&ranked[i]);
    }
  }
  std::vector<const RankedPlaceCandidate*> accepted;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const RankedPlaceCandidate& candidate = ranked[i];
    const auto crowds = [&](const RankedPlaceCandidate* other) { return conflict(candidate, *other); };
    if (std::any_of(accepted.begin(), accepted.end(), crowds)) continue;
    if (rank[i] > 0 && std::any_of(protected_by[rank[i] - 1].begin(), protected_by[rank[i] - 1].end(), crowds))
      continue;
    accepted.push_back(&candidate);
    if (options.limit_count && accepted.size() >= options.max_count) break;
  }

  std::vector<SelectedPlace> places;
  places.reserve(accepted.size());
  for (const RankedPlaceCandidate* c : accepted) {
    places.push_back(SelectedPlace{c->slug, c->label, c->lon, c->lat, c->footprint, c->candidate_index,
                                   c->center_distance_km, c->edge_distance_km, c->score});
  }
  return places;
}

std::vector<SelectedPlace> select_places_for_label_plan(const DomainSpec& domain, const PlaceLabelPlan& plan,
                                                        const PlaceLabelOverlay& overlay) {
  const std::optional<PlaceSelectionOptions> options = selection_options_for_plan(plan, overlay.density);
  if (!options) return {};

  // Candidates: the tables the density admits, in table order, filtered by the overlay's slugs.
  std::vector<CityRecord> candidates;
  auto admit = [&](std::span<const CityRecord> table) {
    for (const CityRecord& city : table) {
      if (!overlay.place_slugs.empty() &&
          std::find(overlay.place_slugs.begin(), overlay.place_slugs.end(), city.slug) == overlay.place_slugs.end()) {
        continue;
      }
      candidates.push_back(city);
    }
  };
  admit(MAJOR_CITIES);
  if (overlay.density == PlaceLabelDensity::MajorAux || overlay.density == PlaceLabelDensity::Full)
    admit(SECONDARY_CITIES);
  if (overlay.density == PlaceLabelDensity::Full) admit(TERTIARY_CITIES);

  std::vector<SelectedPlace> places =
      select_places_for_bounds(candidates, domain.west, domain.east, domain.south, domain.north, *options);
  if (plan.scope != PlaceLabelScope::Metro || !plan.metro_slug) return places;

  // A metro map labels its own city first whenever the city lies in the box.
  const std::string& metro = *plan.metro_slug;
  const auto metro_city =
      std::find_if(candidates.begin(), candidates.end(), [&](const CityRecord& city) { return city.slug == metro; });
  const bool inside = metro_city != candidates.end() && domain.west <= metro_city->lon &&
                      metro_city->lon <= domain.east && domain.south <= metro_city->lat &&
                      metro_city->lat <= domain.north;
  const bool present =
      std::any_of(places.begin(), places.end(), [&](const SelectedPlace& p) { return p.slug == metro; });
  if (inside && !present) {
    const CityRecord& city = *metro_city;
    places.insert(
        places.begin(),
        SelectedPlace{std::string(city.slug), std::string(city.label), city.lon, city.lat, city_footprint(city), 0, 0.0,
                      place_edge_distance_km(city.lon, city.lat, domain.west, domain.east, domain.south, domain.north),
                      std::numeric_limits<double>::infinity()});
  }
  std::stable_sort(places.begin(), places.end(), [&](const SelectedPlace& a, const SelectedPlace& b) {
    const bool a_metro = a.slug == metro;
    const bool b_metro = b.slug == metro;
    if (a_metro != b_metro) return a_metro;
    const std::int64_t ka = total_order_key(a.score);
    const std::int64_t kb = total_order_key(b.score);
    if (ka != kb) return ka > kb;
    return total_order_key(a.center_distance_km) < total_order_key(b.center_distance_km);
  });
  if (places.size() > options->max_count) places.resize(options->max_count);
  return places;
}

}  // namespace velmora_presentation
