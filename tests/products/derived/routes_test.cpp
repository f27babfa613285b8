// Native thermodynamic routes: the planner's cases as one table (hrrr's surface 0/7/198 field is
// the leaf area index, so hrrr has no lifted-index candidate), the WRF product qualification,
// the candidate table and the artifact report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../grib/grib_builder.hpp"
#include "velmora_products/derived/routes.hpp"

namespace {

using namespace velmora_products::derived;
using velmora_core::ModelId;
using D = DerivedRecipe;

// Maps a route to the token used in the expected strings. Any route other than these three becomes
// "other", which no expectation contains, so an unexpected route fails the comparison.
std::string route_text(DerivedSourceRoute route) {
  switch (route) {
    case DerivedSourceRoute::NativeExact: return "native_exact";
    case DerivedSourceRoute::NativeProxy: return "native_proxy";
    case DerivedSourceRoute::BlockedNoFastRoute: return "blocked_no_fast_route";
    default: return "other";
  }
}

// Converts recipe lists into slug strings so the planned, compute and heavy lists compare
// readably.
std::vector<std::string> slugs(const std::vector<D>& recipes) {
  std::vector<std::string> out;
  for (D r : recipes) out.emplace_back(slug(r));
  return out;
}

// "slug:route:label:fetch product" per native route.
std::vector<std::string> routes_of(const PlannedDerivedSourceRoutes& plan) {
  // Output follows the order of plan.native_routes, so each expected list also pins route order.
  std::vector<std::string> out;
  for (const auto& r : plan.native_routes)
    out.push_back(std::string(slug(r.recipe)) + ":" + route_text(r.source_route) + ":" + r.candidate.label + ":" +
                  r.candidate.fetch_product);
  return out;
}

// "slug:reason" per blocker.
std::vector<std::string> blockers_of(const PlannedDerivedSourceRoutes& plan) {
  std::vector<std::string> out;
  for (const auto& b : plan.blockers) {
    // Every blocker must carry BlockedNoFastRoute. Checking it inside the formatter covers each
    // case without extra lines.
    EXPECT_EQ(b.source_route, DerivedSourceRoute::BlockedNoFastRoute);
    out.push_back(b.recipe_slug + ":" + b.reason);
  }
  return out;
}

// Expected blocker for a recipe with no native route in fastest mode. The slug appears twice: as
// the prefix and inside the quotes.
std::string no_route(const char* s) {
  return std::string(s) + ":recipe '" + s +
         "' has no fast native/cheap route; fastest mode will not fall back to canonical-derived compute";
}
// Expected blocker for a heavy recipe in fastest mode. It differs from no_route only in its middle
// clause.
std::string heavy(const char* s) {
  return std::string(s) + ":recipe '" + s +
         "' uses the cropped heavy ECAPE path; fastest mode will not fall back to canonical-derived compute";
}

// surface_product set to nullopt keeps the model's default product. The five lists are the
// expected planned, computed, heavy, native-route and blocker outputs, in that order.
struct RouteCase {
  const char* name;
  ModelId model;
  std::vector<D> recipes;
  SourceMode mode;
  std::optional<std::string> surface_product;
  std::vector<std::string> planned, compute, heavy_list, routes, blockers;
};

TEST(NativeRoutes, PlannerCases) {
  // In canonical mode, recipes without a taken native candidate are computed and heavy ones are
  // listed as heavy; a repeat stays a repeat, so sbcape appears twice in planned and compute. In
  // fastest mode nothing is computed: recipes with an exact or proxy route are fetched, and heavy
  // or routeless ones leave the plan as blockers. A WRF product that does not qualify sends shear
  // to compute, and product text passes through with its case intact.
  const RouteCase cases[] = {
      {"hrrr canonical computes",
       ModelId::Hrrr,
       {D::Sbcape, D::ThetaE2m10mWinds},
       SourceMode::Canonical,
       std::nullopt,
       {"sbcape", "theta_e_2m_10m_winds"},
       {"sbcape", "theta_e_2m_10m_winds"},
       {},
       {},
       {}},
      {"hrrr fastest",
       ModelId::Hrrr,
       {D::Sbcape, D::Mlcape, D::Vpd2m, D::Sbecape},
       SourceMode::Fastest,
       std::nullopt,
       {"sbcape", "mlcape"},
       {},
       {},
       {"sbcape:native_exact:surface CAPE:sfc", "mlcape:native_proxy:90-0 mb CAPE:sfc"},
       {no_route("vpd_2m"), heavy("sbecape")}},
      // hrrr's surface 0/7/198 field is the leaf area index: no native route in either mode.
      {"hrrr lifted index fastest is blocked",
       ModelId::Hrrr,
       {D::LiftedIndex, D::Sbcin},
       SourceMode::Fastest,
       std::nullopt,
       {"sbcin"},
       {},
       {},
       {"sbcin:native_exact:surface CIN:sfc"},
       {no_route("lifted_index")}},
      {"hrrr lifted index canonical is computed",
       ModelId::Hrrr,
       {D::LiftedIndex},
       SourceMode::Canonical,
       std::nullopt,
       {"lifted_index"},
       {"lifted_index"},
       {},
       {},
       {}},
      {"gfs canonical takes its exact candidates",
       ModelId::Gfs,
       {D::Sbcape, D::Mlcape, D::LiftedIndex},
       SourceMode::Canonical,
       std::nullopt,
       {"sbcape", "mlcape", "lifted_index"},
       {"mlcape"},
       {},
       {"sbcape:native_exact:surface CAPE:pgrb2.0p25", "lifted_index:native_exact:surface lifted index:pgrb2.0p25"},
       {}},
      {"ecmwf fastest",
       ModelId::EcmwfOpenData,
       {D::Mucape, D::Mucin},
       SourceMode::Fastest,
       std::nullopt,
       {"mucape"},
       {},
       {},
       {"mucape:native_exact:most unstable CAPE:oper"},
       {no_route("mucin")}},
      {"rrfs-a fastest proxies",
       ModelId::RrfsA,
       {D::Sblcl, D::LiftedIndex},
       SourceMode::Fastest,
       std::nullopt,
       {"sblcl", "lifted_index"},
       {},
       {},
       {"sblcl:native_proxy:cloud-base height:nat-na", "lifted_index:native_proxy:500-1000 mb lifted index:nat-na"},
       {}},
      {"wrf default product draws shear",
       ModelId::WrfGdex,
       {D::BulkShear06km},
       SourceMode::Canonical,
       std::nullopt,
       {"bulk_shear_0_6km"},
       {},
       {},
       {"bulk_shear_0_6km:native_exact:0-6 km bulk shear:d612005-hist2d"},
       {}},
      {"wrf product that does not qualify",
       ModelId::WrfGdex,
       {D::BulkShear06km},
       SourceMode::Canonical,
       std::string("wrf2d_d01"),
       {"bulk_shear_0_6km"},
       {"bulk_shear_0_6km"},
       {},
       {},
       {}},
      {"wrf lifted index is never native",
       ModelId::WrfGdex,
       {D::LiftedIndex},
       SourceMode::Fastest,
       std::nullopt,
       {},
       {},
       {},
       {},
       {no_route("lifted_index")}},
      {"wrf keeps the product text as given",
       ModelId::WrfGdex,
       {D::Sbcape},
       SourceMode::Fastest,
       std::string("D612005_future2d"),
       {"sbcape"},
       {},
       {},
       {"sbcape:native_exact:surface CAPE:D612005_future2d"},
       {}},
      {"heavy canonical and a repeat",
       ModelId::Hrrr,
       {D::Sbecape, D::Sbcape, D::Sbcape},
       SourceMode::Canonical,
       std::nullopt,
       {"sbecape", "sbcape", "sbcape"},
       {"sbcape", "sbcape"},
       {"sbecape"},
       {},
       {}},
  };
  // Every list is compared whole, so an empty expected list asserts the planner produced nothing
  // of that kind.
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With std::nullopt, WrfGdex fetches from d612005-hist2d, as the "wrf default product draws
    // shear" case expects.
    const auto plan = plan_native_thermo_routes_with_surface_product(c.model, c.recipes, c.mode, c.surface_product);
    EXPECT_EQ(slugs(plan.planned), c.planned);
    EXPECT_EQ(slugs(plan.compute), c.compute);
    EXPECT_EQ(slugs(plan.heavy), c.heavy_list);
    EXPECT_EQ(routes_of(plan), c.routes);
    EXPECT_EQ(blockers_of(plan), c.blockers);
  }
}

