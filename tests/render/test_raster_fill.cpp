// The map raster: method choice, direct and RGBA sampling, projected triangles and the
// inverse projection of regular latitude/longitude grids.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "velmora_render/layers/raster_fill.hpp"
#include "velmora_render/layers/raster_triangles.hpp"
#include "velmora_render/map/render_pass.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Levels 0, step, 2 step, ... n step: the red channel of a pixel is floor(value / step).
LeveledColormap step_map(double step, int n) {
  LeveledColormap map;
  for (int i = 0; i <= n; ++i) map.levels.push_back(step * i);
  for (int i = 0; i < n; ++i) map.colors.push_back({static_cast<std::uint8_t>(i), 0, 0, 255});
  return map;
}

MapRasterSource scalar(const std::vector<double>& values, std::size_t nx, std::size_t ny) {
  MapRasterSource s;
  s.values = values;
  s.nx = nx;
  s.ny = ny;
  return s;
}

TEST(MapRasterMethodChoice, FirstMatchWins) {
  const std::vector<Rgba> rgba(4);
  const std::vector<ProjectedPixel> pixels(4);
  const std::vector<double> coords(4);
  const InverseRasterLookup inverse{coords, coords, ProjectionProjector{ProjectionProjector::PlateCarree{}}, {}};
  struct Case {
    std::string name;
    bool rgba, pixels, inverse, frame;
    MapRasterMethod want;
  };
  const Case cases[] = {
      {"RGBA grid with positions", true, true, true, true, MapRasterMethod::RgbaTriangles},
      {"RGBA grid without positions", true, false, true, true, MapRasterMethod::RgbaSampling},
      {"inverse grid on a projected map", false, true, true, true, MapRasterMethod::InverseProjection},
      {"inverse grid without a projected map", false, true, true, false, MapRasterMethod::ScalarTriangles},
      {"positions only", false, true, false, true, MapRasterMethod::ScalarTriangles},
      {"inverse grid alone, no frame, no positions", false, false, true, false, MapRasterMethod::DirectSampling},
      {"nothing", false, false, false, false, MapRasterMethod::DirectSampling},
  };
  for (const Case& c : cases) {
    MapRasterSource s;
    if (c.rgba) s.rgba_pixels = std::span<const Rgba>(rgba);
    if (c.pixels) s.projected_pixels = std::span<const ProjectedPixel>(pixels);
    if (c.inverse) s.inverse_grid = inverse;
    if (c.frame) s.frame_extent = FrameExtent{0, 1, 0, 1};
    EXPECT_EQ(choose_map_raster_method(s), c.want) << c.name;
  }
}

// A 2 x 2 field on a 3 x 3 map, values 0, 1 in grid row 0 (drawn at the bottom) and 2, 3 in
// row 1: the centre samples gx = gy = 0.5 and gets 1.5; the top-left pixel samples row 1,
// column 0 (value 2).
TEST(DirectSampling, BilinearOnTheWorkedExample) {
  const std::vector<double> values = {0, 1, 2, 3};
  const Canvas raster = fill_map_raster(step_map(0.5, 8), scalar(values, 2, 2), 3, 3);
  // floor(value / 0.5) per pixel, top row first.
  const int want[3][3] = {{4, 5, 6}, {2, 3, 4}, {0, 1, 2}};
  for (std::uint32_t r = 0; r < 3; ++r) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(raster.pixel(c, r), (Rgba{static_cast<std::uint8_t>(want[r][c]), 0, 0, 255})) << c << "," << r;
    }
  }
}

TEST(DirectSampling, NearestRoundsHalfAwayFromZero) {
  const std::vector<double> values = {0, 1, 2, 3};
  MapRasterSource s = scalar(values, 2, 2);
  s.nearest_sampling = true;
  const Canvas raster = fill_map_raster(step_map(0.5, 8), s, 3, 3);
  // gx, gy = 0, 0.5, 1: 0.5 rounds to 1.
  const int want[3][3] = {{4, 6, 6}, {4, 6, 6}, {0, 2, 2}};
  for (std::uint32_t r = 0; r < 3; ++r) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(raster.pixel(c, r).r, want[r][c]) << c << "," << r;
    }
  }
}

