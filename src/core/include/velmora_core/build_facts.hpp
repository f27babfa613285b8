#pragma once
// Facts about the build of this library, fixed when CMake configures the tree
// (src/core/build_facts.cpp.in): they describe the build that made the code, never the machine
// it runs on.

#include <string_view>

namespace velmora_core::build {

// The project's source folder as configured ("/home/me/velmora"); it may no longer exist when
// the library runs (an installed wheel).
std::string_view source_folder() noexcept;

// The lower-case CMake build type: "release", "debug", "relwithdebinfo", "minsizerel"; "debug"
// when no build type was set.
std::string_view profile() noexcept;

// The target's processor and system names, lower case, joined by '-': "x86_64-linux".
std::string_view target_triple() noexcept;

// What the C++ compiler that built the library printed for its version option (trimmed), or
// empty when it printed nothing or failed.
std::string_view compiler_version() noexcept;

}  // namespace velmora_core::build
