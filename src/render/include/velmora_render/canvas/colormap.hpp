#pragma once
// The leveled colour map: the form a colour scale takes for drawing. It answers, for any
// value, one colour or nothing. The fill may be smoother than the scale (each interval cut
// into sub-levels, the palette interpolated finer) while the colour bar keeps its own levels.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/scale.hpp"

namespace velmora_render {

inline constexpr std::size_t kNoLevelMinimum = std::numeric_limits<std::size_t>::max();

struct LeveledColormapOptions {
  std::size_t fill_density = 1;                       // sub-steps per fill interval; 0 or 1: none
  std::size_t fill_min_levels = kNoLevelMinimum;      // densify the fill only from this many levels
  std::size_t palette_factor = 1;                     // palette spread to factor x (len - 1) + 1 colours
  std::size_t colorbar_density = 1;                   // as fill_density, for the colour-bar levels
  std::size_t colorbar_min_levels = kNoLevelMinimum;  // as fill_min_levels, for the colour bar
  bool operator==(const LeveledColormapOptions&) const = default;
};

struct LeveledColormap {
  std::optional<double> threshold;      // values below it are not painted
  std::vector<double> levels;           // fill levels, ascending
  std::vector<Rgba> colors;             // colours[i] covers levels[i] <= v < levels[i + 1]
  std::vector<double> colorbar_levels;  // the scale's levels densified with the colour-bar options
  std::vector<Rgba> colorbar_colors;    // one per colour-bar interval
  std::optional<Rgba> under_color;      // set for extend Min or Both
  std::optional<Rgba> over_color;       // set for extend Max or Both

  // Builds the map from a scale's palette and levels; the inputs are only read. An empty
  // palette or fewer than two fill levels give a map that paints nothing.
  static LeveledColormap from_palette_with_options(std::span<const Rgba> palette, std::span<const double> levels,
                                                   ExtendMode extend, std::optional<double> threshold,
                                                   const LeveledColormapOptions& options);

  // The colour a value is painted in, or none: NaN, below the threshold, below the first
  // level without an under colour, and colours with alpha 0 paint nothing. Values at or above
  // the last level take the over colour, else the last interval's colour. The fill levels are
  // searched by halving.
  std::optional<Rgba> color_for_value(double value) const noexcept;

  // What the colour bar shows: its own levels when there are at least two, else the fill
  // levels; its own colours when there are any, else the fill colours.
  std::span<const double> bar_levels() const noexcept;
  std::span<const Rgba> bar_colors() const noexcept;

  bool operator==(const LeveledColormap&) const = default;
};

// color_for_value for many values (the pixels of a filled field): when the levels ascend, the
// interval of a value is first guessed as if the levels were evenly spaced and then moved to
// the right one step by step (a few steps at most, else found by halving), instead of halving
// from the start. The answers are color_for_value's. Borrows the map, which must outlive it.
class LeveledColorLookup {
 public:
  explicit LeveledColorLookup(const LeveledColormap& map) noexcept;
  std::optional<Rgba> color_for_value(double value) const noexcept;

 private:
  const LeveledColormap* map_;
  bool guess_ = false;  // ascending levels, at least two, with a finite positive mean spacing
  double first_ = 0.0;
  double per_step_ = 0.0;  // 1 / mean spacing
};

// Each neighbouring pair (a, b) cut into density equal steps (a + j (b - a) / density for
// j = 1..density) when density >= 2 and there are at least two and at least min_levels
// levels; a pair whose step is not a finite positive number adds nothing (its upper level is
// lost too). Otherwise a copy.
std::vector<double> densify_levels_with_density(std::span<const double> levels, std::size_t density,
                                                std::size_t min_levels);

// The scale with densified levels and, when the levels changed, its colours spread over
// 8 c - 7 colours (c >= 2; one colour or none stay as they are); extend and threshold kept.
DiscreteColorScale densify_discrete_scale(const DiscreteColorScale& scale, std::size_t density, std::size_t min_levels);

// The process-wide blank fill colour map (one transparent colour over the levels 0 and 1,
// extend Neither, no threshold): contour-only maps take a copy of it and paint no fill.
// Built once on first use, shared by every thread and never released.
struct BlankFillColormap {
  const LeveledColormap& operator*() const;
  const LeveledColormap* operator->() const { return &**this; }
};
inline constexpr BlankFillColormap BLANK_FILL_COLORMAP{};

}  // namespace velmora_render