// Next to a missing value bilinear sampling does not blend: it takes the first finite corner
// in the order z00, z01, z10, z11.
TEST(DirectSampling, MissingCornerFallsBackToTheFirstFiniteCorner) {
  struct Case {
    std::string name;
    std::vector<double> values;  // row 0 (bottom) then row 1
    std::optional<int> want;     // floor(value) at the centre pixel of a 3 x 3 map
  };
  const Case cases[] = {
      {"z00 missing gives z01", {kNaN, 5, 7, 9}, 5},
      {"z00 and z01 missing give z10", {kNaN, kNaN, 7, 9}, 7},
      {"only z11 is finite", {kNaN, kNaN, kNaN, 9}, 9},
      {"z11 missing gives z00", {3, 5, 7, kNaN}, 3},
      {"an infinite corner counts as missing", {3, std::numeric_limits<double>::infinity(), 7, 9}, 3},
      {"all missing stays transparent", {kNaN, kNaN, kNaN, kNaN}, std::nullopt},
      {"all finite blends", {3, 5, 7, 9}, 6},
  };
  for (const Case& c : cases) {
    const Canvas raster = fill_map_raster(step_map(1.0, 20), scalar(c.values, 2, 2), 3, 3);
    if (c.want) {
      EXPECT_EQ(raster.pixel(1, 1), (Rgba{static_cast<std::uint8_t>(*c.want), 0, 0, 255})) << c.name;
    } else {
      EXPECT_EQ(raster.pixel(1, 1), kClear) << c.name;
    }
  }
}

struct ColourCase {
  std::string name;
  double value;
  std::optional<Rgba> under;
  std::optional<Rgba> over;
  std::optional<double> threshold;
  Rgba want;
};

// The value lookup: levels 0, 10, 20 and two colours.
TEST(DirectSampling, ColourOfAValue) {
  const ColourCase cases[] = {
      {"5 takes colour 0", 5, {}, {}, {}, kFirst},
      {"10 takes colour 1", 10, {}, {}, {}, kSecond},
      {"20 without over colour takes colour 1", 20, {}, {}, {}, kSecond},
      {"25 without over colour takes colour 1", 25, {}, {}, {}, kSecond},
      {"20 takes the over colour", 20, {}, kOver, {}, kOver},
      {"25 takes the over colour", 25, {}, kOver, {}, kOver},
      {"-1 takes the under colour", -1, kUnder, {}, {}, kUnder},
      {"-1 without under colour stays transparent", -1, {}, {}, {}, kClear},
      {"below a threshold of 1 stays transparent even with an under colour", 0.5, kUnder, {}, 1.0, kClear},
      {"-1 below a threshold of 1 stays transparent", -1, kUnder, {}, 1.0, kClear},
      {"a missing value stays transparent", kNaN, kUnder, kOver, {}, kClear},
      {"an infinite value is missing", std::numeric_limits<double>::infinity(), kUnder, kOver, {}, kClear},
  };
  for (const ColourCase& c : cases) {
    LeveledColormap map = two_band_map();
    map.under_color = c.under;
    map.over_color = c.over;
    map.threshold = c.threshold;
    const std::vector<double> values(4, c.value);
    for (const bool nearest : {false, true}) {
      MapRasterSource s = scalar(values, 2, 2);
      s.nearest_sampling = nearest;
      const Canvas raster = fill_map_raster(map, s, 4, 4);
      EXPECT_EQ(raster.pixel(2, 1), c.want) << c.name << (nearest ? " (nearest)" : "");
    }
  }
  LeveledColormap empty;
  const std::vector<double> values(4, 5.0);
  EXPECT_EQ(painted_count(fill_map_raster(empty, scalar(values, 2, 2), 4, 4)), 0u) << "no levels, no colours";
}

// A field of one column or one row: the sample position reaches 1 at the far edge, which must
// stay on the grid's only column (row) instead of reading past it.
TEST(DirectSampling, SingleColumnAndSingleRowFields) {
  const std::vector<double> column = {2.5, 4.5, 6.5};  // nx = 1, ny = 3
  const Canvas a = fill_map_raster(step_map(1.0, 10), scalar(column, 1, 3), 4, 3);
  for (std::uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(a.pixel(c, 0).r, 6);
    EXPECT_EQ(a.pixel(c, 2).r, 2);
  }
  const std::vector<double> row = {2.5, 4.5};  // nx = 2, ny = 1
  const Canvas b = fill_map_raster(step_map(1.0, 10), scalar(row, 2, 1), 3, 5);
  for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(b.pixel(1, r).r, 3);
  const std::vector<double> one = {7.5};
  const Canvas c = fill_map_raster(step_map(1.0, 10), scalar(one, 1, 1), 2, 2);
  EXPECT_EQ(painted_count(c), 4u);
  EXPECT_EQ(c.pixel(1, 1).r, 7);
}

