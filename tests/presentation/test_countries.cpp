// Countries from the admin-0 shapefile: lookup keys, boxes with margins and the antimeridian,
// the reader on small tables written here (codes, fallbacks, field-name case, code pages,
// skipped records, a missing table), the real Natural Earth 1:110m file read in place, and the
// lookup by slug, name and ISO code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include <shapefil.h>

#include "velmora_presentation/countries.hpp"

namespace vp = velmora_presentation;
namespace fs = std::filesystem;
using velmora_render::LonLat;
using Strings = std::vector<std::string>;

namespace {

const fs::path kNaturalEarth110m = fs::path(VELMORA_SHARED_DATA) / "basemap" / "natural_earth_110m";

// One record of a test table: attribute values by field name ("" writes an empty value), and
// the points of one polygon ring.
struct Row {
  std::map<std::string, std::string> values;
  std::vector<LonLat> points;
};

// Writes `dir`/ne_110m_admin_0_countries.{shp,shx,dbf} with character fields `fields`, plus a
// .cpg holding `code_page` when given.
void write_countries(const fs::path& dir, const Strings& fields, const std::vector<Row>& rows,
                     const std::optional<std::string>& code_page = std::nullopt) {
  fs::create_directories(dir);
  const fs::path base = dir / "ne_110m_admin_0_countries";
  SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
  DBFHandle dbf = DBFCreate((base.string() + ".dbf").c_str());
  ASSERT_NE(shp, nullptr);
  ASSERT_NE(dbf, nullptr);
  for (const std::string& field : fields) ASSERT_GE(DBFAddField(dbf, field.c_str(), FTString, 40, 0), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<double> x, y;
    for (const LonLat& p : rows[i].points) {
      x.push_back(p.lon);
      y.push_back(p.lat);
    }
    SHPObject* object = SHPCreateSimpleObject(SHPT_POLYGON, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    const int id = SHPWriteObject(shp, -1, object);
    SHPDestroyObject(object);
    ASSERT_EQ(id, static_cast<int>(i));
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const auto it = rows[i].values.find(fields[f]);
      if (it == rows[i].values.end()) {
        DBFWriteNULLAttribute(dbf, id, static_cast<int>(f));
      } else {
        DBFWriteStringAttribute(dbf, id, static_cast<int>(f), it->second.c_str());
      }
    }
  }
  SHPClose(shp);
  DBFClose(dbf);
  if (code_page) std::ofstream(base.string() + ".cpg") << *code_page;
}

std::vector<LonLat> square(double lon, double lat) {
  return {{lon, lat}, {lon + 1, lat}, {lon + 1, lat + 1}, {lon, lat + 1}, {lon, lat}};
}

class CountryTables : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("velmora_countries_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<LonLat> ring_around_the_pole() {
  std::vector<LonLat> points;
  for (int lon = -180; lon < 180; lon += 10) points.push_back({double(lon), lon % 20 == 0 ? -80.0 : -70.0});
  return points;
}

Strings slugs_of(const std::vector<vp::NamedGeometryAsset>& assets) {
  Strings slugs;
  for (const auto& a : assets) slugs.push_back(a.slug);
  return slugs;
}

}  // namespace

TEST(CountryLookupKey, Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"United States", "united_states"},
      {"  C\u00f4te d'Ivoire  ", "c_te_d_ivoire"},
      {"North America", "north_america"},
      {"US", "us"},
      {"--", ""},
      {"", ""},
      {"iso_a3:fra", "iso_a3_fra"},
      {"A--b__c", "a_b_c"},
      {"\u00c5land", "land"},
      {"x9 ", "x9"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(vp::country_lookup_key(text), key) << text;
}

