/*
 * Reads rendering knobs from the environment at every call: the chrome scale, a title suffix, the
 * supersampling factor and sharpening. Each getter falls back to a fixed default when its setting
 * yields no value, so callers always get a usable result.
 */
#include "velmora_presentation/static_knobs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace velmora_presentation {
namespace settings = velmora_core::settings;

velmora_render::ChromeScale static_chrome_scale() {
  const auto value =
      settings::clamped_number("VELMORA_CHROME_SCALE", -std::numeric_limits<double>::infinity(), kMinChromeScale,
                               kMaxChromeScale, velmora_core::text::format_float(kDefaultChromeScale));
  if (!value) return velmora_render::ChromeScale::fixed(kDefaultChromeScale);
  // The value is clamped again after narrowing to float, which keeps the result within
  // kMinChromeScale..kMaxChromeScale.
  return velmora_render::ChromeScale::fixed(std::clamp(static_cast<float>(*value), kMinChromeScale, kMaxChromeScale));
}

std::string static_title_with_suffix(std::string_view title) {
  return static_title_with_suffix_appended(std::string(title));
}

// The title is taken by value so the suffix is appended in place; e.g. "CAPE" with suffix "test"
// gives "CAPE (test)", and with no suffix the title comes back unchanged.
std::string static_title_with_suffix_appended(std::string title) {
  const auto suffix = settings::trimmed_nonempty("VELMORA_TITLE_SUFFIX");
  if (!suffix) return title;
  title += " (";
  title += *suffix;
  title += ')';
  return title;
}

std::uint32_t static_supersample_factor() {
  const auto value =
      settings::whole_number("VELMORA_SUPERSAMPLE_FACTOR", 1, std::numeric_limits<std::uint32_t>::max(), "1");
  // With no value from the setting, the factor is 1.
  return value ? static_cast<std::uint32_t>(*value) : 1;
}

bool static_supersample_sharpen() { return settings::flag_true_words("VELMORA_SUPERSAMPLE_SHARPEN", false); }

}  // namespace velmora_presentation
