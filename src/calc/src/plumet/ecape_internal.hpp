#pragma once
// Scratch-based form of calc_ecape_parcel for the grid driver: the profiles and the
// humidity column live in caller-owned buffers that keep their capacity.
#include "plumet/ecape.hpp"
#include "plumet/parcel_internal.hpp"

namespace plumet::detail {

// Values of one column that every parcel lifted through it shares; filled by
// `prepare_ecape_column`, the NCAPE terms on first use.
struct EcapeColumnValues {
  std::vector<double> q;                // specific humidity from the dewpoint
  std::vector<double> zr;               // heights above the first level
  std::vector<double> ncape_integrand;  // -g / (cp T) (hbar - h*) per level
  bool ncape_ready = false;
  // The inflow storm-relative wind of the last storm motion asked for.
  bool inflow_ready = false;
  double inflow_u = 0.0, inflow_v = 0.0, inflow_wind = 0.0;
};

struct EcapeScratch {
  EcapeColumnValues column;
  AscentColumn ascent;  // the column as the ascents read it (with column.q)
  ParcelProfile reference, entraining;
};

struct EcapeSummary {
  std::optional<double> lfc_m, el_m;
  double ecape_jkg = 0.0, ncape_jkg = 0.0, cape_jkg = 0.0, cin_jkg = 0.0;
  double storm_u_ms = 0.0, storm_v_ms = 0.0;
  bool has_profile = false;  // false for the no-CAPE result (empty profile)
};

// Checks the column (the errors of `calc_ecape_parcel` that do not depend on the parcel)
// and fills scratch.column for it.
tl::expected<void, EcapeParcelError> prepare_ecape_column(std::span<const double> height,
                                                          std::span<const double> pressure,
                                                          std::span<const double> temperature,
                                                          std::span<const double> dewpoint, std::span<const double> u,
                                                          std::span<const double> v, EcapeScratch& scratch);

// The parcel starting at `start` through the column last prepared in `scratch`. With
// `keep_profile` the entraining parcel's profile is left in scratch.entraining (the reference
// profile is never kept); without, the ascents keep only their summaries.
EcapeSummary calc_ecape_prepared(std::span<const double> height, std::span<const double> pressure,
                                 std::span<const double> temperature, std::span<const double> u,
                                 std::span<const double> v, const EcapeParcelOptions& options, const ParcelStart& start,
                                 EcapeScratch& scratch, bool keep_profile = false);

// calc_ecape_prepared for up to four parcels through the same column (the options but for the
// parcel kind the same), their reference ascents and then their entraining ascents taken
// together (ascend_together): out[i] is calc_ecape_prepared of starts[i], to the last bit, with
// undiluted_cape[i] (when there is one) as the options' undiluted_cape_jkg.
void calc_ecape_prepared_together(std::span<const double> height, std::span<const double> pressure,
                                  std::span<const double> temperature, std::span<const double> u,
                                  std::span<const double> v, const EcapeParcelOptions& options,
                                  std::span<const ParcelStart> starts, EcapeScratch& scratch,
                                  std::span<EcapeSummary> out, std::span<const double> undiluted_cape = {});

// prepare_ecape_column, the parcel's start, then calc_ecape_prepared.
tl::expected<EcapeSummary, EcapeParcelError> calc_ecape_parcel_scratch(
    std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
    std::span<const double> dewpoint, std::span<const double> u, std::span<const double> v,
    const EcapeParcelOptions& options, EcapeScratch& scratch, bool keep_profile = false);

}  // namespace plumet::detail
