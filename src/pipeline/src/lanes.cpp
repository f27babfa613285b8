#include "velmora_pipeline/lanes.hpp"

#include "velmora_core/settings.hpp"

namespace velmora_pipeline {

PipelineError lane_error(std::string_view lane, std::string_view error_text) {
  std::string text(lane);
  text += " lane failed: ";
  text += error_text;
  return PipelineError::other(std::move(text));
}

std::string panic_message(std::exception_ptr payload) noexcept {
  static constexpr const char* kUnknown = "unknown panic";
  if (!payload) return kUnknown;
  try {
    try {
      std::rethrow_exception(payload);
    } catch (const std::string& text) {
      return text;
    } catch (const char* text) {
      return text ? text : kUnknown;
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return kUnknown;
    }
  } catch (...) {
    return kUnknown;  // copying the text failed
  }
}

PipelineError lane_panicked(std::string_view lane, std::exception_ptr payload) {
  std::string text(lane);
  text += " lane panicked: ";
  text += panic_message(std::move(payload));
  return PipelineError::other(std::move(text));
}

std::uint64_t heavy_domain_cell_limit() {
  const auto value = velmora_core::settings::unsigned_decimal("VELMORA_MAX_HEAVY_CELLS");
  return value && *value != 0 ? *value : kDefaultMaxHeavyCells;
}

tl::expected<void, PipelineError> check_heavy_domain_cells(std::uint64_t cells, std::uint64_t levels,
                                                           std::string_view domain_slug, bool allow_large) {
  if (allow_large || cells <= heavy_domain_cell_limit()) return {};
  return tl::make_unexpected(PipelineError::other(
      "Refusing heavy ECAPE/severe compute on " + std::to_string(cells) + " cells \u00d7 " + std::to_string(levels) +
      " levels for domain " + std::string(domain_slug) + ". Use a smaller region or pass --allow-large-heavy-domain."));
}

tl::expected<velmora_models::LatestRun, PipelineError> resolve_hrrr_run(std::string_view date_yyyymmdd,
                                                                        std::optional<std::uint8_t> cycle_hour,
                                                                        std::uint16_t forecast_hour,
                                                                        velmora_core::SourceId source) {
  if (cycle_hour) {
    auto cycle = velmora_core::CycleSpec::make(date_yyyymmdd, *cycle_hour);
    if (!cycle) return tl::make_unexpected(PipelineError::core(std::move(cycle.error())));
    return velmora_models::LatestRun{velmora_core::ModelId::Hrrr, std::move(*cycle), source};
  }
  auto latest =
      velmora_models::latest_available_run_at_forecast_hour(velmora_core::ModelId::Hrrr, source, date_yyyymmdd, forecast_hour);
  if (!latest) return tl::make_unexpected(PipelineError::model(std::move(latest.error())));
  return std::move(*latest);
}

}  // namespace velmora_pipeline
