#pragma once
// The constant catalogue table (catalogue_table.cpp), private to the library.
#include <array>

#include "velmora_products/windowed/catalogue.hpp"

namespace velmora_products::windowed {

const std::array<WindowedProductSpec, kWindowedProductCount>& windowed_catalogue() noexcept;

}  // namespace velmora_products::windowed
