// The data layer stage: automatic data bounds, the raster blit, clearing outside the mask, the
// masks and the clearing rules of whole renders, the stage timing record and streamlines on
// grids stored northernmost row first.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/contour_stage.hpp"
#include "velmora_render/layers/linework.hpp"
#include "velmora_render/layers/place_labels.hpp"
#include "velmora_render/layers/streamlines.hpp"
#include "velmora_render/map/layers.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr Rgba kBackground{250, 240, 230, 255};
constexpr Rgba kOpaqueMask{0, 0, 0, 255};
constexpr Rgba kFill{200, 30, 30, 255};

using Bounds = std::array<std::uint32_t, 4>;

// ---- Automatic data bounds ------------------------------------------------------------------

struct BoundsCase {
  const char* name;
  std::uint32_t c0, c1, r0, r1;  // the opaque block
  std::uint8_t alpha;
  std::uint32_t frame_width;
  std::optional<Bounds> want;
};

TEST(LayerStage, AutomaticBoundsTable) {
  const BoundsCase cases[] = {
      {"opaque columns 50-700 and rows 20-500, frame width 2", 50, 700, 20, 500, 255, 2, Bounds{55, 695, 25, 495}},
      {"alpha 128 counts", 50, 700, 20, 500, 128, 0, Bounds{53, 697, 23, 497}},
      {"alpha 127 does not", 50, 700, 20, 500, 127, 0, std::nullopt},
      {"too narrow after shrinking: c_max must exceed c_min + 2p", 100, 110, 20, 500, 255, 2, std::nullopt},
      {"one column more is enough", 100, 111, 20, 500, 255, 2, Bounds{105, 106, 25, 495}},
      {"too low after shrinking", 50, 700, 20, 30, 255, 2, std::nullopt},
      {"a width beyond the signed 32-bit range", 50, 700, 20, 500, 255, 0xFFFFFFF0u, std::nullopt},
  };
  for (const BoundsCase& c : cases) {
    Canvas raster(800, 600);
    for (std::uint32_t y = c.r0; y <= c.r1; ++y)
      for (std::uint32_t x = c.c0; x <= c.c1; ++x) raster.set_pixel(x, y, {1, 2, 3, c.alpha});
    EXPECT_EQ(automatic_data_bounds(raster, c.frame_width), c.want) << c.name;
  }
  EXPECT_EQ(automatic_data_bounds(Canvas(800, 600), 2), std::nullopt) << "an empty raster";
}

// ---- Raster blit ----------------------------------------------------------------------------

struct BlitCase {
  const char* name;
  Rgba raster;
  Rgba canvas;
  bool masked_out;
  Rgba want;
};

