// Cutting basemap polygon rings at a projection's seam.
//
// Every projection here but polar stereographic has a seam: the meridian opposite its central
// meridian, where the relative longitude u = wrap(lon - central meridian) jumps from +180 to
// -180 (and u = -180 itself projects onto the +180 side). A ring projected point by point
// across that meridian joins its two sides with edges running right across the map, and the
// fill of such a ring is smeared over the whole frame. World data meets the seam all the time:
// Natural Earth cuts its shapes at the 180th meridian (vertices at exactly -180 and a few
// ulps past +180), which is the seam of every map centred on 0, and a map centred elsewhere
// has its seam through continents and the ocean.
//
// The cut works in the plane of (u, latitude):
//  1. Lift the ring: u starts at the first vertex's relative longitude and follows each edge
//     the short way round (as the densification does), so it runs on past +-180 instead of
//     jumping. The ring stays on one side when every u lies in (-180, 180] and the lift closes
//     (winding 0); it is then projected whole, exactly as before.
//  2. A ring whose lift does not close winds around a pole (Antarctica, whose edge along the
//     south pole has no length in longitude). It is closed along that pole: up or down to
//     latitude +-90 at its end, across to its start, and back. Which pole: shapefile rings
//     keep the filled side on their right, so a ring running east (winding > 0) fills towards
//     the south pole and one running west towards the north pole.
//  3. Clip the lifted polygon to each strip -180 + 360k <= u <= 180 + 360k it touches
//     (Sutherland-Hodgman on the two strip edges) and move each clipped piece back by -360k.
//     Pieces without area (slivers along a strip edge) are dropped.
//  4. Densify each piece's edges, its closing edge included, with the polygon step (straight
//     in (u, latitude), which is what the densification does for edges that do not cross),
//     keep u at least 1e-9 degrees inside the seam so each side projects onto its own side,
//     and project.
// Filled together under the even-odd rule the pieces cover the ring's area on each side of the
// seam, and nothing else.

#include "basemap_ring_seam.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace velmora_render::basemap_detail {

namespace {

// How far inside the seam the cut edges are kept, degrees.
constexpr double kSeamInsetDeg = 1e-9;
// Pieces with less area than this (square degrees) are slivers of the clipping.
constexpr double kMinPieceArea = 1e-12;
// A ring lifted across more strips than this is damaged data: it is projected whole.
constexpr std::int64_t kMaxStrips = 64;

using UvPoint = std::pair<double, double>;  // (u, latitude)

double relative_difference(double r0, double r1) noexcept { return velmora_core::step_longitude_difference(r1 - r0); }

// Sutherland-Hodgman against one vertical edge: keeps u >= edge (keep_above) or u <= edge.
std::vector<UvPoint> clip_against(const std::vector<UvPoint>& in, double edge, bool keep_above) {
  std::vector<UvPoint> out;
  if (in.empty()) return out;
  auto is_in = [&](const UvPoint& p) { return keep_above ? p.first >= edge : p.first <= edge; };
  UvPoint prev = in.back();
  bool prev_in = is_in(prev);
  for (const UvPoint& cur : in) {
    const bool cur_in = is_in(cur);
    if (cur_in != prev_in) {
      const double t = (edge - prev.first) / (cur.first - prev.first);
      out.emplace_back(edge, prev.second + t * (cur.second - prev.second));
    }
    if (cur_in) out.push_back(cur);
    prev = cur;
    prev_in = cur_in;
  }
  return out;
}

double shoelace_area(const std::vector<UvPoint>& ring) noexcept {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const UvPoint& a = ring[i];
    const UvPoint& b = ring[(i + 1) % ring.size()];
    twice += a.first * b.second - b.first * a.second;
  }
  return std::fabs(twice) / 2.0;
}

}  // namespace

std::optional<double> seam_central_meridian(const ProjectionProjector& projector) noexcept {
  struct Visitor {
    std::optional<double> operator()(const ProjectionProjector::PlateCarree& p) const { return p.central_meridian; }
    std::optional<double> operator()(const ProjectionProjector::Robinson& p) const { return p.central_meridian; }
    std::optional<double> operator()(const ProjectionProjector::AlbersEqualArea& p) const { return p.central_meridian; }
    std::optional<double> operator()(const LambertConformal& p) const { return p.central_meridian; }
    std::optional<double> operator()(const ProjectionProjector::PolarStereographic&) const { return std::nullopt; }
    std::optional<double> operator()(const ProjectionProjector::Mercator& p) const { return p.central_meridian; }
  };
  const std::optional<double> cm = std::visit(Visitor{}, projector.value());
  if (!cm || !std::isfinite(*cm)) return std::nullopt;
  return cm;
}

