#pragma once
// The layout of one map canvas: the title band, the map rectangle, the colour-bar box and the
// margins, all scaled by a chrome scale that follows the canvas size.

#include <cstdint>
#include <variant>

#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {

// How big the chrome (titles, colour bar, margins, text) is drawn.
struct ChromeScale {
  // A fixed factor, used clamped to [0.5, 4] (NaN stays NaN: every scaled size becomes 1).
  struct Fixed {
    float scale = 1.0f;
    bool operator==(const Fixed&) const = default;
  };
  // sqrt(W x H / (reference width x reference height)), each factor at least 1, clamped to
  // [minimum, maximum]. The request builders use 1200 x 900 and 1.0 to 3.0.
  struct Automatic {
    std::uint32_t reference_width = 1200;
    std::uint32_t reference_height = 900;
    float minimum = 1.0f;
    float maximum = 3.0f;
    bool operator==(const Automatic&) const = default;
  };

  std::variant<Fixed, Automatic> value = Automatic{};  // Fixed is variant 0, Automatic 1

  static constexpr ChromeScale fixed(float scale) noexcept { return {Fixed{scale}}; }
  // The automatic scale of the request builders: reference 1200 x 900, bounds 1.0 to 3.0.
  static constexpr ChromeScale automatic() noexcept { return {Automatic{}}; }
  static constexpr ChromeScale automatic(std::uint32_t reference_width, std::uint32_t reference_height, float minimum,
                                         float maximum) noexcept {
    return {Automatic{reference_width, reference_height, minimum, maximum}};
  }

  // The scale s for a W x H canvas. Automatic bounds that are NaN count as absent and a
  // minimum above the maximum is swapped with it, so any setting gives a defined result.
  float factor(std::uint32_t canvas_width, std::uint32_t canvas_height) const noexcept;

  bool operator==(const ChromeScale&) const = default;
};

// Lays out a W x H canvas for the presentation's metrics scaled by the chrome scale; draws
// nothing and never fails (degenerate canvases give a map of at least 1 x 1 and boxes
// clamped into the canvas). Title and subtitle line heights come from the text faces (loaded
// on first use).
MapLayout compute_layout(std::uint32_t canvas_width, std::uint32_t canvas_height, bool colorbar, bool title_text,
                         const RenderPresentation& presentation, const ChromeScale& chrome_scale);

// compute_layout as the render pass uses it: with a domain frame and a colour bar below the map,
// the map height stops at colorbar_y - label_height - 6 x text_scale (each subtraction stopping
// at 0, the map at least 1 high), so the frame's labels keep clear of the colour bar.
MapLayout compute_framed_layout(std::uint32_t canvas_width, std::uint32_t canvas_height, bool colorbar, bool title_text,
                                bool domain_frame, const RenderPresentation& presentation,
                                const ChromeScale& chrome_scale);

}  // namespace velmora_render
