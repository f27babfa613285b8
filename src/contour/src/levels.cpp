#include "velmora_contour/levels.hpp"

#include <cmath>
#include <optional>

namespace velmora_contour {
namespace {

// The checks shared by levels and thresholds: every value finite (the first one that is not
// is reported, before any order check), then strict ascent pair by pair.
std::optional<ContourError> check_finite_ascending(const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) return contour_error::LevelNotFinite{i, values[i]};
  }
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] >= values[i + 1]) return contour_error::LevelsNotAscending{i, values[i], values[i + 1]};
  }
  return std::nullopt;
}

}  // namespace

tl::expected<ContourLevels, ContourError> ContourLevels::make(std::vector<double> levels) {
  if (levels.empty()) return tl::unexpected(ContourError(contour_error::EmptyLevels{}));
  if (auto error = check_finite_ascending(levels)) return tl::unexpected(std::move(*error));
  return ContourLevels(std::move(levels));
}

tl::expected<LevelBins, ContourError> LevelBins::with_extend(std::vector<double> thresholds, ExtendMode extend) {
  if (thresholds.size() < 2) return tl::unexpected(ContourError(contour_error::TooFewThresholds{}));
  if (auto error = check_finite_ascending(thresholds)) return tl::unexpected(std::move(*error));

  const std::size_t n = thresholds.size();
  std::vector<LevelBin> bins;
  bins.reserve(n + 1);
  auto push = [&bins](BinEdge lower, BinEdge upper, bool include_upper) {
    bins.push_back(LevelBin{lower, upper, bins.size(), include_upper});
  };
  if (extends_below(extend)) push(BinEdge::neg_infinity(), BinEdge::at(thresholds[0]), false);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The top finite bin takes the top threshold unless an open bin above does.
    const bool last = i + 2 == n;
    push(BinEdge::at(thresholds[i]), BinEdge::at(thresholds[i + 1]), last && !extends_above(extend));
  }
  if (extends_above(extend)) push(BinEdge::at(thresholds[n - 1]), BinEdge::pos_infinity(), true);
  return LevelBins(std::move(thresholds), std::move(bins), extend);
}

}  // namespace velmora_contour
