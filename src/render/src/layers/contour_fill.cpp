// Projected contour geometry: checks, the engine's two drivers and the conversion of their
// output into projected polygons and lines (see contour_fill.hpp for the rules).
#include "velmora_render/layers/contour_fill.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "velmora_contour/engine.hpp"
#include "velmora_contour/error.hpp"
#include "velmora_contour/grid.hpp"
#include "velmora_core/numeric.hpp"

namespace velmora_render::contour_fill {
namespace {

namespace vc = velmora_contour;
using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

// Used wherever a band has no colour to take: an empty palette, a NaN midpoint, a band under the
// threshold, or one below the levels with no under colour.
constexpr Rgba kTransparent{0, 0, 0, 0};

// The fill colour map: finer than the scale (8 steps per interval from 5 levels up, the
// palette spread 8 steps per interval); the colour-bar levels stay the scale's own.
constexpr LeveledColormapOptions kFillColormapOptions{
    .fill_density = 8,
    .fill_min_levels = 5,
    .palette_factor = 8,
    .colorbar_density = 1,
    .colorbar_min_levels = kNoLevelMinimum,
};

// Any contour library error becomes a ContourTopology layer error that carries the library's own
// text for it.
LayersError topology_error(const vc::ContourError& error) {
  return render_error::ContourTopology{vc::to_string(error)};
}

// The product saturates rather than wrapping, so a huge nx * ny cannot come out as a small count
// that short coordinate arrays would then match.
std::size_t node_count(std::size_t nx, std::size_t ny) noexcept {
  return velmora_core::numeric::saturating_mul(nx, ny);
}

// The number of levels l <= value (levels ascending), by halving.
std::size_t count_at_or_below(std::span<const double> levels, double value) noexcept {
  // upper_bound finds the first level strictly above value; for example, levels {0, 10, 20} and
  // value 10 give 2.
  return static_cast<std::size_t>(std::upper_bound(levels.begin(), levels.end(), value) - levels.begin());
}

// The polygon of one band piece (a single ring), or none when it is dropped.
std::optional<overlay::ProjectedPolygon> band_polygon(std::span<const vc::Point2> ring, const vc::LevelBin& bin,
                                                      const std::optional<double>& scale_threshold,
                                                      const LeveledColormap& colormap) {
  // A band whose finite upper edge lies at or below the scale threshold is dropped; with threshold
  // 5, the bin [0, 5) goes. Bands open above are kept.
  if (scale_threshold && bin.upper.kind == vc::BinEdge::Kind::Value && *scale_threshold >= bin.upper.value) {
    return std::nullopt;
  }
  std::vector<std::pair<double, double>> exterior = ring_to_points(ring);
  // Non-finite points have already been removed, and two points or fewer enclose no area.
  if (exterior.size() <= 2) return std::nullopt;
  overlay::ProjectedPolygon out;
  out.rings.push_back(std::move(exterior));
  out.color = band_color(colormap, bin);
  out.role = PolygonRole::Generic;
  return out;
}

}  // namespace

// Non-finite points are skipped, not replaced, so the result can be shorter than the ring.
std::vector<std::pair<double, double>> ring_to_points(std::span<const vc::Point2> ring) {
  std::vector<std::pair<double, double>> points;
  points.reserve(ring.size());
  for (const vc::Point2& p : ring) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) points.emplace_back(p.x, p.y);
  }
  return points;
}

// A bin open below takes the under colour, else the first palette colour, and a bin open above
// takes the over colour, else the last. A finite bin is coloured by where its midpoint falls among
// the colour map's own levels.
Rgba band_color(const LeveledColormap& colormap, const vc::LevelBin& bin) noexcept {
  const auto& colors = colormap.colors;
  if (bin.lower.kind != vc::BinEdge::Kind::Value) {
    if (colormap.under_color) return *colormap.under_color;
    return colors.empty() ? kTransparent : colors.front();
  }
  if (bin.upper.kind != vc::BinEdge::Kind::Value) {
    if (colormap.over_color) return *colormap.over_color;
    return colors.empty() ? kTransparent : colors.back();
  }
  const double lower = bin.lower.value;
  const double upper = bin.upper.value;
  // A degenerate bin (lower >= upper) uses its lower edge; [10, 20) gives 15.
  const double w = lower < upper ? (lower + upper) / 2.0 : lower;
  if (std::isnan(w)) return kTransparent;
  if (colormap.threshold && *colormap.threshold > w) return kTransparent;
  const auto& levels = colormap.levels;
  if (levels.empty() || colors.empty()) return kTransparent;
  if (w < levels.front()) return colormap.under_color.value_or(kTransparent);
  if (w < levels.back()) {
    // With levels {0, 10, 20} and w = 15, k is 2, so colors[1] is used; the index is clamped to
    // the palette.
    const std::size_t k = count_at_or_below(levels, w);  // >= 1: levels.front() <= w
    return colors[std::min(k - 1, colors.size() - 1)];
  }
  // Here w is at or above the last level.
  if (colormap.over_color) return *colormap.over_color;
  return colors.back();
}

