// The kernels against their frozen results (tests/calc/data/frozen_results.json): a faster
// moist adiabat, parcel ascent or ECAPE ascent keeps every value within the bound of its kind
// (frozen_table.hpp). The largest difference of each kind is printed.
#include <gtest/gtest.h>

#include "frozen_calc_cases.hpp"
#include "frozen_check.hpp"

namespace {

TEST(FrozenResults, KernelsKeepTheirAccuracyAgainstTheFrozenTable) {
  frozen::expect_within_bounds(frozen::calc_values(),
                               std::string(VELMORA_SOURCE_DIR) + "/tests/calc/data/frozen_results.json");
}

}  // namespace
