#pragma once
// Lifted parcels: the parcel profile, the choice of a parcel's start, the full lift
// (`parcelx`), the light CAPE/CIN lift (`cape`), downdraft CAPE and the effective inflow layer.
//
// Units: pressure hPa, height m MSL unless named above the surface, temperature degC, energy
// J/kg. Missing values are NaN. Every walk in pressure (1 hPa and 5 hPa steps) also ends when a
// step no longer lowers its pressure, so no input makes a call run without end.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "sondrel/constants.hpp"
#include "sondrel/params/cape_kernels.hpp"
#include "sondrel/profile.hpp"

namespace sondrel::params::cape {

// The parcel routines' own compact profile. Built from a sounding profile, so its arrays
// have equal lengths and its surface index is a valid index.
struct Profile {
  std::vector<double> pres;       // hPa, highest first
  std::vector<double> hght;       // m MSL
  std::vector<double> tmpc;       // degC
  std::vector<double> dwpc;       // degC
  std::vector<double> virt_tmpc;  // degC (parcel-family virtual temperature; NaN without T or Td)
  std::vector<double> thetae_c;   // degC: theta-e by lifting to 100 hPa and descending dry to 1000 hPa
  std::vector<double> wetbulb_c;  // degC
  std::size_t sfc_index = 0;      // the sounding's surface level
  std::size_t top_index = 0;      // the last level with a virtual temperature (else the last index)
  // Per-level tables computed once from pres: ln p, (1000 / p)^0.28571426 and
  // (p / 1000)^0.28571426 (the powers of the potential temperature).
  std::vector<double> ln_pres;
  std::vector<double> pow_up;
  std::vector<double> pow_down;

  // From copies of the sounding's pres, hght, tmpc and dwpc and its surface index.
  static Profile from_profile(const sondrel::profile::Profile& prof);

  std::size_t size() const noexcept { return pres.size(); }
};

// How a parcel's start is chosen (tags 0 to 4 in this order).
struct Surface {};
struct SurfaceMoistLayer {
  double depth = 0.0;  // hPa
};
struct MostUnstable {
  double depth = 0.0;  // hPa
};
struct MixedLayer {
  double depth = 0.0;  // hPa
};
struct Custom {
  double pres = constants::kNaN;  // hPa
  double tmpc = constants::kNaN;  // degC
  double dwpc = constants::kNaN;  // degC
};
using ParcelKind = std::variant<Surface, SurfaceMoistLayer, MostUnstable, MixedLayer, Custom>;

struct ParcelDefinition {
  ParcelKind kind;
  double pres = constants::kNaN;  // hPa
  double tmpc = constants::kNaN;  // degC
  double dwpc = constants::kNaN;  // degC
};

// One lifted parcel. Heights named hght are above the surface level except the four
// temperature-level heights, which are MSL.
struct ParcelResult {
  std::vector<double> trace_pres;  // the start, the LCL, then every moist-ascent level
  std::vector<double> trace_vtmp;  // parcel virtual temperature at each trace point
  double pres = constants::kNaN;
  double tmpc = constants::kNaN;
  double dwpc = constants::kNaN;
  double cape = constants::kNaN;
  double cin = constants::kNaN;
  double lcl_pres = constants::kNaN;
  double lcl_hght = constants::kNaN;
  double lfc_pres = constants::kNaN;
  double lfc_hght = constants::kNaN;
  double el_pres = constants::kNaN;
  double el_hght = constants::kNaN;
  double mpl_pres = constants::kNaN;
  double mpl_hght = constants::kNaN;
  double cape_to_0c = constants::kNaN;
  double cape_0_3km = constants::kNaN;
  double cape_0_6km = constants::kNaN;
  double li_500 = constants::kNaN;
  double li_300 = constants::kNaN;
  double min_li = constants::kNaN;
  double min_li_pres = constants::kNaN;
  double cap_strength = constants::kNaN;
  double cap_strength_pres = constants::kNaN;
  double min_buoyancy = constants::kNaN;
  double min_buoyancy_pres = constants::kNaN;
  double pres_0c = constants::kNaN;
  double pres_m10c = constants::kNaN;
  double pres_m20c = constants::kNaN;
  double pres_m30c = constants::kNaN;
  double hght_0c = constants::kNaN;
  double hght_m10c = constants::kNaN;
  double hght_m20c = constants::kNaN;
  double hght_m30c = constants::kNaN;
  double cape_to_m10c = constants::kNaN;
  double cape_to_m20c = constants::kNaN;
  double cape_to_m30c = constants::kNaN;
};

struct DcapeResult {
  std::vector<double> trace_tmpc;  // downdraft parcel temperature, lowest point first
  std::vector<double> trace_pres;  // the last point is the downdraft's start
  double dcape = 0.0;              // J/kg, positive for a parcel colder than its environment
};

// ---- Interpolation over the parcel profile --------------------------------------------------

// `values` (laid out like pres) at p, linear in ln p between the nearest levels above and
// below that hold both a pressure and a value; NaN outside [pres[n-1], pres[0]].
double log_p_interp(const Profile& prof, std::span<const double> values, double p) noexcept;
// The pressure at height h (m MSL), between the nearest levels that hold both a height and a
// pressure with the height rising through h; NaN when none bracket it.
double pres_from_hght(const Profile& prof, double h) noexcept;
// Pressure of the first crossing of temperature x, scanning from the first level over the
// levels that hold a temperature.
double temp_lvl(const Profile& prof, double x) noexcept;

// ---- Parcels --------------------------------------------------------------------------------

// The pressure in [ptop, pbot] (1 hPa samples) whose parcel has the warmest moist adiabat.
double most_unstable_level(const Profile& prof, double pbot, double ptop) noexcept;
ParcelDefinition define_parcel(const Profile& prof, const ParcelKind& kind) noexcept;

// The full lift. Absent pbot: the surface pressure; absent ptop: the last level's pressure.
ParcelResult parcelx(const Profile& prof, const ParcelDefinition& parcel, std::optional<double> pbot = std::nullopt,
                     std::optional<double> ptop = std::nullopt);
// CAPE and CIN only (start values, cape and cin filled; traces empty).
ParcelResult cape(const Profile& prof, const ParcelDefinition& parcel, std::optional<double> pbot = std::nullopt,
                  std::optional<double> ptop = std::nullopt) noexcept;
// Downdraft CAPE of the air with the lowest mean theta-e within 400 hPa of the surface.
DcapeResult dcape(const Profile& prof);
// (bottom, top) pressure of the effective inflow layer, NaN when not found. `mu_result` is the
// most-unstable parcel when the caller holds it; ecape and ecinh the thresholds (J/kg).
std::pair<double, double> effective_inflow_layer(const Profile& prof, const ParcelResult* mu_result, double ecape,
                                                 double ecinh) noexcept;

}  // namespace sondrel::params::cape
