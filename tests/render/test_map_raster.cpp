// The rasterize step reads the render options: each option selects the raster method it
// should, and the raster is the one the raster fill makes from the same inputs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "velmora_render/map/map_raster.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace velmora_render {
namespace {

// Checks that rasterize_map_layer reads RenderOpts the same way as a MapRasterSource built by
// hand. unit_map supplies a colormap with 401 levels, 0 to 400, and 400 colours. The test projects
// a 4 x 3 latitude/longitude grid with a Lambert conformal projection into a 40 x 30 pixel frame.
// For each combination of nearest sampling, RGBA pixels, projected pixels, inverse grid and frame,
// it checks which MapRasterMethod map_raster_source selects and that nearest sampling is carried
// through. It also checks that the raster equals fill_map_raster's output for the same inputs and
// that more than 100 pixels have nonzero alpha.
LeveledColormap unit_map() {
  LeveledColormap map;
  for (int i = 0; i <= 400; ++i) map.levels.push_back(i);
  for (int i = 0; i < 400; ++i)
    map.colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 9, 255});
  return map;
}

TEST(MapRasterLayer, ReadsTheRenderOptions) {
  // A 4 x 3 latitude/longitude grid around (40 N, 100 W), values 0..11.
  const std::size_t nx = 4;
  const std::size_t ny = 3;
  std::vector<double> values;
  std::vector<double> lats;
  std::vector<double> lons;
  std::vector<Rgba> rgba;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      values.push_back(static_cast<double>(j * nx + i));
      lats.push_back(39.0 + static_cast<double>(j));
      lons.push_back(-101.5 + static_cast<double>(i));
      rgba.push_back({static_cast<std::uint8_t>(20 * i), static_cast<std::uint8_t>(50 * j), 7, 255});
    }
  }
  const ProjectionProjector lambert = LambertConformal::make(33.0, 45.0, -100.0, 40.0);
  std::vector<double> xs;
  std::vector<double> ys;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const ProjectedXY p = lambert.project(lats[k], lons[k]);
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  const FrameExtent frame{-200000.0, 200000.0, -150000.0, 150000.0};
  const ProjectedPixels pixels =
      std::make_shared<const std::vector<ProjectedPixel>>(projected_pixel_positions(xs, ys, frame, 40, 30));

  struct Case {
    std::string name;
    bool nearest, with_rgba, with_pixels, with_inverse, with_frame;
    MapRasterMethod method;
  };
  const Case cases[] = {
      {"plain field", false, false, false, false, false, MapRasterMethod::DirectSampling},
      {"plain field, nearest", true, false, false, false, false, MapRasterMethod::DirectSampling},
      {"projected grid", false, false, true, false, true, MapRasterMethod::ScalarTriangles},
      {"inverse grid on the projected map", false, false, true, true, true, MapRasterMethod::InverseProjection},
      {"inverse grid on the projected map, nearest", true, false, true, true, true, MapRasterMethod::InverseProjection},
      {"RGBA grid on the projected grid", false, true, true, false, true, MapRasterMethod::RgbaTriangles},
      {"RGBA grid", false, true, false, false, false, MapRasterMethod::RgbaSampling},
  };
  for (const Case& c : cases) {
    RenderOpts opts;
    opts.colormap = unit_map();
    opts.nearest_raster_sampling = c.nearest;
    if (c.with_rgba) opts.rgba_pixels = rgba;
    if (c.with_frame) opts.frame_extent = frame;
    if (c.with_inverse) opts.inverse_grid = overlay::InverseProjectedGrid{lats, lons, lambert, std::nullopt};
    const ProjectedPixels given = c.with_pixels ? pixels : nullptr;

    const MapRasterSource source = map_raster_source(values, ny, nx, opts, given);
    EXPECT_EQ(choose_map_raster_method(source), c.method) << c.name;
    EXPECT_EQ(source.nearest_sampling, c.nearest) << c.name;

    MapRasterSource direct;
    direct.values = values;
    direct.nx = nx;
    direct.ny = ny;
    direct.nearest_sampling = c.nearest;
    if (c.with_rgba) direct.rgba_pixels = std::span<const Rgba>(rgba);
    if (c.with_pixels) direct.projected_pixels = std::span<const ProjectedPixel>(*pixels);
    if (c.with_inverse) direct.inverse_grid = InverseRasterLookup{lats, lons, lambert, std::nullopt};
    if (c.with_frame) direct.frame_extent = frame;
    const Canvas want = fill_map_raster(opts.colormap, direct, 40, 30);
    const Canvas got = rasterize_map_layer(values, ny, nx, opts, given, 40, 30);
    EXPECT_EQ(got, want) << c.name;
    std::size_t painted = 0;
    for (std::size_t i = 3; i < got.rgba.size(); i += 4) painted += got.rgba[i] != 0 ? 1 : 0;
    EXPECT_GT(painted, 100u) << c.name;
  }
}

}  // namespace
}  // namespace velmora_render
