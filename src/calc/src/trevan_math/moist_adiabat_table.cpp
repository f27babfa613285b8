// The tabulated pseudo-adiabats (moist_adiabat_table.hpp): grid, integration on first use,
// and the lookup of one parcel's curve.
#include "trevan_math/moist_adiabat_table.hpp"

#include <array>
#include <cmath>
#include <mutex>

#include "trevan_math/thermo.hpp"
#include "trevan_math/thermo_internal.hpp"

namespace trevan_math::thermo::detail {
namespace {

constexpr double kBottomHpa = 1100.0;
constexpr double kStepLnP = 0.02;
constexpr int kPoints = 237;  // 1100 hPa down to 1100 exp(-236 x 0.02) = 9.8 hPa
constexpr double kLowestLabelK = 150.0;
constexpr double kLabelStepK = 1.0;
constexpr int kLabels = 451;  // 150 to 600 K
constexpr int kSubSteps = 8;
// A curve whose saturation vapour pressure reaches this share of the pressure anywhere on the
// grid (a start far warmer than any air) is left out: the lapse rate's mixing ratio loses its
// meaning as es nears p.
constexpr double kMaxVapourShare = 0.5;

struct Table {
  const double ln_bottom = std::log(kBottomHpa);
  std::array<std::array<float, kPoints>, kLabels> t_k{};
  std::array<bool, kLabels> usable{};
  std::array<std::once_flag, kLabels> built;
};

// Allocated on first use and kept for the life of the process.
Table& table() {
  static Table* const t = new Table();
  return *t;
}

double slope_per_ln_p(double ln_p, double t_k) noexcept {
  const double p = std::exp(ln_p);
  return p * moist_slope_k_per_hpa(p, t_k);
}

// Curve j from the top down: 8 Runge-Kutta steps in ln p per grid interval.
void build(Table& tab, int j) noexcept {
  auto& curve = tab.t_k[static_cast<std::size_t>(j)];
  const double ln_top = tab.ln_bottom - kStepLnP * (kPoints - 1);
  const double label = kLowestLabelK + kLabelStepK * j;
  double t = label * std::pow(std::exp(ln_top) / kReferencePressureHpa, kKappa);
  bool usable = true;
  curve[kPoints - 1] = static_cast<float>(t);
  const double h = kStepLnP / kSubSteps;
  for (int i = kPoints - 1; i > 0; --i) {
    double x = tab.ln_bottom - kStepLnP * i;
    for (int s = 0; s < kSubSteps; ++s) {
      const double k1 = h * slope_per_ln_p(x, t);
      const double k2 = h * slope_per_ln_p(x + h / 2.0, t + k1 / 2.0);
      const double k3 = h * slope_per_ln_p(x + h / 2.0, t + k2 / 2.0);
      const double k4 = h * slope_per_ln_p(x + h, t + k3);
      t = t + (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
      x = x + h;
    }
    const double p = std::exp(tab.ln_bottom - kStepLnP * (i - 1));
    if (!std::isfinite(t) || saturation_vapor_pressure(t) / 100.0 > kMaxVapourShare * p) usable = false;
    curve[static_cast<std::size_t>(i - 1)] = static_cast<float>(t);
  }
  tab.usable[static_cast<std::size_t>(j)] = usable;
}

const std::array<float, kPoints>* curve(Table& tab, int j) {
  std::call_once(tab.built[static_cast<std::size_t>(j)], [&] { build(tab, j); });
  return tab.usable[static_cast<std::size_t>(j)] ? &tab.t_k[static_cast<std::size_t>(j)] : nullptr;
}

// Where ln p falls on the grid: the first of four nodes and their Lagrange weights.
struct Place {
  int first;
  double w[4];
};

bool place(const Table& tab, double ln_p, Place& out) noexcept {
  const double s = (tab.ln_bottom - ln_p) / kStepLnP;
  if (!(s >= 0.0 && s <= kPoints - 1)) return false;
  int i = static_cast<int>(s);
  if (i < 1) i = 1;
  if (i > kPoints - 3) i = kPoints - 3;
  const double u = s - i;
  out.first = i - 1;
  out.w[0] = -u * (u - 1.0) * (u - 2.0) / 6.0;
  out.w[1] = (u + 1.0) * (u - 1.0) * (u - 2.0) / 2.0;
  out.w[2] = -(u + 1.0) * u * (u - 2.0) / 2.0;
  out.w[3] = (u + 1.0) * u * (u - 1.0) / 6.0;
  return true;
}

double at(const std::array<float, kPoints>& c, const Place& pl) noexcept {
  const float* v = c.data() + pl.first;
  return pl.w[0] * v[0] + pl.w[1] * v[1] + pl.w[2] * v[2] + pl.w[3] * v[3];
}

}  // namespace

bool moist_adiabat_from_table(std::span<const double> p, double t0_c, std::span<double> out) {
  if (p.empty() || out.size() < p.size()) return false;
  Table& tab = table();
  const double t0 = t0_c + kCelsiusOffset;
  Place start;
  if (!std::isfinite(t0) || !(p[0] > 0.0) || !place(tab, std::log(p[0]), start)) return false;
  // The two neighbouring curves around the start: curve temperatures at p0 rise with the label;
  // a curve left out (far warmer than any air) counts as above the start.
  int lo = 0, hi = kLabels - 1;
  const auto* c_lo = curve(tab, lo);
  if (c_lo == nullptr) return false;
  double t_lo = at(*c_lo, start);
  if (!(t_lo <= t0)) return false;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const auto* c = curve(tab, mid);
    const double t_mid = c == nullptr ? t0 + 1.0 : at(*c, start);
    if (t_mid <= t0) {
      lo = mid;
      c_lo = c;
      t_lo = t_mid;
    } else {
      hi = mid;
    }
  }
  const auto* c_hi = curve(tab, hi);
  if (c_hi == nullptr) return false;
  const double t_hi = at(*c_hi, start);
  if (!(t0 <= t_hi) || !(t_hi > t_lo)) return false;
  const double f = (t0 - t_lo) / (t_hi - t_lo);
  out[0] = t0_c;
  for (std::size_t k = 1; k < p.size(); ++k) {
    if (std::fabs(p[k] - p[k - 1]) < 1e-10) {
      out[k] = out[k - 1];
      continue;
    }
    Place pl;
    if (!(p[k] > 0.0) || !place(tab, std::log(p[k]), pl)) return false;
    const double a = at(*c_lo, pl), b = at(*c_hi, pl);
    out[k] = a + f * (b - a) - kCelsiusOffset;
  }
  return true;
}

}  // namespace trevan_math::thermo::detail
