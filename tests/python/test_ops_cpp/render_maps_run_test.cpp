// Render-maps resolution (with a runner that captures the plan) and the plan run's three report
// shapes from fake hour and derived runners.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "render_maps.hpp"
#include "render_maps_fakes.hpp"
#include "render_maps_request.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_pipeline/report_json.hpp"

namespace {

using namespace velmora_python;
namespace json = velmora_core::json;
using velmora_core::ModelId;
using velmora_core::SourceId;

// Runs the request with an hour runner that keeps the request it is handed.
struct Captured {
  std::optional<NonEcapeMultiDomainRequest> hour;
  std::vector<DerivedBatchRequest> derived;
};

// Builds a pair of runners that record the request they are handed and then fail with the text
// "captured". Resolution therefore stops at the first runner call, and a test can inspect exactly
// what was built without fetching or rendering anything. Both lambdas hold the Captured by
// reference, so it must outlive the returned runners; outcome() uses them within a single call.
RenderMapsRunners capturing(Captured& captured) {
  // The error text "captured" is the marker that outcome() turns into an empty string.
  return {[&captured](const NonEcapeMultiDomainRequest& r) -> tl::expected<NonEcapeMultiDomainReport, std::string> {
            captured.hour = r;
            return tl::unexpected(std::string("captured"));
          },
          [&captured](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
            // Every batch request is kept in call order, not only the last one.
            captured.derived.push_back(r);
            return tl::unexpected(std::string("captured"));
          }};
}

// One validation row: the request JSON and the exact outcome string that outcome() must produce
// for it.
struct ResolveCase {
  const char* request;
  const char* error;  // "ValueError: ..." / "RuntimeError: ..."; "" when the runner is reached
};

// Folds the whole resolve-and-run path into one string. A JSON read failure gives "read: ...", a
// successful report gives "report", and reaching a capturing runner gives "". Any other error
// gives "Class: message", e.g. {"model": "nope"} gives "ValueError: unknown model 'nope'".
std::string outcome(const char* text, Captured& captured) {
  auto request = read_render_maps_request_json(text);
  // The "read: " prefix keeps JSON parse failures apart from resolution errors, which carry an
  // exception class name instead.
  if (!request) return "read: " + request.error();
  // The request is moved in, and the only trace of a reached runner is what capturing() wrote into
  // captured.
  auto report = render_maps_json_impl(std::move(*request), capturing(captured));
  if (report) return "report";
  // Matching is on the message text alone, so any error whose message is exactly "captured" also
  // maps to "".
  if (report.error().message == "captured") return "";
  return std::string(exception_class_name(report.error().exception)) + ": " + report.error().message;
}

// The rows are laid out so that only the earliest failing check shows. For example, row three has
// both an unknown source and an unknown domain but expects the source message, with "FTP" reported
// lower-cased as 'ftp'. Row four has an unknown domain and a bad source_mode but expects the
// domain message. Further rows expect "FASTEST" and "Major_AND_Aux" to pass their checks, while "
// fastest" with a leading blank is refused.
TEST(RenderMapsResolution, MessagesInValidationOrder) {
  ::unsetenv("VELMORA_CACHE_DIR");
  // The windowed-product message is long enough to be kept in a constant and referenced from its
  // row.
  const char* kWindowedGfs =
      "ValueError: windowed product 'qpf_1h' is not supported for model gfs; HRRR supports the full windowed "
      "family, while the v0.5 cross-model GRIB path supports qpf_total only";
  // The last row expects "Major+Aux" and "Fastest" both to be accepted, so that request reaches
  // the hour runner and yields "".
  const std::vector<ResolveCase> cases = {
      {R"({"model": "nope"})", "ValueError: unknown model 'nope'"},
      {R"({})", "ValueError: render-maps request requires date_yyyymmdd"},
      {R"({"date": "20260615", "source": "FTP", "domain": "nowhere"})", "ValueError: unknown source 'ftp'"},
      {R"({"date": "20260615", "domain": "nowhere", "source_mode": "x"})",
       "ValueError: unknown bounded domain 'nowhere'; use velmora list-domains or pass bounds=[west,east,south,north]"},
      {R"({"date": "20260615", "bounds": [1, 2, 3]})",
       "ValueError: bounds 1,2,3 have 3 values: bounds must be [west,east,south,north]"},
      {R"({"date": "20260615", "bounds": [-100, -80, 30, 40, 50]})",
       "ValueError: bounds -100,-80,30,40,50 have 5 values: bounds must be [west,east,south,north]"},
      {R"({"date": "20260615", "domain": "../x", "bounds": [-120, -110, 30, 40]})",
       "ValueError: custom domain label '../x' gives the slug '../x', which cannot name an output folder"},
      {R"({"date": "20260615", "region": "a/b", "bounds": [-120, -110, 30, 40], "products": ["sbecape"]})",
       "ValueError: custom domain label 'a/b' gives the slug 'a/b', which cannot name an output folder"},
      // A box of no width is refused after its label, before the folders.
      {R"({"date": "20260615", "bounds": [-97, -97, 35, 36], "out_dir": ""})",
       "ValueError: bounds -97,-97,35,36 have west equal to east and hold no longitude: bounds must be "
       "[west,east,south,north] with west < east (west > east for a box across 180\u00b0)"},
      {R"({"date": "20260615", "domains": []})", "ValueError: domains must not be empty"},
      {R"({"date": "20260615", "domains": ["conus", "nowhere", "alsonot"]})",
       "ValueError: unknown bounded domain 'nowhere'; use velmora list-domains or pass bounds=[west,east,south,north]"},
      {R"({"date": "20260615", "source_mode": " fastest", "products": ["bogus"]})",
       "ValueError: unsupported source_mode ' fastest'; expected canonical or fastest"},
      {R"({"date": "20260615", "source_mode": "FASTEST", "place_label_density": "4"})",
       "ValueError: unsupported place_label_density '4'"},
      {R"({"date": "20260615", "place_label_density": "Major_AND_Aux", "composites": [{}], "products": ["bogus"]})",
       "ValueError: custom JSON composites/grid_overlays are not implemented in velmora v0.5.0; use built-in direct "
       "recipes with fill/contour/isopleth layers such as 500mb_height_winds, mslp_10m_winds, cloud_cover_levels, "
       "and precipitation_type"},
      {R"({"date": "20260615", "composites": [], "grid_overlays": [], "products": ["bogus"]})",
       "ValueError: unknown or unsupported product 'bogus' for model hrrr; its products are listed by 'velmora "
       "capabilities' and in the README's product table"},
      {R"({"date": "20260615", "model": "gfs", "windowed_products": ["qpf_1h"]})", kWindowedGfs},
      {R"({"date": "20260615", "model": "gfs", "ensemble": {"member_index": 3}})",
       "ValueError: ensemble selectors currently apply only to model=aifs"},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "derived_recipes": ["sbcape"],
          "ensemble": {"member_index": 3}})",
       "ValueError: AIFS ensemble selectors are currently supported only for direct map products"},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"selector": "Statistic"}})",
       "ValueError: ensemble selector=stat requires stat"},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"selector": "mean"}})",
       "ValueError: unknown ensemble selector 'mean', expected member or stat"},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"selector": "member"}})",
       "ValueError: ensemble selector=member requires member_index"},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"stat": "p95"}})",
       "ValueError: unknown Earth2 ensemble stat 'p95'"},
      {R"({"date": "20260615", "place_label_density": "Major+Aux", "source_mode": "Fastest"})", ""},
  };
  // Each row gets a fresh Captured so nothing captured by one request is seen by the next; the
  // request text is streamed alongside any failure.
  for (const auto& c : cases) {
    Captured captured;
    EXPECT_EQ(outcome(c.request, captured), c.error) << c.request;
  }
}

