// The windowed catalogue: slugs and variant names in enum order, the hours each product combines
// (or its exact blocker text) at forecast hours 0, 5, 24, 48 and 60, the availability sort of a
// batch, the model rule with both of its texts, and the blocker's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/windowed/availability.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_products/windowed/model_rule.hpp"

namespace {

using namespace velmora_products::windowed;
using velmora_core::ModelId;
using P = HrrrWindowedProduct;

// The slug list in enum order, as the catalogue publishes it.
const std::vector<std::string> kSlugs = {"qpf_1h",
                                         "qpf_6h",
                                         "qpf_12h",
                                         "qpf_24h",
                                         "qpf_total",
                                         "uh_2to5km_1h_max",
                                         "uh_2to5km_3h_max",
                                         "uh_2to5km_run_max",
                                         "10m_wind_1h_max",
                                         "10m_wind_run_max",
                                         "10m_wind_0_24h_max",
                                         "10m_wind_24_48h_max",
                                         "10m_wind_0_48h_max",
                                         "2m_temp_0_24h_max",
                                         "2m_temp_24_48h_max",
                                         "2m_temp_0_48h_max",
                                         "2m_temp_0_24h_min",
                                         "2m_temp_24_48h_min",
                                         "2m_temp_0_48h_min",
                                         "2m_temp_0_24h_range",
                                         "2m_temp_24_48h_range",
                                         "2m_temp_0_48h_range",
                                         "2m_rh_0_24h_max",
                                         "2m_rh_24_48h_max",
                                         "2m_rh_0_48h_max",
                                         "2m_rh_0_24h_min",
                                         "2m_rh_24_48h_min",
                                         "2m_rh_0_48h_min",
                                         "2m_rh_0_24h_range",
                                         "2m_rh_24_48h_range",
                                         "2m_rh_0_48h_range",
                                         "2m_dewpoint_0_24h_max",
                                         "2m_dewpoint_24_48h_max",
                                         "2m_dewpoint_0_48h_max",
                                         "2m_dewpoint_0_24h_min",
                                         "2m_dewpoint_24_48h_min",
                                         "2m_dewpoint_0_48h_min",
                                         "2m_dewpoint_0_24h_range",
                                         "2m_dewpoint_24_48h_range",
                                         "2m_dewpoint_0_48h_range",
                                         "2m_vpd_0_24h_max",
                                         "2m_vpd_24_48h_max",
                                         "2m_vpd_0_48h_max",
                                         "2m_vpd_0_24h_min",
                                         "2m_vpd_24_48h_min",
                                         "2m_vpd_0_48h_min",
                                         "2m_vpd_0_24h_range",
                                         "2m_vpd_24_48h_range",
                                         "2m_vpd_0_48h_range"};

// Variant names of the thirteen products that are not 2 m snapshots, in enum order; the other
// thirty-six names are built from kSnapshotStems and kSnapshotForms.
const std::vector<std::string> kVariantsHead = {
    "Qpf1h",           "Qpf6h",        "Qpf12h",       "Qpf24h",        "QpfTotal",         "Uh25km1h",
    "Uh25km3h",        "Uh25kmRunMax", "Wind10m1hMax", "Wind10mRunMax", "Wind10m0to24hMax", "Wind10m24to48hMax",
    "Wind10m0to48hMax"};
// Joined stem-outer, form-inner, so "Temp2m" + "0to24hMax" gives "Temp2m0to24hMax". The 4 × 9 = 36
// names plus the 13 head names make the 49 checked below.
const std::vector<std::string> kSnapshotStems = {"Temp2m", "Rh2m", "Dewpoint2m", "Vpd2m"};
// For each stem, the form order must follow the slug order in kSlugs: the three windows of max,
// then min, then range.
const std::vector<std::string> kSnapshotForms = {"0to24hMax", "24to48hMax",  "0to48hMax",    "0to24hMin",  "24to48hMin",
                                                 "0to48hMin", "0to24hRange", "24to48hRange", "0to48hRange"};

// Each index is checked both ways: the enum value must equal its position, the slug and variant
// name must match the lists, and both lookups must lead back to the same product. Adding a product
// anywhere but at its matching place in all three lists fails here.
TEST(WindowedCatalogue, SlugsAndVariantNamesFollowTheEnumOrder) {
  std::vector<std::string> variants = kVariantsHead;
  for (const auto& stem : kSnapshotStems)
    for (const auto& form : kSnapshotForms) variants.push_back(stem + form);
  // These assertions stop the test before the loop if the counts differ, so kSlugs[i] and
  // variants[i] stay in range.
  ASSERT_EQ(kAllWindowedProducts.size(), 49u);
  ASSERT_EQ(variants.size(), 49u);
  for (std::size_t i = 0; i < kAllWindowedProducts.size(); ++i) {
    const P product = kAllWindowedProducts[i];
    EXPECT_EQ(static_cast<std::size_t>(product), i);
    EXPECT_EQ(slug(product), kSlugs[i]);
    EXPECT_EQ(variant_name(product), variants[i]);
    EXPECT_EQ(windowed_product_from_slug(kSlugs[i]), product);
    EXPECT_EQ(windowed_product_from_variant_name(variants[i]), product);
  }
  // The two kinds of name cannot stand in for each other: a variant name is not a slug, and a slug
  // is not a variant name, so both lookups give nullopt.
  EXPECT_EQ(windowed_product_from_slug("Qpf1h"), std::nullopt);
  EXPECT_EQ(windowed_product_from_variant_name("qpf_1h"), std::nullopt);
}

// Blocker texts, written out once each.
const std::string kQpf1 = "1-h QPF requires forecast hour >= 1 because HRRR APCP windows start at 0-1 h";
// The blocker texts are compared as exact strings, so any change of wording in the catalogue must
// be copied here.
const std::string kQpf6 = "6-h QPF requires forecast hour >= 6";
const std::string kQpf12 = "12-h QPF requires forecast hour >= 12";
const std::string kQpf24 = "24-h QPF requires forecast hour >= 24";
const std::string kQpfTotal = "total QPF requires forecast hour >= 1";
const std::string kUh1 = "1-h UH max requires forecast hour >= 1 because native UH windows start at 0-1 h";
const std::string kUh3 = "3-h UH max requires forecast hour >= 3";
const std::string kUhRun = "run-max UH requires forecast hour >= 1";
const std::string kWind1 =
    "1-h 10 m wind max requires forecast hour >= 1 because native wind max windows start at 0-1 h";
const std::string kWindRun = "run-max 10 m wind requires forecast hour >= 1";
const std::string kWind0to24 = "0-24 h 10 m wind max requires forecast hour >= 24";
const std::string kWind24to48 = "24-48 h 10 m wind max requires forecast hour >= 48";
const std::string kWind0to48 = "0-48 h 10 m wind max requires forecast hour >= 48";
// One text per window is shared by all twelve 2 m products of that window, whatever the quantity
// and statistic.
const std::string kSnap0to24 =
    "0-24 h 2 m surface snapshot window requires forecast hour >= 24; use a HRRR extended cycle for 24-48 h products";
const std::string kSnap24to48 =
    "24-48 h 2 m surface snapshot window requires forecast hour >= 48; use a HRRR extended cycle for 24-48 h products";
const std::string kSnap0to48 =
    "0-48 h 2 m surface snapshot window requires forecast hour >= 48; use a HRRR extended cycle for 24-48 h products";

// What a product gives at one forecast hour: "first-last" hours, or the blocker text.
std::string availability_at(P product, std::uint16_t f) {
  // window_hours_at gives either a window with first and last hours or an error that converts to
  // the blocker text.
  const auto window = window_hours_at(product, f);
  if (!window) return std::string(window.error());
  // For example, Qpf6h at hour 24 has first 19 and last 24, giving "19-24".
  return std::to_string(window->first) + "-" + std::to_string(window->last);
}

// One product's expected outcome at each of the five forecast hours probed: either "first-last" or
// its exact blocker text.
struct AvailabilityRow {
  std::string slug;
  std::string at_f0, at_f5, at_f24, at_f48, at_f60;
};

std::vector<AvailabilityRow> availability_table() {
  // Trailing windows end at the forecast hour (qpf_6h at 24 covers 19 through 24, six hours).
  // Run-max and total windows start at hour 1. Fixed windows such as 0_24h stay at 1-24 at hours
  // 48 and 60.
  std::vector<AvailabilityRow> rows = {
      {"qpf_1h", kQpf1, "5-5", "24-24", "48-48", "60-60"},
      {"qpf_6h", kQpf6, kQpf6, "19-24", "43-48", "55-60"},
      {"qpf_12h", kQpf12, kQpf12, "13-24", "37-48", "49-60"},
      {"qpf_24h", kQpf24, kQpf24, "1-24", "25-48", "37-60"},
      {"qpf_total", kQpfTotal, "1-5", "1-24", "1-48", "1-60"},
      {"uh_2to5km_1h_max", kUh1, "5-5", "24-24", "48-48", "60-60"},
      {"uh_2to5km_3h_max", kUh3, "3-5", "22-24", "46-48", "58-60"},
      {"uh_2to5km_run_max", kUhRun, "1-5", "1-24", "1-48", "1-60"},
      {"10m_wind_1h_max", kWind1, "5-5", "24-24", "48-48", "60-60"},
      {"10m_wind_run_max", kWindRun, "1-5", "1-24", "1-48", "1-60"},
      {"10m_wind_0_24h_max", kWind0to24, kWind0to24, "1-24", "1-24", "1-24"},
      {"10m_wind_24_48h_max", kWind24to48, kWind24to48, kWind24to48, "25-48", "25-48"},
      {"10m_wind_0_48h_max", kWind0to48, kWind0to48, kWind0to48, "1-48", "1-48"},
  };
  // The 2 m products: every quantity and statistic of one window shares the window's text.
  for (const std::string stem : {"2m_temp", "2m_rh", "2m_dewpoint", "2m_vpd"}) {
    // The rows are built stem by stem, then statistic, then window, which is not enum order. That
    // is harmless, because each row is matched to its product by slug.
    for (const std::string stat : {"max", "min", "range"}) {
      // A 0-24 h window opens at hour 24 and stays 1-24 at every later hour probed.
      rows.push_back({stem + "_0_24h_" + stat, kSnap0to24, kSnap0to24, "1-24", "1-24", "1-24"});
      // A 24-48 h window needs hour 48, so it is still blocked at 24 and covers 25-48 from 48 on.
      rows.push_back({stem + "_24_48h_" + stat, kSnap24to48, kSnap24to48, kSnap24to48, "25-48", "25-48"});
      rows.push_back({stem + "_0_48h_" + stat, kSnap0to48, kSnap0to48, kSnap0to48, "1-48", "1-48"});
    }
  }
  return rows;
}

// SCOPED_TRACE puts the row's slug on any failure, so a mismatch names its product.
TEST(WindowedCatalogue, AvailabilityAtForecastHours0_5_24_48_60) {
  const auto rows = availability_table();
  // The count must match the 49 products of the catalogue; rows are not checked for repeats.
  ASSERT_EQ(rows.size(), 49u);
  for (const AvailabilityRow& row : rows) {
    SCOPED_TRACE(row.slug);
    const auto product = windowed_product_from_slug(row.slug);
    // A slug the catalogue does not know ends the whole test here, before it is dereferenced.
    ASSERT_TRUE(product.has_value());
    EXPECT_EQ(availability_at(*product, 0), row.at_f0);
    EXPECT_EQ(availability_at(*product, 5), row.at_f5);
    EXPECT_EQ(availability_at(*product, 24), row.at_f24);
    EXPECT_EQ(availability_at(*product, 48), row.at_f48);
    EXPECT_EQ(availability_at(*product, 60), row.at_f60);
  }
}

// hours() lists every hour from first to last inclusive: Uh25km3h at hour 7 has first 5 and last
// 7, giving {5, 6, 7}.
TEST(WindowedCatalogue, WindowHoursListTheSpanAscending) {
  const auto window = window_hours_at(P::Uh25km3h, 7);
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->hours(), (std::vector<std::uint16_t>{5, 6, 7}));
  // The largest hour does not wrap.
  const auto run = window_hours_at(P::Qpf1h, 65535);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->hours(), (std::vector<std::uint16_t>{65535}));
}

