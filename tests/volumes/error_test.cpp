// VolumeError's shape: the kind is the payload's position and every kind has its name.
#include <gtest/gtest.h>

#include "velmora_volumes/error.hpp"
#include "velmora_volumes/missing_input.hpp"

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

// Which failures mean an input is not to be had (a lane's blocker) and which are faults of the run
// (the call's error): one row per kind, the fetch and cache kinds one by one.
TEST(MissingInput, EveryKindIsOneOrTheOther) {
  using velmora_io::IoError;
  struct Case {
    VolumeError error;
    bool missing;
  };
  const Case cases[] = {
      {VolumeError::message("missing GRIB message for requested candidates"), true},
      {VolumeError::grib(kelvor::GribError::parse("bad")), true},
      {VolumeError::io(IoError::download("all sources failed for hrrr f007: ... status code 404")), true},
      {VolumeError::io(IoError::field_not_found(velmora_core::FieldSelector{})), true},
      {VolumeError::io(IoError::grib("truncated")), true},
      {VolumeError::io(IoError::earth2_archive("no file for hour 7")), true},
      // A setting the run needs and does not have, and a build without WRF support, are the run's.
      {VolumeError::io(IoError::earth2_archive("VELMORA_EARTH2_ARCHIVE is not set")), false},
      {VolumeError::io(IoError::earth2_archive("VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source")),
       false},
      {VolumeError::io(IoError::wrf("WRF/GDEX netCDF support is not part of this build")), false},
      {VolumeError::io(IoError::cache("timed out waiting for fetch cache lock x")), false},
      {VolumeError::io(IoError::model("no URL")), false},
      {VolumeError::io(IoError::core(velmora_core::VelmoraError::invalid_forecast_hour(1000))), false},
      {VolumeError::io(IoError::unsupported_structured_selector(velmora_core::FieldSelector{})), false},
      {VolumeError::io(IoError::missing_grid_coordinates(velmora_core::FieldSelector{})), false},
      {VolumeError::core(velmora_core::VelmoraError::invalid_forecast_hour(1000)), false},
      {VolumeError::model("m"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_input(c.error), c.missing) << to_string(c.error);
}

}  // namespace
}  // namespace velmora_volumes
