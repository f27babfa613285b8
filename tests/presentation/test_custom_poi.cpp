// Custom points of interest: the bounds filter (also across the antimeridian) and its order,
// short labels, the marker and arrow geometry at a known scale (u = 2000), the cluster outline
// and star, and the overlay placed with the map's own projector.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velmora_presentation/custom_poi.hpp"

namespace vp = velmora_presentation;
namespace vr = velmora_render;

namespace {

// The identifier is also used as the name, so sort keys and default labels in these tests are
// simply the id.
vp::CustomPoi poi(std::string id, double lat, double lon, std::optional<double> heading = std::nullopt,
                  std::uint8_t kind = 0) {
  vp::CustomPoi p;
  p.identifier = id;
  p.name = id;
  p.lat = lat;
  p.lon = lon;
  p.heading = heading;
  p.kind = kind;
  return p;
}

vp::PoiCluster cluster(std::string name, std::size_t members, double west, double east, double south, double north) {
  vp::PoiCluster c;
  c.name = std::move(name);
  c.member_count = members;
  c.west = west;
  c.east = east;
  c.south = south;
  c.north = north;
  c.center_lat = (south + north) / 2.0;
  // A box that crosses the antimeridian (west > east) gets centre longitude 180 instead of the
  // plain average. For 179 and -179.5 the average would be -0.25, on the far side of the globe.
  c.center_lon = west <= east ? (west + east) / 2.0 : 180.0;
  return c;
}

// A 1000-pixel-wide map spanning 2,000,000 projected units: u = 2000.
vr::MapRenderRequest map_request(const vr::ProjectionProjector& projector) {
  vr::MapRenderRequest request;
  request.width = 1000;
  request.height = 800;
  // The frame is 2e6 units wide over 1000 pixels, which gives 2000 units per pixel. The height,
  // 1e6 over 800 pixels, would give 1250, so the 2000 checked later follows the width.
  request.projected_domain = vr::ProjectedDomain{projector, {}, {}, vr::FrameExtent{-1e6, 1e6, -5e5, 5e5}};
  return request;
}

// Each marker stroke is a single two-point line; a tolerance of 1e-6 absorbs rounding from the
// trigonometry.
void expect_segment(const vr::ProjectedLineOverlay& line, double x0, double y0, double x1, double y1) {
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_NEAR(line.points[0].first, x0, 1e-6);
  EXPECT_NEAR(line.points[0].second, y0, 1e-6);
  EXPECT_NEAR(line.points[1].first, x1, 1e-6);
  EXPECT_NEAR(line.points[1].second, y1, 1e-6);
}

}  // namespace

TEST(CustomPoi, FilterKeepsPointsInTheBoxSortedByIdentifier) {
  vp::CustomPoiCatalog catalog;
  catalog.title = "cams";
  // "out" at latitude 10 lies south of the box and "nan" has no finite latitude; both must be
  // dropped.
  catalog.points = {poi("C", 40.0, -100.0), poi("A", 41.0, -101.0), poi("out", 10.0, -100.0), poi("B", 42.0, -99.0),
                    poi("nan", NAN, -100.0)};
  catalog.points[1].kind_text = "first A";
  vp::CustomPoi second_a = poi("A", 40.5, -100.5);
  second_a.kind_text = "second A";
  catalog.points.push_back(second_a);
  const vp::CustomPoiCatalog kept = catalog.filtered_to_bounds({-110.0, -90.0, 30.0, 50.0});
  std::vector<std::string> order;
  for (const auto& p : kept.points) order.push_back(p.identifier + ":" + p.kind_text);
  // The two "A" rows keep their catalogue order, even though the second was appended last, so the
  // sort by identifier must be stable. An empty kind_text leaves nothing after the colon.
  EXPECT_EQ(order, (std::vector<std::string>{"A:first A", "A:second A", "B:", "C:"}));
  EXPECT_EQ(kept.title, "cams");
  // A box that holds no point gives an empty list rather than failing.
  EXPECT_TRUE(catalog.filtered_to_bounds({0.0, 10.0, 0.0, 10.0}).points.empty());
}