TEST(DirectSampling, SizeMismatchLeavesTheRasterTransparent) {
  const std::vector<double> values = {1, 2, 3};
  EXPECT_EQ(painted_count(fill_map_raster(step_map(1.0, 10), scalar(values, 2, 2), 4, 4)), 0u);
  EXPECT_EQ(painted_count(fill_map_raster(step_map(1.0, 10), scalar({}, 0, 0), 4, 4)), 0u);
  const Canvas zero = fill_map_raster(step_map(1.0, 10), scalar(values, 3, 1), 0, 4);
  EXPECT_EQ(zero.width, 0u);
  EXPECT_TRUE(zero.rgba.empty());
}

TEST(RgbaSampling, InterpolatesAlongXThenY) {
  // 2 x 2 colours on a 3 x 3 map: the centre rounds (0 + 255) / 2 = 127.5 -> 128 in both rows
  // and again between the rows.
  const std::vector<Rgba> colours = {Rgba{0, 0, 0, 255}, Rgba{255, 0, 0, 255}, Rgba{0, 0, 0, 255},
                                     Rgba{255, 0, 0, 255}};
  const std::vector<double> values(4, 0.0);
  MapRasterSource s = scalar(values, 2, 2);
  s.rgba_pixels = std::span<const Rgba>(colours);
  const Canvas raster = fill_map_raster(LeveledColormap{}, s, 3, 3);
  EXPECT_EQ(raster.pixel(1, 1), (Rgba{128, 0, 0, 255}));
  EXPECT_EQ(raster.pixel(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(raster.pixel(2, 2), (Rgba{255, 0, 0, 255}));

  // Rounding per step: alphas 0 and 1 give 0.5 -> 1 along x, then 1 along y.
  const std::vector<Rgba> faint = {Rgba{9, 9, 9, 0}, Rgba{9, 9, 9, 1}, Rgba{9, 9, 9, 0}, Rgba{9, 9, 9, 1}};
  s.rgba_pixels = std::span<const Rgba>(faint);
  const Canvas f = fill_map_raster(LeveledColormap{}, s, 3, 3);
  EXPECT_EQ(f.pixel(1, 1), (Rgba{9, 9, 9, 1}));
  EXPECT_EQ(f.pixel(0, 1), kClear);  // tx = 0: alpha 0 in both rows, not written

  const std::vector<Rgba> clear(4, Rgba{200, 200, 200, 0});
  s.rgba_pixels = std::span<const Rgba>(clear);
  EXPECT_EQ(painted_count(fill_map_raster(LeveledColormap{}, s, 3, 3)), 0u);

  const std::vector<Rgba> short_list(3, Rgba{1, 1, 1, 255});
  s.rgba_pixels = std::span<const Rgba>(short_list);
  EXPECT_EQ(painted_count(fill_map_raster(LeveledColormap{}, s, 3, 3)), 0u);
}

// A 3 x 2 grid placed on a 9 x 5 map: two cells, each split along the diagonal from (i, j) to
// (i + 1, j + 1); the filled area is then feathered.
TEST(ProjectedTriangles, CellsAreDrawnAndTheEdgeFeathered) {
  const std::vector<double> values = {5, 5, 5, 15, 15, 15};
  // Grid row 0 at the bottom of the map (py 4.5), row 1 at the top (py 0.5).
  const std::vector<ProjectedPixel> pixels = {{true, 0.5, 4.5}, {true, 4.5, 4.5}, {true, 8.5, 4.5},
                                              {true, 0.5, 0.5}, {true, 4.5, 0.5}, {true, 8.5, 0.5}};
  MapRasterSource s = scalar(values, 3, 2);
  s.projected_pixels = std::span<const ProjectedPixel>(pixels);
  const Canvas raster = fill_map_raster(two_band_map(), s, 9, 5);
  EXPECT_EQ(painted_count(raster), 45u);
  EXPECT_EQ(raster.pixel(4, 3), kFirst);                                        // value 7.5
  EXPECT_EQ(raster.pixel(4, 1), kSecond);                                       // value 12.5
  EXPECT_EQ(raster.pixel(2, 0), (Rgba{kSecond.r, kSecond.g, kSecond.b, 216}));  // top edge: feathered
  EXPECT_EQ(raster.pixel(2, 4), (Rgba{kFirst.r, kFirst.g, kFirst.b, 216}));
  EXPECT_EQ(raster.pixel(2, 1).a, 255);
  EXPECT_EQ(raster.pixel(2, 3).a, 255);
}

TEST(ProjectedTriangles, InvalidCornersSkipTheirCells) {
  const std::vector<double> values = {5, 5, 5, 5, 5, 5};
  std::vector<ProjectedPixel> pixels = {{true, 0.5, 4.5}, {true, 4.5, 4.5}, {true, 8.5, 4.5},
                                        {true, 0.5, 0.5}, {true, 4.5, 0.5}, {false, 8.5, 0.5}};
  MapRasterSource s = scalar(values, 3, 2);
  s.projected_pixels = std::span<const ProjectedPixel>(pixels);
  const Canvas raster = fill_map_raster(two_band_map(), s, 9, 5);
  EXPECT_EQ(painted_count(raster), 25u);  // columns 0..4 of the first cell
  EXPECT_EQ(raster.pixel(6, 2), kClear);
  EXPECT_EQ(raster.pixel(4, 2).a, 216);  // the cut side is an edge now

  std::vector<double> gap = values;
  gap[4] = kNaN;  // a missing corner value: both cells lose the triangles that use it
  s.values = gap;
  pixels[5].valid = true;
  const Canvas holed = fill_map_raster(two_band_map(), s, 9, 5);
  EXPECT_LT(painted_count(holed), 45u);

  const std::vector<ProjectedPixel> too_few(5, ProjectedPixel{true, 1, 1});
  s.projected_pixels = std::span<const ProjectedPixel>(too_few);
  EXPECT_EQ(painted_count(fill_map_raster(two_band_map(), s, 9, 5)), 0u);
}

TEST(ProjectedTriangles, RgbaGridOnPositions) {
  const std::vector<double> values(4, 0.0);
  const std::vector<Rgba> colours(4, Rgba{7, 8, 9, 255});
  const std::vector<ProjectedPixel> pixels = {{true, -1, 6}, {true, 6, 6}, {true, -1, -1}, {true, 6, -1}};
  MapRasterSource s = scalar(values, 2, 2);
  s.rgba_pixels = std::span<const Rgba>(colours);
  s.projected_pixels = std::span<const ProjectedPixel>(pixels);
  const Canvas raster = fill_map_raster(LeveledColormap{}, s, 4, 4);
  EXPECT_EQ(raster.pixel(1, 1), (Rgba{7, 8, 9, 255}));
  EXPECT_EQ(raster.pixel(0, 0), (Rgba{7, 8, 9, 216}));  // the layer's edge
}

// The layer as drawn triangle by triangle over whole bounding boxes, cell after cell, then
// feathered: what the projected fill must give whatever cells it skips.
Canvas every_triangle_drawn(const LeveledColormap& map, const std::vector<double>& values,
                            const std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny,
                            std::uint32_t width, std::uint32_t height) {
  Canvas raster(width, height);
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const std::size_t a = j * nx + i, b = a + 1, c = b + nx, d = a + nx;
      if (!pixels[a].valid || !pixels[b].valid || !pixels[c].valid || !pixels[d].valid) continue;
      for (const auto& [p, q] : {std::pair{b, c}, std::pair{c, d}}) {
        rasterize_triangle(raster, map, pixels[a].px, pixels[a].py, values[a], pixels[p].px, pixels[p].py, values[p],
                           pixels[q].px, pixels[q].py, values[q]);
      }
    }
  }
  feather_projected_raster_edges(raster);
  return raster;
}

