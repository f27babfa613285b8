// Linked into basemap_probe_test_root in place of the library's basemap_root.cpp (the linker
// takes these definitions and never pulls the library's): the source root that ends the basemap
// folder search comes from $VELMORA_TEST_SOURCE_ROOT and the installed module's folder from
// $VELMORA_TEST_MODULE_DIR, so that the tests can lay out fake source trees and installs. Unset
// or empty: no root (the search ends after the variables and the module's folder), no module
// folder.
#include <cstdlib>

#include "geo/basemap_root.hpp"

namespace velmora_render::features_detail {

const char* recorded_source_root() noexcept {
  const char* root = std::getenv("VELMORA_TEST_SOURCE_ROOT");
  return root ? root : "";
}

std::filesystem::path module_folder() {
  const char* folder = std::getenv("VELMORA_TEST_MODULE_DIR");
  return folder ? std::filesystem::path(folder) : std::filesystem::path();
}

}  // namespace velmora_render::features_detail
