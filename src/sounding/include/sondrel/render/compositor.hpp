#pragma once
// The parameter set of one sounding: every parameter the sounding image shows, computed once.
//
// Units: helicity m2/s2; `ebwd` m/s; winds and motions kt as (u, v); pressures hPa; heights
// m above the surface; temperatures degC; lapse rates degC/km; precipitable water inches.
// An optional value is absent when it cannot be computed; a plain number is NaN then.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "sondrel/params/cape.hpp"
#include "sondrel/profile.hpp"

namespace sondrel::render::compositor {

// Entraining-CAPE cells of one parcel: ecape, ncape, cape, cin, cape_3km, cape_6km and two
// values nothing reads. The parameter set leaves them NaN; the image fills them in.
struct EcapeCells {
  std::array<double, 8> values{constants::kNaN, constants::kNaN, constants::kNaN, constants::kNaN,
                               constants::kNaN, constants::kNaN, constants::kNaN, constants::kNaN};
};

using Pair = std::pair<double, double>;
using Triple = std::array<double, 3>;  // (total, positive part, negative part)

inline constexpr Pair kNaNPair{constants::kNaN, constants::kNaN};
inline constexpr Triple kNaNTriple{constants::kNaN, constants::kNaN, constants::kNaN};

struct ComputedParams {
  std::optional<double> esrh;
  std::optional<double> ebwd;
  std::optional<double> k_index;
  std::optional<double> total_totals;
  std::optional<double> vertical_totals;
  std::optional<double> cross_totals;
  std::optional<double> precip_water;
  std::optional<double> conv_t;
  std::optional<double> max_t;
  std::optional<double> lapse_0_3km;
  std::optional<double> lapse_3_6km;
  std::optional<double> lapse_700_500;
  std::optional<double> lapse_850_500;
  std::optional<double> stp_fixed;
  std::optional<double> stp_cin;
  std::optional<double> scp;
  std::optional<double> ship;
  std::optional<double> tehi;
  std::optional<double> tts;
  std::optional<double> vtp_mod;
  std::optional<double> ehi_0_1km;
  std::optional<double> ehi_0_3km;
  std::optional<double> frz_lvl_agl;
  std::optional<double> wbz_agl;
  std::optional<double> thetae_diff;
  std::optional<double> mean_mixratio;
  std::optional<double> low_rh;
  std::optional<double> mid_rh;
  params::cape::ParcelResult sb_parcel;
  params::cape::ParcelResult ml_parcel;
  params::cape::ParcelResult mu_parcel;
  params::cape::DcapeResult downdraft;
  EcapeCells sb_ecape_cells;
  EcapeCells ml_ecape_cells;
  EcapeCells mu_ecape_cells;
  Pair bunkers_right = kNaNPair;
  Pair bunkers_left = kNaNPair;
  Pair corfidi_upshear = kNaNPair;
  Pair corfidi_downshear = kNaNPair;
  Triple srh_0_1km = kNaNTriple;
  Triple srh_0_3km = kNaNTriple;
  Pair shear_0_1km = kNaNPair;
  Pair shear_0_3km = kNaNPair;
  Pair shear_0_6km = kNaNPair;
  Pair shear_0_8km = kNaNPair;
  Pair mean_wind_0_6km = kNaNPair;
  Pair eff_inflow = kNaNPair;  // (bottom, top) hPa
  double critical_angle = constants::kNaN;
  Pair wind_1km = kNaNPair;  // (direction deg, speed kt)
  Pair wind_6km = kNaNPair;
  std::uint8_t watch_code = 8;
};

// ---- The set's own composites (inputs as the set passes them) -------------------------------

// Fixed-layer significant tornado parameter: sbcape J/kg, sb LCL m, 0-1 km SRH m2/s2, 0-6 km
// shear m/s. Absent unless all are usable; not clamped at 0.
std::optional<double> stp_fixed(double sbcape, double sb_lcl_hght, double srh01, double shear06_ms);
// Effective-layer significant tornado parameter with CIN: mlcape, esrh, ebwd (m/s), ml LCL,
// mlcin. Absent unless all are usable; never below 0.
std::optional<double> stp_cin(double mlcape, double esrh, double ebwd_ms, double ml_lcl_hght, double mlcin);
// Supercell composite parameter: mucape, esrh, ebwd (m/s). Not clamped at 0.
std::optional<double> scp(double mucape, double esrh, double ebwd_ms);
// The low-level CAPE-weighted energy-helicity composite and the low-level CAPE and helicity
// composite ("TEHI", "TTS"), from the mixed-layer parcel, the surface parcel's CIN, the 0-1 km
// SRH and the 0-6 km shear (m/s). Both absent unless every input is usable.
std::pair<std::optional<double>, std::optional<double>> low_level_composites(double mlcape, double mlcape03,
                                                                             double ml_lcl_hght, double mlcin,
                                                                             double sbcin, double srh01,
                                                                             double shear06_ms);

// Computes the whole set; never fails.
ComputedParams compute_all_params(const profile::Profile& prof);

// The effective bulk wind difference (m/s): the shear from the inflow layer's base to half way
// (in height) between the base and the most-unstable parcel's EL. Absent when either end is
// missing.
std::optional<double> effective_bulk_wind_difference(const profile::Profile& prof, double eff_bottom_pres,
                                                     const params::cape::ParcelResult& mu_parcel);

}  // namespace sondrel::render::compositor