struct FineGridCase {
  std::string name;
  std::size_t nx;
  std::size_t ny;
  double step;             // pixels between neighbouring points
  double rotation;         // radians
  double jitter;           // pixels of deterministic wobble
  bool all_valid = false;  // every point valid, on the layer or not
};

// Grids whose cells are smaller than a pixel (most hold no pixel centre), about one pixel,
// and several pixels, straight, turned and wobbling, with points on pixel centres and edges:
// the fill gives exactly the pixels of drawing every triangle over its whole box.
TEST(ProjectedTriangles, SkippedCellsChangeNoPixel) {
  const std::vector<FineGridCase> cases = {
      {"sub-pixel cells", 90, 70, 0.55, 0.0, 0.0},
      {"sub-pixel cells, turned and wobbling", 90, 70, 0.55, 0.3, 0.2},
      {"half-pixel lattice on pixel centres and edges", 60, 50, 0.5, 0.0, 0.0},
      {"one-pixel lattice on pixel centres", 40, 30, 1.0, 0.0, 0.0},
      {"cells of a few pixels, turned", 12, 10, 3.7, -0.5, 0.4},
      {"cells larger than the window, wobbling", 5, 4, 9.0, 0.1, 1.5},
      {"cells wider than most layers, points off the layer", 4, 4, 70.0, 0.2, 3.0, true},
  };
  const LeveledColormap map = step_map(0.25, 200);
  for (const FineGridCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::uint32_t width = 48, height = 40;
    std::vector<ProjectedPixel> pixels(k.nx * k.ny);
    std::vector<double> values(k.nx * k.ny);
    for (std::size_t j = 0; j < k.ny; ++j) {
      for (std::size_t i = 0; i < k.nx; ++i) {
        const double u = static_cast<double>(i) * k.step + k.jitter * std::sin(1.7 * i + 2.3 * j);
        const double v = static_cast<double>(j) * k.step + k.jitter * std::cos(2.9 * i - 1.1 * j);
        const double x = 0.5 + u * std::cos(k.rotation) - v * std::sin(k.rotation) + (k.rotation < 0 ? 8.0 : 0.0);
        const double y = 0.5 + u * std::sin(k.rotation) + v * std::cos(k.rotation);
        const bool inside = x >= 0 && x < width && y >= 0 && y < height;
        pixels[j * k.nx + i] = {inside || k.all_valid, x - (k.all_valid ? 60.0 : 0.0), y - (k.all_valid ? 50.0 : 0.0)};
        values[j * k.nx + i] = 20.0 + 10.0 * std::sin(0.21 * i) * std::cos(0.17 * j);
      }
    }
    if (!k.all_valid) values[k.nx + 2] = kNaN;  // a missing value drops the triangles that use it
    MapRasterSource s = scalar(values, k.nx, k.ny);
    s.projected_pixels = std::span<const ProjectedPixel>(pixels);
    const Canvas got = fill_map_raster(map, s, width, height);
    const Canvas want = every_triangle_drawn(map, values, pixels, k.nx, k.ny, width, height);
    EXPECT_GT(painted_count(want), 100u);
    EXPECT_EQ(got.rgba, want.rgba);

    // The listed cells and windows draw the same raster; a list made for another layer size
    // or grid is not used.
    const auto windows = projected_cell_windows(pixels, k.nx, k.ny, width, height);
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(windows->cells.size(), windows->windows.size());
    EXPECT_LT(windows->cells.size(), (k.nx - 1) * (k.ny - 1) + 1);
    s.cell_windows = &*windows;
    EXPECT_EQ(fill_map_raster(map, s, width, height).rgba, want.rgba);
    // A bounded list that fits draws the same raster; one too small for the list keeps the
    // windows alone and draws the same raster by visiting the cells.
    for (const std::size_t limit : {std::size_t{width} * height * 4, std::size_t{16}, std::size_t{0}}) {
      SCOPED_TRACE(limit);
      const auto bounded = projected_cell_windows(pixels, k.nx, k.ny, width, height, limit);
      ASSERT_TRUE(bounded.has_value());
      EXPECT_EQ(bounded->cells, windows->cells);
      EXPECT_EQ(bounded->weighted, limit > 16) << "only the large limit holds the list";
      EXPECT_LE(bounded->pixels.capacity(), limit);
      if (bounded->weighted) {
        EXPECT_EQ(bounded->pixels.size(), windows->pixels.size());
      }
      s.cell_windows = &*bounded;
      EXPECT_EQ(fill_map_raster(map, s, width, height).rgba, want.rgba);
    }
    const auto other_size = projected_cell_windows(pixels, k.nx, k.ny, width - 7, height - 5);
    ASSERT_TRUE(other_size.has_value());
    s.cell_windows = &*other_size;
    EXPECT_EQ(fill_map_raster(map, s, width, height).rgba, want.rgba);
    std::vector<Rgba> colours(k.nx * k.ny);
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), 90, 255};
    MapRasterSource rgba = s;
    rgba.rgba_pixels = std::span<const Rgba>(colours);
    rgba.cell_windows = nullptr;
    const Canvas rgba_want = fill_map_raster(map, rgba, width, height);
    rgba.cell_windows = &*windows;
    EXPECT_EQ(fill_map_raster(map, rgba, width, height).rgba, rgba_want.rgba);
  }
}

