// Domains by name and by box, the display label of a slug, and the upper-case table behind it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domains.hpp"
#include "unicode_upper.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/countries.hpp"
#include "velmora_presentation/named_geometry.hpp"

namespace velmora_python {
namespace {

TEST(Domains, NormalizeSlugTable) {
  struct Case {
    std::string text;
    std::string slug;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n ", ""},
      {"\u3000\u00a0 Pacific-Northwest \u2003", "pacific_northwest"},  // Unicode blanks are trimmed
      {"Lake Tahoe", "lake_tahoe"},
      {"a--b", "a__b"},
      {"a\tb", "a\tb"},  // an inner tab stays
      {"CONUS", "conus"},
      {"\u00c9CRINS", "\u00c9crins"},  // only ASCII letters are lower-cased
      {"x/../y", "x/../y"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_slug(c.text), c.slug) << c.text;
}

TEST(Domains, ResolveNamedDomainTable) {
  const auto conus = velmora_presentation::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus && conus->bounds());
  struct Case {
    std::string name;
    std::string slug;  // empty: refused
  };
  const auto germany = velmora_presentation::find_built_in_country_asset("Germany");
  ASSERT_TRUE(germany);
  const std::vector<Case> cases = {
      {" CONUS ", "conus"},       {"conus", "conus"}, {"Pacific-Northwest", "pacific_northwest"},
      {"Germany", germany->slug},  // country name, as written
      {"DE", germany->slug},       // ISO code
      {" de ", germany->slug},     // found after normalisation
      {"nowhere_at_all", ""},
  };
  for (const auto& c : cases) {
    auto domain = resolve_named_domain(c.name);
    if (c.slug.empty()) {
      ASSERT_FALSE(domain) << c.name;
      EXPECT_EQ(domain.error().exception, ExceptionClass::ValueError);
      EXPECT_EQ(domain.error().message, "unknown bounded domain '" + c.name +
                                            "'; use velmora list-domains or pass bounds=[west,east,south,north]");
      continue;
    }
    ASSERT_TRUE(domain) << c.name << ": " << domain.error().message;
    EXPECT_EQ(domain->slug, c.slug) << c.name;
  }
  auto resolved = resolve_named_domain(" CONUS ");
  ASSERT_TRUE(resolved);
  const auto box = *conus->bounds();
  EXPECT_EQ((std::vector<double>{resolved->west, resolved->east, resolved->south, resolved->north}),
            (std::vector<double>{box.west, box.east, box.south, box.north}));
}

TEST(Domains, CustomBoxLabelTable) {
  const auto conus = velmora_presentation::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus && conus->bounds());
  const auto box = *conus->bounds();
  const std::vector<double> texas = {-107.0, -93.0, 25.5, 36.7};
  struct Case {
    std::string name;
    std::vector<double> bounds;
    std::string label;
  };
  const std::vector<Case> cases = {
      // A named domain's or a country's name on another box: the box is custom.
      {"conus", texas, "custom"},
      {" CONUS ", texas, "custom"},
      {"fra", texas, "custom"},
      {"Germany", texas, "custom"},
      // The named domain's own box keeps its name.
      {"conus", {box.west, box.east, box.south, box.north}, "conus"},
      // Any other name names the box, as written (bounds_domain makes its slug).
      {"Red River", texas, "Red River"},
      {"custom", texas, "custom"},
      {"../x", texas, "../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(custom_box_label(c.name, c.bounds), c.label) << c.name;
}

TEST(Domains, AssetWithoutBoundsIsPassedOver) {
  // Routes have no box: never returned by slug; the lookup goes on with the countries.
  std::string route_slug;
  for (const auto& asset : velmora_presentation::built_in_named_geometry_catalog())
    if (!asset.bounds()) {
      route_slug = asset.slug;
      break;
    }
  ASSERT_FALSE(route_slug.empty());
  auto domain = resolve_named_domain(route_slug);
  ASSERT_FALSE(domain);
  EXPECT_EQ(domain.error().message, "unknown bounded domain '" + route_slug +
                                        "'; use velmora list-domains or pass bounds=[west,east,south,north]");
}

// A name that names no domain suggests the built-in regions and metros it was likely meant as:
// those whose words it abbreviates (a metro's with or without its state), else the nearest slug.
TEST(Domains, SuggestionsForUnknownNames) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"okc", {"ok_oklahoma_city"}},
      {"OKC", {"ok_oklahoma_city"}},
      {"Oklahoma City", {"ok_oklahoma_city"}},
      {"southernplains", {"southern_plains"}},
      {"Southern-Plain", {"southern_plains"}},  // within two edits
      {"nyc", {"ny_new_york_city"}},
      {"slc", {"ut_salt_lake_city"}},
      {"houston", {"tx_houston"}},
      {"nowhere_at_all", {}},
      {"x", {}},  // too short to stand for anything
  };
  for (const auto& [name, meant] : cases) EXPECT_EQ(suggest_domains(name), meant) << name;
  auto refused = resolve_named_domain("okc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "unknown bounded domain 'okc' (did you mean 'ok_oklahoma_city'?); use velmora list-domains or pass "
            "bounds=[west,east,south,north]");
  // The command line names its option instead of the request member; other texts stay.
  EXPECT_EQ(command_line_domain_text(refused.error()),
            "unknown bounded domain 'okc' (did you mean 'ok_oklahoma_city'?); use velmora list-domains or give "
            "--bounds west,east,south,north");
  EXPECT_EQ(command_line_domain_text(resolve_named_domain("nowhere_at_all").error()),
            "unknown bounded domain 'nowhere_at_all'; use velmora list-domains or give --bounds west,east,south,north");
  const ModuleError other = ModuleError::value_error("pass bounds=[west,east,south,north]");
  EXPECT_EQ(command_line_domain_text(other), other.message);
}