TEST(CustomPoi, FilterAcrossTheAntimeridian) {
  // Fiji's box runs from 176.4 E eastward across 180 to 177.4 W.
  vp::CustomPoiCatalog catalog;
  catalog.points = {poi("east", -17.8, 178.0),    poi("west", -16.5, -179.9),   poi("seam", -17.0, 180.0),
                    poi("wrapped", -17.0, 181.0), poi("outside", -17.0, 170.0), poi("far", -17.0, 0.0)};
  // The bounds are given as west, east, south, north; west greater than east marks a box that
  // wraps across 180.
  const vp::CustomPoiCatalog kept = catalog.filtered_to_bounds({176.4, -177.4, -20.0, -15.0});
  std::vector<std::string> ids;
  for (const auto& p : kept.points) ids.push_back(p.identifier);
  // Longitudes 180 and 181 are kept, with 181 read as 179 W, inside the box. 170 E and 0 fall
  // outside. The result is still ordered by identifier, which puts "seam" before "west".
  EXPECT_EQ(ids, (std::vector<std::string>{"east", "seam", "west", "wrapped"}));
}

TEST(CustomPoi, ShortLabel) {
  struct Case {
    const char* name;
    std::optional<std::string> short_name;
    const char* label;
  };
  // With no short name, or an empty one, the name has its underscores turned to spaces and is cut
  // to 18 bytes: "snow cam north rid". A given short name replaces the name and has its
  // underscores turned as well.
  const Case cases[] = {
      {"snow_cam_north_ridge_a", std::nullopt, "snow cam north rid"},
      {"snow_cam_north_ridge_a", std::string(""), "snow cam north rid"},
      {"long name", std::string("Ridge_Top"), "Ridge Top"},
      // Byte 18 would split "é" (two bytes at 17 and 18): the cut moves before it.
      {"abcdefghijklmnopq\xc3\xa9z", std::nullopt, "abcdefghijklmnopq"},
  };
  for (const Case& c : cases) {
    vp::CustomPoi p = poi("id", 0, 0);
    p.name = c.name;
    // details[1] is the slot these cases use for the short name.
    p.details[1] = c.short_name;
    EXPECT_EQ(p.short_label(), c.label) << c.name;
  }
}

TEST(CustomPoi, MarkerLinesAtTwoThousandUnitsPerPixel) {
  const double u = 2000.0;
  vp::ProjectedPointAnnotation a;
  a.x = 100.0;
  a.y = 200.0;
  a.marker_px = 5.0;
  a.arrow_px = 26.0;
  a.cross_color = vp::kPoiCrossColor;
  a.arrow_color = vp::kPoiArrowColor;
  a.marker_width_px = 2;
  a.arrow_width_px = 2;

  // Without a heading: the cross alone, arms of 10,000 units.
  auto lines = vp::annotation_line_overlays(a, u);
  // With no heading there are exactly two lines. Each half-arm is marker_px x u = 5 x 2000 =
  // 10,000 units, horizontal first, then vertical.
  ASSERT_EQ(lines.size(), 2u);
  expect_segment(lines[0], 100.0 - 10000.0, 200.0, 100.0 + 10000.0, 200.0);
  expect_segment(lines[1], 100.0, 200.0 - 10000.0, 100.0, 200.0 + 10000.0);
  EXPECT_EQ(lines[0].color, vp::kPoiCrossColor);
  EXPECT_EQ(lines[0].width, 2u);
  EXPECT_EQ(lines[0].role, vr::LineRole::Generic);

  // Heading 90: a 52,000-unit arrow towards increasing x, wings of 0.28 x 52,000 = 14,560
  // units 26 degrees either side of the shaft, pointing back.
  a.heading = 90.0;
  lines = vp::annotation_line_overlays(a, u);
  ASSERT_EQ(lines.size(), 5u);
  // The shaft is arrow_px x u = 26 x 2000 = 52,000 units long, and heading 90 runs along +x. The
  // cross keeps indices 0 and 1, so the arrow starts at index 2.
  expect_segment(lines[2], 100.0, 200.0, 100.0 + 52000.0, 200.0);
  const double rad = 26.0 * M_PI / 180.0;
  const double tip = 100.0 + 52000.0;
  // The first wing at heading + 180 - 26 degrees (244: back and towards -y), then + 26.
  expect_segment(lines[3], tip, 200.0, tip - 14560.0 * std::cos(rad), 200.0 - 14560.0 * std::sin(rad));
  expect_segment(lines[4], tip, 200.0, tip - 14560.0 * std::cos(rad), 200.0 + 14560.0 * std::sin(rad));
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(lines[i].color, vp::kPoiArrowColor);

  // A star adds both diagonals before the arrow; a non-finite heading draws no arrow.
  a.star = true;
  a.star_color = vp::kClusterStarColor;
  a.heading = NAN;
  lines = vp::annotation_line_overlays(a, u);
  // Two cross lines plus two star diagonals make four. The NaN heading removes all three arrow
  // lines.
  ASSERT_EQ(lines.size(), 4u);
  expect_segment(lines[2], 100.0 - 10000.0, 200.0 - 10000.0, 100.0 + 10000.0, 200.0 + 10000.0);
  expect_segment(lines[3], 100.0 - 10000.0, 200.0 + 10000.0, 100.0 + 10000.0, 200.0 - 10000.0);
  EXPECT_EQ(lines[3].color, vp::kClusterStarColor);

  // A tiny marker still draws arms of 2 pixels; widths of 0 count as 1.
  a.marker_px = 0.5;
  a.marker_width_px = 0;
  lines = vp::annotation_line_overlays(a, u);
  // 0.5 pixels is raised to the 2-pixel minimum, so each half-arm is 2 x 2000 = 4000 units.
  expect_segment(lines[0], 100.0 - 4000.0, 200.0, 100.0 + 4000.0, 200.0);
  EXPECT_EQ(lines[0].width, 1u);
}

