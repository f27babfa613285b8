/*
 * Maps cycle specs, model run requests and resolved URLs to JSON records. A CycleSpec is read in
 * two steps: first its members go into UncheckedCycle, then they pass through CycleSpec::make.
 * This gives records from text the same date and hour checks as cycles built in code. Writing goes
 * through the same unchecked spec, so the keys match in both directions.
 */
#include "velmora_core/ids_json.hpp"

#include <string>

namespace velmora_core::json {
namespace {

// The members as they stand in the text, before the calendar check.
struct UncheckedCycle {
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
};

const RecordSpec<UncheckedCycle>& unchecked_cycle_spec() {
  static const RecordSpec<UncheckedCycle> spec{
      "CycleSpec",
      {
          field("date_yyyymmdd", &UncheckedCycle::date_yyyymmdd, {.required = true}),
          field("hour_utc", &UncheckedCycle::hour_utc, {.required = true}),
      }};
  return spec;
}

}  // namespace

bool Codec<CycleSpec>::read(Reader& reader, CycleSpec& out) {
  UncheckedCycle unchecked;
  // read_record has already reported any shape or type error, so this stops without touching out.
  if (!read_record(reader, unchecked, unchecked_cycle_spec())) return false;
  auto cycle = CycleSpec::make(unchecked.date_yyyymmdd, unchecked.hour_utc);
  // A record that parses but names an impossible date, such as "20230229", or an hour of 24 or
  // more, fails at the reader's position with that error's message.
  if (!cycle) return reader.fail_here(to_string(cycle.error()));
  // out changes only when the whole read succeeds.
  out = std::move(*cycle);
  return true;
}

void Codec<CycleSpec>::write(Writer& writer, const CycleSpec& value) {
  write_record(writer, UncheckedCycle{std::string(value.date_yyyymmdd()), value.hour_utc()}, unchecked_cycle_spec());
}

const RecordSpec<ModelRunRequest>& Codec<ModelRunRequest>::spec() {
  static const RecordSpec<ModelRunRequest> spec{
      "ModelRunRequest",
      {
          field("model", &ModelRunRequest::model, {.required = true}),
          field("cycle", &ModelRunRequest::cycle, {.required = true}),
          field("forecast_hour", &ModelRunRequest::forecast_hour, {.required = true}),
          field("product", &ModelRunRequest::product, {.required = true}),
      }};
  return spec;
}

const RecordSpec<ResolvedUrl>& Codec<ResolvedUrl>::spec() {
  static const RecordSpec<ResolvedUrl> spec{"ResolvedUrl",
                                            {
                                                field("source", &ResolvedUrl::source, {.required = true}),
                                                field("grib_url", &ResolvedUrl::grib_url, {.required = true}),
                                                field("idx_url", &ResolvedUrl::idx_url),
                                            }};
  return spec;
}

}  // namespace velmora_core::json