TEST(NativeRoutes, SourcesAndFlags) {
  const D recipes[] = {D::BulkShear06km, D::Srh01km};
  // WRF routes read named model diagnostics. The 0-6 km shear is a vector source built from two
  // component names and a scale factor; 0-1 km SRH is a single named variable.
  const auto wrf =
      plan_native_thermo_routes_with_surface_product(ModelId::WrfGdex, recipes, SourceMode::Canonical, std::nullopt);
  ASSERT_EQ(wrf.native_routes.size(), 2u);
  EXPECT_EQ(wrf.native_routes[0].source, NativeThermoSource(ModelDiagnosticVectorSource{"USHR6", "VSHR6", 1.9438445}));
  EXPECT_EQ(wrf.native_routes[1].source, NativeThermoSource(ModelDiagnosticSource{"SRH01"}));
  EXPECT_TRUE(wrf.native_routes[0].candidate.auto_eligible);
  EXPECT_FALSE(wrf.native_routes[0].candidate.proxy);

  const D sb[] = {D::Sbcape};
  // The {} here is an empty optional, the same as std::nullopt.
  const auto hrrr = plan_native_thermo_routes_with_surface_product(ModelId::Hrrr, sb, SourceMode::Fastest, {});
  ASSERT_EQ(hrrr.native_routes.size(), 1u);
  // hrrr sbcape comes from a GRIB candidate keyed by native kind, not from a named diagnostic.
  EXPECT_EQ(hrrr.native_routes[0].source, NativeThermoSource(GribCandidateSource{NativeThermoKind::SbCape}));
  EXPECT_TRUE(hrrr.native_routes[0].candidate.auto_eligible);
  // The artifact report marks this route as an exact equivalent and gives fixed detail text for
  // it.
  const auto report = native_thermo_artifact_report(hrrr.native_routes[0]);
  EXPECT_EQ(report.recipe_slug, "sbcape");
  EXPECT_EQ(report.semantics, velmora_pipeline::NativeThermoSemantics::ExactEquivalent);
  EXPECT_EQ(report.native_detail, "native surface CAPE validated against canonical-derived baseline");
}

