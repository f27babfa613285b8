// The projected surface: extents, padding, corners, and the layout, which must be the map
// rectangle the renderer draws in for every plot style, mode, title, colour bar and frame.
#include "velmora_projected/geometry.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spec_support.hpp"
#include "velmora_render/map/renderer.hpp"

namespace velmora_projected {
namespace {

namespace vr = velmora_render;
// Start value for the running minimum and maximum below, so the first finite coordinate replaces
// it; a box built from it with no points stays inverted, with min at +infinity and max at
// -infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds one entry per grid point in both members. lat.values and lon are flat, row-major and of
// length ny * nx, and lat carries the shape that GridShape and the surface read.
struct Grid {
  Array2Data lat;
  std::vector<double> lon;
};

// A regular ny x nx latitude/longitude grid, first row at lat0.
Grid grid(std::size_t ny, std::size_t nx, double lat0, double dlat, double lon0, double dlon) {
  Grid g;
  g.lat.ny = ny;
  g.lat.nx = nx;
  // Point (r, c) lands at index r * nx + c, with latitude changing only by row and longitude only
  // by column. For grid(3, 4, 30, 5, -110, 10), index 11 is row 2, column 3, at latitude 40 and
  // longitude -80.
  for (std::size_t r = 0; r < ny; ++r)
    for (std::size_t c = 0; c < nx; ++c) {
      g.lat.values.push_back(lat0 + dlat * static_cast<double>(r));
      g.lon.push_back(lon0 + dlon * static_cast<double>(c));
    }
  return g;
}

// Fields go in the order map_proj, truelat1, truelat2, stand_lon, cen_lat, cen_lon. This makes a
// Lambert cone with parallels 30 and 60, centred at latitude 39 on meridian -98.
ProjectedSurfaceSpec lambert_surface() {
  ProjectedSurfaceSpec s;
  s.projection = {1, 30.0, 60.0, -98.0, 39.0, -98.0};
  return s;
}

TEST(ProjectedGeometry, PaddingKeepsTheFrameRatioAndCentre) {
  const ExtentBox square{0, 10, 0, 10};
  // The square has ratio 1, narrower than 2, so only x grows: the width becomes 2 x 10 = 20 around
  // the centre 5, giving -5..15, while y is untouched.
  const ExtentBox wide = pad_extent_to_ratio(square, 2.0);
  EXPECT_EQ(wide, (ExtentBox{-5, 15, 0, 10}));
  // Here the ratio is 40 / 10 = 4, wider than 2, so y grows instead: the height becomes 40 / 2 =
  // 20 around the centre 5, giving -5..15.
  const ExtentBox tall = pad_extent_to_ratio(ExtentBox{0, 40, 0, 10}, 2.0);
  EXPECT_EQ(tall, (ExtentBox{0, 40, -5, 15}));
  // A flat extent (one y) uses a span of 1e-12 and grows in y.
  const ExtentBox flat = pad_extent_to_ratio(ExtentBox{0, 10, 3, 3}, 2.0);
  EXPECT_EQ(flat.x_min, 0.0);
  EXPECT_EQ(flat.x_max, 10.0);
  // The height needed is 10 / 2 = 5, split evenly about y = 3, so the bounds are 3 - 2.5 and 3 +
  // 2.5.
  EXPECT_NEAR(flat.y_min, 3 - 2.5, 1e-9);
  EXPECT_NEAR(flat.y_max, 3 + 2.5, 1e-9);
  // No finite point: the extents stay infinite and NaN spans count as 1e-12.
  const ExtentBox none{kInf, -kInf, kInf, -kInf};
  const ExtentBox padded = pad_extent_to_ratio(none, 1.5);
  EXPECT_EQ(padded.y_min, kInf);
}

TEST(ProjectedGeometry, CornersExtentsAndProjectedDomain) {
  // Three rows of four points, twelve in all, from latitude 30 to 40 and longitude -110 to -80.
  const Grid g = grid(3, 4, 30, 5, -110, 10);
  auto surface = prepare_projected_surface(lambert_surface(), g.lat, g.lon);
  ASSERT_TRUE(surface) << projected_test::outcome(surface);
  const Geometry& geo = surface->geometry;
  ASSERT_EQ(geo.x.size(), 12u);
  ASSERT_EQ(geo.corners.size(), 4u);
  // Gives the point index of each corner in the order kGridCornerNames uses: 0 is the first row's
  // first column, 11 the last row's last, 8 the last row's first and 3 the first row's last.
  const std::size_t points[4] = {0, 11, 8, 3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(geo.corners[i].index, i);
    EXPECT_EQ(geo.corners[i].grid_corner, kGridCornerNames[i]);
    EXPECT_EQ(geo.corners[i].lat, g.lat.values[points[i]]);
    EXPECT_EQ(geo.corners[i].lon, g.lon[points[i]]);
    // Each corner carries both the grid's own latitude and longitude and the projected x and y of
    // the same point.
    EXPECT_EQ(geo.corners[i].x, geo.x[points[i]]);
    EXPECT_EQ(geo.corners[i].y, geo.y[points[i]]);
  }
  // The valid extent must equal the plain bounds of all twelve projected points, recomputed here
  // without the code under test.
  double x_min = kInf, x_max = -kInf, y_min = kInf, y_max = -kInf;
  for (std::size_t i = 0; i < 12; ++i) {
    x_min = std::min(x_min, geo.x[i]);
    x_max = std::max(x_max, geo.x[i]);
    y_min = std::min(y_min, geo.y[i]);
    y_max = std::max(y_max, geo.y[i]);
  }
  EXPECT_EQ(geo.valid_extent, (ExtentBox{x_min, x_max, y_min, y_max}));
  const ExtentBox& p = geo.padded_extent;
  // The padded box must have the layout's frame ratio, so the map fills its drawing rectangle
  // without stretching.
  EXPECT_NEAR((p.x_max - p.x_min) / (p.y_max - p.y_min), surface->layout.frame_ratio(), 1e-12);
  // Comparing min + max on each axis checks that padding kept the centre. The looser tolerance
  // allows for coordinates in metres, whose sums are large enough for rounding to exceed 1e-12.
  EXPECT_NEAR(p.x_min + p.x_max, x_min + x_max, 1e-6);
  EXPECT_NEAR(p.y_min + p.y_max, y_min + y_max, 1e-6);

  // The final true asks for the projected domain to be included. Here the grid shape is passed in
  // by the caller instead of being read from the grid.
  const ProjectedGeometryMetadata with = geometry_metadata(kGeometryReportKind, lambert_surface(), surface->projector,
                                                           geo, surface->layout, GridShape{3, 4}, true);
  ASSERT_TRUE(with.projected_domain);
  EXPECT_EQ(with.projected_domain->x, geo.x);
  EXPECT_EQ(with.projected_domain->extent, geo.padded_extent);
  EXPECT_EQ(with.layout.crop_top, 0u);
  EXPECT_EQ(with.layout.pixel_bounds, surface->layout.pixel_bounds());
  // data_extent is the padded box, not the valid one, flattened by as_array into four numbers.
  EXPECT_EQ(with.data_extent, geo.padded_extent.as_array());
  EXPECT_EQ(with.extents.valid, geo.valid_extent);
  EXPECT_EQ(with.projection.kind, "lambert_conformal_conic");
  // geometry_description prepares the surface itself from the spec and the raw grid. With false it
  // omits the projected domain, and it takes the grid shape {ny, nx} from the latitude array.
  auto without = geometry_description(lambert_surface(), g.lat, g.lon, false);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->projected_domain);
  EXPECT_EQ(without->grid_shape, (GridShape{3, 4}));
}

TEST(ProjectedGeometry, SinglePointAndUnprojectableGrids) {
  // A single point at latitude 40, longitude -100 with zero steps, so every corner is that same
  // point.
  const Grid one = grid(1, 1, 40, 0, -100, 0);
  auto surface = prepare_projected_surface(lambert_surface(), one.lat, one.lon);
  ASSERT_TRUE(surface);
  for (const auto& corner : surface->geometry.corners) EXPECT_EQ(corner.lat, 40.0);
  // A single point gives a valid extent of zero width, which padding must still turn into a usable
  // box.
  EXPECT_EQ(surface->geometry.valid_extent.x_min, surface->geometry.valid_extent.x_max);

  Grid nan = grid(2, 2, 40, 1, -100, 1);
  // With every latitude NaN, each projected point is NaN and none is finite.
  for (auto& v : nan.lat.values) v = std::numeric_limits<double>::quiet_NaN();
  auto empty = geometry_description(lambert_surface(), nan.lat, nan.lon, false);
  ASSERT_TRUE(empty);
  // The valid extent keeps its inverted infinite starting values instead of failing.
  EXPECT_EQ(empty->valid_data_extent, (std::array<double, 4>{kInf, -kInf, kInf, -kInf}));
  // Even without data, the layout still yields a non-empty pixel rectangle.
  EXPECT_GT(empty->pixel_bounds.x_end, empty->pixel_bounds.x_start);

  ProjectedSurfaceSpec bad = lambert_surface();
  // Removing STAND_LON makes the projector fail, and geometry_description passes that error on
  // with the projector's text.
  bad.projection.stand_lon.reset();
  auto failed = geometry_description(bad, one.lat, one.lon, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(to_string(failed.error()), "Missing projection parameter STAND_LON");
}

// A latitude-longitude grid is placed the same in every longitude convention: each value moved
// by whole turns next to its left neighbour (a row's first: next to the row above's), then the
// whole grid so that its span's middle lies in (-180, 180]. Other projections keep the values.
TEST(ProjectedGeometry, LatitudeLongitudeGridsArePlacedWhateverTheirConvention) {
  const Projector latlon = Projector::LatLon{};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<double> lon;  // two rows of three
    std::vector<double> placed;
  } cases[] = {
      {"-180..180 kept bit for bit", {-125, -95, -65, -125, -95, -65}, {-125, -95, -65, -125, -95, -65}},
      {"0..360", {235, 265, 295, 235, 265, 295}, {-125, -95, -65, -125, -95, -65}},
      {"across 180 in -180..180", {160, 180, -160, 160, -180, -160}, {160, 180, 200, 160, 180, 200}},
      {"across 180 below -180", {-200, -180, -160, -200, -180, -160}, {160, 180, 200, 160, 180, 200}},
      {"across 180 monotonic", {160, 180, 200, 160, 180, 200}, {160, 180, 200, 160, 180, 200}},
      {"several turns away", {880, 900, 920, 880, 900, 920}, {160, 180, 200, 160, 180, 200}},
      {"NaN skipped over", {170, nan, -170, nan, 170, -170}, {170, nan, 190, nan, 170, 190}},
      {"rows of one longitude", {170, 170, 170, -170, -170, -170}, {170, 170, 170, 190, 190, 190}},
  };
  // Worked: in "0..360" the values already sit together, and the span 235..295 has middle 265,
  // outside (-180, 180], so the grid moves by -360 to -125..-65. In "several turns away" the
  // middle is 900, so the grid moves by -720 and the middle becomes 180.
  for (const auto& c : cases) {
    // The 3 is the row length, which tells the placement where each row begins and so which value
    // its first entry is kept beside.
    const std::vector<double> placed = placed_longitudes(latlon, c.lon, 3);
    ASSERT_EQ(placed.size(), c.placed.size()) << c.name;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // NaN never equals itself, so missing values are checked with isnan and must stay missing in
      // the same place.
      if (std::isnan(c.placed[i])) {
        EXPECT_TRUE(std::isnan(placed[i])) << c.name << " " << i;
      } else {
        EXPECT_EQ(placed[i], c.placed[i]) << c.name << " " << i;
      }
    }
  }
  // A global grid runs on from its first column; a Lambert grid keeps its values.
  std::vector<double> global;
  // One row of 720 values 0, 0.5, ..., 359.5. Each step is half a degree, so nothing is turned,
  // and the span's middle 179.75 already lies in (-180, 180], so the values come back unchanged.
  for (int i = 0; i < 720; ++i) global.push_back(0.5 * i);
  EXPECT_EQ(placed_longitudes(latlon, global, 720), global);
  const std::vector<double> raw{235, 265, 295};
  // Lambert instead wraps the longitude difference inside its own formula, as the projection tests
  // show.
  EXPECT_EQ(placed_longitudes(Projector(Projector::Lambert{}), raw, 3), raw);

