#pragma once
// Inside of a FontFace (private to the render library): the FreeType face and the face's own
// vertical metrics. FreeType headers stay in this header and the sources that include it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "velmora_render/canvas/fonts.hpp"

namespace velmora_render::text {

struct FontFace::Impl {
  // The font file's bytes when the face owns them (read from a file); empty for an embedded
  // face, whose bytes live in the library and are borrowed.
  std::vector<std::uint8_t> owned;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool embedded = false;
  // Unscaled vertical metrics in font units: the OS/2 typographic values when the font sets
  // USE_TYPO_METRICS, else the hhea values. ascender - descender > 0 for every loaded face.
  std::int32_t ascender = 0;
  std::int32_t descender = 0;
  std::int32_t line_gap = 0;
  std::uint32_t units_per_em = 0;
  // A FreeType face keeps per-face state (its glyph slot): one thread at a time uses it.
  std::mutex mutex;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();
};

// Parses `bytes` as face index 0. `owned` (moved in, may be empty) holds the bytes when the
// face is to own them; otherwise `bytes` must outlive the face. None when FreeType cannot parse
// the bytes or the face is not a scalable TrueType/OpenType face with usable vertical metrics.
std::optional<FontFace> parse_face(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> owned, bool embedded);

}  // namespace velmora_render::text
