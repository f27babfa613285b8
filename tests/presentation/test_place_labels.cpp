// Place-label plans, selection and labels: the plan table, the density limits, the worked
// selections of the built-in domains (conus, midwest, the Seattle metro), the score of one
// candidate against its formula, the overlap ratio, and the styled labels placed by the map's
// own projector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_render/geo/projection.hpp"

namespace vp = velmora_presentation;
namespace vr = velmora_render;
using Density = vp::PlaceLabelDensity;
using Scope = vp::PlaceLabelScope;

namespace {

// Looks up the built-in geometry for the slug and returns its bounds as a DomainSpec under the
// same slug. A missing asset is recorded as a non-fatal failure, and a default-constructed
// GeographicBounds is used so the caller still gets a spec.
vp::DomainSpec domain(const std::string& slug) {
  const auto asset = vp::find_built_in_named_geometry(slug);
  EXPECT_TRUE(asset.has_value()) << slug;
  const vr::GeographicBounds b = asset ? *asset->bounds() : vr::GeographicBounds{};
  return vp::DomainSpec{slug, b.west, b.east, b.south, b.north};
}

// Returns an empty list when the slug has no plan, so None-density and no-plan cases both end up
// empty here. An empty slug list puts no filter on the candidates, as the worked selections show.
// A non-empty list restricts the candidates to those slugs.
std::vector<vp::SelectedPlace> select(const std::string& slug, Density density, std::vector<std::string> slugs = {}) {
  const auto plan = vp::place_label_plan_for_domain(slug);
  if (!plan) return {};
  // The domain and the plan are both looked up by the same slug, so the bounds always belong to
  // the plan's own domain.
  return vp::select_places_for_label_plan(domain(slug), *plan, vp::PlaceLabelOverlay{std::move(slugs), density});
}

// Keeps the selection order, so the list comparisons also check the order places were chosen in.
std::vector<std::string> labels_of(const std::vector<vp::SelectedPlace>& places) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.label);
  return out;
}

// A request whose projected domain carries `projector` and a frame (the labels read nothing
// else of it).
vr::MapRenderRequest request_with(const vr::ProjectionProjector& projector) {
  vr::MapRenderRequest request;
  // The two empty fields stay default-constructed. The frame is 6e6 by 4e6 in projected units,
  // centred on the origin.
  request.projected_domain = vr::ProjectedDomain{projector, {}, {}, vr::FrameExtent{-3e6, 3e6, -2e6, 2e6}};
  return request;
}

// The CONUS presentation cone: parallels 27.75 and 46.75, meridian -96.5, origin 39 N.
vr::ProjectionProjector conus_lambert() { return vr::LambertConformal::make(27.75, 46.75, -96.5, 39.0); }

}  // namespace

// Checks the plan of each built-in domain slug. A slug without a plan gets no optional value: a
// country, the globe, a secondary city, and an upper-case spelling of a known slug, because the
// lookup is exact.
TEST(PlaceLabelPlans, Table) {
  struct Case {
    const char* slug;
    bool has_plan;
    Scope scope;
    std::size_t max_labels;
    double spacing_km;
    double overlap;
    const char* metro;
  };
  const Case cases[] = {
      {"conus", true, Scope::National, 16, 360.0, 0.2, nullptr},
      {"midwest", true, Scope::Regional, 8, 220.0, 0.35, nullptr},
      {"rockies_high_plains", true, Scope::Regional, 8, 220.0, 0.35, nullptr},
      {"california_southwest", true, Scope::Regional, 7, 150.0, 0.35, nullptr},
      {"reno_square", true, Scope::Regional, 4, 110.0, 0.35, nullptr},
      {"wa_seattle", true, Scope::Metro, 4, 55.0, 0.8, "wa_seattle"},
      {"global", false, Scope::National, 0, 0, 0, nullptr},
      {"fra", false, Scope::National, 0, 0, 0, nullptr},
      {"wa_yakima", false, Scope::National, 0, 0, 0, nullptr},  // a secondary city is no metro
      {"CONUS", false, Scope::National, 0, 0, 0, nullptr},      // byte for byte
  };
  for (const Case& c : cases) {
    const auto plan = vp::place_label_plan_for_domain(c.slug);
    // ASSERT stops at the first mismatch, because the field checks below would dereference an
    // empty optional.
    ASSERT_EQ(plan.has_value(), c.has_plan) << c.slug;
    if (!plan) continue;
    EXPECT_EQ(plan->scope, c.scope) << c.slug;
    EXPECT_EQ(plan->max_labels, c.max_labels) << c.slug;
    // Doubles are compared exactly, so the plan must hold these same literals and not derive them.
    EXPECT_EQ(plan->min_spacing_km, c.spacing_km) << c.slug;
    EXPECT_EQ(plan->max_label_overlap, c.overlap) << c.slug;
    EXPECT_EQ(plan->metro_slug.has_value(), c.metro != nullptr) << c.slug;
    if (c.metro) {
      EXPECT_EQ(*plan->metro_slug, c.metro);
    }
  }
}

