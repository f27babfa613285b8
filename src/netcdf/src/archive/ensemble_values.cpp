// Member selection and cell-by-cell ensemble statistics of a variable read whole
// with a leading member axis.
//
// Statistics are taken over the finite members of each cell: a missing (NaN) or
// infinite member is left out, and a cell without any finite member is NaN. So a
// mean never turns NaN because one member is missing, min and max never report an
// infinity for an all-missing cell, and a percentile is always a real member value.

#include <algorithm>
#include <cmath>

#include "archive_internal.hpp"

namespace velmora_io::earth2_archive::detail {

double cell_statistic(Earth2EnsembleStat stat, std::span<const double> members, std::vector<double>& scratch) {
  scratch.clear();
  for (double x : members) {
    if (std::isfinite(x)) scratch.push_back(x);
  }
  const std::size_t k = scratch.size();
  if (k == 0) return std::nan("");
  switch (stat) {
    case Earth2EnsembleStat::Mean:
    case Earth2EnsembleStat::Std: {
      double sum = -0.0;
      for (double x : scratch) sum += x;
      const double mean = sum / static_cast<double>(k);
      if (stat == Earth2EnsembleStat::Mean) return mean;
      double sq = -0.0;
      for (double x : scratch) sq += (x - mean) * (x - mean);
      return std::sqrt(sq / static_cast<double>(k));
    }
    case Earth2EnsembleStat::Min: {
      double v = scratch[0];
      for (double x : scratch) v = x < v ? x : v;
      return v;
    }
    case Earth2EnsembleStat::Max: {
      double v = scratch[0];
      for (double x : scratch) v = x > v ? x : v;
      return v;
    }
    case Earth2EnsembleStat::P10:
    case Earth2EnsembleStat::P50:
    case Earth2EnsembleStat::P90: {
      const double q = stat == Earth2EnsembleStat::P10 ? 0.1 : stat == Earth2EnsembleStat::P50 ? 0.5 : 0.9;
      // Finite values only: the total order reduces to numeric order with -0.0 first.
      std::stable_sort(scratch.begin(), scratch.end(), [](double a, double b) {
        if (a == b) return std::signbit(a) && !std::signbit(b);
        return a < b;
      });
      std::size_t index = static_cast<std::size_t>(std::round(q * static_cast<double>(k - 1)));
      index = std::min(index, k - 1);
      return scratch[index];
    }
  }
  return std::nan("");
}

Res<std::vector<double>> member_values(const std::string& name, const std::vector<double>& values, std::size_t member,
                                       std::size_t cells, const Earth2Grid& grid) {
  std::size_t start = 0, end = 0;
  if (__builtin_mul_overflow(member, cells, &start) || __builtin_add_overflow(start, cells, &end) ||
      end > values.size()) {
    return fail<ArchiveMessage::MemberSliceOutOfBounds>(member, name);
  }
  std::vector<double> plane(values.begin() + static_cast<std::ptrdiff_t>(start),
                            values.begin() + static_cast<std::ptrdiff_t>(end));
  return reorder_lon(std::move(plane), grid);
}

Res<std::vector<double>> read_member_shaped_values(const std::string& name, std::vector<double> values,
                                                   std::size_t members, std::size_t cells, const Earth2Grid& grid,
                                                   const Earth2EnsembleSelector& selector) {
  if (members == 0) return fail<ArchiveMessage::EmptyMemberDimension>(name);
  if (values.size() != members * cells) {
    return fail<ArchiveMessage::MemberValueCount>(name, values.size(), members * cells, members);
  }
  switch (selector.kind()) {
    case Earth2EnsembleSelector::Kind::Deterministic: return member_values(name, values, 0, cells, grid);
    case Earth2EnsembleSelector::Kind::Member:
      if (selector.member_index() < members) {
        return member_values(name, values, selector.member_index(), cells, grid);
      }
      return fail<ArchiveMessage::MemberBeyondVariable>(selector.member_index(), name, members);
    case Earth2EnsembleSelector::Kind::Statistic: break;
  }
  std::vector<double> out(cells);
  std::vector<double> gathered(members);
  std::vector<double> scratch;
  scratch.reserve(members);
  for (std::size_t i = 0; i < cells; ++i) {
    for (std::size_t m = 0; m < members; ++m) gathered[m] = values[i + m * cells];
    out[i] = cell_statistic(selector.stat(), gathered, scratch);
  }
  return reorder_lon(std::move(out), grid);
}

}  // namespace velmora_io::earth2_archive::detail