TEST(WindowedAvailability, SortsRequestOrderDropsRepeatsAndCollectsFamilyHours) {
  // Qpf6h appears twice, and at hour 5 the request mixes products that can be made with products
  // that are blocked.
  const std::vector<P> request = {P::Qpf6h, P::QpfTotal,         P::Uh25km3h,
                                  P::Qpf6h, P::Wind10m0to24hMax, P::Temp2m0to24hMax,
                                  P::Qpf1h, P::Uh25kmRunMax,     P::Rh2m0to48hMin};
  // Available products keep their request order. The blockers come in request order too, and the
  // repeated Qpf6h gives only one blocker, so there are four and not five.
  const WindowedAvailability sorted = sort_by_availability(request, 5);
  EXPECT_EQ(sorted.available, (std::vector<P>{P::QpfTotal, P::Uh25km3h, P::Qpf1h, P::Uh25kmRunMax}));
  ASSERT_EQ(sorted.blockers.size(), 4u);
  EXPECT_EQ(sorted.blockers[0], (HrrrWindowedBlocker{P::Qpf6h, kQpf6}));
  EXPECT_EQ(sorted.blockers[1], (HrrrWindowedBlocker{P::Wind10m0to24hMax, kWind0to24}));
  EXPECT_EQ(sorted.blockers[2], (HrrrWindowedBlocker{P::Temp2m0to24hMax, kSnap0to24}));
  EXPECT_EQ(sorted.blockers[3], (HrrrWindowedBlocker{P::Rh2m0to48hMin, kSnap0to48}));
  // Apcp joins QpfTotal's hours 1-5 with Qpf1h's hour 5; Uh25km joins Uh25km3h's hours 3-5 with
  // the run max's hours 1-5. Both give {1..5}.
  EXPECT_EQ(sorted.hours(WindowedInputFamily::Apcp), (HourSet{1, 2, 3, 4, 5}));
  EXPECT_EQ(sorted.hours(WindowedInputFamily::Uh25km), (HourSet{1, 2, 3, 4, 5}));
  // The wind and snapshot families stay empty, because only blocked products in this request use
  // them.
  EXPECT_TRUE(sorted.hours(WindowedInputFamily::Wind10mMax).empty());
  EXPECT_TRUE(sorted.hours(WindowedInputFamily::SurfaceSnapshot).empty());
}

