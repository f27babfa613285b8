// Buoyancy integrals of lifted parcels: CAPE, CIN, LCL and LFC heights of one parcel through
// one column (`cape_cin_column`), and the downdraft CAPE of one saturated descending parcel.
//
// CAPE is g times the integral over height of the parcel's buoyancy (Tv_parcel - Tv_env) /
// Tv_env where it is positive, CIN the same integral where it is negative; each layer between
// two levels adds the trapezoid g (B_lo + B_hi) / 2 dz. Virtual temperatures throughout.
//
// The parcel is followed along two paths. The closed-form saturated adiabat (`satlift`, one
// secant solve per level) places the level of free convection (LFC) and the equilibrium level
// (EL) between levels; the Runge-Kutta moist adiabat (`moist_lapse_into`, integrated once per
// column from the LCL upward) gives the parcel temperatures of the integral. The layer that
// holds the EL (or the integration top) counts from its base up to the EL, buoyancy and height
// interpolated linearly in pressure as the scan placed the EL; layers above it are left out.
// With a negative-to-positive crossing of the integral's buoyancy, CAPE counts the positive
// layers at or above the last crossing and CIN the negative layers at or below it.
//
// Units are fixed by contract (hPa, C, m above ground); `cape_cin_core` is the one adapter
// that detects Pa and K. Per-column work reuses this thread's scratch: the environment's
// virtual temperature, the Poisson factor (p / 1000)^kappa and the integration height are
// computed once per level for every parcel of the column (`cape_cin_column_parcels`), the
// logarithms of the moist path's pressures once per parcel, wobus(thetam) once per adiabat,
// and no vector is allocated once the scratch is warm.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trevan_math/thermo.hpp"

namespace trevan_math::thermo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr CapeCinResult kNoResult{kNaN, kNaN, kNaN, kNaN};
// Unit detection of `cape_cin_core`: a surface pressure above this is in Pa, a 2 m temperature
// above this in K.
constexpr double kPascalThreshold = 2000.0;
constexpr double kKelvinThreshold = 150.0;
// Layers thinner than this (m) add nothing to the integral.
constexpr double kThinLayerM = 1e-6;
// The downdraft source is sought within this depth (hPa) above the surface.
constexpr double kDowndraftSourceDepthHpa = 400.0;

// The surface-augmented column, its environmental virtual temperature and the per-column
// vectors of the integral; one per thread, reused by every call.
struct ColumnScratch {
  std::vector<double> p, t, td, h, tv_env;           // profile: surface first, levels below ground left out
  std::vector<double> pw;                            // (p / 1000)^kappa of every profile level
  std::vector<double> moist_p, moist_ln_p, moist_t;  // moist path from the LCL up
  std::vector<double> tv_parcel, z;                  // parcel virtual temperature (C), heights (m)
  std::vector<double> rev_h, rev_p;                  // the profile top down, for the integration top
};

ColumnScratch& column_scratch() noexcept {
  thread_local ColumnScratch scratch;
  return scratch;
}

// The Poisson factors (p / 1000)^kappa of the thread's previous profile, by pressure: a level at
// the same pressure in the next column (every isobaric level of a grid) takes its factor from
// here instead of calling pow again (the same argument gives the same bits).
struct PoissonMemo {
  std::vector<double> p, pw;
};

PoissonMemo& poisson_memo() noexcept {
  thread_local PoissonMemo memo;
  return memo;
}

// Unit-converted copies of `cape_cin_core`'s column.
struct UnitScratch {
  std::vector<double> p, t, td;
};

UnitScratch& unit_scratch() noexcept {
  thread_local UnitScratch scratch;
  return scratch;
}

double cap_dewpoint(double td, double t) noexcept { return td > t ? t : td; }

// Pressure where the buoyancy crosses zero between two levels (linear in pressure); the upper
// level's pressure when the two buoyancies are equal.
double zero_crossing(double p_lo, double p_hi, double b_lo, double b_hi) noexcept {
  return (b_hi == b_lo) ? p_hi : p_lo + (p_hi - p_lo) * (0.0 - b_lo) / (b_hi - b_lo);
}

// --- Step 1: the profile --------------------------------------------------------------------

