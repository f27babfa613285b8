// Basemap lines, polygon rings and the graticule projected into a map's frame.
//
// Densifying a segment from (lon0, lat0) to (lon1, lat1): d = wrap(lon1) - wrap(lon0) taken
// the short way round (d - 360 above 180, d + 360 below -180), n = max(1, ceil(max(|d|,
// |lat1 - lat0|) / step)) points at t = k / n, k = 1..n, longitude wrap(wrap(lon0) + t d) and
// latitude lat0 + t (lat1 - lat0); the last of them is the vertex itself. For coordinates in
// degrees max(|d|, |dlat|) is at most 180, so n never exceeds ceil(180 / step); latitudes far
// outside +-90 (a damaged file) are densified with that many points at most, which bounds the
// work per segment (their points project like any latitude: clamped to +-89.999).
//
// Polygon rings that cross the seam go through basemap_ring_seam.cpp.

#include "velmora_render/basemap_projection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "basemap_ring_seam.hpp"
#include "velmora_core/settings.hpp"

namespace velmora_render {

namespace {

// Handed to the visitor when a segment has a non-finite endpoint: the point fails every finite
// check, so a line ends its current piece there and a ring drops it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Densification steps in degrees for one scope: `line_deg` for basemap lines and the graticule,
// `polygon_deg` for polygon rings.
struct ScopeSteps {
  double line_deg;
  double polygon_deg;
};
// Indexed by BasemapScope.
constexpr std::array<ScopeSteps, 3> kScopeSteps = {{
    {0.65, 1.0},  // Conus
    {0.9, 1.5},   // Broad
    {1.25, 2.0},  // Global
}};
// Fails to compile if a scope is added after Global without a row here, so every scope value up to
// Global indexes the table.
static_assert(static_cast<std::size_t>(BasemapScope::Global) + 1 == kScopeSteps.size());

// An out-of-range scope value falls back to index 0, the Conus steps.
std::size_t scope_index(BasemapScope scope) noexcept {
  const auto i = static_cast<std::size_t>(scope);
  return i < kScopeSteps.size() ? i : 0;
}

// The graticule of the two scopes that draw one.
struct GraticuleSpec {
  // Only the first `parallel_count` entries are drawn; the Global spec pads its five parallels
  // with zeros that are never read.
  std::array<double, 8> parallels;
  std::size_t parallel_count;
  double meridian_spacing_deg;
  // Sample spacing along both the parallels and the meridians, in degrees.
  double step_deg;
  Rgba color;
};
// Broad: eight parallels, meridians every 20 degrees from -180 to 180 (19 of them, both -180 and
// 180 included), sampled every degree.
constexpr GraticuleSpec kBroadGraticule = {{-60, -40, -20, 0, 20, 40, 60, 80}, 8, 20.0, 1.0, {42, 52, 66, 24}};
constexpr GraticuleSpec kGlobalGraticule = {{-60, -30, 0, 30, 60, 0, 0, 0}, 5, 30.0, 2.0, {42, 52, 66, 30}};

// A piece of fewer than two points draws nothing and is discarded. The piece is cleared either
// way, so the next point starts a fresh piece and the moved-from vector is reused in a known empty
// state.
void close_piece(std::vector<ProjectedLineOverlay>& overlays, std::vector<ProjectedPoint>& piece, Rgba color,
                 std::uint32_t width, LineRole role) {
  if (piece.size() >= 2) {
    overlays.push_back(ProjectedLineOverlay{std::move(piece), color, width, role});
  }
  piece.clear();
}

// Bounds are inclusive; a NaN coordinate fails every comparison and so is never inside.
bool inside(const FrameExtent& frame, double x, double y) noexcept {
  return x >= frame.x_min && x <= frame.x_max && y >= frame.y_min && y <= frame.y_max;
}

}  // namespace

double basemap_line_step_deg(BasemapScope scope) noexcept { return kScopeSteps[scope_index(scope)].line_deg; }

double basemap_polygon_step_deg(BasemapScope scope) noexcept { return kScopeSteps[scope_index(scope)].polygon_deg; }

FrameExtent widen_frame(const FrameExtent& extent, double margin_fraction) noexcept {
  const double m = margin_fraction > 0.0 ? margin_fraction : 0.0;  // NaN counts as 0
  const double dx = (extent.x_max - extent.x_min) * m / 2.0;
  const double dy = (extent.y_max - extent.y_min) * m / 2.0;
  return {extent.x_min - dx, extent.x_max + dx, extent.y_min - dy, extent.y_max + dy};
}

// Off unless the variable holds one of the settings module's true words.
bool basemap_graticule_enabled() { return velmora_core::settings::flag_true_words("VELMORA_BASEMAP_GRATICULE", false); }

// Builds the shared context once per map; every projection call below reads it and none change it.
BasemapProjectionContext BasemapProjectionContext::make(const ProjectionProjector& projector, const FrameExtent& extent,
                                                        std::optional<GeographicBounds> bounds, BasemapScope scope,
                                                        double line_margin_fraction,
                                                        double polygon_margin_fraction) noexcept {
  BasemapProjectionContext context;
  context.projector = projector;
  context.line_frame = widen_frame(extent, line_margin_fraction);
  context.polygon_frame = widen_frame(extent, polygon_margin_fraction);
  const ProjectionKind kind = projector.kind();
  const bool lonlat_frame = kind == ProjectionKind::PlateCarree || kind == ProjectionKind::Robinson;
  // The geographic clip is kept only for non-global bounds under plate carrée or Robinson. Other
  // projections are trimmed by the frame test alone.
  if (bounds && !bounds->is_global() && lonlat_frame) context.geographic_clip = bounds;
  const double frame_w = context.line_frame.x_max - context.line_frame.x_min;
  const double frame_h = context.line_frame.y_max - context.line_frame.y_min;
  // Projected jumps longer than this split a line. For example, a line frame of 1000 by 600 gives
  // 0.3 * 1000 = 300. The floor of 1 keeps tiny frames from splitting at every step.
  context.jump_limit = 0.3 * std::max({1.0, frame_w, frame_h});
  context.line_step_deg = basemap_line_step_deg(scope);
  context.polygon_step_deg = basemap_polygon_step_deg(scope);
  return context;
}

// Appends one point to the running piece. A point outside the geographic clip, one that projects
// to a non-finite value, or one that lands outside the line frame ends the piece and is not kept.
// A point farther than `jump_limit` from the previous one ends the piece and starts a new one with
// itself, so a line that wraps across the map is not drawn straight across it.
void push_projected_line_point(std::vector<ProjectedLineOverlay>& overlays, std::vector<ProjectedPoint>& piece,
                               const ProjectionProjector& projector,
                               const std::optional<GeographicBounds>& geographic_clip, const FrameExtent& line_frame,
                               Rgba color, std::uint32_t width, LineRole role, double jump_limit, double longitude,
                               double latitude) {
  if (geographic_clip && !geographic_clip->contains(latitude, longitude)) {
    close_piece(overlays, piece, color, width, role);
    return;
  }
  const ProjectedXY p = projector.project(latitude, longitude);
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !inside(line_frame, p.x, p.y)) {
    close_piece(overlays, piece, color, width, role);
    return;
  }
  if (!piece.empty()) {
    const double dx = p.x - piece.back().first;
    const double dy = p.y - piece.back().second;
    if (std::hypot(dx, dy) > jump_limit) close_piece(overlays, piece, color, width, role);
  }
  piece.emplace_back(p.x, p.y);
}

