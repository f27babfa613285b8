// The four report texts: member order, nesting, free-form objects with sorted keys, non-finite
// numbers as null, members left out only where the reports say so.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velmora_core/json.hpp"
#include "velmora_projected/reports.hpp"

namespace {

namespace json = velmora_core::json;
using namespace velmora_projected;  // NOLINT: the records under test

// Non-finite values, used to check that the report writers emit null for them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A Lambert projection record shared by every report below; projection_members holds its expected
// text.
ProjectionInfo lambert_info() {
  ProjectionInfo info;
  info.map_proj = 1;
  info.kind = "lambert_conformal_conic";
  info.earth_radius_m = 6370000.0;
  // cen_lon is left empty and is written as "cen_lon": null, not dropped.
  info.parameters = ProjectionSpec{1, 30.0, 60.0, -98.0, 39.0, std::nullopt};
  // Inserted out of order: written sorted.
  info.projected_crs["units"] = "m";
  info.projected_crs["proj"] = "lcc";
  info.projected_crs["lat_1"] = 30.0;
  info.projected_crs["lat_2"] = 60.0;
  info.projected_crs["lat_0"] = 39.0;
  info.projected_crs["lon_0"] = -98.0;
  info.projected_crs["b"] = 6370000.0;
  info.projected_crs["a"] = 6370000.0;
  return info;
}

// A geometry record whose values are traced into the expected texts. data_extent copies the padded
// extents, valid_data_extent copies the valid ones, projection_info copies projected_crs, and the
// layout reuses the pixel bounds. Each test passes in the report kind.
ProjectedGeometryMetadata geometry(std::string_view kind) {
  ProjectedGeometryMetadata g;
  g.kind = std::string(kind);
  // Written as ny then nx, so {1, 2} appears as "ny": 1, "nx": 2.
  g.grid_shape = {1, 2};
  g.pixel_bounds = {18, 42, 1082, 820};
  g.extents.valid = {-1000.0, 1000.0, 5.0, 5.0};
  g.extents.padded = {-1000.0, 1000.0, -726.5, 736.5};
  g.data_extent = g.extents.padded.as_array();
  g.valid_data_extent = g.extents.valid.as_array();
  g.projection = lambert_info();
  g.projection_info = g.projection.projected_crs;
  g.layout = {1100, 850, true, true, ProductVisualMode::FilledMeteorology, 0, g.pixel_bounds};
  // The second corner's NaN lat and NaN x are written as null, while its finite lon and y stay
  // numbers.
  g.projected_corners = {{0, std::string(kGridCornerNames[0]), 39.0, -98.5, -1000.0, 5.0},
                         {1, std::string(kGridCornerNames[1]), kNaN, -97.5, kNaN, 5.0}};
  return g;
}

// The members projection_info and projection of a Lambert report, each line after a newline.
std::string projection_members() {
  return R"(
  "projection_info": {
    "a": 6370000.0,
    "b": 6370000.0,
    "lat_0": 39.0,
    "lat_1": 30.0,
    "lat_2": 60.0,
    "lon_0": -98.0,
    "proj": "lcc",
    "units": "m"
  },
  "projection": {
    "map_proj": 1,
    "kind": "lambert_conformal_conic",
    "earth_radius_m": 6370000.0,
    "parameters": {
      "map_proj": 1,
      "truelat1": 30.0,
      "truelat2": 60.0,
      "stand_lon": -98.0,
      "cen_lat": 39.0,
      "cen_lon": null
    },
    "projected_crs": {
      "a": 6370000.0,
      "b": 6370000.0,
      "lat_0": 39.0,
      "lat_1": 30.0,
      "lat_2": 60.0,
      "lon_0": -98.0,
      "proj": "lcc",
      "units": "m"
    }
  })";
}

// A projection report writes kind and schema_version 1 first, then projection_info, then
// projection.
TEST(ProjectedReports, ProjectionDescription) {
  ProjectedProjectionDescription report;
  report.projection = lambert_info();
  report.projection_info = report.projection.projected_crs;
  auto text = serialize_pretty(report);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"kind\": \"projected_projection\",\n  \"schema_version\": 1," + projection_members() + "\n}");
}

