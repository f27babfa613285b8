// Date labels and the subtitle line (Python's datetime checks the calendar arithmetic at
// month and year ends in tests/python/test_presentation_catalog.py).
#include <gtest/gtest.h>

#include "velmora_presentation/time_labels.hpp"

namespace vp = velmora_presentation;
using velmora_core::ModelId;

TEST(TimeLabels, Cases) {
  struct Case {
    const char* date;
    std::uint8_t cycle;
    std::uint16_t forecast;
    std::optional<std::string> init;
    std::optional<std::string> valid;
  };
  const Case cases[] = {
      {"20250615", 18, 9, "06/15", "06/16 03Z"},        {"20250228", 18, 30, "02/28", "03/02 00Z"},
      {"20240228", 18, 30, "02/28", "03/01 00Z"},    // leap year
      {"20251231", 23, 1, "12/31", "01/01 00Z"},     // year end
      {"20250615", 6, 0, "06/15", "06/15 06Z"},      // forecast hour 0: the cycle time
      {"20250101", 0, 65535, "01/01", "06/23 15Z"},  // the largest forecast hour (2730 days 15 h)
      {"00000229", 0, 24, "02/29", "03/01 00Z"},     // year 0 is a leap year (proleptic Gregorian)
      {"20250615", 24, 0, "06/15", std::nullopt},    // no hour 24
      {"2025-02-28", 0, 0, std::nullopt, std::nullopt}, {"20250230", 0, 0, std::nullopt, std::nullopt},
      {"2025061", 0, 0, std::nullopt, std::nullopt},    {"", 0, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp::init_date_label(c.date), c.init) << c.date;
    EXPECT_EQ(vp::valid_time_label(c.date, c.cycle, c.forecast), c.valid) << c.date << " " << int(c.cycle);
  }
}

TEST(TimeLabels, Subtitle) {
  EXPECT_EQ(vp::model_time_subtitle_with_lead_label(ModelId::Hrrr, "20250615", 18, 9, "F009"),
            "Init 06/15 18Z | F009 | Valid 06/16 03Z | HRRR");
  EXPECT_EQ(vp::model_time_subtitle_with_lead_label(ModelId::EcmwfOpenData, "20250615", 6, 0, "F000"),
            "Init 06/15 06Z | F000 | Valid 06/15 06Z | ECMWF-OPEN-DATA");
  EXPECT_EQ(vp::model_time_subtitle_with_lead_label(ModelId::Gfs, "2025-02-28", 0, 3, "F003"),
            "Init 2025-02-28 00Z | F003 | Valid unknown | GFS");
}
