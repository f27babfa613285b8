// The environment settings of the projected maps (presentation_map.hpp), read at every call.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/presentation_map.hpp"

namespace velmora_presentation {

namespace {

// Each name is looked up by one function below: the frame source by
// projected_frame_source_override, the two pads by the two pad functions, and the clip flag by
// inverse_raster_geo_clip_enabled.
constexpr std::string_view kFrameSourceVariable = "VELMORA_PROJECTED_FRAME_SOURCE";
constexpr std::string_view kPresentationPadVariable = "VELMORA_PRESENTATION_PAD_FRACTION";
constexpr std::string_view kFramePadVariable = "VELMORA_PROJECTED_FRAME_PAD_FRACTION";
constexpr std::string_view kGeoClipVariable = "VELMORA_INVERSE_RASTER_GEO_CLIP";

// The words that select the native frame.
constexpr std::array<std::string_view, 9> kNativeFrameWords = {
    "1", "on", "yes", "true", "native", "full-domain", "full_domain", "native-domain", "native_domain",
};

// Pads are kept within this range.
constexpr double kMaxPadFraction = 0.25;

// Default pads of a bounds frame by extent class, and of a native frame.
constexpr double kNearGlobalPad = 0.06;
// These are the fallbacks of presentation_pad_fraction when its variable yields no value, and each
// lies under kMaxPadFraction.
constexpr double kLargePad = 0.045;
constexpr double kRegionalPad = 0.025;
// This is the fallback of projected_frame_pad_fraction, and it is also passed to clamped_number
// formatted as text as the default text.
constexpr double kNativeFramePad = 0.02;

}  // namespace

// Trimming and lowercasing come first, so " Native " or "TRUE" select Native, while empty text or
// "auto" give no override; any other word, such as "bounds" or even "off", selects Bounds.
std::optional<ProjectedFrameSource> projected_frame_source_from_text(std::string_view text) {
  const std::string key = velmora_core::text::ascii_lower(velmora_core::text::trim(text));
  if (key.empty() || key == "auto") return std::nullopt;
  for (std::string_view word : kNativeFrameWords) {
    if (key == word) return ProjectedFrameSource::Native;
  }
  return ProjectedFrameSource::Bounds;
}

// An unset variable gives no override, and a set one is handed to the parser, so a value that
// trims to empty also gives none.
std::optional<ProjectedFrameSource> projected_frame_source_override() {
  const auto value = velmora_core::settings::text_even_empty(kFrameSourceVariable);
  return value ? projected_frame_source_from_text(*value) : std::nullopt;
}

// An override from the environment wins; otherwise the source is Native when
// has_projected_native(native) holds and Bounds when it does not.
ProjectedFrameSource projected_frame_source(const std::optional<velmora_core::GridProjection>& native) {
  const ProjectedFrameSource fallback =
      has_projected_native(native) ? ProjectedFrameSource::Native : ProjectedFrameSource::Bounds;
  return projected_frame_source_override().value_or(fallback);
}

// The near-global test runs first, so such a box is Global even though its spans would pass the
// Broad test; a box 30° tall and 70° wide is Broad, while one 20° by 40° is Conus.
velmora_render::BasemapScope extent_class(const velmora_render::GeographicBounds& box) noexcept {
  if (is_near_global_box(box)) return velmora_render::BasemapScope::Global;
  if (box_lat_span(box) >= 45.0 || box_lon_span(box) >= 65.0) return velmora_render::BasemapScope::Broad;
  return velmora_render::BasemapScope::Conus;
}

// A value from the variable takes precedence; otherwise the pad follows the extent class, e.g. a
// Broad box gets 0.045.
double presentation_pad_fraction(const velmora_render::GeographicBounds& extent_box) {
  const auto value =
      velmora_core::settings::clamped_number(kPresentationPadVariable, -std::numeric_limits<double>::infinity(), 0.0,
                                             kMaxPadFraction, "the default of the map's extent");
  if (value) return *value;
  switch (extent_class(extent_box)) {
    case velmora_render::BasemapScope::Global: return kNearGlobalPad;
    case velmora_render::BasemapScope::Broad: return kLargePad;
    // Conus breaks out of the switch to the final return, which gives kRegionalPad.
    case velmora_render::BasemapScope::Conus: break;
  }
  return kRegionalPad;
}

double projected_frame_pad_fraction() {
  // Any negative value is refused (below the smallest negative double, 0 is taken).
  const auto value =
      velmora_core::settings::clamped_number(kFramePadVariable, std::nextafter(0.0, -1.0), 0.0, kMaxPadFraction,
                                             velmora_core::text::format_float(kNativeFramePad));
  // Unlike presentation_pad_fraction, this default does not depend on the extent: with no value
  // from the setting it is always 0.02.
  return value.value_or(kNativeFramePad);
}

bool inverse_raster_geo_clip_enabled() { return velmora_core::settings::flag_true_words(kGeoClipVariable, true); }

}  // namespace velmora_presentation
