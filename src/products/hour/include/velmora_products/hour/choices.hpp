#pragma once
// The two choices an hour run makes about threads: how many domain workers run the domains, and
// whether one domain's lanes run one after the other on its thread or as lane threads. Both are
// pure functions of their inputs; the environment is read once per hour run, on the calling
// thread, by the two readers below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_core/ids.hpp"

namespace velmora_products::hour {

inline constexpr std::string_view kDomainJobsVariable = "VELMORA_DOMAIN_JOBS";
inline constexpr std::string_view kPreparedLaneConcurrencyVariable = "VELMORA_PREPARED_LANE_CONCURRENCY";

// VELMORA_DOMAIN_JOBS as an unsigned decimal number from 1 (one optional leading '+', digits
// only, at most 64 bits, blanks around it trimmed); unset or not valid text gives nullopt, and so does anything
// else, which is named (velmora_core/settings.hpp).
std::optional<std::uint64_t> read_domain_jobs_variable();

// The domain worker count: 1 for fewer than two domains (nothing consulted); else the request's
// domain_jobs when present, else the variable's value; 0 or no value counts as 1; at most the
// number of domains.
std::size_t domain_worker_count(std::size_t domain_count, std::optional<std::size_t> requested_jobs,
                                std::optional<std::uint64_t> variable_jobs) noexcept;

// VELMORA_PREPARED_LANE_CONCURRENCY trimmed and ASCII lower-cased: "1", "true", "yes", "on" give
// true (lane threads), "0", "false", "no", "off" give false (inline); anything else, empty or
// unset gives nullopt (the default rule decides), a word of another kind named by the reader.
std::optional<bool> parse_lane_concurrency(std::string_view text);
std::optional<bool> read_lane_concurrency_variable();

// Whether one domain's lanes run as threads: the variable's choice when it made one; else threads
// with two or more domains over an hour that holds shared lane data; else threads only for models
// hrrr and wrf when the resolved source is not nomads.
bool lanes_run_threaded(std::optional<bool> variable_choice, std::size_t domain_count, bool hour_has_shared_lane_data,
                        velmora_core::ModelId model, velmora_core::SourceId resolved_source) noexcept;

}  // namespace velmora_products::hour
