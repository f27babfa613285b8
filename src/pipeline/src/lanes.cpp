/*
 * Helpers shared by the pipeline lanes. They turn a lane's failure text or thrown exception into a
 * pipeline error, check the heavy-domain cell limit, and pick the HRRR run to use.
 */
#include "velmora_pipeline/lanes.hpp"

#include "messages.hpp"

namespace velmora_pipeline {

PipelineError lane_error(std::string_view lane, std::string_view error_text) {
  return PipelineError::other(pipeline_text<PipelineMessage::LaneFailed>(lane, error_text));
}

std::string panic_message(std::exception_ptr payload) noexcept {
  // The message catalog's unknown-panic pattern is the fallback text.
  static constexpr std::string_view kUnknown = velmora_core::messages::pattern_of(PipelineMessage::UnknownPanic);
  return panic_message(std::move(payload), kUnknown);
}

// Recovers text from a captured exception: a thrown std::string, C string or std::exception gives
// its text, while a null pointer, a null C string or any other type gives unknown. The outer try
// catches a failure while building the returned string, so the function stays noexcept.
std::string panic_message(std::exception_ptr payload, std::string_view unknown) noexcept {
  if (!payload) return std::string(unknown);
  try {
    try {
      std::rethrow_exception(payload);
    } catch (const std::string& text) {
      return text;
    } catch (const char* text) {
      return text ? std::string(text) : std::string(unknown);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return std::string(unknown);
    }
  } catch (...) {
    // Copying the text failed (no memory): the fallback text, or none when even that fails.
    try {
      return std::string(unknown);
    } catch (...) {
      return std::string();
    }
  }
}

PipelineError lane_panicked(std::string_view lane, std::exception_ptr payload) {
  return PipelineError::other(pipeline_text<PipelineMessage::LanePanicked>(lane, panic_message(std::move(payload))));
}

tl::expected<void, PipelineError> check_heavy_domain_cells(std::uint64_t cells, std::uint64_t levels,
                                                           std::string_view domain_slug, bool allow_large) {
  // allow_large skips the limit entirely; otherwise a count equal to the limit still passes, and
  // only a larger one is refused with the cells, levels, slug and limit in the text.
  if (allow_large) return {};
  const std::uint64_t limit = heavy_domain_cell_limit();
  if (cells <= limit) return {};
  return tl::make_unexpected(
      PipelineError::other(pipeline_text<PipelineMessage::HeavyDomainRefused>(cells, levels, domain_slug, limit)));
}

tl::expected<velmora_models::LatestRun, PipelineError> resolve_hrrr_run(std::string_view date_yyyymmdd,
                                                                        std::optional<std::uint8_t> cycle_hour,
                                                                        std::uint16_t forecast_hour,
                                                                        velmora_core::SourceId source) {
  // An explicit cycle hour builds that run directly, without checking that it exists; otherwise
  // the latest run that has this forecast hour on this source is looked up.
  if (cycle_hour) {
    auto cycle = velmora_core::CycleSpec::make(date_yyyymmdd, *cycle_hour);
    if (!cycle) return tl::make_unexpected(PipelineError::core(std::move(cycle.error())));
    return velmora_models::LatestRun{velmora_core::ModelId::Hrrr, std::move(*cycle), source};
  }
  auto latest = velmora_models::latest_available_run_at_forecast_hour(velmora_core::ModelId::Hrrr, source,
                                                                      date_yyyymmdd, forecast_hour);
  if (!latest) return tl::make_unexpected(PipelineError::model(std::move(latest.error())));
  return std::move(*latest);
}

}  // namespace velmora_pipeline
