/*
 * Turns a GLM lightning map request read from JSON into a render request and runs it.
 * read_render_glm_lightning_request_json reads the members, taking "out" for out_dir, and notes a
 * domain name given beside a box. glm_lightning_render_request checks the maximum age and data
 * folder, takes the domain from a box or a name (default "california") and fills in defaults.
 * render_glm_lightning_json_impl then checks the data-folder setting and canvas size before
 * handing the request to run_to_pretty_report. lightning_bounds_note gives the across-180 note
 * only for boxes the render request accepts.
 */
#include "lightning_request.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "domains.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "request_checks.hpp"
#include "run_report.hpp"
#include "unread_members.hpp"
#include "velmora_core/text.hpp"

namespace velmora_core::json {

namespace forms = velmora_python::forms;

using velmora_python::RenderGlmLightningRequestJson;

// Built once on the first call. "out" is read as another name for out_dir, and width, height and
// max_age_min are read with the forms options.
const RecordSpec<RenderGlmLightningRequestJson>& Codec<RenderGlmLightningRequestJson>::spec() {
  using R = RenderGlmLightningRequestJson;
  static const RecordSpec<R> s{"RenderGlmLightningRequestJson",
                               {
                                   field("domain", &R::domain),
                                   field("bounds", &R::bounds),
                                   field("label", &R::label),
                                   field("data_dir", &R::data_dir),
                                   field("out_dir", &R::out_dir, {.aliases = {"out"}}),
                                   field("width", &R::width, forms::kCanvasSideOptions),
                                   field("height", &R::height, forms::kCanvasSideOptions),
                                   field("max_age_min", &R::max_age_min, forms::kMinuteCount),
                                   field("high_speed_png", &R::high_speed_png),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_python {

namespace vl = velmora_lightning;

tl::expected<RenderGlmLightningRequestJson, velmora_core::json::Error> read_render_glm_lightning_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread) {
  auto request = velmora_core::json::read<RenderGlmLightningRequestJson>(text, unread);
  // The box name is noted only after a successful read, and only when the caller collects unread
  // members.
  if (request && unread) note_box_name("domain", request->domain, request->bounds, *unread);
  return request;
}

tl::expected<void, ModuleError> check_max_age_min(std::string_view member, std::optional<double> minutes) {
  // An absent value passes, and 30 is used later. NaN and infinities fail isfinite and are refused
  // like negatives; 0 passes.
  if (!minutes || (std::isfinite(*minutes) && *minutes >= 0.0)) return {};
  return tl::unexpected(ModuleError::value_error(
      ops_message<OpsMessage::MaxAgeNegative>(member, velmora_core::text::format_float(*minutes))));
}

tl::expected<vl::GlmLightningRenderRequest, ModuleError> glm_lightning_render_request(
    const RenderGlmLightningRequestJson& request) {
  // This order decides which refusal the caller sees: maximum age, then an empty data_dir, then
  // the domain, then the longitude width.
  if (auto age = check_max_age_min("max_age_min", request.max_age_min); !age) return tl::unexpected(age.error());
  // An empty string is refused; only an absent data_dir falls back to the default folder.
  if (request.data_dir && request.data_dir->empty())
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::GlmDataDirEmpty>()));
  // A built-in domain's name beside another box leaves the box "custom" (note_box_name).
  auto domain = request.bounds ? bounds_domain(request.domain ? custom_box_label(*request.domain, *request.bounds)
                                                              : std::string("custom"),
                                               *request.bounds)
                               : resolve_named_domain(request.domain.value_or("california"));
  if (!domain) return tl::unexpected(std::move(domain.error()));
  if (request.bounds) {
    // The width check runs only for a box and only after bounds_domain, so shape, finiteness and
    // latitude faults are reported first.
    if (auto wide = check_bounds_width(*request.bounds); !wide) return tl::unexpected(std::move(wide.error()));
  }
  vl::GlmLightningRenderRequest out;
  out.data_dir = request.data_dir ? std::filesystem::path(*request.data_dir) : vl::default_glm_data_dir();
  out.domain = domain->slug;
  // A label the request gives is used as written; otherwise it is derived from the slug.
  out.domain_label = request.label ? *request.label : domain_label_for_slug(domain->slug);
  out.out_dir = request.out_dir.value_or("velmora_outputs");
  out.bounds = {domain->west, domain->east, domain->south, domain->north};
  out.max_age_min = request.max_age_min.value_or(30.0);
  out.width = request.width.value_or(1500);
  out.height = request.height.value_or(1300);
  out.high_speed_png = request.high_speed_png.value_or(false);
  return out;
}

std::optional<std::string> lightning_bounds_note(const RenderGlmLightningRequestJson& request) {
  // Both box checks run again so that no note appears beside a refusal. The label "custom" always
  // gives a usable slug, so only the bounds decide.
  if (!request.bounds || !bounds_domain("custom", *request.bounds) || !check_bounds_width(*request.bounds))
    return std::nullopt;
  return wide_box_across_180_note(*request.bounds);
}

namespace {

// A default data folder that a setting names but that is no folder: the setting and its value.
tl::expected<void, ModuleError> check_data_dir_setting(const RenderGlmLightningRequestJson& request,
                                                       const std::filesystem::path& folder) {
  // Applies only when the request names no folder but a setting does; the home-folder default is
  // checked later, during the run.
  if (request.data_dir) return {};
  const auto setting = vl::default_glm_data_dir_setting();
  if (!setting) return {};
  std::error_code ec;
  // The error_code form keeps a failing status from throwing. A path that does not exist reads as
  // not_found; other failures read as none and end in "which is not a folder".
  const std::filesystem::file_status status = std::filesystem::status(folder, ec);
  if (status.type() == std::filesystem::file_type::directory) return {};
  namespace fs = std::filesystem;
  // An empty path is tested first, so an empty setting is described as empty rather than as
  // missing.
  const char* what = folder.empty()                              ? "which is empty"
                     : status.type() == fs::file_type::regular   ? "which names a file, not a folder"
                     : status.type() == fs::file_type::not_found ? "which does not exist"
                                                                 : "which is not a folder";
  // A RuntimeError rather than a ValueError, since the request itself passed its checks.
  return tl::unexpected(ModuleError::runtime_error(
      ops_message<OpsMessage::GlmDirSettingNotFolder>(*setting, folder.native(), what, *setting)));
}

}  // namespace

tl::expected<std::string, ModuleError> render_glm_lightning_json_impl(RenderGlmLightningRequestJson request,
                                                                      const LightningMapRun& run) {
  auto map_request = glm_lightning_render_request(request);
  if (!map_request) return tl::unexpected(std::move(map_request.error()));
  if (auto setting = check_data_dir_setting(request, map_request->data_dir); !setting)
    return tl::unexpected(setting.error());
  if (auto canvas = check_canvas_size(map_request->width, map_request->height, 1); !canvas)
    return tl::unexpected(canvas.error());
  // The folder under the home folder, read when neither the request nor a setting names one:
  // when it does not exist, the refusal says how to name one.
  const bool home_default = !request.data_dir && !vl::default_glm_data_dir_setting();
  return run_to_pretty_report<vl::GlmLightningRenderReport>(
      *map_request, run,
      [home_default](const vl::GlmLightningRenderRequest& input)
          -> tl::expected<vl::GlmLightningRenderReport, vl::LightningError> {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(input.data_dir, ec);
        // Only the home default is tested inside the render step: an error, not_found or none
        // counts as missing. A folder the request or a setting names goes straight to the
        // renderer.
        if (home_default && (ec || status.type() == std::filesystem::file_type::not_found ||
                             status.type() == std::filesystem::file_type::none))
          return tl::unexpected(vl::LightningError::message(
              ops_message<OpsMessage::GlmDefaultDirNotFound>(input.data_dir.native()).text));
        return vl::render_glm_lightning_map(input);
      });
}

}  // namespace velmora_python