TEST(LayerStage, BlitTable) {
  const BlitCase cases[] = {
      {"alpha 128 black over white gives grey 127", {0, 0, 0, 128}, kWhite, false, {127, 127, 127, 255}},
      {"alpha 255 replaces", {10, 20, 30, 255}, kWhite, false, {10, 20, 30, 255}},
      {"alpha 0 leaves the canvas", {10, 20, 30, 0}, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
      {"alpha 216 (a feathered edge) blends and ends opaque",
       {100, 0, 200, 216},
       {0, 100, 0, 0},
       false,
       {85, 15, 169, 255}},
      {"outside the mask: untouched", {10, 20, 30, 255}, kWhite, true, kWhite},
  };
  for (const BlitCase& c : cases) {
    Canvas canvas(6, 5, c.canvas);
    Canvas raster(3, 2, c.raster);
    LocalMask mask(3, 2, kOpaqueMask);
    if (c.masked_out) mask = LocalMask(3, 2);
    blit_map_raster(canvas, MapRect::from_origin_size(2, 1, 3, 2), raster, &mask);
    EXPECT_EQ(canvas.pixel(3, 2), c.want) << c.name;
    EXPECT_EQ(canvas.pixel(1, 1), c.canvas) << c.name << ": left of the map";
    EXPECT_EQ(canvas.pixel(3, 3), c.canvas) << c.name << ": below the map";
  }
  // A map reaching past the canvas: the pixels off the canvas are skipped.
  Canvas canvas(4, 4, kWhite);
  blit_map_raster(canvas, MapRect::from_origin_size(2, 2, 5, 5), Canvas(5, 5, kFill), nullptr);
  EXPECT_EQ(count_colour(canvas, kFill), 4u);
}

TEST(LayerStage, ClearingWithASmallerMaskLeavesPixelsBeyondIt) {
  Canvas canvas(20, 20, kFill);
  LocalMask mask(6, 4);               // all outside ...
  mask.set_pixel(2, 1, kOpaqueMask);  // ... but one pixel
  clear_map_outside_local_mask(canvas, MapRect::from_origin_size(3, 5, 10, 10), mask, kBackground);
  EXPECT_EQ(count_colour(canvas, kBackground), 6u * 4u - 1u);
  EXPECT_EQ(canvas.pixel(3, 5), kBackground);
  EXPECT_EQ(canvas.pixel(5, 6), kFill) << "inside the mask";
  EXPECT_EQ(canvas.pixel(9, 5), kFill) << "beyond the mask's width";
  EXPECT_EQ(canvas.pixel(3, 9), kFill) << "beyond the mask's height";
}

// ---- Whole renders --------------------------------------------------------------------------

// Levels -1000..1000 in one colour: every finite value is painted kFill.
RenderOpts plain_opts() {
  RenderOpts o;
  o.colormap = one_colour_map(kFill);
  o.presentation.outline = false;
  return o;
}

TEST(LayerStage, PlainRenderHasNoBoundsNoMaskAndClearsNothing) {
  const std::size_t nx = 10, ny = 8;
  std::vector<double> values(nx * ny, 1.0);
  const RenderOpts opts = plain_opts();
  const MapLayout layout = layout_of(80, 60, 5, 6);
  Canvas canvas(100, 80, kWhite);
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                             ClipRect{{5, 84, 6, 65}}, kBackground);
  EXPECT_FALSE(t.domain_clip_rect.has_value());
  EXPECT_FALSE(t.projection_clip_mask_present);
  EXPECT_EQ(t.linework_ms, 0u) << "no projected map: no linework stages";
  EXPECT_EQ(count_colour(canvas, kFill), 80u * 60u) << "the whole map filled";
  EXPECT_EQ(count_colour(canvas, kBackground), 0u) << "nothing cleared";
}

TEST(LayerStage, VisibleDataFrameGivesAutomaticBoundsThatClipTheRaster) {
  // The field fills the whole 80 x 60 map; a visible data frame of width 2 shrinks the opaque
  // box by 5 pixels on every side. The raster is blitted only inside; nothing is cleared (no
  // coverage mask and no domain frame).
  const std::size_t nx = 10, ny = 8;
  std::vector<double> values(nx * ny, 1.0);
  RenderOpts opts = plain_opts();
  opts.presentation.data_frame = LineworkStyle{{0, 0, 0, 255}, 2, true};
  const MapLayout layout = layout_of(80, 60, 5, 6);
  Canvas canvas(100, 80, kWhite);
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                             ClipRect{{5, 84, 6, 65}}, kBackground);
  ASSERT_TRUE(t.domain_clip_rect.has_value());
  EXPECT_EQ(*t.domain_clip_rect, (Bounds{5, 74, 5, 54}));
  EXPECT_EQ(count_colour(canvas, kFill), 70u * 50u);
  EXPECT_EQ(canvas.pixel(5 + 4, 6 + 4), kWhite);
  EXPECT_EQ(canvas.pixel(5 + 5, 6 + 5), kFill);
  EXPECT_EQ(count_colour(canvas, kBackground), 0u);
  // An invisible frame, or a colour-map threshold, gives no bounds.
  opts.presentation.data_frame->visible = false;
  Canvas hidden(100, 80, kWhite);
  EXPECT_FALSE(draw_variable_layers(hidden, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                    ClipRect{{5, 84, 6, 65}}, kBackground)
                   .domain_clip_rect.has_value());
  opts.presentation.data_frame->visible = true;
  opts.colormap.threshold = -500.0;
  Canvas thresholded(100, 80, kWhite);
  EXPECT_FALSE(draw_variable_layers(thresholded, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                    ClipRect{{5, 84, 6, 65}}, kBackground)
                   .domain_clip_rect.has_value());
}

