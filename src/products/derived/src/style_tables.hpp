#pragma once
// Private view of the style tables.
#include <vector>

#include "velmora_products/derived/style.hpp"

namespace velmora_products::derived {

// The explicit colour list of a custom style (empty for None).
std::vector<vr::Rgba> style_colors(DerivedColorList list);

}  // namespace velmora_products::derived
