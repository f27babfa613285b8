#pragma once
// Frozen results: the values the column kernels gave for seeded inputs when a table was
// written, and the accuracy each kind of value must keep against them.
//
// A faster kernel may change results within stated bounds instead of to the last bit. The
// table (JSON: {"about": text, "values": {case: [number or null, ...]}}) is written once by a tool from
// the code whose results it freezes and checked in; the tests compute the same keys again and
// compare each with the bound of its kind:
//   adiabat     parcel temperature on the moist adiabat: 0.05 K
//   energy      CAPE, CIN, ECAPE and the other buoyancy integrals: 1 % or 5 J/kg, the larger
//   height      LCL, LFC, EL and the other parcel levels as heights: 20 m
//   pressure    the same levels as pressures: the pressure change of 20 m at that pressure
//               (dp = p g dz / (Rd T) with T = 300 K, the smallest change for air at 200-300 K)
//   decimalsN   every other field: half a unit of its N-th printed decimal
//   exact       flags, codes and counts
// A value missing on both sides (NaN, stored as null) agrees; one side missing does not.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace frozen {

enum class Accuracy { Adiabat, Energy, Height, Pressure, Decimals0, Decimals1, Decimals2, Exact };

inline const char* accuracy_name(Accuracy a) {
  switch (a) {
    case Accuracy::Adiabat: return "adiabat (0.05 K)";
    case Accuracy::Energy: return "energy (1 % or 5 J/kg)";
    case Accuracy::Height: return "height (20 m)";
    case Accuracy::Pressure: return "pressure (20 m of depth)";
    case Accuracy::Decimals0: return "0 decimals (0.5)";
    case Accuracy::Decimals1: return "1 decimal (0.05)";
    case Accuracy::Decimals2: return "2 decimals (0.005)";
    case Accuracy::Exact: return "exact";
  }
  return "?";
}

// The largest difference allowed from the frozen value f.
inline double allowed(Accuracy a, double f) {
  switch (a) {
    case Accuracy::Adiabat: return 0.05;
    case Accuracy::Energy: return std::max(5.0, 0.01 * std::fabs(f));
    case Accuracy::Height: return 20.0;
    case Accuracy::Pressure: return std::fabs(f) * 9.80665 * 20.0 / (287.04 * 300.0);
    case Accuracy::Decimals0: return 0.5;
    case Accuracy::Decimals1: return 0.05;
    case Accuracy::Decimals2: return 0.005;
    case Accuracy::Exact: return 0.0;
  }
  return 0.0;
}

// One value: its group (a case), its name within the group (for messages) and its kind. The
// table keeps each group's values as one array in the order they were recorded.
struct Value {
  std::string group;
  std::string name;
  double value;
  Accuracy accuracy;
};

struct Recorder {
  std::vector<Value> values;
  void add(const std::string& group, const std::string& name, double v, Accuracy a) {
    values.push_back({group, name, v, a});
  }
};

// Seeded numbers in [0, 1): SplitMix64 in integer arithmetic, scaled by a power of two, so
// every machine draws the same inputs.
struct Seeded {
  std::uint64_t state;
  explicit Seeded(std::uint64_t seed) : state(seed) {}
  double uniform() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  bool chance(double p) { return uniform() < p; }
  // Roughly normal, mean 0 and standard deviation 1 (the sum of four uniforms).
  double normal() {
    double s = 0.0;
    for (int i = 0; i < 4; ++i) s += uniform();
    return (s - 2.0) * std::sqrt(3.0);
  }
};

// The table text of the values, each group's values in the order recorded (a group may be
// recorded in several runs); eight significant digits keep every value far finer than its bound.
inline std::string format_table(const std::vector<Value>& values, const std::string& about) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> groups;
  for (const Value& v : values) {
    auto [it, added] = groups.try_emplace(v.group);
    if (added) order.push_back(v.group);
    it->second.push_back(v.value);
  }
  std::ostringstream out;
  out << "{\n \"about\": " << nlohmann::json(about).dump() << ",\n \"values\": {";
  for (std::size_t g = 0; g < order.size(); ++g) {
    out << (g == 0 ? "\n  " : ",\n  ") << nlohmann::json(order[g]).dump() << ": [";
    const std::vector<double>& a = groups[order[g]];
    for (std::size_t i = 0; i < a.size(); ++i) {
      char num[40];
      if (std::isfinite(a[i])) {
        std::snprintf(num, sizeof num, "%.8g", a[i]);
      } else {
        std::snprintf(num, sizeof num, "null");
      }
      out << (i == 0 ? "" : ", ") << num;
    }
    out << "]";
  }
  out << "\n }\n}\n";
  return out.str();
}

using Table = std::map<std::string, std::vector<double>>;

inline Table read_table(const std::string& path) {
  std::ifstream f(path);
  const nlohmann::json j = nlohmann::json::parse(f);
  Table out;
  for (const auto& [k, v] : j.at("values").items()) {
    auto& a = out[k];
    for (const auto& x : v) a.push_back(x.is_null() ? std::numeric_limits<double>::quiet_NaN() : x.get<double>());
  }
  return out;
}

// The largest difference seen per kind, for the test's summary.
struct Worst {
  double diff = 0.0;
  std::string key;
};

struct Comparison {
  std::vector<std::string> failures;
  std::map<Accuracy, Worst> worst;
  std::size_t compared = 0;
};

inline Comparison compare(const std::vector<Value>& now, const Table& table) {
  Comparison c;
  std::map<std::string, std::size_t> seen;  // values of each group so far
  for (const Value& v : now) {
    const std::size_t in_group = seen[v.group]++;
    const std::string key = v.group + " " + v.name;
    const auto it = table.find(v.group);
    if (it == table.end() || in_group >= it->second.size()) {
      c.failures.push_back(key + ": not in the frozen table");
      continue;
    }
    ++c.compared;
    const double f = it->second[in_group];
    std::ostringstream m;
    m.precision(9);
    m << key << ": " << v.value << ", frozen " << f << " (" << accuracy_name(v.accuracy) << ")";
    if (std::isnan(f) || std::isnan(v.value)) {
      if (std::isnan(f) != std::isnan(v.value)) c.failures.push_back(m.str());
      continue;
    }
    const double d = std::fabs(v.value - f);
    Worst& w = c.worst[v.accuracy];
    if (d > w.diff) w = {d, key};
    if (d > allowed(v.accuracy, f)) c.failures.push_back(m.str());
  }
  return c;
}

inline std::size_t table_size(const Table& t) {
  std::size_t n = 0;
  for (const auto& [k, v] : t) n += v.size();
  return n;
}

}  // namespace frozen
