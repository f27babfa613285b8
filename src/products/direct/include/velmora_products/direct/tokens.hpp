#pragma once
// Readers of native product tokens for map titles: the dataset token of a WRF-style product
// ("d612005-hist3d" -> "d612005") and the statistic label of an ensemble product
// ("ensprod/pgrb212/mean_3hrly" -> "Mean"). Both give none rather than failing.

#include <optional>
#include <string>
#include <string_view>

namespace velmora_products::direct {

// The text before the first "_" or "-" (the whole token without one) when it is at least two
// bytes, "d" followed by ASCII digits only; a view into `product`.
std::optional<std::string_view> dataset_token_from_product(std::string_view product);

// The statistic label of the token's last "/" segment, trimmed and ASCII lower-cased, without
// one hour-cadence suffix and one region suffix: "Average", "Std Dev", "Min", "Max", "EAS",
// "Probability-Matched Mean", "Mean", "Spread", "Probability", "Localized PMM", "FFRI", or a
// percentile token in upper case ("p90" -> "P90").
std::optional<std::string> native_stat_label_from_product(std::string_view product);

}  // namespace velmora_products::direct
