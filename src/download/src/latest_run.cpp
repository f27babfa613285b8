/*
 * Finds the most recent model cycle whose files can be fetched. It tries the given date and then
 * the day before, and within each date the cycle hours from the last listed to the first. For each
 * cycle it tries the allowed sources in the model's order, and a source wins only when every
 * requested product has a candidate URL that probes Present. The probe client makes one try per
 * candidate, and a source found unreachable is not asked again within the same walk. All three
 * public entry points lead into walk; the walk ends with no_available_run, or passes up an invalid
 * endpoint setting at once.
 */
#include "velmora_io/latest_run.hpp"

#include <algorithm>
#include <cstdio>

#include "trevan_core/pacing.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {

using velmora_core::ModelId;
using velmora_core::ResolvedUrl;
using velmora_core::SourceId;

trevan_core::DownloadClient build_probe_client() {
  // The download client's time limit, so that a silent server cannot hold a walk forever.
  auto client = trevan_core::default_client();
  // No retries, so each candidate is judged on a single answer and a missing run is not asked for
  // again.
  client.config.max_retries = 0;
  return client;
}

trevan_core::ProbeOutcome availability_probe(const trevan_core::DownloadClient& client, const ResolvedUrl& candidate,
                                             velmora_io::UnreachableSources& unreachable) {
  // One try, outside the NOMADS pacing and request log.
  return velmora_io::probe_candidate(client, candidate, unreachable, velmora_io::CandidateProbe::LatestRun);
}

// Each call starts with an empty unreachable set, so nothing carries over between calls; both
// Unreachable and Absent give false.
bool availability_probe_ok(const trevan_core::DownloadClient& client, const ResolvedUrl& candidate) {
  velmora_io::UnreachableSources unreachable;
  return availability_probe(client, candidate, unreachable) == trevan_core::ProbeOutcome::Present;
}

// Returns the date itself, then the day before as YYYYMMDD: "20240301" gives "20240229" (2024 is a
// leap year) and "20240101" gives "20231231". Any input that is not exactly eight digits comes
// back alone.
std::vector<std::string> cycle_date_rollback_candidates(std::string_view date) {
  std::vector<std::string> out{std::string(date)};
  if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return out;
  int year = std::stoi(std::string(date.substr(0, 4)));
  int month = std::stoi(std::string(date.substr(4, 2)));
  int day = std::stoi(std::string(date.substr(6, 2)));
  if (day >= 2) {
    --day;
  } else if (month <= 1) {
    --year;
    month = 12;
    day = 31;
  } else {
    --month;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    switch (month) {
      case 1:
      case 3:
      case 5:
      case 7:
      case 8:
      case 10:
      case 12: day = 31; break;
      case 4:
      case 6:
      case 9:
      case 11: day = 30; break;
      case 2: day = leap ? 29 : 28; break;
      // Reached only for months above 12, from digit strings that are not calendar dates.
      default: day = 30; break;
    }
  }
  // Stepping back from year 0001 gives year 0, so a previous day is added only for a positive
  // year.
  if (year > 0) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
    out.emplace_back(buf);
  }
  return out;
}

namespace {

// Tries products innermost, then sources, then cycle hours, then dates; the first source for which
// every product is Present decides the result.
tl::expected<LatestRun, ModelError> walk(ModelId model, std::optional<SourceId> source, std::string_view date,
                                         std::vector<std::string> products, std::uint16_t forecast_hour) {
  const ModelSpec& spec = model_spec(model);
  std::vector<SourceId> probe_list;
  for (const auto& s : spec.sources)
    if (!source || s.source == *source) probe_list.push_back(s.source);
  // A source filter that names none of the model's sources fails at once, without any probe.
  if (probe_list.empty()) return tl::unexpected(ModelError::no_available_run(model));
  if (products.empty()) products.emplace_back(spec.default_product);
  const auto client = build_probe_client();
  // Sources that could not be reached are not asked again within this walk.
  velmora_io::UnreachableSources unreachable;
  // A forecast hour above the model's request ceiling skips every cycle, so the walk ends with
  // no_available_run and no request is made.
  const bool over_ceiling = forecast_hour > max_request_forecast_hour(model);
  for (const auto& d : cycle_date_rollback_candidates(date)) {
    for (auto it = spec.cycle_hours_utc.rbegin(); it != spec.cycle_hours_utc.rend(); ++it) {
      const std::uint8_t hour = *it;
      const auto hours = supported_forecast_hours(model, hour);
      // A cycle hour that does not offer this forecast hour is skipped; for example, the entry
      // points without an hour ask for hour 0.
      if (std::find(hours.begin(), hours.end(), forecast_hour) == hours.end()) continue;
      auto cycle = velmora_core::CycleSpec::make(d, hour);
      if (!cycle) continue;
      if (over_ceiling) continue;
      for (const SourceId s : probe_list) {
        bool all = true;
        for (const auto& product : products) {
          const velmora_core::ModelRunRequest run{model, *cycle, forecast_hour, product};
          // Any other resolve error counts as the product being absent from this source, and the
          // walk goes on.
          auto urls = resolve_urls(run);
          // An endpoint setting that is not a valid address is the caller's to know.
          if (!urls && urls.error().kind() == ModelErrorKind::InvalidEndpointSetting)
            return tl::unexpected(urls.error());
          bool available = false;
          if (urls) {
            for (const auto& c : *urls) {
              // Only this source's candidates count, and any one of them that is Present is
              // enough.
              if (c.source != s) continue;
              // A local archive's candidate is a file test (probe_candidate), no request.
              if (velmora_io::probe_candidate(client, run, c, unreachable, velmora_io::CandidateProbe::LatestRun) ==
                  trevan_core::ProbeOutcome::Present) {
                available = true;
                break;
              }
            }
          }
          // One missing product rejects this source for this cycle; the next source is tried.
          if (!available) {
            all = false;
            break;
          }
        }
        if (all) return LatestRun{model, *cycle, s};
      }
    }
  }
  return tl::unexpected(ModelError::no_available_run(model));
}

}  // namespace

tl::expected<LatestRun, ModelError> latest_available_run(ModelId model, std::optional<SourceId> source,
                                                         std::string_view date) {
  return walk(model, source, date, {}, 0);
}

tl::expected<LatestRun, ModelError> latest_available_run_at_forecast_hour(ModelId model, std::optional<SourceId> source,
                                                                          std::string_view date,
                                                                          std::uint16_t forecast_hour) {
  return walk(model, source, date, {}, forecast_hour);
}

tl::expected<LatestRun, ModelError> latest_available_run_for_products_at_forecast_hour(
    ModelId model, std::optional<SourceId> source, std::string_view date, const std::vector<std::string>& products,
    std::uint16_t forecast_hour) {
  // Duplicates are dropped and first-seen order is kept, so each product is probed once; an empty
  // list becomes the model's default product in walk.
  std::vector<std::string> unique;
  for (const auto& p : products)
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
  return walk(model, source, date, std::move(unique), forecast_hour);
}

}  // namespace velmora_models
