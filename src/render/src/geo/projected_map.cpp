// The projected map of a domain: projector, projected grid, frame and projected basemap.
//
// Framing: the extent of the finite projected grid points (only those inside the geographic
// box when one is given; the box's own outline, and for wide boxes its inside, sampled and
// projected then replaces it), padded by the pad fraction, then grown in x or y to the target
// aspect. The frame is never shrunk.

#include "velmora_render/geo/projected_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "geo/projected_map_store.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/geo/projected_map_cache.hpp"

#include "velmora_core/enum_rows.hpp"

namespace velmora_render {

namespace {

// Pairs each error with its message. The static asserts below hold the rows to the enum's order
// and count, so to_string can index the table by the enum's integer value.
struct ErrorText {
  ProjectedMapError error;
  std::string_view text;
};
// Two texts are shared projection constants. resolved_projector compares the projector's error
// text with kProjectionNeedsFiniteLongitude to pick NeedsFiniteLongitude, so that constant and its
// row must stay the same string.
constexpr std::array<ErrorText, kProjectedMapErrorCount> kErrorTexts = {{
    {ProjectedMapError::LengthMismatch, "lat/lon arrays must have the same length"},
    {ProjectedMapError::EmptyArrays, "lat/lon arrays must not be empty"},
    {ProjectedMapError::NoFinitePoint, "projected map builder requires at least one finite lat/lon point"},
    {ProjectedMapError::NeedsFiniteLongitude, kProjectionNeedsFiniteLongitude},
    {ProjectedMapError::UnsupportedTemplate, kProjectionTemplateUnsupported},
    {ProjectedMapError::BoundsOutsideGrid, "requested geographic bounds crop does not intersect the model grid"},
    {ProjectedMapError::NoFiniteExtent, "projected extent produced no finite coordinates"},
}};
static_assert(velmora_core::rows_follow_enum(kErrorTexts, &ErrorText::error),
              "kErrorTexts must follow ProjectedMapError");
// Ties the table size to the last enumerator. An error added after NoFiniteExtent fails the build
// until this line and the table both account for it.
static_assert(static_cast<std::size_t>(ProjectedMapError::NoFiniteExtent) + 1 == kProjectedMapErrorCount);

// A growing extent of finite points.
struct ExtentAccumulator {
  // The bounds start at +inf and -inf, so the first finite add sets all four. Only `any` tells
  // whether that happened, because an untouched accumulator has an inverted extent of infinities.
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double y_max = -std::numeric_limits<double>::infinity();
  bool any = false;

