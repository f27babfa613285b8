/*
 * Decides which windowed products a model may be asked for. Hrrr takes every product, the models
 * in the cross-model list take only QpfTotal, and any other model takes none. Both checks look for
 * the first refused product and turn it into a plan error: the routing check names that product
 * and the model, while the hour check names only the model.
 */
#include "velmora_products/windowed/model_rule.hpp"

#include <string>

#include "messages.hpp"

namespace velmora_products::windowed {

using velmora_core::ModelId;

// Hrrr is absent on purpose, because callers handle it first as the model that supports the full
// family.
bool supports_cross_model_qpf_total(ModelId model) noexcept {
  switch (model) {
    case ModelId::HrrrAk:
    case ModelId::Gfs:
    case ModelId::Gdas:
    case ModelId::Gefs:
    case ModelId::Aigfs:
    case ModelId::Aigefs:
    case ModelId::Rap:
    case ModelId::Nam:
    case ModelId::Hiresw:
    case ModelId::Sref:
    case ModelId::Nbm:
    case ModelId::RrfsA: return true;
    default: return false;
  }
}

std::optional<HrrrWindowedProduct> first_unsupported_windowed_product(
    ModelId model, std::span<const HrrrWindowedProduct> products) noexcept {
  if (model == ModelId::Hrrr || products.empty()) return std::nullopt;
  // Such a model refuses every product, so the first one in the list is the one reported.
  if (!supports_cross_model_qpf_total(model)) return products.front();
  // For example, Gfs asked for {QpfTotal, another product} yields that other product, and Gfs
  // asked for {QpfTotal} alone yields nullopt.
  for (HrrrWindowedProduct product : products)
    if (product != HrrrWindowedProduct::QpfTotal) return product;
  return std::nullopt;
}

tl::expected<void, WindowedError> check_windowed_products_for_routing(ModelId model,
                                                                      std::span<const HrrrWindowedProduct> products) {
  const auto refused = first_unsupported_windowed_product(model, products);
  if (!refused) return {};
  return tl::unexpected(
      WindowedError::plan(windowed_text<WindowedMessage::RoutingModelRule>(slug(*refused), velmora_core::slug(model))));
}

tl::expected<void, WindowedError> check_windowed_products_for_hour(ModelId model,
                                                                   std::span<const HrrrWindowedProduct> products) {
  if (!first_unsupported_windowed_product(model, products)) return {};
  return tl::unexpected(
      WindowedError::plan(windowed_text<WindowedMessage::PreparationModelRule>(velmora_core::slug(model))));
}

}  // namespace velmora_products::windowed
