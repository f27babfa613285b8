/*
 * Checks request members before anything is fetched or written. Each check returns an empty
 * expected on success or a ModuleError carrying a ValueError. The one exception is
 * unpublished_request_hour, which hands back the refusal text itself or nothing. The functions
 * share no state, so they can be called in any order.
 */
#include "request_checks.hpp"

#include "messages.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_render/map/renderer.hpp"

namespace velmora_python {

tl::expected<void, ModuleError> check_folder_member(std::string_view member, const std::optional<std::string>& value) {
  if (!value) return {};
  // Emptiness is tested before the NUL search, so an empty text is reported as empty and never as
  // holding a NUL.
  if (value->empty()) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::MemberEmpty>(member)));
  if (value->find('\0') != std::string::npos)
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::MemberHasNul>(member)));
  return {};
}

tl::expected<void, ModuleError> check_satellite_member(const std::optional<std::string>& satellite) {
  // The text is trimmed only for the test. "   " is refused like "", while " goes18 " passes
  // unchanged to the later checks.
  if (!satellite || !velmora_core::text::trim(*satellite).empty()) return {};
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::MemberEmpty>("satellite")));
}

tl::expected<void, ModuleError> check_cycle_hour(std::optional<std::uint8_t> cycle_utc) {
  // The hour is a uint8_t, so only 24 to 255 are refused. For example, 24 gives the core's
  // invalid_cycle_hour text.
  if (!cycle_utc || *cycle_utc <= 23) return {};
  return tl::unexpected(
      ModuleError::value_error(velmora_core::to_string(velmora_core::VelmoraError::invalid_cycle_hour(*cycle_utc))));
}

tl::expected<void, ModuleError> check_canvas_size(std::uint32_t width, std::uint32_t height, std::uint32_t factor) {
  // The renderer's budget check decides. Its success value is dropped, and only its error text is
  // kept.
  if (auto pixels = velmora_render::check_canvas_budget(width, height, factor); !pixels)
    return tl::unexpected(ModuleError::value_error(velmora_render::to_string(pixels.error())));
  return {};
}

tl::expected<void, ModuleError> check_request_date(const std::optional<std::string>& date,
                                                   std::string_view request_name) {
  // Absence is tested first, so a missing date never reaches validate_cycle_date.
  if (!date) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::RequestNeedsDate>(request_name)));
  if (!velmora_core::validate_cycle_date(*date))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::InvalidDate>(*date)));
  return {};
}

std::optional<std::string> unpublished_request_hour(velmora_core::ModelId model,
                                                    std::optional<velmora_core::SourceId> source,
                                                    std::uint8_t cycle_hour, std::uint16_t forecast_hour) {
  // An hour above 23 gives nothing rather than a second refusal, which leaves check_cycle_hour's
  // message as the only one.
  if (cycle_hour > 23 || velmora_io::is_archive_source(source)) return std::nullopt;
  // Only models of the Grib2Forecast runtime family are looked up in the catalogue; every other
  // family gives nothing.
  if (velmora_models::model_spec(model).runtime_family != velmora_models::ModelRuntimeFamily::Grib2Forecast)
    return std::nullopt;
  // The catalogue's answer, a refusal text or nothing, is passed through unchanged.
  return velmora_models::unpublished_forecast_hour(model, cycle_hour, forecast_hour);
}

}  // namespace velmora_python