// A request with only a date must reach the hour runner, and every default filled in during
// resolution is read back from the captured request.
TEST(RenderMapsResolution, DateOnlyRequestDefaults) {
  ::unsetenv("VELMORA_CACHE_DIR");
  Captured captured;
  // ASSERT rather than EXPECT, because captured.hour is dereferenced on the next line and is empty
  // unless the runner was reached.
  ASSERT_EQ(outcome(R"({"date": "20260615"})", captured), "");
  // A reference into captured, valid for as long as captured lives in this test.
  const NonEcapeMultiDomainRequest& r = *captured.hour;
  EXPECT_EQ(r.model, ModelId::Hrrr);
  EXPECT_EQ(r.source, SourceId::Nomads);
  EXPECT_EQ(r.date_yyyymmdd, "20260615");
  EXPECT_FALSE(r.cycle_utc);
  EXPECT_EQ(r.forecast_hour, 0);
  ASSERT_EQ(r.domains.size(), 1u);
  EXPECT_EQ(r.domains[0].slug, "conus");
  // With no products named, the single default direct recipe is 2m_temperature_10m_winds.
  EXPECT_EQ(r.direct_recipes, std::vector<std::string>{"2m_temperature_10m_winds"});
  EXPECT_TRUE(r.derived_recipes.empty() && r.windowed_products.empty());
  // The output and cache folders default to relative paths under velmora_outputs.
  EXPECT_EQ(r.out_dir, std::filesystem::path("velmora_outputs") / "maps");
  // This default holds because VELMORA_CACHE_DIR was unset just above.
  EXPECT_EQ(r.cache_dir, std::filesystem::path("velmora_outputs") / "cache");
  EXPECT_TRUE(r.use_cache);
  EXPECT_EQ(r.source_mode, velmora_pipeline::SourceMode::Canonical);
  EXPECT_EQ(r.png_compression, velmora_render::PngCompression::Fast);
  EXPECT_EQ(r.output_width, 1400u);
  EXPECT_EQ(r.output_height, 1100u);
  EXPECT_FALSE(r.ensemble);
  // ASSERT before place_label_overlay is dereferenced below.
  ASSERT_TRUE(r.place_label_overlay);
  EXPECT_EQ(r.place_label_overlay->density, PlaceLabelDensity::MajorAux);
  EXPECT_TRUE(r.place_label_overlay->place_slugs.empty());
  EXPECT_FALSE(r.custom_poi_overlay);
  EXPECT_FALSE(r.allow_large_heavy_domain);
}

