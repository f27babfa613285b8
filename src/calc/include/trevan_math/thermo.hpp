#pragma once
// Scalar parcel-theory kernels: pressures in hPa, temperatures in degrees C unless a
// name says otherwise. Every function is pure; NaN propagates. The point kernels are noexcept;
// those that keep a column in this thread's scratch (the moist adiabat into a list, CAPE/CIN
// and downdraft CAPE) may throw std::bad_alloc while that scratch first grows, which goes on up
// to the grid loop and its worker.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora_core/parcel_kind.hpp"
#include "velmora_core/physics.hpp"

namespace trevan_math::thermo {

// Physical constants of the kernels (velmora_core/physics.hpp: the reference set, standard
// gravity, and the Poisson exponent 2/7).
inline constexpr double kCelsiusOffset = velmora_core::physics::kZeroCelsiusK;
inline constexpr double kReferencePressureHpa = 1000.0;
inline constexpr double kKappa = velmora_core::physics::kKappaDiatomic;
inline constexpr double kInverseKappa = velmora_core::physics::kInverseKappaDiatomic;
inline constexpr double kRd = velmora_core::physics::kRd;                    // J/(kg K)
inline constexpr double kGravity = velmora_core::physics::kStandardGravity;  // m/s2
inline constexpr double kCp = velmora_core::physics::kCpd;                   // J/(kg K)
inline constexpr double kLv0 = velmora_core::physics::kLv0;                  // J/kg at the triple point
inline constexpr double kLv0Squared = kLv0 * kLv0;
inline constexpr double kEpsilon = velmora_core::physics::kEpsilon;  // Rd/Rv

struct Parcel {
  double pressure_hpa;
  double temperature_c;
  double dewpoint_c;
};

// Each formula below with its source, units and the range where it holds. The agreement
// figures were measured against the named reference over the stated range and are checked by
// the calculation tests.

// --- Saturation ---------------------------------------------------------------------------
// Saturation vapour pressure over water (hPa), t in C: a polynomial fit attributed to Herman
// Wobus of the Smithsonian Meteorological Tables (List 1951); within 0.12 % of Goff-Gratch, the
// tables' formula, for -50 to 100 C.
double vapor_pressure_poly(double t_c) noexcept;
// Mixing ratio (g/kg) at saturation over water at (p hPa, t C), with an empirical enhancement
// factor 1 + 4.5e-6 p + 0.0014 x^2, x = 0.02 (t - 12.5 + 7500/p) (origin not identified; it is
// not Buck's 1981 form; 1.0006 to 1.0063 for 100-1050 hPa, -40 to 40 C); the vapour pressure is
// `vapor_pressure_poly`. With the dewpoint as t it is the air's actual mixing ratio.
double mixing_ratio_enhanced(double p_hpa, double t_c) noexcept;
// Virtual temperature (C) of air at (p hPa, t C) with dewpoint td C: Tv = T (1 + 0.61 w), the
// first-order form of T (1 + w/eps) / (1 + w) (Wallace and Hobbs 2006, p. 80), w in kg/kg from
// `mixing_ratio_enhanced`; a saturated parcel passes its temperature as td.
double virtual_temperature_approx(double p_hpa, double t_c, double td_c) noexcept;
// Saturation vapour pressure over liquid water (Pa), T in K: Ambaum (2020, QJRMS 146) eq. 13
// with the constants above; within 0.5 % of Goff-Gratch for -40 to 40 C.
double saturation_vapor_pressure(double t_k) noexcept;
// Temperature (C) on the mixing-ratio line w (g/kg) at p (hPa): Stipanuk's (1973) fit; it
// inverts `mixing_ratio_enhanced` to 0.18 K for dewpoints -60 to 40 C at 200-1050 hPa.
double temperature_at_mixing_ratio(double w_gkg, double p_hpa) noexcept;

// --- Lifting condensation level -----------------------------------------------------------
// LCL temperature (C) of air at t C with dewpoint td C: an empirical polynomial in t and the
// depression t - td (origin not identified; it is none of Bolton's 1980 equations); within
// 0.1 K of Bolton (1980) eq. 15 for t -40 to 45 C and depressions up to 40 K.
double lcl_temperature(double t_c, double td_c) noexcept;
struct Lcl {
  double pressure_hpa;   // p_lcl = 1000 (T_lcl / theta)^(1/kappa): Poisson's equation solved for p
  double temperature_c;  // `lcl_temperature`
  double theta_k;        // potential temperature of the parcel (Poisson's equation)
};
// The LCL of the parcel (p hPa, t C, td C), reached along its dry adiabat.
Lcl lcl_of(double p_hpa, double t_c, double td_c) noexcept;
// LCL pressure (hPa) of the parcel (p, t, td) via the dry adiabat: `lcl_of(...).pressure_hpa`.
double lcl_pressure(double p_hpa, double t_c, double td_c) noexcept;

// --- Adiabats -----------------------------------------------------------------------------
// Herman Wobus's polynomial for the difference of the saturated and dry wet-bulb potential
// temperatures (K), t in C: the closed-form saturated adiabats of `thetam_from_lcl` and
// `satlift` agree with the Runge-Kutta moist adiabat to a few tenths of a kelvin from 1060 to
// 300 hPa (tests).
double wobus(double t_c) noexcept;
// Saturated-adiabat label (temperature at 1000 hPa, C) of the LCL (p_lcl hPa, T_lcl C):
// theta_lcl - wobus(theta_lcl) + wobus(T_lcl), theta_lcl in C.
double thetam_from_lcl(double p_lcl_hpa, double t_lcl_c) noexcept;
// Equivalent potential temperature (C) used for parcel choice at (p hPa, t C, td C):
// theta_lcl exp(Lv(T_lcl) w / (cp T_lcl)), Lv = (2500 - 2.37 T_lcl) kJ/kg (Bolton 1980 eq. 2
// has 2501), w in kg/kg. It ranks levels only: it reads low against Bolton (1980) eq. 39, by up
// to 3.3 K where w is below 10 g/kg and 8 K below 20 g/kg (300-1050 hPa, -40 to 40 C).
double theta_e_choice(double p_hpa, double t_c, double td_c) noexcept;

// Moist adiabat: the temperature (C) at each pressure p_hpa[i] (hPa) of the pseudo-adiabat
// through (p_hpa[0], t0_c), the solution of the pseudo-adiabatic lapse rate
// dT/dp = (Rd T + Lv rs) / (p (cp + Lv^2 rs eps / (Rd T^2))) (Bakhshaii and Stull 2013), rs
// from `saturation_vapor_pressure`. Read from curves tabulated once per process for 1100 to
// 9.8 hPa (within 0.003 K of `moist_lapse_rk4_into` from the LCL to 100 hPa for surface parcels
// at 500-1075 hPa and -40 to 45 C); a path the table does not cover is integrated by
// `moist_lapse_rk4_into`. out[0] is t0_c, a pressure equal to the one before it repeats that
// value. `out` is resized to the pressure count; no other allocation (but the table's, once).
void moist_lapse_into(std::span<const double> p_hpa, double t0_c, std::vector<double>& out);
std::vector<double> moist_lapse(std::span<const double> p_hpa, double t0_c);
// The same curve by fourth-order Runge-Kutta in pressure from one pressure to the next;
// sub-step rule: at least 4, one per 5 hPa.
void moist_lapse_rk4_into(std::span<const double> p_hpa, double t0_c, std::vector<double>& out);
// Temperature (C) at p (hPa) on the saturated adiabat labelled thetam (C at 1000 hPa): secant
// iteration on `wobus`, at most seven passes.
double satlift(double p_hpa, double thetam_c) noexcept;
// `satlift` with the two values that depend on one argument only passed in:
// pw = (p_hpa / 1000)^kappa and wobus_thetam = wobus(thetam_c). Callers that solve many
// levels of one adiabat (or one level for many adiabats) compute them once; the result is
// the same bits as `satlift`.
double satlift_prepared(double p_hpa, double pw, double thetam_c, double wobus_thetam) noexcept;
// Wet-bulb temperature (C) of air at (p hPa, t C, td C) by Normand's rule: up the dry adiabat to
// the LCL, then down the saturated adiabat (`satlift`) to p.
double wet_bulb_temperature(double p_hpa, double t_c, double td_c) noexcept;
// Lifted index (K, Galway 1956): environment minus parcel temperature at 500 hPa for the first
// level's parcel, plain temperatures; the parcel is on its dry adiabat when its LCL is at or
// above 500 hPa.
double lifted_index(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept;

// --- Sounding interpolation and parcel choice ---------------------------------------------
struct EnvValues {
  double temperature_c;
  double dewpoint_c;
};
// Temperature and dewpoint (C) at p_target (hPa): linear in ln p between the first pair of
// levels that brackets it; the last level's values when none does.
EnvValues get_env_at_pres(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                          double p_target) noexcept;
// y at x_target, linear in x between the first bracketing pair (also used with heights as x).
double get_height_at_pres(std::span<const double> x, std::span<const double> y, double x_target) noexcept;
// Mixed-layer parcel at the first level: the mean potential temperature and the mean dewpoint's
// mixing ratio of the lowest depth_hpa, trapezoid weights in level order.
Parcel get_mixed_layer_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                              double depth_hpa) noexcept;
// The level of greatest `theta_e_choice` within the lowest depth_hpa (the lower level on ties).
Parcel get_most_unstable_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                                double depth_hpa) noexcept;

