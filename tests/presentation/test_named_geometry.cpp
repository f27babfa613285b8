// The built-in named domains: regions, routes, metros and the catalog around them.
#include <gtest/gtest.h>

#include <set>

#include "velmora_presentation/cities.hpp"
#include "velmora_presentation/countries.hpp"
#include "velmora_presentation/named_geometry.hpp"

namespace vp = velmora_presentation;
using Strings = std::vector<std::string>;

// Lookup is by exact, case-sensitive text: the lowercase slug finds the region, but "CONUS" and "
// conus" with a leading space both find nothing. Bounds read west, east, south, north, the same
// order the geographic bounds use further down.
TEST(NamedGeometry, ConusRegionByExactSlugOnly) {
  const auto conus = vp::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus.has_value());
  EXPECT_EQ(conus->label, "CONUS");
  EXPECT_EQ(conus->kind, vp::NamedGeometryKind::Region);
  EXPECT_EQ(std::get<vp::Bounds>(conus->shape), (vp::Bounds{-127.0, -66.0, 23.0, 51.5}));
  EXPECT_EQ(conus->groups, Strings{"us_region"});
  EXPECT_EQ(conus->tags, (Strings{"us", "region"}));
  EXPECT_FALSE(vp::find_built_in_named_geometry("CONUS").has_value());
  EXPECT_FALSE(vp::find_built_in_named_geometry(" conus").has_value());
}

// Worked example: Seattle (lon -122.33, lat 47.61) has half-width 2.533333333333333 /
// cos(47.61 deg) = 3.7576875408967707 degrees of longitude and half-height 1.9.
TEST(NamedGeometry, SeattleMetroBox) {
  // The expected edges follow from the worked example above: west -122.33 - 3.7576875408967707 =
  // -126.08768754089677, east -122.33 + 3.7576875408967707 = -118.57231245910323, south 47.61 -
  // 1.9 = 45.71 and north 47.61 + 1.9 = 49.51, all compared exactly.
  const auto seattle = vp::find_built_in_named_geometry("wa_seattle");
  ASSERT_TRUE(seattle.has_value());
  EXPECT_EQ(seattle->label, "Seattle, WA");
  EXPECT_EQ(seattle->kind, vp::NamedGeometryKind::Metro);
  const auto& box = std::get<vp::CenteredBounds>(seattle->shape);
  EXPECT_EQ(box.center_lat, 47.61);
  EXPECT_EQ(box.center_lon, -122.33);
  EXPECT_EQ(box.west, -126.08768754089677);
  EXPECT_EQ(box.east, -118.57231245910323);
  EXPECT_EQ(box.south, 45.71);
  EXPECT_EQ(box.north, 49.51);
  EXPECT_EQ(seattle->groups, Strings{"us_major_metro"});
  EXPECT_EQ(seattle->tags, (Strings{"us", "metro", "major"}));
  // The metro box is the footprint box the place labels give a major city.
  const auto footprint = vp::city_footprint(*vp::find_city(vp::MAJOR_CITIES, "wa_seattle"));
  // Exact equality ties the metro asset to the city footprint, so changing the footprint rule for
  // major cities also changes this metro box.
  EXPECT_EQ(footprint, (velmora_render::GeographicBounds{box.west, box.east, box.south, box.north}));
}

// A route's shape holds its points as latitude then longitude, and unlike a region or metro it
// gives no box from bounds().
TEST(NamedGeometry, RouteHasTwoPointsAndNoBox) {
  const auto route = vp::find_built_in_named_geometry("sacramento_reno");
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->kind, vp::NamedGeometryKind::Route);
  EXPECT_EQ(std::get<vp::Route>(route->shape).points,
            (std::vector<vp::RoutePoint>{{38.5816, -121.4944}, {39.5296, -119.8138}}));
  EXPECT_FALSE(route->bounds().has_value());
  EXPECT_EQ(route->groups, Strings{"cross_section_proof_route"});
  EXPECT_EQ(route->tags, (Strings{"route", "cross_section", "fixed"}));
}

// Only the cities that become metros have a named geometry; these three slugs must find nothing.
TEST(NamedGeometry, SecondaryAndTertiaryCitiesAreNoMetros) {
  for (const char* slug : {"al_huntsville", "id_coeur_dalene", "wy_laramie"}) {
    EXPECT_FALSE(vp::find_built_in_named_geometry(slug).has_value()) << slug;
  }
}

