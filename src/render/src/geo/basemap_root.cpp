#include "geo/basemap_root.hpp"

#include <dlfcn.h>

#include <system_error>

#ifndef VELMORA_SOURCE_ROOT
#define VELMORA_SOURCE_ROOT ""
#endif

namespace velmora_render::features_detail {

const char* recorded_source_root() noexcept { return VELMORA_SOURCE_ROOT; }

std::filesystem::path module_folder() {
  // dladdr names the object that maps this function: the extension module when the library is
  // linked into it. The dynamic loader gives the main program's name as it was started (maybe
  // relative to a folder left since), so a program is named by /proc/self/exe instead.
  Dl_info info{};
  std::error_code error;
  std::filesystem::path binary;
  if (dladdr(reinterpret_cast<const void*>(&module_folder), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] == '/') {
    binary = info.dli_fname;
  } else {
    binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
  }
  return binary.parent_path();
}

}  // namespace velmora_render::features_detail
