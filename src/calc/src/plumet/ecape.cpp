#include "plumet/ecape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plumet/ecape_internal.hpp"
#include "plumet/parcel_internal.hpp"
#include "velmora_core/physics.hpp"

namespace plumet {
namespace {

using namespace constants;

// psi of eq. 52: k^2 alpha^2 pi^2 L_mix / (4 Pr sigma^2 H) with the numerator and
// the denominator factor used by this system.
constexpr double kPsiNumerator = 136.43741124065926;
constexpr double kPsiDenominator = 1.6133333333333335;

}  // namespace

double ecape_psi(double el_m) noexcept { return kPsiNumerator / (kPsiDenominator * std::max(el_m, 1.0)); }

double analytic_ecape(double cape, double ncape, double v, double psi) noexcept {
  if (!(psi > 0.0) || !(v > 0.0)) return 0.0;
  const double w = std::max(v * v, 1e-9);
  const double a = 1.0 + psi + 2.0 * psi * ncape / w;
  const double e = w / 2.0 + (-1.0 - psi - 2.0 * psi * ncape / w) / (4.0 * psi / w) +
                   std::sqrt(a * a + (8.0 * psi / w) * (cape - psi * ncape)) / (4.0 * psi / w);
  if (!(e >= 0.0)) return 0.0;
  return e;
}

double inflow_layer_weighted_average_height(std::span<const double> pressure, std::span<const double> z,
                                            std::span<const double> f, double bottom, double depth) {
  const std::size_t n = std::min({pressure.size(), z.size(), f.size()});
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  auto pressure_at = [&](double h) {
    if (h <= z[0]) return pressure[0];
    if (h >= z[n - 1]) return pressure[n - 1];
    return interp_profile_at_height(z.first(n), pressure.first(n), h);
  };
  const double pb = pressure_at(bottom);
  const double pt = pressure_at(bottom + depth);
  const double tol_b = 1e-5 * std::fabs(pb) + 1e-8;
  const double tol_t = 1e-5 * std::fabs(pt) + 1e-8;
  // At most n + 2 points; a small fixed buffer avoids allocation for usual columns.
  thread_local std::vector<double> pts;
  pts.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const double pi = pressure[i];
    if ((pi < pb || std::fabs(pi - pb) <= tol_b) && (pi > pt || std::fabs(pi - pt) <= tol_t)) pts.push_back(pi);
  }
  auto near_any = [&](double x, double tol) {
    for (double q : pts)
      if (std::fabs(q - x) <= tol) return true;
    return false;
  };
  if (!near_any(pb, tol_b)) pts.push_back(pb);
  if (!near_any(pt, tol_t)) pts.push_back(pt);
  std::sort(pts.begin(), pts.end());
  if (pts.size() < 2) return f[0];
  auto field_at = [&](double x) {
    if (x >= pressure[0]) return f[0];
    if (x <= pressure[n - 1]) return f[n - 1];
    for (std::size_t l = 0; l + 1 < n; ++l) {
      if (x >= pressure[l + 1]) {
        return f[l] + (f[l + 1] - f[l]) * (std::log(x) - std::log(pressure[l])) /
                          (std::log(pressure[l + 1]) - std::log(pressure[l]));
      }
    }
    return f[n - 1];
  };
  double num = 0.0, den = 0.0;
  double x0 = pts[0], f0 = field_at(x0);
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const double x1 = pts[k], f1 = field_at(x1);
    num += (x1 - x0) * (f0 + f1) / 2.0;
    den += x1 - x0;
    x0 = x1;
    f0 = f1;
  }
  if (std::fabs(den) <= 1e-12) return field_at(pts[0]);
  return num / den;
}

