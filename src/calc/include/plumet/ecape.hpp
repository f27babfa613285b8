#pragma once
// Entraining CAPE (ECAPE) and NCAPE of one parcel (Peters et al. 2023, J. Atmos.
// Sci. 80, "An analytic formula for entraining CAPE in mid-latitude storm
// environments", eqs. 52-55).
#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "plumet/parcel.hpp"

namespace plumet {

struct EcapeParcelResult {
  std::optional<double> lfc_m;
  std::optional<double> el_m;
  ParcelProfile profile;
  double ecape_jkg = 0.0;
  double ncape_jkg = 0.0;
  double cape_jkg = 0.0;
  double cin_jkg = 0.0;
  double storm_u_ms = 0.0;
  double storm_v_ms = 0.0;
};

struct EcapeNcapeValues {
  double ecape_jkg = 0.0;
  double ncape_jkg = 0.0;
  double storm_u_ms = 0.0;
  double storm_v_ms = 0.0;
  double inflow_storm_relative_wind_ms = 0.0;
};

// psi of eq. 52 for an equilibrium level at `el_m` (m).
double ecape_psi(double el_m) noexcept;
// Eq. 55: ECAPE from CAPE, NCAPE, the inflow storm-relative wind and psi; a negative
// or undefined result is 0.
double analytic_ecape(double cape_jkg, double ncape_jkg, double sr_wind_ms, double psi) noexcept;

double inflow_layer_weighted_average_height(std::span<const double> pressure, std::span<const double> height_above,
                                            std::span<const double> field, double bottom, double depth);

EcapeNcapeValues calc_ecape_ncape_from_reference(std::span<const double> height, std::span<const double> pressure,
                                                 std::span<const double> temperature, std::span<const double> q,
                                                 std::span<const double> u, std::span<const double> v,
                                                 const EcapeParcelOptions& options, const CapeCinLfcEl& summary);

// Validates the column, lifts an undiluted reference parcel and an entraining parcel.
// NCAPE is that of the undiluted reference pass; CAPE is the options' undiluted_cape_jkg when
// given (the CAPE shown beside the ECAPE), else the reference pass's; ECAPE is eq. 55 on that
// CAPE with the reference pass's NCAPE and EL, at most the CAPE (entrainment only dilutes).
// LFC, EL, CIN and the profile come from the entraining pass.
tl::expected<EcapeParcelResult, EcapeParcelError> calc_ecape_parcel(
    std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
    std::span<const double> dewpoint, std::span<const double> u, std::span<const double> v,
    const EcapeParcelOptions& options);

}  // namespace plumet
