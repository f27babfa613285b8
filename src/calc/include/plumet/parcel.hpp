#pragma once
// Entraining parcel model: one parcel lifted through one column in 20 m steps with
// entrainment of environmental air and a mixed-phase saturated lapse rate
// (Peters et al. 2022, "Lifted parcel" equations). SI units throughout: Pa, m, K,
// kg/kg, m/s, J/kg. Columns are ordered bottom first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/parcel_kind.hpp"
#include "velmora_core/physics.hpp"

namespace plumet {

using velmora_core::ParcelKind;

enum class StormMotionType : std::uint8_t { RightMoving = 0, LeftMoving = 1, MeanWind = 2, UserDefined = 3 };

// A storm-motion name that matches no accepted spelling; keeps the caller's text.
struct StormMotionParseError {
  std::string text;
};
// Trims Unicode white space, folds ASCII capitals, reads ' ' and '-' as '_'.
tl::expected<StormMotionType, StormMotionParseError> parse_storm_motion_type(std::string_view text);

enum class EcapeParcelError : std::uint8_t {
  LengthMismatch = 0,
  EmptyProfile = 1,
  PressureNotDecreasing = 2,
  HeightNotIncreasing = 3,
  NonFiniteValue = 4,
  MissingParcelStart = 5,
};

struct EcapeParcelOptions {
  std::optional<double> start_pressure_pa;
  std::optional<double> start_height_m;
  std::optional<double> mixed_layer_depth_pa;  // default 10000
  std::optional<double> inflow_bottom_m;       // default 0
  std::optional<double> inflow_top_m;          // default 1000
  std::optional<double> storm_u_ms;
  std::optional<double> storm_v_ms;
  std::optional<double> entrainment_rate_per_m;
  std::optional<bool> pseudoadiabatic;  // default true
  // The undiluted CAPE (J/kg) of the same parcel as the CAPE diagnostics shown beside the ECAPE
  // lift it (liquid pseudoadiabat): the ECAPE formula takes it in place of the reference pass's
  // own CAPE, and the ECAPE is at most it. Unset or not finite: the reference pass's CAPE.
  std::optional<double> undiluted_cape_jkg;
  ParcelKind parcel_kind = ParcelKind::SurfaceBased;
  StormMotionType storm_motion_type = StormMotionType::RightMoving;
};

struct ParcelStart {
  std::size_t level = 0;
  std::optional<double> height_m;
  std::optional<double> theta_k;
  std::optional<double> q_kgkg;
};

struct ReferenceParcelStart {
  std::size_t level = 0;
  double pressure_hpa = 0.0;
  double temperature_c = 0.0;
  double dewpoint_c = 0.0;
};

struct ParcelProfile {
  std::vector<double> pressure_pa, height_m, temperature_k, qv_kgkg, qt_kgkg, buoyancy_ms2;
  void clear() noexcept;
  std::size_t size() const noexcept { return pressure_pa.size(); }
};

struct CapeCinLfcEl {
  double lfc_m = 0.0;
  std::optional<double> el_m;
  double cape_jkg = 0.0;
  double cin_jkg = 0.0;
};

// Physical constants of the parcel model (velmora_core/physics.hpp: the parcel-model set),
// and the reference epsilon that the Form A vapour pressure's mixing ratios use.
namespace constants {
using namespace velmora_core::physics::parcel_model;
inline constexpr double kEps = velmora_core::physics::parcel_model::kEpsilon;  // Rd / Rv
inline constexpr double kEpsA = velmora_core::physics::kEpsilon;               // Mw / Md (reference set)
}  // namespace constants

// Saturation vapour pressure (Pa), temperature in K.
double saturation_vapor_pressure_a(double t_k) noexcept;       // Form A (Ambaum 2020, eq. 13), liquid
double saturation_vapor_pressure_liquid(double t_k) noexcept;  // Form B, liquid
double saturation_vapor_pressure_ice(double t_k) noexcept;     // Form B, ice
double ice_fraction(double t_k) noexcept;
double ice_fraction_slope(double t_k) noexcept;
// Saturation specific humidity of a parcel with total water qt (mixed phase).
double saturation_specific_humidity(double t_k, double p_pa, double qt) noexcept;

double interp_profile_at_height(std::span<const double> height, std::span<const double> values, double z) noexcept;
double interp_pressure_to_height(std::span<const double> height, std::span<const double> pressure, double z) noexcept;

ReferenceParcelStart reference_parcel_start(std::span<const double> pressure_pa, std::span<const double> temperature_k,
                                            std::span<const double> dewpoint_k,
                                            const EcapeParcelOptions& options) noexcept;
tl::expected<ParcelStart, EcapeParcelError> parcel_start(std::span<const double> height,
                                                         std::span<const double> pressure,
                                                         std::span<const double> temperature,
                                                         std::span<const double> dewpoint, std::span<const double> q,
                                                         const EcapeParcelOptions& options) noexcept;

double saturated_adiabatic_lapse_rate(double t_k, double qt, double p_pa, double t_env, double q_env,
                                      double entrainment_rate, bool pseudoadiabatic, double prev_dqt_dz) noexcept;

// Lifts one parcel; `out` is cleared and refilled (its capacity is kept).
void parcel_profile_into(std::span<const double> height, std::span<const double> pressure,
                         std::span<const double> temperature, std::span<const double> q, const ParcelStart& start,
                         double entrainment_rate, bool pseudoadiabatic, ParcelProfile& out);
ParcelProfile parcel_profile_from(std::span<const double> height, std::span<const double> pressure,
                                  std::span<const double> temperature, std::span<const double> q,
                                  const ParcelStart& start, double entrainment_rate, bool pseudoadiabatic);

// Summary of a lifted profile; recomputes the profile's buoyancy against the column. CAPE and
// the EL count positive buoyancy only where the parcel has condensed (was saturated at the point
// below); CIN and the LFC count negative buoyancy below the least moist static energy anywhere.
CapeCinLfcEl summarize_parcel_profile(ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q);

}  // namespace plumet