namespace basemap_detail {

// For example, d_lon 3.1 and d_lat 1 with step 0.65 give span 3.1, ceil(4.77) = 5 points, well
// under the cap of ceil(180 / 0.65) = 277. A zero span still gives one point, the end vertex.
std::size_t segment_steps(double d_lon, double d_lat, double step_deg, double max_span_deg) noexcept {
  const double span = std::max(std::fabs(d_lon), std::fabs(d_lat));
  const double cap = std::ceil(max_span_deg / step_deg);
  const double n = std::min(std::ceil(span / step_deg), cap);
  return n >= 1.0 ? static_cast<std::size_t>(n) : 1;  // NaN spans give 1
}

// For example, lon0 170 and lon1 -170 give a raw difference of -340, taken the short way as +20.
double short_way_difference(double lon0, double lon1) noexcept {
  return velmora_core::step_longitude_difference(wrap_longitude(lon1) - wrap_longitude(lon0));
}

}  // namespace basemap_detail

// Visits the n densified points after the start vertex, the last being the end vertex itself.
// Callers visit the first vertex of a line or ring themselves. For example, 10 to 12 degrees
// longitude at step 0.65 visits 10.5, 11, 11.5 and 12.
template <class Visit>
static void densify_segment(double lon0, double lat0, double lon1, double lat1, double step_deg, Visit&& visit) {
  if (!std::isfinite(lon0) || !std::isfinite(lat0) || !std::isfinite(lon1) || !std::isfinite(lat1)) {
    visit(kNaN, kNaN);  // n = 1 and the interpolated point is not finite
    return;
  }
  const double d = basemap_detail::short_way_difference(lon0, lon1);
  const double d_lat = lat1 - lat0;
  const std::size_t n = basemap_detail::segment_steps(d, d_lat, step_deg, 180.0);
  const double w0 = wrap_longitude(lon0);
  for (std::size_t k = 1; k <= n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    visit(wrap_longitude(w0 + t * d), lat0 + t * d_lat);
  }
}

