#pragma once
// Native product token of the file that holds each kind of bundle of a model.

#include <string_view>

#include "velmora_core/bundle.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_models {

// The native product token of the model's file holding that kind of bundle ("sfc",
// "prs", "nat" for hrrr). Used when a requirement names no product. Never fails.
std::string_view default_canonical_bundle_product(velmora_core::ModelId model,
                                                  velmora_core::CanonicalBundleDescriptor bundle) noexcept;

}  // namespace velmora_models