// The surface entry (dewpoint capped at the temperature), then every column level above
// ground (pressure below the surface pressure) with its dewpoint capped; the environment's
// virtual temperature of every level.
void build_profile(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                   std::span<const double> h, const SurfaceValues& surface, ColumnScratch& s) {
  s.p.clear();
  s.t.clear();
  s.td.clear();
  s.h.clear();
  s.p.push_back(surface.pressure_hpa);
  s.t.push_back(surface.temperature_c);
  s.td.push_back(cap_dewpoint(surface.dewpoint_c, surface.temperature_c));
  s.h.push_back(0.0);
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k] >= surface.pressure_hpa) continue;
    s.p.push_back(p[k]);
    s.t.push_back(t[k]);
    s.td.push_back(cap_dewpoint(td[k], t[k]));
    s.h.push_back(h[k]);
  }
  s.tv_env.resize(s.p.size());
  s.pw.resize(s.p.size());
  PoissonMemo& memo = poisson_memo();
  std::size_t j = 0;  // the memo's first level not above the previous one (pressures fall upward)
  for (std::size_t k = 0; k < s.p.size(); ++k) {
    s.tv_env[k] = virtual_temperature_approx(s.p[k], s.t[k], s.td[k]);
    const double pk = s.p[k];
    while (j < memo.p.size() && memo.p[j] > pk) ++j;
    s.pw[k] = j < memo.p.size() && memo.p[j] == pk ? memo.pw[j] : std::pow(pk / 1000.0, kKappa);
  }
  memo.p.assign(s.p.begin(), s.p.end());
  memo.pw.assign(s.pw.begin(), s.pw.end());
}

// --- Step 2: LFC and EL along the closed-form saturated adiabat ------------------------------

struct FreeConvection {
  bool found;    // some level is positively buoyant
  double lfc_p;  // base of the highest positive layer (hPa)
  double el_p;   // its top, the profile top while it is still positive there (hPa)
};

// The scan starts at the first level at or above the LCL (level 0 when there is none). A
// layer's base below the LCL (the level under the first scanned one not negative) puts the
// LFC at the LCL.
FreeConvection find_free_convection(const ColumnScratch& s, double p_lcl, double thetam) noexcept {
  const std::span<const double> P(s.p);
  const std::size_t n = P.size();
  const double wobus_thetam = wobus(thetam);
  auto buoyancy = [&](std::size_t k) {  // C, virtual temperatures
    const double tp = satlift_prepared(P[k], s.pw[k], thetam, wobus_thetam);
    return virtual_temperature_approx(P[k], tp, tp) - s.tv_env[k];
  };
  std::size_t start = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (P[k] <= p_lcl) {
      start = k;
      break;
    }
  }
  FreeConvection fc{false, p_lcl, p_lcl};
  bool positive = false;
  double b_prev = kNaN;  // the buoyancy of level k - 1 once the scan has passed it
  auto previous = [&](std::size_t k) { return k > start ? b_prev : buoyancy(k - 1); };
  for (std::size_t k = start; k < n; ++k) {
    const double bk = buoyancy(k);
    if (bk > 0.0 && !positive) {
      if (k == 0) {
        fc.lfc_p = P[0];
      } else {
        const double bp = previous(k);
        fc.lfc_p = !(bp < 0.0) ? p_lcl : zero_crossing(P[k - 1], P[k], bp, bk);
      }
      fc.el_p = P[n - 1];
      fc.found = true;
      positive = true;
    } else if (!(bk > 0.0) && positive) {
      fc.el_p = zero_crossing(P[k - 1], P[k], previous(k), bk);
      positive = false;
    }
    b_prev = bk;
  }
  if (positive) fc.el_p = P[n - 1];
  return fc;
}

// The EL lowered to the integration top (a height above ground) when it lies above it.
double el_below_top(double el_p, double top_m, ColumnScratch& s) {
  s.rev_h.assign(s.h.rbegin(), s.h.rend());
  s.rev_p.assign(s.p.rbegin(), s.p.rend());
  const double p_top = get_height_at_pres(s.rev_h, s.rev_p, top_m);
  if (el_p <= p_top) el_p = std::isnan(p_top) ? s.p.back() : std::max(p_top, s.p.back());
  return el_p;
}

// --- Step 3: the parcel's adiabats ----------------------------------------------------------