TEST(LayerStage, DomainFrameInsetKeepsLayersInsideAndRepaintsTheBorder) {
  // An 800 x 600 map with the inset (10, 789, 10, 589) and its clip switch on; contours and barbs
  // cross the whole map.
  const std::size_t nx = 41, ny = 31;
  std::vector<double> values(nx * ny);
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) values[j * nx + i] = static_cast<double>(i) + 0.37;
  RenderOpts opts = plain_opts();
  opts.colormap.colors = {{0, 0, 0, 0}};  // a transparent fill: only lines show
  DomainFrame frame;
  frame.inset_px = 10;
  frame.clip_to_inset = true;
  opts.domain_frame = frame;
  overlay::ContourOverlay contour;
  contour.values = values;
  contour.nx = nx;
  contour.ny = ny;
  for (int k = 0; k <= 40; ++k) contour.levels.push_back(k);
  contour.color = {0, 0, 200, 255};
  contour.width = 3;
  opts.contours.push_back(contour);
  overlay::BarbOverlay barbs;
  barbs.nx = nx;
  barbs.ny = ny;
  barbs.u.assign(nx * ny, 30.0);
  barbs.v.assign(nx * ny, 30.0);
  barbs.color = {0, 150, 0, 255};
  barbs.length_px = 20.0;
  opts.barbs.push_back(barbs);
  const MapLayout layout = layout_of(800, 600, 20, 30);
  Canvas canvas(840, 660, kWhite);
  const InsetRect inset{10, 789, 10, 589};
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, inset,
                                             ClipRect{{30, 809, 40, 619}}, kBackground);
  ASSERT_TRUE(t.domain_clip_rect.has_value());
  EXPECT_EQ(*t.domain_clip_rect, (Bounds{10, 789, 10, 589}));
  EXPECT_FALSE(t.projection_clip_mask_present);
  // The 10-pixel border of the map is background; lines are drawn inside.
  std::size_t border = 0, border_background = 0, inside_lines = 0;
  for (std::uint32_t y = 30; y < 630; ++y) {
    for (std::uint32_t x = 20; x < 820; ++x) {
      const bool in_inset = x >= 30 && x <= 809 && y >= 40 && y <= 619;
      const Rgba p = canvas.pixel(x, y);
      if (!in_inset) {
        ++border;
        border_background += p == kBackground ? 1 : 0;
      } else if (p != kWhite) {
        ++inside_lines;
      }
    }
  }
  EXPECT_EQ(border_background, border);
  EXPECT_GT(inside_lines, 10000u);
  // Outside the map nothing changed.
  EXPECT_EQ(canvas.pixel(5, 5), kWhite);
}

// A regional latitude/longitude field every 5 degrees over 20-60 N, 130-60 W (15 x 9 points,
// northernmost row first): 1 everywhere, no value where `hole`(lat, lon) holds.
struct RegionalGrid {
  std::size_t nx = 15;
  std::size_t ny = 9;
  std::vector<double> lats, lons, values;
};

RegionalGrid regional_grid(const std::function<bool(double, double)>& hole) {
  RegionalGrid g;
  for (std::size_t j = 0; j < g.ny; ++j) {
    for (std::size_t i = 0; i < g.nx; ++i) {
      g.lats.push_back(60.0 - 5.0 * j);
      g.lons.push_back(-130.0 + 5.0 * i);
      g.values.push_back(hole(g.lats.back(), g.lons.back()) ? std::numeric_limits<double>::quiet_NaN() : 1.0);
    }
  }
  return g;
}