namespace {

// Storm motion of the options: the given one, else Bunkers's from the column's winds.
std::pair<double, double> storm_motion_of(std::span<const double> pressure, std::span<const double> zr,
                                          std::span<const double> u, std::span<const double> v,
                                          const EcapeParcelOptions& options) {
  if (options.storm_u_ms && options.storm_v_ms) return {*options.storm_u_ms, *options.storm_v_ms};
  auto mean = [&](std::span<const double> c, double b, double d) {
    return inflow_layer_weighted_average_height(pressure, zr, c, b, d);
  };
  const double mu = mean(u, 0.0, 6000.0), mv = mean(v, 0.0, 6000.0);
  const double su = mean(u, 5500.0, 500.0) - mean(u, 0.0, 500.0);
  const double sv = mean(v, 5500.0, 500.0) - mean(v, 0.0, 500.0);
  const double mag = std::sqrt(su * su + sv * sv);
  double ru = mu, rv = mv, lu = mu, lv = mv;
  if (!(mag < 1e-12)) {
    ru = mu + 7.5 * sv / mag;
    rv = mv - 7.5 * su / mag;
    lu = mu - 7.5 * sv / mag;
    lv = mv + 7.5 * su / mag;
  }
  switch (options.storm_motion_type) {
    case StormMotionType::LeftMoving: return {lu, lv};
    case StormMotionType::MeanWind: return {mu, mv};
    default: return {ru, rv};
  }
}

// Mean storm-relative wind speed of the levels within the inflow layer.
double inflow_wind(std::span<const double> zr, std::span<const double> u, std::span<const double> v, double cu,
                   double cv, const EcapeParcelOptions& options) noexcept {
  const double bottom = options.inflow_bottom_m.value_or(0.0);
  const double top = options.inflow_top_m.value_or(1000.0);
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < zr.size(); ++i) {
    if (bottom <= zr[i] && zr[i] <= top) {
      const double du = u[i] - cu, dv = v[i] - cv;
      sum += std::sqrt(du * du + dv * dv);
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// The NCAPE integrand of every level: -g / (cp T) (hbar - h*), hbar the height mean of the
// moist static energy from the first level up, h* the saturation moist static energy.
void ncape_integrand(std::span<const double> height, std::span<const double> pressure,
                     std::span<const double> temperature, std::span<const double> q, std::vector<double>& hbar,
                     std::vector<double>& integrand) {
  const std::size_t n = height.size();
  hbar.resize(n);
  integrand.resize(n);
  auto h_of = [&](std::size_t i) { return moist_static_energy(temperature[i], height[i], q[i]); };
  hbar[0] = h_of(0);
  double acc = 0.0;
  for (std::size_t j = 1; j < n; ++j) {
    acc += (height[j] - height[j - 1]) * (h_of(j - 1) + h_of(j)) / 2.0;
    hbar[j] = acc / (height[j] - height[0]);
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double el = saturation_vapor_pressure_liquid(temperature[j]);
    const double r = kEps * el / std::max(pressure[j] - el, 1e-9);
    const double hstar = moist_static_energy(temperature[j], height[j], r / (1.0 + r));
    integrand[j] = -kGravity / (kCpd * temperature[j]) * (hbar[j] - hstar);
  }
}

// NCAPE between the levels nearest the summary's LFC and EL, and ECAPE (eq. 55) from it.
void ncape_and_ecape(std::span<const double> height, std::span<const double> integrand, const CapeCinLfcEl& summary,
                     EcapeNcapeValues& out) noexcept {
  const std::size_t n = height.size();
  double ncape = 0.0;
  if (summary.el_m && *summary.el_m > summary.lfc_m && n > 0) {
    auto nearest = [&](double z) {
      std::size_t best = 0;
      double bd = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < n; ++i) {
        const double d = std::fabs(height[i] - z);
        if (d < bd) {
          bd = d;
          best = i;
        }
      }
      return best;
    };
    const std::size_t il = nearest(summary.lfc_m), ie = nearest(*summary.el_m);
    if (ie >= il + 2) {
      double s = 0.0;
      for (std::size_t k = il; k + 2 <= ie; ++k)
        s += (height[k + 1] - height[k]) * (integrand[k] + integrand[k + 1]) / 2.0;
      ncape = std::max(0.0, s);
    }
  }
  out.ncape_jkg = ncape;
  out.ecape_jkg = summary.el_m ? analytic_ecape(summary.cape_jkg, ncape, out.inflow_storm_relative_wind_ms,
                                                ecape_psi(*summary.el_m))
                               : 0.0;
}

bool needs_ncape(const CapeCinLfcEl& summary, std::size_t n) noexcept {
  return summary.el_m && *summary.el_m > summary.lfc_m && n > 0;
}

}  // namespace

EcapeNcapeValues calc_ecape_ncape_from_reference(std::span<const double> height, std::span<const double> pressure,
                                                 std::span<const double> temperature, std::span<const double> q,
                                                 std::span<const double> u, std::span<const double> v,
                                                 const EcapeParcelOptions& options, const CapeCinLfcEl& summary) {
  const std::size_t n = height.size();
  EcapeNcapeValues out;
  thread_local std::vector<double> zr, hbar, integrand;
  zr.resize(n);
  for (std::size_t i = 0; i < n; ++i) zr[i] = height[i] - height[0];
  // 1. Storm motion.
  const auto [cu, cv] = storm_motion_of(pressure, zr, u, v, options);
  out.storm_u_ms = cu;
  out.storm_v_ms = cv;
  // 2. Inflow storm-relative wind.
  out.inflow_storm_relative_wind_ms = inflow_wind(zr, u, v, cu, cv, options);
  // 3. NCAPE and 4. ECAPE.
  if (needs_ncape(summary, n)) ncape_integrand(height, pressure, temperature, q, hbar, integrand);
  ncape_and_ecape(height, integrand, summary, out);
  return out;
}

namespace detail {

tl::expected<void, EcapeParcelError> prepare_ecape_column(std::span<const double> height,
                                                          std::span<const double> pressure,
                                                          std::span<const double> temperature,
                                                          std::span<const double> dewpoint, std::span<const double> u,
                                                          std::span<const double> v, EcapeScratch& s) {
  EcapeColumnValues& c = s.column;
  c.ncape_ready = false;
  c.inflow_ready = false;
  // 1. Specific humidity from the dewpoint.
  const std::size_t nq = std::min(dewpoint.size(), pressure.size());
  c.q.resize(nq);
  for (std::size_t i = 0; i < nq; ++i) {
    const double e = saturation_vapor_pressure_a(dewpoint[i]) / 100.0;
    const double p = pressure[i] / 100.0;
    const double w = velmora_core::physics::mixing_ratio_from_vapour_pressure(e, p, kEpsA);
    c.q[i] = w / (1.0 + w);
  }
  // 2. Column checks.
  const std::size_t n = height.size();
  if (n == 0) return tl::make_unexpected(EcapeParcelError::EmptyProfile);
  if (pressure.size() != n || temperature.size() != n || u.size() != n || v.size() != n || dewpoint.size() < n)
    return tl::make_unexpected(EcapeParcelError::LengthMismatch);
  c.q.resize(n);
  const std::span<const double> q(c.q);
  auto finite_at = [&](std::size_t i) {
    return std::isfinite(height[i]) && std::isfinite(pressure[i]) && std::isfinite(temperature[i]) &&
           std::isfinite(q[i]) && std::isfinite(u[i]) && std::isfinite(v[i]);
  };
  if (!finite_at(0)) return tl::make_unexpected(EcapeParcelError::NonFiniteValue);
  for (std::size_t i = 1; i < n; ++i) {
    if (!finite_at(i)) return tl::make_unexpected(EcapeParcelError::NonFiniteValue);
    if (height[i] <= height[i - 1]) return tl::make_unexpected(EcapeParcelError::HeightNotIncreasing);
    if (pressure[i] >= pressure[i - 1]) return tl::make_unexpected(EcapeParcelError::PressureNotDecreasing);
  }
  // A single level cannot be lifted (the pressure interpolation needs a segment).
  if (n < 2) return tl::make_unexpected(EcapeParcelError::EmptyProfile);
  c.zr.resize(n);
  for (std::size_t i = 0; i < n; ++i) c.zr[i] = height[i] - height[0];
  s.ascent.prepare(height, pressure, temperature, c.q);
  return {};
}

namespace {

// `calc_ecape_ncape_from_reference` on the prepared column: the storm motion's inflow wind
// and the NCAPE integrand are computed once per column and kept.
EcapeNcapeValues ecape_ncape_prepared(std::span<const double> height, std::span<const double> pressure,
                                      std::span<const double> temperature, std::span<const double> u,
                                      std::span<const double> v, const EcapeParcelOptions& options,
                                      const CapeCinLfcEl& summary, EcapeColumnValues& c) {
  EcapeNcapeValues out;
  const auto [cu, cv] = storm_motion_of(pressure, c.zr, u, v, options);
  out.storm_u_ms = cu;
  out.storm_v_ms = cv;
  if (!(c.inflow_ready && c.inflow_u == cu && c.inflow_v == cv)) {
    c.inflow_wind = inflow_wind(c.zr, u, v, cu, cv, options);
    c.inflow_u = cu;
    c.inflow_v = cv;
    c.inflow_ready = true;
  }
  out.inflow_storm_relative_wind_ms = c.inflow_wind;
  if (needs_ncape(summary, height.size()) && !c.ncape_ready) {
    thread_local std::vector<double> hbar;
    ncape_integrand(height, pressure, temperature, c.q, hbar, c.ncape_integrand);
    c.ncape_ready = true;
  }
  ncape_and_ecape(height, c.ncape_integrand, summary, out);
  return out;
}

}  // namespace

namespace {

// What the reference (undiluted) ascent decides for a parcel: its NCAPE and storm motion, the
// undiluted CAPE the ECAPE is given against and that ECAPE, and whether an entraining parcel
// follows and at which rate.
struct ReferenceOutcome {
  CapeCinLfcEl ref;
  EcapeNcapeValues values;  // the formula on the reference pass's own CAPE
  double cape_jkg = 0.0;    // the undiluted CAPE of the parcel (see undiluted_cape_jkg)
  double ecape_jkg = 0.0;   // the formula on that CAPE, at most it
  bool cape_given = false;  // the CAPE is the caller's
  bool entrains = false;
  double eps_e = 0.0;
};

// The ECAPE of a parcel whose undiluted CAPE is `cape`: eq. 55 with the reference pass's NCAPE,
// inflow wind and equilibrium level, and at most that CAPE. Entrainment only dilutes a parcel:
// where the formula gives more (its inflow term V^2/2 outweighs a small CAPE, or a weak NCAPE
// under a strong inflow), the ECAPE is the CAPE.
double ecape_against(double cape, const CapeCinLfcEl& ref, const EcapeNcapeValues& values) noexcept {
  if (!ref.el_m || !(cape > 0.0)) return 0.0;
  const double e = cape == ref.cape_jkg ? values.ecape_jkg
                                        : analytic_ecape(cape, values.ncape_jkg, values.inflow_storm_relative_wind_ms,
                                                         ecape_psi(*ref.el_m));
  return std::min(e, cape);
}

ReferenceOutcome after_reference(std::span<const double> height, std::span<const double> pressure,
                                 std::span<const double> temperature, std::span<const double> u,
                                 std::span<const double> v, const EcapeParcelOptions& options, const ParcelStart& start,
                                 const CapeCinLfcEl& ref, EcapeScratch& s) {
  ReferenceOutcome o;
  o.ref = ref;
  o.values = ecape_ncape_prepared(height, pressure, temperature, u, v, options, ref, s.column);
  // The CAPE the ECAPE is given against: the one shown beside it when the caller passes it (the
  // reference pass lifts with ice, which the CAPE diagnostics do not), else the reference pass's.
  const std::optional<double>& shown = options.undiluted_cape_jkg;
  o.cape_given = shown && std::isfinite(*shown);
  o.cape_jkg = o.cape_given ? std::max(*shown, 0.0) : ref.cape_jkg;
  o.ecape_jkg = ecape_against(o.cape_jkg, ref, o.values);
  // 5. Entrainment rate.
  const double z0 = start.height_m.value_or(height[start.level]);
  if (options.entrainment_rate_per_m) {
    const double r = *options.entrainment_rate_per_m;
    if (ref.cape_jkg > 0.0) {
      o.eps_e = std::max(r, 0.0);
    } else if (r == 0.0) {
      o.eps_e = 0.0;
    } else {
      return o;
    }
  } else {
    if (!(ref.cape_jkg > 0.0)) return o;
    if (ref.el_m && *ref.el_m > z0) {
      const double c = std::max(ref.cape_jkg, 1e-9);
      const double ratio = o.values.inflow_storm_relative_wind_ms / std::sqrt(2.0 * c);
      const double e = o.values.ecape_jkg / c - ratio * ratio;
      const double nn = o.values.ncape_jkg / c;
      o.eps_e = std::max(0.0, 2.0 * (1.0 - e) / (e + nn) / std::max(*ref.el_m - z0, 1e-9));
      if (std::isnan(o.eps_e)) o.eps_e = 0.0;
    }
  }
  o.entrains = true;
  return o;
}

// The result of a parcel without an entraining ascent.
EcapeSummary without_entraining(const ReferenceOutcome& o) {
  EcapeSummary out;
  out.ecape_jkg = 0.0;
  out.ncape_jkg = o.values.ncape_jkg;
  out.cape_jkg = o.cape_given ? o.cape_jkg : 0.0;
  out.cin_jkg = o.ref.cin_jkg;
  out.storm_u_ms = o.values.storm_u_ms;
  out.storm_v_ms = o.values.storm_v_ms;
  return out;
}

// 6. The entraining ascent gives the parcel's LFC, EL and CIN; ECAPE, NCAPE and CAPE describe
// the undiluted parcel (the ECAPE at most the CAPE, see ecape_against), and the storm motion is
// the reference pass's. The entrainment rate comes from the formula on the reference pass's own
// CAPE, uncapped, so that the entraining ascent lifts the parcel the reference pass lifted.
EcapeSummary with_entraining(const ReferenceOutcome& o, const CapeCinLfcEl& ent) {
  EcapeSummary out;
  out.lfc_m = ent.lfc_m;
  out.el_m = ent.el_m;
  out.ecape_jkg = o.ecape_jkg;
  out.ncape_jkg = o.values.ncape_jkg;
  out.cape_jkg = o.cape_jkg;
  out.cin_jkg = ent.cin_jkg;
  out.storm_u_ms = o.values.storm_u_ms;
  out.storm_v_ms = o.values.storm_v_ms;
  out.has_profile = true;
  return out;
}

}  // namespace

EcapeSummary calc_ecape_prepared(std::span<const double> height, std::span<const double> pressure,
                                 std::span<const double> temperature, std::span<const double> u,
                                 std::span<const double> v, const EcapeParcelOptions& options, const ParcelStart& start,
                                 EcapeScratch& s, bool keep_profile) {
  const bool pseudo = options.pseudoadiabatic.value_or(true);
  // 4. Reference (undiluted) pass.
  const CapeCinLfcEl ref = ascend(s.ascent, start, 0.0, pseudo, nullptr);
  const ReferenceOutcome o = after_reference(height, pressure, temperature, u, v, options, start, ref, s);
  if (!o.entrains) return without_entraining(o);
  const CapeCinLfcEl ent = ascend(s.ascent, start, o.eps_e, pseudo, keep_profile ? &s.entraining : nullptr);
  return with_entraining(o, ent);
}

void calc_ecape_prepared_together(std::span<const double> height, std::span<const double> pressure,
                                  std::span<const double> temperature, std::span<const double> u,
                                  std::span<const double> v, const EcapeParcelOptions& options,
                                  std::span<const ParcelStart> starts, EcapeScratch& s, std::span<EcapeSummary> out,
                                  std::span<const double> undiluted_cape) {
  constexpr std::size_t kMost = 4;
  const std::size_t n = std::min({starts.size(), out.size(), kMost});
  const bool pseudo = options.pseudoadiabatic.value_or(true);
  Ascent ascents[kMost];
  CapeCinLfcEl summaries[kMost];
  ReferenceOutcome outcomes[kMost];
  for (std::size_t i = 0; i < n; ++i) ascents[i] = {starts[i], 0.0};
  ascend_together(s.ascent, std::span<const Ascent>(ascents, n), pseudo, std::span<CapeCinLfcEl>(summaries, n));
  std::size_t entraining = 0;
  std::size_t which[kMost];
  EcapeParcelOptions own = options;
  for (std::size_t i = 0; i < n; ++i) {
    own.undiluted_cape_jkg = options.undiluted_cape_jkg;
    if (i < undiluted_cape.size()) own.undiluted_cape_jkg = undiluted_cape[i];
    outcomes[i] = after_reference(height, pressure, temperature, u, v, own, starts[i], summaries[i], s);
    if (outcomes[i].entrains) {
      which[entraining] = i;
      ascents[entraining++] = {starts[i], outcomes[i].eps_e};
    } else {
      out[i] = without_entraining(outcomes[i]);
    }
  }
  ascend_together(s.ascent, std::span<const Ascent>(ascents, entraining), pseudo,
                  std::span<CapeCinLfcEl>(summaries, entraining));
  for (std::size_t j = 0; j < entraining; ++j) out[which[j]] = with_entraining(outcomes[which[j]], summaries[j]);
}

tl::expected<EcapeSummary, EcapeParcelError> calc_ecape_parcel_scratch(
    std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
    std::span<const double> dewpoint, std::span<const double> u, std::span<const double> v,
    const EcapeParcelOptions& options, EcapeScratch& s, bool keep_profile) {
  if (auto ok = prepare_ecape_column(height, pressure, temperature, dewpoint, u, v, s); !ok)
    return tl::make_unexpected(ok.error());
  // 3. Start.
  const std::size_t n = height.size();
  const auto start = parcel_start(height, pressure, temperature, dewpoint.first(n), s.column.q, options);
  if (!start) return tl::make_unexpected(start.error());
  return calc_ecape_prepared(height, pressure, temperature, u, v, options, *start, s, keep_profile);
}

}  // namespace detail

tl::expected<EcapeParcelResult, EcapeParcelError> calc_ecape_parcel(
    std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
    std::span<const double> dewpoint, std::span<const double> u, std::span<const double> v,
    const EcapeParcelOptions& options) {
  detail::EcapeScratch scratch;
  const auto r =
      detail::calc_ecape_parcel_scratch(height, pressure, temperature, dewpoint, u, v, options, scratch, true);
  if (!r) return tl::make_unexpected(r.error());
  EcapeParcelResult out;
  out.lfc_m = r->lfc_m;
  out.el_m = r->el_m;
  if (r->has_profile) out.profile = std::move(scratch.entraining);
  out.ecape_jkg = r->ecape_jkg;
  out.ncape_jkg = r->ncape_jkg;
  out.cape_jkg = r->cape_jkg;
  out.cin_jkg = r->cin_jkg;
  out.storm_u_ms = r->storm_u_ms;
  out.storm_v_ms = r->storm_v_ms;
  return out;
}

}  // namespace plumet