// The moist path: the LCL, then every level with 0 < p < p_lcl in level order, with the
// logarithms of the pressures and the Runge-Kutta temperatures. Returns whether the path's
// pressures fall strictly, so that each level's place on it is known.
bool build_moist_path(const Lcl& lcl, ColumnScratch& s) {
  s.moist_p.clear();
  s.moist_ln_p.clear();
  s.moist_p.push_back(lcl.pressure_hpa);
  s.moist_ln_p.push_back(std::log(lcl.pressure_hpa));
  bool falling = true;
  for (const double pk : s.p) {
    if (!(pk > 0.0 && pk < lcl.pressure_hpa)) continue;
    falling = falling && pk < s.moist_p.back();
    s.moist_p.push_back(pk);
    s.moist_ln_p.push_back(std::log(pk));
  }
  if (s.moist_p.size() >= 2) {
    moist_lapse_into(s.moist_p, lcl.temperature_c, s.moist_t);
  } else {
    s.moist_t.assign(1, lcl.temperature_c);
  }
  return falling;
}

// Moist-path temperature between path points j and j + 1, linear in ln p.
double moist_between(const ColumnScratch& s, std::size_t j, double ln_p) noexcept {
  const double f = (ln_p - s.moist_ln_p[j]) / (s.moist_ln_p[j + 1] - s.moist_ln_p[j]);
  return s.moist_t[j] + (s.moist_t[j + 1] - s.moist_t[j]) * f;
}

// Moist-path temperature at pressure p above the LCL, which is path point i when the path
// falls strictly. Fast path: the first pair of the path that brackets p is (i - 1, i), and
// the last point is read as it stands. Checked path (pressures not strictly falling): the
// first bracketing pair from the LCL up; the path's ends outside it.
double moist_temperature(const ColumnScratch& s, bool falling, double p, std::size_t i) noexcept {
  const std::vector<double>& mp = s.moist_p;
  const std::vector<double>& mt = s.moist_t;
  if (falling && i >= 1 && i < mp.size() && mp[i] == p) {
    if (i + 1 == mp.size()) return mt.back();
    return moist_between(s, i - 1, s.moist_ln_p[i]);
  }
  if (p >= mp.front()) return mt.front();
  if (p <= mp.back()) return mt.back();
  for (std::size_t j = 0; j + 1 < mp.size(); ++j) {
    if (mp[j] >= p && p >= mp[j + 1]) return moist_between(s, j, std::log(p));
  }
  return mt.back();
}

// The parcel's virtual temperature (C) at every level with a positive pressure (NaN at the
// others): along the dry adiabat with the parcel's mixing ratio w0 (kg/kg) conserved up to the
// LCL (Tv = T (1 + w/eps) / (1 + w)), then along the moist path, saturated.
void parcel_virtual_temperatures(const Lcl& lcl, double w0, bool falling, ColumnScratch& s) {
  const std::size_t n = s.p.size();
  s.tv_parcel.assign(n, kNaN);
  std::size_t i = 0;  // moist-path point of the last level above the LCL
  for (std::size_t k = 0; k < n; ++k) {
    const double pk = s.p[k];
    if (!(pk > 0.0)) continue;
    if (pk >= lcl.pressure_hpa) {
      s.tv_parcel[k] = lcl.theta_k * s.pw[k] * (1.0 + w0 / kEpsilon) / (1.0 + w0) - kCelsiusOffset;
    } else {
      const double tm = moist_temperature(s, falling, pk, ++i);
      s.tv_parcel[k] = virtual_temperature_approx(pk, tm, tm);
    }
  }
}

// --- Step 4: the integral -------------------------------------------------------------------

// Heights of the integral: the column's when any is above 0, else hypsometric thicknesses
// from the environment's mean virtual temperature, dZ = Rd Tv / g ln(p_lo / p_hi) (Wallace and
// Hobbs 2006 eq. 3.24 over one layer). Levels without a positive pressure add no thickness;
// the environment's virtual temperature is read only between two such levels.
void integration_heights(ColumnScratch& s) {
  const std::size_t n = s.p.size();
  const bool any_height = std::any_of(s.h.begin(), s.h.end(), [](double v) { return v > 0.0; });
  if (any_height) {
    s.z.assign(s.h.begin(), s.h.end());
    return;
  }
  s.z.assign(n, 0.0);
  for (std::size_t k = 1; k < n; ++k) {
    if (s.p[k - 1] > 0.0 && s.p[k] > 0.0) {
      s.z[k] = s.z[k - 1] + std::log(s.p[k - 1] / s.p[k]) * kRd *
                                ((s.tv_env[k - 1] + s.tv_env[k]) / 2.0 + kCelsiusOffset) / kGravity;
    } else {
      s.z[k] = s.z[k - 1];
    }
  }
}

