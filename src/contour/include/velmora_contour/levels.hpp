#pragma once
// Isoline levels and the bins of a filled contour.
//
// ContourLevels: at least one level, all finite, strictly ascending.
// LevelBins: for thresholds t0 < t1 < ... < t(n-1) (at least two) and an ExtendMode, in order:
//   - with Min or Both, an open bin (-inf, t0), upper edge excluded;
//   - a bin [ti, t(i+1)) for each i from 0 to n-2; the last of these includes its upper edge
//     ([t(n-2), t(n-1)]) only under Neither and Min, so that the top threshold has a bin;
//   - with Max or Both, an open bin [t(n-1), +inf).
// So thresholds 0, 10, 20 give 2 bins under Neither, 3 under Min or Max and 4 under Both, and
// a value equal to an inner threshold ti lies in the bin that starts at ti.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_contour/error.hpp"
#include "velmora_contour/extend_mode.hpp"

namespace velmora_contour {

// A validated list of isoline levels.
class ContourLevels {
 public:
  // EmptyLevels for an empty list; else the first non-finite level (LevelNotFinite), checked
  // over the whole list before the order; else the first pair that does not ascend strictly
  // (LevelsNotAscending). A single level is accepted.
  static tl::expected<ContourLevels, ContourError> make(std::vector<double> levels);

  std::span<const double> levels() const noexcept { return levels_; }
  std::size_t size() const noexcept { return levels_.size(); }
  bool operator==(const ContourLevels&) const = default;

 private:
  explicit ContourLevels(std::vector<double> levels) : levels_(std::move(levels)) {}
  std::vector<double> levels_;
};

// One edge of a bin: minus infinity, a finite threshold, or plus infinity.
struct BinEdge {
  enum class Kind : std::uint8_t { NegInfinity = 0, Value = 1, PosInfinity = 2 };
  Kind kind = Kind::NegInfinity;
  double value = 0.0;  // the threshold when kind is Value, else 0

  static constexpr BinEdge neg_infinity() noexcept { return {Kind::NegInfinity, 0.0}; }
  static constexpr BinEdge at(double level) noexcept { return {Kind::Value, level}; }
  static constexpr BinEdge pos_infinity() noexcept { return {Kind::PosInfinity, 0.0}; }
  bool operator==(const BinEdge&) const = default;
};

// One bin of a fill: [lower, upper), or [lower, upper] when `include_upper` is set.
struct LevelBin {
  BinEdge lower;
  BinEdge upper;
  std::size_t index = 0;  // position in the bin list; colours are looked up by it
  bool include_upper = false;

  // A value lies in the bin when it is finite, at or above the lower edge (always for minus
  // infinity, never for plus infinity) and below the upper edge (at or below it when the bin
  // includes its upper edge; always for plus infinity, never for minus infinity).
  bool contains(double value) const noexcept {
    return std::isfinite(value) && above_lower(value) && below_upper(value);
  }
  // True when some value of the closed range [min, max] can lie in the bin by the edge tests
  // above: the lower edge is at most `max`, the upper edge above `min` (at or above it for
  // an upper-inclusive bin).
  bool overlaps(double min, double max) const noexcept { return above_lower(max) && below_upper(min); }
  bool operator==(const LevelBin&) const = default;

 private:
  bool above_lower(double value) const noexcept {
    switch (lower.kind) {
      case BinEdge::Kind::NegInfinity: return true;
      case BinEdge::Kind::Value: return value >= lower.value;
      case BinEdge::Kind::PosInfinity: return false;
    }
    return false;
  }
  bool below_upper(double value) const noexcept {
    switch (upper.kind) {
      case BinEdge::Kind::NegInfinity: return false;
      case BinEdge::Kind::Value: return include_upper ? value <= upper.value : value < upper.value;
      case BinEdge::Kind::PosInfinity: return true;
    }
    return false;
  }
};

// The bins of a filled contour, built from its thresholds and extend mode.
class LevelBins {
 public:
  // TooFewThresholds for fewer than two thresholds (whatever the mode); then the checks of
  // ContourLevels::make (LevelNotFinite, LevelsNotAscending).
  static tl::expected<LevelBins, ContourError> with_extend(std::vector<double> thresholds, ExtendMode extend);

  // The thresholds exactly as given.
  std::span<const double> thresholds() const noexcept { return thresholds_; }
  std::span<const LevelBin> bins() const noexcept { return bins_; }
  ExtendMode extend() const noexcept { return extend_; }
  bool operator==(const LevelBins&) const = default;

 private:
  LevelBins(std::vector<double> thresholds, std::vector<LevelBin> bins, ExtendMode extend)
      : thresholds_(std::move(thresholds)), bins_(std::move(bins)), extend_(extend) {}
  std::vector<double> thresholds_;
  std::vector<LevelBin> bins_;
  ExtendMode extend_ = ExtendMode::Neither;
};

}  // namespace velmora_contour
