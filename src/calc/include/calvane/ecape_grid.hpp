#pragma once
// Gridded ECAPE for the surface-based, mixed-layer and most-unstable parcels with a
// per-point failure mask.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace calvane::severe::grid {

struct EcapeColumn {
  std::vector<double> pressure_pa, height_m, temperature_k, dewpoint_k, u_ms, v_ms;
  void clear() noexcept;
  std::size_t size() const noexcept { return pressure_pa.size(); }
};

struct EcapePointResult {
  double ecape_jkg = 0.0, ncape_jkg = 0.0, cape_jkg = 0.0, cin_jkg = 0.0, lfc_m = 0.0, el_m = 0.0;
  bool failed = true;
};

struct EcapeGridFieldsWithFailureMask {
  std::vector<double> ecape_jkg, ncape_jkg, cape_jkg, cin_jkg, lfc_m, el_m;
  std::vector<bool> failure_mask;
};

struct EcapeGridTriplet {
  EcapeGridFieldsWithFailureMask sb, ml, mu;
};

// Dewpoint (K) from a mixing ratio (kg/kg) at p (Pa); w and e floored at 1e-10.
double ecape_dewpoint_k(double w_kgkg, double p_pa) noexcept;
// Appends the level unless a value is not finite or it does not rise above the last kept one.
void push_ecape_level(EcapeColumn& column, double p_pa, double h_m, double t_k, double td_k, double u, double v);

struct EcapeGridArgs {
  std::span<const double> pressure, temperature_c, qvapor, height_agl, u, v;
  std::span<const double> psfc, t2_k, q2, u10, v10;
  std::size_t nx = 0, ny = 0, nz = 0;
  std::string_view storm_motion_type;
  std::optional<double> entrainment_rate;
  std::optional<bool> pseudoadiabatic;
  std::optional<double> storm_u, storm_v;
};

tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask(const EcapeGridArgs& args);
tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask_levels(const EcapeGridArgs& args);

}  // namespace calvane::severe::grid
