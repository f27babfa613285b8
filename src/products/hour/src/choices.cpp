/*
 * Decides how an hour run spreads its work: how many domain workers to use and whether a domain's
 * lanes run as threads. It also reads the two environment variables that can steer both choices.
 */
#include "velmora_products/hour/choices.hpp"

#include <algorithm>
#include <limits>

#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::hour {

std::optional<std::uint64_t> read_domain_jobs_variable() {
  return velmora_core::settings::whole_number(kDomainJobsVariable, 1, std::numeric_limits<std::uint64_t>::max(), "1");
}

std::size_t domain_worker_count(std::size_t domain_count, std::optional<std::size_t> requested_jobs,
                                std::optional<std::uint64_t> variable_jobs) noexcept {
  // Fewer than two domains always get one worker. Otherwise the request's domain_jobs beats the
  // variable, zero counts as one, and the result is capped at the domain count. For example, 3
  // domains with jobs 8 gives 3.
  if (domain_count < 2) return 1;
  std::uint64_t jobs = 1;
  if (requested_jobs)
    jobs = *requested_jobs;
  else if (variable_jobs)
    jobs = *variable_jobs;
  if (jobs == 0) jobs = 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(jobs, domain_count));
}

std::optional<bool> parse_lane_concurrency(std::string_view text) { return velmora_core::text::parse_bool_word(text); }

std::optional<bool> read_lane_concurrency_variable() {
  auto value = velmora_core::settings::text_even_empty(kPreparedLaneConcurrencyVariable);
  if (!value) return std::nullopt;
  const auto choice = parse_lane_concurrency(*value);
  // An empty or blank value yields no choice without a warning. A non-blank value that does not
  // parse is reported as invalid, and the default rule then applies.
  if (!choice && !velmora_core::text::trim(*value).empty())
    velmora_core::settings::name_invalid(kPreparedLaneConcurrencyVariable, *value,
                                         "one of 1, true, yes, on, 0, false, no, off", "the default rule");
  return choice;
}

bool lanes_run_threaded(std::optional<bool> variable_choice, std::size_t domain_count, bool hour_has_shared_lane_data,
                        velmora_core::ModelId model, velmora_core::SourceId resolved_source) noexcept {
  // An explicit variable choice always wins. After it, several domains with shared lane data run
  // threaded. Otherwise only Hrrr or WrfGdex from a source other than Nomads run threaded.
  if (variable_choice) return *variable_choice;
  if (domain_count >= 2 && hour_has_shared_lane_data) return true;
  const bool threaded_model = model == velmora_core::ModelId::Hrrr || model == velmora_core::ModelId::WrfGdex;
  return threaded_model && resolved_source != velmora_core::SourceId::Nomads;
}

}  // namespace velmora_products::hour
