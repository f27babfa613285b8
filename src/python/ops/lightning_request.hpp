#pragma once
// The lightning map request of the module (render_glm_lightning_json and the render-lightning
// command): the request record with its JSON reader (an object by keys or an array in declared
// order; exact keys, `out_dir` also as `out`; null as absent; unknown keys skipped, so the
// `domain_slug` and `domain_label` of other requests are ignored; a field met twice names its
// main key), the filling of the map run's request and the run's report text. Nothing here
// touches a Python object.
//
//   domain     without bounds a built-in domain or country (default "california"); with bounds
//              the name of the box (default "custom"), checked by bounds_domain; a built-in
//              domain's name beside another box leaves it "custom" and is named as not read
//              (note_box_name)
//   label      as given, else the slug's label (domain_label_for_slug)
//   data_dir   as given (an empty one is a ValueError naming data_dir), else default_glm_data_dir()
//   out_dir    as given, else "velmora_outputs"
//   numbers    width 1500, height 1300, max_age_min 30; high_speed_png only when true

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_lightning/lightning_map.hpp"

namespace velmora_python {

struct RenderGlmLightningRequestJson {
  std::optional<std::string> domain;
  std::optional<std::vector<double>> bounds;
  std::optional<std::string> label;
  std::optional<std::string> data_dir;
  std::optional<std::string> out_dir;  // JSON "out_dir" (alias "out")
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> max_age_min;
  std::optional<bool> high_speed_png;
};

tl::expected<RenderGlmLightningRequestJson, velmora_core::json::Error> read_render_glm_lightning_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// A flash age limit below 0 minutes (or not finite, as the command line can give it): ValueError
// "{member} must be a number of minutes from 0, got -5" (member "max_age_min", or
// "glm_max_age_min" for the satellite requests); nothing when absent (the default applies).
tl::expected<void, ModuleError> check_max_age_min(std::string_view member, std::optional<double> minutes);

// The domain and the defaults (see the top of this file); a max_age_min below 0 (above) or a
// domain that cannot be chosen is a ValueError. Bounds are read as render-maps reads them:
// bounds_domain, then west equal to east refused (check_bounds_width).
tl::expected<velmora_lightning::GlmLightningRenderRequest, ModuleError> glm_lightning_render_request(
    const RenderGlmLightningRequestJson& request);

// The note on the request's bounds (wide_box_across_180_note: a box across 180 degrees wider
// than 180 degrees, most likely west and east swapped), or none, also for bounds refused later.
// Given once the request is read, as a RuntimeWarning by the module and on standard error by the
// command, as render-maps gives its note.
std::optional<std::string> lightning_bounds_note(const RenderGlmLightningRequestJson& request);

// What draws the map: the lightning library's run unless a test puts another here.
using LightningMapRun = std::function<tl::expected<velmora_lightning::GlmLightningRenderReport, std::string>(
    const velmora_lightning::GlmLightningRenderRequest&)>;

// The map run on the filled request and its report as pretty JSON; a failed run is a
// RuntimeError with the run's own text, a report that cannot be written a RuntimeError with the
// writer's text. A data folder taken from VELMORA_GLM_DIR or ZJQ_GLM_DIR (no data_dir given) that
// is not a folder is a RuntimeError naming the setting and its value: "VELMORA_GLM_DIR is
// '/x/f.nc', which names a file, not a folder: set VELMORA_GLM_DIR to the folder of the GLM files,
// or give data_dir (--data-dir)" ("which does not exist", "which is empty", "which is not a
// folder" for the others). The folder under the home folder, read when neither names one, that
// does not exist is a RuntimeError saying how to name one: "GLM data dir not found: {folder}: give
// the folder of the GLM files as data_dir (--data-dir), or set VELMORA_GLM_DIR to it".
tl::expected<std::string, ModuleError> render_glm_lightning_json_impl(RenderGlmLightningRequestJson request,
                                                                      const LightningMapRun& run = {});

}  // namespace velmora_python

namespace velmora_core::json {

template <>
struct Codec<velmora_python::RenderGlmLightningRequestJson>
    : RecordCodec<velmora_python::RenderGlmLightningRequestJson> {
  static const RecordSpec<velmora_python::RenderGlmLightningRequestJson>& spec();
};

}  // namespace velmora_core::json