// This agrees with the f0 column of the table: at hour 0 every product has a blocker.
TEST(WindowedAvailability, EveryProductIsBlockedAtHourZero) {
  std::vector<P> all(kAllWindowedProducts.begin(), kAllWindowedProducts.end());
  const WindowedAvailability sorted = sort_by_availability(all, 0);
  EXPECT_TRUE(sorted.available.empty());
  EXPECT_EQ(sorted.blockers.size(), 49u);
  // No family collects hours from a blocked product.
  for (const auto& hours : sorted.family_hours) EXPECT_TRUE(hours.empty());
}

// The blocker names the product as requests, the manifest and the command's summary line do.
TEST(WindowedAvailability, BlockerJsonNamesTheSlug) {
  // Uh25km3h needs hour 3, so hour 2 gives exactly one blocker.
  const WindowedAvailability sorted = sort_by_availability(std::vector<P>{P::Uh25km3h}, 2);
  ASSERT_EQ(sorted.blockers.size(), 1u);
  // write_sorted returns an optional text with sorted keys and two-space indenting. The product
  // appears by its slug, not its variant name.
  const auto text = velmora_core::json::write_sorted(to_report(sorted.blockers[0]));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n  \"product\": \"uh_2to5km_3h_max\",\n  \"reason\": \"3-h UH max requires forecast hour >= 3\"\n}");
}

