// The light CAPE/CIN lift, downdraft CAPE and the effective inflow layer.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "kernels_internal.hpp"
#include "lift_common.hpp"
#include "sondrel/params/cape.hpp"
#include "walk.hpp"

namespace sondrel::params::cape {
namespace {

using constants::kNaN;
using constants::kZeroCelsiusK;
using detail::buoyancy;
using detail::layer_energy;
using detail::LayerEnd;
using detail::parcel_vtmp;
using detail::Totals;
using sondrel::detail::step_down;

bool inside(const Profile& prof, double p) noexcept {
  const std::size_t n = prof.size();
  return !(p > prof.pres[0]) && !(p < prof.pres[n - 1]);
}

// Thresholds of the inflow-layer tests on a lifted parcel: it starts the layer when
// cape >= ecape and cin > ecinh, and ends it when cape < ecape or cin <= ecinh (a missing
// value does neither).
struct Gate {
  double ecape;
  double ecinh;
};

// The answers of both tests.
struct GateAnswer {
  bool starts;
  bool ends;
};

GateAnswer answer(const Gate& gate, double cape, double cin) noexcept {
  return {cape >= gate.ecape && cin > gate.ecinh, cape < gate.ecape || cin <= gate.ecinh};
}

// The light lift. With a gate, the lift may stop as soon as both answers are settled and then
// reports them in `settled` (the returned cape and cin are partial in that case). From the
// first level at or above 500 hPa on, CIN no longer changes and CAPE can only grow, provided
// the data's top lies at or above 500 hPa and the bounded totals come later. Then, with a
// positive ecape: CAPE at or above ecape settles both answers on the CIN; a finite CIN at or
// below ecinh settles them whatever CAPE becomes (a final CAPE of 0 would zero the CIN, but
// that CAPE is below ecape too).
ParcelResult light_lift(const Profile& prof, const ParcelDefinition& parcel, std::optional<double> pbot_arg,
                        std::optional<double> ptop_arg, const Gate* gate, std::optional<GateAnswer>* settled) noexcept {
  ParcelResult r;
  const std::size_t n = prof.size();
  if (n < 2) return r;
  r.pres = parcel.pres;
  r.tmpc = parcel.tmpc;
  r.dwpc = parcel.dwpc;
  const auto& p = prof.pres;
  const auto& h = prof.hght;
  const auto& tv = prof.virt_tmpc;
  auto interp = [&prof](const std::vector<double>& a, double q) { return log_p_interp(prof, a, q); };
  const double pbot = pbot_arg.value_or(p[prof.sfc_index]);
  const double ptop = ptop_arg.value_or(p[prof.top_index]);

  const double pe_start = std::fmin(parcel.pres, pbot);
  if (std::isnan(pe_start) || !inside(prof, pe_start)) return r;
  if (std::isnan(interp(tv, pe_start))) return r;
  if (std::isnan(ptop) || !inside(prof, ptop)) return r;
  if (std::isnan(interp(tv, ptop))) return r;
  const double w0 = mixing_ratio(parcel.pres, parcel.dwpc);
  const double tlcl = lcl_temp(parcel.tmpc, parcel.dwpc);
  const double plcl = dry_adiabat_pres(theta(parcel.pres, parcel.tmpc), tlcl);
  if (!std::isfinite(plcl)) return r;

  // Dry ascent.
  Totals totals;
  totals.cin = detail::dry_ascent_cin(prof, pe_start, tlcl, plcl, w0);

  // Moist set-up.
  const double pb = std::fmin(plcl, pe_start);
  const auto levels = detail::moist_levels(prof, pb, ptop);
  if (!levels) return r;
  const std::size_t lptr = levels->first, uptr = levels->last;
  double pe1 = pb, h1 = interp(h, pb), te1 = interp(tv, pb);
  double tp1 = std::fabs(pb - plcl) > 0.01 ? wetlift(plcl, tlcl, pb) : tlcl;
  double up1 = std::pow(1000.0 / pb, constants::kPoisson);  // of pe1, for the lift to the next level
  double tv1 = parcel_vtmp(pe1, tp1);

  for (std::size_t i = lptr; i < n; ++i) {
    // A level without a virtual temperature (no temperature or no dewpoint) is passed over.
    if (std::isnan(tv[i])) continue;
    const double pe2 = p[i], h2 = h[i], te2 = tv[i];
    const double tp2 = wetlift_with(up1, tp1, pe2, prof.pow_down[i]);
    const double tv2 = parcel_vtmp(pe2, tp2);
    const double lyre = layer_energy(h1, h2, buoyancy(tv1, te1), buoyancy(tv2, te2));
    const Totals before = totals;
    totals.add(lyre, pe2);
    if (gate != nullptr && gate->ecape > 0.0 && pe2 <= 500.0 && i < uptr && ptop <= 500.0) {
      if (totals.cape >= gate->ecape || totals.cin <= gate->ecinh) {
        *settled = answer(*gate, totals.cape, totals.cin);
        return r;
      }
    }
    if (i >= uptr) {
      const Totals bounded =
          detail::bounded_totals(prof, ptop, before, lyre, LayerEnd{pe1, h1, te1, tp1}, LayerEnd{pe2, h2, te2, tp2});
      r.cape = bounded.cape;
      r.cin = bounded.cin;
      if (std::isnan(r.cape)) {
        r.cape = totals.cape;
        r.cin = totals.cin;
      }
      return r;
    }
    pe1 = pe2;
    up1 = prof.pow_up[i];
    tv1 = tv2;
    tp1 = tp2;
    h1 = h2;
    te1 = te2;
  }
  r.cape = totals.cape;
  r.cin = totals.cin;
  return r;
}

// The gate's answers for a parcel, as `cape` with default bounds gives them.
GateAnswer test_parcel(const Profile& prof, const ParcelDefinition& parcel, const Gate& gate) noexcept {
  std::optional<GateAnswer> settled;
  const ParcelResult r = light_lift(prof, parcel, std::nullopt, std::nullopt, &gate, &settled);
  if (settled) return *settled;
  return answer(gate, r.cape, r.cin);
}

// Theta-e (degC) at p as the downdraft search computes it for its 1 hPa samples: temperature
// and dewpoint interpolated to p, lifted to the LCL, along the moist adiabat to 100 hPa and
// down the dry adiabat to 1000 hPa.
double sample_thetae(const Profile& prof, double c, std::size_t& level) noexcept {
  const double ln_c = std::log(c);
  level = locate(prof, c, level);
  const double t = log_p_interp_at(prof, prof.tmpc, c, ln_c, level);
  const double td = log_p_interp_at(prof, prof.dwpc, c, ln_c, level);
  return (!std::isnan(t) && !std::isnan(td)) ? thetae_from_label(moist_label(t, td, ln_c)) : kNaN;
}

// The samples' theta-e of the layers computed so far. The samples of a layer from u are
// c = u - k, k = 0 .. 100, so two layers share a sample where their bases differ by a whole
// number of hPa; a shared sample (the same pressure to the bit) is computed once.
class LayerSamples {
 public:
  static constexpr int kSamples = 101;

