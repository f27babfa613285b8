#pragma once
// Which models may ask for windowed products. HRRR makes every product; a few other models make
// the run-total precipitation only (their GRIB2 files carry APCP), and the rest none. The rule is
// checked twice with two texts: when a request's products are routed, naming the first product at
// fault, and when an hour run prepares its windowed work, naming only the model.
#include <span>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_products/windowed/error.hpp"

namespace velmora_products::windowed {

// True for the models whose files give the run-total precipitation: hrrr-ak, gfs, gdas, gefs,
// aigfs, aigefs, rap, nam, hiresw, sref, nbm, rrfs-a.
bool supports_cross_model_qpf_total(velmora_core::ModelId model) noexcept;

// The product the routing names when the model may not make `products`, or none when it may
// (hrrr always may; so may any model for an empty list).
std::optional<HrrrWindowedProduct> first_unsupported_windowed_product(
    velmora_core::ModelId model, std::span<const HrrrWindowedProduct> products) noexcept;

// The routing's check: "windowed product '{}' is not supported for model {}; ..." with that
// product's slug and the model's slug.
tl::expected<void, WindowedError> check_windowed_products_for_routing(velmora_core::ModelId model,
                                                                      std::span<const HrrrWindowedProduct> products);

// The hour preparation's check: "requested windowed products are not supported by model {}; ...".
tl::expected<void, WindowedError> check_windowed_products_for_hour(velmora_core::ModelId model,
                                                                   std::span<const HrrrWindowedProduct> products);

}  // namespace velmora_products::windowed