TEST(CountryBounds, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<LonLat> points;
    vp::CenteredBounds expected;  // center_lat, center_lon, west, east, south, north
  };
  const Case cases[] = {
      // Margins 15 x 0.06 = 0.9 and 10 x 0.06 = 0.6.
      {"plain", {{-10, 40}, {5, 50}, {0, 45}}, {45.0, -2.5, -10.9, 5.9, 39.4, 50.6}},
      // 177..180 and -180..-178: the widest gap lies west of 177; margins 0.6 (5 x 0.06 = 0.3).
      {"antimeridian", {{177, -17}, {180, -16}, {-180, -18}, {-178, -17}}, {-17.0, 179.5, 176.4, -177.4, -18.6, -15.4}},
      // Every 10 degrees of longitude around the pole: the whole circle, centred on 0.
      {"pole", ring_around_the_pole(), {-75.0, 0.0, -180.0, 180.0, -80.6, -69.4}},
      // One point: margins of 0.6, then widened to 3 x 3 about it.
      {"island", {{100, 10}}, {10.0, 100.0, 98.5, 101.5, 8.5, 11.5}},
      // Latitude 89.9: the box stops at 89.5; the 3-degree height is centred on 89 at most and
      // cut at 89.5 again.
      {"north", {{20, 89.9}, {21, 89.9}}, {88.5, 20.5, 19.0, 22.0, 87.5, 89.5}},
  };
  for (const Case& c : cases) {
    const auto box = vp::country_bounds_from_points(c.points);
    ASSERT_TRUE(box.has_value()) << c.name;
    EXPECT_NEAR(box->west, c.expected.west, 1e-9) << c.name;
    EXPECT_NEAR(box->east, c.expected.east, 1e-9) << c.name;
    EXPECT_NEAR(box->south, c.expected.south, 1e-9) << c.name;
    EXPECT_NEAR(box->north, c.expected.north, 1e-9) << c.name;
    EXPECT_NEAR(box->center_lat, c.expected.center_lat, 1e-9) << c.name;
    EXPECT_NEAR(box->center_lon, c.expected.center_lon, 1e-9) << c.name;
  }
  EXPECT_FALSE(vp::country_bounds_from_points({}).has_value());
  const std::vector<LonLat> not_finite = {{NAN, 1.0}, {1.0, INFINITY}};
  EXPECT_FALSE(vp::country_bounds_from_points(not_finite).has_value());
}