TEST(Domains, BoundsDomainTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The box echoed with its count of values.
  const auto count = [](const std::string& box, const std::string& values) {
    return "bounds " + box + " have " + values + ": bounds must be [west,east,south,north]";
  };
  // The box echoed (as format_float writes it), with the first rule it broke.
  const auto order = [](const std::string& box, const std::string& south, const std::string& north) {
    return "bounds " + box + " have south " + south + " not below north " + north +
           ": bounds must be [west,east,south,north] with south < north";
  };
  const auto pole = [](const std::string& box, const std::string& bound, const std::string& value) {
    return "bounds " + box + " have " + bound + " " + value +
           " outside -90..90: bounds must be [west,east,south,north] with south and north from -90 to 90";
  };
  const auto finite = [](const std::string& box, const std::string& bound, const std::string& value) {
    return "bounds " + box + " have " + bound + " " + value +
           ", not a finite number: bounds must be [west,east,south,north] with finite values";
  };
  const std::string nan_text = velmora_core::text::format_float(nan);
  const std::string inf_text = velmora_core::text::format_float(inf);
  struct Case {
    std::string label;
    std::vector<double> bounds;
    std::string slug_or_error;  // the slug, or "!" and the message
  };
  const std::vector<Case> cases = {
      {"Lake Tahoe", {-120.5, -119.5, 38.5, 39.5}, "lake_tahoe"},
      {"x", {1, 2, 3}, "!" + count("1,2,3", "3 values")},
      {"x", {-100, -80, 30, 40, 50}, "!" + count("-100,-80,30,40,50", "5 values")},
      {"x", {1.5}, "!" + count("1.5", "1 value")},
      {"x", {}, "!" + count("[]", "no values")},
      {"x", {-100, -90, 50, 20}, "!" + order("-100,-90,50,20", "50", "20")},  // south above north
      {"x", {-100, -90, 30, 30}, "!" + order("-100,-90,30,30", "30", "30")},  // equal
      {"x", {-100, -90, -90, 90}, "x"},                                       // the poles themselves are valid
      {"x", {-100, -90, -90.5, 10}, "!" + pole("-100,-90,-90.5,10", "south", "-90.5")},
      {"x", {-100, -90, 10, 90.5}, "!" + pole("-100,-90,10,90.5", "north", "90.5")},
      {"x", {nan, -90, 10, 20}, "!" + finite(nan_text + ",-90,10,20", "west", nan_text)},
      {"x", {-100, inf, 10, 20}, "!" + finite("-100," + inf_text + ",10,20", "east", inf_text)},
      {"x", {-100, -90, 40, 95}, "!" + pole("-100,-90,40,95", "north", "95")},  // the latitudes before their order
      {"x", {-100, -90, nan, 95}, "!" + finite("-100,-90," + nan_text + ",95", "south", nan_text)},
      {"Dateline", {170, -170, 10, 20}, "dateline"},  // west above east is allowed
      {"x", {-400, 400, 10, 20}, "x"},                // longitudes are not range-checked
      // A slug that cannot name a folder inside the output folder is refused.
      {"../x", {1, 2, 3, 4}, "!custom domain label '../x' gives the slug '../x', which cannot name an output folder"},
      {"/tmp/out",
       {1, 2, 3, 4},
       "!custom domain label '/tmp/out' gives the slug '/tmp/out', which cannot name an output folder"},
      {"a\\b", {1, 2, 3, 4}, "!custom domain label 'a\\b' gives the slug 'a\\b', which cannot name an output folder"},
      {"", {1, 2, 3, 4}, "!custom domain label '' gives the slug '', which cannot name an output folder"},
      {"  ", {1, 2, 3, 4}, "!custom domain label '  ' gives the slug '', which cannot name an output folder"},
      {" . ", {1, 2, 3, 4}, "!custom domain label ' . ' gives the slug '.', which cannot name an output folder"},
      {"..", {1, 2, 3, 4}, "!custom domain label '..' gives the slug '..', which cannot name an output folder"},
      {"a\tb", {1, 2, 3, 4}, "!custom domain label 'a\tb' gives the slug 'a\tb', which cannot name an output folder"},
      {"a\u0085b",
       {1, 2, 3, 4},
       "!custom domain label 'a\u0085b' gives the slug 'a\u0085b', which cannot name an output folder"},
      {"...", {1, 2, 3, 4}, "..."},  // three dots name an ordinary folder
      {"a.b", {1, 2, 3, 4}, "a.b"},
      {"S\u00e3o Paulo", {1, 2, 3, 4}, "s\u00e3o_paulo"},
      // A bad box is reported before a bad label.
      {"../x", {1, 2, 3}, "!" + count("1,2,3", "3 values")},
  };
  for (const auto& c : cases) {
    auto domain = bounds_domain(c.label, c.bounds);
    if (c.slug_or_error.starts_with("!")) {
      ASSERT_FALSE(domain) << c.label;
      EXPECT_EQ(domain.error().exception, ExceptionClass::ValueError);
      EXPECT_EQ(domain.error().message, c.slug_or_error.substr(1)) << c.label;
      continue;
    }
    ASSERT_TRUE(domain) << c.label << ": " << domain.error().message;
    EXPECT_EQ(domain->slug, c.slug_or_error);
    EXPECT_EQ((std::vector<double>{domain->west, domain->east, domain->south, domain->north}), c.bounds);
  }
}

