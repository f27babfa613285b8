/*
 * Returns the source-tree root fixed at build time through VELMORA_SOURCE_ROOT, or an empty text
 * when the build leaves that macro undefined.
 */
#include "basemap_root.hpp"

#ifndef VELMORA_SOURCE_ROOT
#define VELMORA_SOURCE_ROOT ""
#endif

namespace velmora_render::features_detail {

const char* recorded_source_root() noexcept { return VELMORA_SOURCE_ROOT; }

}  // namespace velmora_render::features_detail