  // Theta-e of sample k of the layer from u, at pressure c.
  double at(const Profile& prof, double u, int k, double c) {
    if (!(u == current_)) start(u);
    for (const auto& [layer, d] : sharing_) {
      const int j = k + d;
      if (j < 0 || j >= kSamples) continue;
      const Layer& l = layers_[layer];
      if (l.c[static_cast<std::size_t>(j)] == c) return l.te[static_cast<std::size_t>(j)];
    }
    const double te = sample_thetae(prof, c, level_);
    Layer& now = layers_.back();
    now.c[static_cast<std::size_t>(k)] = c;
    now.te[static_cast<std::size_t>(k)] = te;
    return te;
  }

 private:
  struct Layer {
    double u;
    std::array<double, kSamples> c;  // NaN until computed
    std::array<double, kSamples> te;
  };
  void start(double u) {
    current_ = u;
    sharing_.clear();
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      const double d = layers_[i].u - u;
      if (std::fabs(d) <= 100.0 && d == std::floor(d)) sharing_.push_back({i, static_cast<int>(d)});
    }
    Layer l;
    l.u = u;
    l.c.fill(kNaN);
    l.te.fill(kNaN);
    layers_.push_back(l);
  }
  std::vector<Layer> layers_;
  std::vector<std::pair<std::size_t, int>> sharing_;  // earlier layers that share samples, offsets
  double current_ = kNaN;
  std::size_t level_ = 0;
};

// A layer whose estimated mean theta-e lies within this many K of the lowest estimate is
// computed sample by sample. The estimate misses a layer's mean by less than 0.2 K on the
// soundings of the tests and benchmarks (observed 0.17 K where the moisture changes fast
// between two levels).
constexpr double kSourceMargin = 1.0;

// The mean theta-e of the layer from u to u - 100 hPa (within the valid levels) estimated from
// the valid levels' theta-e, taken linear in ln p between them and averaged over pressure:
// on a segment where te = a + b ln p the integral over p is a p + b (p ln p - p).
double layer_thetae_estimate(const Profile& prof, const std::vector<std::size_t>& valid, double u) noexcept {
  if (valid.size() < 2) return kNaN;
  const double top = std::max(u - 100.0, prof.pres[valid.back()]);
  const double bottom = std::min(u, prof.pres[valid.front()]);
  if (!(bottom > top)) return kNaN;
  double integral = 0.0;
  for (std::size_t k = 0; k + 1 < valid.size(); ++k) {
    const std::size_t a = valid[k], b = valid[k + 1];
    const double pa = prof.pres[a], pb = prof.pres[b];
    if (pb >= bottom) continue;
    if (pa <= top) break;
    if (!(pa > pb)) continue;
    const double slope = (prof.thetae_c[b] - prof.thetae_c[a]) / (prof.ln_pres[b] - prof.ln_pres[a]);
    const double offset = prof.thetae_c[a] - slope * prof.ln_pres[a];
    const double hi = std::min(pa, bottom), lo = std::max(pb, top);
    const double ln_hi = hi == pa ? prof.ln_pres[a] : std::log(hi);
    const double ln_lo = lo == pb ? prof.ln_pres[b] : std::log(lo);
    integral += offset * (hi - lo) + slope * ((hi * ln_hi - hi) - (lo * ln_lo - lo));
  }
  return integral / (bottom - top);
}

}  // namespace