// The national and regional rows follow one pattern. Full multiplies the count by 4 and the
// spacing by 0.45, and adds 0.4 to the overlap, for example conus 16 to 64, 360 to 162 km, 0.2 to
// 0.6. MajorAux uses ×2, ×0.7 and +0.18, so midwest goes 8 to 16, 220 to 154 km, 0.35 to 0.53. The
// metro rows scale count and spacing the same way (55 × 0.45 = 24.75, 55 × 0.7 = 38.5), but their
// overlaps are not plan plus addend. They also fit by centre, not by box.
TEST(PlaceLabelPlans, DensityLimits) {
  struct Case {
    const char* slug;
    Density density;
    std::size_t max_count;
    double spacing_km;
    double overlap;
    vp::PlaceBoundsFit fit;
  };
  const Case cases[] = {
      {"conus", Density::Major, 16, 360.0, 0.2, vp::PlaceBoundsFit::BoxIntersects},
      {"conus", Density::Full, 64, 360.0 * 0.45, 0.2 + 0.4, vp::PlaceBoundsFit::BoxIntersects},
      {"midwest", Density::MajorAux, 16, 220.0 * 0.7, 0.35 + 0.18, vp::PlaceBoundsFit::BoxIntersects},
      {"wa_seattle", Density::Full, 16, 24.75, 0.97, vp::PlaceBoundsFit::CenterInside},
      {"wa_seattle", Density::MajorAux, 8, 38.5, 0.9, vp::PlaceBoundsFit::CenterInside},
  };
  for (const Case& c : cases) {
    // The plan is dereferenced unchecked, because every slug in this table has one.
    const auto options = vp::selection_options_for_plan(*vp::place_label_plan_for_domain(c.slug), c.density);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->limit_count);
    EXPECT_EQ(options->max_count, c.max_count) << c.slug;
    // A tolerance is used because products such as 360 × 0.45 are not exact in binary.
    EXPECT_NEAR(options->min_spacing_km, c.spacing_km, 1e-12) << c.slug;
    EXPECT_NEAR(options->max_overlap, c.overlap, 1e-12) << c.slug;
    EXPECT_EQ(options->fit, c.fit) << c.slug;
  }
  // Density None yields no options at all, which is why selection adds nothing for it.
  EXPECT_FALSE(vp::selection_options_for_plan(*vp::place_label_plan_for_domain("conus"), Density::None));
}

TEST(PlaceSelection, WorkedSelections) {
  struct Case {
    const char* slug;
    Density density;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"conus",
       Density::Major,
       {"Wichita, KS", "Little Rock, AR", "Louisville, KY", "Denver, CO", "Albuquerque, NM", "Birmingham, AL",
        "Charlotte, NC", "Des Moines, IA", "Phoenix, AZ", "Chicago, IL", "Dallas-Fort Worth, TX", "Salt Lake City, UT",
        "Las Vegas, NV", "Washington, DC", "San Diego, CA", "New Orleans, LA"}},
      // Birmingham would crowd Atlanta (235 km apart, label boxes overlapping 0.57): a regional
      // map keeps the principal city.
      {"midwest",
       Density::Major,
       {"St. Louis, MO", "Indianapolis, IN", "Nashville, TN", "Chicago, IL", "Des Moines, IA", "Little Rock, AR",
        "Detroit, MI", "Atlanta, GA"}},
      {"wa_seattle", Density::Major, {"Seattle, WA"}},
      {"wa_seattle", Density::MajorAux, {"Seattle, WA", "Yakima, WA", "Bellingham, WA"}},
      {"wa_seattle", Density::Full, {"Seattle, WA", "Yakima, WA", "Bellingham, WA", "Astoria, OR"}},
      {"conus", Density::None, {}},
  };
  for (const Case& c : cases) {
    // The density enum is cast to int so the failure message prints a number.
    EXPECT_EQ(labels_of(select(c.slug, c.density)), c.labels) << c.slug << " density " << static_cast<int>(c.density);
  }
}

