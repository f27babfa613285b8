#pragma once
// The source tree this library was built from, for the basemap folder search (its
// assets/basemap folder). Private to velmora_render; defined alone in basemap_root.cpp so that
// a test program can link its own definition in place of it.

namespace velmora_render::features_detail {

// The source-tree root as recorded at build time, or "" when it could not be derived.
const char* recorded_source_root() noexcept;

}  // namespace velmora_render::features_detail