// Every rejection, from either check, ends with this tail.
const std::string kRoutingTail =
    "; HRRR supports the full windowed family, while the v0.5 cross-model GRIB path supports qpf_total only";

// An empty expected text means that check must succeed for the case.
struct ModelRuleCase {
  std::string name;
  ModelId model;
  std::vector<P> products;
  std::string routing_text;  // empty: allowed
  std::string hour_text;     // empty: allowed
};

TEST(WindowedModelRule, BothTextsFollowTheRule) {
  const std::string hour_gfs = "requested windowed products are not supported by model gfs" + kRoutingTail;
  const std::string hour_href = "requested windowed products are not supported by model href" + kRoutingTail;
  const std::string hour_ak = "requested windowed products are not supported by model hrrr-ak" + kRoutingTail;
  // HRRR allows every product. The other cross-model models allow only qpf_total, and repeats are
  // fine. The routing text names the first product in request order other than qpf_total (qpf_6h
  // before qpf_1h), while the hour text names only the model. HREF rejects even qpf_total, and an
  // empty list passes for any model.
  const std::vector<ModelRuleCase> cases = {
      {"hrrr makes every product", ModelId::Hrrr, {P::Qpf6h, P::Vpd2m0to48hRange}, "", ""},
      {"gfs qpf_total alone passes", ModelId::Gfs, {P::QpfTotal}, "", ""},
      {"gfs qpf_total twice passes", ModelId::Gfs, {P::QpfTotal, P::QpfTotal}, "", ""},
      {"gfs with qpf_6h fails as a whole",
       ModelId::Gfs,
       {P::QpfTotal, P::Qpf6h, P::Qpf1h},
       "windowed product 'qpf_6h' is not supported for model gfs" + kRoutingTail,
       hour_gfs},
      {"href is not a qpf_total model",
       ModelId::Href,
       {P::QpfTotal},
       "windowed product 'qpf_total' is not supported for model href" + kRoutingTail,
       hour_href},
      {"hrrr-ak names the first product other than qpf_total",
       ModelId::HrrrAk,
       {P::QpfTotal, P::Temp2m0to24hMax},
       "windowed product '2m_temp_0_24h_max' is not supported for model hrrr-ak" + kRoutingTail,
       hour_ak},
      {"no products pass for any model", ModelId::Href, {}, "", ""},
      {"wrf names its slug",
       ModelId::WrfGdex,
       {P::Wind10m1hMax},
       "windowed product '10m_wind_1h_max' is not supported for model wrf" + kRoutingTail,
       "requested windowed products are not supported by model wrf" + kRoutingTail},
  };
  // Both checks run on the same model and products, so every case fixes the outcome of each.
  for (const ModelRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto routing = check_windowed_products_for_routing(c.model, c.products);
    const auto hour = check_windowed_products_for_hour(c.model, c.products);
    // Success becomes an empty string, so one comparison checks both pass or fail and the exact
    // error text.
    EXPECT_EQ(routing ? std::string() : to_string(routing.error()), c.routing_text);
    EXPECT_EQ(hour ? std::string() : to_string(hour.error()), c.hour_text);
  }
}

// The walk follows kAllModels' own order, and the comparison is exact, so both the count and the
// order of the twelve slugs matter.
TEST(WindowedModelRule, CrossModelListIsExactlyTheTwelveModels) {
  std::vector<std::string> allowed;
  for (ModelId model : velmora_core::kAllModels)
    if (supports_cross_model_qpf_total(model)) allowed.emplace_back(velmora_core::slug(model));
  // HRRR, HREF and WRF are absent: HRRR passes under its own full-family rule, and the other two
  // reject qpf_total, as the cases above show.
  EXPECT_EQ(allowed, (std::vector<std::string>{"hrrr-ak", "gfs", "gdas", "gefs", "aigfs", "aigefs", "rap", "nam",
                                               "hiresw", "sref", "nbm", "rrfs-a"}));
}

}  // namespace