TEST(LayerStage, FrameWithoutClipAndCoverageMaskClearsNothing) {
  // A regional latitude/longitude field (20-60 N, 130-60 W) inverse-projected onto a plate
  // carree frame of the whole globe: the raster covers part of the map. With a domain frame
  // whose clip switch is off and an inset, no bounds come from the inset and nothing is
  // cleared, not even around the coverage mask.
  const RegionalGrid g = regional_grid([](double, double) { return false; });
  const std::size_t nx = g.nx, ny = g.ny;
  const std::vector<double>& values = g.values;
  RenderOpts opts = plain_opts();
  opts.inverse_grid =
      overlay::InverseProjectedGrid{g.lats, g.lons, ProjectionProjector::PlateCarree{0.0}, std::nullopt};
  opts.frame_extent = FrameExtent{-180.0, 180.0, -90.0, 90.0};
  DomainFrame frame;
  frame.inset_px = 4;
  frame.clip_to_inset = false;
  opts.domain_frame = frame;
  const MapLayout layout = layout_of(200, 100, 0, 0);
  Canvas canvas(200, 100, kWhite);
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, InsetRect{4, 195, 4, 95},
                                             ClipRect{{0, 199, 0, 99}}, kBackground);
  EXPECT_TRUE(t.projection_clip_mask_present);
  EXPECT_FALSE(t.domain_clip_rect.has_value());
  EXPECT_EQ(count_colour(canvas, kBackground), 0u);
  EXPECT_GT(count_colour(canvas, kFill), 0u);
  EXPECT_GT(count_colour(canvas, kWhite), 0u);

  // Without the domain frame (a whole-circle box) the plate carree map is the globe: the pixels
  // the grid leaves uncovered are points without data, not the globe's edge, so no coverage mask
  // is made and nothing is cleared (the basemap and the map's border stay there, as on a map of
  // a global grid); only the data are painted.
  opts.domain_frame.reset();
  Canvas kept(200, 100, kWhite);
  const LayerTiming t2 = draw_variable_layers(kept, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                              ClipRect{{0, 199, 0, 99}}, kBackground);
  EXPECT_FALSE(t2.projection_clip_mask_present);
  EXPECT_EQ(count_colour(kept, kBackground), 0u);
  EXPECT_EQ(count_colour(kept, kFill), count_colour(canvas, kFill));
  EXPECT_EQ(count_colour(kept, kWhite) + count_colour(kept, kFill), 200u * 100u);

  // A colour-map threshold turns the coverage mask off.
  opts.colormap.threshold = -500.0;
  Canvas thresholded(200, 100, kWhite);
  const LayerTiming t3 = draw_variable_layers(thresholded, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                              ClipRect{{0, 199, 0, 99}}, kBackground);
  EXPECT_FALSE(t3.projection_clip_mask_present);
  EXPECT_EQ(count_colour(thresholded, kBackground), 0u);
}