  // The surface projects the placed values and the corners report the caller's.
  ProjectedSurfaceSpec s;
  // map_proj 6 is the latitude-longitude projection, whose x and y are the placed longitude and
  // the latitude.
  s.projection.map_proj = 6;
  const Grid east = grid(2, 3, 50, 5, 235, 30);
  // The same grid, written once in 0..360 longitudes and once in -180..180.
  const Grid west = grid(2, 3, 50, 5, -125, 30);
  auto a = prepare_projected_surface(s, east.lat, east.lon);
  auto b = prepare_projected_surface(s, west.lat, west.lon);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->geometry.x, b->geometry.x);
  EXPECT_EQ(a->geometry.padded_extent, b->geometry.padded_extent);
  EXPECT_EQ(a->geometry.corners[0].lon, 235.0);
  // The corner reports the caller's 235, while the projected x is the placed -125.
  EXPECT_EQ(a->geometry.corners[0].x, -125.0);
}

// An untitled surface has no title band; a title (even empty) has one.
TEST(ProjectedGeometry, TitleBandOnlyWithTitleText) {
  ProjectedSurfaceSpec untitled = lambert_surface();
  const SurfaceLayout a = projected_surface_layout(untitled, vr::StaticPlotStyle::OperationalFast);
  EXPECT_EQ(a.map_y, 0u);
  ProjectedSurfaceSpec titled = untitled;
  // Only the right subtitle is set, and to empty text; its presence alone is enough to add the
  // band that moves the map down.
  titled.subtitle_right = "";
  const SurfaceLayout b = projected_surface_layout(titled, vr::StaticPlotStyle::OperationalFast);
  EXPECT_GT(b.map_y, 0u);
  EXPECT_TRUE(b.has_title);
}

