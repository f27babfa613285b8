#pragma once
// Gridded ECAPE triplet (surface-based, mixed-layer, most-unstable) with failure masks.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"

namespace velmora_calc::ecape {

struct EcapeGridOptions {
  std::optional<double> entrainment_rate_per_m;
  std::optional<std::pair<double, double>> storm_motion;  // (u, v) m/s
  std::string storm_motion_type = "right_moving";
  std::optional<bool> pseudoadiabatic;
};

struct EcapeFieldsWithFailureMask {
  Grid ecape_jkg;  // ECAPE of the undiluted parcel, at most its CAPE
  Grid ncape_jkg;
  Grid cape_jkg;  // undiluted CAPE as the CAPE diagnostics compute it (liquid pseudoadiabat)
  Grid cin_jkg;   // CIN of the entraining parcel
  Grid lfc_m;     // entraining parcel; 0 where absent
  Grid el_m;
  std::vector<bool> failure_mask;
};

struct EcapeTripletFieldsWithFailureMask {
  EcapeFieldsWithFailureMask sb, ml, mu;
  std::size_t total_failure_count() const noexcept;
};

tl::expected<EcapeTripletFieldsWithFailureMask, CalcError> compute_ecape_triplet_with_failure_mask_from_parts(
    std::size_t nx, std::size_t ny, const ThermoVolumeInputs& volume, const SurfaceInputs& surface,
    const EcapeGridOptions& options);

}  // namespace velmora_calc::ecape