TEST(CustomPoi, OverlayOnAMapUsesItsProjector) {
  // The expected points below are projected with this same projector, so the checks test placement
  // rather than the projection's arithmetic.
  const vr::ProjectionProjector projector = vr::LambertConformal::make(27.75, 46.75, -96.5, 39.0);
  vr::MapRenderRequest request = map_request(projector);
  EXPECT_DOUBLE_EQ(vp::request_units_per_pixel(request), 2000.0);
  vp::CustomPoiOverlay overlay;
  overlay.catalog.points = {poi("plain", 40.0, -100.0, 90.0, 0), poi("hot", 35.0, -90.0, std::nullopt, 1),
                            poi("away", 10.0, 10.0)};
  // "away" at 10 N, 10 E lies outside the map bounds and adds no lines.
  vp::apply_custom_poi_overlay(request, overlay, {-127.0, -66.0, 23.0, 51.5});
  // "hot" (2 cross lines) then "plain" (2 cross lines, shaft and two wings).
  ASSERT_EQ(request.projected_lines.size(), 7u);
  const vr::ProjectedXY hot = projector.project(35.0, -90.0);
  const vr::ProjectedXY plain = projector.project(40.0, -100.0);
  // Points are drawn in identifier order, so "hot" comes first. Its cross holds indices 0 and 1,
  // "plain"'s cross 2 and 3, and "plain"'s shaft 4.
  expect_segment(request.projected_lines[0], hot.x - 10000.0, hot.y, hot.x + 10000.0, hot.y);
  expect_segment(request.projected_lines[2], plain.x - 10000.0, plain.y, plain.x + 10000.0, plain.y);
  expect_segment(request.projected_lines[4], plain.x, plain.y, plain.x + 52000.0, plain.y);
  EXPECT_EQ(request.projected_lines[4].color, vp::kPoiArrowColor);

  // A highlighted point's arrow is #661100.
  overlay.catalog.points = {poi("hot", 35.0, -90.0, 0.0, 1)};
  request = map_request(projector);
  vp::apply_custom_poi_overlay(request, overlay, {-127.0, -66.0, 23.0, 51.5});
  ASSERT_EQ(request.projected_lines.size(), 5u);
  EXPECT_EQ(request.projected_lines[2].color, vp::kPoiHighlightedArrowColor);

  // No projected domain: nothing.
  request.projected_domain.reset();
  request.projected_lines.clear();
  // Without a projected domain there is neither a projector nor a scale, so the call must add
  // nothing.
  vp::apply_custom_poi_overlay(request, overlay, {-127.0, -66.0, 23.0, 51.5});
  EXPECT_TRUE(request.projected_lines.empty());
}

