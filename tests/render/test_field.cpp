// The renderer's Field2D: the value count must equal nx x ny.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_render/geo/field.hpp"
#include "velmora_render/map/error.hpp"

namespace velmora_render::request {
namespace {

// Builds a grid whose lat and lon arrays hold nx × ny entries each, so only the value count varies
// between test cases.
LatLonGrid grid(std::size_t nx, std::size_t ny) {
  LatLonGrid g;
  g.nx = nx;
  g.ny = ny;
  g.lats.assign(nx * ny, 40.0f);
  g.lons.assign(nx * ny, -100.0f);
  return g;
}

TEST(RenderField, ValueCountMustMatchTheGrid) {
  struct Case {
    std::size_t nx, ny, values;
    bool ok;
  };
  // Exact products pass, one value short or one extra is refused, and an empty 0×0 grid with no
  // values is accepted; a 0×5 grid needs zero values, so a single value is refused.
  const Case cases[] = {
      {3, 4, 12, true}, {3, 4, 11, false}, {3, 4, 13, false}, {1, 1, 1, true}, {0, 0, 0, true}, {0, 5, 1, false},
  };
  for (const auto& c : cases) {
    auto f = Field2D::make("t2m", "K", grid(c.nx, c.ny), std::vector<float>(c.values, 1.5f));
    ASSERT_EQ(f.has_value(), c.ok) << c.nx << "x" << c.ny << " with " << c.values;
    if (!c.ok) {
      ASSERT_NE(f.error().get<render_error::InvalidGridShape>(), nullptr);
      // The error carries the grid's nx and ny, not the number of values supplied.
      EXPECT_EQ(*f.error().get<render_error::InvalidGridShape>(), (render_error::InvalidGridShape{c.nx, c.ny}));
    }
  }
  auto bad = Field2D::make("t2m", "K", grid(3, 4), std::vector<float>(11));
  EXPECT_EQ(to_string(bad.error()), "invalid grid shape: nx=3, ny=4");
}

TEST(RenderField, OverflowingShapeIsRefused) {
  LatLonGrid g;
  g.nx = std::numeric_limits<std::size_t>::max();
  g.ny = 2;  // nx x ny wraps to nx - 1 in unsigned arithmetic
  // Four values against this shape must be refused with InvalidGridShape, so a product that wraps
  // in unsigned arithmetic must never pass as a valid size.
  auto f = Field2D::make("x", "", std::move(g), std::vector<float>(4));
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().kind(), VelmoraRenderErrorKind::InvalidGridShape);
}

TEST(RenderField, KeepsWhatItWasGiven) {
  const std::string name = "cape";
  const std::string_view units = "J/kg";  // borrowed text is copied
  // A NaN among the values is kept as given rather than rejected.
  std::vector<float> values{1.0f, std::nanf(""), 3.0f, 4.0f};
  auto f = Field2D::make(name, units, grid(2, 2), values);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name(), "cape");
  EXPECT_EQ(f->units(), "J/kg");
  EXPECT_EQ(f->grid().nx, 2u);
  EXPECT_EQ(f->grid().ny, 2u);
  EXPECT_EQ(f->grid().lats.size(), 4u);
  ASSERT_EQ(f->values().size(), 4u);
  EXPECT_TRUE(std::isnan(f->values()[1]));
  EXPECT_EQ(f->values()[3], 4.0f);
  // values_mut() writes through to the same storage that values() reads.
  f->values_mut()[0] = 9.0f;
  EXPECT_EQ(f->values()[0], 9.0f);
}

}  // namespace
}  // namespace velmora_render::request