TEST(LayerStage, ContourMaskIsNarrowedToTheGridsRectangle) {
  // A 100 x 80 mask, open inside the frame inset 2..97 x 2..77, and a 3 x 3 grid of points.
  Canvas mask(100, 80);
  for (std::uint32_t y = 2; y <= 77; ++y)
    for (std::uint32_t x = 2; x <= 97; ++x) mask.rgba[mask.offset(x, y) + 3] = 255;
  const auto grid = [](double x0, double x1, double y0, double y1) {
    std::vector<ProjectedPixel> p;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) p.push_back({true, x0 + (x1 - x0) * i / 2.0, y0 + (y1 - y0) * j / 2.0});
    return p;
  };
  struct Case {
    const char* name;
    std::vector<ProjectedPixel> pixels;
    std::optional<std::array<std::uint32_t, 4>> open;  // x0, x1, y0, y1 left open
  };
  std::vector<ProjectedPixel> invalid = grid(10.2, 60.7, 20.5, 50.1);
  for (auto& p : invalid) p.valid = false;
  const std::vector<Case> cases = {
      {"grid inside the frame: its rectangle, rounded inward", grid(10.2, 60.7, 20.5, 50.1),
       std::array<std::uint32_t, 4>{11, 60, 21, 50}},
      {"grid over the whole map: no narrowing", grid(-5, 120, -3, 90), std::nullopt},
      {"grid over the left part, past three edges", grid(-5, 40, -3, 90), std::array<std::uint32_t, 4>{2, 40, 2, 77}},
      {"no valid point", invalid, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Canvas> got = mask_within_grid(mask, c.pixels);
    ASSERT_EQ(got.has_value(), c.open.has_value()) << c.name;
    if (!got) continue;
    const auto [x0, x1, y0, y1] = *c.open;
    for (std::uint32_t y = 0; y < 80; ++y) {
      for (std::uint32_t x = 0; x < 100; ++x) {
        const bool open = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        ASSERT_EQ(got->rgba[got->offset(x, y) + 3] != 0, open) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(LayerStage, OverlayPolygonsOverAnInverseGridsHoleAreNotClearedAsOutside) {
  // The same regional field with a hole of no value (40-50 N, 110-90 W: the ground under an
  // isobaric surface) that an overlay polygon paints, under a domain frame clipping to the whole
  // map. The coverage mask keeps the polygon: the ground is drawn, not cleared and outlined as
  // if it lay beyond the grid.
  const RegionalGrid g =
      regional_grid([](double lat, double lon) { return lat >= 40.0 && lat <= 50.0 && lon >= -110.0 && lon <= -90.0; });
  const std::size_t nx = g.nx, ny = g.ny;
  const std::vector<double>& values = g.values;
  constexpr Rgba kGround{210, 200, 181, 255};
  const std::vector<double> xs = g.lons;
  const std::vector<double> ys = g.lats;
  RenderOpts opts = plain_opts();
  opts.inverse_grid =
      overlay::InverseProjectedGrid{g.lats, g.lons, ProjectionProjector::PlateCarree{0.0}, std::nullopt};
  opts.frame_extent = FrameExtent{-180.0, 180.0, -90.0, 90.0};
  opts.projected_grid = overlay::ProjectedGrid{xs, ys, ny, nx};
  opts.overlay_polygons = {
      overlay::ProjectedPolygon{{{{-112.5, 37.5}, {-87.5, 37.5}, {-87.5, 52.5}, {-112.5, 52.5}}}, kGround}};
  const MapLayout layout = layout_of(360, 180, 0, 0);
  // (lon, lat) -> map pixel of the 360 x 180 map.
  const auto at = [](double lon, double lat) {
    return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(std::lround((lon + 180.0) / 360.0 * 359)),
                                                   static_cast<std::uint32_t>(std::lround((90.0 - lat) / 180.0 * 179))};
  };
  DomainFrame frame;
  frame.inset_px = 0;
  frame.clip_to_inset = true;
  opts.domain_frame = frame;
  Canvas canvas(360, 180, kWhite);
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, InsetRect{0, 359, 0, 179},
                                             ClipRect{{0, 359, 0, 179}}, kBackground);
  EXPECT_TRUE(t.projection_clip_mask_present);
  const auto [gx, gy] = at(-100.0, 45.0);
  EXPECT_EQ(canvas.pixel(gx, gy), kGround) << "the ground is drawn";
  const auto [fx, fy] = at(-70.0, 30.0);
  EXPECT_EQ(canvas.pixel(fx, fy), kFill) << "the field beside it";
  const auto [ox, oy] = at(0.0, 0.0);
  EXPECT_EQ(canvas.pixel(ox, oy), kBackground) << "beyond the grid stays cleared";
}

TEST(LayerStage, RobinsonOvalIsOutlinedAndClearedAround) {
  const std::size_t nx = 144, ny = 73;
  std::vector<double> lats, lons, values;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      lats.push_back(90.0 - 2.5 * j);
      lons.push_back(-180.0 + 2.5 * i);
      values.push_back(static_cast<double>(j));
    }
  }
  const ProjectionProjector robinson{ProjectionProjector::Robinson{0.0}};
  const double x_max = robinson.project(0.0, 180.0).x * 1.05;
  const double y_max = robinson.project(90.0, 0.0).y * 1.05;
  RenderOpts opts = plain_opts();
  opts.inverse_grid = overlay::InverseProjectedGrid{lats, lons, robinson, std::nullopt};
  opts.frame_extent = FrameExtent{-x_max, x_max, -y_max, y_max};
  opts.presentation.outline = true;
  opts.presentation.outline_color = {0, 0, 255, 255};
  const MapLayout layout = layout_of(300, 152, 10, 10);
  Canvas canvas(320, 172, kWhite);
  const LayerTiming t = draw_variable_layers(canvas, values, ny, nx, opts, layout, nullptr, std::nullopt,
                                             ClipRect{{10, 309, 10, 161}}, kBackground);
  EXPECT_TRUE(t.projection_clip_mask_present);
  EXPECT_FALSE(t.domain_clip_rect.has_value());
  // The corners of the map lie outside the oval: repainted with the background.
  EXPECT_EQ(canvas.pixel(10, 10), kBackground);
  EXPECT_EQ(canvas.pixel(309, 161), kBackground);
  // The centre is data, the oval's edge is outlined, and outside the map nothing changed.
  EXPECT_EQ(canvas.pixel(160, 86), kFill);
  EXPECT_GT(count_colour(canvas, Rgba{0, 0, 255, 255}), 400u);
  EXPECT_EQ(canvas.pixel(5, 5), kWhite);
}