// Coordinate shapes are checked first, then the grid, the field, the fill bands and, if levels are
// given, the isolines are built in turn. Each stage's time goes into out.
tl::expected<ProjectedContourGeometry, LayersError> build_projected_contour_geometry_profile(
    const request::Field2D& field, const ProjectedDomain& domain, const ColorScale& fill_scale,
    std::span<const double> contour_levels, Rgba isoline_color, std::uint32_t isoline_width) {
  const Clock::time_point total_start = Clock::now();
  ProjectedContourGeometry out;
  const std::size_t nx = field.grid().nx;
  const std::size_t ny = field.grid().ny;
  const std::size_t n = node_count(nx, ny);
  // Both coordinate arrays must hold one entry per grid node.
  if (domain.x.size() != n) {
    return tl::unexpected(render_error::LayerShapeMismatch{"projected_contour_fill_x", n, domain.x.size()});
  }
  if (domain.y.size() != n) {
    return tl::unexpected(render_error::LayerShapeMismatch{"projected_contour_fill_y", n, domain.y.size()});
  }

  // The grid: at least 2 x 2 points, every one finite.
  Clock::time_point start = Clock::now();
  // The size check comes before any copying; the first non-finite point is reported by its index.
  if (nx < 2 || ny < 2) return tl::unexpected(topology_error(vc::contour_error::GridTooSmall{nx, ny}));
  std::vector<vc::Point2> points;
  points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = domain.x[i];
    const double y = domain.y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) {
      return tl::unexpected(topology_error(vc::contour_error::PointNotFinite{i, x, y}));
    }
    points.push_back({x, y});
  }
  auto grid = vc::ProjectedGrid::make(nx, ny, std::move(points));
  if (!grid) return tl::unexpected(topology_error(grid.error()));
  out.grid_ms = elapsed_ms(start);

  // The field: one 64-bit value per point.
  start = Clock::now();
  // The values are copied because make takes ownership; any error it finds is passed on.
  std::vector<double> values(field.values().begin(), field.values().end());
  auto scalar = vc::ScalarField2D::make(std::move(*grid), std::move(values));
  if (!scalar) return tl::unexpected(topology_error(scalar.error()));
  out.field_ms = elapsed_ms(start);

  // The scale, its fill colour map and its bins.
  const DiscreteColorScale scale = fill_scale.resolved_discrete();
  const LeveledColormap colormap = LeveledColormap::from_palette_with_options(scale.colors, scale.levels, scale.extend,
                                                                              scale.threshold, kFillColormapOptions);
  // The bins come from the same resolved levels and extend as the colour map, so a bin's edges
  // match the colours chosen for it.
  auto bins = vc::LevelBins::with_extend(scale.levels, scale.extend);
  if (!bins) return tl::unexpected(topology_error(bins.error()));

  const vc::ContourEngine engine;
  start = Clock::now();
  const vc::FillTopology topology = engine.extract_filled_bands(*scalar, *bins);
  out.fill_topology_ms = elapsed_ms(start);

  start = Clock::now();
  out.fill_polygons.reserve(topology.piece_count());
  topology.for_each_piece([&](const vc::BandPiece& band, std::span<const vc::Point2> ring) {
    // A piece tagged with a bin outside the topology's list is skipped without an error.
    if (band.bin_index >= topology.bins.size()) return;  // the engine tags bins of its own list
    if (auto polygon = band_polygon(ring, topology.bins[band.bin_index], scale.threshold, colormap)) {
      out.fill_polygons.push_back(std::move(*polygon));
    }
  });
  out.fill_polygons_ms = elapsed_ms(start);

  // With no contour levels, no isolines are extracted and contour_lines stays empty.
  if (!contour_levels.empty()) {
    start = Clock::now();
    auto levels = vc::ContourLevels::make({contour_levels.begin(), contour_levels.end()});
    if (!levels) return tl::unexpected(topology_error(levels.error()));
    const std::vector<vc::topology::ContourLayer> layers = engine.extract_isolines(*scalar, *levels);
    out.isolines_ms = elapsed_ms(start);

    start = Clock::now();
    std::size_t segments = 0;
    for (const auto& layer : layers) segments += layer.segments.size();
    out.contour_lines.reserve(segments);
    // A width of 0 is raised to 1 px.
    const std::uint32_t width = std::max<std::uint32_t>(isoline_width, 1);
    for (const auto& layer : layers) {
      for (const vc::ContourSegment& s : layer.segments) {
        // Each segment becomes its own two-point line; segments are not joined here.
        out.contour_lines.push_back(
            {{{s.start.x, s.start.y}, {s.end.x, s.end.y}}, isoline_color, width, LineRole::Generic});
      }
    }
    out.isoline_polylines_ms = elapsed_ms(start);
  }

  out.total_ms = elapsed_ms(total_start);
  return out;
}

}  // namespace velmora_render::contour_fill
