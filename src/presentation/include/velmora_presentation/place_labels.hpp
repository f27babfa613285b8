#pragma once
// City labels on the maps of named US domains: a small marker at each chosen city and its name
// beside it, added to a map render request as styled place labels.
//
// Three steps, each its own operation:
//   1. the domain's plan (place_label_plan_for_domain): how many labels at most, how far apart,
//      how much their label boxes may overlap, and whether the domain is a metro; a domain
//      without a plan gets no labels;
//   2. the selection (select_places_for_label_plan, select_places_for_bounds): candidates from
//      the city tables (cities.hpp) by density, scored by their distance from the domain's
//      edges and centre and by their position in the candidate list, then accepted greedily
//      under the spacing and overlap limits;
//   3. the labels (apply_place_label_overlay, apply_place_label_overlay_with_density_styling):
//      the chosen places projected with the map's own projection (the projector kept on the
//      request's projected domain, whatever projection the grid itself has) and appended with
//      the style of their plan and tier, then marked with their emphasis tier.
//
// Distances are great-circle distances on a sphere of 6371 km; a degree of latitude is
// 111.32 km, and a span of longitude is shortened by max(|cos latitude|, 0.25). Everything here
// is a pure function of its arguments and the constant tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/geo.hpp"
#include "velmora_presentation/cities.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_render/geographic_bounds.hpp"
#include "velmora_render/request.hpp"

