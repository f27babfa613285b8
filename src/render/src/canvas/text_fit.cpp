// Shortening text with "...".
#include "velmora_render/canvas/text_fit.hpp"

#include "velmora_core/text.hpp"
#include "velmora_render/canvas/text.hpp"

namespace velmora_render::text {

std::string fit_text_to_width(std::string_view text, std::uint32_t max_width, std::uint32_t scale_step, bool bold,
                              float size_factor) {
  constexpr std::string_view kEllipsis = "...";
  const auto width = [&](std::string_view t) { return measure_text(t, scale_step, bold, size_factor); };
  if (width(text) <= max_width) return std::string(text);
  if (width(kEllipsis) >= max_width) return std::string(kEllipsis);
  // Whole characters from the start while prefix + "..." still fits; a byte that starts no
  // valid UTF-8 sequence counts as one character.
  std::string candidate;
  std::size_t kept = 0;  // bytes of the prefix that fits
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    if (!velmora_core::text::decode_utf8(text, next)) next = i + 1;
    candidate.assign(text.substr(0, next));
    candidate.append(kEllipsis);
    if (width(candidate) > max_width) break;
    kept = next;
    i = next;
  }
  std::string out(text.substr(0, kept));
  out.append(kEllipsis);
  return out;
}

}  // namespace velmora_render::text