std::optional<std::vector<std::vector<ProjectedPoint>>> split_ring_at_seam(const ProjectionProjector& projector,
                                                                           std::span<const LonLat> ring,
                                                                           double step_deg) {
  const std::optional<double> cm = seam_central_meridian(projector);
  if (!cm) return std::nullopt;

  // 1. Lift the finite vertices: first only to see whether the ring meets the seam (most rings
  // do not, and are left to the caller without allocating anything), then to keep them.
  auto lift = [&](auto&& visit) {
    std::size_t count = 0;
    double prev_r = 0.0;
    double first_r = 0.0;
    double u = 0.0;
    for (const LonLat& point : ring) {
      if (!std::isfinite(point.lon) || !std::isfinite(point.lat)) continue;
      const double r = wrap_longitude(point.lon - *cm);
      u = count == 0 ? r : u + relative_difference(prev_r, r);
      if (count == 0) first_r = r;
      prev_r = r;
      ++count;
      visit(u, point.lat);
    }
    // The lifted position the closing edge returns to.
    return std::pair<std::size_t, double>{count, count == 0 ? 0.0 : u + relative_difference(prev_r, first_r)};
  };
  bool crosses = false;
  double start_u = 0.0;
  bool have_start = false;
  const auto [count, end_u] = lift([&](double u, double) {
    if (!have_start) {
      start_u = u;
      have_start = true;
    }
    if (u > 180.0 || u <= -180.0) crosses = true;
  });
  if (count < 3) return std::nullopt;
  const double winding = std::round((end_u - start_u) / 360.0);
  if (!crosses && winding == 0.0) return std::nullopt;

  std::vector<UvPoint> lifted;
  lifted.reserve(count + 3);
  lift([&](double u, double lat) { lifted.emplace_back(u, lat); });

  // 2. Close a ring that winds around a pole along that pole.
  if (winding != 0.0) {
    const double pole = winding > 0.0 ? -90.0 : 90.0;
    const double start_lat = lifted.front().second;
    if (lifted.back() != UvPoint{end_u, start_lat}) lifted.emplace_back(end_u, start_lat);
    lifted.emplace_back(end_u, pole);
    lifted.emplace_back(start_u, pole);
  }

  // 3. Clip to each strip the lifted polygon touches and move the pieces back.
  double u_min = lifted.front().first;
  double u_max = u_min;
  for (const auto& p : lifted) {
    u_min = std::min(u_min, p.first);
    u_max = std::max(u_max, p.first);
  }
  const double k_lo = std::floor((u_min + 180.0) / 360.0);
  const double k_hi = std::ceil((u_max - 180.0) / 360.0);
  if (!(k_hi - k_lo < static_cast<double>(kMaxStrips))) return std::nullopt;

  std::vector<std::vector<ProjectedPoint>> pieces;
  for (double k = k_lo; k <= k_hi; k += 1.0) {
    const double shift = 360.0 * k;
    std::vector<UvPoint> piece = clip_against(clip_against(lifted, -180.0 + shift, true), 180.0 + shift, false);
    if (piece.size() < 3) continue;
    for (auto& p : piece) p.first -= shift;
    if (!(shoelace_area(piece) > kMinPieceArea)) continue;

    // 4. Densify the closed piece and project it.
    std::vector<ProjectedPoint> out;
    auto keep = [&](double u, double lat) {
      const double inset = std::clamp(u, -180.0 + kSeamInsetDeg, 180.0 - kSeamInsetDeg);
      const ProjectedXY xy = projector.project(lat, *cm + inset);
      if (std::isfinite(xy.x) && std::isfinite(xy.y)) out.emplace_back(xy.x, xy.y);
    };
    keep(piece[0].first, piece[0].second);
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const UvPoint& a = piece[i];
      const UvPoint& b = piece[(i + 1) % piece.size()];
      const std::size_t n = segment_steps(b.first - a.first, b.second - a.second, step_deg, 360.0);
      const std::size_t last = i + 1 == piece.size() ? n - 1 : n;  // the closing edge ends at the start
      for (std::size_t s = 1; s <= last; ++s) {
        const double t = static_cast<double>(s) / static_cast<double>(n);
        keep(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
      }
    }
    pieces.push_back(std::move(out));
  }
  return pieces;
}

}  // namespace velmora_render::basemap_detail