TEST(ProjectedTriangles, CellWindowsRefuseGridsTheyCannotList) {
  const std::vector<ProjectedPixel> pixels(12, ProjectedPixel{true, 1.0, 1.0});
  EXPECT_FALSE(projected_cell_windows(pixels, 5, 2, 10, 10).has_value()) << "positions and grid disagree";
  EXPECT_FALSE(projected_cell_windows(pixels, 12, 1, 10, 10).has_value()) << "one row";
  EXPECT_FALSE(projected_cell_windows(pixels, 4, 3, 65536, 10).has_value()) << "too wide for the list";
  const auto none = projected_cell_windows(pixels, 4, 3, 0, 10);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->cells.empty());
}

struct GeometryCase {
  std::string name;
  std::size_t nx;
  double lon0;
  double dlon;
  std::optional<std::size_t> period;
};

// Global grids: 1440 columns of 0.25 degrees wrap with period 1440; with 1441 columns (the
// last repeating the first) the first test already holds (1441 x 0.25 - 360 = 0.25 <= 0.375)
// and the period is 1441.
TEST(LatLonGridGeometry, WrapPeriod) {
  const GeometryCase cases[] = {
      {"1440 columns of 0.25", 1440, -180.0, 0.25, 1440},
      {"1441 columns of 0.25", 1441, 0.0, 0.25, 1441},
      {"360 columns of 1 degree", 360, 0.0, 1.0, 360},
      {"a regional grid does not wrap", 200, -130.0, 0.25, std::nullopt},
      {"second longitude across 180 (dlon -359.5 read as 0.5)", 720, 179.75, 0.5, 720},
      {"westward global grid", 360, 180.0, -1.0, 360},
      {"359 + 1 columns of 1 degree wrap at the first test", 361, 0.0, 1.0, 361},
      {"722 columns of 0.5 wrap with period 721 (the second test)", 722, 0.0, 0.5, 721},
  };
  for (const GeometryCase& c : cases) {
    const std::size_t ny = 3;
    std::vector<double> lats(c.nx * ny);
    std::vector<double> lons(c.nx * ny);
    for (std::size_t j = 0; j < ny; ++j) {
      for (std::size_t i = 0; i < c.nx; ++i) {
        lats[j * c.nx + i] = 10.0 - static_cast<double>(j);
        double lon = c.lon0 + c.dlon * static_cast<double>(i);
        if (lon > 180.0) lon -= 360.0;
        lons[j * c.nx + i] = lon;
      }
    }
    const auto g = latlon_grid_geometry(lats, lons, c.nx, ny);
    ASSERT_TRUE(g.has_value()) << c.name;
    EXPECT_DOUBLE_EQ(g->dlon, c.dlon) << c.name;
    EXPECT_DOUBLE_EQ(g->dlat, -1.0) << c.name;
    EXPECT_EQ(g->wrap_period, c.period) << c.name;
  }
}

