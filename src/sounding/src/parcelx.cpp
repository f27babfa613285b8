// The full lift of one parcel.
//
// Below the LCL the parcel rises dry in 1 hPa steps with its start mixing ratio, and only
// negative energy (CIN) is kept. Above it the parcel follows its moist adiabat level by level;
// each layer's energy is the trapezoid rule on virtual-temperature buoyancy. Along the way the
// lift records the LFC, the EL, the maximum parcel level, CAPE up to the 0, -10, -20 and
// -30 degC levels and to 3 and 6 km, the lifted indices, the cap and the minimum buoyancy.
//
// The LFC and the EL are placed by the sign of the buoyancy at the levels, not by the sign of
// a layer's energy: the LFC lies in the layer where the buoyancy turns positive and the EL in
// the layer where it turns negative, found there by a 5 hPa search along the moist adiabat.
// On a coarse column (model levels 25-50 hPa apart) a layer can hold the crossing while its
// net energy still has the old sign; judged by the energy, the crossing would be put at the
// top of that layer, a whole layer too high. The ascent's first buoyancy counts as a turn
// from neutral: a parcel buoyant at the bottom of its moist ascent has its LFC there, one that
// is not and stays so through the first layer has its EL there.
//
// An LFC or an EL found higher up clears the maximum parcel level below it, its height with
// its pressure: the MPL is then found again above the new EL, or stays missing when the
// parcel's energy outlasts the data (SHARPlib's MPL is missing there too).
#include <algorithm>
#include <cmath>

#include "kernels_internal.hpp"
#include "lift_common.hpp"
#include "sondrel/params/cape.hpp"
#include "walk.hpp"