TEST(PlaceSelection, LowerRanksNeverCrowdOutHigherOnes) {
  // Hartford scores best in the Northeast (near its middle, far from every edge) and its label
  // box covers New York's and Boston's; both principal cities are labelled all the same, at
  // every density, and every label left out crowds a place of its rank or a higher one.
  for (const Density d : {Density::Major, Density::MajorAux, Density::Full}) {
    // Checks every labelling density, because the principal cities must survive at each one.
    const std::vector<std::string> got = labels_of(select("northeast", d));
    for (const char* city : {"New York City, NY", "Boston, MA"}) {
      EXPECT_NE(std::find(got.begin(), got.end(), city), got.end()) << city << " density " << static_cast<int>(d);
    }
  }
  // No secondary or tertiary city keeps a major one out: every major city of the Great Lakes
  // box that is left out at density Full is crowded by another major city.
  const auto options = *vp::selection_options_for_plan(*vp::place_label_plan_for_domain("great_lakes"), Density::Full);
  const auto asset = vp::find_built_in_named_geometry("great_lakes");
  const vr::GeographicBounds b = *asset->bounds();
  const auto full = select("great_lakes", Density::Full);
  // Selects among major cities only, with a count of 1000 so the count never binds. A major that
  // survives here is crowded by no other major under these limits. If it is still missing from the
  // Full selection, only the count cap can have dropped it.
  const auto majors_only = vp::select_places_for_bounds(
      vp::MAJOR_CITIES, b.west, b.east, b.south, b.north,
      {true, 1000, options.min_spacing_km, options.max_overlap, options.fit, options.principal_first});
  for (const vp::SelectedPlace& major : majors_only) {
    const bool kept =
        std::any_of(full.begin(), full.end(), [&](const vp::SelectedPlace& p) { return p.slug == major.slug; });
    // A major kept in the Full selection needs no further check.
    if (kept) continue;
    // Left out at Full only for the count.
    EXPECT_EQ(full.size(), options.max_count) << major.label;
  }
}

TEST(PlaceSelection, WichitaScore) {
  const auto places = select("conus", Density::Major);
  ASSERT_FALSE(places.empty());
  // Wichita heads the CONUS Major selection, as in the worked list above.
  const vp::SelectedPlace& wichita = places.front();
  ASSERT_EQ(wichita.slug, "ks_wichita");
  EXPECT_EQ(wichita.candidate_index, 19u);
  // Exact equality pins the score to the bit, so any change to the weights or the distance
  // formulas shows here.
  EXPECT_DOUBLE_EQ(wichita.score, 0.944535112503683);

  // The score from its three parts (edge ratio about 0.969, centre closeness about 0.985,
  // candidate index 19 of 58, denominator 57).
  const double deg = std::numbers::pi / 180.0;
  // The middle latitude of the CONUS box, 37.25.
  const double clat = (23.0 + 51.5) / 2.0;
  // The box's east-west half extent in km at the middle latitude: |cos 37.25° × 61| × 111.32 / 2,
  // about 2703 km.
  const double half_width = std::abs(std::cos(clat * deg) * (-66.0 + 127.0)) * 111.32 * 0.5;
  // The north-south half extent: 28.5 × 111.32 / 2 ≈ 1586 km. This is the smaller one, so the edge
  // ratio 0.969 puts Wichita about 1537 km from its nearest edge.
  const double half_height = (51.5 - 23.0) * 111.32 * 0.5;
  const double edge = wichita.edge_distance_km / std::min(half_width, half_height);
  // Centre closeness is one minus the centre distance over the box's corner-to-corner great-circle
  // length.
  const double center = 1.0 - wichita.center_distance_km / vp::great_circle_km(23.0, -127.0, 51.5, -66.0);
  EXPECT_NEAR(edge, 0.969, 5e-4);
  EXPECT_NEAR(center, 0.985, 5e-4);
  // The weights 0.55, 0.35 and 0.1 sum to one. The result is 0.55 × 0.969 + 0.35 × 0.985 + 0.1 ×
  // (1 − 19/57) ≈ 0.533 + 0.345 + 0.067 ≈ 0.944, matching the stored score.
  EXPECT_NEAR(wichita.score, 0.55 * edge + 0.35 * center + 0.1 * (1.0 - 19.0 / 57.0), 1e-15);
}