TEST(LatLonGridGeometry, DegenerateGrids) {
  const std::vector<double> lats = {1, 1, 0, 0};
  const std::vector<double> lons = {5, 6, 5, 6};
  EXPECT_TRUE(latlon_grid_geometry(lats, lons, 2, 2).has_value());
  EXPECT_FALSE(latlon_grid_geometry(lats, std::vector<double>{5, 5, 5, 5}, 2, 2).has_value()) << "dlon 0";
  EXPECT_FALSE(latlon_grid_geometry(std::vector<double>{1, 1, 1, 1}, lons, 2, 2).has_value()) << "dlat 0";
  EXPECT_FALSE(latlon_grid_geometry(std::vector<double>{kNaN, 1, 0, 0}, lons, 2, 2).has_value()) << "NaN latitude";
  EXPECT_FALSE(latlon_grid_geometry(lats, lons, 4, 1).has_value()) << "one row";
  EXPECT_FALSE(latlon_grid_geometry(lats, std::vector<double>{5, 6, 5}, 2, 2).has_value()) << "short longitudes";
}

// A global 1-degree grid (cell centres -179.5 .. 179.5, 89.5 .. -89.5) whose value is the
// longitude column index; shown on a plate carree map of the whole globe.
struct GlobalGrid {
  std::size_t nx = 360;
  std::size_t ny = 180;
  std::vector<double> lats, lons, values;
  GlobalGrid() {
    for (std::size_t j = 0; j < ny; ++j) {
      for (std::size_t i = 0; i < nx; ++i) {
        lats.push_back(89.5 - static_cast<double>(j));
        lons.push_back(-179.5 + static_cast<double>(i));
        values.push_back(static_cast<double>(i));
      }
    }
  }
};