// ---- Streamlines and row order --------------------------------------------------------------

TEST(LayerStage, GridRowsRunDownTable) {
  const std::vector<ProjectedPixel> north_first = {{true, 0, 0}, {true, 10, 0}, {true, 0, 10}, {true, 10, 10}};
  const std::vector<ProjectedPixel> south_first = {{true, 0, 10}, {true, 10, 10}, {true, 0, 0}, {true, 10, 0}};
  const std::vector<ProjectedPixel> first_pair_invalid = {{false, 0, 0}, {true, 10, 10}, {true, 0, 10}, {true, 10, 0}};
  const std::vector<ProjectedPixel> none_valid(4);
  EXPECT_TRUE(grid_rows_run_down(&north_first, 2, 2));
  EXPECT_FALSE(grid_rows_run_down(&south_first, 2, 2));
  EXPECT_FALSE(grid_rows_run_down(&first_pair_invalid, 2, 2)) << "column 1: row 1 above row 0";
  EXPECT_FALSE(grid_rows_run_down(&none_valid, 2, 2));
  EXPECT_FALSE(grid_rows_run_down(nullptr, 2, 2)) << "the linear placement: row 0 at the bottom";
  EXPECT_FALSE(grid_rows_run_down(&north_first, 2, 3)) << "a list too short for the grid";
}

// A uniform wind blowing toward the north-east (u = v > 0) on a grid whose pixel list puts row
// 0 at the top (rows stored northernmost first) and on the linear placement (row 0 at the
// bottom): the streamline through the middle must run up-right and down-left either way.
struct StreamCase {
  const char* name;
  bool projected_north_first;
};

TEST(LayerStage, StreamlinesFollowTheWindWhateverTheRowOrder) {
  const StreamCase cases[] = {{"pixel list, rows stored north first", true}, {"linear placement", false}};
  for (const StreamCase& c : cases) {
    const std::size_t nx = 21, ny = 21;
    std::vector<ProjectedPixel> pixels;
    for (std::size_t j = 0; j < ny; ++j)
      for (std::size_t i = 0; i < nx; ++i) pixels.push_back({true, 10.0 * i, 10.0 * j});  // row 0 at the top
    RenderOpts opts = plain_opts();
    opts.colormap.colors = {{0, 0, 0, 0}};
    overlay::StreamlineOverlay s;
    s.nx = nx;
    s.ny = ny;
    s.u.assign(nx * ny, 5.0);
    s.v.assign(nx * ny, 5.0);
    s.stride_x = 20;  // one seed: (min(20, 10), min(20, 10)) = (10, 10), the middle of the grid
    s.stride_y = 20;
    s.steps = 6;
    s.step_cells = 1.0;
    s.color = {0, 0, 0, 255};
    s.width = 1;
    opts.streamlines.push_back(s);
    const MapLayout layout = layout_of(201, 201, 0, 0);
    Canvas canvas(201, 201, kWhite);
    const std::vector<double> values(nx * ny, 0.0);
    const ProjectedPixels list =
        c.projected_north_first ? std::make_shared<const std::vector<ProjectedPixel>>(pixels) : nullptr;
    draw_variable_layers(canvas, values, ny, nx, opts, layout, list, std::nullopt, ClipRect{{0, 200, 0, 200}},
                         kBackground);
    // The seed lands on canvas (100, 100) in both placements. A wind toward the north-east
    // moves right and up on the canvas (x grows while y shrinks), downstream and upstream alike
    // along the diagonal x + y = 200; its mirror image (the rows stepped the wrong way) would
    // run along x - y = 0 instead.
    std::size_t on_diagonal = 0, off = 0;
    for (std::uint32_t y = 0; y < 201; ++y) {
      for (std::uint32_t x = 0; x < 201; ++x) {
        if (canvas.pixel(x, y) == kWhite) continue;
        (std::abs(static_cast<int>(x + y) - 200) <= 3 ? on_diagonal : off) += 1;
      }
    }
    EXPECT_GT(on_diagonal, 30u) << c.name;
    EXPECT_EQ(off, 0u) << c.name;
  }
}

