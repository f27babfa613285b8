// Linked into basemap_probe_test_root in place of the library's basemap_root.cpp (the linker
// takes this definition and never pulls the library's): the source root that ends the basemap
// folder search comes from $VELMORA_TEST_SOURCE_ROOT, so that the tests can lay out fake
// source trees. Unset or empty: no root, and the search ends after the two variables.
#include <cstdlib>

#include "basemap_root.hpp"

namespace velmora_render::features_detail {

const char* recorded_source_root() noexcept {
  const char* root = std::getenv("VELMORA_TEST_SOURCE_ROOT");
  return root ? root : "";
}

}  // namespace velmora_render::features_detail
