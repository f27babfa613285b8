// The map's own isoline tracer (contour_cells.hpp, in map pixels) and velmora_contour's (in
// projected coordinates) on the same grids: on finite values that never equal a level they
// must find the same cells for every level and the same crossing points on the cell edges.
// (How each joins the four crossings of a saddle cell differs by design and is not compared.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_contour/engine.hpp"
#include "velmora_contour/grid.hpp"
#include "velmora_render/layers/contour_cells.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {
namespace {

constexpr double kCellPx = 10.0;  // one grid step in map pixels
constexpr double kTolerancePx = 1e-9;

struct TracerCase {
  std::string name;
  std::size_t nx;
  std::size_t ny;
  std::function<double(double, double)> value;  // of (column, row)
  std::vector<double> levels;
  bool saddles = false;  // whether some cell has four crossings
};

using Points = std::vector<PixelPoint>;

// Sorted, with points closer than the tolerance counted once.
Points unique_sorted(Points points) {
  std::sort(points.begin(), points.end());
  Points out;
  for (const PixelPoint& p : points) {
    if (out.empty() || std::abs(out.back().first - p.first) > kTolerancePx ||
        std::abs(out.back().second - p.second) > kTolerancePx)
      out.push_back(p);
  }
  return out;
}

class IsolineTracers : public ::testing::TestWithParam<TracerCase> {};

TEST_P(IsolineTracers, SameCellsAndCrossingsOnTheSameGrid) {
  const TracerCase& c = GetParam();
  std::vector<double> values(c.nx * c.ny);
  for (std::size_t row = 0; row < c.ny; ++row)
    for (std::size_t col = 0; col < c.nx; ++col)
      values[col + row * c.nx] = c.value(static_cast<double>(col), static_cast<double>(row));

  // The map rectangle places grid point (column, row) at pixel (10 column, 10 (ny - 1 - row)):
  // row 0 at the bottom, as the linear placement lays a plain grid out.
  const MapRect map = MapRect::from_origin_size(0, 0, static_cast<std::uint32_t>((c.nx - 1) * kCellPx + 1),
                                                static_cast<std::uint32_t>((c.ny - 1) * kCellPx + 1));
  overlay::ContourOverlay o;
  o.values = values;
  o.levels = c.levels;
  o.nx = c.nx;
  o.ny = c.ny;

  // The library's grid in the same pixel coordinates.
  std::vector<double> xs(c.nx), ys(c.ny);
  for (std::size_t col = 0; col < c.nx; ++col) xs[col] = static_cast<double>(col) * kCellPx;
  for (std::size_t row = 0; row < c.ny; ++row) ys[row] = static_cast<double>(c.ny - 1 - row) * kCellPx;
  auto grid = velmora_contour::ProjectedGrid::from_axes(xs, ys);
  ASSERT_TRUE(grid.has_value());
  auto field = velmora_contour::ScalarField2D::make(std::move(*grid), values);
  ASSERT_TRUE(field.has_value());
  const auto layers = velmora_contour::ContourEngine{}.extract_isolines(*field, c.levels);
  ASSERT_EQ(layers.size(), c.levels.size());

  std::size_t crossed_cells = 0, saddle_cells = 0;
  for (std::size_t k = 0; k < c.levels.size(); ++k) {
    std::vector<Points> library(c.nx * c.ny);
    for (const auto& s : layers[k].segments) {
      Points& cell = library[s.col + s.row * c.nx];
      cell.push_back({s.start.x, s.start.y});
      cell.push_back({s.end.x, s.end.y});
    }
    for (std::size_t row = 0; row + 1 < c.ny; ++row) {
      for (std::size_t col = 0; col + 1 < c.nx; ++col) {
        const std::size_t cell = col + row * c.nx;
        const auto crossing = contour_cell_intersections(map, o, nullptr, cell, c.levels[k]);
        Points ours;
        if (crossing) ours.assign(crossing->points.begin(), crossing->points.begin() + crossing->count);
        const Points a = unique_sorted(ours), b = unique_sorted(library[cell]);
        ASSERT_EQ(a.size(), b.size()) << "level " << c.levels[k] << " cell (" << col << ", " << row << ")";
        for (std::size_t i = 0; i < a.size(); ++i) {
          EXPECT_NEAR(a[i].first, b[i].first, kTolerancePx) << "level " << c.levels[k] << " cell " << cell;
          EXPECT_NEAR(a[i].second, b[i].second, kTolerancePx) << "level " << c.levels[k] << " cell " << cell;
        }
        if (!a.empty()) ++crossed_cells;
        if (a.size() == 4) ++saddle_cells;
      }
    }
  }
  EXPECT_GT(crossed_cells, 0u);  // the case exercises something
  EXPECT_EQ(saddle_cells > 0, c.saddles);
}

INSTANTIATE_TEST_SUITE_P(
    SameGrids, IsolineTracers,
    ::testing::Values(
        // A plane: one straight isoline per level.
        TracerCase{
            "tilted_plane", 9, 7, [](double x, double y) { return 0.37 * x - 0.61 * y; }, {-2.05, -0.55, 0.33, 1.71}},
        // Ridges and troughs a cell apart, with saddles between them (cells of four crossings).
        TracerCase{"saddles",
                   13,
                   11,
                   [](double x, double y) { return std::cos(2.3 * x + 0.2) * std::cos(2.1 * y + 0.3) + 0.01 * x; },
                   {-0.41, 0.013, 0.37},
                   true},
        // A single peak on a wider than tall grid: closed rings.
        TracerCase{
            "peak",
            16,
            6,
            [](double x, double y) { return 10.0 * std::exp(-((x - 7.3) * (x - 7.3) + (y - 2.6) * (y - 2.6)) / 9.0); },
            {0.51, 2.49, 5.03, 8.97}}),
    [](const ::testing::TestParamInfo<TracerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora_render
