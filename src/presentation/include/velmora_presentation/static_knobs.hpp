#pragma once
// The operator settings every static map obeys, read from the environment at every call (no
// caching; each independent of the others). Unusable values take the default.
//
//   VELMORA_CHROME_SCALE         trimmed, read as a 32-bit float, clamped to 0.75..2.0; unset, not
//                                UTF-8, unparsable or NaN: 0.9
//   VELMORA_TITLE_SUFFIX         trimmed; when not empty, titles become "title (suffix)"
//   VELMORA_SUPERSAMPLE_FACTOR   trimmed, an unsigned 32-bit decimal ("+" allowed); unset,
//                                unparsable, out of range or 0: 1; no upper bound here
//   VELMORA_SUPERSAMPLE_SHARPEN  trimmed, any ASCII case: "1", "on", "yes", "true" are true;
//                                anything else (unset included) is false

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_render/map/layout.hpp"

namespace velmora_presentation {

inline constexpr float kDefaultChromeScale = 0.9f;
inline constexpr float kMinChromeScale = 0.75f;
inline constexpr float kMaxChromeScale = 2.0f;

// The chrome scale of a static map, as the fixed form of the request's chrome-scale setting.
velmora_render::ChromeScale static_chrome_scale();

// The title with the operator's suffix: "2 m Temperature" with the suffix " test " gives
// "2 m Temperature (test)"; without a suffix the title unchanged. The second form appends to
// the text it is given.
std::string static_title_with_suffix(std::string_view title);
std::string static_title_with_suffix_appended(std::string title);

// The supersampling factor, at least 1.
std::uint32_t static_supersample_factor();

// Whether supersampled maps are sharpened.
bool static_supersample_sharpen();

}  // namespace velmora_presentation