// West equal to east holds no longitude and is refused; west past east is a box across 180
// degrees, noted when it is wider than 180 degrees on a grid that never reaches 180 degrees.
TEST(Domains, BoundsWidthAndBoxesAcross180) {
  using velmora_core::ModelId;
  const std::string accepted =
      " have west equal to east and hold no longitude: bounds must be [west,east,south,north] with west < east "
      "(west > east for a box across 180°)";
  const std::string wider =
      ": bounds must be [west,east,south,north] with east at most 360° east of west (-180,180 or 0,360 for the "
      "whole circle; west > east for a box across 180°)";
  struct WidthCase {
    std::vector<double> bounds;
    std::string error;  // empty: passes
  };
  const std::vector<WidthCase> widths = {
      {{-97, -97, 35, 36}, "bounds -97,-97,35,36" + accepted},
      {{10.25, 10.25, -5.5, 0.125}, "bounds 10.25,10.25,-5.5,0.125" + accepted},
      {{-97, -96.99, 35, 36}, ""},
      {{-93, -107, 25.5, 36.7}, ""},
      {{-180, 180, -90, 90}, ""},
      {{0, 360, -90, 90}, ""},
      {{-100, 260, 30, 40}, ""},  // a turn from -100: the whole circle
      {{-97, -97, 35}, ""},       // the count is bounds_domain's to refuse
      // More than a turn from west to east: the span named, rounded to two decimals.
      {{-100, 280, 30, 40}, "bounds -100,280 span 380°" + wider},
      {{-180, 180.001, 30, 40},
       "bounds -180,180.001 span " + velmora_core::text::format_float(180.001 + 180) + "°" + wider},
      {{-100.1, 280.2, 30, 40}, "bounds -100.1,280.2 span 380.3°" + wider},
      {{-360, 360, 30, 40}, "bounds -360,360 span 720°" + wider},
      {{280, -100, 30, 40}, ""},  // west east of east: a box across 180
  };
  for (const auto& c : widths) {
    const auto checked = check_bounds_width(c.bounds);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.bounds[0];
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(checked.error().message, c.error);
  }

  struct NoteCase {
    ModelId model;
    std::vector<double> bounds;
    std::string note;  // empty: none
  };
  const std::vector<NoteCase> notes = {
      {ModelId::Hrrr,
       {-93, -107, 25.5, 36.7},
       "velmora: bounds -93,-107 are read as a box across 180° (346° of longitude); for the 14° box "
       "give -107,-93"},
      {ModelId::Hrrr,
       {-93.1, -107.2, 25.5, 36.7},
       "velmora: bounds -93.1,-107.2 are read as a box across 180° (345.9° of longitude); for the "
       "14.1° box give -107.2,-93.1"},
      {ModelId::Hrrr,
       {267, 253, 25.5, 36.7},
       "velmora: bounds 267,253 are read as a box across 180° (346° of longitude); for the 14° box "
       "give 253,267"},
      // West more than a turn east of east: the pair within a turn, not the swapped one (-100,280
      // spans 380 degrees and is refused).
      {ModelId::Hrrr,
       {280, -100, 30, 31},
       "velmora: bounds 280,-100 are read as a box across 180° (340° of longitude); for the 20° box "
       "give -100,-80"},
      {ModelId::Hrrr,
       {280, -85, 30, 31},
       "velmora: bounds 280,-85 are read as a box across 180° (355° of longitude); for the 5° box "
       "give -85,-80"},
      {ModelId::Hrrr,
       {100, -300, 30, 31},
       "velmora: bounds 100,-300 are read as a box across 180° (320° of longitude); for the 40° box "
       "give -300,-260"},
      {ModelId::Hrrr,
       {280.3, -100.1, 30, 31},
       "velmora: bounds 280.3,-100.1 are read as a box across 180° (339.6° of longitude); for the "
       "20.4° box give -100.1,-79.7"},
      {ModelId::Hrrr, {170, -170, 40, 60}, ""},        // 20 degrees across 180: meant so
      {ModelId::Hrrr, {10, -170.5, 40, 60}, ""},       // 179.5 degrees
      {ModelId::Hrrr, {-107, -93, 25.5, 36.7}, ""},    // west of east
      {ModelId::Hrrr, {180, -180, -90, 90}, ""},       // the whole circle
      {ModelId::Gfs, {-93, -107, 25.5, 36.7}, ""},     // a grid round the globe: across 180 is real
      {ModelId::HrrrAk, {-93, -107, 25.5, 36.7}, ""},  // a grid across 180
      {ModelId::Hrrr, {-93, -107, 25.5}, ""},
  };
  for (const auto& c : notes) {
    const auto note = bounds_across_180_note(c.model, c.bounds);
    if (c.note.empty())
      EXPECT_EQ(note, std::nullopt) << c.bounds[0] << "," << c.bounds[1];
    else
      EXPECT_EQ(note, c.note);
  }
}