// The last level where the parcel turns warmer than the environment (comparison in K), if any.
std::optional<std::size_t> last_crossing(const ColumnScratch& s) noexcept {
  std::optional<std::size_t> c;
  for (std::size_t k = 1; k < s.p.size(); ++k) {
    if (std::isnan(s.tv_parcel[k]) || std::isnan(s.tv_parcel[k - 1])) continue;
    const bool warm_k = s.tv_parcel[k] + kCelsiusOffset > s.tv_env[k] + kCelsiusOffset;
    const bool warm_prev = s.tv_parcel[k - 1] + kCelsiusOffset > s.tv_env[k - 1] + kCelsiusOffset;
    if (warm_k && !warm_prev) c = k;
  }
  return c;
}

struct Energy {
  double cape_jkg;
  double cin_jkg;
};

// The layer energies up to the EL (el_p hPa), summed into CAPE and CIN.
Energy integrate(const ColumnScratch& s, double el_p) noexcept {
  const std::span<const double> P(s.p);
  const std::optional<std::size_t> crossing = last_crossing(s);
  Energy sum{0.0, 0.0};
  for (std::size_t k = 1; k < P.size(); ++k) {
    if (P[k] <= 0.0 || std::isnan(s.tv_parcel[k]) || std::isnan(s.tv_parcel[k - 1])) continue;
    const bool holds_el = P[k] < el_p;
    if (holds_el && !(P[k - 1] > el_p)) continue;
    if (std::fabs(s.z[k] - s.z[k - 1]) < kThinLayerM) continue;
    const double tve_lo = s.tv_env[k - 1] + kCelsiusOffset, tve_hi = s.tv_env[k] + kCelsiusOffset;
    if (tve_lo <= 0.0 || tve_hi <= 0.0) continue;
    const double b_lo = (s.tv_parcel[k - 1] + kCelsiusOffset - tve_lo) / tve_lo;
    double b_hi = (s.tv_parcel[k] + kCelsiusOffset - tve_hi) / tve_hi;
    double dz = s.z[k] - s.z[k - 1];
    if (holds_el) {
      const double f = (P[k - 1] - el_p) / (P[k - 1] - P[k]);
      b_hi = b_lo + f * (b_hi - b_lo);
      dz *= f;
    }
    const double e = kGravity * (b_lo + b_hi) / 2.0 * dz;
    if (crossing) {
      if (e > 0.0 && k >= *crossing)
        sum.cape_jkg += e;
      else if (e < 0.0 && k <= *crossing)
        sum.cin_jkg += e;
    } else {
      if (e > 0.0)
        sum.cape_jkg += e;
      else
        sum.cin_jkg += e;
    }
  }
  return sum;
}

// One parcel through the profile in `s` (built, with its integration heights).
CapeCinResult parcel_cape_cin(const Parcel& parcel, std::optional<double> top_m, ColumnScratch& s) {
  const std::span<const double> P(s.p), H(s.h);
  const Lcl lcl = lcl_of(parcel.pressure_hpa, parcel.temperature_c, parcel.dewpoint_c);
  const double lcl_h = get_height_at_pres(P, H, lcl.pressure_hpa);
  const double thetam = thetam_from_lcl(lcl.pressure_hpa, lcl.temperature_c);

  const FreeConvection fc = find_free_convection(s, lcl.pressure_hpa, thetam);
  if (!fc.found) return {0.0, 0.0, lcl_h, kNaN};
  const double lfc_limited = std::isnan(fc.lfc_p) ? lcl.pressure_hpa : std::min(fc.lfc_p, lcl.pressure_hpa);
  const double lfc_h = get_height_at_pres(P, H, lfc_limited);
  double el_p = top_m ? el_below_top(fc.el_p, *top_m, s) : fc.el_p;

  const double w0 = mixing_ratio_enhanced(parcel.pressure_hpa, parcel.dewpoint_c) / 1000.0;
  const bool falling = build_moist_path(lcl, s);
  parcel_virtual_temperatures(lcl, w0, falling, s);
  if (!(el_p > 0.0)) el_p = P.back();
  const Energy energy = integrate(s, el_p);
  return {energy.cape_jkg, energy.cin_jkg, lcl_h, lfc_h};
}

bool same_parcel(const Parcel& a, const Parcel& b) noexcept {
  return a.pressure_hpa == b.pressure_hpa && a.temperature_c == b.temperature_c && a.dewpoint_c == b.dewpoint_c;
}

}  // namespace

