#pragma once
// One vertical sounding as parallel per-level arrays, cleaned of missing values and ordered
// from the highest pressure (the ground) upward, with its derived thermodynamic arrays.
//
// Units: pressure hPa, height m above mean sea level, temperature and dewpoint degC, wind
// direction degrees (the direction the wind comes from), wind speed and components kt,
// mixing ratio g/kg, relative humidity %. A missing value is NaN.
//
// Interpolation is linear in ln p between the nearest levels above and below that both hold
// the value asked for (a level missing that value is passed over, so one gap never blanks its
// neighbours); at a level's own pressure it answers that level's value exactly; it never
// extrapolates and answers NaN when nothing brackets.
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "sondrel/constants.hpp"
#include "sondrel/error.hpp"

namespace sondrel::profile {

// Where and when the sounding was taken; display only. Numbers NaN when not given.
struct StationInfo {
  std::string station_id;
  std::string valid_time;
  double latitude = constants::kNaN;   // degrees
  double longitude = constants::kNaN;  // degrees
  double elevation = constants::kNaN;  // m
};

struct Profile {
  std::vector<double> pres;        // hPa
  std::vector<double> hght;        // m MSL
  std::vector<double> tmpc;        // degC
  std::vector<double> dwpc;        // degC
  std::vector<double> wdir;        // degrees, from
  std::vector<double> wspd;        // kt
  std::vector<double> omeg;        // as supplied (all NaN when not supplied)
  std::vector<double> u;           // kt, eastward
  std::vector<double> v;           // kt, northward
  std::vector<double> log10_pres;  // log10 of hPa
  std::vector<double> virt_tmpc;   // degC; see `moist_dwpc` for a level without a dewpoint
  std::vector<double> theta_k;     // K
  std::vector<double> thetae_k;    // K (Bolton)
  std::vector<double> mixratio;    // g/kg
  std::vector<double> relh;        // %
  std::vector<double> wetbulb_c;   // degC
  StationInfo station;
  std::size_t sfc_index = 0;    // first level with a temperature: the surface of every parameter
  std::size_t top_index = 0;    // last level with a temperature
  std::vector<double> ln_pres;  // natural logarithm of pres, kept for the interpolations
  // The dewpoint (degC) that the moisture sums, the layer searches and the parcels read: `dwpc`,
  // and at a level without one between levels holding one, `gap_dewpoint` no higher than the
  // level's temperature; NaN elsewhere (below the first and above the last dewpoint).
  std::vector<double> moist_dwpc;

  // Builds a profile from direction and speed. `wdir` empty: no wind (`wspd` is then ignored);
  // `omeg` empty: all NaN. The input marker -9999 and non-finite values become NaN.
  static tl::expected<Profile, ProfileError> create(std::span<const double> pres, std::span<const double> hght,
                                                    std::span<const double> tmpc, std::span<const double> dwpc,
                                                    std::span<const double> wdir, std::span<const double> wspd,
                                                    std::span<const double> omeg, StationInfo station);
  // The same with the wind as components u and v (kt).
  static tl::expected<Profile, ProfileError> from_uv(std::span<const double> pres, std::span<const double> hght,
                                                     std::span<const double> tmpc, std::span<const double> dwpc,
                                                     std::span<const double> u, std::span<const double> v,
                                                     std::span<const double> omeg, StationInfo station);

  std::size_t size() const noexcept { return pres.size(); }

  // The value of a per-level array (laid out like `pres`) at pressure p (hPa).
  double interp_by_pressure(std::span<const double> values, double p) const noexcept;
  // (u, v) in kt at pressure p.
  std::pair<double, double> interp_wind(double p) const noexcept;
  // The pressure (hPa) at height h (m MSL).
  double pres_at_height(double h) const noexcept;
};

// ---- Profile-family thermodynamics (p hPa, t and td degC) ------------------------------------

// Saturation vapour pressure, hPa (Bolton 1980, eq. 10): 6.112 exp(17.67 t / (t + 243.5)).
double sat_vapor_pressure(double t) noexcept;
// Mixing ratio, g/kg: 1000 * 0.62197 es(td) / (p - es(td)); NaN unless p is finite and > 0.
double mixing_ratio(double p, double td) noexcept;
// Equivalent potential temperature, K (Bolton 1980, eqs. 15 and 43).
double thetae_bolton(double p, double t, double td) noexcept;
// Relative humidity, %: min(100, 100 es(td) / es(t)); NaN unless all finite and es(t) >= 1e-10.
double relative_humidity(double p, double t, double td) noexcept;
// Wet-bulb temperature, degC: the saturated temperature at p with the theta-e of the air,
// found by bisection to 0.005 degC.
double wetbulb(double p, double t, double td) noexcept;

// Whether a value counts as present for the parameter functions: finite and not within 1e-10
// of the missing marker.
bool is_present(double x) noexcept;
// Whether a value is usable by the composites and the table: finite and not within 1 of the
// missing marker.
bool is_usable(double x) noexcept;

// The lowest and the highest level holding a pressure, a temperature and a dewpoint (the size
// of the profile when none does).
std::size_t first_moist_level(const Profile& prof) noexcept;
std::size_t last_moist_level(const Profile& prof) noexcept;
// The dewpoint a level without one takes from its neighbours: linear in ln p between the nearest
// levels below and above it that hold one (uncapped; `Profile::moist_dwpc` caps it at the
// level's temperature); NaN when either is missing.
double gap_dewpoint(const Profile& prof, std::size_t i) noexcept;

// Wind direction (degrees, from) and speed of components u, v; (0, 0) for a calm, NaNs when
// either is NaN.
std::pair<double, double> direction_speed(double u, double v) noexcept;

}  // namespace sondrel::profile
