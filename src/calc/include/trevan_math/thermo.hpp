#pragma once
// Scalar parcel-theory kernels: pressures in hPa, temperatures in degrees C unless a
// name says otherwise. Every function is pure and noexcept; NaN propagates.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora_core/physics.hpp"

namespace trevan_math::thermo {

// Physical constants of the kernels (velmora_core/physics.hpp: the reference set, standard
// gravity, and the Poisson exponent 2/7).
inline constexpr double kCelsiusOffset = velmora_core::physics::kZeroCelsiusK;
inline constexpr double kReferencePressureHpa = 1000.0;
inline constexpr double kKappa = velmora_core::physics::kKappaDiatomic;
inline constexpr double kInverseKappa = velmora_core::physics::kInverseKappaDiatomic;
inline constexpr double kRd = velmora_core::physics::kRd;                // J/(kg K)
inline constexpr double kGravity = velmora_core::physics::kStandardGravity;  // m/s2
inline constexpr double kCp = velmora_core::physics::kCpd;               // J/(kg K)
inline constexpr double kLv0 = velmora_core::physics::kLv0;              // J/kg at the triple point
inline constexpr double kLv0Squared = kLv0 * kLv0;
inline constexpr double kEpsilon = velmora_core::physics::kEpsilon;      // Rd/Rv

struct Parcel {
  double pressure_hpa;
  double temperature_c;
  double dewpoint_c;
};

// Closed forms (Bolton 1980 LCL temperature fit; Wobus polynomial fits; Eswari-style
// vapour pressure polynomial with the enhancement factor of Buck 1981).
double lcl_temperature(double t_c, double td_c) noexcept;
// LCL pressure (hPa) of the parcel (p, t, td) via the dry adiabat.
double lcl_pressure(double p_hpa, double t_c, double td_c) noexcept;
double vapor_pressure_poly(double t_c) noexcept;                  // hPa
double mixing_ratio_enhanced(double p_hpa, double t_c) noexcept;  // g/kg
double virtual_temperature_approx(double p_hpa, double t_c, double td_c) noexcept;  // C
// Saturation vapour pressure over liquid water (Pa, temperature in K), Ambaum (2020, eq. 13).
double saturation_vapor_pressure(double t_k) noexcept;
double wobus(double t_c) noexcept;
// Saturated-adiabat label (temperature at 1000 hPa, C) of the LCL (p_lcl, T_lcl).
double thetam_from_lcl(double p_lcl_hpa, double t_lcl_c) noexcept;
// Equivalent potential temperature used for parcel choice (C).
double theta_e_choice(double p_hpa, double t_c, double td_c) noexcept;
double temperature_at_mixing_ratio(double w_gkg, double p_hpa) noexcept;  // C

// Moist adiabat by fourth-order Runge-Kutta in pressure (sub-step rule: at least 4,
// one per 5 hPa). `out` is resized to the pressure count; no other allocation.
void moist_lapse_into(std::span<const double> p_hpa, double t0_c, std::vector<double>& out) noexcept;
std::vector<double> moist_lapse(std::span<const double> p_hpa, double t0_c);
double satlift(double p_hpa, double thetam_c) noexcept;
double wet_bulb_temperature(double p_hpa, double t_c, double td_c) noexcept;
double lifted_index(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept;

struct EnvValues {
  double temperature_c;
  double dewpoint_c;
};
EnvValues get_env_at_pres(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                          double p_target) noexcept;
double get_height_at_pres(std::span<const double> x, std::span<const double> y, double x_target) noexcept;
Parcel get_mixed_layer_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                              double depth_hpa) noexcept;
Parcel get_most_unstable_parcel(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                                double depth_hpa) noexcept;

struct CapeCinResult {
  double cape_jkg;  // >= 0
  double cin_jkg;   // <= 0
  double lcl_m;     // above ground
  double lfc_m;     // above ground; NaN without an LFC
};

// Buoyancy integral of one lifted parcel through a surface-augmented column.
// Column levels whose pressure is at or above the surface pressure lie below ground:
// the surface entry stands in for them and they are left out.
CapeCinResult cape_cin_core(std::span<const double> p, std::span<const double> t, std::span<const double> td,
                            std::span<const double> h, double psfc, double t2, double td2,
                            std::string_view parcel_kind, double ml_depth_hpa, double mu_depth_hpa,
                            std::optional<double> top_m) noexcept;

// Downdraft CAPE (J/kg) of a column ordered from the surface up (surface included).
// The parcel leaves the source level (lowest theta-e within 400 hPa of the surface)
// at that level's wet-bulb temperature and descends moist-adiabatically.
double downdraft_cape(std::span<const double> p, std::span<const double> t, std::span<const double> td) noexcept;

}  // namespace trevan_math::thermo