// Every copyable field is set and read back. The checks expect no_cache to win over use_cache.
// They expect bounds plus region to build a custom box whose slug is "reno_box", taking the place
// of the unknown "nowhere" in domains. They expect the selector " Member " to be trimmed and
// matched regardless of case. VELMORA_CACHE_DIR is set to an empty value, and the cache_dir check
// below expects that to act as unset.
TEST(RenderMapsResolution, FieldsCopiedAndTurnedOff) {
  ::setenv("VELMORA_CACHE_DIR", "", 1);
  // A member is read from the archive, whose folder is named before anything runs.
  ::setenv("VELMORA_AIFS_INFERENCE_ARCHIVE", "/nonexistent/archive", 1);
  Captured captured;
  ASSERT_EQ(outcome(R"({"date": "20260615", "model": "aifs", "source": "aifs-inference", "cycle": 18,
      "use_cache": true, "no_cache": true, "output_width": 640, "domain_jobs": 3, "allow_large_heavy_domain": true,
      "bounds": [-120, -110, 30, 40], "region": "Reno Box", "domains": ["nowhere"], "place_label_density": "off",
      "ensemble": {"selector": " Member ", "member_index": 0}, "surface_product_override": "s",
      "direct_product_overrides": {"a": "b"}})",
                    captured),
            "");
  // Safe to dereference because the ASSERT above proved the runner was reached.
  const NonEcapeMultiDomainRequest& r = *captured.hour;
  EXPECT_EQ(r.source, SourceId::AifsInference);
  EXPECT_EQ(r.forecast_hour, 0);  // aifs-inference never asks the archive
  EXPECT_EQ(r.cycle_utc, 18);
  // use_cache was true in the request, but no_cache turned it off.
  EXPECT_FALSE(r.use_cache);
  EXPECT_EQ(r.output_width, 640u);
  EXPECT_EQ(r.domain_jobs, 3u);
  EXPECT_TRUE(r.allow_large_heavy_domain);
  ASSERT_EQ(r.domains.size(), 1u);
  // The slug is derived from the region text, lower-cased with the blank replaced by an
  // underscore; the domain list is not consulted.
  EXPECT_EQ(r.domains[0].slug, "reno_box");
  EXPECT_FALSE(r.place_label_overlay);  // a custom box has no label plan
  // The selector text " Member " resolves to the member form with index 0.
  EXPECT_EQ(r.ensemble, velmora_io::Earth2EnsembleSelector::member(0));
  EXPECT_EQ(r.surface_product_override, "s");
  EXPECT_EQ(r.direct_product_overrides.at("a"), "b");
  // An empty VELMORA_CACHE_DIR falls back to the same default as an unset one.
  EXPECT_EQ(r.cache_dir, std::filesystem::path("velmora_outputs") / "cache");
  ::setenv("VELMORA_CACHE_DIR", " /tmp/c ", 1);
  // A non-empty value is used verbatim, surrounding blanks included, with no trimming.
  EXPECT_EQ(default_render_maps_cache_dir(), std::filesystem::path(" /tmp/c "));
  ::unsetenv("VELMORA_CACHE_DIR");
  ::unsetenv("VELMORA_AIFS_INFERENCE_ARCHIVE");
}

