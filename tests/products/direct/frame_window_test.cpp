// The domain work of a direct batch on a domain shaped unlike the canvas: on a projected grid the
// crop reaches the edges of the map frame fitted to the canvas, the frame itself staying the
// domain window's; latitude/longitude grids and grids whose window already holds the frame are
// drawn as before. Also the shared frame-window helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "env_guard.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/direct/frame_window.hpp"

namespace {

namespace vd = velmora_products::direct;
namespace vr = velmora_render;
using velmora_core::SelectedField2D;

// A regular mesh from (west, south) at `step` degrees, rows from the south; value = column.
SelectedField2D mesh_field(const velmora_core::FieldSelector& selector, double west, double south, double step,
                           std::size_t nx, std::size_t ny, std::optional<velmora_core::GridProjection> projection) {
  std::vector<float> lat, lon, values;
  for (std::size_t y = 0; y < ny; ++y)
    for (std::size_t x = 0; x < nx; ++x) {
      lat.push_back(static_cast<float>(south + step * static_cast<double>(y)));
      lon.push_back(static_cast<float>(west + step * static_cast<double>(x)));
      values.push_back(static_cast<float>(x));
    }
  auto grid = velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  auto field = SelectedField2D::make(selector, "K", std::move(*grid), std::move(values));
  field->set_projection(std::move(projection));
  return std::move(*field);
}

// HRRR's Lambert conformal projection (true at 38.5 N, oriented along 97.5 W).
const velmora_core::GridProjection kLambert = velmora_core::grid_projection::LambertConformal{38.5, 38.5, -97.5};
const velmora_presentation::DomainSpec kSouthernPlains{"southern_plains", -109.0, -90.0, 25.0, 40.5};

struct Batch {
  vd::DirectBatchRequest request;
  std::vector<vd::PlannedDirectRecipe> recipes;
  vd::FieldsBySelector fields;
};

// A 2 m temperature batch of one field over a 1400 x 1100 canvas.
Batch temperature_batch(const velmora_presentation::DomainSpec& domain,
                        std::optional<velmora_core::GridProjection> projection, double step = 0.25) {
  Batch b;
  b.request.domain = domain;
  b.request.output_width = 1400;
  b.request.output_height = 1100;
  vd::PlannedDirectRecipe planned;
  planned.recipe = velmora_models::plot_recipe("2m_temperature");
  b.recipes.push_back(planned);
  const auto& selector = *planned.recipe->fill->selector;
  const auto nx = static_cast<std::size_t>(std::lround(70.0 / step)) + 1;  // 130 W .. 60 W
  const auto ny = static_cast<std::size_t>(std::lround(35.0 / step)) + 1;  // 20 N .. 55 N
  b.fields.emplace(selector, mesh_field(selector, -130.0, 20.0, step, nx, ny, std::move(projection)));
  return b;
}

// The domain work as it was before the window grew to the frame: every field cut to the render
// bounds, the maps built on the first recipe's cut.
struct Plain {
  vd::FieldsBySelector cropped;
  vd::PreparedProjectedMaps maps;
};
Plain plain_domain_work(const Batch& b) {
  vd::DirectRenderCounters counters;
  const auto bounds = vd::direct_render_bounds(b.request, b.recipes, b.fields);
  auto cropped = vd::crop_direct_fields(b.fields, bounds);
  EXPECT_TRUE(cropped.has_value());
  auto maps = vd::prepare_projected_maps(b.request, b.recipes, *cropped, counters);
  EXPECT_TRUE(maps.has_value());
  return {std::move(*cropped), std::move(*maps)};
}

bool inside(const vr::FrameExtent& f, const vr::ProjectedXY& p) {
  return p.x >= f.x_min && p.x <= f.x_max && p.y >= f.y_min && p.y <= f.y_max;
}

// On a projected grid the render bounds of the tall southern_plains box are the box itself, and
// a 6-cell margin around it stopped the data inside the frame fitted to the wider canvas.
TEST(DirectFrameWindow, ATallDomainOnALambertGridReachesTheWidenedFrame) {
  ScopedEnv base("VELMORA_DOMAIN_CROP_PAD_CELLS", std::nullopt);
  ScopedEnv variant("VELMORA_PROJECTION_VARIANT", std::nullopt);
  ScopedEnv frame_source("VELMORA_PROJECTED_FRAME_SOURCE", std::nullopt);
  const Batch b = temperature_batch(kSouthernPlains, kLambert);
  const Plain before = plain_domain_work(b);
  vd::DirectRenderCounters counters;
  const auto work = vd::prepare_direct_domain(b.request, b.recipes, b.fields, counters);
  ASSERT_TRUE(work.has_value()) << vd::to_string(work.error());
  EXPECT_EQ(counters.projected_map_builds.load(), 1u);

  const auto& selector = b.fields.begin()->first;
  const auto& full = b.fields.begin()->second.grid();
  const auto& cut_before = before.cropped.at(selector).grid();
  const auto& cut = work->cropped.at(selector).grid();
  EXPECT_EQ(work->render_bounds, kSouthernPlains.bounds());
  // Wider than the domain window (the frame is wider than the box), no shorter.
  EXPECT_GT(cut.nx(), cut_before.nx());
  EXPECT_GE(cut.ny(), cut_before.ny());
  EXPECT_LT(cut.nx(), full.nx());

  // One map, of the same frame, projection and basemap, keyed by the grown cut's grid.
  ASSERT_EQ(before.maps.size(), 1u);
  ASSERT_EQ(work->maps.size(), 1u);
  const auto& [key, map] = *work->maps.begin();
  const auto& [key_before, map_before] = *before.maps.begin();
  EXPECT_EQ(key.grid, vd::GridSignature::of(cut));
  EXPECT_EQ(key.width, key_before.width);
  EXPECT_EQ(key.mode, key_before.mode);
  EXPECT_EQ(map.extent, map_before.extent);
  EXPECT_EQ(map.projector, map_before.projector);
  EXPECT_EQ(map.line_overlays, map_before.line_overlays);
  EXPECT_EQ(map.polygon_fills, map_before.polygon_fills);

  // Every grid point the frame shows is in the cut, and the map's points are the cut's.
  std::size_t shown = 0;
  for (std::size_t i = 0; i < full.lat().size(); ++i) {
    if (inside(map.extent, map.projector.project(full.lat()[i], full.lon()[i]))) ++shown;
  }
  std::size_t shown_in_cut = 0;
  ASSERT_EQ(map.x.size(), cut.lat().size());
  ASSERT_EQ(map.y.size(), cut.lat().size());
  for (std::size_t i = 0; i < cut.lat().size(); ++i) {
    const auto p = map.projector.project(cut.lat()[i], cut.lon()[i]);
    ASSERT_EQ(map.x[i], p.x) << i;
    ASSERT_EQ(map.y[i], p.y) << i;
    if (inside(map.extent, p)) ++shown_in_cut;
  }
  EXPECT_GT(shown, 0u);
  EXPECT_EQ(shown_in_cut, shown);
  std::size_t shown_before = 0;
  for (std::size_t i = 0; i < cut_before.lat().size(); ++i) {
    if (inside(map.extent, map.projector.project(cut_before.lat()[i], cut_before.lon()[i]))) ++shown_before;
  }
  EXPECT_LT(shown_before, shown) << "the domain window alone leaves part of the frame without data";
}

void expect_unchanged(const Batch& b) {
  const Plain before = plain_domain_work(b);
  vd::DirectRenderCounters counters;
  const auto work = vd::prepare_direct_domain(b.request, b.recipes, b.fields, counters);
  ASSERT_TRUE(work.has_value()) << vd::to_string(work.error());
  EXPECT_EQ(work->cropped, before.cropped);
  EXPECT_EQ(work->maps, before.maps);
}

// A latitude/longitude grid keeps its own margins (degrees or the inverse-raster cells, more than
// the frame needs) and is drawn exactly as before; so is a projected grid without a window.
TEST(DirectFrameWindow, LatLonGridsAndGridsWithoutAWindowAreUnchanged) {
  ScopedEnv base("VELMORA_DOMAIN_CROP_PAD_CELLS", std::nullopt);
  ScopedEnv variant("VELMORA_PROJECTION_VARIANT", std::nullopt);
  ScopedEnv frame_source("VELMORA_PROJECTED_FRAME_SOURCE", std::nullopt);
  ScopedEnv degrees("VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG", std::nullopt);
  ScopedEnv inverse("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", std::nullopt);
  expect_unchanged(temperature_batch(kSouthernPlains, velmora_core::grid_projection::LatitudeLongitude{}, 0.5));
  expect_unchanged(temperature_batch({"wide", -140.0, -50.0, 10.0, 60.0}, kLambert));
}

// The shared helpers: a window grows to hold the frame's points (padded), never shrinks, and
// stays when no point is inside the frame.
TEST(DirectFrameWindow, WindowReachingFrameIsTheUnionWithThePaddedFramePoints) {
  // A 10 x 8 grid whose projected x is the column and y the row; point (4, 2) does not project.
  vd::ProjectedGridPoints points;
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 0; c < 10; ++c) {
      const bool lost = r == 2 && c == 4;
      points.x.push_back(lost ? std::nan("") : static_cast<double>(c));
      points.y.push_back(lost ? std::nan("") : static_cast<double>(r));
    }
  const velmora_volumes::GridCropWindow window{4, 6, 3, 5};
  struct Case {
    vr::FrameExtent frame;
    std::uint64_t pad;
    velmora_volumes::GridCropWindow expected;
  };
  const std::vector<Case> cases = {
      {{0.5, 8.5, 3.0, 4.0}, 0, {1, 9, 3, 5}},
      {{0.5, 8.5, 3.0, 4.0}, 1, {0, 10, 2, 6}},
      {{4.5, 4.6, 3.0, 4.0}, 0, window},  // no point inside: the window stays
      {{4.0, 5.0, 3.0, 4.0}, 0, window},  // inside the window: no change
      {{-1.0, 20.0, -1.0, 20.0}, std::numeric_limits<std::uint64_t>::max(), {0, 10, 0, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vd::window_reaching_frame(window, points, 10, 8, c.frame, c.pad), c.expected)
        << c.frame.x_min << " " << c.frame.x_max << " pad " << c.pad;
  }
}

}  // namespace
