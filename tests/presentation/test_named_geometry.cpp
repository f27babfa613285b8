// The built-in named domains: regions, routes, metros and the catalog around them.
#include <gtest/gtest.h>

#include "velmora_presentation/named_geometry.hpp"

namespace vp = velmora_presentation;

TEST(NamedGeometry, ConusRegionByExactSlugOnly) {
  const auto conus = vp::find_built_in_named_geometry("conus");
  ASSERT_TRUE(conus.has_value());
  EXPECT_EQ(conus->kind, vp::NamedGeometryKind::Region);
  EXPECT_EQ(std::get<vp::Bounds>(conus->shape), (vp::Bounds{-127.0, -66.0, 23.0, 51.5}));
  EXPECT_FALSE(vp::find_built_in_named_geometry("CONUS").has_value());
  EXPECT_FALSE(vp::find_built_in_named_geometry(" conus").has_value());
}
