// Measuring and drawing single lines of text in the process-wide faces, with the 8 x 8 bitmap
// font when no face loaded; line heights; tick labels.
//
// Layout: a face is scaled so that its ascender - descender spans the pixel size p (scale
// k = p / (ascender - descender), equal in both axes, unhinted). The pen starts at the left
// edge and moves by each glyph's advance and by the pair kerning of the face's kern table, in
// 64-bit floats (the pixel size itself is a 32-bit float). A glyph's pixel box is its outline's
// control box, scaled and placed, with the minimum floored and the maximum ceiled; blank glyphs
// (no outline) have none.
//
// Drawing: each glyph's outline is rasterised over the part of its pixel box that lies on the
// canvas into per-pixel coverage (FreeType's analytic area coverage, 256 levels). The pixel
// alpha is round(coverage x colour alpha) and the colour is blended over the canvas with
// f = pixel alpha / 255: each of r, g, b = round(destination (1 - f) + colour f), alpha 255.

#include "velmora_render/canvas/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include "canvas/font_face.hpp"
#include "canvas/text_chars.hpp"
#include "canvas/text_layout.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/bitmap_font.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/fonts.hpp"
#include "velmora_render/canvas/glyph_raster.hpp"

namespace velmora_render::text {
namespace {

using velmora_core::numeric::saturating_cast;

// The face for the request: bold when asked for and loaded, else regular, else none.
const FontFace* face_for(bool bold) {
  const Fonts& loaded = fonts();
  if (bold && loaded.bold) return &*loaded.bold;
  if (loaded.regular) return &*loaded.regular;
  return nullptr;
}

// Pixel size for drawing and measuring: step 0 counts as 1, a non-positive result as 12.
float drawing_pixel_size(std::uint32_t scale_step, bool bold, float size_factor) noexcept {
  const float p = font_pixel_size(std::max<std::uint32_t>(scale_step, 1), bold, size_factor);
  return p > 0.0f ? p : 12.0f;
}

// Loads a glyph's unscaled outline into the face's slot; false for a glyph without one.
bool load_outline(FT_Face face, FT_UInt glyph) noexcept {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0 && slot->outline.n_points > 0;
}

std::int64_t floor_to_i64(double v) noexcept { return saturating_cast<std::int64_t>(std::floor(v)); }
std::int64_t ceil_to_i64(double v) noexcept { return saturating_cast<std::int64_t>(std::ceil(v)); }

// lay_out_line with the face's lock held.
std::vector<LaidOutGlyph> lay_out_locked(FontFace::Impl& impl, std::string_view text, double scale, double x,
                                         double baseline) {
  std::vector<LaidOutGlyph> glyphs;
  glyphs.reserve(text.size());
  const FT_Face face = impl.face;
  const bool kerning = FT_HAS_KERNING(face);
  double caret = x;
  FT_UInt previous = 0;
  bool have_previous = false;
  for_each_char(text, [&](char32_t cp) {
    LaidOutGlyph g;
    g.glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(cp));
    if (have_previous && kerning) {
      FT_Vector kern{};
      if (FT_Get_Kerning(face, previous, g.glyph, FT_KERNING_UNSCALED, &kern) == 0)
        caret += static_cast<double>(kern.x) * scale;
    }
    g.x = caret;
    g.y = baseline;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, g.glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    g.advance = static_cast<double>(advance) * scale;
    if (load_outline(face, g.glyph)) {
      FT_BBox box{};
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      g.has_box = true;
      g.left = floor_to_i64(g.x + static_cast<double>(box.xMin) * scale);
      g.right = ceil_to_i64(g.x + static_cast<double>(box.xMax) * scale);
      g.top = floor_to_i64(g.y - static_cast<double>(box.yMax) * scale);
      g.bottom = ceil_to_i64(g.y - static_cast<double>(box.yMin) * scale);
    }
    caret += g.advance;
    previous = g.glyph;
    have_previous = true;
    glyphs.push_back(g);
  });
  return glyphs;
}

// Blends one pixel: alpha = round(coverage x colour alpha), then the colour over the canvas.
void blend_coverage(Canvas& canvas, std::uint32_t px, std::uint32_t py, float coverage, Rgba colour) noexcept {
  const float alpha = std::clamp(std::round(std::fabs(coverage) * static_cast<float>(colour.a)), 0.0f, 255.0f);
  if (alpha == 0.0f) return;
  const float f = alpha / 255.0f;
  const std::size_t o = canvas.offset(px, py);
  auto mix = [f](std::uint8_t dst, std::uint8_t src) {
    const float v = std::round(static_cast<float>(dst) * (1.0f - f) + static_cast<float>(src) * f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  canvas.rgba[o] = mix(canvas.rgba[o], colour.r);
  canvas.rgba[o + 1] = mix(canvas.rgba[o + 1], colour.g);
  canvas.rgba[o + 2] = mix(canvas.rgba[o + 2], colour.b);
  canvas.rgba[o + 3] = 255;
}

// Rasterises one laid-out glyph over its pixel box and blends the pixels inside the canvas
// and the visible window. `coverage` and `points` are scratch buffers reused across glyphs.
void draw_glyph(FontFace::Impl& impl, const LaidOutGlyph& g, double scale, Canvas& canvas,
                const draw::PixelWindow& window, Rgba colour, std::vector<unsigned char>& coverage,
                std::vector<FT_Vector>& points) {
  if (g.right <= window.x0 || g.bottom <= window.y0 || g.left > window.x1 || g.top > window.y1) return;
  const PixelBox box = raster_box({g.left, g.right - 1, g.top, g.bottom - 1}, canvas.width, canvas.height);
  if (box.empty()) return;
  if (!load_outline(impl.face, g.glyph)) return;
  // An outline FreeType refuses (coordinates beyond its range at absurd sizes) draws nothing.
  if (!rasterise_outline(impl.library, impl.face->glyph->outline, scale, g.x, g.y, box, coverage, points)) return;
  const std::int64_t x0 = box.x0;
  const std::int64_t y0 = box.y0;
  const auto w = static_cast<std::size_t>(box.width());
  const auto h = static_cast<std::size_t>(box.height());

  // The rows and columns of the box that lie in the visible window (on the canvas, inside the
  // clip). The coverage was computed for the whole box, so the pixels kept are those of an
  // unclipped glyph.
  const std::int64_t r0 = std::max<std::int64_t>(0, window.y0 - y0);
  const std::int64_t r1 = std::min<std::int64_t>(static_cast<std::int64_t>(h), window.y1 + 1 - y0);
  const std::int64_t c0 = std::max<std::int64_t>(0, window.x0 - x0);
  const std::int64_t c1 = std::min<std::int64_t>(static_cast<std::int64_t>(w), window.x1 + 1 - x0);
  for (std::int64_t r = r0; r < r1; ++r) {
    const auto py = static_cast<std::uint32_t>(y0 + r);
    const unsigned char* row = coverage.data() + static_cast<std::size_t>(r) * w;
    for (std::int64_t c = c0; c < c1; ++c) {
      const unsigned char cov = row[c];
      if (cov == 0) continue;
      blend_coverage(canvas, static_cast<std::uint32_t>(x0 + c), py, static_cast<float>(cov) / 255.0f, colour);
    }
  }
}

void draw_with_face(const FontFace& face, Canvas& canvas, const draw::PixelWindow& window, std::string_view text,
                    std::int32_t x, std::int32_t y, Rgba colour, float pixel_size) {
  FontFace::Impl& impl = face.impl();
  const double scale = face_scale(face, pixel_size);
  const double baseline = static_cast<double>(y) + static_cast<double>(impl.ascender) *
                                                       static_cast<double>(pixel_size) /
                                                       static_cast<double>(impl.ascender - impl.descender);
  std::lock_guard<std::mutex> lock(impl.mutex);
  const std::vector<LaidOutGlyph> glyphs = lay_out_locked(impl, text, scale, static_cast<double>(x), baseline);
  std::vector<unsigned char> coverage;
  std::vector<FT_Vector> points;
  for (const LaidOutGlyph& g : glyphs) {
    if (g.has_box) draw_glyph(impl, g, scale, canvas, window, colour, coverage, points);
  }
}

}  // namespace

double face_scale(const FontFace& face, float pixel_size) noexcept {
  return static_cast<double>(pixel_size) / static_cast<double>(face.ascender() - face.descender());
}

std::vector<LaidOutGlyph> lay_out_line(const FontFace& face, std::string_view text, float pixel_size, double x,
                                       double baseline) {
  FontFace::Impl& impl = face.impl();
  std::lock_guard<std::mutex> lock(impl.mutex);
  return lay_out_locked(impl, text, face_scale(face, pixel_size), x, baseline);
}

float font_pixel_size(std::uint32_t scale_step, bool bold, float size_factor) noexcept {
  // 12 + 4 (step - 1) or 15 + 4 (step - 1); exact in floats for every step below 2^22.
  const double base = (bold ? 15.0 : 12.0) + 4.0 * (static_cast<double>(scale_step) - 1.0);
  return static_cast<float>(base) * clamp_size_factor(size_factor);
}

std::uint32_t measure_text(std::string_view text, std::uint32_t scale_step, bool bold, float size_factor) {
  const std::uint32_t step = std::max<std::uint32_t>(scale_step, 1);
  const FontFace* face = face_for(bold);
  if (face == nullptr) {
    return bitmap_text_width(text, bitmap_block_size(step, size_factor));
  }
  if (text.empty()) return 0;
  const float p = drawing_pixel_size(step, bold, size_factor);
  const double scale = face_scale(*face, p);
  const std::vector<LaidOutGlyph> glyphs =
      lay_out_line(*face, text, p, 0.0, static_cast<double>(face->ascender()) * scale);
  for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) {
    if (it->has_box) return saturating_cast<std::uint32_t>(static_cast<double>(std::max<std::int64_t>(it->right, 0)));
  }
  if (glyphs.empty()) return 0;
  const double end = glyphs.back().x + glyphs.back().advance;
  return saturating_cast<std::uint32_t>(std::ceil(std::max(0.0, end)));
}

void draw_text_inner(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, Rgba colour,
                     std::uint32_t scale_step, bool bold, float size_factor, const ClipRect& clip) {
  const std::uint32_t step = std::max<std::uint32_t>(scale_step, 1);
  if (canvas.width == 0 || canvas.height == 0 || text.empty()) return;
  const draw::PixelWindow window = draw::clip_window(canvas, clip);
  if (window.empty()) return;
  const FontFace* face = face_for(bold);
  if (face == nullptr) {
    draw_bitmap_text(canvas, text, x, y, colour, bitmap_block_size(step, size_factor), clip);
    return;
  }
  draw_with_face(*face, canvas, window, text, x, y, colour, drawing_pixel_size(step, bold, size_factor));
}

std::uint32_t line_height(std::uint32_t scale_step, bool bold, float size_factor) {
  const FontFace* face = face_for(bold);
  if (face == nullptr) {
    return bitmap_line_height(bitmap_block_size(scale_step, size_factor));
  }
  // ceil(k ascent - k descent + k line gap) with k = p / (ascent - descent), evaluated exactly:
  // p (ascent - descent + line gap) is exact in a double and the one division is correctly
  // rounded, so a face whose extent is the pixel size gives exactly ceil(p), never one more.
  const auto p = static_cast<double>(font_pixel_size(scale_step, bold, size_factor));
  const double span = static_cast<double>(face->ascender()) - face->descender();
  const double extent = std::ceil(p * (span + face->line_gap()) / span);
  const double at_least = std::ceil(p);
  const double height = std::isnan(extent) ? at_least : std::max(extent, at_least);
  return saturating_cast<std::uint32_t>(height);
}

std::string format_tick(double value) {
  if (value == std::floor(value)) {
    // Integral (infinities too): a signed 64-bit whole number, saturating; -0 prints as 0.
    return std::to_string(saturating_cast<std::int64_t>(value));
  }
  std::string out = velmora_core::text::format_float_fixed(value, 1);
  while (!out.empty() && out.back() == '0') out.pop_back();
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace velmora_render::text