ParcelResult cape(const Profile& prof, const ParcelDefinition& parcel, std::optional<double> pbot,
                  std::optional<double> ptop) noexcept {
  return light_lift(prof, parcel, pbot, ptop, nullptr, nullptr);
}

DcapeResult dcape(const Profile& prof) {
  DcapeResult out;
  const std::size_t n = prof.size();
  if (n == 0) return out;
  const std::size_t s = prof.sfc_index;
  const double psfc = prof.pres[s];
  auto interp = [&prof](const std::vector<double>& a, double q) { return log_p_interp(prof, a, q); };

  // 1. Valid levels and the candidates within 400 hPa of the surface.
  std::vector<std::size_t> valid;
  valid.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (!std::isnan(prof.thetae_c[j]) && !std::isnan(prof.pres[j])) valid.push_back(j);
  }
  // 2. The 100 hPa layer with the lowest mean theta-e, over its 1 hPa samples. Each layer's
  // mean is first estimated from the levels' own theta-e (`layer_thetae_estimate`); only the
  // layers whose estimate lies within kSourceMargin of the lowest estimate have their samples'
  // theta-e computed, each sample once, and the lowest of their means is the source. Should
  // an estimate of those layers miss its mean by more than half the margin, every layer is
  // computed.
  std::vector<double> estimates;
  estimates.reserve(valid.size());
  double lowest_estimate = std::numeric_limits<double>::infinity();
  for (const std::size_t j : valid) {
    const double u = prof.pres[j];
    const double e = (u >= psfc - 400.0 && n >= 2) ? layer_thetae_estimate(prof, valid, u) : kNaN;
    estimates.push_back(e);
    if (e < lowest_estimate) lowest_estimate = e;
  }
  LayerSamples samples;
  double lowest = 1000.0, start = -999.0;
  auto search = [&](bool all) {
    bool estimates_hold = true;
    for (std::size_t v = 0; v < valid.size(); ++v) {
      const double u = prof.pres[valid[v]];
      if (!(u >= psfc - 400.0)) continue;
      if (!all && estimates[v] > lowest_estimate + kSourceMargin) continue;
      double sum = 0.0;
      int count = 0;
      if (n >= 2) {
        int k = 0;
        for (double c = u; c >= u - 100.0 && k < LayerSamples::kSamples; ++k) {
          if (inside(prof, c)) {
            const double te = samples.at(prof, u, k, c);
            if (!std::isnan(te)) {
              sum += te;
              ++count;
            }
          }
          if (!step_down(c, 1.0)) break;
        }
      }
      if (count == 0) continue;
      const double mean = sum / count;
      if (!(std::fabs(mean - estimates[v]) <= 0.5 * kSourceMargin)) estimates_hold = false;
      if (mean < lowest) {
        lowest = mean;
        start = u - 50.0;
      }
    }
    return estimates_hold;
  };
  if (!search(false)) {
    lowest = 1000.0;
    start = -999.0;
    search(true);
  }
  // 3. No source layer.
  if (start < 0.0) return out;
  // 4. The highest valid level at or below the start.
  std::size_t uptr = 0;
  bool found = false;
  for (std::size_t k = valid.size(); k-- > 0;) {
    if (prof.pres[valid[k]] >= start) {
      uptr = valid[k];
      found = true;
      break;
    }
  }
  if (!found) return out;
  // 5. The start point: the parcel at its wet-bulb temperature.
  const double pd = start;
  const double t0 = interp(prof.tmpc, pd), td0 = interp(prof.dwpc, pd);
  const double tlcl = lcl_temp(t0, td0);
  const double plcl = dry_adiabat_pres(theta(pd, t0), tlcl);
  double tp1 = wetlift(plcl, tlcl, pd), te1 = t0, h1 = interp(prof.hght, pd), pe1 = pd;
  out.trace_tmpc.push_back(tp1);
  out.trace_pres.push_back(pd);
  double total = 0.0;
  // 6. Descent to the surface along the moist adiabat.
  for (std::size_t k = uptr; k-- > s;) {
    const double pe2 = prof.pres[k], te2 = prof.tmpc[k];
    if (std::isnan(pe2) || std::isnan(te2)) continue;
    const double h2 = prof.hght[k];
    const double tp2 = wetlift(pe1, tp1, pe2);
    if (!std::isnan(te1)) {
      total += (h2 - h1) * ((tp2 - te2) / (te2 + kZeroCelsiusK) + (tp1 - te1) / (te1 + kZeroCelsiusK)) *
               constants::kGravity * 0.5;
    }
    out.trace_tmpc.push_back(tp2);
    out.trace_pres.push_back(pe2);
    pe1 = pe2;
    tp1 = tp2;
    te1 = te2;
    h1 = h2;
  }
  // 7. Lowest point first.
  std::reverse(out.trace_tmpc.begin(), out.trace_tmpc.end());
  std::reverse(out.trace_pres.begin(), out.trace_pres.end());
  out.dcape = total;
  return out;
}