using velmora_core::ParcelKind;

// Which parcel a CAPE/CIN integral lifts, with the layer depths of the two layer kinds.
struct ParcelChoice {
  ParcelKind kind;
  double mixed_layer_depth_hpa;    // `get_mixed_layer_parcel`
  double most_unstable_depth_hpa;  // `get_most_unstable_parcel`
};
// The parcel of a sounding (P, T, Td from the surface up): the mixed-layer or most-unstable
// parcel, else (surface-based or user-defined) the first level.
Parcel lifted_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                     const ParcelChoice& choice) noexcept;

// --- CAPE and CIN (cape_cin.cpp) ----------------------------------------------------------
struct CapeCinResult {
  double cape_jkg;  // >= 0
  double cin_jkg;   // <= 0
  double lcl_m;     // above ground
  double lfc_m;     // above ground; NaN without an LFC
};

// The surface entry of a column: pressure hPa, 2 m temperature and dewpoint C.
struct SurfaceValues {
  double pressure_hpa;
  double temperature_c;
  double dewpoint_c;
};

// Buoyancy integral of one lifted parcel through a surface-augmented column. Units by
// contract: pressures hPa, temperatures and dewpoints C, heights m above ground (all zero when
// the caller has none), ordered from the lowest level up. Column levels whose pressure is at
// or above the surface pressure lie below ground: the surface entry stands in for them and
// they are left out.
CapeCinResult cape_cin_column(std::span<const double> p_hpa, std::span<const double> t_c, std::span<const double> td_c,
                              std::span<const double> h_m, const SurfaceValues& surface, const ParcelChoice& parcel,
                              std::optional<double> top_m);

