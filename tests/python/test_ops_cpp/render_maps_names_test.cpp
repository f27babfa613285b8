// Windowed product names and the routing of a request's product lists into lanes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_maps.hpp"
#include "render_maps_request.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "windowed_names.hpp"

namespace {

using namespace velmora_python;
namespace pw = velmora_products::windowed;
using velmora_core::ModelId;

// Folds both outcomes into one string: the canonical slug on success, or "error: " plus the
// message on failure. One EXPECT_EQ can then check accepted names and refusals alike.
std::string slug_of(std::string_view name) {
  auto product = parse_windowed_product(name);
  return product ? std::string(pw::slug(*product)) : "error: " + product.error().message;
}

// Round trip: each canonical slug must parse back to the same product, so no alias or
// normalisation step may rewrite a canonical name.
TEST(ParseWindowedProduct, EveryCanonicalSlugIsAccepted) {
  for (auto product : pw::kAllWindowedProducts) EXPECT_EQ(slug_of(pw::slug(product)), pw::slug(product));
}

struct NameCase {
  const char* name;
  // Without the "error: " prefix a refusal's message could be mistaken for a slug.
  const char* expected;  // slug, or the ValueError text after "error: "
};

// The table shows that "day1" maps to 0_24h, "day2" to 24_48h and "2day" to 0_48h. Stems accept
// "0_24" without the trailing h, while the short aliases do not: "tmax_0_24" is refused.
// Normalisation lowercases, trims, and turns hyphens and inner spaces into underscores before
// lookup. For example, " QPF-7h " becomes 'qpf_7h', which is then refused under that normalised
// name. A doubled underscore is not collapsed, so "2m_temp__0_24h_max" is refused.
TEST(ParseWindowedProduct, AliasesAndRefusals) {
  const std::vector<NameCase> cases = {
      // Exact names and short forms, every row of the alias table.
      {"qpf1h", "qpf_1h"},
      {"qpf6h", "qpf_6h"},
      {"qpf12h", "qpf_12h"},
      {"qpf24h", "qpf_24h"},
      {"qpf_total", "qpf_total"},
      {"uh25km_1h", "uh_2to5km_1h_max"},
      {"uh_1h", "uh_2to5km_1h_max"},
      {"uh25km_3h", "uh_2to5km_3h_max"},
      {"uh_3h", "uh_2to5km_3h_max"},
      {"uh25km_run_max", "uh_2to5km_run_max"},
      {"uh_run_max", "uh_2to5km_run_max"},
      {"wind_10m_1h_max", "10m_wind_1h_max"},
      {"wind10m_1h_max", "10m_wind_1h_max"},
      {"10m_wind_1h", "10m_wind_1h_max"},
      {"wind_10m_run_max", "10m_wind_run_max"},
      {"wind10m_run_max", "10m_wind_run_max"},
      {"10m_wind_accum", "10m_wind_run_max"},
      {"10m_wind_0_24_max", "10m_wind_0_24h_max"},
      {"wind10m_0_24h_max", "10m_wind_0_24h_max"},
      {"wind10m_day1_max", "10m_wind_0_24h_max"},
      {"10m_wind_24_48_max", "10m_wind_24_48h_max"},
      {"wind10m_24_48h_max", "10m_wind_24_48h_max"},
      {"wind10m_day2_max", "10m_wind_24_48h_max"},
      {"10m_wind_0_48_max", "10m_wind_0_48h_max"},
      {"wind10m_0_48h_max", "10m_wind_0_48h_max"},
      {"wind10m_2day_max", "10m_wind_0_48h_max"},
      {"tmax_0_24h", "2m_temp_0_24h_max"},
      {"tmax_24_48h", "2m_temp_24_48h_max"},
      {"tmax_0_48h", "2m_temp_0_48h_max"},
      {"tmin_0_24h", "2m_temp_0_24h_min"},
      {"tmin_24_48h", "2m_temp_24_48h_min"},
      {"tmin_0_48h", "2m_temp_0_48h_min"},
      {"dtr_0_24h", "2m_temp_0_24h_range"},
      {"dtr_24_48h", "2m_temp_24_48h_range"},
      {"dtr_0_48h", "2m_temp_0_48h_range"},
      // Stems with their suffixes.
      {"2m_temp_0_24h_max", "2m_temp_0_24h_max"},
      {"temp2m_day1_max", "2m_temp_0_24h_max"},
      {"diurnal_temp_day1_max", "2m_temp_0_24h_max"},
      {"2m_temperature0_24_max", "2m_temp_0_24h_max"},
      {"td2m_2day_range", "2m_dewpoint_0_48h_range"},
      {"2M_Temp_Day2_Range", "2m_temp_24_48h_range"},
      {"vpd2m_24_48h_min", "2m_vpd_24_48h_min"},
      {"rh2m0_48h_range", "2m_rh_0_48h_range"},
      {"relative_humidity_2m_day2_max", "2m_rh_24_48h_max"},
      {"2m_relative_humidity_0_24_min", "2m_rh_0_24h_min"},
      {"diurnal_rh_2day_min", "2m_rh_0_48h_min"},
      {"2m_dewpoint_day1_range", "2m_dewpoint_0_24h_range"},
      {"dewpoint2m_24_48_max", "2m_dewpoint_24_48h_max"},
      {"diurnal_dewpoint_0_48_min", "2m_dewpoint_0_48h_min"},
      {"2m_vapor_pressure_deficit_day1_max", "2m_vpd_0_24h_max"},
      {"vapor_pressure_deficit_2m_0_48h_range", "2m_vpd_0_48h_range"},
      {"2m_vpd_day2_min", "2m_vpd_24_48h_min"},
      {"diurnal_vpd_0_24_range", "2m_vpd_0_24h_range"},
      {"2m_temp_0_24_max", "2m_temp_0_24h_max"},
      {"temp2m_0_24h_max", "2m_temp_0_24h_max"},
      {"2m_temperature_24_48h_range", "2m_temp_24_48h_range"},
      {"diurnal_temp_day2_min", "2m_temp_24_48h_min"},
      // Normalisation.
      {"QPF-6H", "qpf_6h"},
      {"  qpf 6h  ", "qpf_6h"},
      // Refusals quote the normalised name.
      {"qpf_6", "error: unsupported windowed product 'qpf_6'"},
      {"2m_temp", "error: unsupported windowed product '2m_temp'"},
      {"2m_temp_", "error: unsupported windowed product '2m_temp_'"},
      {"2m_temp__0_24h_max", "error: unsupported windowed product '2m_temp__0_24h_max'"},
      {"tmax_0_24", "error: unsupported windowed product 'tmax_0_24'"},
      {" QPF-7h ", "error: unsupported windowed product 'qpf_7h'"},
  };
  // The name is streamed so that a failure points to the row that broke.
  for (const auto& c : cases) EXPECT_EQ(slug_of(c.name), c.expected) << c.name;
}

// Expected lanes for one request. An empty error means routing must succeed, and the lane lists
// are then compared in order.
struct RouteCase {
  const char* name;
  ModelId model;
  RenderMapsRequestJson request;
  // Windowed products are compared by slug, because the router returns product values rather than
  // strings.
  std::vector<std::string> direct, light, heavy, windowed;  // windowed as slugs
  const char* error;                                        // empty: routed
};

// Builds a request with only the general products list set.
RenderMapsRequestJson products(std::vector<std::string> list) {
  RenderMapsRequestJson r;
  r.products = std::move(list);
  return r;
}

// The cases show the routing rules. An empty request falls back to the single direct recipe
// "2m_temperature_10m_winds". Names in products are normalised and sorted into direct, light or
// windowed lanes. An unknown product is refused quoting it as written, e.g. ' Bogus ' with its
// spaces. For gfs only qpf_total is a windowed product, and aifs refuses even that.
TEST(RouteRequestedProducts, SortsProductsIntoLanes) {
  using V = std::vector<std::string>;
  // The products entry adds no third copy, while both copies given in direct_recipes are kept.
  RenderMapsRequestJson twice_direct;
  twice_direct.direct_recipes = V{"2m_temperature", "2m_temperature"};
  twice_direct.products = V{"2m_temperature"};
  // As with direct recipes, "QPF6H" normalises to qpf_6h and both explicit entries are kept; the
  // products entry adds nothing.
  RenderMapsRequestJson windowed_twice;
  windowed_twice.windowed_products = V{"qpf_6h", "QPF6H"};
  windowed_twice.products = V{"qpf-6h"};
  RenderMapsRequestJson heavy_only;
  // Derived recipes are split without renaming: sbecape and ECAPE-EHI go heavy as written, while
  // nope and sbcape go light. The second sbecape does not appear again, giving heavy {sbecape,
  // ECAPE-EHI}.
  heavy_only.derived_recipes = V{"sbecape", "ECAPE-EHI", "nope", "sbcape", "sbecape"};
  // The products list names an unknown product, yet the expected error is the windowed one, so the
  // windowed list is parsed first.
  RenderMapsRequestJson bad_windowed_first;
  bad_windowed_first.windowed_products = V{"qpf_6"};
  bad_windowed_first.products = V{"nothing"};
  // On gfs the expected error is the windowed-model refusal, with derived_recipes also present.
  RenderMapsRequestJson windowed_hides_derived;
  windowed_hides_derived.windowed_products = V{"qpf_1h"};
  windowed_hides_derived.derived_recipes = V{"nope"};
  const std::vector<RouteCase> cases = {
      {"nothing asked", ModelId::Hrrr, {}, {"2m_temperature_10m_winds"}, {}, {}, {}, ""},
      {"windowed only", ModelId::Hrrr, products({"qpf_total"}), {}, {}, {}, {"qpf_total"}, ""},
      {"heavy only, aliases kept, unparsed light",
       ModelId::Hrrr,
       heavy_only,
       {},
       {"nope", "sbcape"},
       {"sbecape", "ECAPE-EHI"},
       {},
       ""},
      {"normalised products",
       ModelId::Hrrr,
       products({" 2M-Temperature ", "SBCAPE", "2m_temperature"}),
       {"2m_temperature"},
       {"sbcape"},
       {},
       {},
       ""},
      {"repeats", ModelId::Hrrr, twice_direct, {"2m_temperature", "2m_temperature"}, {}, {}, {}, ""},
      {"windowed repeats", ModelId::Hrrr, windowed_twice, {}, {}, {}, {"qpf_6h", "qpf_6h"}, ""},
      {"unknown product as written",
       ModelId::Hrrr,
       products({" Bogus "}),
       {},
       {},
       {},
       {},
       "unknown or unsupported product ' Bogus ' for model hrrr; its products are listed by 'velmora capabilities' "
       "and in the README's product table"},
      {"windowed list first",
       ModelId::Hrrr,
       bad_windowed_first,
       {},
       {},
       {},
       {},
       "unsupported windowed product 'qpf_6'"},
      {"gfs qpf_total", ModelId::Gfs, products({"qpf_total"}), {}, {}, {}, {"qpf_total"}, ""},
      {"gfs qpf_1h",
       ModelId::Gfs,
       products({"qpf_1h"}),
       {},
       {},
       {},
       {},
       "windowed product 'qpf_1h' is not supported for model gfs; HRRR supports the full windowed family, while "
       "the v0.5 cross-model GRIB path supports qpf_total only"},
      {"aifs qpf_total",
       ModelId::Aifs,
       products({"qpf_total"}),
       {},
       {},
       {},
       {},
       "windowed product 'qpf_total' is not supported for model aifs; HRRR supports the full windowed family, while "
       "the v0.5 cross-model GRIB path supports qpf_total only"},
      {"windowed before derived",
       ModelId::Gfs,
       windowed_hides_derived,
       {},
       {},
       {},
       {},
       "windowed product 'qpf_1h' is not supported for model gfs; HRRR supports the full windowed family, while "
       "the v0.5 cross-model GRIB path supports qpf_total only"},
  };
  for (const auto& c : cases) {
    auto routed = route_requested_products(c.model, c.request);
    // A null error pointer would crash here, so every row gives "" rather than nullptr.
    if (std::string(c.error).empty()) {
      // ASSERT stops the whole test at the first success case that fails to route; later rows are
      // not run.
      ASSERT_TRUE(routed.has_value()) << c.name << ": " << routed.error().message;
      EXPECT_EQ(routed->direct_recipes, c.direct) << c.name;
      EXPECT_EQ(routed->light_derived_recipes, c.light) << c.name;
      EXPECT_EQ(routed->heavy_derived_recipes, c.heavy) << c.name;
      std::vector<std::string> windowed;
      for (auto p : routed->windowed_products) windowed.emplace_back(pw::slug(p));
      EXPECT_EQ(windowed, c.windowed) << c.name;
    } else {
      ASSERT_FALSE(routed.has_value()) << c.name;
      // Both the exception class and the text are checked, since a refusal carries a class as well
      // as a message.
      EXPECT_EQ(routed.error().exception, ExceptionClass::ValueError) << c.name;
      EXPECT_EQ(routed.error().message, c.error) << c.name;
    }
  }
}

// Stat names are trimmed and case-folded, and several spellings map to one stat; the refusal
// quotes the normalised 'p95'.
TEST(ParseEarth2Stat, NamesAndRefusal) {
  using velmora_io::Earth2EnsembleStat;
  // Dereferencing assumes success; a failed parse here is undefined rather than a clean test
  // failure.
  EXPECT_EQ(*parse_earth2_stat(" Standard-Deviation "), Earth2EnsembleStat::Std);
  EXPECT_EQ(*parse_earth2_stat("MEDIAN"), Earth2EnsembleStat::P50);
  EXPECT_EQ(*parse_earth2_stat("stdev"), Earth2EnsembleStat::Std);
  EXPECT_EQ(*parse_earth2_stat("p90"), Earth2EnsembleStat::P90);
  EXPECT_EQ(parse_earth2_stat(" P95").error().message, "unknown Earth2 ensemble stat 'p95'");
}

}  // namespace