std::pair<double, double> effective_inflow_layer(const Profile& prof, const ParcelResult* mu_result, double ecape,
                                                 double ecinh) noexcept {
  const std::pair<double, double> none{kNaN, kNaN};
  double mucape = kNaN, mucin = kNaN;
  if (mu_result != nullptr) {
    mucape = mu_result->cape;
    mucin = mu_result->cin;
  } else {
    const ParcelResult mu = cape(prof, define_parcel(prof, MostUnstable{300.0}));
    mucape = mu.cape;
    mucin = mu.cin;
  }
  if (!(mucape != 0.0 && !std::isnan(mucape) && mucape >= ecape && mucin > ecinh && !std::isnan(mucin))) return none;
  if (prof.sfc_index >= prof.top_index) return none;

  const Gate gate{ecape, ecinh};
  auto tested = [&](std::size_t i) {
    return test_parcel(prof, define_parcel(prof, Custom{prof.pres[i], prof.tmpc[i], prof.dwpc[i]}), gate);
  };
  auto usable = [&](std::size_t i) { return !std::isnan(prof.tmpc[i]) && !std::isnan(prof.dwpc[i]); };

  std::size_t bottom = prof.top_index;
  for (std::size_t i = prof.sfc_index; i < prof.top_index; ++i) {
    if (!usable(i)) continue;
    if (tested(i).starts) {
      bottom = i;
      break;
    }
  }
  if (bottom == prof.top_index) return none;
  const double pbot = prof.pres[bottom];
  std::size_t last_tested = bottom;
  for (std::size_t j = bottom + 1; j < prof.top_index; ++j) {
    if (!usable(j)) continue;
    if (tested(j).ends) {
      std::size_t k = j - 1;
      while (k > bottom && !usable(k)) --k;
      return {pbot, std::fmin(pbot, prof.pres[k])};
    }
    last_tested = j;
  }
  // No level ended the layer. Where the levels above the last one tested cannot be tested (their
  // dewpoints stop below the layer's top), the layer ends at the highest level that passed;
  // where every level up to the data's top passed, its top is not known.
  for (std::size_t j = last_tested + 1; j < prof.top_index; ++j) {
    if (!std::isnan(prof.tmpc[j])) return {pbot, std::fmin(pbot, prof.pres[last_tested])};
  }
  return {pbot, kNaN};
}

}  // namespace sondrel::params::cape