namespace sondrel::params::cape {
namespace {

using constants::kNaN;
using detail::buoyancy;
using detail::layer_energy;
using detail::LayerEnd;
using detail::parcel_vtmp;
using detail::Totals;
using sondrel::detail::step_down;

}  // namespace

ParcelResult parcelx(const Profile& prof, const ParcelDefinition& parcel, std::optional<double> pbot_arg,
                     std::optional<double> ptop_arg) {
  ParcelResult r;
  const std::size_t n = prof.size();
  if (n < 2) return r;
  const auto& p = prof.pres;
  const auto& h = prof.hght;
  const auto& tv = prof.virt_tmpc;
  const std::size_t s = prof.sfc_index;
  const double hs = h[s];
  const double p_top = p[n - 1];  // pressures below it are outside the data (never when it is NaN)
  auto interp = [&prof](const std::vector<double>& a, double q) { return log_p_interp(prof, a, q); };

  // 1. Start.
  r.pres = parcel.pres;
  r.tmpc = parcel.tmpc;
  r.dwpc = parcel.dwpc;
  const double pbot = pbot_arg.value_or(p[s]);
  const double ptop = ptop_arg.value_or(p[prof.top_index]);
  const double w0 = mixing_ratio(parcel.pres, parcel.dwpc);
  const double pe_start = std::fmin(pbot, parcel.pres);
  r.trace_pres.reserve(n + 2);
  r.trace_vtmp.reserve(n + 2);
  r.trace_pres.push_back(pe_start);
  r.trace_vtmp.push_back(virtual_temp(parcel.pres, parcel.tmpc, parcel.dwpc));

  // 2. LCL.
  const double tlcl = lcl_temp(parcel.tmpc, parcel.dwpc);
  const double plcl = dry_adiabat_pres(theta(parcel.pres, parcel.tmpc), tlcl);
  if (!std::isfinite(plcl)) return r;
  r.lcl_pres = std::fmin(plcl, p[s]);
  r.lcl_hght = interp(h, plcl) - hs;
  r.trace_pres.push_back(plcl);
  r.trace_vtmp.push_back(parcel_vtmp(plcl, tlcl));

  // 3. Dry ascent.
  Totals totals;
  totals.cin = detail::dry_ascent_cin(prof, pe_start, tlcl, plcl, w0);

  // 4. Temperature levels.
  r.pres_0c = temp_lvl(prof, 0.0);
  r.pres_m10c = temp_lvl(prof, -10.0);
  r.pres_m20c = temp_lvl(prof, -20.0);
  r.pres_m30c = temp_lvl(prof, -30.0);
  r.hght_0c = interp(h, r.pres_0c);
  r.hght_m10c = interp(h, r.pres_m10c);
  r.hght_m20c = interp(h, r.pres_m20c);
  r.hght_m30c = interp(h, r.pres_m30c);

  // 5. Moist set-up.
  const double pb = std::fmin(plcl, pe_start);
  const auto levels = detail::moist_levels(prof, pb, ptop);
  if (!levels) return r;
  const std::size_t lptr = levels->first, uptr = levels->last;
  double pe1 = pb;
  double h1 = interp(h, pb);
  double te1 = interp(tv, pb);
  double tp1 = wetlift(plcl, tlcl, pb);
  double up1 = std::pow(1000.0 / pb, constants::kPoisson);  // of pe1, for the lift to the next level
  double tv1 = parcel_vtmp(pe1, tp1);                       // the parcel's virtual temperature at pe1
  double tote = 0.0;
  // The last buoyancy seen (at the bottom of the current layer, or lower when a level between
  // had none) and its pressure; NaN before the first.
  double b_last = kNaN, p_last = kNaN;
  bool ascent_started = false;  // whether a layer with buoyancy at both ends has been seen
  double max_excess = -9999.0, max_excess_pres = -9999.0;
  double cap = -9999.0, cap_pres = -9999.0;
  bool li_500_done = false, li_300_done = false;

  // Positive energy from pe1 up to a level of height hx (top buoyancy taken at pe2), added to base.
  auto to_level = [&](double base, double pe2, double tp2, double hx) {
    const double h3 = interp(h, pe1);
    const double te3 = interp(tv, pe1);
    const double tp3 = wetlift(pe2, tp2, pe1);
    const double te_top = interp(tv, pe2);
    const double tv_top = parcel_vtmp(pe2, wetlift(pe1, tp3, pe2));
    const double e = layer_energy(h3, hx, buoyancy(parcel_vtmp(pe1, tp3), te3), buoyancy(tv_top, te_top));
    return e > 0.0 ? base + e : base;
  };
  // Positive energy from pe1 up to `depth` m above the surface, added to base.
  auto to_height = [&](double base, double pe2, double tp2, double depth) {
    const double h3 = interp(h, pe1);
    const double te3 = interp(tv, pe1);
    const double tp3 = wetlift(pe2, tp2, pe1);
    const double p4 = pres_from_hght(prof, hs + depth);
    if (std::isnan(p4)) return base;
    const double te4 = interp(tv, p4);
    const double tp4 = wetlift(pe1, tp3, p4);
    const double e =
        layer_energy(h3, hs + depth, buoyancy(parcel_vtmp(pe1, tp3), te3), buoyancy(parcel_vtmp(p4, tp4), te4));
    return e > 0.0 ? base + e : base;
  };

  // The parcel's virtual temperature at q for a lifted index, from the moist level (pe2, tp2)
  // above q: below the LCL on its dry adiabat with its start mixing ratio (an LCL above 500 hPa
  // leaves the parcel unsaturated there), above it on its moist adiabat.
  auto lifted_vtmp = [&](double q, double pe2, double tp2) {
    if (q > plcl) return detail::dry_parcel_vtmp(q, tlcl, plcl, w0);
    return parcel_vtmp(q, wetlift(pe2, tp2, q));
  };

  // 6. Moist ascent.
  for (std::size_t i = lptr; i < n; ++i) {
    // A level without a virtual temperature (no temperature or no dewpoint) is passed over.
    if (std::isnan(tv[i])) continue;
    const double pe2 = p[i], h2 = h[i], te2 = tv[i];

    // 6.1 The layer.
    const double tp2 = wetlift_with(up1, tp1, pe2, prof.pow_down[i]);
    const double tv2 = parcel_vtmp(pe2, tp2);
    const double b1 = buoyancy(tv1, te1), b2 = buoyancy(tv2, te2);
    r.trace_pres.push_back(pe2);
    r.trace_vtmp.push_back(tv2);

    // 6.2 Totals.
    const Totals before = totals;
    const double lyre = layer_energy(h1, h2, b1, b2);
    totals.add(lyre, pe2);

    // 6.3 Bounded totals, once.
    if (i >= uptr && std::isnan(r.cape)) {
      const Totals bounded =
          detail::bounded_totals(prof, ptop, before, lyre, LayerEnd{pe1, h1, te1, tp1}, LayerEnd{pe2, h2, te2, tp2});
      r.cape = bounded.cape;
      r.cin = bounded.cin;
    }

    // 6.4 CAPE up to the temperature levels.
    const double base = lyre > 0.0 ? totals.cape - lyre : totals.cape;
    if (te2 < 0.0 && std::isnan(r.cape_to_0c)) {
      if (std::isnan(r.pres_0c) || r.pres_0c > pe1) {
        r.cape_to_0c = 0.0;
      } else {
        r.cape_to_0c = std::isnan(pe2) ? base : to_level(base, pe2, tp2, r.hght_0c);
      }
    }
    const struct {
      double limit;
      double pres;
      double hght;
      double* field;
    } colder[] = {{-10.0, r.pres_m10c, r.hght_m10c, &r.cape_to_m10c},
                  {-20.0, r.pres_m20c, r.hght_m20c, &r.cape_to_m20c},
                  {-30.0, r.pres_m30c, r.hght_m30c, &r.cape_to_m30c}};
    for (const auto& c : colder) {
      if (te2 < c.limit && std::isnan(*c.field)) {
        if (std::isnan(c.pres) || c.pres > r.lcl_pres) {
          *c.field = 0.0;
        } else {
          *c.field = std::isnan(pe2) ? base : to_level(base, pe2, tp2, c.hght);
        }
      }
    }

    // 6.5 CAPE below 3 km and 6 km.
    const struct {
      double depth;
      double* field;
    } depths[] = {{3000.0, &r.cape_0_3km}, {6000.0, &r.cape_0_6km}};
    for (const auto& d : depths) {
      if (r.lcl_hght >= d.depth) {
        if (std::isnan(*d.field)) *d.field = 0.0;
      } else if (h1 - hs <= d.depth && d.depth <= h2 - hs && std::isnan(*d.field)) {
        *d.field = to_height(base, pe2, tp2, d.depth);
      }
    }

    // 6.6 Trackers.
    const double mli = tv2 - te2;
    const double max_before = max_excess;
    max_excess = std::fmax(mli, max_excess);
    const double mcap = te2 - mli;
    if (mcap > cap) cap_pres = pe2;
    cap = std::fmax(mcap, cap);
    tote += lyre;

    // Where the buoyancy turns: from b_last (at p_last) to b2 (at pe2).
    if (!std::isnan(b1)) {
      b_last = b1;
      p_last = pe1;
    }
    bool lfc_turn = false, el_turn = false;
    if (!std::isnan(b_last) && !std::isnan(b2)) {
      if (!ascent_started) {
        lfc_turn = b_last > 0.0 || b2 > 0.0;
        el_turn = b2 <= 0.0;
      } else {
        lfc_turn = b_last <= 0.0 && b2 > 0.0;
        el_turn = b_last > 0.0 && b2 <= 0.0;
      }
      ascent_started = true;
    }
    // The first pressure from p_last upward in 5 hPa steps where `found` holds for the parcel
    // (its virtual temperature along this layer's moist adiabat) and the environment; NaN
    // when the search runs past the top of the data, where no level can qualify. A level
    // without an environment value is passed over.
    auto search_from_turn = [&](auto found) {
      for (double q = p_last; q > 0.0 && q >= p_top;) {
        const double env = interp(tv, q);
        if (!std::isnan(env) && found(parcel_vtmp(q, wetlift(pe2, tp2, q)), env)) return q;
        if (!step_down(q, 5.0)) break;
      }
      return kNaN;
    };

    // 6.7 LFC.
    if (lfc_turn) {
      if (b_last > 0.0) {
        // Buoyant at the bottom of the moist ascent.
        r.lfc_pres = p_last;
        r.lfc_hght = interp(h, p_last) - hs;
        r.el_pres = r.el_hght = r.mpl_pres = r.mpl_hght = kNaN;
      } else if (const double q = search_from_turn([](double parcel_tv, double env) { return parcel_tv > env; });
                 !std::isnan(q)) {
        r.lfc_pres = q;
        r.lfc_hght = interp(h, q) - hs;
        tote = 0.0;
        r.cap_strength = std::fmax(0.0, cap);
        r.cap_strength_pres = cap_pres;
        cap = std::fmax(0.0, cap);
        max_excess = -9999.0;
        r.el_pres = r.el_hght = r.mpl_pres = r.mpl_hght = kNaN;
      }
      if (r.lfc_pres >= r.lcl_pres) {
        r.lfc_pres = r.lcl_pres;
        r.lfc_hght = r.lcl_hght;
      }
    }

    // 6.8 Where the largest excess was reached.
    if (mli > max_before) max_excess_pres = pe2;

    // 6.9 EL. A search that runs past the top of the data finds no EL.
    if (el_turn) {
      r.el_pres =
          b_last > 0.0 ? search_from_turn([](double parcel_tv, double env) { return env >= parcel_tv; }) : p_last;
      r.el_hght = interp(h, r.el_pres) - hs;
      r.mpl_pres = r.mpl_hght = kNaN;
      r.min_li = -max_excess;
      r.min_li_pres = max_excess_pres;
    }

    // 6.10 Maximum parcel level.
    if (tote < 0.0 && std::isnan(r.mpl_pres) && !std::isnan(r.el_pres)) {
      double hb = interp(h, pe1), teb = interp(tv, pe1), tpb = wetlift(pe2, tp2, pe1);
      double energy = tote - lyre;
      double mpl = pe1;
      if (energy > 0.0 && pe1 > 0.0) {
        for (double q = pe1;;) {
          double q2 = q;
          if (!step_down(q2, 1.0)) break;
          mpl = q2;
          if (!(q2 > 0.0)) break;
          const double te_next = interp(tv, q2), h_next = interp(h, q2), tp_next = wetlift(q, tpb, q2);
          energy +=
              layer_energy(hb, h_next, buoyancy(parcel_vtmp(q, tpb), teb), buoyancy(parcel_vtmp(q2, tp_next), te_next));
          q = q2;
          hb = h_next;
          teb = te_next;
          tpb = tp_next;
          if (!(energy > 0.0)) break;
        }
      }
      r.mpl_pres = mpl;
      r.mpl_hght = interp(h, mpl) - hs;
    }

    // 6.11 Lifted indices.
    if (pe2 <= 500.0 && !li_500_done) {
      r.li_500 = interp(tv, 500.0) - lifted_vtmp(500.0, pe2, tp2);
      li_500_done = true;
    }
    if (pe2 <= 300.0 && !li_300_done) {
      r.li_300 = interp(tv, 300.0) - lifted_vtmp(300.0, pe2, tp2);
      li_300_done = true;
    }

    // 6.12 Carry.
    pe1 = pe2;
    up1 = prof.pow_up[i];
    tv1 = tv2;
    tp1 = tp2;
    h1 = h2;
    te1 = te2;
  }

  // 7. Finish.
  if (std::isnan(r.cape)) r.cape = totals.cape;
  const double f = std::floor(r.cape);
  if (std::isnan(r.cin) || f == 0.0) r.cin = f == 0.0 ? 0.0 : totals.cin;
  for (std::size_t k = 0; k < r.trace_pres.size(); ++k) {
    const double q = r.trace_pres[k];
    if (!(q >= 500.0) || q > p[0] || q < p[n - 1]) continue;
    const double env = interp(tv, q);
    if (std::isnan(env)) continue;
    const double d = r.trace_vtmp[k] - env;
    if (std::isnan(r.min_buoyancy) || d < r.min_buoyancy) {
      r.min_buoyancy = d;
      r.min_buoyancy_pres = q;
    }
  }
  return r;
}

}  // namespace sondrel::params::cape