TEST(InverseProjection, PlateCarreeLooksUpEveryPixel) {
  const GlobalGrid g;
  MapRasterSource s = scalar(g.values, g.nx, g.ny);
  s.nearest_sampling = true;
  s.inverse_grid = InverseRasterLookup{g.lats, g.lons, ProjectionProjector{ProjectionProjector::PlateCarree{0.0}}, {}};
  // x from -179.5 to 179.5 over 360 pixels: pixel c sits on longitude -179.5 + c, column c.
  s.frame_extent = FrameExtent{-179.5, 179.5, -60.0, 60.0};
  const Canvas raster = fill_map_raster(step_map(1.0, 360), s, 360, 7);
  for (std::uint32_t c = 0; c < 256; ++c)
    EXPECT_EQ(raster.pixel(c, 3), (Rgba{static_cast<std::uint8_t>(c), 0, 0, 255}));

  // Latitudes beyond the grid's first and last rows (89.5, -89.5) stay empty.
  s.frame_extent = FrameExtent{-10.0, 10.0, -89.9, 89.9};
  const Canvas tall = fill_map_raster(step_map(1.0, 360), s, 3, 3);
  EXPECT_EQ(tall.pixel(1, 0), kClear);
  EXPECT_EQ(tall.pixel(1, 2), kClear);
  EXPECT_NE(tall.pixel(1, 1), kClear);
}

// The wrap: a point between the last column (179.5) and the first (-179.5) blends them.
TEST(InverseProjection, WrappingGridBlendsAcrossTheSeam) {
  GlobalGrid g;
  for (std::size_t k = 0; k < g.values.size(); ++k) g.values[k] = (k % g.nx == g.nx - 1) ? 10.0 : 0.0;
  MapRasterSource s = scalar(g.values, g.nx, g.ny);
  // Projected x = 180 with central meridian 0: longitude 180 (fc = 359.5, half way to column 0).
  s.inverse_grid = InverseRasterLookup{g.lats, g.lons, ProjectionProjector{ProjectionProjector::PlateCarree{0.0}}, {}};
  s.frame_extent = FrameExtent{180.0, 181.0, 0.0, 1.0};
  const Canvas raster = fill_map_raster(step_map(1.0, 20), s, 2, 2);
  EXPECT_EQ(raster.pixel(0, 0).r, 5);  // (10 + 0) / 2
  EXPECT_EQ(raster.pixel(1, 0).r, 0);  // 181 -> -179: column 0.5 between two zeros
}

TEST(InverseProjection, ClipBoundsAndMissingPieces) {
  const GlobalGrid g;
  MapRasterSource s = scalar(g.values, g.nx, g.ny);
  s.inverse_grid = InverseRasterLookup{g.lats, g.lons, ProjectionProjector{ProjectionProjector::PlateCarree{0.0}},
                                       GeographicClipBounds{-10.0, 10.0, -5.0, 5.0}};
  s.frame_extent = FrameExtent{-20.0, 20.0, -20.0, 20.0};
  const Canvas clipped = fill_map_raster(step_map(1.0, 360), s, 41, 41);
  EXPECT_EQ(painted_count(clipped), 21u * 11u);  // longitudes -10..10 by latitudes -5..5

  MapRasterSource no_frame = s;
  no_frame.frame_extent.reset();  // falls back to direct sampling of the grid
  EXPECT_EQ(choose_map_raster_method(no_frame), MapRasterMethod::DirectSampling);

  std::vector<double> flat_lons = g.lons;
  flat_lons[1] = flat_lons[0];  // dlon 0: empty raster
  s.inverse_grid->longitudes = flat_lons;
  EXPECT_EQ(painted_count(fill_map_raster(step_map(1.0, 360), s, 41, 41)), 0u);

  // Polar stereographic has no inverse here: every pixel stays empty.
  s.inverse_grid = InverseRasterLookup{
      g.lats, g.lons, ProjectionProjector{ProjectionProjector::PolarStereographic{-105.0, 0.97, false}}, {}};
  s.frame_extent = FrameExtent{-1e6, 1e6, -1e6, 1e6};
  EXPECT_EQ(painted_count(fill_map_raster(step_map(1.0, 360), s, 20, 20)), 0u);
}

