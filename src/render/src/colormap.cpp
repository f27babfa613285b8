#include "velmora_render/colormap.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_core/numeric.hpp"

namespace velmora_render {
namespace {

// Interval i of the level list takes its colour from where its lower level lies along the
// whole span: t = (L[i] - L[0]) / span picks P[floor(t k)] of the k working colours (t is
// scaled by k, not k - 1, so the last colour is reached only by intervals that start at or
// past the end of the span, or as the over colour).
std::vector<Rgba> assign_colors(std::span<const double> levels, std::span<const Rgba> palette) {
  std::vector<Rgba> out;
  if (levels.size() < 2 || palette.empty()) return out;
  const std::size_t k = palette.size();
  const std::size_t intervals = levels.size() - 1;
  out.reserve(intervals);
  const double span = levels.back() - levels.front();
  const bool usable_span = std::isfinite(span) && span > 0.0;
  for (std::size_t i = 0; i < intervals; ++i) {
    if (k == 1 || !usable_span) {
      out.push_back(palette[0]);
      continue;
    }
    const double t = (levels[i] - levels.front()) / span;
    if (!std::isfinite(t) || t <= 0.0) {
      out.push_back(palette[0]);
    } else if (t >= 1.0) {
      out.push_back(palette[k - 1]);
    } else {
      const auto slot = static_cast<std::size_t>(std::floor(t * static_cast<double>(k)));
      out.push_back(palette[std::min(slot, k - 1)]);
    }
  }
  return out;
}

// Number of levels l with l <= value, found by halving. The list is ascending for every map
// the builder makes; any other list still gives an index in range.
std::size_t count_at_or_below(std::span<const double> levels, double value) noexcept {
  std::size_t lo = 0;
  std::size_t hi = levels.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (levels[mid] <= value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// factor x count + 1, saturated: a size that cannot exist then fails its reservation at once
// instead of wrapping round to a wrong small count.
std::size_t saturating_mul_add(std::size_t factor, std::size_t count) noexcept {
  return velmora_core::numeric::saturating_add<std::size_t>(velmora_core::numeric::saturating_mul(factor, count), 1);
}

std::optional<Rgba> painted(Rgba colour) noexcept {
  if (colour.a == 0) return std::nullopt;
  return colour;
}

}  // namespace

std::vector<double> densify_levels_with_density(std::span<const double> levels, std::size_t density,
                                                std::size_t min_levels) {
  const std::size_t n = levels.size();
  if (density < 2 || n < 2 || n < min_levels) return {levels.begin(), levels.end()};
  std::vector<double> out;
  out.reserve(std::min(saturating_mul_add(density, n - 1), out.max_size()));
  out.push_back(levels[0]);
  const double d = static_cast<double>(density);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double a = levels[i];
    const double step = (levels[i + 1] - a) / d;
    if (!std::isfinite(step) || !(step > 0.0)) continue;
    for (std::size_t j = 0; j < density; ++j) out.push_back(a + static_cast<double>(j + 1) * step);
  }
  return out;
}

LeveledColormap LeveledColormap::from_palette_with_options(std::span<const Rgba> palette,
                                                           std::span<const double> levels, ExtendMode extend,
                                                           std::optional<double> threshold,
                                                           const LeveledColormapOptions& options) {
  LeveledColormap map;
  map.threshold = threshold;
  map.levels = densify_levels_with_density(levels, options.fill_density, options.fill_min_levels);
  map.colorbar_levels = densify_levels_with_density(levels, options.colorbar_density, options.colorbar_min_levels);
  if (palette.empty() || map.levels.size() < 2) return map;

  std::vector<Rgba> working;
  if (palette.size() >= 2 && options.palette_factor >= 2) {
    working = lerp_rgba(palette, saturating_mul_add(options.palette_factor, palette.size() - 1));
  } else {
    working.assign(palette.begin(), palette.end());
  }
  map.colors = assign_colors(map.levels, working);
  map.colorbar_colors = assign_colors(map.colorbar_levels, working);
  if (extend == ExtendMode::Min || extend == ExtendMode::Both) map.under_color = working.front();
  if (extend == ExtendMode::Max || extend == ExtendMode::Both) map.over_color = working.back();
  return map;
}

std::optional<Rgba> LeveledColormap::color_for_value(double value) const noexcept {
  if (std::isnan(value)) return std::nullopt;
  if (threshold && value < *threshold) return std::nullopt;
  if (levels.empty() || colors.empty()) return std::nullopt;
  if (value < levels.front()) return under_color ? painted(*under_color) : std::nullopt;
  if (value >= levels.back()) return painted(over_color ? *over_color : colors.back());
  const std::size_t c = std::max<std::size_t>(count_at_or_below(levels, value), 1);
  return painted(colors[std::min(c - 1, colors.size() - 1)]);
}

LeveledColorLookup::LeveledColorLookup(const LeveledColormap& map) noexcept : map_(&map) {
  const std::vector<double>& l = map.levels;
  if (l.size() < 2 || !std::is_sorted(l.begin(), l.end())) return;
  const double spacing = (l.back() - l.front()) / static_cast<double>(l.size() - 1);
  if (!std::isfinite(spacing) || !(spacing > 0.0) || !std::isfinite(1.0 / spacing)) return;
  guess_ = true;
  first_ = l.front();
  per_step_ = 1.0 / spacing;
}

std::optional<Rgba> LeveledColorLookup::color_for_value(double value) const noexcept {
  const LeveledColormap& m = *map_;
  // The ends, the threshold and the missing cases exactly as color_for_value; in between the
  // count of levels at or below the value, which is the c with levels[c - 1] <= value <
  // levels[c] for ascending levels, whatever the guess it starts from.
  const std::vector<double>& l = m.levels;
  if (!guess_ || std::isnan(value) || (m.threshold && value < *m.threshold) || m.colors.empty() || value < l.front() ||
      value >= l.back()) {
    return m.color_for_value(value);
  }
  const std::size_t n = l.size();
  const double g = (value - first_) * per_step_;  // >= 0 and finite here
  std::size_t c = g < static_cast<double>(n) ? static_cast<std::size_t>(g) + 1 : n - 1;
  c = std::clamp<std::size_t>(c, 1, n - 1);
  for (int steps = 0;; ++steps) {
    if (steps == 4) return m.color_for_value(value);  // far off an even spacing
    if (l[c] <= value) {
      ++c;  // stays below n: value < levels.back()
    } else if (l[c - 1] > value) {
      --c;  // stays at least 1: levels.front() <= value
    } else {
      break;
    }
  }
  return painted(m.colors[std::min(c - 1, m.colors.size() - 1)]);
}

std::span<const double> LeveledColormap::bar_levels() const noexcept {
  return colorbar_levels.size() >= 2 ? std::span<const double>(colorbar_levels) : std::span<const double>(levels);
}

std::span<const Rgba> LeveledColormap::bar_colors() const noexcept {
  return colorbar_colors.empty() ? std::span<const Rgba>(colors) : std::span<const Rgba>(colorbar_colors);
}

DiscreteColorScale densify_discrete_scale(const DiscreteColorScale& scale, std::size_t density,
                                          std::size_t min_levels) {
  std::vector<double> levels = densify_levels_with_density(scale.levels, density, min_levels);
  const bool unchanged = std::equal(levels.begin(), levels.end(), scale.levels.begin(), scale.levels.end(),
                                    [](double a, double b) { return a == b; });
  if (unchanged) return scale;
  DiscreteColorScale out;
  out.threshold = scale.threshold;
  out.extend = scale.extend;
  out.levels = std::move(levels);
  const std::size_t c = scale.colors.size();
  out.colors = c >= 2 ? lerp_rgba(scale.colors, 8 * c - 7) : scale.colors;
  return out;
}

const LeveledColormap& BlankFillColormap::operator*() const {
  // Allocated once on first use and kept for the life of the process (nothing runs at exit).
  static const LeveledColormap* const blank = [] {
    constexpr Rgba transparent{0, 0, 0, 0};
    constexpr double unit[] = {0.0, 1.0};
    const LeveledColormapOptions options{.fill_density = 8,
                                         .fill_min_levels = 5,
                                         .palette_factor = 8,
                                         .colorbar_density = 1,
                                         .colorbar_min_levels = kNoLevelMinimum};
    return new LeveledColormap(LeveledColormap::from_palette_with_options(std::span<const Rgba>(&transparent, 1), unit,
                                                                          ExtendMode::Neither, std::nullopt, options));
  }();
  return *blank;
}

}  // namespace velmora_render