// A member or statistic comes from a local archive only: another source is refused naming the
// archives and their settings, and an archive whose setting is unset names the other way, before
// anything runs. (settings: the archive settings set to a folder; the outcome)
TEST(RenderMapsResolution, EnsembleSelectorsAndTheirSources) {
  // The shared wording that names both archive sources and their environment settings; it ends
  // each ecmwf refusal below.
  const std::string archives =
      "give --source earth2-archive (the archive's folder in VELMORA_EARTH2_ARCHIVE) or --source aifs-inference "
      "(its folder in VELMORA_AIFS_INFERENCE_ARCHIVE, else VELMORA_EARTH2_ARCHIVE)";
  // A suffix that the RuntimeError rows append after the archive hint.
  const std::string deterministic =
      " (--source ecmwf serves one deterministic forecast, without members or statistics)";
  // settings lists the environment variables set to the archive folder for this row, and outcome
  // is the expected result of outcome().
  struct Case {
    const char* request;
    std::vector<const char*> settings;
    std::string outcome;
  };
  // The rows expect ecmwf with a member or statistic to be a ValueError whatever the environment
  // holds. They expect an archive source whose variable is unset to be a RuntimeError that names
  // the variable. They expect aifs-inference to accept VELMORA_EARTH2_ARCHIVE as its fallback.
  const std::vector<Case> cases = {
      {R"({"date": "20260615", "model": "aifs", "source": "ecmwf", "forecast_hour": 6, "ensemble": {"member_index": 3}})",
       {"VELMORA_EARTH2_ARCHIVE"},
       "ValueError: member 3 of aifs is not served by ecmwf, whose files hold one deterministic forecast: members "
       "and statistics are read from a local forecast archive: " +
           archives},
      {R"({"date": "20260615", "model": "aifs", "source": "ecmwf", "ensemble": {"stat": "Mean"}})",
       {},
       "ValueError: ensemble mean of aifs is not served by ecmwf, whose files hold one deterministic forecast: "
       "members and statistics are read from a local forecast archive: " +
           archives},
      {R"({"date": "20260615", "model": "aifs", "ensemble": {"member_index": 1}})",
       {},
       "RuntimeError: earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; member 1 of aifs is read from a "
       "local forecast archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source aifs-inference "
       "with its folder in VELMORA_AIFS_INFERENCE_ARCHIVE" +
           deterministic},
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"member_index": 1}})",
       {"VELMORA_AIFS_INFERENCE_ARCHIVE"},
       "RuntimeError: earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; member 1 of aifs is read from a "
       "local forecast archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give --source aifs-inference "
       "with its folder in VELMORA_AIFS_INFERENCE_ARCHIVE" +
           deterministic},
      {R"({"date": "20260615", "model": "aifs", "source": "aifs-inference", "ensemble": {"stat": "p90"}})",
       {},
       "RuntimeError: earth2 archive error: VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source; "
       "ensemble p90 of aifs is read from a local forecast archive: set VELMORA_AIFS_INFERENCE_ARCHIVE (or "
       "VELMORA_EARTH2_ARCHIVE) to the archive's folder" +
           deterministic},
      // Served: the archive's folder named (aifs-inference falls back to VELMORA_EARTH2_ARCHIVE).
      {R"({"date": "20260615", "model": "aifs", "forecast_hour": 6, "ensemble": {"member_index": 1}})",
       {"VELMORA_EARTH2_ARCHIVE"},
       ""},
      {R"({"date": "20260615", "model": "aifs", "source": "aifs-inference", "ensemble": {"stat": "p90"}})",
       {"VELMORA_EARTH2_ARCHIVE"},
       ""},
      {R"({"date": "20260615", "model": "aifs", "source": "aifs-inference", "ensemble": {"member_index": 2}})",
       {"VELMORA_AIFS_INFERENCE_ARCHIVE"},
       ""},
      // Without a selector nothing is asked of the archive here.
      {R"({"date": "20260615", "model": "aifs", "source": "ecmwf"})", {}, ""},
  };
  // This test never creates the folder; the served rows only need a setting that names one.
  const auto archive = std::filesystem::temp_directory_path() / "velmora_render_maps_ensemble_archive";
  // Both variables are cleared at the start of every row so one row's settings cannot carry into
  // the next.
  for (const auto& c : cases) {
    ::unsetenv("VELMORA_EARTH2_ARCHIVE");
    ::unsetenv("VELMORA_AIFS_INFERENCE_ARCHIVE");
    // Each listed setting points at the same archive folder.
    for (const char* setting : c.settings) ::setenv(setting, archive.c_str(), 1);
    Captured captured;
    EXPECT_EQ(outcome(c.request, captured), c.outcome) << c.request;
  }
  ::unsetenv("VELMORA_EARTH2_ARCHIVE");
  ::unsetenv("VELMORA_AIFS_INFERENCE_ARCHIVE");
}

// With VELMORA_EARTH2_ARCHIVE naming an existing empty folder, an aifs request that names no
// source resolves to earth2-archive at hour 0. A gfs request in the same environment still reaches
// its runner at hour 0.
TEST(RenderMapsResolution, AifsArchiveHourFromAnEmptyArchive) {
  const auto archive = std::filesystem::temp_directory_path() / "velmora_render_maps_empty_archive";
  // The folder has to exist but stays empty, so there are no files in it from which to pick an
  // hour.
  std::filesystem::create_directories(archive);
  ::setenv("VELMORA_EARTH2_ARCHIVE", archive.c_str(), 1);
  Captured aifs, gfs;
  // The outcome is stored and asserted only after the unsetenv below, so a failing ASSERT cannot
  // leave the variable set for later tests.
  const std::string aifs_outcome = outcome(R"({"date": "20260615", "model": "aifs"})", aifs);
  EXPECT_EQ(outcome(R"({"date": "20260615", "model": "gfs"})", gfs), "");
  ::unsetenv("VELMORA_EARTH2_ARCHIVE");
  ASSERT_EQ(aifs_outcome, "");
  EXPECT_EQ(aifs.hour->source, SourceId::Earth2Archive);
  EXPECT_EQ(aifs.hour->forecast_hour, 0);
  // The archive setting leaves the gfs hour at its default of 0.
  EXPECT_EQ(gfs.hour->forecast_hour, 0);
}

// ---- Report shapes ---------------------------------------------------------------------------

velmora_presentation::DomainSpec domain(std::string slug) { return {std::move(slug), -120, -110, 30, 40}; }

using render_maps_fakes::fake_derived_report;
using render_maps_fakes::fake_hour_report;

