// The core error's fixed texts and debug forms, one row per kind.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "velmora_core/error.hpp"

namespace {

using velmora_core::VelmoraError;
using velmora_core::VelmoraErrorKind;

// One row per error kind: the constructed error, its expected kind, display text and debug text.
struct ErrorCase {
  VelmoraError error;
  VelmoraErrorKind kind;
  const char* message;
  const char* debug;
};

// Each row checks kind, display and debug forms. The debug forms print field names and quote
// string payloads, for example UnknownModel("hrrrx").
TEST(VelmoraErrors, EveryKindHasItsText) {
  const ErrorCase cases[] = {
      {VelmoraError::invalid_grid_shape(3, 2), VelmoraErrorKind::InvalidGridShape, "invalid grid shape: nx=3, ny=2",
       "InvalidGridShape { nx: 3, ny: 2 }"},
      {VelmoraError::invalid_field_data_length(6, 5), VelmoraErrorKind::InvalidFieldDataLength,
       "invalid field data length: expected 6, got 5", "InvalidFieldDataLength { expected: 6, actual: 5 }"},
      {VelmoraError::unknown_model("hrrrx"), VelmoraErrorKind::UnknownModel, "unknown model 'hrrrx'",
       "UnknownModel(\"hrrrx\")"},
      {VelmoraError::unknown_source("s3"), VelmoraErrorKind::UnknownSource, "unknown source 's3'",
       "UnknownSource(\"s3\")"},
      {VelmoraError::invalid_cycle_date("2024-01-01"), VelmoraErrorKind::InvalidCycleDate,
       "invalid cycle date '2024-01-01', expected YYYYMMDD", "InvalidCycleDate(\"2024-01-01\")"},
      {VelmoraError::invalid_cycle_hour(24), VelmoraErrorKind::InvalidCycleHour,
       "invalid cycle hour 24, expected 0..23", "InvalidCycleHour(24)"},
      {VelmoraError::invalid_time_stamp("yesterday"), VelmoraErrorKind::InvalidTimeStamp,
       "invalid UTC timestamp 'yesterday', expected YYYY-MM-DDTHH:MM:SSZ", "InvalidTimeStamp(\"yesterday\")"},
      {VelmoraError::invalid_forecast_hour(65535), VelmoraErrorKind::InvalidForecastHour, "invalid forecast hour 65535",
       "InvalidForecastHour(65535)"},
      {VelmoraError::empty_pressure_levels(), VelmoraErrorKind::EmptyPressureLevels,
       "pressure-level volume requires at least one level", "EmptyPressureLevels"},
      {VelmoraError::invalid_pressure_level(2, 92.5f), VelmoraErrorKind::InvalidPressureLevel,
       "invalid pressure level at index 2: 92.5", "InvalidPressureLevel { index: 2, value: 92.5 }"},
      {VelmoraError::empty_hybrid_levels(), VelmoraErrorKind::EmptyHybridLevels,
       "hybrid-level volume requires at least one level", "EmptyHybridLevels"},
      {VelmoraError::invalid_hybrid_level(0, 137), VelmoraErrorKind::InvalidHybridLevel,
       "invalid hybrid level at index 0: 137", "InvalidHybridLevel { index: 0, value: 137 }"},
  };
  // Using a set means a duplicated row does not inflate coverage. Comparing its size to
  // kVelmoraErrorKindCount fails the test when a kind gains no row.
  std::set<VelmoraErrorKind> covered;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(velmora_core::to_string(c.error), c.message);
    EXPECT_EQ(velmora_core::debug_string(c.error), c.debug);
    covered.insert(c.kind);
  }
  EXPECT_EQ(covered.size(), velmora_core::kVelmoraErrorKindCount);
}

// Display text prints floats in shortest form: 850.0f gives "850", -3.0f gives "-3", NaN gives
// "NaN" and infinity gives "inf".
TEST(VelmoraErrors, PressureLevelValuesPrintShortest) {
  using velmora_core::to_string;
  EXPECT_EQ(to_string(VelmoraError::invalid_pressure_level(0, 850.0f)), "invalid pressure level at index 0: 850");
  EXPECT_EQ(to_string(VelmoraError::invalid_pressure_level(1, 0.1f)), "invalid pressure level at index 1: 0.1");
  EXPECT_EQ(to_string(VelmoraError::invalid_pressure_level(1, -3.0f)), "invalid pressure level at index 1: -3");
  EXPECT_EQ(to_string(VelmoraError::invalid_pressure_level(4, std::numeric_limits<float>::quiet_NaN())),
            "invalid pressure level at index 4: NaN");
  EXPECT_EQ(to_string(VelmoraError::invalid_pressure_level(4, std::numeric_limits<float>::infinity())),
            "invalid pressure level at index 4: inf");
  // Unlike the display form, the debug form keeps the ".0" on whole floats, so 850.0f prints
  // "850.0".
  EXPECT_EQ(velmora_core::debug_string(VelmoraError::invalid_pressure_level(0, 850.0f)),
            "InvalidPressureLevel { index: 0, value: 850.0 }");
}

// variant_name gives the enumerator's name. get<T> returns a payload pointer only when the stored
// kind is T and nullptr otherwise. Equality compares payloads, so swapped nx and ny are unequal.
TEST(VelmoraErrors, VariantNamesAndPayloadAccess) {
  EXPECT_STREQ(velmora_core::variant_name(VelmoraErrorKind::InvalidHybridLevel), "InvalidHybridLevel");
  VelmoraError error = VelmoraError::invalid_grid_shape(4, 5);
  const auto* shape = error.get<velmora_core::velmora_error::InvalidGridShape>();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->nx, 4u);
  EXPECT_EQ(shape->ny, 5u);
  EXPECT_EQ(error.get<velmora_core::velmora_error::UnknownModel>(), nullptr);
  EXPECT_EQ(error, VelmoraError::invalid_grid_shape(4, 5));
  EXPECT_NE(error, VelmoraError::invalid_grid_shape(5, 4));
}

}  // namespace
