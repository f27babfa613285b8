// frozen_table: prints the sounding parameter set's frozen-results table for the current
// build (tests/sounding/frozen_sounding_cases.hpp). Written once from the code whose results it
// freezes:
//   build/dev/tests/sounding/sounding_frozen_table > tests/sounding/data/frozen_results.json
#include <iostream>

#include "../frozen_sounding_cases.hpp"

int main() {
  std::cout << frozen::format_table(frozen::sounding_values(),
                                    "The sounding parameter set for the soundings of "
                                    "tests/sounding/frozen_sounding_cases.hpp, kept as the reference of "
                                    "test_frozen_results.cpp.");
  return 0;
}
