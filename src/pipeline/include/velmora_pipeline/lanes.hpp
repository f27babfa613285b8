#pragma once
// Services the product lanes share: a failed lane's error named after the lane, the text of a
// lane thread that ended with an exception, the cell limit of heavy (ECAPE and severe)
// computations and its refusal, and the resolution of an HRRR hour's run.
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "velmora_io/latest_run.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_volumes/heavy.hpp"

namespace velmora_pipeline {

// "{lane} lane failed: {error}", an error of the kind other.
PipelineError lane_error(std::string_view lane, std::string_view error_text);
template <class E>
requires(!std::convertible_to<const E&, std::string_view>) PipelineError
    lane_error(std::string_view lane, const E& error) {
  return lane_error(lane, std::string_view(to_string(error)));
}

// The text of what a thread ended with: a thrown text (std::string or const char*) or a standard
// exception's message; anything else (and no exception at all) gives "unknown panic".
std::string panic_message(std::exception_ptr payload) noexcept;
// The same with another text for anything else.
std::string panic_message(std::exception_ptr payload, std::string_view unknown) noexcept;
// "{lane} lane panicked: {panic_message}".
PipelineError lane_panicked(std::string_view lane, std::exception_ptr payload);

// Runs a lane's work once (a callable giving tl::expected<Report, E>): its report unchanged, its
// error as lane_error, or an exception as lane_panicked. Nothing escapes.
template <class Work>
auto run_lane(std::string_view lane, Work&& work)
    -> tl::expected<typename decltype(std::forward<Work>(work)())::value_type, PipelineError> {
  try {
    auto result = std::forward<Work>(work)();
    if (result) return std::move(*result);
    return tl::make_unexpected(lane_error(lane, result.error()));
  } catch (...) {
    return tl::make_unexpected(lane_panicked(lane, std::current_exception()));
  }
}

// The cell limit of heavy computations on one domain window (VELMORA_MAX_HEAVY_CELLS, read at
// every call; the volumes' reader, defaulting to 1500000).
using velmora_volumes::heavy_domain_cell_limit;
using velmora_volumes::kDefaultMaxHeavyCells;

// The refusal of a heavy computation on `cells` cells (with `levels` pressure levels) of a domain
// when the count is above the limit, unless large domains are allowed (then the limit is not
// read): "Refusing heavy ECAPE/severe compute on {cells} cells × {levels} levels for domain {slug}:
// more than the limit of {limit} cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass
// --allow-large-heavy-domain." A count equal to the limit passes.
tl::expected<void, PipelineError> check_heavy_domain_cells(std::uint64_t cells, std::uint64_t levels,
                                                           std::string_view domain_slug, bool allow_large);

// The run of an HRRR hour: the named cycle (checked, not probed) from the given source, or else the
// newest HRRR run that has the forecast hour (latest-run discovery, whose error passes through).
tl::expected<velmora_models::LatestRun, PipelineError> resolve_hrrr_run(std::string_view date_yyyymmdd,
                                                                        std::optional<std::uint8_t> cycle_hour,
                                                                        std::uint16_t forecast_hour,
                                                                        velmora_core::SourceId source);

}  // namespace velmora_pipeline
