// The parcel-kind text of the calculation layer and the surface decoder's numbering of a
// model file's own CAPE fields.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "velmora_core/parcel_kind.hpp"

namespace {

using velmora_core::ParcelKind;

// The text is compared exactly: two bytes, case-sensitive; everything else is surface-based.
TEST(ParcelKindText, ExactTwoByteMatchElseSurfaceBased) {
  struct Case {
    std::string_view text;
    ParcelKind expected;
  };
  const std::vector<Case> cases = {
      {"sb", ParcelKind::SurfaceBased},  {"ml", ParcelKind::MixedLayer},    {"mu", ParcelKind::MostUnstable},
      {"ML", ParcelKind::SurfaceBased},  {"Mu", ParcelKind::SurfaceBased},  {"", ParcelKind::SurfaceBased},
      {" ml", ParcelKind::SurfaceBased}, {"mlx", ParcelKind::SurfaceBased}, {"user", ParcelKind::SurfaceBased},
  };
  for (const Case& c : cases) EXPECT_EQ(velmora_core::parcel_kind_from_text(c.text), c.expected) << c.text;
}

TEST(ParcelKindText, NativeCapeNumbering) {
  struct Case {
    int index;
    std::optional<ParcelKind> expected;
  };
  const std::vector<Case> cases = {{0, ParcelKind::SurfaceBased},
                                   {1, ParcelKind::MixedLayer},
                                   {2, ParcelKind::MostUnstable},
                                   {3, std::nullopt},
                                   {-1, std::nullopt},
                                   {1000, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(velmora_core::native_cape_parcel_kind(c.index), c.expected) << c.index;
}

// The byte values are the entraining-parcel options' encoding.
static_assert(static_cast<int>(ParcelKind::SurfaceBased) == 0 && static_cast<int>(ParcelKind::MostUnstable) == 1 &&
              static_cast<int>(ParcelKind::MixedLayer) == 2 && static_cast<int>(ParcelKind::UserDefined) == 3);

}  // namespace