// `cape_cin_column` for several parcels of one column: the profile, the environment's virtual
// temperatures, the integration heights and the per-level Poisson factors are built once and
// shared; a parcel whose start equals an earlier one's (a most-unstable parcel at the
// surface) takes that parcel's result. out[i] is the result of choices[i], the same bits as
// `cape_cin_column` with that choice.
void cape_cin_column_parcels(std::span<const double> p_hpa, std::span<const double> t_c, std::span<const double> td_c,
                             std::span<const double> h_m, const SurfaceValues& surface,
                             std::span<const ParcelChoice> choices, std::optional<double> top_m,
                             std::span<CapeCinResult> out);

// `cape_cin_column` for callers whose units are not fixed: a surface pressure above 2000 is
// read as Pa (every pressure divided by 100), a 2 m temperature above 150 as K (273.15
// subtracted from every temperature and dewpoint); the kind text is read by
// `velmora_core::parcel_kind_from_text` ("ml", "mu", anything else surface-based).
CapeCinResult cape_cin_core(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                            std::span<const double> h, double psfc, double t2, double td2, std::string_view parcel_kind,
                            double ml_depth_hpa, double mu_depth_hpa, std::optional<double> top_m);

// Downdraft CAPE (J/kg) of a column ordered from the surface up (surface included).
// The parcel leaves the source level (lowest theta-e within 400 hPa of the surface)
// at that level's wet-bulb temperature and descends moist-adiabatically.
double downdraft_cape(std::span<const double> p, std::span<const double> t, std::span<const double> td);

}  // namespace trevan_math::thermo
