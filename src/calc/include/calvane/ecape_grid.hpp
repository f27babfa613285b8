#pragma once
// Gridded ECAPE for the surface-based, mixed-layer and most-unstable parcels with a
// per-point failure mask.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// Dewpoint (K) from a mixing ratio (kg/kg) at p (Pa); w and e floored at 1e-10; NaN when w or p
// is missing (NaN).
double ecape_dewpoint_k(double w_kgkg, double p_pa) noexcept;
// Appends the level unless a value is not finite or it does not rise above the last kept one.
void push_ecape_level(EcapeColumn& column, double p_pa, double h_m, double t_k, double td_k, double u, double v);

struct EcapeGridArgs;

// The column of point c: the surface entry (psfc, height 0, 2 m temperature, 2 m
// dewpoint capped at the temperature, 10 m wind), then the model levels in their
// bottom-up order, each through push_ecape_level. `level_list` says whether
// args.pressure is a list of nz levels or a volume. `column` is cleared first. A surface entry
// with a missing value leaves the column empty: the point has no parcel to lift (a missing
// dewpoint stays missing, it is not capped to the temperature).
void build_surface_augmented_ecape_column(const EcapeGridArgs& args, bool level_list, std::size_t c,
                                          EcapeColumn& column);

struct EcapeGridArgs {
  std::span<const double> pressure, temperature_c, qvapor, height_agl, u, v;
  std::span<const double> psfc, t2_k, q2, u10, v10;
  std::size_t nx = 0, ny = 0, nz = 0;
  std::string_view storm_motion_type;
  std::optional<double> entrainment_rate;
  std::optional<bool> pseudoadiabatic;
  std::optional<double> storm_u, storm_v;
  // The undiluted CAPE (J/kg) of every point for the surface-based, mixed-layer and most-unstable
  // parcels as the CAPE diagnostics compute it (plumet::EcapeParcelOptions::undiluted_cape_jkg);
  // a span not of length nx*ny (as the empty default): the reference pass's own CAPE.
  std::span<const double> sb_cape, ml_cape, mu_cape;
};

// Storm motion of a column: the given pair, else the Bunkers mover of the column
// (pressure in hPa) that the parsed type names (user-defined: the right mover).
std::pair<double, double> resolve_grid_storm_motion(const EcapeColumn& column, std::string_view storm_motion_type,
                                                    std::optional<double> storm_u, std::optional<double> storm_v);

// Messages: the exact texts of the checks, in order (level list length, volume
// lengths, surface lengths, storm pair, storm-motion name).
tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask(const EcapeGridArgs& args);
tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask_levels(const EcapeGridArgs& args);

}  // namespace calvane::severe::grid
