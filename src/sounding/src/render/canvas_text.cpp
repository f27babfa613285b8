// Canvas text: the embedded Source Sans 3 Regular face through FreeType, unhinted, or the 7 x 10
// bitmap font when the face does not parse.
//
// Layout: at scale s (at least 1) the line is H = 20 s + 2 pixels from the descender to the
// ascender, so font units become pixels by k = H / (ascender - descender) in both axes and the
// baseline lies at y + ascender k. The pen starts at x and moves by each glyph's advance width
// times k, in 64-bit floats; there is no kerning. A glyph's pixel box is its outline's control
// box, scaled and placed, with the minimum floored and the maximum ceiled; blank glyphs (the
// space) have none.
//
// Drawing: each glyph's outline is rasterised over its pixel box into per-pixel coverage c
// (FreeType's anti-aliased area coverage, 256 levels), and each covered pixel is blended with
// the text colour whose alpha becomes round(c A), A being the colour's own alpha.
//
// The face is parsed once per process; a FreeType face and library serve one thread at a time,
// so every text call holds one lock while it lays out and rasterises.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include "sondrel/render/canvas.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/fonts.hpp"
#include "velmora_render/canvas/glyph_raster.hpp"

namespace sondrel::render::canvas {
namespace {

using velmora_core::numeric::saturating_cast;
using velmora_render::text::PixelBox;
using velmora_render::text::raster_box;
using velmora_render::text::rasterise_outline;

struct TextFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  double ascender = 0.0;   // font units
  double descender = 0.0;  // font units, negative
  std::mutex lock;
};

// The process's face, parsed on first use and kept (never released); null when it did not
// parse.
TextFace* text_face() {
  static TextFace* const loaded = []() -> TextFace* {
    const std::span<const std::uint8_t> bytes = velmora_render::text::embedded_regular_font();
    auto* tf = new TextFace;
    if (FT_Init_FreeType(&tf->library) != 0) {
      delete tf;
      return nullptr;
    }
    if (bytes.empty() ||
        FT_New_Memory_Face(tf->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &tf->face) != 0 ||
        !FT_IS_SCALABLE(tf->face) || tf->face->ascender - tf->face->descender <= 0) {
      FT_Done_FreeType(tf->library);
      delete tf;
      return nullptr;
    }
    tf->ascender = tf->face->ascender;
    tf->descender = tf->face->descender;
    return tf;
  }();
  return loaded;
}

TextFace* face_for(TextFont font) { return font == TextFont::Bitmap ? nullptr : text_face(); }

// The code point at byte i, advancing i; an invalid byte reads as U+FFFD and is stepped over.
char32_t next_char(std::string_view text, std::size_t& i) {
  if (const auto cp = velmora_core::text::decode_utf8(text, i)) return *cp;
  ++i;
  return U'\uFFFD';
}

std::int64_t line_pixels(std::int32_t scale) noexcept {
  return 20 * static_cast<std::int64_t>(std::max<std::int32_t>(scale, 1)) + 2;
}

struct Glyph {
  FT_UInt index = 0;
  double x = 0.0;  // pen position
  double advance = 0.0;
  bool has_box = false;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// Loads a glyph's unscaled outline into the face's slot; false for a glyph without one.
bool load_outline(FT_Face face, FT_UInt index) noexcept {
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0 && slot->outline.n_points > 0;
}

// The line laid out from (x, baseline) at k pixels per font unit (the face's lock held).
std::vector<Glyph> lay_out(TextFace& tf, std::string_view text, double k, double x, double baseline) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  double pen = x;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = next_char(text, i);
    Glyph g;
    g.index = FT_Get_Char_Index(tf.face, static_cast<FT_ULong>(cp));
    g.x = pen;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(tf.face, g.index, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    g.advance = static_cast<double>(advance) * k;
    if (load_outline(tf.face, g.index)) {
      FT_BBox box{};
      FT_Outline_Get_CBox(&tf.face->glyph->outline, &box);
      g.has_box = true;
      g.left = saturating_cast<std::int64_t>(std::floor(g.x + static_cast<double>(box.xMin) * k));
      g.right = saturating_cast<std::int64_t>(std::ceil(g.x + static_cast<double>(box.xMax) * k));
      g.top = saturating_cast<std::int64_t>(std::floor(baseline - static_cast<double>(box.yMax) * k));
      g.bottom = saturating_cast<std::int64_t>(std::ceil(baseline - static_cast<double>(box.yMin) * k));
    }
    pen += g.advance;
    glyphs.push_back(g);
  }
  return glyphs;
}

double units_to_pixels(const TextFace& tf, std::int32_t scale) {
  return static_cast<double>(line_pixels(scale)) / (tf.ascender - tf.descender);
}

// Rasterises one glyph over its pixel box (or the part on the canvas, for huge boxes) and
// blends the covered pixels. `coverage` and `points` are scratch reused across glyphs.
void draw_glyph(TextFace& tf, const Glyph& g, double k, double baseline, Canvas& canvas, std::uint32_t color,
                std::vector<unsigned char>& coverage, std::vector<FT_Vector>& points) {
  const auto w_canvas = static_cast<std::int64_t>(canvas.width);
  const auto h_canvas = static_cast<std::int64_t>(canvas.height);
  if (g.right <= 0 || g.bottom <= 0 || g.left >= w_canvas || g.top >= h_canvas) return;
  const PixelBox box = raster_box({g.left, g.right - 1, g.top, g.bottom - 1}, w_canvas, h_canvas);
  if (box.empty() || !load_outline(tf.face, g.index)) return;
  if (!rasterise_outline(tf.library, tf.face->glyph->outline, k, g.x, baseline, box, coverage, points)) return;
  const std::int64_t x0 = box.x0;
  const std::int64_t y0 = box.y0;
  const auto w = static_cast<std::size_t>(box.width());
  const auto h = static_cast<std::size_t>(box.height());

  const std::uint32_t alpha = color >> 24;
  for (std::size_t r = 0; r < h; ++r) {
    const std::int64_t py = y0 + static_cast<std::int64_t>(r);
    if (py < 0 || py >= h_canvas) continue;
    const unsigned char* row = coverage.data() + r * w;
    for (std::size_t c = 0; c < w; ++c) {
      if (row[c] == 0) continue;
      const std::int64_t px = x0 + static_cast<std::int64_t>(c);
      if (px < 0 || px >= w_canvas) continue;
      const double cov = static_cast<double>(row[c]) / 255.0;
      const auto a = static_cast<std::uint32_t>(std::clamp(std::round(cov * alpha), 0.0, 255.0));
      canvas.put_pixel_blend(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py),
                             (color & 0x00ffffffu) | (a << 24));
    }
  }
}

