// frozen_table: prints the calculation kernels' frozen-results table for the current build
// (tests/calc/frozen_calc_cases.hpp). Written once from the code whose results it freezes:
//   build/dev/tests/calc/calc_frozen_table > tests/calc/data/frozen_results.json
#include <iostream>

#include "../frozen_calc_cases.hpp"

int main() {
  std::cout << frozen::format_table(frozen::calc_values(),
                                    "Results of the calculation kernels for the seeded cases of "
                                    "tests/calc/frozen_calc_cases.hpp, kept as the reference of "
                                    "test_frozen_results.cpp.");
  return 0;
}
