// The render-maps report texts of the two shapes with heavy batches, byte for byte: the mixed
// report (hour run, then heavy batches) and the heavy-only report, from fake runners. The run's
// own wall times are set to 0 before writing, as they vary from run to run. The golden texts fix
// every byte, member order included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "render_maps.hpp"
#include "render_maps_fakes.hpp"
#include "velmora_pipeline/report_json.hpp"

namespace {

using namespace velmora_python;
namespace json = velmora_core::json;
using velmora_core::ModelId;
using velmora_core::SourceId;

velmora_presentation::DomainSpec domain(std::string slug, double west) {
  return {std::move(slug), west, -110.25, 30.5, 40.0};
}

// The shared stand-ins with a map per domain, and a domain the heavy batches never saw (its
// entry stays as it is).
NonEcapeMultiDomainReport fake_hour_report(const NonEcapeMultiDomainRequest& r) {
  NonEcapeMultiDomainReport report = render_maps_fakes::fake_hour_report(r);
  for (auto& entry : report.domains) {
    entry.summary.output_paths = {r.out_dir / entry.domain.slug / "a.png"};
    entry.summary.output_count = 1;
  }
  velmora_pipeline::NonEcapeDomainReport extra;
  extra.domain.slug = "elsewhere";
  report.domains.push_back(extra);
  return report;
}

velmora_pipeline::DerivedBatchReport fake_derived_report(const DerivedBatchRequest& r, std::string date,
                                                         std::uint8_t cycle, bool blocker) {
  auto report = render_maps_fakes::fake_derived_report(r, std::move(date), cycle, blocker);
  report.domain.bounds = {r.domain.west, r.domain.east, r.domain.south, r.domain.north};
  report.recipes[0].output_path = r.out_dir / "x.png";
  return report;
}

RenderMapsPlan plan_with(std::vector<std::string> direct, std::vector<std::string> heavy,
                         std::vector<velmora_presentation::DomainSpec> domains) {
  RenderMapsPlan plan;
  plan.request.model = ModelId::Gfs;
  plan.request.date_yyyymmdd = "20260615";
  plan.request.forecast_hour = 12;
  plan.request.out_dir = "out";
  plan.request.cache_dir = "cache";
  plan.request.source_mode = velmora_pipeline::SourceMode::Fastest;
  plan.request.direct_recipes = std::move(direct);
  plan.request.domains = std::move(domains);
  plan.heavy_derived_recipes = std::move(heavy);
  return plan;
}

RenderMapsRunners fake_runners() {
  return {[](const NonEcapeMultiDomainRequest& r) {
            return tl::expected<NonEcapeMultiDomainReport, std::string>(fake_hour_report(r));
          },
          [](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
            const bool second = r.domain.slug == "reno";
            return fake_derived_report(r, r.date_yyyymmdd, r.cycle_utc.value_or(6), second);
          }};
}

// The report's text with the run's own wall times set to 0.
std::string steady_text(json::Value report) {
  const auto zero = [](json::Value& object, const char* key) {
    json::Value::Object& members = *object.as_object();
    if (members.count(key)) members[key] = json::Value(std::uint64_t{0});
  };
  zero(report, "agent_total_ms");
  if (*report.find("run_kind")->as_string() != "render_maps_mixed") zero(report, "total_ms");
  zero((*report.as_object())["heavy_derived"], "total_ms");
  json::Writer writer(json::Writer::Style::Pretty);
  writer.value(report);
  return *writer.finish();
}

// A golden report text (tests/python/test_ops_cpp/golden), without the file's final newline.
std::string golden(const char* name) {
  std::ifstream in(std::filesystem::path(VELMORA_OPS_GOLDEN_DIR) / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(RenderMapsReportText, MixedShape) {
  auto plan = plan_with({"2m_temperature"}, {"sbecape", "mlecape"}, {domain("conus", -120.125), domain("reno", -119)});
  auto report = run_render_maps_plan(plan, fake_runners());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(steady_text(std::move(*report)), golden("render_maps_mixed.json"));
}

TEST(RenderMapsReportText, HeavyOnlyShape) {
  auto plan = plan_with({}, {"sbecape"}, {domain("conus", -120.125), domain("reno", -119)});
  auto report = run_render_maps_plan(plan, fake_runners());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(steady_text(std::move(*report)), golden("render_maps_heavy_only.json"));
}

TEST(RenderMapsReportText, HeavyOnlyShapeWithoutDomains) {
  auto plan = plan_with({}, {"sbecape"}, {});
  auto report = run_render_maps_plan(plan, fake_runners());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(steady_text(std::move(*report)), golden("render_maps_heavy_only_no_domains.json"));
  plan.request.cycle_utc = 18;
  report = run_render_maps_plan(plan, fake_runners());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_NE(steady_text(std::move(*report)).find("\"cycle_utc\": 18,"), std::string::npos);
}

}  // namespace