TEST(PlaceSelection, FullDensityConusKeepsItsLimits) {
  const auto places = select("conus", Density::Full);
  // Exactly 64 means the Full cap (16 × 4) is reached.
  EXPECT_EQ(places.size(), 64u);
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // 162 km is the Full spacing, 360 × 0.45. Every pair is checked, not only neighbours.
      EXPECT_GE(vp::great_circle_km(places[i].lat, places[i].lon, places[j].lat, places[j].lon), 162.0);
    }
  }
  const auto major = select("conus", Density::Major);
  EXPECT_EQ(major.size(), 16u);
  for (std::size_t i = 0; i < major.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Major keeps the plan's own 360 km spacing.
      EXPECT_GE(vp::great_circle_km(major[i].lat, major[i].lon, major[j].lat, major[j].lon), 360.0);
    }
  }
}

TEST(PlaceSelection, MidwestMajorAuxLimits) {
  const auto places = select("midwest", Density::MajorAux);
  // 16 is the MajorAux cap (8 × 2). At least 9 shows MajorAux adds places beyond Major's 8.
  EXPECT_LE(places.size(), 16u);
  EXPECT_GE(places.size(), 9u);
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // 154 km is the MajorAux spacing, 220 × 0.7.
      EXPECT_GE(vp::great_circle_km(places[i].lat, places[i].lon, places[j].lat, places[j].lon), 154.0);
    }
  }
}

TEST(PlaceSelection, SeattleOverlapRatios) {
  // Yakima's label box overlaps Seattle's just under the MajorAux limit 0.9; Olympia's lies
  // inside Seattle's (ratio 1).
  const vp::PlaceBox seattle = vp::city_footprint(-122.33, 47.61, 1.9);
  const vp::PlaceBox yakima = vp::city_footprint(-120.51, 46.6, 1.05);
  const vp::PlaceBox olympia = vp::city_footprint(-122.9, 47.04, 1.05);
  EXPECT_NEAR(vp::label_box_overlap_ratio(seattle, yakima), 0.8998, 1e-4);
  EXPECT_LT(vp::label_box_overlap_ratio(seattle, yakima), 0.9);
  // A box wholly inside the other scores 1, so the ratio is measured against the contained box,
  // not the union.
  EXPECT_EQ(vp::label_box_overlap_ratio(seattle, olympia), 1.0);
  // The same box moved 22.33 degrees east shares no area, giving 0.
  EXPECT_EQ(vp::label_box_overlap_ratio(seattle, vp::city_footprint(-100.0, 47.61, 1.9)), 0.0);
}

