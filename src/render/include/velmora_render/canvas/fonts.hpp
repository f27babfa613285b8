#pragma once
// The process-wide font faces of the text module.
//
// `fonts()` loads the regular face and then the bold face once per process, on first use, by
// `load_font`: the face named by VELMORA_RENDER_FONT_{REGULAR,BOLD} (only when that is unset:
// WRF_RENDER_FONT_{REGULAR,BOLD}), else the embedded Source Sans 3 face, else well-known
// system font files. The faces are never reloaded or released. A face is an opaque parsed
// font (the parser and rasteriser stay inside the library); text.hpp draws with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velmora_render::text {

// Font files larger than this are not read (they count as "cannot be loaded").
inline constexpr std::uint64_t kMaxFontFileBytes = 64ull * 1024 * 1024;

// One parsed TrueType/OpenType face: either a view of an embedded face (borrowing its bytes)
// or a face parsed from a file read into memory (owning its bytes). Safe to use from several
// threads at once.
class FontFace {
 public:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl) noexcept;
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  // Unscaled vertical metrics in font units (descender is negative) and the units per em.
  std::int32_t ascender() const noexcept;
  std::int32_t descender() const noexcept;
  std::int32_t line_gap() const noexcept;
  std::uint32_t units_per_em() const noexcept;
  // The face's family and style names as the font declares them ("" when it names none).
  const char* family_name() const noexcept;
  const char* style_name() const noexcept;
  // True for a view of one of the embedded faces.
  bool is_embedded() const noexcept;

  Impl& impl() const noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The two process-wide faces; either may be absent.
struct Fonts {
  std::optional<FontFace> regular;
  std::optional<FontFace> bold;
};

// The process-wide faces, loaded on the first call (concurrent first callers wait for the
// one that loads them) and kept until the process ends.
const Fonts& fonts();

// Loads the regular (bold off) or bold face in the fall-through order above; none when no
// candidate loads. Only the `fonts()` initialiser calls it in the library.
std::optional<FontFace> load_font(bool bold);

// Reads the whole file and parses it as face index 0. A file that is not a regular readable
// file, is larger than kMaxFontFileBytes, or is not a TrueType/OpenType face with outlines
// gives none, without a message.
std::optional<FontFace> load_font_from_path(const std::filesystem::path& path);

// The well-known font files `load_font` tries, in order, when the embedded face cannot be
// parsed: the user's font folders (XDG_DATA_HOME, HOME, USERPROFILE, each only when set), then
// fixed system folders; DejaVu Sans, Liberation Sans, Noto Sans, Arial and Segoe UI files of the
// requested weight.
std::vector<std::filesystem::path> system_font_candidates(bool bold);

// The embedded face files (Source Sans 3 Regular and Semibold, version 3.052, SIL Open Font
// License 1.1), as stored in the library.
std::span<const std::uint8_t> embedded_regular_font() noexcept;
std::span<const std::uint8_t> embedded_bold_font() noexcept;

}  // namespace velmora_render::text