// Builds a plan directly, skipping request resolution, so the tests choose direct recipes, heavy
// recipes and slugs freely. Slugs are not validated here, which the slug test below relies on.
// Every domain gets the same box from domain().
RenderMapsPlan plan_with(std::vector<std::string> direct, std::vector<std::string> heavy,
                         std::vector<std::string> slugs) {
  RenderMapsPlan plan;
  plan.request.date_yyyymmdd = "20260615";
  plan.request.out_dir = "out";
  plan.request.cache_dir = "cache";
  plan.request.direct_recipes = std::move(direct);
  for (auto& s : slugs) plan.request.domains.push_back(domain(s));
  // Heavy recipes go on the plan itself, not on its request.
  plan.heavy_derived_recipes = std::move(heavy);
  return plan;
}

// Returns an object's member names in the order the object yields them; the expected lists in the
// tests are alphabetical. value must be an object, since as_object() is dereferenced without a
// check.
std::vector<std::string> keys(const json::Value& value) {
  std::vector<std::string> out;
  for (const auto& [k, v] : *value.as_object()) out.push_back(k);
  return out;
}

// A plan with direct recipes and no heavy ones yields the hour report itself as JSON, with no
// agent_api wrapper. The derived runner must not be called.
TEST(RunRenderMapsPlan, ShapeAIsTheHourReport) {
  RenderMapsRunners runners{
      [](const NonEcapeMultiDomainRequest& r) {
        return tl::expected<NonEcapeMultiDomainReport, std::string>(fake_hour_report(r));
      },
      [](const DerivedBatchRequest&) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        // ADD_FAILURE records the failure without aborting, so the plan's own result is still
        // checked.
        ADD_FAILURE() << "no derived batch in shape A";
        return tl::unexpected(std::string("x"));
      }};
  auto value = run_render_maps_plan(plan_with({"2m_temperature"}, {}, {"conus"}), runners);
  ASSERT_TRUE(value.has_value());
  // The expected value is the fake hour report for an identically built request.
  EXPECT_EQ(*value, *json::to_value(fake_hour_report(plan_with({"2m_temperature"}, {}, {"conus"}).request)));
  EXPECT_FALSE(value->find("agent_api"));
}

// Direct plus heavy recipes: the hour run goes first, then one derived batch per domain. Each
// batch is pinned to the date, cycle and source that the checks expect from the hour run's report,
// rather than to the request's own values.
TEST(RunRenderMapsPlan, ShapeBPinsEveryBatchToTheHourRun) {
  std::vector<DerivedBatchRequest> seen;
  RenderMapsRunners runners{
      [](const NonEcapeMultiDomainRequest& r) {
        return tl::expected<NonEcapeMultiDomainReport, std::string>(fake_hour_report(r));
      },
      [&seen](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        seen.push_back(r);
        // Dereferencing cycle_utc relies on the batch having been pinned to the hour run's cycle.
        return fake_derived_report(r, r.date_yyyymmdd, *r.cycle_utc, false);
      }};
  auto plan = plan_with({"2m_temperature"}, {"sbecape"}, {"conus", "reno"});
  auto value = run_render_maps_plan(plan, runners);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  // One batch per domain: two slugs give two batches.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.date_yyyymmdd, "20260614");
    EXPECT_EQ(r.cycle_utc, 23);
    EXPECT_EQ(r.source, SourceId::Aws);
  }
  // Each batch writes into its own domain's folder under the plan's out_dir.
  EXPECT_EQ(seen[0].out_dir, std::filesystem::path("out") / "conus");
  EXPECT_TRUE(seen[0].place_labels.has_value());
  EXPECT_EQ(*value->find("agent_api")->as_string(), "velmora-agent-v1");
  EXPECT_EQ(*value->find("run_kind")->as_string(), "render_maps_mixed");
  EXPECT_EQ(value->find("total_ms")->as_u64(), 7u);
  const auto& domains = *value->find("domains")->as_array();
  // The domain entries follow the plan's slug order, each carrying its own heavy_derived block.
  EXPECT_EQ(*domains[0].find("heavy_derived")->find("domain")->find("slug")->as_string(), "conus");
  EXPECT_EQ(*domains[1].find("heavy_derived")->find("domain")->find("slug")->as_string(), "reno");
  const auto& summary = *value->find("heavy_derived");
  // The exact member set of the top-level heavy summary.
  EXPECT_EQ(keys(summary),
            (std::vector<std::string>{"blocker_count", "domain_count", "domains", "output_count",
                                      "requested_recipe_slugs", "route", "runner", "source_mode", "total_ms"}));
  EXPECT_EQ(summary.find("output_count")->as_u64(), 2u);
  EXPECT_EQ(*summary.find("route")->as_string(), "heavy_ecape");
}

