#pragma once
// The frozen-results tests' one check: every value computed again and held to the bound of
// its kind against the table at `path` (frozen_table.hpp); the largest difference of each kind
// is printed, and the first 40 values outside their bounds are reported.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "frozen_table.hpp"

namespace frozen {

inline void expect_within_bounds(const std::vector<Value>& now, const std::string& path) {
  const Table table = read_table(path);
  ASSERT_GT(now.size(), 10000u);
  const Comparison c = compare(now, table);
  EXPECT_EQ(c.compared, table_size(table)) << "every frozen value is computed again";
  for (const auto& [accuracy, worst] : c.worst) {
    std::cout << "largest difference, " << accuracy_name(accuracy) << ": " << worst.diff << " at " << worst.key << "\n";
  }
  std::size_t shown = 0;
  for (const std::string& f : c.failures) {
    if (++shown > 40) break;
    ADD_FAILURE() << f;
  }
  EXPECT_TRUE(c.failures.empty()) << c.failures.size() << " values outside their bounds";
}

}  // namespace frozen
