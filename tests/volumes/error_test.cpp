// VolumeError's shape: the kind is the payload's position and every kind has its name.
#include <gtest/gtest.h>

#include "velmora_volumes/error.hpp"

namespace velmora_volumes {
namespace {

TEST(VolumeError, EveryKindHasItsNameAndPosition) {
  struct Case {
    VolumeError error;
    VolumeErrorKind kind;
    const char* name;
  };
  const Case cases[] = {
      {VolumeError::message("x"), VolumeErrorKind::Message, "Message"},
      {VolumeError::grib(kelvor::GribError::parse("bad")), VolumeErrorKind::Grib, "Grib"},
      {VolumeError::io(velmora_io::IoError::cache("boom")), VolumeErrorKind::Io, "Io"},
      {VolumeError::core(velmora_core::VelmoraError::invalid_forecast_hour(1000)), VolumeErrorKind::Core, "Core"},
      {VolumeError::model("m"), VolumeErrorKind::Model, "Model"},
  };
  static_assert(std::size(cases) == kVolumeErrorKindCount);
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << to_string(c.error);
    EXPECT_STREQ(variant_name(c.kind), c.name);
  }
  // The two text kinds hold the same text but are different errors.
  EXPECT_NE(VolumeError::message("x"), VolumeError::model("x"));
  ASSERT_NE(VolumeError::model("m").get<volume_error::Model>(), nullptr);
  EXPECT_EQ(VolumeError::model("m").get<volume_error::Model>()->text, "m");
}

}  // namespace
}  // namespace velmora_volumes
