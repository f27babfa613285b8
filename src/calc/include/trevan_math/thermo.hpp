#pragma once
// Scalar parcel-theory kernels: pressures in hPa, temperatures in degrees C unless a
// name says otherwise. Every function is pure and noexcept; NaN propagates.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trevan_math::thermo {

// Physical constants, used exactly as written (SI units).
inline constexpr double kCelsiusOffset = 273.15;
inline constexpr double kReferencePressureHpa = 1000.0;
inline constexpr double kKappa = 0.2857142857142857;  // Rd/cp = 2/7
inline constexpr double kInverseKappa = 3.5;
inline constexpr double kRd = 287.04749097718457;     // J/(kg K)
inline constexpr double kGravity = 9.80665;           // m/s2
inline constexpr double kCp = 1004.6662184201462;     // J/(kg K)
inline constexpr double kLv0 = 2500840.0;             // J/kg at the triple point
inline constexpr double kLv0Squared = 6.2542007056e12;
inline constexpr double kEpsilon = 0.6219569100577033;  // Rd/Rv
inline constexpr double kRv = 461.52311572606084;
inline constexpr double kLiquidMinusVapourHeat = 2359.3219881343607;
inline constexpr double kTriplePointK = 273.16;
inline constexpr double kTriplePointVapourPa = 611.2;
inline constexpr double kSvpExponent = 5.112034278982349;
inline constexpr double kLv0OverT0 = 9155.220383657928;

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
// Saturation vapour pressure over liquid water (Pa, temperature in K), Ambaum (2020).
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