namespace velmora_presentation {

// The kind of plan.
enum class PlaceLabelScope : std::uint8_t {
  National = 0,  // the CONUS domain
  Regional = 1,
  Metro = 2,
};

struct PlaceLabelPlan {
  std::size_t max_labels = 0;
  double min_spacing_km = 0.0;            // smallest distance between two labelled places
  double max_label_overlap = 0.0;         // largest overlap ratio (0..1) of two label boxes
  std::optional<std::string> metro_slug;  // a metro plan's own city (a MAJOR_CITIES slug)
  PlaceLabelScope scope = PlaceLabelScope::National;
  bool operator==(const PlaceLabelPlan&) const = default;
};

// How many and which cities a map labels.
enum class PlaceLabelDensity : std::uint8_t {
  None = 0,      // no labels
  Major = 1,     // major cities
  MajorAux = 2,  // major and secondary cities
  Full = 3,      // major, secondary and tertiary cities
};

// The caller's place-label settings.
struct PlaceLabelOverlay {
  std::vector<std::string> place_slugs;  // when not empty, only these cities may be labelled
  PlaceLabelDensity density = PlaceLabelDensity::Major;
  bool operator==(const PlaceLabelOverlay&) const = default;
};

// Which candidates count as inside the bounds (plain comparisons, borders included).
enum class PlaceBoundsFit : std::uint8_t {
  CenterInside = 0,   // the city's point lies in the bounds
  BoxIntersects = 1,  // the city's label box touches or overlaps the bounds
};

struct PlaceSelectionOptions {
  bool limit_count = true;      // whether max_count applies
  std::size_t max_count = 0;    // most places to accept
  double min_spacing_km = 0.0;  // at least 0
  double max_overlap = 1.0;     // within 0..1
  PlaceBoundsFit fit = PlaceBoundsFit::BoxIntersects;
  // Whether the principal cities (cities.hpp) rank above the other major cities (regional and
  // metro plans; the national map balances the whole country by score alone).
  bool principal_first = false;
  bool operator==(const PlaceSelectionOptions&) const = default;
};

// A box of degrees (west, east, south, north), never wrapped.
using PlaceBox = velmora_render::GeographicBounds;

// A candidate city with its score.
struct RankedPlaceCandidate {
  std::string slug;
  std::string label;  // "City, ST"
  double lon = 0.0;
  double lat = 0.0;
  PlaceBox footprint;               // city_footprint with the row's own radius
  std::size_t candidate_index = 0;  // position in the candidate list, from 0
  double center_distance_km = 0.0;  // to the domain centre
  double edge_distance_km = 0.0;    // to the nearest domain border
  double score = 0.0;
  PlaceBox label_box;  // city_footprint with the tier's radius: the overlap test's box
  bool operator==(const RankedPlaceCandidate&) const = default;
};

// A chosen city: a RankedPlaceCandidate without its label box.
struct SelectedPlace {
  std::string slug;
  std::string label;
  double lon = 0.0;
  double lat = 0.0;
  PlaceBox footprint;
  std::size_t candidate_index = 0;
  double center_distance_km = 0.0;
  double edge_distance_km = 0.0;
  double score = 0.0;
  bool operator==(const SelectedPlace&) const = default;
};

// Earth radius of the distances here, km.
inline constexpr double kPlaceEarthRadiusKm = velmora_core::kMeanEarthRadiusKm;
// Kilometres per degree of latitude.
inline constexpr double kKmPerDegree = 111.32;

// Haversine distance between two points (degrees) on the 6371 km sphere, km: the plain
// haversine angle of velmora_core/geo.hpp (longitudes unwrapped, no clamp).
double great_circle_km(double lat1, double lon1, double lat2, double lon2) noexcept;

// Overlap ratio of two label boxes: the area of their intersection over the smaller box's area
// (at least 1 km2), at most 1; 0 when they do not overlap. Areas in km2 with the longitude span
// shortened by max(|cos(middle latitude)|, 0.25).
double label_box_overlap_ratio(const PlaceBox& a, const PlaceBox& b) noexcept;

// The plan of a domain slug (byte for byte): "conus" national; the US regions regional; the
// slug of a MAJOR_CITIES row a metro plan; none for anything else ("global", countries).
std::optional<PlaceLabelPlan> place_label_plan_for_domain(std::string_view slug);

// The plan adjusted by density (MajorAux: twice the labels, spacing x 0.7 but at least 35 km,
// overlap + 0.18 but at most 0.9; Full: four times the labels, spacing x 0.45 but at least
// 20 km, overlap + 0.4 but at most 0.97), as selection options. None for density None.
std::optional<PlaceSelectionOptions> selection_options_for_plan(const PlaceLabelPlan& plan, PlaceLabelDensity density);

// The places a map of `domain` labels under `plan` and `overlay`, in label order: the major
// cities (then the secondary, then the tertiary ones by density), filtered by the overlay's
// slugs, selected inside the domain's bounds; a metro plan puts its own city first when it
// lies in the box. Empty for density None.
std::vector<SelectedPlace> select_places_for_label_plan(const DomainSpec& domain, const PlaceLabelPlan& plan,
                                                        const PlaceLabelOverlay& overlay);

// Scores the candidates that fit the bounds and accepts them greedily in score order
// (descending; ties by centre distance, then candidate position) while each keeps
// min_spacing_km from, and overlaps at most max_overlap with, every place accepted before it,
// until max_count places are kept. Ranks: the principal cities when options.principal_first,
// then the major, the secondary and the tertiary cities (their tables). A place is also left
// out when it would crowd (spacing or overlap) a place of a higher rank that the higher ranks,
// accepted rank by rank in score order, keep: a lower rank never displaces a higher one,
// however it scores. Returns the accepted places in acceptance order.
std::vector<SelectedPlace> select_places_for_bounds(std::span<const CityRecord> candidates, double west, double east,
                                                    double south, double north, const PlaceSelectionOptions& options);

// Appends a styled label for every place selected for the domain's plan, positioned by the
// projector of the request's projected domain. A request without a projected domain, a domain
// without a plan, density None and an empty selection add nothing. Labels already in the
// request stay in front of the new ones; every new label has emphasis 0.
void apply_place_label_overlay(velmora_render::MapRenderRequest& request, const PlaceLabelOverlay& overlay,
                               const DomainSpec& domain);

// apply_place_label_overlay, then the emphasis of the new labels: 0 for major cities; with
// MajorAux 1 for every other city; with Full 1 for the first g other cities in label order
// and 2 for the rest (a the count of other cities: g = a below 3, else min(ceil(a / 2), 4)).
void apply_place_label_overlay_with_density_styling(velmora_render::MapRenderRequest& request,
                                                    const PlaceLabelOverlay& overlay, const DomainSpec& domain);

}  // namespace velmora_presentation