// ---- Nothing leaves the map rectangle ---------------------------------------------------------

// Each case draws one kind of layer across or against the edge of a 101 x 101 map placed at
// canvas (20, 30) on a 141 x 171 canvas (extent 0..100: projected (x, y) is map pixel
// (x, 100 - y)), under a transparent raster. The reference is the same layer drawn by its own
// stage function without a clip, as the stage used to draw it: it must reach outside the map
// (so the case shows the fault), and the layer stage must give exactly its pixels inside the
// map and leave every pixel outside untouched.
struct EdgeCase {
  const char* name;
  std::function<void(RenderOpts&)> add_layer;
  std::function<void(Canvas&, const RenderOpts&, const MapLayout&, const std::vector<ProjectedPixel>*)> reference;
  std::size_t grid;       // the base grid is grid x grid points
  bool projected_pixels;  // the grid layers use a pixel list reaching past the map (else linear)
};

constexpr FrameExtent kEdgeExtent{0.0, 100.0, 0.0, 100.0};
constexpr std::size_t kEdgeGrid = 41;

// A 41 x 41 grid spaced 5 map pixels apart from map pixel -80 (north row first, row 0 at the
// top): points 16 to 36 of each row and column lie on the map, the rest are invalid.
std::vector<ProjectedPixel> edge_grid_pixels() {
  std::vector<ProjectedPixel> out;
  for (std::size_t j = 0; j < kEdgeGrid; ++j)
    for (std::size_t i = 0; i < kEdgeGrid; ++i) {
      const double px = 5.0 * (static_cast<double>(i) - 16.0);
      const double py = 5.0 * (static_cast<double>(j) - 16.0);
      out.push_back({px >= 0.0 && px < 101.0 && py >= 0.0 && py < 101.0, px, py});
    }
  return out;
}

