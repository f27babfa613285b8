// The lanes' crops of a domain box agree with the one decision of what a lane draws
// (velmora_products::common::box_cells and domain_off_grid): on a grid framed on its own
// projection, a box holding points, one between the points (inside one cell) and one off the grid
// (beyond it, and in a corner of its extent that the skewed grid leaves empty) are cut alike by
// the direct, windowed and derived (native field) lanes: the decision's cells where it draws,
// nothing where it blocks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../core/models/env_guard.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/windowed/render.hpp"

namespace {

namespace vc = velmora_products::common;
using velmora_models::testing::ScopedEnv;
using velmora_volumes::GridCropWindow;

const velmora_core::GridProjection kLambert{velmora_core::grid_projection::LambertConformal{38.5, 38.5, -97.5}};

// A skewed 40 x 30 grid, north row first: each column 0.5 degrees east and 0.1 north of the one
// before it, each row 0.5 degrees south and 0.1 east of the one above. Its extent leaves the
// corners of its longitude/latitude box empty.
velmora_core::LatLonGrid skewed() {
  constexpr std::size_t nx = 40, ny = 30;
  std::vector<float> lat, lon;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      lat.push_back(static_cast<float>(50.0 - 0.5 * static_cast<double>(r) + 0.1 * static_cast<double>(c)));
      lon.push_back(static_cast<float>(-110.0 + 0.5 * static_cast<double>(c) + 0.1 * static_cast<double>(r)));
    }
  }
  return *velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
}

TEST(BoxCrops, EveryLaneCutsTheCellsTheDecisionDraws) {
  const ScopedEnv pad("VELMORA_DOMAIN_CROP_PAD_CELLS", "0");
  const ScopedEnv frame("VELMORA_PROJECTED_FRAME_SOURCE", std::nullopt);
  const velmora_core::LatLonGrid grid = skewed();
  const velmora_core::FieldSelector t2{
      velmora_core::CanonicalField::Temperature, velmora_core::VerticalSelector::height_above_ground_m(2), {}};
  auto field = velmora_core::SelectedField2D::make(t2, "K", grid, std::vector<float>(grid.size(), 280.0f));
  ASSERT_TRUE(field);
  field->set_projection(kLambert);
  struct Case {
    const char* name;
    velmora_presentation::DomainSpec domain;
    bool drawn;
  };
  const Case cases[] = {
      {"points", {"points", -105.0, -100.0, 42.0, 46.0}, true},
      {"one cell", {"cell", -104.93, -104.88, 45.52, 45.56}, true},
      {"between two rows", {"rows", -106.0, -100.0, 45.71, 45.74}, true},
      {"beyond the grid", {"far", -80.0, -70.0, 30.0, 35.0}, false},
      {"empty corner of the extent", {"corner", -109.9, -109.5, 53.0, 53.5}, false},
  };
  const auto extent = vc::grid_extent(grid);
  ASSERT_TRUE(extent);
  EXPECT_TRUE(extent->west < -109.9 && extent->north > 53.5);  // the corner box lies in the extent
  for (const Case& c : cases) {
    const auto blocker = vc::domain_off_grid(velmora_core::ModelId::Hrrr, c.domain, grid, kLambert, 1.28);
    EXPECT_EQ(!blocker.has_value(), c.drawn) << c.name << ": " << blocker.value_or("");
    const vc::BoxCells cells = vc::box_cells(c.domain.bounds(), grid.lat(), grid.lon(), grid.nx(), grid.ny());
    EXPECT_EQ(cells.inside.any, c.drawn) << c.name;
    EXPECT_EQ(cells.covering, c.drawn && c.domain.slug != "points") << c.name;
    const std::optional<GridCropWindow> expected =
        cells.inside.any ? std::optional<GridCropWindow>(cells.inside.padded(0, grid.nx(), grid.ny())) : std::nullopt;

    const auto direct = velmora_products::direct::plan_direct_crop(*field, c.domain.bounds());
    const auto* direct_window = direct.window ? std::get_if<GridCropWindow>(&*direct.window) : nullptr;
    EXPECT_EQ(direct_window ? std::optional<GridCropWindow>(*direct_window) : std::nullopt, expected) << c.name;
    EXPECT_EQ(velmora_products::windowed::domain_crop_window(grid, c.domain, 0), expected) << c.name;
    EXPECT_EQ(velmora_products::derived::native_domain_window(grid, c.domain.bounds()), expected) << c.name;
  }
}

}  // namespace