// Visits the first vertex, then each segment's densified points. The final close flushes the last
// piece, which is kept if it has two or more points.
void project_basemap_line(const BasemapProjectionContext& context, std::span<const LonLat> line, Rgba color,
                          std::uint32_t width, LineRole role, std::vector<ProjectedLineOverlay>& overlays) {
  if (line.empty()) return;
  std::vector<ProjectedPoint> piece;
  auto push = [&](double lon, double lat) {
    push_projected_line_point(overlays, piece, context.projector, context.geographic_clip, context.line_frame, color,
                              width, role, context.jump_limit, lon, lat);
  };
  push(line[0].lon, line[0].lat);
  for (std::size_t i = 1; i < line.size(); ++i) {
    densify_segment(line[i - 1].lon, line[i - 1].lat, line[i].lon, line[i].lat, context.line_step_deg, push);
  }
  close_piece(overlays, piece, color, width, role);
}

void project_graticule(const BasemapProjectionContext& context, BasemapScope scope,
                       std::vector<ProjectedLineOverlay>& overlays) {
  // The Conus scope draws no graticule.
  if (scope == BasemapScope::Conus) return;
  // Every scope other than Conus and Broad uses the Global spec.
  const GraticuleSpec& spec = scope == BasemapScope::Broad ? kBroadGraticule : kGlobalGraticule;
  std::vector<ProjectedPoint> piece;
  auto push = [&](double lon, double lat) {
    push_projected_line_point(overlays, piece, context.projector, context.geographic_clip, context.line_frame,
                              spec.color, 1, LineRole::Generic, context.jump_limit, lon, lat);
  };
  // Sample positions are computed as start + k * step so that no rounding accumulates.
  for (std::size_t p = 0; p < spec.parallel_count; ++p) {
    // Each parallel runs from -180 to 180 inclusive; at Broad's 1-degree step that is 361 samples.
    for (std::size_t k = 0;; ++k) {
      const double lon = -180.0 + static_cast<double>(k) * spec.step_deg;
      if (lon > 180.0) break;
      push(lon, spec.parallels[p]);
    }
    // Closing after each parallel and meridian keeps one grid line from joining the next.
    close_piece(overlays, piece, spec.color, 1, LineRole::Generic);
  }
  for (std::size_t m = 0;; ++m) {
    const double lon = -180.0 + static_cast<double>(m) * spec.meridian_spacing_deg;
    if (lon > 180.0) break;
    // Meridians span latitudes -80 to 80, leaving out the poles; Global's 2-degree step gives 81
    // samples.
    for (std::size_t k = 0;; ++k) {
      const double lat = -80.0 + static_cast<double>(k) * spec.step_deg;
      if (lat > 80.0) break;
      push(lon, lat);
    }
    close_piece(overlays, piece, spec.color, 1, LineRole::Generic);
  }
}

namespace {

// A ring is kept if any of its vertices lies inside the clip; with no clip, every ring passes.
bool ring_in_clip(const std::optional<GeographicBounds>& clip, std::span<const LonLat> ring) {
  if (!clip) return true;
  return std::any_of(ring.begin(), ring.end(), [&](const LonLat& p) { return clip->contains(p.lat, p.lon); });
}

// Bounding-box test only. A ring whose points all failed to project is empty and never overlaps.
bool overlaps(const FrameExtent& frame, const std::vector<ProjectedPoint>& ring) {
  if (ring.empty()) return false;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double x_min = kInf;
  double x_max = -kInf;
  double y_min = kInf;
  double y_max = -kInf;
  for (const auto& [x, y] : ring) {
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  }
  return x_max >= frame.x_min && x_min <= frame.x_max && y_max >= frame.y_min && y_min <= frame.y_max;
}

// The ring as one piece: every densified point that projects to finite x and y, in order.
std::vector<ProjectedPoint> project_whole_ring(const BasemapProjectionContext& context, std::span<const LonLat> ring) {
  std::vector<ProjectedPoint> out;
  auto keep = [&](double lon, double lat) {
    const ProjectedXY p = context.projector.project(lat, lon);
    if (std::isfinite(p.x) && std::isfinite(p.y)) out.emplace_back(p.x, p.y);
  };
  // Non-finite projections are dropped rather than splitting the ring, so the fill joins its
  // neighbours directly. The caller has already rejected empty rings, so `ring[0]` exists.
  keep(ring[0].lon, ring[0].lat);
  for (std::size_t i = 1; i < ring.size(); ++i) {
    densify_segment(ring[i - 1].lon, ring[i - 1].lat, ring[i].lon, ring[i].lat, context.polygon_step_deg, keep);
  }
  return out;
}

}  // namespace

