// The line on standard error after a report that left work undone, read from report texts of
// each shape: the counts, the first item named, one line, and no line when nothing was left
// undone or the text is no report.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_outcome.hpp"

namespace {

using namespace velmora_python::cli;

// One row of the table: a case name, the reader for one command's report shape, the report text,
// and the line that reader must give for it.
struct OutcomeCase {
  const char* name;
  // Taken by pointer so rows for render-maps, prepare-data and sample-point-timeseries reports
  // share one vector and one loop; each reader takes the report text and returns the line or
  // std::nullopt.
  std::optional<std::string> (*line)(std::string_view);
  // Raw JSON text, or text that is no JSON object at all, as in the "[1, 2]" and "{" rows, which
  // must yield no line rather than fail.
  const char* report;
  // std::nullopt where nothing was left undone; otherwise the whole line is compared exactly, so
  // the counts, the item named first and the folding of "\n" or "\r\n" inside a reason into one
  // space all matter.
  std::optional<std::string> expected;
};

// The render-maps rows fix the counting: the total is written paths plus blocked maps, so three
// paths and two blocked read "3 of 5". Blockers sharing a recipe slug on one domain are one map,
// so three blockers naming two slugs give "2 blocked", and in the heavy-only shape the same slug
// under derived and heavy_derived counts once. The first item is the earliest blocker by domain,
// then by lane (direct before windowed), reaching into a later domain when the earlier ones have
// none.
TEST(CliOutcome, LinesOfEachReportShape) {
  // In prepare-data, entries flagged skipped stay out of the fetch total, so 1 prepared and 2
  // failed read "1 of 3" beside any skips, and with no failure the line drops the "of" form. In
  // the timeseries rows the hour named first follows the hours array, not the blockers' order, so
  // hour 12 is named though its blocker is listed after hour 13's, and an hour with no blocker is
  // named without a reason.
  const std::vector<OutcomeCase> cases = {
      // render-maps, the hour run's shape: lanes in order, windowed products named by their slug.
      {"maps blocked in two lanes", &render_maps_outcome_line,
       R"({"domains": [{"domain": {"slug": "ok"}, "summary": {"output_paths": ["a.png"]},
           "direct": {"blockers": [{"recipe_slug": "2m_temperature", "reason": "HTTP 404\nfor x"}]},
           "derived": null, "windowed": {"blockers": [{"product": "qpf_24h", "reason": "r"}]}},
          {"domain": {"slug": "tx"}, "summary": {"output_paths": ["b.png", "c.png"]}}]})",
       "3 of 5 maps written, 2 blocked (first: 2m_temperature on ok: HTTP 404 for x)"},
      {"a map with two blockers is one map blocked", &render_maps_outcome_line,
       R"({"domains": [{"domain": {"slug": "ok"}, "summary": {"output_paths": []},
           "direct": {"blockers": [{"recipe_slug": "2m_temperature", "reason": "fetch failed"},
                                   {"recipe_slug": "2m_temperature", "reason": "missing message"},
                                   {"recipe_slug": "2m_dewpoint", "reason": "fetch failed"}]}}]})",
       "no map written, 2 blocked (first: 2m_temperature on ok: fetch failed)"},
      {"the first blocker may be a later domain's", &render_maps_outcome_line,
       R"({"domains": [{"domain": {"slug": "ok"}, "summary": {"output_paths": []}},
          {"domain": {"slug": "tx"}, "summary": {"output_paths": []},
           "windowed": {"blockers": [{"product": "qpf_24h", "reason": "needs 24\r\nhours"}]}}]})",
       "no map written, 1 blocked (first: qpf_24h on tx: needs 24 hours)"},
      {"mixed shape: the heavy batch beside the lanes", &render_maps_outcome_line,
       R"({"run_kind": "render_maps_mixed", "domains": [{"domain": {"slug": "ok"},
           "summary": {"output_paths": ["a.png"]},
           "heavy_derived": {"blockers": [{"recipe_slug": "sbecape", "reason": "r"}]}}]})",
       "1 of 2 maps written, 1 blocked (first: sbecape on ok: r)"},
      {"heavy-only shape: the batch listed twice, counted once", &render_maps_outcome_line,
       R"({"run_kind": "render_maps_heavy_derived", "domains": [{"domain": {"slug": "ok"},
           "summary": {"output_paths": [], "png_count": 0, "blocker_count": 1},
           "derived": {"blockers": [{"recipe_slug": "sbecape", "reason": "r"}]},
           "heavy_derived": {"blockers": [{"recipe_slug": "sbecape", "reason": "r"}]}}]})",
       "no map written, 1 blocked (first: sbecape on ok: r)"},
      {"every map written", &render_maps_outcome_line,
       R"({"domains": [{"domain": {"slug": "ok"}, "summary": {"output_paths": ["a.png"]}, "direct": {}}]})",
       std::nullopt},
      {"not a report", &render_maps_outcome_line, "[1, 2]", std::nullopt},
      {"not JSON", &render_maps_outcome_line, "{", std::nullopt},
      // prepare-data: skipped products are no failures, and are counted on their own.
      {"fetches failed beside a skip", &prepare_data_outcome_line,
       R"({"prepared": [{"forecast_hour": 3}], "errors": [
           {"requested_product": "sbecape", "stage": "plan_fetch", "skipped": true, "error": "skip\nwhy"},
           {"requested_product": "2m_temperature", "forecast_hour": 12, "stage": "fetch", "error": "404"},
           {"requested_product": "2m_temperature", "forecast_hour": 13, "stage": "fetch", "error": "404"}]})",
       "1 of 3 fetches prepared, 2 failed (first: 2m_temperature at hour 12: 404); 1 skipped (first: sbecape: skip "
       "why)"},
      {"fetches failed", &prepare_data_outcome_line,
       R"({"prepared": [{"forecast_hour": 3}], "errors": [
           {"requested_product": "2m_temperature", "forecast_hour": 12, "stage": "fetch", "error": "404"}]})",
       "1 of 2 fetches prepared, 1 failed (first: 2m_temperature at hour 12: 404)"},
      {"no fetch prepared", &prepare_data_outcome_line,
       R"({"prepared": [], "errors": [{"requested_product": "x", "forecast_hour": 0, "error": "e"}]})",
       "no fetch prepared, 1 failed (first: x at hour 0: e)"},
      {"no fetch prepared beside skips", &prepare_data_outcome_line,
       R"({"prepared": [], "errors": [{"requested_product": "s", "skipped": true, "error": "skip"},
           {"requested_product": "x", "forecast_hour": 0, "error": "e"},
           {"requested_product": "t", "skipped": true, "error": "later"}]})",
       "no fetch prepared, 1 failed (first: x at hour 0: e); 2 skipped (first: s: skip)"},
      {"only a skip", &prepare_data_outcome_line,
       R"({"prepared": [], "errors": [{"requested_product": "s", "skipped": true, "error": "skip"}]})",
       "no fetch prepared, 1 skipped (first: s: skip)"},
      {"fetches prepared beside a skip", &prepare_data_outcome_line,
       R"({"prepared": [{"forecast_hour": 3}, {"forecast_hour": 4}], "errors": [
           {"requested_product": "qpf_1h", "skipped": true, "error": "windowed"}]})",
       "2 fetches prepared, 1 skipped (first: qpf_1h: windowed)"},
      {"every fetch prepared", &prepare_data_outcome_line, R"({"prepared": [{"forecast_hour": 3}], "errors": []})",
       std::nullopt},
      // sample-point-timeseries: an hour has values when any variable has one.
      {"hours without values", &point_timeseries_outcome_line,
       R"({"hours": [{"forecast_hour": 0, "values": {"a": 1.5, "b": null}},
                     {"forecast_hour": 12, "values": {"a": null, "b": null}},
                     {"forecast_hour": 13, "values": {"a": null}}],
           "blockers": [{"forecast_hour": 13, "variable": null, "reason": "later"},
                        {"forecast_hour": 12, "variable": null, "reason": "HTTP 404"}]})",
       "1 of 3 hours with values, 2 hours without values (first: hour 12: HTTP 404)"},
      {"no hour with values, none explained", &point_timeseries_outcome_line,
       R"({"hours": [{"forecast_hour": 5, "values": {"a": null}}], "blockers": []})",
       "no hour with values, 1 hours without values (first: hour 5)"},
      {"every hour with values", &point_timeseries_outcome_line,
       R"({"hours": [{"forecast_hour": 0, "values": {"a": 1}}], "blockers": []})", std::nullopt},
  };
  for (const OutcomeCase& c : cases) {
    // SCOPED_TRACE puts the row's name on any failure below, since every row runs through the same
    // single check.
    SCOPED_TRACE(c.name);
    // Comparing the optionals fails a line given where none was expected, or the reverse, as well
    // as a wrong text.
    EXPECT_EQ(c.line(c.report), c.expected);
  }
}

}  // namespace
