#pragma once
// Shortening one line of text to a pixel width with a trailing "...", for titles and place
// labels.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_render::text {

// The text shortened to at most max_width pixels as measure_text measures it with (scale step,
// bold, size factor): unchanged when it fits; "..." when "..." alone is at least max_width
// wide; otherwise the longest prefix of whole characters that still fits with "..." appended
// ("..." alone when not even one character fits).
std::string fit_text_to_width(std::string_view text, std::uint32_t max_width, std::uint32_t scale_step, bool bold,
                              float size_factor);

}  // namespace velmora_render::text