// The geometry report's full text, first with projected_domain empty, which leaves the member out,
// then with it set, which writes it last.
TEST(ProjectedReports, GeometryReportWithAndWithoutTheProjectedDomain) {
  auto g = geometry(kGeometryReportKind);
  auto text = serialize_pretty(g);
  ASSERT_TRUE(text);
  const std::string body = R"(
  "grid_shape": {
    "ny": 1,
    "nx": 2
  },
  "pixel_bounds": {
    "x_start": 18,
    "y_start": 42,
    "x_end": 1082,
    "y_end": 820
  },
  "data_extent": [
    -1000.0,
    1000.0,
    -726.5,
    736.5
  ],
  "valid_data_extent": [
    -1000.0,
    1000.0,
    5.0,
    5.0
  ],)" + projection_members() +
                           R"(,
  "extents": {
    "padded": {
      "x_min": -1000.0,
      "x_max": 1000.0,
      "y_min": -726.5,
      "y_max": 736.5
    },
    "valid": {
      "x_min": -1000.0,
      "x_max": 1000.0,
      "y_min": 5.0,
      "y_max": 5.0
    }
  },
  "layout": {
    "width": 1100,
    "height": 850,
    "colorbar": true,
    "has_title": true,
    "visual_mode": "filled_meteorology",
    "crop_top": 0,
    "pixel_bounds": {
      "x_start": 18,
      "y_start": 42,
      "x_end": 1082,
      "y_end": 820
    }
  },
  "projected_corners": [
    {
      "index": 0,
      "grid_corner": "top_left",
      "lat": 39.0,
      "lon": -98.5,
      "x": -1000.0,
      "y": 5.0
    },
    {
      "index": 1,
      "grid_corner": "bottom_right",
      "lat": null,
      "lon": -97.5,
      "x": null,
      "y": 5.0
    }
  ])";
  EXPECT_EQ(*text, "{\n  \"kind\": \"projected_geometry\",\n  \"schema_version\": 1," + body + "\n}");

  // The domain's x pair {-1000, inf} is written as [-1000.0, null], and its y pair {5, NaN} as
  // [5.0, null].
  g.projected_domain = ProjectedDomainReport{{-1000.0, kInf}, {5.0, kNaN}, g.extents.padded};
  text = serialize_pretty(g);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"kind\": \"projected_geometry\",\n  \"schema_version\": 1," + body + R"(,
  "projected_domain": {
    "x": [
      -1000.0,
      null
    ],
    "y": [
      5.0,
      null
    ],
    "extent": {
      "x_min": -1000.0,
      "x_max": 1000.0,
      "y_min": -726.5,
      "y_max": 736.5
    }
  }
})");
}

// Extents with the minimum at +inf and the maximum at -inf, as for a grid with no finite point,
// are all written as null, both in the array and in the named extents.
TEST(ProjectedReports, NoFinitePointWritesNullExtents) {
  auto g = geometry(kGeometryReportKind);
  g.extents.valid = {kInf, -kInf, kInf, -kInf};
  g.valid_data_extent = g.extents.valid.as_array();
  auto text = serialize_pretty(g);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"valid_data_extent\": [\n    null,\n    null,\n    null,\n    null\n  ]"), std::string::npos);
  EXPECT_NE(text->find("\"valid\": {\n      \"x_min\": null,"), std::string::npos);
}

