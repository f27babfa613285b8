#pragma once
// The ensemble choice of a local forecast-archive read: the deterministic forecast, one member,
// or an ensemble statistic. Carried by FetchRequest::earth2_ensemble; names a fetch-cache
// folder through `cache_slug`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_io {

// Ensemble statistics in their fixed order.
enum class Earth2EnsembleStat : std::uint8_t {
  Mean = 0,
  Std = 1,
  Min = 2,
  Max = 3,
  P10 = 4,
  P50 = 5,
  P90 = 6,
};
inline constexpr std::size_t kEarth2EnsembleStatCount = 7;

// "mean", "std", "min", "max", "p10", "p50", "p90" (JSON, cache keys, file and variable names).
std::string_view name(Earth2EnsembleStat stat);
// "ensemble mean", ..., "ensemble p90".
std::string_view label(Earth2EnsembleStat stat);
// Exact, case-sensitive name lookup.
std::optional<Earth2EnsembleStat> earth2_ensemble_stat_from_name(std::string_view name);

class Earth2EnsembleSelector {
 public:
  enum class Kind : std::uint8_t { Deterministic = 0, Member = 1, Statistic = 2 };

  Earth2EnsembleSelector() = default;  // Deterministic
  static Earth2EnsembleSelector deterministic() { return Earth2EnsembleSelector(); }
  static Earth2EnsembleSelector member(std::uint16_t index) {
    Earth2EnsembleSelector s;
    s.kind_ = Kind::Member;
    s.member_ = index;
    return s;
  }
  static Earth2EnsembleSelector statistic(Earth2EnsembleStat stat) {
    Earth2EnsembleSelector s;
    s.kind_ = Kind::Statistic;
    s.stat_ = stat;
    return s;
  }

  Kind kind() const { return kind_; }
  // Meaningful for Member only (0 otherwise).
  std::uint16_t member_index() const { return member_; }
  // Meaningful for Statistic only (Mean otherwise).
  Earth2EnsembleStat stat() const { return stat_; }

  // "deterministic", "member" + index as at least 3 digits (member007, member1234), or the
  // statistic's name. Never fails.
  std::string cache_slug() const;
  // "deterministic", "m" + index (m7), or the statistic's name.
  std::string filename_slug() const;
  // "deterministic", "member " + index (member 7), or the statistic's label.
  std::string label() const;

  // Same variant and, for Member, the same index, for Statistic, the same statistic.
  friend bool operator==(const Earth2EnsembleSelector&, const Earth2EnsembleSelector&) = default;

 private:
  Kind kind_ = Kind::Deterministic;
  std::uint16_t member_ = 0;                            // stays 0 unless Member
  Earth2EnsembleStat stat_ = Earth2EnsembleStat::Mean;  // stays Mean unless Statistic
};

// "Deterministic", "Member(7)", "Statistic(P90)".
std::string debug_string(const Earth2EnsembleSelector& selector);

}  // namespace velmora_io
