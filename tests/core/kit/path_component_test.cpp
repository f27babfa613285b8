// The one path-component rule and the three folders it names: the fetch cache, the satellite
// batches and the native sequences each keep the names their files have always had. The table
// holds the texts on which the three differ (case, "-" and "_", runs, malformed and multi-byte
// UTF-8, the word for an empty result) and some on which they agree.
#include <gtest/gtest.h>

#include <string>

#include "velmora_core/path_component.hpp"

namespace {

namespace pc = velmora_core::path_component;

TEST(PathComponent, EachFolderKeepsItsRule) {
  struct Case {
    std::string text;
    const char* fetch_cache;
    const char* satellite_batch;
    const char* native_sequence;
  };
  const Case cases[] = {
      {"conus", "conus", "conus", "conus"},
      {"hrrr-ak", "hrrr_ak", "hrrr_ak", "hrrr-ak"},
      {"Southern Plains", "southern_plains", "southern_plains", "Southern_Plains"},
      {"__A..b--", "a_b", "a_b", "A__b--"},
      {"a  b", "a_b", "a_b", "a__b"},
      {"Tëst", "t_st", "t_st", "T_st"},                      // ë: two bytes, one character
      {"a€b", "a_b", "a_b", "a_b"},                          // €: three bytes
      {std::string("a\xC3") + "Ab", "a_b", "a_ab", "a_Ab"},  // a lead byte before an ASCII letter
      {std::string("a\xFF") + "b", "a_b", "a_b", "a_b"},     // a byte that starts nothing
      {"\xE2\x82", "default", "default", "domain"},
      {":", "default", "default", "domain"},
      {"", "default", "default", "domain"},
      {"_", "default", "default", "domain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::make(c.text, pc::kFetchCache), c.fetch_cache) << c.text;
    EXPECT_EQ(pc::make(c.text, pc::kSatelliteBatch), c.satellite_batch) << c.text;
    EXPECT_EQ(pc::make(c.text, pc::kNativeSequence), c.native_sequence) << c.text;
  }
}

}  // namespace
