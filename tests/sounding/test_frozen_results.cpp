// The sounding parameter set against its frozen results (tests/sounding/data/frozen_results.json):
// a faster analysis keeps every field within the bound of its kind (../calc/frozen_table.hpp).
// The largest difference of each kind is printed.
#include <gtest/gtest.h>

#include "../calc/frozen_check.hpp"
#include "frozen_sounding_cases.hpp"

namespace {

TEST(FrozenResults, ParameterSetKeepsItsAccuracyAgainstTheFrozenTable) {
  frozen::expect_within_bounds(frozen::sounding_values(),
                               std::string(VELMORA_SOURCE_DIR) + "/tests/sounding/data/frozen_results.json");
}

}  // namespace