// One rendering configuration. Width and height default to 1100 x 850, and frame becomes the
// spec's domain_frame.
struct LayoutCase {
  vr::StaticPlotStyle style;
  ProductVisualMode mode;
  bool title;
  bool colorbar;
  bool frame;
  std::uint32_t width = 1100;
  std::uint32_t height = 850;
};

struct Drawn {
  vr::MapRect rect;  // the map rectangle the renderer drew in, output pixels
  // The rendered image, which the frame test reads pixel by pixel.
  vr::Canvas canvas;
};

// Renders the surface's field (all missing when `blank`) through apply_surface_layout.
Drawn draw(const LayoutCase& c, const PreparedSurface& surface, const Grid& g, bool blank = false) {
  std::vector<float> lats, lons, values;
  for (std::size_t i = 0; i < g.lon.size(); ++i) {
    // The renderer's grid takes floats, so the coordinates are narrowed here.
    lats.push_back(static_cast<float>(g.lat.values[i]));
    lons.push_back(static_cast<float>(g.lon[i]));
    // Each point's value is its index, so the fill varies across the map. A blank field is all
    // NaN, leaving only background and frame.
    values.push_back(blank ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(i));
  }
  // make takes nx before ny, the reverse of the order grid() takes them in.
  auto latlon = vr::request::LatLonGrid::make(g.lat.nx, g.lat.ny, std::move(lats), std::move(lons));
  EXPECT_TRUE(latlon);
  auto field = vr::request::Field2D::make("Product Key", "K", std::move(*latlon), std::move(values));
  EXPECT_TRUE(field);
  auto request = vr::MapRenderRequest::for_palette_fill(std::move(*field), vr::WeatherPalette::Temperature,
                                                        {0, 4, 8, 12}, vr::ExtendMode::Both);
  // The layout computed for the surface is copied onto the request, so the renderer draws where
  // the layout says. The title is set apart from it, from the case rather than the spec.
  apply_surface_layout(request, surface.layout);
  if (c.title) request.title = "Projected";
  // The renderer gets the projected points and the padded box, which is the same plane the layout
  // was sized for.
  vr::ProjectedDomain domain;
  domain.x = surface.geometry.x;
  domain.y = surface.geometry.y;
  const ExtentBox& e = surface.geometry.padded_extent;
  domain.extent = {e.x_min, e.x_max, e.y_min, e.y_max};
  request.projected_domain = std::move(domain);
  auto image = vr::MapRenderer::render_image_with_style(request, c.style);
  EXPECT_TRUE(image) << (image ? std::string() : vr::to_string(image.error()));
  // A failed render returns an empty Drawn; the EXPECT above has already reported the error text.
  if (!image) return {};
  const auto& t = image->timing.image_timing;
  // The map rectangle is read back from the renderer's image timing record, where it is kept as an
  // origin and a size.
  return {vr::MapRect::from_origin_size(t.map_x, t.map_y, t.map_w, t.map_h), std::move(image->canvas)};
}