TEST(NamedGeometry, BuiltInCountsAndOrder) {
  const auto regions = vp::built_in_region_assets();
  const auto metros = vp::built_in_metro_assets();
  const auto routes = vp::built_in_route_assets();
  // These counts total 78, the number the catalog test adds to the countries, so changing any list
  // changes both tests.
  ASSERT_EQ(regions.size(), 14u);
  ASSERT_EQ(metros.size(), 58u);
  ASSERT_EQ(routes.size(), 6u);
  EXPECT_EQ(regions.front().slug, "global");
  // The global box stops at 179.999 rather than 180.
  EXPECT_EQ(std::get<vp::Bounds>(regions.front().shape), (vp::Bounds{-180.0, 179.999, -90.0, 90.0}));
  EXPECT_EQ(regions.back().slug, "rockies_high_plains");
  EXPECT_EQ(regions[6].groups, (Strings{"us_region", "us_split_region"}));
  EXPECT_EQ(regions[6].tags, (Strings{"us", "region", "split"}));
  EXPECT_EQ(metros.front().slug, "al_birmingham");
  EXPECT_EQ(metros.back().slug, "wy_cheyenne");
  EXPECT_EQ(routes.front().slug, "amarillo_chicago");
  EXPECT_EQ(routes.back().slug, "san_diego_imperial");
  std::set<std::string> slugs;
  // std::set::insert returns false as its second member when the slug is already present, so any
  // slug repeated within or across the three lists fails here.
  for (const auto* part : {&regions, &metros, &routes}) {
    for (const auto& asset : *part) EXPECT_TRUE(slugs.insert(asset.slug).second) << asset.slug;
  }
}

// The catalog is the countries (slug order), then regions, metros and routes, as they are.
TEST(NamedGeometry, CatalogConcatenatesCountriesFirst) {
  const auto countries = vp::built_in_country_assets();
  const auto catalog = vp::built_in_named_geometry_catalog();
  ASSERT_EQ(catalog.size(), 78u + countries.size());
  for (std::size_t i = 0; i < countries.size(); ++i) EXPECT_EQ(catalog[i], countries[i]);
  EXPECT_EQ(catalog[countries.size()].slug, "global");
  // Fourteen regions follow the countries, so the first metro sits at offset 14 past them.
  EXPECT_EQ(catalog[countries.size() + 14].slug, "al_birmingham");
  EXPECT_EQ(catalog.back().slug, "san_diego_imperial");
}

TEST(NamedGeometry, WithTagsDropsEmptyAndRepeatedTexts) {
  vp::NamedGeometryAsset asset;
  asset.tags = {"old"};
  // with_tags replaces the earlier tags ("old" is gone). It drops the empty text and keeps only
  // the first "us".
  asset = std::move(asset).with_tags({"us", "", "us", "metro"});
  EXPECT_EQ(asset.tags, (Strings{"us", "metro"}));
  Strings list;
  // push_unique_string compares case-sensitively: "a" repeated is dropped, the empty text is
  // skipped, but "A" is kept.
  for (const char* text : {"a", "", "b", "a", "A"}) vp::push_unique_string(list, text);
  EXPECT_EQ(list, (Strings{"a", "b", "A"}));
}

TEST(NamedGeometry, KindNames) {
  const std::pair<vp::NamedGeometryKind, const char*> cases[] = {
      {vp::NamedGeometryKind::Country, "country"}, {vp::NamedGeometryKind::Metro, "metro"},
      {vp::NamedGeometryKind::Region, "region"},   {vp::NamedGeometryKind::WatchArea, "watch_area"},
      {vp::NamedGeometryKind::Route, "route"},     {vp::NamedGeometryKind::Other, "other"},
  };
  // Each kind must round-trip through its name in both directions.
  for (const auto& [kind, name] : cases) {
    EXPECT_EQ(vp::to_string(kind), name);
    EXPECT_EQ(vp::named_geometry_kind_from_name(name), kind);
  }
  // Name lookup is case-sensitive, so "Country" has no kind.
  EXPECT_FALSE(vp::named_geometry_kind_from_name("Country").has_value());
}