// Heavy recipes only: there is no hour run. The first batch uses the request's date with no cycle,
// and the later batches are pinned to the date, cycle and source the first batch reported.
TEST(RunRenderMapsPlan, ShapeCPinsLaterDomainsToTheFirstBatchRun) {
  std::vector<DerivedBatchRequest> seen;
  RenderMapsRunners runners{
      [](const NonEcapeMultiDomainRequest&) -> tl::expected<NonEcapeMultiDomainReport, std::string> {
        ADD_FAILURE() << "no hour run in shape C";
        return tl::unexpected(std::string("x"));
      },
      [&seen](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        seen.push_back(r);
        // The last argument is true only on the second call; the checks below expect a blocker
        // count of one on the second domain and one in total.
        return fake_derived_report(r, "20260613", 12, seen.size() == 2);
      }};
  auto value = run_render_maps_plan(plan_with({}, {"sbecape"}, {"conus", "reno", "denver"}), runners);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].date_yyyymmdd, "20260615");
  // The first batch carries no cycle, because nothing has been reported yet to pin it to.
  EXPECT_FALSE(seen[0].cycle_utc);
  EXPECT_EQ(seen[1].date_yyyymmdd, "20260613");
  EXPECT_EQ(seen[2].cycle_utc, 12);
  // The third batch takes the source from the first batch's report, not from the request.
  EXPECT_EQ(seen[2].source, SourceId::Google);
  // The top-level members of the shape C report.
  EXPECT_EQ(keys(*value),
            (std::vector<std::string>{"agent_api", "agent_total_ms", "cache_root", "cycle_utc", "date_yyyymmdd",
                                      "domains", "forecast_hour", "heavy_derived", "model", "out_dir", "requested",
                                      "run_kind", "source", "source_mode", "total_ms", "use_cache"}));
  EXPECT_EQ(*value->find("date_yyyymmdd")->as_string(), "20260613");
  EXPECT_EQ(*value->find("source")->as_string(), "Google");
  EXPECT_EQ(*value->find("run_kind")->as_string(), "render_maps_heavy_derived");
  // In this shape the two timing members hold the same value.
  EXPECT_EQ(*value->find("total_ms"), *value->find("agent_total_ms"));
  const auto& first = (*value->find("domains")->as_array())[0];
  EXPECT_EQ(keys(first), (std::vector<std::string>{"derived", "domain", "heavy_derived", "summary", "total_ms"}));
  // A domain with no blockers has no blockers member at all, while its summary still counts zero.
  EXPECT_FALSE(first.find("derived")->find("blockers"));
  EXPECT_EQ(first.find("summary")->find("blocker_count")->as_u64(), 0u);
  EXPECT_EQ((*value->find("domains")->as_array())[1].find("summary")->find("blocker_count")->as_u64(), 1u);
  EXPECT_EQ(value->find("heavy_derived")->find("blocker_count")->as_u64(), 1u);
  // The requested block echoes the empty direct list.
  EXPECT_EQ(value->find("requested")->find("direct_recipe_slugs")->as_array()->size(), 0u);
}

// The second batch fails, so the third domain never runs. The batch's text comes back as a
// RuntimeError with an empty id. The hour runner is null because a heavy-only plan never calls it.
TEST(RunRenderMapsPlan, FailingBatchStopsLaterDomains) {
  int calls = 0;
  RenderMapsRunners runners{
      nullptr,
      [&calls](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        // Pre-increment makes exactly the second call fail.
        if (++calls == 2) return tl::unexpected(std::string("batch failed"));
        return fake_derived_report(r, "20260615", 0, false);
      }};
  auto value = run_render_maps_plan(plan_with({}, {"sbecape"}, {"a", "b", "c"}), runners);
  EXPECT_EQ(value.error().message, "batch failed");
  EXPECT_EQ(value.error().exception, ExceptionClass::RuntimeError);
  EXPECT_TRUE(value.error().id.empty()) << "a batch's own text passes through without an id";
  // Two calls: the failure stops the loop before the third domain.
  EXPECT_EQ(calls, 2);
}

// Domain slugs join the output folder: a plan whose slug is no plain folder name runs nothing,
// on the heavy road too (which never checks its domains otherwise).
TEST(RunRenderMapsPlan, SlugsThatCannotNameAFolderRunNothing) {
  // Each slug is a value that cannot serve as a single folder name, the empty string included.
  for (const char* slug : {"../x", "a/b", "..", ""}) {
    // One counter per slug, shared by both runners and both roads.
    int calls = 0;
    RenderMapsRunners runners{
        [&calls](const NonEcapeMultiDomainRequest&) -> tl::expected<NonEcapeMultiDomainReport, std::string> {
          ++calls;
          return tl::unexpected(std::string("x"));
        },
        [&calls](const DerivedBatchRequest&) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
          ++calls;
          return tl::unexpected(std::string("x"));
        }};
    // true builds a heavy-only plan and false a direct-only plan, so both roads are covered.
    for (bool heavy : {true, false}) {
      // The valid "conus" comes first, so the refusal must happen before any domain runs, not when
      // the bad domain is reached.
      auto value = run_render_maps_plan(
          plan_with(heavy ? std::vector<std::string>{} : std::vector<std::string>{"2m_temperature"},
                    heavy ? std::vector<std::string>{"sbecape"} : std::vector<std::string>{}, {"conus", slug}),
          runners);
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().exception, ExceptionClass::ValueError);
      // No fixed wording: the message is known by its id, and names the slug.
      EXPECT_EQ(value.error().id, OpsMessage::DomainSlugNotAFolder);
      // The message quotes the slug; for the empty slug it contains ''.
      EXPECT_NE(value.error().message.find("'" + std::string(slug) + "'"), std::string::npos);
    }
    // Zero calls after both roads for this slug.
    EXPECT_EQ(calls, 0) << slug;
  }
}