// Returns the ring's pieces that may touch the polygon frame. There can be none, one whole ring,
// or several seam pieces, each to be filled together under even-odd.
std::vector<std::vector<ProjectedPoint>> project_basemap_ring(const BasemapProjectionContext& context,
                                                              std::span<const LonLat> ring) {
  std::vector<std::vector<ProjectedPoint>> kept;
  if (ring.empty() || !ring_in_clip(context.geographic_clip, ring)) return kept;

  std::vector<std::vector<ProjectedPoint>> pieces;
  std::optional<std::vector<std::vector<ProjectedPoint>>> split;
  // The seam cut is tried only when the context asks for it. It yields nothing for projections
  // without a seam, rings with fewer than three finite vertices, rings that stay on one side, or
  // lifts spanning too many strips. Those rings are projected whole.
  if (context.split_rings_at_seam) {
    split = basemap_detail::split_ring_at_seam(context.projector, ring, context.polygon_step_deg);
  }
  if (split) {
    pieces = std::move(*split);
  } else {
    pieces.push_back(project_whole_ring(context, ring));
  }
  for (auto& piece : pieces) {
    if (overlaps(context.polygon_frame, piece)) kept.push_back(std::move(piece));
  }
  return kept;
}

namespace {

// Runs project(i, out_i) for i in [0, n) on the pool, blocks of lines at a time, and appends
// every out_i to `out` in index order: the result is the serial one for any thread count.
template <class T, class Project>
void project_in_order(std::size_t n, std::vector<T>& out, Project&& project) {
  // Lines per task. For example, n = 130 gives three blocks of 64, 64 and 2.
  constexpr std::size_t kBlock = 64;
  std::vector<std::vector<T>> blocks((n + kBlock - 1) / kBlock);
  // Isolation keeps this thread, while it waits for the loop, from picking up unrelated tasks
  // outside it.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
      const std::size_t end = std::min(n, (b + 1) * kBlock);
      for (std::size_t i = b * kBlock; i < end; ++i) project(i, blocks[b]);
    });
  });
  // Counts what `out` already holds, so the single reserve covers the appended blocks too.
  std::size_t total = out.size();
  for (const auto& block : blocks) total += block.size();
  out.reserve(total);
  for (auto& block : blocks) std::move(block.begin(), block.end(), std::back_inserter(out));
}

}  // namespace

// Layers are handled in order and each layer's lines in index order, so overlay order matches the
// input's order.
void project_basemap_line_layers(const BasemapProjectionContext& context, std::span<const StyledLonLatLayer> layers,
                                 std::vector<ProjectedLineOverlay>& overlays) {
  for (const StyledLonLatLayer& layer : layers) {
    project_in_order(layer.lines.size(), overlays, [&](std::size_t i, std::vector<ProjectedLineOverlay>& out) {
      project_basemap_line(context, layer.lines[i], layer.color, layer.width, layer.role, out);
    });
  }
}

void project_basemap_polygon_layers(const BasemapProjectionContext& context,
                                    std::span<const StyledLonLatPolygonLayer> layers,
                                    std::vector<ProjectedPolygonFill>& fills) {
  for (const StyledLonLatPolygonLayer& layer : layers) {
    // One fill per layer gathers all of its kept ring pieces; a layer with no kept pieces adds no
    // fill.
    ProjectedPolygonFill fill{{}, layer.color, layer.role};
    project_in_order(layer.rings.size(), fill.rings, [&](std::size_t i, std::vector<std::vector<ProjectedPoint>>& out) {
      for (auto& piece : project_basemap_ring(context, layer.rings[i])) out.push_back(std::move(piece));
    });
    if (!fill.rings.empty()) fills.push_back(std::move(fill));
  }
}

}  // namespace velmora_render
