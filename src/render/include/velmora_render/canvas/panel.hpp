#pragma once
// Panel grids: equally sized map images placed on one larger canvas in rows and columns with
// margins and gaps, and centred title lines on the composed figure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/error.hpp"

namespace velmora_render {

struct PanelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PanelSize&) const = default;
};

struct PanelOrigin {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const PanelOrigin&) const = default;
};

// The grid, in pixels. Panels fill it row by row, left to right.
struct PanelGridLayout {
  std::uint32_t margin_top = 0;
  std::uint32_t margin_right = 0;
  std::uint32_t margin_bottom = 0;
  std::uint32_t margin_left = 0;
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::uint32_t panel_width = 0;
  std::uint32_t panel_height = 0;
  std::uint32_t column_gap = 0;
  std::uint32_t row_gap = 0;
  Rgba background;  // as a 32-bit word: red in the lowest byte (Rgba::from_u32)

  // rows x columns, in 64 bits.
  constexpr std::uint64_t capacity() const noexcept { return std::uint64_t{rows} * columns; }

  // The composed canvas: columns x panel_width + margin_left + column_gap x (columns - 1) +
  // margin_right by the same in rows; PanelLayoutOverflow when any step overflows 32 bits or
  // the grid has no row or no column.
  tl::expected<PanelSize, CanvasError> canvas_size() const;

  // The top-left corner of panel `index`: TooManyPanels (actual index + 1) past the capacity,
  // PanelLayoutOverflow when a coordinate overflows 32 bits.
  tl::expected<PanelOrigin, CanvasError> panel_origin(std::size_t index) const;

  bool operator==(const PanelGridLayout&) const = default;
};

// The images copied unchanged (no blending) into their cells of a canvas filled with the
// background; cells without an image keep the background. Errors: TooManyPanels (more images
// than cells), the canvas_size error, PanelSizeMismatch (an image not of the panel size),
// ComposePanel (an image whose pixel buffer does not match its size), and PanelLayoutOverflow
// for a composed canvas too large to allocate.
tl::expected<Canvas, CanvasError> compose_panel_images(const PanelGridLayout& layout, std::span<const Canvas> images);

// One bold line horizontally centred on the canvas with its top at y: x = (canvas width -
// text width) / 2, truncated toward zero (negative when the text is wider than the canvas).
void draw_centered_text_line(Canvas& canvas, std::string_view text, std::int32_t y, Rgba colour,
                             std::uint32_t scale_step);

}  // namespace velmora_render