// Sets environment variables for one test and puts them back as they were.
class ScopedEnv {
 public:
  // For each pair, records the variable's prior value before changing it: nullopt when it was
  // unset. A null value unsets the variable; anything else sets it.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name);
      // getenv's result is copied into a string at once, because a later setenv may change the
      // memory it points to.
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
  }
  // Restores each variable to its recorded value, or unsets it if it had none.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  // Variable names with their prior values, in the order they were set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The renders a plan has in flight: each lane's items up to the render threads, added when the
// lanes run as threads and the largest when inline, times the domain workers; the heavy batch
// alone.
TEST(RunRenderMapsPlan, RendersInFlightFollowTheWorkerChoices) {
  // direct, derived and heavy are recipe counts, domains is the number of slugs, jobs is the
  // request's domain_jobs, and renders is the expected result.
  struct Case {
    std::size_t direct, derived, heavy, domains;
    std::optional<std::size_t> jobs;
    const char* lanes;  // VELMORA_PREPARED_LANE_CONCURRENCY
    std::uint64_t renders;
  };
  // With 4 render threads, row one gives min(6,4)+2 = 6 for threaded lanes and row two gives
  // max(4,2) = 4 inline. Row three gives max(1,1)*2 = 2 and row four gives (4+2)*2 = 12. In row
  // five the 5 heavy recipes cap at 4 and are not multiplied by the 2 workers. Row six shows an
  // empty plan still counts 1.
  const Case cases[] = {
      {6, 2, 0, 1, std::nullopt, "1", 4 + 2},
      {6, 2, 0, 1, std::nullopt, "0", 4},
      {1, 1, 0, 3, 2, "0", 2},
      {6, 2, 0, 3, 2, "1", (4 + 2) * 2},
      {0, 0, 5, 2, 2, "1", 4},
      {0, 0, 0, 1, std::nullopt, "0", 1},
  };
  // VELMORA_DOMAIN_JOBS is unset so the request's domain_jobs alone decides the worker count.
  const ScopedEnv env{{"VELMORA_RENDER_THREADS", "4"}, {"VELMORA_DOMAIN_JOBS", nullptr}};
  for (const auto& c : cases) {
    // The lane setting is scoped to one row and put back at the end of each iteration.
    const ScopedEnv lanes{{"VELMORA_PREPARED_LANE_CONCURRENCY", c.lanes}};
    std::vector<std::string> slugs;
    for (std::size_t i = 0; i < c.domains; ++i) slugs.push_back("d" + std::to_string(i));
    auto plan = plan_with(std::vector<std::string>(c.direct, "2m_temperature"),
                          std::vector<std::string>(c.heavy, "sbecape"), slugs);
    // Derived recipes are set on the request here because plan_with takes no argument for them.
    plan.request.derived_recipes = std::vector<std::string>(c.derived, "srh_0_1km");
    plan.request.domain_jobs = c.jobs;
    EXPECT_EQ(renders_in_flight(plan), c.renders) << c.direct << " " << c.derived << " " << c.heavy << " " << c.lanes;
  }
}

// A canvas whose renders in flight would pass half the physical memory is refused with the
// renderer's text before either runner is called; the same canvas on one worker fits.
TEST(RunRenderMapsPlan, CanvasOverHalfTheMemoryRunsNothing) {
  // 64 render threads with inline lanes. The supersample and plot style variables are unset, and
  // the message below expects supersample factor 1.
  const ScopedEnv env{{"VELMORA_RENDER_THREADS", "64"},
                      {"VELMORA_SUPERSAMPLE_FACTOR", nullptr},
                      {"VELMORA_PLOT_STYLE", nullptr},
                      {"VELMORA_PREPARED_LANE_CONCURRENCY", "0"}};
  int calls = 0;
  RenderMapsRunners runners{
      [&calls](const NonEcapeMultiDomainRequest&) -> tl::expected<NonEcapeMultiDomainReport, std::string> {
        ++calls;
        return tl::unexpected(std::string("ran"));
      },
      [&calls](const DerivedBatchRequest&) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        ++calls;
        return tl::unexpected(std::string("ran"));
      }};
  // 64 maps of 10000 x 10000 at once: 64 x 6.4 GB, beyond half of any machine's memory.
  auto plan = plan_with(std::vector<std::string>(64, "2m_temperature"), {}, {"conus"});
  plan.request.output_width = 10000;
  plan.request.output_height = 10000;
  auto value = run_render_maps_plan(plan, runners);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().exception, ExceptionClass::ValueError);
  // The limit depends on the machine running the test, so the expected text is built from the same
  // function.
  const std::string limit = std::to_string(velmora_core::memory::half_physical_memory_bytes());
  // rfind at position 0 checks only the prefix, so the text after the limit is free. 409600000000
  // bytes over 64 workers is 6.4e9 bytes per 10000x10000 canvas, i.e. 64 bytes per pixel. Divided
  // by 2^30 that total is about 381.5 GiB.
  EXPECT_EQ(value.error().message.rfind("canvas 10000x10000 at supersample factor 1 would need about "
                                        "409600000000 bytes (381.5 GiB) to render on 64 render workers at once, "
                                        "over the limit of " +
                                            limit + " bytes",
                                        0),
            0u)
      << value.error().message;
  // The refusal comes before either runner is called.
  EXPECT_EQ(calls, 0);
  // Heavy recipes count too.
  plan = plan_with({}, std::vector<std::string>(64, "sbecape"), {"conus"});
  plan.request.output_width = 10000;
  plan.request.output_height = 10000;
  // 64 heavy recipes on the same canvas are refused the same way, again without a call.
  EXPECT_FALSE(run_render_maps_plan(plan, runners).has_value());
  EXPECT_EQ(calls, 0);
  // One small map goes on to the runner.
  plan = plan_with({"2m_temperature"}, {}, {"conus"});
  // With the default canvas the memory check passes, and the runner's own error "ran" comes back
  // unchanged.
  EXPECT_EQ(run_render_maps_plan(plan, runners).error().message, "ran");
  EXPECT_EQ(calls, 1);
}

