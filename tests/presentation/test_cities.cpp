// The three city tables: sizes, the slug rule, one tier per slug, the footprint box.
#include <gtest/gtest.h>

#include <set>

#include "velmora_presentation/cities.hpp"

namespace vp = velmora_presentation;

// The three tables are walked as one sequence, so the shared set catches a slug repeated across
// tiers as well as within one tier. Each row's slug must equal the slug rule applied to its own
// label, and every row must carry radius 1.9.
TEST(Cities, SlugsFollowTheLabelRuleAndOccurOnce) {
  std::set<std::string_view> slugs;
  std::size_t rows = 0;
  for (std::span<const vp::CityRecord> table :
       {std::span<const vp::CityRecord>(vp::MAJOR_CITIES), std::span<const vp::CityRecord>(vp::SECONDARY_CITIES),
        std::span<const vp::CityRecord>(vp::TERTIARY_CITIES)}) {
    for (const vp::CityRecord& city : table) {
      ++rows;
      EXPECT_EQ(vp::city_slug_from_label(city.label), city.slug);
      EXPECT_TRUE(slugs.insert(city.slug).second) << city.slug;
      EXPECT_EQ(city.radius_deg, 1.9) << city.slug;
    }
  }
  // The expected counts are 58 major, 138 secondary and 50 tertiary rows. A table that gains or
  // loses a row fails here even when every row passes the checks above.
  EXPECT_EQ(rows, 58u + 138u + 50u);
}

TEST(Cities, SlugRuleExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"Coeur d'Alene, ID", "id_coeur_dalene"},
      {"St. Louis, MO", "mo_st_louis"},
      {"Dallas-Fort Worth, TX", "tx_dallas_fort_worth"},
      {"San Francisco Bay, CA", "ca_san_francisco_bay"},
  };
  for (const auto& [label, slug] : cases) EXPECT_EQ(vp::city_slug_from_label(label), slug) << label;
}

TEST(Cities, TableEndsAndLookup) {
  EXPECT_EQ(vp::SECONDARY_CITIES.front().slug, "al_huntsville");
  EXPECT_EQ(vp::SECONDARY_CITIES.back().slug, "wy_jackson");
  EXPECT_EQ(vp::TERTIARY_CITIES.front().slug, "al_dothan");
  EXPECT_EQ(vp::TERTIARY_CITIES.back().slug, "wy_laramie");
  const auto wichita = vp::find_city(vp::MAJOR_CITIES, "ks_wichita");
  ASSERT_TRUE(wichita.has_value());
  EXPECT_EQ(wichita->label, "Wichita, KS");
  EXPECT_EQ(wichita->lon, -97.34);
  EXPECT_EQ(wichita->lat, 37.69);
  // "al_huntsville" heads the secondary table, so a miss here shows that find_city searches only
  // the span it is given.
  EXPECT_FALSE(vp::find_city(vp::MAJOR_CITIES, "al_huntsville").has_value());
}

// Near the poles the cosine floor of 0.25 caps the width at 4/3 x radius / 0.25.
TEST(Cities, FootprintCosineFloor) {
  // Worked through: latitude 80 with radius 1.5 gives south 78.5 and north 81.5. The cosine of 80
  // degrees, about 0.174, is below the 0.25 floor, so the half-width is 1.5 x 4/3 / 0.25 = 8.
  const auto box = vp::city_footprint(10.0, 80.0, 1.5);
  EXPECT_DOUBLE_EQ(box.east - 10.0, 1.5 * 1.3333333333333333 / 0.25);
  EXPECT_EQ(box.south, 78.5);
  EXPECT_EQ(box.north, 81.5);
}
