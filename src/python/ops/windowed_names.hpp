#pragma once
// The names a caller may give a windowed product: every canonical slug and a fixed vocabulary of
// aliases (other spellings of the 2 m quantities and of the windows, short forms).

#include <string_view>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_products/windowed/catalogue.hpp"

namespace velmora_python {

// The name after normalize_slug: first a 2 m stem (18 stems, tried in order) followed by one
// optional underscore and one of 27 window suffixes, then the exact names of the other products
// and the short forms. Nothing matches: ValueError "unsupported windowed product '{normalised}'".
tl::expected<velmora_products::windowed::HrrrWindowedProduct, ModuleError> parse_windowed_product(
    std::string_view name);

}  // namespace velmora_python