// Ctrl-C during a runner: the plan ends with KeyboardInterrupt "interrupted", whatever the runner
// gave back, and no later heavy batch starts.
TEST(RunRenderMapsPlan, InterruptRequestEndsThePlan) {
  int batches = 0;
  RenderMapsRunners runners{
      [](const NonEcapeMultiDomainRequest& r) {
        // The runner requests an interrupt and then returns a successful report; the plan must
        // still end as interrupted.
        velmora_core::interrupt::request();
        return tl::expected<NonEcapeMultiDomainReport, std::string>(fake_hour_report(r));
      },
      [&batches](const DerivedBatchRequest& r) -> tl::expected<velmora_pipeline::DerivedBatchReport, std::string> {
        ++batches;
        velmora_core::interrupt::request();
        return fake_derived_report(r, "20260615", 0, false);
      }};
  // The three plans cover direct only, direct plus heavy, and heavy only.
  for (const auto& plan :
       {plan_with({"2m_temperature"}, {}, {"conus"}), plan_with({"2m_temperature"}, {"sbecape"}, {"conus", "reno"}),
        plan_with({}, {"sbecape"}, {"conus", "reno", "denver"})}) {
    batches = 0;
    auto value = run_render_maps_plan(plan, runners);
    // The interrupt flag is cleared before any ASSERT can return, so it cannot leak into the next
    // plan or into other tests.
    velmora_core::interrupt::clear();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().exception, ExceptionClass::KeyboardInterrupt);
    EXPECT_EQ(value.error().message, "interrupted");
    EXPECT_EQ(exception_class_name(value.error().exception), "KeyboardInterrupt");
    // For direct plus heavy, the interrupt comes during the hour run, so no batch starts. For
    // heavy only, the first batch interrupts, so at most one runs.
    EXPECT_LE(batches, 1);
  }
}

// With the default runners, an impossible cycle is refused as a request error, on the hour road
// and on the heavy road, before anything is fetched or made.
TEST(RunRenderMapsPlan, DefaultRunnersAreTheLibraryRunners) {
  // Omitting the runners argument uses the default runners. The read result is dereferenced
  // unchecked because the JSON is well formed.
  auto hour = render_maps_json_impl(*read_render_maps_request_json(R"({"date": "20260615", "source_mode": "slow"})"));
  EXPECT_EQ(hour.error().message, "unsupported source_mode 'slow'; expected canonical or fastest");
  EXPECT_EQ(hour.error().exception, ExceptionClass::ValueError);
  // The work folder name carries the process id so concurrent test processes do not share it, and
  // it is removed first so a leftover from an earlier run cannot satisfy the final check.
  const auto work = std::filesystem::temp_directory_path() /
                    ("velmora_render_maps_default_" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::remove_all(work);
  // This heavy-road request names folders under the work directory, so anything created while
  // handling it would appear there.
  const std::string request = R"({"date": "20260615", "source_mode": "slow", "products": ["sbecape"], "out_dir": ")" +
                              (work / "maps").string() + R"(", "cache_dir": ")" + (work / "cache").string() + R"("})";
  auto heavy = render_maps_json_impl(*read_render_maps_request_json(request));
  ASSERT_FALSE(heavy.has_value());
  EXPECT_EQ(heavy.error().message, "unsupported source_mode 'slow'; expected canonical or fastest");
  EXPECT_EQ(heavy.error().exception, ExceptionClass::ValueError);
  // The refusal comes before any output or cache folder is made.
  EXPECT_FALSE(std::filesystem::exists(work));
  std::filesystem::remove_all(work);
}

}  // namespace