TEST(Domains, CatalogueSlugsAreUsableFolderNames) {
  // Catalogue slugs never pass through bounds_domain; they must still be plain folder names.
  for (const auto& asset : velmora_presentation::built_in_named_geometry_catalog()) {
    auto domain = bounds_domain(asset.slug, {0, 1, 0, 1});
    EXPECT_TRUE(domain) << asset.slug;
  }
}

TEST(Domains, DomainLabelForSlugTable) {
  const auto conus = velmora_presentation::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus);
  std::string route_slug, route_label;
  for (const auto& asset : velmora_presentation::built_in_named_geometry_catalog())
    if (!asset.bounds()) {
      route_slug = asset.slug;
      route_label = asset.label;
      break;
    }
  struct Case {
    std::string slug;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"conus", conus->label},
      {route_slug, route_label},  // an asset without bounds still gives its label
      {"lake_tahoe_basin", "Lake Tahoe Basin"},
      {"__lake__tahoe_", "Lake Tahoe"},
      {"___", ""},
      {"", ""},
      {"CONUS", "CONUS"},                              // no normalisation: not the catalogue's slug
      {"\u00dfe_\u00e9t\u00e9", "SSe \u00c9t\u00e9"},  // one character may become several
      {"\u0149_x", "\u02bcN X"},                       // U+0149 upper-cases to two characters
      {"\ufb03x", "FFIx"},                             // the ligature ffi becomes three letters
      {"1st_ave", "1st Ave"},
      {"a b_c", "A b C"},  // only underscores separate words
  };
  for (const auto& c : cases) EXPECT_EQ(domain_label_for_slug(c.slug), c.label) << c.slug;
}