// The main territory: the part with the most area on the sphere and the parts chained to it,
// each within 650 km of one kept before it.
TEST(CountryMainTerritory, Table) {
  using Parts = std::vector<std::vector<LonLat>>;
  const auto ring = [](double lon, double lat, double size) {
    return std::vector<LonLat>{{lon, lat}, {lon + size, lat}, {lon + size, lat + size}, {lon, lat + size}, {lon, lat}};
  };
  struct Case {
    const char* name;
    Parts parts;
    std::vector<std::size_t> kept;  // the parts whose points are returned, in order
  };
  const Case cases[] = {
      // Distances are those between the parts' points. 4 degrees east of a 10-degree square at
      // 40-50 N: about 340 km; 11 degrees east of that island: about 935 km.
      {"near kept, far left out", {ring(14, 40, 1), ring(0, 40, 10), ring(26, 40, 1)}, {0, 1}},
      // A chain on the equator: each island 5 degrees (about 555 km) beyond the one before it,
      // the last 8 degrees (about 890 km).
      {"chain", {ring(0, 0, 10), ring(15, 0, 1), ring(21, 0, 1), ring(30, 0, 1)}, {0, 1, 2}},
      // Area on the sphere: a 20-degree square at 60-80 N holds less than a 14-degree one at the
      // equator, though more square degrees; the polar one lies far away.
      {"area on the sphere", {ring(0, 60, 20), ring(0, 0, 14)}, {1}},
      // Across the antimeridian: 179.5 E and 179.5 W are about 100 km apart at 10 S.
      {"antimeridian", {ring(170, -12, 9.5), ring(-179.5, -12, 2)}, {0, 1}},
      {"one part", {ring(0, 0, 1)}, {0}},
      {"no finite point", {{{NAN, 0.0}}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<LonLat> expected;
    for (std::size_t i : c.kept) expected.insert(expected.end(), c.parts[i].begin(), c.parts[i].end());
    EXPECT_EQ(vp::main_territory_points(c.parts), expected) << c.name;
  }
  // Equal areas: the first part is the main one.
  const Parts twins = {ring(0, 0, 2), ring(100, 0, 2)};
  EXPECT_EQ(vp::main_territory_points(twins), twins[0]);
}

TEST_F(CountryTables, CodesNamesAndTags) {
  const Strings fields = {"ISO_A3", "ADM0_A3", "SOV_A3", "ISO_A2", "ISO_A2_EH", "NAME_LONG", "ADMIN", "CONTINENT"};
  write_countries(
      dir_, fields,
      {
          {{{"ISO_A3", "USA"}, {"ISO_A2", "US"}, {"NAME_LONG", "United States"}, {"CONTINENT", "North America"}},
           square(-100, 40)},
          {{{"ISO_A3", "-99"}, {"ADM0_A3", "KOS"}, {"ISO_A2", "-99"}, {"NAME_LONG", "Kosovo"}, {"CONTINENT", "Europe"}},
           square(20, 42)},
          {{{"ISO_A3", "NOR"}, {"ISO_A2", "-99"}, {"ISO_A2_EH", "NO"}, {"NAME_LONG", " Norway "}}, square(10, 60)},
          {{{"ISO_A3", "USA"}, {"NAME_LONG", "Second USA"}}, square(0, 0)},                // slug taken: dropped
          {{{"ISO_A3", "XNN"}, {"NAME_LONG", "  "}}, square(0, 0)},                        // no name: skipped
          {{{"ISO_A3", ""}, {"ADM0_A3", "-99"}, {"NAME_LONG", "No code"}}, square(0, 0)},  // no code
          {{{"ISO_A3", "NAN"}, {"NAME_LONG", "No point"}}, {{NAN, 1.0}, {2.0, NAN}, {NAN, NAN}}},
          {{{"SOV_A3", "ab1"}, {"ADMIN", "Fallback"}}, square(0, 0)},  // later fields
      });
  const auto countries = vp::load_country_assets_from(dir_);
  ASSERT_EQ(slugs_of(countries), (Strings{"ab1", "kos", "nor", "usa"}));
  EXPECT_EQ(countries[0].label, "Fallback");
  EXPECT_EQ(countries[0].tags, (Strings{"country", "global", "admin0", "iso_a3:ab1"}));
  EXPECT_EQ(countries[1].tags, (Strings{"country", "global", "admin0", "iso_a3:kos", "continent:europe"}));
  EXPECT_EQ(countries[2].label, "Norway");
  EXPECT_EQ(countries[2].tags, (Strings{"country", "global", "admin0", "iso_a3:nor", "iso_a2:no"}));
  EXPECT_EQ(countries[3].label, "United States");
  EXPECT_EQ(countries[3].tags,
            (Strings{"country", "global", "admin0", "iso_a3:usa", "iso_a2:us", "continent:north_america"}));
  EXPECT_EQ(countries[3].groups, Strings{"country"});
  EXPECT_EQ(countries[3].kind, vp::NamedGeometryKind::Country);
}

// Natural Earth 2.0.0 writes lower-case field names and Windows-1252 text without a .cpg.
TEST_F(CountryTables, LowerCaseFieldsAndWindows1252) {
  write_countries(dir_, {"iso_a3", "name_long"},
                  {{{{"iso_a3", "CIV"}, {"name_long", "C\xf4te d'Ivoire \x80\x9f"}}, square(-5, 7)}});
  const auto countries = vp::load_country_assets_from(dir_);
  ASSERT_EQ(countries.size(), 1u);
  EXPECT_EQ(countries[0].slug, "civ");
  EXPECT_EQ(countries[0].label, "C\u00f4te d'Ivoire \u20ac\u0178");
}

TEST_F(CountryTables, CodePageFileDecidesTheEncoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"UTF-8\n", "C\xc3\xb4te d'Ivoire"},
      {"utf8", "C\xc3\xb4te d'Ivoire"},
      {"1252", "C\xf4te d'Ivoire"},
      {"ISO-8859-1", "C\xf4te d'Ivoire"},
  };
  for (const auto& [code_page, bytes] : cases) {
    fs::remove_all(dir_);
    write_countries(dir_, {"ISO_A3", "NAME_LONG"}, {{{{"ISO_A3", "CIV"}, {"NAME_LONG", bytes}}, square(-5, 7)}},
                    code_page);
    const auto countries = vp::load_country_assets_from(dir_);
    ASSERT_EQ(countries.size(), 1u) << code_page;
    EXPECT_EQ(countries[0].label, "C\u00f4te d'Ivoire") << code_page;
  }
  // Bytes that are no UTF-8 in a UTF-8 table become U+FFFD.
  fs::remove_all(dir_);
  write_countries(dir_, {"ISO_A3", "NAME_LONG"}, {{{{"ISO_A3", "CIV"}, {"NAME_LONG", "C\xf4te"}}, square(-5, 7)}},
                  "UTF-8");
  EXPECT_EQ(vp::load_country_assets_from(dir_).at(0).label, "C\uFFFDte");
}