TEST(NativeRoutes, WrfProductQualification) {
  // Accepted forms are a leading d or D, digits, a '-' or '_' separator, and a suffix such as
  // hist2d, future2d or d01. Refused forms are: no digits, no suffix, a letter among the digits,
  // another leading letter, d1 in place of d01, and hist3d.
  for (const char* yes : {"d612005-hist2d", "D612005_future2d", "d612005-d01", "d1-hist2d"})
    EXPECT_TRUE(wrf_product_qualifies(yes)) << yes;
  for (const char* no :
       {"wrf2d_d01", "d-hist2d", "d612005", "", "d612005-d1", "d612005-hist3d", "x612005-hist2d", "d61a005-hist2d"})
    EXPECT_FALSE(wrf_product_qualifies(no)) << no;
}

TEST(NativeRoutes, CandidateTable) {
  // The candidate table holds 23 entries across all models. A missing model and kind pair gives
  // std::nullopt, which is how hrrr's lifted index is kept out.
  EXPECT_EQ(native_candidate_specs().size(), 23u);
  EXPECT_FALSE(candidate_spec(ModelId::Hrrr, NativeThermoKind::LiftedIndex).has_value());
  const auto gfs_li = candidate_spec(ModelId::Gfs, NativeThermoKind::LiftedIndex);
  ASSERT_TRUE(gfs_li.has_value());
  // The gfs lifted-index candidate is parameter number 192. native_parameter_units reports "?" for
  // 0/7/192.
  EXPECT_EQ(gfs_li->number, 192);
  const auto ecmwf = candidate_spec(ModelId::EcmwfOpenData, NativeThermoKind::MuCape);
  ASSERT_TRUE(ecmwf.has_value());
  EXPECT_EQ(ecmwf->surface_type, 17);
  // ECMWF most-unstable CAPE is matched on surface type 17 alone, with no level value.
  EXPECT_FALSE(ecmwf->level_value.has_value());
  // Nam, Rap, WrfGdex and Aifs have no candidate for any kind. kNativeThermoKindCount bounds the
  // cast over every enum value.
  for (ModelId none : {ModelId::Nam, ModelId::Rap, ModelId::WrfGdex, ModelId::Aifs})
    for (std::size_t k = 0; k < kNativeThermoKindCount; ++k)
      EXPECT_FALSE(candidate_spec(none, static_cast<NativeThermoKind>(k)).has_value());
  // Units are looked up by discipline, category and parameter number.
  EXPECT_EQ(native_parameter_units(0, 7, 6), "J/kg");
  EXPECT_EQ(native_parameter_units(0, 3, 5), "gpm");
  EXPECT_EQ(native_parameter_units(0, 7, 192), "?");
  EXPECT_EQ(native_parameter_units(0, 4, 200), "W/m²");
}