std::uint32_t to_width(double v) noexcept { return saturating_cast<std::uint32_t>(std::max(v, 0.0)); }

}  // namespace

bool text_face_loaded() noexcept { return text_face() != nullptr; }

std::uint32_t text_width_scaled(std::string_view text, std::int32_t scale, TextFont font) noexcept {
  if (text.empty()) return 0;
  const std::int64_t s = std::max<std::int32_t>(scale, 1);
  TextFace* tf = face_for(font);
  if (tf == nullptr) {
    const std::int64_t w = s * (8 * static_cast<std::int64_t>(text.size()) - 1);
    return saturating_cast<std::uint32_t>(static_cast<double>(w));
  }
  try {
    std::lock_guard guard(tf->lock);
    const double k = units_to_pixels(*tf, scale);
    const std::vector<Glyph> glyphs = lay_out(*tf, text, k, 0.0, tf->ascender * k);
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
      if (it->has_box) return to_width(static_cast<double>(it->right));
    if (glyphs.empty()) return 0;
    return to_width(std::ceil(glyphs.back().x + glyphs.back().advance));
  } catch (...) {
    return 0;  // allocation failure of the layout
  }
}

void Canvas::draw_text_scaled(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t color,
                              std::int32_t scale, TextFont font) noexcept {
  if (text.empty() || (color >> 24) == 0) return;
  TextFace* tf = face_for(font);
  if (tf == nullptr) {
    const std::int64_t step = 8 * static_cast<std::int64_t>(std::max<std::int32_t>(scale, 1));
    std::int64_t pen = x;
    std::size_t i = 0;
    while (i < text.size()) {
      const char32_t cp = next_char(text, i);
      if (pen > static_cast<std::int64_t>(width)) break;
      if (pen > -8) draw_char(cp, static_cast<std::int32_t>(pen), y, color);
      pen += step;
    }
    return;
  }
  try {
    std::lock_guard guard(tf->lock);
    const double k = units_to_pixels(*tf, scale);
    const double baseline = static_cast<double>(y) + tf->ascender * k;
    const std::vector<Glyph> glyphs = lay_out(*tf, text, k, static_cast<double>(x), baseline);
    std::vector<unsigned char> coverage;
    std::vector<FT_Vector> points;
    for (const Glyph& g : glyphs)
      if (g.has_box) draw_glyph(*tf, g, k, baseline, *this, color, coverage, points);
  } catch (...) {
    // Allocation failure of a glyph mask: the rest of the text is left out.
  }
}

}  // namespace sondrel::render::canvas
