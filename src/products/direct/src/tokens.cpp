/*
 * Parses product strings for two kinds of token: a leading dataset token such as "d123", and the
 * statistic label of an ensemble product's last path segment. The label lookup lowercases and
 * trims that segment, then strips at most one cadence suffix and one region suffix before matching
 * it against a fixed word table, with p-digit percentile tokens as a fallback.
 */
#include "velmora_products/direct/tokens.hpp"

#include <algorithm>
#include <array>

#include "velmora_core/text.hpp"

namespace velmora_products::direct {
namespace {

bool ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool drop_suffix(std::string& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

struct StatWord {
  std::string_view word;
  std::string_view label;
};
// Statistic words of ensemble product tokens and their title labels.
constexpr std::array<StatWord, 19> kStatWords = {{
    {"avg", "Average"},
    {"avrg", "Average"},
    {"std", "Std Dev"},
    {"stdev", "Std Dev"},
    {"stddev", "Std Dev"},
    {"min", "Min"},
    {"minimum", "Min"},
    {"max", "Max"},
    {"maximum", "Max"},
    {"eas", "EAS"},
    {"pmm", "Probability-Matched Mean"},
    {"pmmn", "Probability-Matched Mean"},
    {"mean", "Mean"},
    {"sprd", "Spread"},
    {"spread", "Spread"},
    {"prob", "Probability"},
    {"probability", "Probability"},
    {"lpmm", "Localized PMM"},
    {"ffri", "FFRI"},
}};

}  // namespace

std::optional<std::string_view> dataset_token_from_product(std::string_view product) {
  const std::size_t sep = product.find_first_of("_-");
  // The candidate ends at the first underscore or hyphen; for example "d123_precip" yields "d123".
  const std::string_view candidate = sep == std::string_view::npos ? product : product.substr(0, sep);
  if (candidate.size() < 2) return std::nullopt;
  // There must be a 'd' followed only by ASCII digits, so "d" alone and "dx1" are both rejected.
  if (candidate[0] != 'd' || !ascii_digits(candidate.substr(1))) return std::nullopt;
  return candidate;
}

std::optional<std::string> native_stat_label_from_product(std::string_view product) {
  const std::size_t slash = product.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? product : product.substr(slash + 1);
  std::string text = velmora_core::text::ascii_lower(velmora_core::text::trim(last));
  // At most one cadence suffix is removed, and they are tried in the order shown.
  if (!drop_suffix(text, "_3hrly") && !drop_suffix(text, "_hourly")) drop_suffix(text, "_1hrly");
  if (text.empty()) return std::nullopt;
  // Hyphens become underscores before the region test, so "avg-ak" and "avg_ak" both reduce to
  // "avg".
  std::replace(text.begin(), text.end(), '-', '_');
  // The size check keeps a bare "_conus" intact; for example "PMM_conus_3hrly" reduces to "pmm",
  // which gives "Probability-Matched Mean".
  if (text.size() > 5 && text.ends_with("_conus")) {
    text.resize(text.size() - 6);
  } else if (text.size() >= 3 && (text.ends_with("_ak") || text.ends_with("_hi") || text.ends_with("_pr"))) {
    text.resize(text.size() - 3);
  }
  for (const StatWord& row : kStatWords) {
    if (row.word == text) return std::string(row.label);
  }
  // A 'p' followed only by digits is taken as a percentile and uppercased, so "p90" becomes "P90".
  if (text.size() >= 2 && text[0] == 'p' && ascii_digits(std::string_view(text).substr(1))) {
    return velmora_core::text::ascii_upper(text);
  }
  return std::nullopt;
}

}  // namespace velmora_products::direct