// A regional grid that does not wrap: longitudes are compared within 180 degrees of the
// grid's middle, so a grid given in 0..360 longitudes is found from (-180, 180] lookups.
TEST(InverseProjection, RegionalGridInEastLongitudes) {
  const std::size_t nx = 21;
  const std::size_t ny = 11;
  std::vector<double> lats, lons, values;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      lats.push_back(30.0 + static_cast<double>(j));
      lons.push_back(250.0 + static_cast<double>(i));  // 110W .. 90W
      values.push_back(static_cast<double>(i));
    }
  }
  MapRasterSource s = scalar(values, nx, ny);
  s.nearest_sampling = true;
  s.inverse_grid = InverseRasterLookup{lats, lons, ProjectionProjector{ProjectionProjector::PlateCarree{-100.0}}, {}};
  s.frame_extent = FrameExtent{-12.0, 12.0, 30.0, 40.0};  // 112W .. 88W
  const Canvas raster = fill_map_raster(step_map(1.0, 30), s, 25, 3);
  EXPECT_EQ(raster.pixel(0, 1), kClear);   // 112W: west of the grid
  EXPECT_EQ(raster.pixel(1, 1), kClear);   // 111W
  EXPECT_EQ(raster.pixel(2, 1).r, 0);      // 110W: the first column
  EXPECT_EQ(raster.pixel(12, 1).r, 10);    // 100W
  EXPECT_EQ(raster.pixel(22, 1).r, 20);    // 90W: the last column
  EXPECT_EQ(raster.pixel(23, 1), kClear);  // 89W: east of the grid
}

// The Robinson inverse at the worked points: y = 0 is the equator and |y| = 8614151 m the poles.
TEST(InverseProjection, RobinsonEquatorAndPoles) {
  const ProjectionProjector robinson{ProjectionProjector::Robinson{0.0}};
  const auto equator = robinson.inverse(0.0, 0.0);
  ASSERT_TRUE(equator.has_value());
  EXPECT_EQ(equator->latitude, 0.0);
  const auto north = robinson.inverse(0.0, 8614151.0);
  ASSERT_TRUE(north.has_value());
  EXPECT_DOUBLE_EQ(north->latitude, 90.0);
  const auto south = robinson.inverse(0.0, -8614151.0);
  ASSERT_TRUE(south.has_value());
  EXPECT_DOUBLE_EQ(south->latitude, -90.0);
  EXPECT_FALSE(robinson.inverse(0.0, 8614151.0 * 1.00001).has_value());
}

// Rows run in parallel, each writing its own pixels: one thread or many give the same raster.
TEST(InverseProjection, SameRasterOnOneThreadAndOnMany) {
  const GlobalGrid g;
  std::vector<double> values(g.values.size());
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::fmod(static_cast<double>(k) * 0.37, 300.0);
  MapRasterSource s = scalar(values, g.nx, g.ny);
  s.inverse_grid = InverseRasterLookup{g.lats, g.lons, ProjectionProjector{ProjectionProjector::Robinson{150.0}}, {}};
  s.frame_extent = FrameExtent{-17e6, 17e6, -8.7e6, 8.7e6};
  const LeveledColormap map = step_map(1.0, 300);
  Canvas one;
  tbb::task_arena single(1);
  single.execute([&] { one = fill_map_raster(map, s, 301, 157); });
  const Canvas many = fill_map_raster(map, s, 301, 157);
  EXPECT_EQ(one, many);
  EXPECT_GT(painted_count(many), 301u * 157u / 2);

  MapRasterSource direct = scalar(values, g.nx, g.ny);
  Canvas direct_one;
  single.execute([&] { direct_one = fill_map_raster(map, direct, 301, 157); });
  EXPECT_EQ(direct_one, fill_map_raster(map, direct, 301, 157));
}

TEST(CellPixelListBudget, ReservesWithinTheLimitAndRefusesPastIt) {
  ByteBudget budget(100);
  EXPECT_TRUE(budget.try_reserve(60));
  EXPECT_FALSE(budget.try_reserve(41)) << "past the limit: refused, nothing counted";
  EXPECT_EQ(budget.held(), 60u);
  EXPECT_TRUE(budget.try_reserve(40)) << "exactly up to the limit";
  EXPECT_FALSE(budget.try_reserve(1));
  budget.release(60);
  EXPECT_EQ(budget.held(), 40u);
  EXPECT_FALSE(budget.try_reserve(std::numeric_limits<std::uint64_t>::max())) << "no wrap-around";
  EXPECT_TRUE(budget.try_reserve(60));
  EXPECT_EQ(budget.held(), budget.limit());
}

}  // namespace
}  // namespace velmora_render
