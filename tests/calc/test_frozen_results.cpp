// The kernels against their frozen results (tests/calc/data/frozen_results.json): a faster
// moist adiabat, parcel ascent or ECAPE ascent keeps every value within the bound of its kind
// (frozen_table.hpp). The largest difference of each kind is printed.
#include <gtest/gtest.h>

#include <iostream>

#include "frozen_calc_cases.hpp"

namespace {

TEST(FrozenResults, KernelsKeepTheirAccuracyAgainstTheFrozenTable) {
  const auto table = frozen::read_table(std::string(VELMORA_SOURCE_DIR) + "/tests/calc/data/frozen_results.json");
  const auto now = frozen::calc_values();
  ASSERT_GT(now.size(), 10000u);
  const frozen::Comparison c = frozen::compare(now, table);
  EXPECT_EQ(c.compared, frozen::table_size(table)) << "every frozen value is computed again";
  for (const auto& [accuracy, worst] : c.worst) {
    std::cout << "largest difference, " << frozen::accuracy_name(accuracy) << ": " << worst.diff << " at " << worst.key
              << "\n";
  }
  std::size_t shown = 0;
  for (const std::string& f : c.failures) {
    if (++shown > 40) break;
    ADD_FAILURE() << f;
  }
  EXPECT_TRUE(c.failures.empty()) << c.failures.size() << " values outside their bounds";
}

}  // namespace