TEST(PlaceSelection, MetroCityFirstAndSlugFilter) {
  struct Case {
    std::vector<std::string> slugs;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{"wa_seattle"}, {"Seattle, WA"}},
      {{"tx_dallas_fort_worth", "il_chicago"}, {}},  // outside the metro box
      {{"wa_yakima", "wa_seattle"}, {"Seattle, WA", "Yakima, WA"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels_of(select("wa_seattle", Density::MajorAux, c.slugs)), c.labels);
  const auto places = select("wa_seattle", Density::Full);
  ASSERT_FALSE(places.empty());
  // At Full density the metro's own city still leads the list.
  EXPECT_EQ(places.front().slug, "wa_seattle");
}

TEST(PlaceSelection, BoundsSelectionBasics) {
  const vp::CityRecord cities[] = {
      {"xx_a", "A, XX", -100.0, 40.0, 1.9},
      {"xx_b", "B, XX", -99.0, 40.0, 1.9},
      {"xx_far", "Far, XX", 10.0, 40.0, 1.9},
  };
  // The fields are limit_count, max_count, min_spacing_km, max_overlap and fit. An overlap of 1.0
  // lets every box overlap, and a count of zero with limiting on admits nothing.
  vp::PlaceSelectionOptions options{true, 0, 0.0, 1.0, vp::PlaceBoundsFit::BoxIntersects};
  EXPECT_TRUE(vp::select_places_for_bounds(cities, -110, -90, 30, 50, options).empty());  // max_count 0
  options.max_count = 5;
  auto places = vp::select_places_for_bounds(cities, -110, -90, 30, 50, options);
  ASSERT_EQ(places.size(), 2u);    // the far city fits no box
  // One degree of longitude at 40 N is 111.32 × cos 40° ≈ 85 km, below the 100 km spacing, so only
  // one of A and B can stay.
  options.min_spacing_km = 100.0;  // A and B are about 85 km apart
  places = vp::select_places_for_bounds(cities, -110, -90, 30, 50, options);
  EXPECT_EQ(places.size(), 1u);
  // With limiting off, the zero max_count no longer caps the result, so both boxed cities return.
  options.limit_count = false;
  options.max_count = 0;
  options.min_spacing_km = 0.0;
  EXPECT_EQ(vp::select_places_for_bounds(cities, -110, -90, 30, 50, options).size(), 2u);
}

TEST(PlaceLabels, NationalLabelsFollowTheMapProjector) {
  const vr::ProjectionProjector projector = conus_lambert();
  vr::MapRenderRequest request = request_with(projector);
  vr::ProjectedPlaceLabel existing;
  existing.text = "existing";
  // A label placed before the overlay must stay first and unchanged, showing the overlay appends.
  request.projected_place_labels.push_back(existing);
  vp::apply_place_label_overlay_with_density_styling(request, {{}, Density::Major}, domain("conus"));
  // The same selection the overlay makes internally, used to line up the appended labels in order.
  const auto places = select("conus", Density::Major);
  ASSERT_EQ(request.projected_place_labels.size(), 1 + places.size());
  EXPECT_EQ(request.projected_place_labels.front().text, "existing");
  for (std::size_t i = 0; i < places.size(); ++i) {
    const vr::ProjectedPlaceLabel& label = request.projected_place_labels[1 + i];
    const vr::ProjectedXY p = projector.project(places[i].lat, places[i].lon);
    // Exact equality holds only if the overlay projects with this very projector.
    EXPECT_EQ(label.x, p.x);
    EXPECT_EQ(label.y, p.y);
    EXPECT_EQ(label.text, places[i].label);  // national labels keep the state code
    EXPECT_EQ(label.emphasis, 0);
    EXPECT_EQ(label.marker_radius_px, 2u);
    EXPECT_EQ(label.offset_x_px, 6);
    EXPECT_EQ(label.offset_y_px, -2);
    EXPECT_EQ(label.text_color, (vr::Rgba{28, 34, 42, 245}));
    EXPECT_FALSE(label.bold);
  }
  // Wichita (north-west of the centre 37.25 N, 96.5 W) anchors below right; Little Rock
  // (south-east) above left.
  EXPECT_EQ(request.projected_place_labels[1].anchor, 8);
  EXPECT_EQ(request.projected_place_labels[2].anchor, 5);
}

TEST(PlaceLabels, AnchorsFaceTheDomainCentre) {
  // Wichita alone (-97.34, 37.69) on the national plan, in boxes centred around it.
  const double lon = -97.34, lat = 37.69;
  struct Case {
    const char* where;
    double west, east, south, north;
    std::uint8_t anchor;
  };
  // Each box is 20 degrees square with Wichita 5 degrees from two sides, so the box centre lies 5
  // degrees off Wichita in each axis. In the first row the centre is at lon + 5, lat + 5, leaving
  // Wichita south-west of it.
  const Case cases[] = {
      {"south-west of the centre", lon - 5.0, lon + 15.0, lat - 5.0, lat + 15.0, 6},
      {"north-east of the centre", lon - 15.0, lon + 5.0, lat - 15.0, lat + 5.0, 7},
      {"south-east of the centre", lon - 15.0, lon + 5.0, lat - 5.0, lat + 15.0, 5},
      {"north-west of the centre", lon - 5.0, lon + 15.0, lat - 15.0, lat + 5.0, 8},
      {"at the centre", lon, lon, lat, lat, 6},
  };
  for (const Case& c : cases) {
    vr::MapRenderRequest request = request_with(conus_lambert());
    // The plan comes from the "conus" slug while the bounds vary, so only the anchors change
    // between cases.
    vp::apply_place_label_overlay(request, {{"ks_wichita"}, Density::Major},
                                  vp::DomainSpec{"conus", c.west, c.east, c.south, c.north});
    ASSERT_EQ(request.projected_place_labels.size(), 1u) << c.where;
    EXPECT_EQ(request.projected_place_labels[0].anchor, c.anchor) << c.where;
  }
}

TEST(PlaceLabels, RegionalAndMetroStyles) {
  vr::MapRenderRequest request = request_with(conus_lambert());
  // Seattle's metro label drops the state code and uses the largest, bold style.
  vp::apply_place_label_overlay_with_density_styling(request, {{}, Density::Major}, domain("wa_seattle"));
  ASSERT_EQ(request.projected_place_labels.size(), 1u);
  const vr::ProjectedPlaceLabel& seattle = request.projected_place_labels[0];
  EXPECT_EQ(seattle.text, "Seattle");
  EXPECT_TRUE(seattle.bold);
  EXPECT_EQ(seattle.text_size_step, 2u);
  EXPECT_EQ(seattle.marker_radius_px, 4u);
  EXPECT_EQ(seattle.marker_outline_width_px, 2u);
  EXPECT_EQ(seattle.offset_x_px, 8);
  EXPECT_EQ(seattle.offset_y_px, -4);
  EXPECT_EQ(seattle.marker_fill, (vr::Rgba{255, 255, 255, 240}));

  // A regional label drops the state code ("Coeur d'Alene, ID" reads "Coeur d'Alene").
  request = request_with(conus_lambert());
  vp::apply_place_label_overlay(request, {{"id_coeur_dalene"}, Density::MajorAux}, domain("pacific_northwest"));
  ASSERT_EQ(request.projected_place_labels.size(), 1u);
  EXPECT_EQ(request.projected_place_labels[0].text, "Coeur d'Alene");
  // A regional secondary city keeps the small marker of the national labels, with a tighter
  // offset.
  EXPECT_EQ(request.projected_place_labels[0].marker_radius_px, 2u);  // regional secondary
  EXPECT_EQ(request.projected_place_labels[0].offset_x_px, 5);
}

TEST(PlaceLabels, DensityEmphasis) {
  // Full density on the Seattle metro: Seattle (major) 0, then Yakima, Bellingham, Astoria:
  // a = 3 lesser cities, g = min(ceil(3 / 2), 4) = 2: 1, 1, 2.
  vr::MapRenderRequest request = request_with(conus_lambert());
  vp::apply_place_label_overlay_with_density_styling(request, {{}, Density::Full}, domain("wa_seattle"));
  std::vector<int> emphasis;
  for (const auto& label : request.projected_place_labels) emphasis.push_back(label.emphasis);
  EXPECT_EQ(emphasis, (std::vector<int>{0, 1, 1, 2}));

  request = request_with(conus_lambert());
  // With 2 lesser cities, g equals that count (fewer than 3), so both get 1.
  vp::apply_place_label_overlay_with_density_styling(request, {{}, Density::MajorAux}, domain("wa_seattle"));
  emphasis.clear();
  for (const auto& label : request.projected_place_labels) emphasis.push_back(label.emphasis);
  EXPECT_EQ(emphasis, (std::vector<int>{0, 1, 1}));

  // Full density on CONUS: the major cities keep 0; of the others the first g get 1, the rest 2.
  request = request_with(conus_lambert());
  vp::apply_place_label_overlay_with_density_styling(request, {{}, Density::Full}, domain("conus"));
  const auto places = select("conus", Density::Full);
  ASSERT_EQ(request.projected_place_labels.size(), places.size());
  std::size_t lesser = 0;
  // Counts the selected places that are not major cities; only these take emphasis 1 or 2.
  for (const auto& p : places) lesser += vp::find_city(vp::MAJOR_CITIES, p.slug) ? 0 : 1;
  // (lesser + 1) / 2 rounds the half up. For 3 lesser cities g = 2, and any count of 7 or more is
  // capped at 4.
  const std::size_t g = lesser < 3 ? lesser : std::min<std::size_t>((lesser + 1) / 2, 4);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const bool major = vp::find_city(vp::MAJOR_CITIES, places[i].slug).has_value();
    // seen counts only lesser cities, in selection order, so majors in between do not use up the
    // first g.
    const int expected = major ? 0 : (seen++ < g ? 1 : 2);
    EXPECT_EQ(request.projected_place_labels[i].emphasis, expected) << places[i].slug;
  }
}

TEST(PlaceLabels, NothingAddedWithoutPlanDomainOrDensity) {
  struct Case {
    const char* why;
    const char* slug;
    Density density;
    bool projected;
  };
  const Case cases[] = {
      {"global has no plan", "global", Density::Full, true},
      {"a country has no plan", "fra", Density::Full, true},
      {"density None", "conus", Density::None, true},
      {"no projected domain", "conus", Density::Full, false},
  };
  for (const Case& c : cases) {
    vr::MapRenderRequest request = request_with(conus_lambert());
    // Without a projected domain nothing can be placed, even with a plan and a density.
    if (!c.projected) request.projected_domain.reset();
    vp::apply_place_label_overlay_with_density_styling(request, {{}, c.density},
                                                       vp::DomainSpec{c.slug, -127, -66, 23, 51.5});
    EXPECT_TRUE(request.projected_place_labels.empty()) << c.why;
  }
}