// The overlay report writes basemap_style before the geometry members and counts after them. The
// two lists follow the counts only when they are set.
TEST(ProjectedReports, BasemapOverlayReportWithAndWithoutGeometry) {
  ProjectedBasemapOverlayMetadata report;
  report.geometry = geometry(kOverlayReportKind);
  // projected_domain is set here, yet the check below finds no trace of it in this report's text.
  report.geometry.projected_domain = ProjectedDomainReport{};  // never written here
  report.basemap_style = BasemapStyleSpec::White;
  // Five counts, written in order as line_overlays 1, line_points 2, polygon_fills 1,
  // polygon_rings 1 and polygon_points 3.
  report.counts = {1, 2, 1, 1, 3};
  auto text = serialize_pretty(report);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      text->rfind("{\n  \"kind\": \"projected_basemap_overlays\",\n  \"schema_version\": 1,\n  \"basemap_style\": "
                  "\"white\",\n  \"grid_shape\": {",
                  0),
      0u);
  // Without geometry the counts are the last member.
  const std::string counts_last = R"(,
  "counts": {
    "line_overlays": 1,
    "line_points": 2,
    "polygon_fills": 1,
    "polygon_rings": 1,
    "polygon_points": 3
  }
})";
  // Keeps substr from running on a text shorter than the expected tail.
  ASSERT_GE(text->size(), counts_last.size());
  EXPECT_EQ(text->substr(text->size() - counts_last.size()), counts_last);
  EXPECT_EQ(text->find("projected_domain"), std::string::npos);

  using velmora_render::LineRole;
  using velmora_render::PolygonRole;
  // One state line of two points; each point is written as a two-element array.
  report.line_overlays = std::vector<velmora_render::ProjectedLineOverlay>{
      {{{1.5, 2.0}, {3.0, -4.0}}, {10, 20, 30, 255}, 2, LineRole::State}};
  report.polygon_fills = std::vector<velmora_render::ProjectedPolygonFill>{
      {{{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}}, {1, 2, 3, 4}, PolygonRole::Lake}};
  text = serialize_pretty(report);
  ASSERT_TRUE(text);
  const std::string geometry_lists = R"(,
  "line_overlays": [
    {
      "points": [
        [
          1.5,
          2.0
        ],
        [
          3.0,
          -4.0
        ]
      ],
      "color": {
        "r": 10,
        "g": 20,
        "b": 30,
        "a": 255
      },
      "width": 2,
      "role": "state"
    }
  ],
  "polygon_fills": [
    {
      "rings": [
        [
          [
            0.0,
            0.0
          ],
          [
            1.0,
            0.0
          ],
          [
            0.0,
            1.0
          ]
        ]
      ],
      "color": {
        "r": 1,
        "g": 2,
        "b": 3,
        "a": 4
      },
      "role": "lake"
    }
  ]
})";
  ASSERT_GE(text->size(), geometry_lists.size());
  EXPECT_EQ(text->substr(text->size() - geometry_lists.size()), geometry_lists);

  // No lines at all: an empty list.
  report.line_overlays = std::vector<velmora_render::ProjectedLineOverlay>{};
  // The empty line_overlays list is still written, as [], while the reset polygon_fills is left
  // out, so line_overlays ends the report.
  report.polygon_fills.reset();
  text = serialize_pretty(report);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\n  \"line_overlays\": []\n}"), std::string::npos);
}

// The render report writes output_path right after schema_version and writes layers last.
TEST(ProjectedReports, RenderReport) {
  ProjectedMapRenderMetadata report;
  report.geometry = geometry(kRenderReportKind);
  // In the written text the quote, the backslash and the tab are escaped, while é is written as it
  // is.
  report.output_path = "out/\"quoted\"\\map\t\u00e9.png";
  report.layers = {BasemapStyleSpec::None, false, true, true};
  auto text = serialize_pretty(report);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("{\n  \"kind\": \"projected_map_render\",\n  \"schema_version\": 1,\n  \"output_path\": "
                        "\"out/\\\"quoted\\\"\\\\map\\t\u00e9.png\",\n  \"grid_shape\": {",
                        0),
            0u);
  const std::string layers_last = R"(
  ],
  "layers": {
    "basemap_style": "none",
    "contours": false,
    "overlay_fill": true,
    "wind_barbs": true
  }
})";
  ASSERT_GE(text->size(), layers_last.size());
  EXPECT_EQ(text->substr(text->size() - layers_last.size()), layers_last);
  // Every report's members in the declared order: the geometry's own between the report's.
  const char* const order[] = {
      "\"kind\"",        "\"schema_version\"",    "\"output_path\"",     "\"grid_shape\"", "\"pixel_bounds\"",
      "\"data_extent\"", "\"valid_data_extent\"", "\"projection_info\"", "\"projection\"", "\"extents\"",
      "\"layout\"",      "\"projected_corners\"", "\"layers\""};
  std::size_t at = 0;
  for (const char* key : order) {
    // The newline and two-space indent match only top-level members, not the same key nested
    // deeper, such as pixel_bounds inside layout.
    const auto found = text->find(std::string("\n  ") + key + ":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

}  // namespace