TEST(Domains, UpperTableIsSortedAndNonTrivial) {
  const auto rows = unicode_upper::upper_rows();
  ASSERT_GT(rows.size(), 1000u);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].code_point, rows[i].code_point);
  std::string out;
  unicode_upper::append_upper(out, U'a');
  unicode_upper::append_upper(out, U'A');
  unicode_upper::append_upper(out, U'1');
  unicode_upper::append_upper(out, U'\u00df');
  EXPECT_EQ(out, "AA1SS");
}

TEST(Domains, ListDomainsKindAndLimit) {
  auto empty_kind = list_domains_json_impl(std::string(""), std::nullopt);
  ASSERT_FALSE(empty_kind);
  EXPECT_EQ(empty_kind.error().exception, ExceptionClass::ValueError);
  // The refusal names the kinds that the domains have.
  EXPECT_EQ(empty_kind.error().message, "unsupported domain kind ''; the domains' kinds are country, region and metro");
  auto lake = list_domains_json_impl(std::string(" Lake-Area "), std::nullopt);
  ASSERT_FALSE(lake);
  EXPECT_EQ(lake.error().message,
            "unsupported domain kind 'lake_area'; the domains' kinds are country, region and metro");
  EXPECT_EQ(listed_domain_kinds(), (std::vector<std::string_view>{"country", "region", "metro"}));
  // A kind of the vocabulary that no domain has is taken and lists nothing.
  auto watch = list_domains_json_impl(std::string("watch-area"), std::nullopt);
  ASSERT_TRUE(watch);
  EXPECT_EQ(*watch, "{\n  \"count\": 0,\n  \"domains\": []\n}");
  auto zero = list_domains_json_impl(std::nullopt, 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, "{\n  \"count\": 0,\n  \"domains\": []\n}");
}

}  // namespace
}  // namespace velmora_python
