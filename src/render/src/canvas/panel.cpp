// Panel grid geometry, composition and centred title lines.
#include "velmora_render/canvas/panel.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/text.hpp"

namespace velmora_render {
namespace {

// Checked unsigned 32-bit arithmetic: nullopt on overflow.
std::optional<std::uint32_t> mul(std::uint32_t a, std::uint32_t b) noexcept {
  std::uint32_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}
// Empty inputs pass straight through as nullopt, so a chain of add and mul calls reports overflow
// from any step.
std::optional<std::uint32_t> add(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) noexcept {
  std::uint32_t out = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}
std::optional<std::uint32_t> mul(std::optional<std::uint32_t> a, std::uint32_t b) noexcept {
  return a ? mul(*a, b) : std::nullopt;
}

// count x size + margin_a + gap x (count - 1) + margin_b, for count >= 1.
std::optional<std::uint32_t> extent(std::uint32_t count, std::uint32_t size, std::uint32_t margin_a, std::uint32_t gap,
                                    std::uint32_t margin_b) noexcept {
  // Example: 3 columns of 100 with margins 10 and 20 and a gap of 5 give 300 + 10 + 10 + 20 = 340.
  // A count of 0 would wrap count - 1, so callers reject it first.
  return add(add(add(mul(count, size), margin_a), mul(gap, count - 1)), margin_b);
}

// The image library's message for a copy whose source does not fit its target.
constexpr const char* kDimensionMismatch = "The Image's dimensions are either too small or too large";

}  // namespace

tl::expected<PanelSize, CanvasError> PanelGridLayout::canvas_size() const {
  // Zero rows or columns is reported as a layout overflow. This check also keeps extent's count -
  // 1 from wrapping.
  if (rows == 0 || columns == 0) return tl::unexpected(render_error::PanelLayoutOverflow{});
  const auto w = extent(columns, panel_width, margin_left, column_gap, margin_right);
  const auto h = extent(rows, panel_height, margin_top, row_gap, margin_bottom);
  if (!w || !h) return tl::unexpected(render_error::PanelLayoutOverflow{});
  return PanelSize{*w, *h};
}

// Panels fill the grid row by row. With 3 columns, index 4 is row 1, column 1, at x = (panel_width
// + column_gap) + margin_left and y = (panel_height + row_gap) + margin_top.
tl::expected<PanelOrigin, CanvasError> PanelGridLayout::panel_origin(std::size_t index) const {
  const std::uint64_t cap = capacity();
  if (index >= cap) {
    // The error carries the panel count that the index implies (index + 1) and the layout's
    // capacity.
    return tl::unexpected(render_error::TooManyPanels{index + 1, static_cast<std::size_t>(cap)});
  }
  const auto row = static_cast<std::uint32_t>(index / columns);
  const auto column = static_cast<std::uint32_t>(index % columns);
  const auto x = add(mul(add(panel_width, column_gap), column), margin_left);
  const auto y = add(mul(add(panel_height, row_gap), row), margin_top);
  if (!x || !y) return tl::unexpected(render_error::PanelLayoutOverflow{});
  return PanelOrigin{*x, *y};
}

tl::expected<Canvas, CanvasError> compose_panel_images(const PanelGridLayout& layout, std::span<const Canvas> images) {
  if (images.size() > layout.capacity()) {
    return tl::unexpected(render_error::TooManyPanels{images.size(), static_cast<std::size_t>(layout.capacity())});
  }
  const auto size = layout.canvas_size();
  if (!size) return tl::unexpected(size.error());

  // A canvas beyond what the address space can hold is refused instead of allocated.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(size->width) * size->height * 4;
  // The byte count is formed in 128 bits, so the width, height and 4 multiply without wrapping.
  // Sizes above ptrdiff_t's maximum are refused before any allocation.
  if (bytes > static_cast<unsigned __int128>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return tl::unexpected(render_error::PanelLayoutOverflow{});
  }
  Canvas canvas;
  try {
    canvas = Canvas(size->width, size->height, layout.background);
  } catch (const std::bad_alloc&) {
    return tl::unexpected(render_error::PanelLayoutOverflow{});
  }

  for (std::size_t i = 0; i < images.size(); ++i) {
    const Canvas& image = images[i];
    // Every image must be exactly panel-sized. The first that is not ends the call with its index
    // and both sizes, and no partly composed canvas is returned.
    if (image.width != layout.panel_width || image.height != layout.panel_height) {
      return tl::unexpected(
          render_error::PanelSizeMismatch{i, layout.panel_width, layout.panel_height, image.width, image.height});
    }
    const auto origin = layout.panel_origin(i);
    if (!origin) return tl::unexpected(origin.error());
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    // The sums are taken in 64 bits so origin + size cannot wrap. The rgba size check makes sure
    // each row copy stays inside the source image's buffer.
    const bool fits = std::uint64_t{origin->x} + image.width <= canvas.width &&
                      std::uint64_t{origin->y} + image.height <= canvas.height &&
                      image.rgba.size() == row_bytes * image.height;
    if (!fits) return tl::unexpected(render_error::ComposePanel{i, ErrorSource::image(kDimensionMismatch)});
    for (std::uint32_t r = 0; r < image.height; ++r) {
      // A zero-width image has no bytes per row, so its copy is skipped.
      if (row_bytes == 0) break;
      // Panel rows are not adjacent in the larger canvas, so each source row is copied on its own,
      // to the canvas offset of the panel's origin moved down r rows.
      std::memcpy(canvas.rgba.data() + canvas.offset(origin->x, origin->y + r), image.rgba.data() + r * row_bytes,
                  row_bytes);
    }
  }
  return canvas;
}

void draw_centered_text_line(Canvas& canvas, std::string_view line, std::int32_t y, Rgba colour,
                             std::uint32_t scale_step) {
  // The line is measured with the same scale step, flag and factor it is drawn with, so the
  // centring matches what is drawn.
  const std::uint32_t width = text::measure_text(line, scale_step, true, 1.0f);
  // Example: a 200-wide canvas and a 50-wide line give x = 75. A line wider than the canvas gives
  // a negative x, which the signed 64-bit difference keeps.
  const std::int64_t x = (static_cast<std::int64_t>(canvas.width) - static_cast<std::int64_t>(width)) / 2;
  // The offset is narrowed to 32 bits, saturating rather than wrapping.
  const auto left = velmora_core::numeric::saturating_narrow<std::int32_t>(x);
  text::draw_text_inner(canvas, line, left, y, colour, scale_step, true, 1.0f);
}

}  // namespace velmora_render