TEST_F(CountryTables, MissingAttributeTableGivesNoCountries) {
  write_countries(dir_, {"ISO_A3", "NAME_LONG"}, {{{{"ISO_A3", "FRA"}, {"NAME_LONG", "France"}}, square(2, 46)}});
  ASSERT_EQ(vp::load_country_assets_from(dir_).size(), 1u);
  fs::remove(dir_ / "ne_110m_admin_0_countries.dbf");
  EXPECT_TRUE(vp::load_country_assets_from(dir_).empty());
  EXPECT_TRUE(vp::load_country_assets_from(dir_ / "absent").empty());
}

// The real 1:110m file, read in place: 177 records, all kept.
TEST(NaturalEarth110m, CountryList) {
  const auto countries = vp::load_country_assets_from(kNaturalEarth110m);
  ASSERT_EQ(countries.size(), 177u);
  EXPECT_EQ(countries.front().slug, "afg");
  EXPECT_EQ(countries.front().label, "Afghanistan");
  EXPECT_TRUE(
      std::is_sorted(countries.begin(), countries.end(), [](const auto& a, const auto& b) { return a.slug < b.slug; }));
  std::map<std::string, vp::NamedGeometryAsset> by_slug;
  for (const auto& c : countries) by_slug.emplace(c.slug, c);
  // No ISO code in the file ("-99"): the code comes from ADM0_A3, and there is no two-letter tag.
  for (const char* slug : {"cyn", "kos", "sol"}) {
    ASSERT_TRUE(by_slug.count(slug)) << slug;
    const Strings& tags = by_slug.at(slug).tags;
    EXPECT_EQ(tags.at(3), std::string("iso_a3:") + slug);
    for (const auto& tag : tags) EXPECT_FALSE(tag.starts_with("iso_a2:")) << slug;
  }
  EXPECT_EQ(by_slug.at("civ").label, "C\u00f4te d'Ivoire");
  EXPECT_EQ(by_slug.at("fra").tags,
            (Strings{"country", "global", "admin0", "iso_a3:fra", "iso_a2:fr", "continent:europe"}));
  // Fiji and Russia cross the antimeridian: west > east, centre between them eastward.
  for (const char* slug : {"fji", "rus"}) {
    const auto& box = std::get<vp::CenteredBounds>(by_slug.at(slug).shape);
    EXPECT_GT(box.west, box.east) << slug;
    EXPECT_GT(box.west, 0.0) << slug;
    EXPECT_LT(box.east, 0.0) << slug;
  }
  const auto& fiji = std::get<vp::CenteredBounds>(by_slug.at("fji").shape);
  EXPECT_NEAR(fiji.center_lon, 178.7458599454757, 1e-9);
  const auto fiji_box = by_slug.at("fji").bounds();
  EXPECT_TRUE(fiji_box->contains(-17.7, 178.0));   // Suva's longitude side
  EXPECT_TRUE(fiji_box->contains(-16.5, -179.9));  // Vanua Levu east of 180
  EXPECT_FALSE(fiji_box->contains(-17.0, 0.0));
  // A country's box holds its main territory: metropolitan France with Corsica (not French
  // Guiana), the contiguous United States (not Alaska or Hawaii), mainland Norway (not
  // Svalbard), and Canada with its Arctic islands.
  struct Frame {
    const char* slug;
    std::vector<std::pair<double, double>> inside;   // (lat, lon)
    std::vector<std::pair<double, double>> outside;  // (lat, lon)
  };
  const Frame frames[] = {
      {"fra", {{48.86, 2.35}, {42.15, 9.1}, {43.3, 5.4}, {48.4, -4.5}}, {{4.9, -52.3}, {14.6, -61.0}, {36.8, 3.0}}},
      {"usa", {{47.6, -122.3}, {25.8, -80.2}, {44.8, -68.8}, {32.7, -117.2}}, {{61.2, -149.9}, {21.3, -157.8}}},
      {"nor", {{59.9, 10.75}, {69.65, 18.96}}, {{78.2, 15.6}}},
      {"can", {{43.65, -79.4}, {49.3, -123.1}, {82.5, -62.3}, {63.7, -68.5}, {47.6, -52.7}}, {{61.2, -149.9}}},
  };
  for (const Frame& f : frames) {
    const auto box = by_slug.at(f.slug).bounds();
    ASSERT_TRUE(box.has_value()) << f.slug;
    for (const auto& [lat, lon] : f.inside) EXPECT_TRUE(box->contains(lat, lon)) << f.slug << " " << lat << "," << lon;
    for (const auto& [lat, lon] : f.outside)
      EXPECT_FALSE(box->contains(lat, lon)) << f.slug << " " << lat << "," << lon;
  }
  // Antarctica goes round the pole: the whole circle, down to 89.5 S.
  const auto& antarctica = std::get<vp::CenteredBounds>(by_slug.at("ata").shape);
  EXPECT_EQ(antarctica.west, -180.0);
  EXPECT_EQ(antarctica.east, 180.0);
  EXPECT_EQ(antarctica.center_lon, 0.0);
  EXPECT_EQ(antarctica.south, -89.5);
}

TEST(NaturalEarth110m, Lookup) {
  const auto countries = vp::load_country_assets_from(kNaturalEarth110m);
  const std::pair<const char*, const char*> found[] = {
      {"United States", "usa"},      {" FRA ", "fra"}, {"fr", "fra"}, {"France", "fra"},
      {"C\u00f4te d'Ivoire", "civ"}, {"kos", "kos"},   {"ru", "rus"}, {"Russian Federation", "rus"},
  };
  for (const auto& [query, slug] : found) {
    const auto country = vp::find_country_asset_in(countries, query);
    ASSERT_TRUE(country.has_value()) << query;
    EXPECT_EQ(country->slug, slug) << query;
  }
  // Only slugs, labels and the values of the ISO tags are searched: the fixed tags and the
  // continent tag name no country, and a tag written whole is no value.
  for (const char* query :
       {"iso_a3:fra", "europe", "country", "admin0", "global", "north_america", "", "--", "iso_a2"}) {
    EXPECT_FALSE(vp::find_country_asset_in(countries, query).has_value()) << query;
  }
}
