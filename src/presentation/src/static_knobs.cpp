#include "velmora_presentation/static_knobs.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_core/settings.hpp"

namespace velmora_presentation {
namespace settings = velmora_core::settings;

velmora_render::ChromeScale static_chrome_scale() {
  const auto value = settings::real32("VELMORA_CHROME_SCALE", settings::Trim::No);
  if (!value || std::isnan(*value)) return velmora_render::ChromeScale::fixed(kDefaultChromeScale);
  return velmora_render::ChromeScale::fixed(std::clamp(*value, kMinChromeScale, kMaxChromeScale));
}

std::string static_title_with_suffix(std::string_view title) {
  return static_title_with_suffix_appended(std::string(title));
}

std::string static_title_with_suffix_appended(std::string title) {
  const auto suffix = settings::trimmed_nonempty("VELMORA_TITLE_SUFFIX");
  if (!suffix) return title;
  title += " (";
  title += *suffix;
  title += ')';
  return title;
}

std::uint32_t static_supersample_factor() {
  const auto value = settings::unsigned_decimal_u32("VELMORA_SUPERSAMPLE_FACTOR");
  return value && *value > 0 ? *value : 1;
}

bool static_supersample_sharpen() { return settings::flag_true_words("VELMORA_SUPERSAMPLE_SHARPEN", false); }

}  // namespace velmora_presentation
