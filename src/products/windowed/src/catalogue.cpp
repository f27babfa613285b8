/*
 * Answers questions about a windowed product from the catalogue table: its spec row, slug, variant
 * name, input family and the forecast hours its window spans at a given F. Every look-up by
 * product indexes the table by enum value, which holds because the table's rows follow enum order.
 * Look-ups by text scan the rows and return the first match.
 */
#include "velmora_products/windowed/catalogue.hpp"

#include "catalogue_table.hpp"

namespace velmora_products::windowed {
namespace {

constexpr std::array<HrrrWindowedProduct, kWindowedProductCount> all_products() {
  std::array<HrrrWindowedProduct, kWindowedProductCount> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<HrrrWindowedProduct>(i);
  return out;
}

}  // namespace

const std::array<HrrrWindowedProduct, kWindowedProductCount> kAllWindowedProducts = all_products();

const WindowedProductSpec& windowed_product_spec(HrrrWindowedProduct product) noexcept {
  const auto index = static_cast<std::size_t>(product);
  // An out-of-range product value reads row 0 rather than past the table.
  return windowed_catalogue()[index < kWindowedProductCount ? index : 0];
}

std::string_view slug(HrrrWindowedProduct product) noexcept { return windowed_product_spec(product).slug; }

std::string_view variant_name(HrrrWindowedProduct product) noexcept {
  return windowed_product_spec(product).variant_name;
}

WindowedInputFamily input_family(HrrrWindowedProduct product) noexcept { return windowed_product_spec(product).family; }

bool is_qpf(HrrrWindowedProduct product) noexcept { return input_family(product) == WindowedInputFamily::Apcp; }

std::optional<HrrrWindowedProduct> windowed_product_from_slug(std::string_view text) noexcept {
  for (const WindowedProductSpec& spec : windowed_catalogue())
    if (spec.slug == text) return spec.product;
  return std::nullopt;
}

std::optional<HrrrWindowedProduct> windowed_product_from_variant_name(std::string_view name) noexcept {
  for (const WindowedProductSpec& spec : windowed_catalogue())
    if (spec.variant_name == name) return spec.product;
  return std::nullopt;
}

std::vector<std::uint16_t> WindowHours::hours() const {
  std::vector<std::uint16_t> out;
  // An inverted span gives an empty list, and the 32-bit counter keeps h <= last from wrapping
  // when last is 65535.
  if (last < first) return out;
  out.reserve(static_cast<std::size_t>(last - first) + 1);
  for (std::uint32_t h = first; h <= last; ++h) out.push_back(static_cast<std::uint16_t>(h));
  return out;
}

tl::expected<WindowHours, std::string_view> window_hours_at(HrrrWindowedProduct product,
                                                            std::uint16_t forecast_hour) noexcept {
  const WindowedProductSpec& spec = windowed_product_spec(product);
  if (forecast_hour < spec.min_forecast_hour) return tl::unexpected(spec.blocker);
  // Examples: Qpf6h at F=10 gives 10-6+1 = 5 through 10, and QpfTotal at F=10 gives 1 through 10.
  // A fixed window ignores F once F reaches it, so Wind10m24to48hMax at F=60 still gives 25
  // through 48.
  switch (spec.shape) {
    case WindowShape::Trailing:
      // min_forecast_hour == length_hours, so the first hour is at least 1.
      return WindowHours{static_cast<std::uint16_t>(forecast_hour - spec.length_hours + 1), forecast_hour};
    case WindowShape::Run: return WindowHours{1, forecast_hour};
    case WindowShape::Fixed: return WindowHours{spec.first_hour, spec.last_hour};
  }
  // Reached only with a shape value outside the three cases, and it yields the run window.
  return WindowHours{1, forecast_hour};
}

}  // namespace velmora_products::windowed