// A file's surface CAPE: the field at the requested run and hour; a message held only at another
// hour is no field and names what the file holds (its recipe's own blocker, not the batch's
// failure); a file without the message holds neither; no check when no run and hour is asked.
TEST(NativeRoutes, ExtractionAtTheRequestedRunAndHour) {
  // Builds a one-message GRIB file on a 2 x 2 grid with the given category and forecast hour.
  // Category 7 is the surface CAPE message looked up below. Category 0 keeps number 6 but is not
  // found, which gives the "no such message" case.
  const auto file = [](std::uint8_t category, std::uint32_t hour) {
    kelvor_test::MessageBuilder mb;
    mb.reference = {2026, 6, 15, 18, 0, 0};
    mb.grid_latlon(2, 2, 41, 260, 40, 261, 0);
    mb.product(0, category, 6, 1, 0, 0, {}, 1, hour);
    // Four values are packed at 16 bits, and the found-field cases expect them back exactly.
    mb.simple_packing({100, 200, 300, 400}, 16);
    mb.data_section();
    return mb.finish();
  };
  // The requested run equals the builder's reference time, so only the forecast hour decides the
  // outcome, with hour 3 wanted.
  const velmora_io::RunHour requested{{2026, 6, 15, 18, 0, 0}, 3};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<velmora_io::RunHour> requested;
    bool field;
    std::optional<std::string> held_elsewhere;
  };
  // A wrong hour is not an error. It gives no field, and held_elsewhere names the run and hour the
  // file holds. A missing message gives neither a field nor held_elsewhere. With no run and hour
  // requested, the hour-2 file yields its field.
  const std::vector<Case> cases = {
      {"at the hour", file(7, 3), requested, true, std::nullopt},
      {"at another hour", file(7, 2), requested, false,
       "GRIB message for surface CAPE: the file holds run 2026-06-15 18Z hour 2, not the requested run "
       "2026-06-15 18Z hour 3"},
      {"no such message", file(0, 3), requested, false, std::nullopt},
      {"no hour asked", file(7, 2), std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = extract_native_thermo_field(ModelId::Gfs, NativeThermoKind::SbCape, c.bytes, c.requested);
    // The outer result succeeds in all four cases; they differ only in field and held_elsewhere.
    ASSERT_TRUE(got) << to_string(got.error());
    EXPECT_EQ(got->field.has_value(), c.field);
    EXPECT_EQ(got->held_elsewhere, c.held_elsewhere);
    if (got->field) {
      EXPECT_EQ(got->field->values, (std::vector<double>{100, 200, 300, 400}));
    }
  }
}

}  // namespace