  // A point with a non-finite coordinate is dropped, so a NaN or infinite projection never widens
  // the extent or sets `any`.
  void add(double x, double y) noexcept {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
    any = true;
  }
  // Meaningful only when `any` is true; otherwise it is {inf, -inf, inf, -inf}.
  FrameExtent extent() const noexcept { return {x_min, x_max, y_min, y_max}; }
};

// The box's extent from its outline (and, for a wide or tall box, its inside) sampled and
// projected.
ExtentAccumulator sample_box(const ProjectionProjector& projector, const GeographicBounds& box) {
  // start and end run eastward from west. A box crossing the antimeridian (east below west after
  // wrapping) gets 360 added to its east, and a global box spans one full turn. Example: west 170,
  // east -170 gives end 190 and width 20.
  const double w = wrap_longitude(box.west);
  const double e = wrap_longitude(box.east);
  const bool global = box.is_global();
  const double start = w;
  const double end = global ? w + 360.0 : (e < w ? e + 360.0 : e);
  const double width = end - start;
  // Boxes at least 300 degrees wide get 180 steps per edge instead of 96.
  const int steps = box.wrapped_width() >= 300.0 ? 180 : 96;
  ExtentAccumulator acc;
  auto add = [&](double lat, double lon) {
    const ProjectedXY p = projector.project(lat, lon);
    acc.add(p.x, p.y);
  };
  // North and south edges: steps+1 longitudes from west to east inclusive, each rewrapped before
  // projecting.
  for (int k = 0; k <= steps; ++k) {
    const double lon = wrap_longitude(start + static_cast<double>(k) / steps * width);
    add(box.south, lon);
    add(box.north, lon);
  }
  // West and east edges at steps+1 latitudes. Here the box's west and east are passed as given,
  // not wrapped.
  for (int k = 0; k <= steps; ++k) {
    const double lat = box.south + static_cast<double>(k) / steps * (box.north - box.south);
    add(lat, box.west);
    add(lat, box.east);
  }
  // Boxes spanning at least 120 degrees of latitude or 300 of longitude also project an inside
  // grid of 73 latitudes by 181 longitudes, whatever the edge step count.
  if (std::fabs(box.north - box.south) >= 120.0 || width >= 300.0) {
    for (int j = 0; j <= 72; ++j) {
      const double lat = box.south + static_cast<double>(j) / 72.0 * (box.north - box.south);
      for (int k = 0; k <= 180; ++k) add(lat, wrap_longitude(start + static_cast<double>(k) / 180.0 * width));
    }
  }
  // `any` may be false if no sample projected finitely; project_domain checks the extent's bounds
  // for finiteness rather than `any`.
  return acc;
}

// Length is checked before emptiness, so one empty and one non-empty array report LengthMismatch,
// and only two empty arrays report EmptyArrays.
tl::expected<void, ProjectedMapError> check_arrays(std::span<const float> latitudes,
                                                   std::span<const float> longitudes) {
  if (latitudes.size() != longitudes.size()) return tl::unexpected(ProjectedMapError::LengthMismatch);
  if (latitudes.empty()) return tl::unexpected(ProjectedMapError::EmptyArrays);
  return {};
}

}  // namespace

// A value outside the table gives an empty view instead of reading past the array.
std::string_view to_string(ProjectedMapError error) noexcept {
  const auto i = static_cast<std::size_t>(error);
  return i < kErrorTexts.size() ? kErrorTexts[i].text : std::string_view{};
}

// Only plate carree extents are handled. The result is the extent clamped to y in [-90, 90] when
// it reaches past a pole; otherwise it is nullopt. Example: y from -100 to 95 gives a window of
// -90 to 90.
std::optional<FrameExtent> frame_globe_window(const ProjectionProjector& projector,
                                              const FrameExtent& extent) noexcept {
  if (projector.kind() != ProjectionKind::PlateCarree) return std::nullopt;
  // A plate carree y is the latitude in degrees.
  constexpr double kPole = 90.0;
  // The negated test also returns nullopt when a y bound is NaN.
  if (!(extent.y_min < -kPole || extent.y_max > kPole)) return std::nullopt;
  FrameExtent window = extent;
  window.y_min = std::max(extent.y_min, -kPole);
  window.y_max = std::min(extent.y_max, kPole);
  // An extent lying wholly beyond one pole, for example y from 95 to 100, clamps to 95..90 and is
  // rejected here.
  if (!(window.y_min < window.y_max)) return std::nullopt;
  return window;
}

ProjectedDomain ProjectedMap::domain() const { return ProjectedDomain{projector, x, y, extent}; }

tl::expected<ProjectionProjector, ProjectedMapError> resolved_projector(std::span<const float> latitudes,
                                                                        std::span<const float> longitudes,
                                                                        const ProjectedMapOptions& options) {
  // An explicit projection in the options wins. Otherwise one is inferred from the grid, and a
  // failed inference is reported as NoFinitePoint.
  std::optional<ProjectionSpec> spec = options.projection;
  if (!spec) spec = ProjectionSpec::infer_from_latlon_grid(latitudes, longitudes);
  if (!spec) return tl::unexpected(ProjectedMapError::NoFinitePoint);

  std::optional<double> central_longitude;
  // Only a plate carree projection with a box gets a central longitude, taken from the box's west
  // and east. Every other case passes nullopt.
  if (spec->kind() == ProjectionKind::PlateCarree && options.bounds) {
    central_longitude = box_center_longitude(options.bounds->west, options.bounds->east);
  }
  auto projector = spec->build_projector(options.reference_latitude, central_longitude, latitudes, longitudes);
  // The error is mapped by its message text. Any failure other than the needs-finite-longitude
  // message becomes UnsupportedTemplate.
  if (!projector) {
    return tl::unexpected(projector.error() == kProjectionNeedsFiniteLongitude
                              ? ProjectedMapError::NeedsFiniteLongitude
                              : ProjectedMapError::UnsupportedTemplate);
  }
  return *projector;
}

tl::expected<ProjectedDomain, ProjectedMapError> project_domain(std::span<const float> latitudes,
                                                                std::span<const float> longitudes,
                                                                const ProjectionProjector& projector,
                                                                double pad_fraction, double target_aspect,
                                                                const std::optional<GeographicBounds>& bounds) {
  // The shorter length is used. Callers coming through build_projected_domain have already checked
  // that the lengths are equal.
  const std::size_t count = std::min(latitudes.size(), longitudes.size());
  // Every point gets an x and y slot, even when its projection is not finite. Only the extents
  // skip non-finite results.
  ProjectedDomain domain{projector, std::vector<double>(count), std::vector<double>(count), {}};
  // Blocks of points on the pool, each with its own extent; the extents are joined in block
  // order (minima and maxima of finite values: the same for any thread count).
  constexpr std::size_t kBlock = 16384;
  // The block count rounds up. For example, 40000 points give 3 blocks holding 16384, 16384 and
  // 7232 points.
  std::vector<ExtentAccumulator> blocks((count + kBlock - 1) / kBlock);
  std::vector<ExtentAccumulator> whole_blocks(blocks.size());  // every point's
  // Each block writes only its own two accumulators and its own slice of x and y, so the workers
  // share no writes.
  velmora_core::numeric::parallel_rows(blocks.size(), 1, [&](std::size_t b0, std::size_t b1) {
    for (std::size_t b = b0; b < b1; ++b) {
      ExtentAccumulator& acc = blocks[b];
      ExtentAccumulator& whole = whole_blocks[b];
      const std::size_t end = std::min(count, (b + 1) * kBlock);
      for (std::size_t i = b * kBlock; i < end; ++i) {
        const double lat = latitudes[i];
        const double lon = longitudes[i];
        const ProjectedXY p = projector.project(lat, lon);
        domain.x[i] = p.x;
        domain.y[i] = p.y;
        // The box test uses the input latitude and longitude, not the projected point. Without a
        // box, every finite point is selected.
        if (!bounds || bounds->contains(lat, lon)) acc.add(p.x, p.y);
        whole.add(p.x, p.y);
      }
    }
  });
  // Each block is joined by adding its two corners as points. A block with `any` set has finite
  // corners, so the join equals the extent of all selected points.
  ExtentAccumulator selected;
  for (const ExtentAccumulator& b : blocks) {
    if (!b.any) continue;
    selected.add(b.x_min, b.y_min);
    selected.add(b.x_max, b.y_max);
  }

  FrameExtent extent;
  // Without a box, the frame is the extent of every finite projected point, and a grid with none
  // fails with NoFiniteExtent.
  if (!bounds) {
    if (!selected.any) return tl::unexpected(ProjectedMapError::NoFiniteExtent);
    extent = selected.extent();
  } else {
    // The box frames the map. A box between the grid's points (none inside it, but within the
    // extent of all of them) is framed alike, and the cells across it reach the frame.
    const ExtentAccumulator box = sample_box(projector, *bounds);
    const FrameExtent b = box.extent();
    // False when no box sample projected finitely, which leaves infinities in b.
    const bool box_finite =
        std::isfinite(b.x_min) && std::isfinite(b.x_max) && std::isfinite(b.y_min) && std::isfinite(b.y_max);
    // A non-finite box, or a grid with no finite point at all, also ends as BoundsOutsideGrid
    // here.
    if (!selected.any) {
      ExtentAccumulator all;
      for (const ExtentAccumulator& w : whole_blocks) {
        if (!w.any) continue;
        all.add(w.x_min, w.y_min);
        all.add(w.x_max, w.y_max);
      }
      const bool within = box_finite && all.any && b.x_min >= all.x_min && b.x_max <= all.x_max &&
                          b.y_min >= all.y_min && b.y_max <= all.y_max;
      if (!within) return tl::unexpected(ProjectedMapError::BoundsOutsideGrid);
    }
    // When the box is not finite, reaching this line means selected points exist, so the fallback
    // is never the empty inverted extent.
    extent = box_finite ? b : selected.extent();
  }

  // Pad, then fit the aspect by growing the short side.
  const double p = pad_fraction > 0.0 ? pad_fraction : 0.0;  // NaN counts as 0
  const double dx = (extent.x_max - extent.x_min) * p / 2.0;
  const double dy = (extent.y_max - extent.y_min) * p / 2.0;
  extent = {extent.x_min - dx, extent.x_max + dx, extent.y_min - dy, extent.y_max + dy};

  // A zero or negative aspect is also floored to 1e-6.
  const double a = target_aspect > 1e-6 ? target_aspect : 1e-6;  // NaN gives 1e-6
  const double w = extent.x_max - extent.x_min;
  const double h = extent.y_max - extent.y_min;
  // Height is floored at 1e-12, so a zero-height extent with any width counts as wider than the
  // target. Example: w=300, h=100, a=1.5 gives 3 > 1.5, so y grows by (200-100)/2 = 50 on each
  // side, making 300 by 200.
  if (w / std::max(h, 1e-12) > a) {
    const double grow = (w / a - h) / 2.0;
    extent.y_min -= grow;
    extent.y_max += grow;
  } else {
    // Example: w=100, h=100, a=2 grows x by (200-100)/2 = 50 on each side, making 200 by 100. A
    // single-point extent (w=h=0) grows by 0 and stays zero-sized.
    const double grow = (a * h - w) / 2.0;
    extent.x_min -= grow;
    extent.x_max += grow;
  }
  domain.extent = extent;
  return domain;
}

tl::expected<ProjectedDomain, ProjectedMapError> build_projected_domain(std::span<const float> latitudes,
                                                                        std::span<const float> longitudes,
                                                                        const ProjectedMapOptions& options) {
  // Validation, projector resolution and framing run in that order. The first error is passed on
  // unchanged.
  if (auto ok = check_arrays(latitudes, longitudes); !ok) return tl::unexpected(ok.error());
  auto projector = resolved_projector(latitudes, longitudes, options);
  if (!projector) return tl::unexpected(projector.error());
  return project_domain(latitudes, longitudes, *projector, options.frame_pad_fraction, options.target_aspect,
                        options.bounds);
}

namespace {

// Moves x and y out of the domain, leaving it hollow. The map's overlay lists start empty, to be
// filled by project_basemap.
ProjectedMap map_of(ProjectedDomain&& domain) {
  ProjectedMap map;
  map.projector = domain.projector;
  map.x = std::move(domain.x);
  map.y = std::move(domain.y);
  map.extent = domain.extent;
  return map;
}

// The graticule (when enabled and the scope is not Conus), then the line layers, then the
// polygon layers, projected into the map's frame.
void project_basemap(ProjectedMap& map, const ProjectedMapOptions& options, const BasemapLayers& basemap) {
  // The context takes the map's finished extent, so the basemap can only be projected after
  // framing.
  const BasemapProjectionContext context =
      BasemapProjectionContext::make(map.projector, map.extent, options.bounds, options.basemap_scope,
                                     options.line_margin_fraction, options.polygon_margin_fraction);
  // This graticule condition is repeated in cached_map's identity; the two must stay in step.
  if (options.basemap_scope != BasemapScope::Conus && basemap_graticule_enabled()) {
    project_graticule(context, options.basemap_scope, map.line_overlays);
  }
  project_basemap_line_layers(context, basemap.lines, map.line_overlays);
  project_basemap_polygon_layers(context, basemap.polygons, map.polygon_fills);
}

}  // namespace

namespace {

tl::expected<ProjectedMap, ProjectedMapError> build_uncached(std::span<const float> latitudes,
                                                             std::span<const float> longitudes,
                                                             const ProjectedMapOptions& options,
                                                             const BasemapLayers* basemap) {
  auto domain = build_projected_domain(latitudes, longitudes, options);
  if (!domain) return tl::unexpected(domain.error());
  ProjectedMap map = map_of(std::move(*domain));
  // Without a basemap style there is no basemap at all, even when a caller's layers are passed.
  if (!options.basemap_style) return map;
  if (basemap != nullptr) {
    project_basemap(map, options, *basemap);
    return map;
  }
  // The process-wide sets are read only once the grid has been framed.
  const BasemapStyle style = *options.basemap_style;
  BasemapLayers layers;
  // A scope outside the three cases leaves the layers empty, so only the graticule, if enabled, is
  // projected.
  switch (options.basemap_scope) {
    case BasemapScope::Conus:
      layers = {load_styled_conus_features_for(style), load_styled_conus_polygons_for(style)};
      break;
    case BasemapScope::Broad:
      layers = {load_styled_broad_features_for(style), load_styled_broad_polygons_for(style)};
      break;
    case BasemapScope::Global:
      layers = {load_styled_global_features_for(style), load_styled_global_polygons_for(style)};
      break;
  }
  project_basemap(map, options, layers);
  return map;
}

// The map from the cache, or built and then cached.
tl::expected<ProjectedMap, ProjectedMapError> cached_map(std::span<const float> latitudes,
                                                         std::span<const float> longitudes,
                                                         const ProjectedMapOptions& options,
                                                         const BasemapLayers* basemap) {
  namespace cache = projected_map_store;
  // Requests that differ only in whether a graticule is drawn get different identities, so they
  // never share an entry.
  const bool graticule =
      options.basemap_style && options.basemap_scope != BasemapScope::Conus && basemap_graticule_enabled();
  // Without a style the identity stays default, so no-basemap requests match each other by options
  // and coordinates alone.
  cache::BasemapIdentity identity;
  if (options.basemap_style) {
    identity =
        basemap != nullptr ? cache::identity_of(*basemap, graticule) : cache::identity_of_process_sets(graticule);
  }
  // A hit is copied out of the shared cached map into the returned value.
  if (auto hit = cache::find(latitudes, longitudes, options, identity)) return *hit;
  auto built = build_uncached(latitudes, longitudes, options, basemap);
  // Errors are not cached, so failing inputs are rebuilt on every call.
  if (!built) return built;
  // A map too large to keep is handed back as built (the store would only copy it back out).
  if (cache::footprint(*built, latitudes.size()) > kProjectedMapCacheBytes) return built;
  // insert may hand back an entry another thread stored first for the same inputs. Either way, the
  // map is copied out of the shared pointer.
  return *cache::insert(latitudes, longitudes, options, identity, std::move(*built));
}

}  // namespace

ProjectedMapCacheUsage projected_map_cache_usage() { return projected_map_store::usage(); }

// Maps already returned are copies, so clearing the cache leaves them unaffected.
void clear_projected_map_cache() { projected_map_store::clear(); }

tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_basemap(std::span<const float> latitudes,
                                                                               std::span<const float> longitudes,
                                                                               const ProjectedMapOptions& options,
                                                                               const BasemapLayers& basemap) {
  // This variant skips the cache entirely. Array checks happen inside build_projected_domain.
  return build_uncached(latitudes, longitudes, options, &basemap);
}

tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_kept_basemap(std::span<const float> latitudes,
                                                                                    std::span<const float> longitudes,
                                                                                    const ProjectedMapOptions& options,
                                                                                    const BasemapLayers& basemap) {
  // Arrays are checked before the cache, so invalid input is never looked up or stored. A later
  // hit relies on the caller's lists keeping the same contents at the same addresses.
  if (auto ok = check_arrays(latitudes, longitudes); !ok) return tl::unexpected(ok.error());
  return cached_map(latitudes, longitudes, options, &basemap);
}

tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_options(std::span<const float> latitudes,
                                                                               std::span<const float> longitudes,
                                                                               const ProjectedMapOptions& options) {
  if (auto ok = check_arrays(latitudes, longitudes); !ok) return tl::unexpected(ok.error());
  return cached_map(latitudes, longitudes, options, nullptr);
}

}  // namespace velmora_render