TEST(ProjectedGeometry, PixelBoundsAreTheRenderersMapRectangle) {
  using S = vr::StaticPlotStyle;
  using M = ProductVisualMode;
  std::vector<LayoutCase> cases;
  // Visits every style the renderer knows by its id, each with six mixes of mode, title, colour
  // bar and frame at 1100 x 850.
  for (std::uint8_t id = 0; id < S::kCount; ++id) {
    const S style = *S::from_id(id);
    cases.push_back({style, M::FilledMeteorology, true, true, true, 1100, 850});
    cases.push_back({style, M::FilledMeteorology, false, true, true, 1100, 850});
    cases.push_back({style, M::FilledMeteorology, false, false, false, 1100, 850});
    cases.push_back({style, M::PanelMember, true, true, false, 1100, 850});
    cases.push_back({style, M::OverlayAnalysis, false, true, true, 1100, 850});
    cases.push_back({style, M::SevereDiagnostic, true, false, true, 1100, 850});
  }
  // Larger and portrait sizes with other modes, to catch layouts that hold only at the default
  // size.
  cases.push_back({S::OperationalFast, M::UpperAirAnalysis, true, true, true, 2400, 1800});
  cases.push_back({S::Baseline, M::ComparisonPanel, true, true, true, 3600, 2700});
  cases.push_back({S::CleanAtlas, M::FilledMeteorology, false, true, true, 640, 900});
  const Grid g = grid(6, 8, 30, 3, -110, 4);
  for (const auto& c : cases) {
    ProjectedSurfaceSpec spec = lambert_surface();
    spec.width = c.width;
    spec.height = c.height;
    spec.visual_mode = c.mode;
    spec.colorbar = c.colorbar;
    spec.domain_frame = c.frame;
    if (c.title) spec.title = "Projected";
    // The style is passed in so the layout is sized for the same style the renderer uses.
    auto surface = prepare_projected_surface(spec, g.lat, g.lon, c.style);
    ASSERT_TRUE(surface);
    const vr::MapRect drawn = draw(c, *surface, g).rect;
    // PixelBounds hold a start and an exclusive end, so each end is the origin plus the size.
    const PixelBounds expected{drawn.x0, drawn.y0, drawn.x0 + drawn.width(), drawn.y0 + drawn.height()};
    EXPECT_EQ(surface->layout.pixel_bounds(), expected)
        << "style " << int(c.style.id()) << " mode " << int(c.mode) << " title " << c.title << " colorbar "
        << c.colorbar << " frame " << c.frame << " " << c.width << "x" << c.height;
  }
}

