#pragma once
// Where this library sits, for the basemap folder search: the source tree it was built from
// (its assets/basemap folder) and the folder of the binary that holds it (an installed module
// carries its basemap beside itself). Private to velmora_render; defined alone in
// basemap_root.cpp so that a test program can link its own definitions in place of them.

#include <filesystem>

namespace velmora_render::features_detail {

// The source-tree root as recorded at build time, or "" when it could not be derived or the
// build is a package build (a wheel holds its basemap beside the module and never reads the
// folder it was built in).
const char* recorded_source_root() noexcept;

// The folder of the shared object (or program) that holds this library, or an empty path when
// it cannot be told.
std::filesystem::path module_folder();

}  // namespace velmora_render::features_detail
