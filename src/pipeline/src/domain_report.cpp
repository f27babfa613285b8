/*
 * Serializes pipeline reports to JSON: a list of non-ecape domain reports becomes a generic JSON
 * value, and hour-fetch records are inserted into a report object under a caller-chosen key.
 */
#include "velmora_pipeline/domain_report.hpp"

#include "velmora_pipeline/report_json.hpp"

namespace json = velmora_core::json;

namespace velmora_pipeline {

tl::expected<json::Value, json::Error> write_domain_reports_json(const std::vector<NonEcapeDomainReport>& domains) {
  return json::to_value(domains);
}

ReportWrite write_hour_fetches_json_field(ReportObject& object, const std::string& key,
                                          const std::vector<HrrrWindowedHourFetchInfo>& fetches) {
  return json::insert_member(object, key, fetches);
}

}  // namespace velmora_pipeline