// The frame outline is drawn at its inset (5 px) inside the reported pixel bounds, on each side.
TEST(ProjectedGeometry, FrameOutlineLiesAtItsInsetInsidePixelBounds) {
  using S = vr::StaticPlotStyle;
  const Grid g = grid(6, 8, 30, 3, -110, 4);
  // The supersampled styles draw a 2 px line at half resolution: grey (107) rather than black.
  const auto dark = [](vr::Rgba p) { return int(p.r) + p.g + p.b < 400; };
  for (const S style : {S::Baseline, S::CleanAtlas, S::OperationalFast, S::OperationalQuality}) {
    for (const bool title : {false, true}) {
      const LayoutCase c{style, ProductVisualMode::FilledMeteorology, title, true, true, 1100, 850};
      ProjectedSurfaceSpec spec = lambert_surface();
      if (title) spec.title = "Projected";
      auto surface = prepare_projected_surface(spec, g.lat, g.lon, style);
      ASSERT_TRUE(surface);
      // The field is blank, so the centre pixel shows background instead of fill.
      const Drawn drawn = draw(c, *surface, g, true);
      const PixelBounds b = surface->layout.pixel_bounds();
      const std::uint32_t mid_x = (b.x_start + b.x_end) / 2;
      const std::uint32_t mid_y = (b.y_start + b.y_end) / 2;
      const std::string where = "style " + std::to_string(style.id()) + " title " + std::to_string(title);
      EXPECT_TRUE(dark(drawn.canvas.pixel(b.x_start + 5, mid_y))) << where;
      EXPECT_TRUE(dark(drawn.canvas.pixel(b.x_end - 6, mid_y))) << where;
      EXPECT_TRUE(dark(drawn.canvas.pixel(mid_x, b.y_start + 5))) << where;
      EXPECT_TRUE(dark(drawn.canvas.pixel(mid_x, b.y_end - 6))) << where;
      EXPECT_FALSE(dark(drawn.canvas.pixel(mid_x, mid_y))) << where;  // missing data: background
    }
  }
}

// The default style draws the bar at the right; an untitled map starts at the top.
TEST(ProjectedGeometry, DefaultStyleLayout) {
  ProjectedSurfaceSpec spec = lambert_surface();
  spec.title = "T";
  const SurfaceLayout titled = projected_surface_layout(spec, vr::StaticPlotStyle::OperationalFast);
  // The map runs from x 20 to 1002 and from y 64 to 842, which is 982 by 778 pixels.
  EXPECT_EQ(titled.pixel_bounds(), (PixelBounds{20, 64, 1002, 842}));
}

}  // namespace
}  // namespace velmora_projected