TEST(LayerStage, LayersCrossingTheMapEdgeStayInsideTheMap) {
  const Rgba ink{20, 20, 120, 255};
  const std::vector<EdgeCase> cases = {
      {"polyline into the window margin above and right of the map (v = -0.08, u = 1.08)",
       [&](RenderOpts& o) {
         o.polylines.push_back({{{50.0, 50.0}, {50.0, 108.0}, {60.0, 60.0}, {108.0, 70.0}}, ink, 3, LineRole::Generic});
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>*) {
         draw_projected_polylines(c, l, o.presentation, kEdgeExtent, o.polylines, nullptr);
       },
       21, false},
      {"ring marker at u = -0.05, clamped onto the left edge",
       [&](RenderOpts& o) {
         o.markers.push_back({-5.0, 50.0, ink, 6, 2, 0});
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>*) {
         draw_projected_point_markers(c, l, kEdgeExtent, o.markers, nullptr);
       },
       21, false},
      {"place label dot and halo at the top-right corner",
       [&](RenderOpts& o) {
         overlay::ProjectedPlaceLabelOverlay label;
         label.text = "Edge";
         label.x = 103.0;
         label.y = 103.0;
         label.marker_radius_px = 5;
         label.marker_fill = ink;
         label.text_color = ink;
         label.halo_color = {255, 200, 0, 255};
         label.halo_width_px = 3;
         label.anchor = 5;
         o.place_labels.push_back(label);
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>*) {
         draw_projected_place_labels(c, l, kEdgeExtent, o.place_labels, nullptr, std::nullopt);
       },
       21, false},
      {"streamlines along the top and bottom rows",
       [&](RenderOpts& o) {
         overlay::StreamlineOverlay s;
         s.nx = 21;
         s.ny = 21;
         s.u.assign(21 * 21, 5.0);
         s.v.assign(21 * 21, 0.0);
         s.stride_x = 1;
         s.stride_y = 1;
         s.steps = 30;
         s.step_cells = 1.0;
         s.color = ink;
         s.width = 5;
         o.streamlines.push_back(s);
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>*) {
         draw_streamlines(c, l, o.streamlines, nullptr, nullptr);
       },
       21, false},
      {"barbs whose full barb leans past the edge margin (about 1.19 L from the station)",
       [&](RenderOpts& o) {
         // One pixel per grid point; stations within L + 4 w + 2 = 46 pixels of an edge are
         // skipped, and the staff plus barb of this direction reaches 47.8 pixels to the left.
         overlay::BarbOverlay b;
         b.nx = 101;
         b.ny = 101;
         b.u.assign(101 * 101, 9.422);
         b.v.assign(101 * 101, 3.35);
         b.color = ink;
         b.width = 1;
         b.length_px = 40.0;
         o.barbs.push_back(b);
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>*) {
         draw_wind_barbs(c, l, o.barbs, nullptr, nullptr);
       },
       101, false},
      {"contour 0.1 cells from the bottom edge, width 5",
       [&](RenderOpts& o) {
         overlay::ContourOverlay contour;
         contour.nx = 21;
         contour.ny = 21;
         for (std::size_t j = 0; j < 21; ++j)
           for (std::size_t i = 0; i < 21; ++i) contour.values.push_back(static_cast<double>(j));
         contour.levels = {0.1, 20.0};
         contour.color = ink;
         contour.width = 5;
         o.contours.push_back(contour);
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>* p) {
         draw_contour_overlays(c, l, o.contours, p, nullptr);
       },
       21, false},
      {"high marker on the top edge",
       [&](RenderOpts& o) {
         overlay::ContourOverlay contour;
         contour.nx = kEdgeGrid;
         contour.ny = kEdgeGrid;
         for (std::size_t j = 0; j < kEdgeGrid; ++j)
           for (std::size_t i = 0; i < kEdgeGrid; ++i) {
             // A peak far enough from the grid's edges to survive the smoothing, on grid row 16:
             // map row 0, the top edge, at map column 50.
             const double di = static_cast<double>(i) - 26.0;
             const double dj = static_cast<double>(j) - 16.0;
             contour.values.push_back(100.0 * std::exp(-(di * di + dj * dj) / 30.0));
           }
         contour.color = ink;
         contour.show_extrema = true;
         o.contours.push_back(contour);
       },
       [](Canvas& c, const RenderOpts& o, const MapLayout& l, const std::vector<ProjectedPixel>* p) {
         draw_contour_overlays(c, l, o.contours, p, nullptr);
       },
       kEdgeGrid, true},
  };
  const Rgba paper{255, 255, 255, 255};
  const MapLayout layout = layout_of(101, 101, 20, 30);
  const auto in_map = [](std::uint32_t x, std::uint32_t y) { return x >= 20 && x <= 120 && y >= 30 && y <= 130; };
  for (const EdgeCase& c : cases) {
    RenderOpts opts = plain_opts();
    opts.colormap.colors = {{0, 0, 0, 0}};  // a transparent raster: only the layer shows
    opts.frame_extent = kEdgeExtent;
    opts.projected_grid = overlay::ProjectedGrid{};
    c.add_layer(opts);
    const std::size_t n = c.grid;
    const std::vector<double> values(n * n, 0.0);
    const ProjectedPixels pixels =
        c.projected_pixels ? std::make_shared<const std::vector<ProjectedPixel>>(edge_grid_pixels()) : nullptr;

    Canvas reference(141, 171, paper);
    c.reference(reference, opts, layout, pixels.get());
    std::size_t spilled = 0, drawn_inside = 0;
    for (std::uint32_t y = 0; y < reference.height; ++y)
      for (std::uint32_t x = 0; x < reference.width; ++x)
        if (reference.pixel(x, y) != paper) (in_map(x, y) ? drawn_inside : spilled) += 1;
    EXPECT_GT(spilled, 0u) << c.name << ": the unclipped layer reaches past the map";
    EXPECT_GT(drawn_inside, 0u) << c.name;

    Canvas canvas(141, 171, paper);
    draw_variable_layers(canvas, values, n, n, opts, layout, pixels, std::nullopt, ClipRect{{20, 120, 30, 130}},
                         kBackground);
    for (std::uint32_t y = 0; y < canvas.height; ++y)
      for (std::uint32_t x = 0; x < canvas.width; ++x)
        ASSERT_EQ(canvas.pixel(x, y), in_map(x, y) ? reference.pixel(x, y) : paper)
            << c.name << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace velmora_render
