/*
 * Maps each ensemble statistic to a short name, a human label and a variant name through one fixed
 * table, and turns an ensemble selector (member, statistic or deterministic) into cache slugs,
 * file name slugs, labels and debug text.
 */
#include "velmora_core/ensemble.hpp"

#include <array>

#include "velmora_core/text.hpp"

namespace velmora_io {
namespace {

struct StatRow {
  Earth2EnsembleStat stat;
  std::string_view name;
  std::string_view label;
  std::string_view variant;
};

// row indexes this array by the enum's numeric value, so the rows must stay in the enum's order
// for name and label to match their stat.
constexpr std::array<StatRow, kEarth2EnsembleStatCount> kStats = {{
    {Earth2EnsembleStat::Mean, "mean", "ensemble mean", "Mean"},
    {Earth2EnsembleStat::Std, "std", "ensemble std", "Std"},
    {Earth2EnsembleStat::Min, "min", "ensemble min", "Min"},
    {Earth2EnsembleStat::Max, "max", "ensemble max", "Max"},
    {Earth2EnsembleStat::P10, "p10", "ensemble p10", "P10"},
    {Earth2EnsembleStat::P50, "p50", "ensemble p50", "P50"},
    {Earth2EnsembleStat::P90, "p90", "ensemble p90", "P90"},
}};

const StatRow& row(Earth2EnsembleStat stat) {
  auto index = static_cast<std::size_t>(stat);
  // An out-of-range value, such as one cast from an integer, falls back to the first row (Mean)
  // instead of reading past the array.
  return kStats[index < kStats.size() ? index : 0];
}

}  // namespace

std::string_view name(Earth2EnsembleStat stat) { return row(stat).name; }
std::string_view label(Earth2EnsembleStat stat) { return row(stat).label; }

// A linear, case-sensitive match against the short names: "p10" gives P10, while "P10" and "" give
// nullopt.
std::optional<Earth2EnsembleStat> earth2_ensemble_stat_from_name(std::string_view text) {
  for (const auto& r : kStats) {
    if (r.name == text) return r.stat;
  }
  return std::nullopt;
}

std::string Earth2EnsembleSelector::cache_slug() const {
  switch (kind_) {
    // The member index is zero-padded to three digits, so member 7 gives "member007".
    case Kind::Member: return "member" + velmora_core::text::zero_pad(member_, 3);
    case Kind::Statistic: return std::string(name(stat_));
    case Kind::Deterministic: break;
  }
  return "deterministic";
}

std::string Earth2EnsembleSelector::filename_slug() const {
  switch (kind_) {
    // Unpadded, unlike cache_slug: member 7 gives "m7".
    case Kind::Member: return "m" + std::to_string(member_);
    case Kind::Statistic: return std::string(name(stat_));
    case Kind::Deterministic: break;
  }
  return "deterministic";
}

std::string Earth2EnsembleSelector::label() const {
  switch (kind_) {
    case Kind::Member: return "member " + std::to_string(member_);
    case Kind::Statistic: return std::string(velmora_io::label(stat_));
    case Kind::Deterministic: break;
  }
  return "deterministic";
}

std::string debug_string(const Earth2EnsembleSelector& selector) {
  switch (selector.kind()) {
    case Earth2EnsembleSelector::Kind::Member: return "Member(" + std::to_string(selector.member_index()) + ")";
    // Uses the table's variant column, so P90 prints as "Statistic(P90)".
    case Earth2EnsembleSelector::Kind::Statistic: return "Statistic(" + std::string(row(selector.stat()).variant) + ")";
    case Earth2EnsembleSelector::Kind::Deterministic: break;
  }
  return "Deterministic";
}

}  // namespace velmora_io
