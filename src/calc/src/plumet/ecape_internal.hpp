#pragma once
// Scratch-based form of calc_ecape_parcel for the grid driver: the profiles and the
// humidity column live in caller-owned buffers that keep their capacity.
#include "plumet/ecape.hpp"

namespace plumet::detail {

struct EcapeScratch {
  std::vector<double> q;
  ParcelProfile reference, entraining;
};

struct EcapeSummary {
  std::optional<double> lfc_m, el_m;
  double ecape_jkg = 0.0, ncape_jkg = 0.0, cape_jkg = 0.0, cin_jkg = 0.0;
  double storm_u_ms = 0.0, storm_v_ms = 0.0;
  bool has_profile = false;  // false for the no-CAPE result (empty profile)
};

tl::expected<EcapeSummary, EcapeParcelError> calc_ecape_parcel_scratch(
    std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
    std::span<const double> dewpoint, std::span<const double> u, std::span<const double> v,
    const EcapeParcelOptions& options, EcapeScratch& scratch);

}  // namespace plumet::detail
