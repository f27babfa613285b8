// The per-size store of a domain's projected maps.
#include <gtest/gtest.h>

#include "velmora_presentation/prepared_context.hpp"

namespace vp = velmora_presentation;

TEST(PreparedProjectedContext, SecondMapForTheSameSizeReplacesTheFirst) {
  vp::PreparedProjectedContext context;
  velmora_render::ProjectedMap first;
  first.x = {1.0};
  velmora_render::ProjectedMap second;
  second.x = {2.0};
  velmora_render::ProjectedMap other_size;
  other_size.x = {3.0};
  // Maps are keyed by width then height, so 1200 × 900 and 900 × 1200 are separate entries.
  context.insert(1200, 900, first);
  context.insert(900, 1200, other_size);
  // A repeated size replaces the stored map in place, leaving two entries. find returns nullptr
  // for a size never inserted.
  context.insert(1200, 900, second);
  EXPECT_EQ(context.maps.size(), 2u);
  ASSERT_NE(context.find(1200, 900), nullptr);
  EXPECT_EQ(context.find(1200, 900)->x, std::vector<double>{2.0});
  EXPECT_EQ(context.find(900, 1200)->x, std::vector<double>{3.0});
  EXPECT_EQ(context.find(800, 600), nullptr);
}