void cape_cin_column_parcels(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                             std::span<const double> h, const SurfaceValues& surface,
                             std::span<const ParcelChoice> choices, std::optional<double> top_m,
                             std::span<CapeCinResult> out) {
  const std::size_t count = std::min(choices.size(), out.size());
  if (t.size() < p.size() || td.size() < p.size() || h.size() < p.size()) {
    for (std::size_t i = 0; i < count; ++i) out[i] = kNoResult;
    return;
  }
  ColumnScratch& s = column_scratch();
  build_profile(p, t, td, h, surface, s);
  integration_heights(s);
  // At most a handful of parcel kinds; their starts, to reuse a repeated one's result.
  constexpr std::size_t kMaxShared = 8;
  Parcel starts[kMaxShared];
  for (std::size_t i = 0; i < count; ++i) {
    const Parcel parcel = lifted_parcel(s.p, s.t, s.td, choices[i]);
    bool reused = false;
    for (std::size_t j = 0; j < std::min(i, kMaxShared); ++j) {
      if (same_parcel(parcel, starts[j])) {
        out[i] = out[j];
        reused = true;
        break;
      }
    }
    if (!reused) out[i] = parcel_cape_cin(parcel, top_m, s);
    if (i < kMaxShared) starts[i] = parcel;
  }
}

CapeCinResult cape_cin_column(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                              std::span<const double> h, const SurfaceValues& surface, const ParcelChoice& choice,
                              std::optional<double> top_m) {
  CapeCinResult r = kNoResult;
  cape_cin_column_parcels(p, t, td, h, surface, std::span<const ParcelChoice>(&choice, 1), top_m,
                          std::span<CapeCinResult>(&r, 1));
  return r;
}

CapeCinResult cape_cin_core(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                            std::span<const double> h, double psfc, double t2, double td2, std::string_view kind,
                            double ml_depth, double mu_depth, std::optional<double> top_m) {
  const std::size_t m = p.size();
  if (t.size() < m || td.size() < m || h.size() < m) return kNoResult;
  const ParcelChoice choice{velmora_core::parcel_kind_from_text(kind), ml_depth, mu_depth};
  const bool pa = psfc > kPascalThreshold;
  const bool kelvin = t2 > kKelvinThreshold;
  if (!pa && !kelvin) return cape_cin_column(p, t, td, h, {psfc, t2, td2}, choice, top_m);
  const double p_scale = pa ? 100.0 : 1.0;
  const double t_off = kelvin ? kCelsiusOffset : 0.0;
  UnitScratch& u = unit_scratch();
  u.p.resize(m);
  u.t.resize(m);
  u.td.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    u.p[k] = p[k] / p_scale;
    u.t[k] = t[k] - t_off;
    u.td[k] = td[k] - t_off;
  }
  return cape_cin_column(u.p, u.t, u.td, h, {psfc / p_scale, t2 - t_off, td2 - t_off}, choice, top_m);
}

double downdraft_cape(std::span<const double> p, std::span<const double> t, std::span<const double> td) {
  const std::size_t n = p.size();
  if (n < 3 || t.size() < n || td.size() < n) return 0.0;
  const double limit = p[0] - kDowndraftSourceDepthHpa;
  std::size_t src = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n && p[i] >= limit; ++i) {
    const double te = theta_e_choice(p[i], t[i], td[i]);
    if (te < best) {
      best = te;
      src = i;
    }
  }
  if (src == 0) return 0.0;
  ColumnScratch& s = column_scratch();
  s.moist_p.clear();
  for (std::size_t i = src + 1; i-- > 0;) s.moist_p.push_back(p[i]);
  const double start = wet_bulb_temperature(p[src], t[src], td[src]);
  moist_lapse_into(s.moist_p, start, s.moist_t);
  double dcape = 0.0;
  for (std::size_t j = 1; j < s.moist_p.size(); ++j) {
    const std::size_t m = src - j;
    const double tp = s.moist_t[j];
    const double parcel_tv = virtual_temperature_approx(p[m], tp, tp);
    const double env_tv = virtual_temperature_approx(p[m], t[m], td[m]);
    if (parcel_tv < env_tv) {
      dcape += std::fabs(parcel_tv - env_tv) * kRd * std::fabs(std::log(p[m]) - std::log(p[m + 1]));
    }
  }
  return dcape;
}

}  // namespace trevan_math::thermo
