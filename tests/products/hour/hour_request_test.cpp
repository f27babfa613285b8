/*
 * Checks the request side of the multi-domain hour runner. It covers the domain-list check and its
 * error type, which keeps a kind and a message id for the hour's own refusals but passes other
 * texts through bare. It also covers the map file name built from model, date, cycle, hour, domain
 * and product, and the JSON form of the report with its member orders. The fan-out timing summary
 * is checked with the domain slugged "conus" split from the rest. The runner entry must refuse an
 * empty domain list before any other work.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages.hpp"
#include "velmora_core/json.hpp"
#include "velmora_products/hour/report.hpp"
#include "velmora_products/hour/request.hpp"

namespace {

namespace ne = velmora_products::hour;
using velmora_core::ModelId;

// Builds a domain whose east bound is west + 10 and whose other two bounds are fixed at 30 and 40.
// For example, domain("reno", -120) spans -120 to -110. Cases vary the west bound to show that
// bounds play no part in the duplicate check.
ne::DomainSpec domain(std::string slug, double west = -100) { return {std::move(slug), west, west + 10, 30, 40}; }

// One table row for the domain-list check.
struct DomainCase {
  const char* name;
  std::vector<ne::DomainSpec> domains;
  const char* error;  // empty: accepted
};

// The hour's own refusals keep their message ids beside the text; a text from a lane or a lower
// layer passes through as it is, without one.
TEST(HourErrors, OwnRefusalsKeepTheirMessageIds) {
  // An empty list is refused with kind Hour and the NoDomain id.
  const auto none = ne::validate_requested_domains({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ne::HourErrorKind::Hour);
  EXPECT_EQ(none.error().id(), ne::HourMessage::NoDomain);
  // The same slug twice gives the DuplicateDomainSlug id. The last check compares the error
  // straight with its text, so HourError compares equal to a plain string.
  const auto twice = ne::validate_requested_domains({domain("reno"), domain("reno")});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().id(), ne::HourMessage::DuplicateDomainSlug);
  EXPECT_NE(twice.error().id(), ne::HourMessage::NoDomain);
  EXPECT_EQ(twice.error(), "duplicate multi-domain slug 'reno'");

  // A bare std::string converts into an HourError of kind Passed with an empty id, and to_string
  // hands the text back unchanged.
  const ne::HourError passed = std::string("derived lane failed: no data");
  EXPECT_EQ(passed.kind(), ne::HourErrorKind::Passed);
  EXPECT_TRUE(passed.id().empty());
  EXPECT_EQ(ne::to_string(passed), "derived lane failed: no data");
  EXPECT_STREQ(ne::variant_name(passed.kind()), "Passed");
  EXPECT_STREQ(ne::variant_name(none.error().kind()), "Hour");
}

// Slugs must match exactly to count as repeats. "Conus" against "conus" and " conus" against
// "conus" are both accepted, so no case folding or trimming takes place.
TEST(ValidateRequestedDomains, EmptyListsAndRepeatedSlugsAreRefused) {
  // In the repeat case the refusal names "conus" even though its second entry has other bounds and
  // "reno" sits between the two.
  const std::vector<DomainCase> cases = {
      {"empty", {}, "multi-domain non-ECAPE hour runner needs at least one domain"},
      {"single", {domain("conus")}, ""},
      {"repeat with other bounds",
       {domain("conus"), domain("reno", -120), domain("conus", -80)},
       "duplicate multi-domain slug 'conus'"},
      {"case differs", {domain("Conus"), domain("conus")}, ""},
      {"blank differs", {domain("conus"), domain(" conus")}, ""},
  };
  for (const auto& c : cases) {
    auto result = ne::validate_requested_domains(c.domains);
    // The expected text is a const char*, so it is wrapped in std::string to test for emptiness.
    if (std::string(c.error).empty())
      EXPECT_TRUE(result.has_value()) << c.name;
    else
      EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// One expected file name, with the inputs that produce it.
struct PathCase {
  ModelId model;
  unsigned cycle;
  unsigned hour;
  const char* domain;
  const char* product;
  const char* expected;
};

TEST(ExpectedOutputRelativePath, NamesEveryMapOfTheRun) {
  // The pattern is velmora_<model>_<date>_<cycle>z_f<hour>_<domain>_<product>.png. The cycle is
  // unpadded (6z, 0z), while the hour is padded to three digits: 3 gives f003 and 120 gives f120.
  // An hour of 1000 keeps all four digits. Model ids become snake-case slugs, as RrfsA gives
  // rrfs_a.
  const std::vector<PathCase> cases = {
      {ModelId::Hrrr, 6, 3, "conus", "qpf_1h", "velmora_hrrr_20260615_6z_f003_conus_qpf_1h.png"},
      {ModelId::RrfsA, 18, 0, "reno_square", "qpf_total", "velmora_rrfs_a_20260615_18z_f000_reno_square_qpf_total.png"},
      {ModelId::HrrrAk, 0, 120, "alaska", "sbcape", "velmora_hrrr_ak_20260615_0z_f120_alaska_sbcape.png"},
      {ModelId::Hrrr, 12, 1000, "conus", "2m_temperature", "velmora_hrrr_20260615_12z_f1000_conus_2m_temperature.png"},
      {ModelId::EcmwfOpenData, 6, 48, "europe", "mslp_10m_winds",
       "velmora_ecmwf_open_data_20260615_6z_f048_europe_mslp_10m_winds.png"},
  };
  // The casts narrow to the uint8_t cycle and uint16_t hour that the function takes.
  for (const auto& c : cases)
    EXPECT_EQ(ne::expected_output_relative_path(c.model, "20260615", static_cast<std::uint8_t>(c.cycle),
                                                static_cast<std::uint16_t>(c.hour), c.domain, c.product),
              c.expected);
}

// Three domains, reno 30 ms, conus 50 ms and denver 40 ms, with a fan-out wall time of 60 ms. The
// FanoutTiming test traces its figures from these numbers.
ne::NonEcapeMultiDomainReport sample_report() {
  ne::NonEcapeMultiDomainReport report;
  report.model = ModelId::HrrrAk;
  report.date_yyyymmdd = "20260614";
  report.cycle_utc = 18;
  report.forecast_hour = 6;
  report.source = velmora_core::SourceId::Aws;
  report.out_dir = "out";
  report.cache_root = "cache";
  report.source_mode = ne::ProductSourceMode::Fastest;
  report.requested.direct_recipe_slugs = {"2m_temperature"};
  report.requested.windowed_products = {velmora_products::windowed::HrrrWindowedProduct::QpfTotal};
  for (auto [slug, ms] : std::vector<std::pair<std::string, int>>{{"reno", 30}, {"conus", 50}, {"denver", 40}}) {
    velmora_pipeline::NonEcapeDomainReport d;
    d.domain.slug = slug;
    d.total_ms = static_cast<ne::Millis>(ms);
    report.domains.push_back(d);
  }
  // The fan-out figures are derived from the per-domain totals plus the wall time passed in.
  report.fanout_timing = ne::fanout_timing_of(report.domains, 60);
  report.total_ms = 99;
  return report;
}

TEST(NonEcapeMultiDomainReport, WritesSortedMembersWithVariantNames) {
  auto value = velmora_core::json::to_value(sample_report());
  ASSERT_TRUE(value.has_value());
  const auto* object = value->as_object();
  ASSERT_NE(object, nullptr);
  std::vector<std::string> keys;
  // The expected key list is alphabetical, so object members come out sorted by name.
  // shared_timing and use_cache appear although the sample never sets them, so default members are
  // written too.
  for (const auto& [k, v] : *object) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cache_root", "cycle_utc", "date_yyyymmdd", "domains", "fanout_timing",
                                            "forecast_hour", "model", "out_dir", "requested", "shared_timing", "source",
                                            "source_mode", "total_ms", "use_cache"}));
  // Enums are written as strings: model and source by variant name, source_mode in lower case.
  EXPECT_EQ(*value->find("model")->as_string(), "HrrrAk");
  EXPECT_EQ(*value->find("source")->as_string(), "Aws");
  EXPECT_EQ(*value->find("source_mode")->as_string(), "fastest");
  const auto* windowed = value->find("requested")->find("windowed_products")->as_array();
  ASSERT_EQ(windowed->size(), 1u);
  // The windowed product is written by slug rather than by variant name.
  EXPECT_EQ(*(*windowed)[0].as_string(), "qpf_total");  // by its slug, as a request names it
  // Lists a nested object's member names so the key order of each nested struct can be checked.
  const auto members = [&](const char* key) {
    std::vector<std::string> out;
    for (const auto& [k, v] : *value->find(key)->as_object()) out.push_back(k);
    return out;
  };
  EXPECT_EQ(members("requested"),
            (std::vector<std::string>{"derived_recipe_slugs", "direct_recipe_slugs", "windowed_products"}));
  EXPECT_EQ(
      members("shared_timing"),
      (std::vector<std::string>{"resolve_run_ms", "shared_decode_pressure_ms_total", "shared_decode_surface_ms_total",
                                "shared_derived_prepare_ms", "shared_direct_prepare_ms", "shared_fetch_ms_total",
                                "shared_fetched_bundle_count", "shared_load_decode_ms", "shared_pressure_decode_count",
                                "shared_surface_decode_count", "shared_windowed_prepare_ms", "total_prepare_ms"}));
  EXPECT_EQ(members("fanout_timing"),
            (std::vector<std::string>{"city_domains_max_ms", "city_domains_sum_ms", "conus_wall_ms",
                                      "domain_context_build_ms", "domain_fanout_wall_ms", "domain_render_max_ms",
                                      "domain_render_sum_ms"}));
  // Written text: the same orders, and an empty windowed list is [] rather than missing.
  auto text = velmora_core::json::write_sorted(ne::NonEcapeMultiDomainReport{});
  ASSERT_TRUE(text.has_value());
  // The search string includes the ": " spacing of the written text.
  EXPECT_NE(text->find("\"windowed_products\": []"), std::string::npos);
  EXPECT_LT(text->find("\"cache_root\""), text->find("\"use_cache\""));
}

// Worked figures from the sample report. The render sum is 30 + 50 + 40 = 120 and the render max
// is 50. The conus wall is the 50 of the domain slugged "conus". The city figures exclude conus:
// 30 + 40 = 70 for the sum, 40 for the max. The fan-out wall is the 60 passed in, and the context
// build stays 0 because nothing sets it.
TEST(FanoutTiming, ConusAndCityFigures) {
  const auto t = sample_report().fanout_timing;
  EXPECT_EQ(static_cast<unsigned>(t.domain_context_build_ms), 0u);
  EXPECT_EQ(static_cast<unsigned>(t.domain_fanout_wall_ms), 60u);
  EXPECT_EQ(static_cast<unsigned>(t.domain_render_sum_ms), 120u);
  EXPECT_EQ(static_cast<unsigned>(t.domain_render_max_ms), 50u);
  EXPECT_EQ(static_cast<unsigned>(t.conus_wall_ms), 50u);
  EXPECT_EQ(static_cast<unsigned>(t.city_domains_sum_ms), 70u);
  EXPECT_EQ(static_cast<unsigned>(t.city_domains_max_ms), 40u);
  // "Conus" with a capital is not taken as the conus domain. Its conus_wall_ms stays 0, and both
  // domains count as cities, so the city sum equals the render sum of 12.
  std::vector<velmora_pipeline::NonEcapeDomainReport> cities(2);
  cities[0].domain.slug = "reno";
  cities[0].total_ms = 5;
  cities[1].domain.slug = "Conus";
  cities[1].total_ms = 7;
  const auto c = ne::fanout_timing_of(cities, 9);
  EXPECT_EQ(static_cast<unsigned>(c.conus_wall_ms), 0u);
  EXPECT_EQ(static_cast<unsigned>(c.city_domains_sum_ms), static_cast<unsigned>(c.domain_render_sum_ms));
}

// A default request has no domains. The runner returns the same text as the empty-list refusal
// above.
TEST(RunModelNonEcapeHourMultiDomain, ChecksDomainsBeforeAnything) {
  ne::NonEcapeMultiDomainRequest request;
  EXPECT_EQ(ne::run_model_non_ecape_hour_multi_domain(request).error(),
            "multi-domain non-ECAPE hour runner needs at least one domain");
}

}  // namespace