TEST(CustomPoi, ClustersOnlyForTheirOwnBounds) {
  const vr::ProjectionProjector projector = vr::LambertConformal::make(27.75, 46.75, -96.5, 39.0);
  const vr::GeographicBounds map_bounds{-127.0, -66.0, 23.0, 51.5};
  vp::CustomPoiOverlay overlay;
  overlay.clusters = {cluster("Ridge", 12, -106.0, -104.0, 39.0, 41.0), cluster("Far", 3, 10.0, 12.0, 45.0, 47.0)};

  struct Case {
    const char* why;
    std::optional<vr::GeographicBounds> cluster_bounds;
    std::size_t lines;
  };
  // Clusters are drawn only when their recorded bounds match the map bounds to within 1e-6 on each
  // edge. One cluster contributes an outline plus four star lines (cross and diagonals); "Far", at
  // 10 to 12 E, adds none.
  const Case cases[] = {
      {"same bounds", map_bounds, 1 + 4},
      {"within 1e-6", vr::GeographicBounds{-127.0 + 5e-7, -66.0, 23.0, 51.5 - 5e-7}, 1 + 4},
      {"differs by more than 1e-6", vr::GeographicBounds{-127.0, -66.0, 23.0, 51.5 + 2e-6}, 0},
      {"no cluster bounds", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    overlay.cluster_bounds = c.cluster_bounds;
    vr::MapRenderRequest request = map_request(projector);
    vp::apply_custom_poi_overlay(request, overlay, map_bounds);
    ASSERT_EQ(request.projected_lines.size(), c.lines) << c.why;
  }

  overlay.cluster_bounds = map_bounds;
  vr::MapRenderRequest request = map_request(projector);
  vp::apply_custom_poi_overlay(request, overlay, map_bounds);
  // The outline is a closed five-point ring that starts at the north-west corner (41 N, 106 W),
  // drawn in opaque orange at width 3.
  const vr::ProjectedLineOverlay& outline = request.projected_lines[0];
  ASSERT_EQ(outline.points.size(), 5u);
  EXPECT_EQ(outline.color, (vr::Rgba{0xff, 0x6f, 0x00, 255}));
  EXPECT_EQ(outline.width, 3u);
  const vr::ProjectedXY nw = projector.project(41.0, -106.0);
  EXPECT_EQ(outline.points[0], (vr::ProjectedPoint{nw.x, nw.y}));
  EXPECT_EQ(outline.points[4], outline.points[0]);
  // The star's lines share the outline's orange but use alpha 235 instead of 255.
  EXPECT_EQ(request.projected_lines[1].color, (vr::Rgba{0xff, 0x6f, 0x00, 235}));  // the star
  // Built directly from the clusters and projector, with no map bounds, both clusters yield
  // annotations. Each label is "name (count)", with the star set and a white cross.
  const auto [lines, annotations] = vp::build_projected_cluster_overview_geometry(overlay.clusters, projector);
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0].label, "Ridge (12)");
  EXPECT_TRUE(annotations[0].star);
  EXPECT_EQ(annotations[0].cross_color, (vr::Rgba{255, 255, 255, 255}));
}

TEST(CustomPoi, PointsAndClustersKeptAcrossTheAntimeridian) {
  // A Fiji map (176.4 E to 177.4 W): its points and a cluster on either side of 180 are kept
  // and placed by the map's projector, side by side.
  const vr::GeographicBounds fiji{176.4, -177.4, -20.0, -15.0};
  // A plate carrée centred on 179.5 W puts both sides of 180 next to each other on the map.
  const vr::ProjectionProjector projector = vr::ProjectionProjector::PlateCarree{-179.5};
  vp::CustomPoiOverlay overlay;
  overlay.cluster_bounds = fiji;
  overlay.catalog.points = {poi("suva", -18.14, 178.44), poi("taveuni", -16.8, -179.97)};
  overlay.clusters = {cluster("Koro", 5, 179.0, -179.5, -18.0, -17.0)};
  vr::MapRenderRequest request = map_request(projector);
  vp::apply_custom_poi_overlay(request, overlay, fiji);
  // Two crosses, the cluster outline and its star.
  ASSERT_EQ(request.projected_lines.size(), 2u + 2u + 1u + 4u);
  const vr::ProjectedXY suva = projector.project(-18.14, 178.44);
  const vr::ProjectedXY taveuni = projector.project(-16.8, -179.97);
  EXPECT_NEAR(request.projected_lines[0].points[0].first, suva.x - 10000.0, 1e-9);
  // "taveuni" sorts after "suva", so its cross starts at index 2.
  EXPECT_NEAR(request.projected_lines[2].points[0].first, taveuni.x - 10000.0, 1e-9);
  EXPECT_LT(suva.x, taveuni.x);  // west of 180 lies west on the map
  const vr::ProjectedLineOverlay& outline = request.projected_lines[4];
  ASSERT_EQ(outline.points.size(), 5u);
  // A 1.5-unit step shows that this projector works in degrees and that the outline runs east
  // across 180, not 358.5 degrees back west.
  EXPECT_NEAR(outline.points[1].first - outline.points[0].first, 1.5, 1e-9);  // 179 E to 179.5 W: 1.5 degrees
}
