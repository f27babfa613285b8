// Composite indices: the significant hail parameter and a modified violent-tornado parameter.
#include "sondrel/params/composites.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "sondrel/profile.hpp"

namespace sondrel::params::composites {
namespace {

// Gives true only when every value passes profile::is_usable, so one unusable input makes the
// caller return nullopt.
bool all_usable(std::initializer_list<double> values) noexcept {
  return std::all_of(values.begin(), values.end(), profile::is_usable);
}

}  // namespace

// The inputs are clamped first: mixing ratio to 11–13.6, shear to 7–27, and the 500 hPa
// temperature to at most -5.5. Because t and -s are both negative, the product is positive. For
// example, mucape 2000, mumr 12, lr75 7, t500 -10 and shr06 20 give 2000·12·7·10·20/42e6 = 0.8.
std::optional<double> ship(double mucape, double mumr, double lr75, double t500, double shr06,
                           double frz_lvl) noexcept {
  if (!all_usable({mucape, mumr, lr75, t500, shr06, frz_lvl})) return std::nullopt;
  const double mr = std::clamp(mumr, 11.0, 13.6);
  const double s = std::clamp(shr06, 7.0, 27.0);
  const double t = std::min(t500, -5.5);
  double v = mucape * mr * lr75 * t * (-s) / 42000000.0;
  // Each low input scales the result down linearly. For example, mucape 650 halves v, and the
  // three cuts multiply together.
  if (mucape < 1300.0) v = v * mucape / 1300.0;
  if (lr75 < 5.8) v = v * lr75 / 5.8;
  if (frz_lvl < 2400.0) v = v * frz_lvl / 2400.0;
  return v;
}

// Each term is piecewise. Shear is 0 at or below 20, ebwd/30 between, and 1.5 from 45. The product
// is not clamped, so a negative esrh gives a negative value.
std::optional<double> vtp_mod(double mlcape, double esrh, double ebwd, double mllcl, double mlcin, double mlcape03,
                              double lapse) noexcept {
  if (!all_usable({mlcape, esrh, ebwd, mllcl, mlcin, mlcape03, lapse})) return std::nullopt;
  const double shear = ebwd <= 20.0 ? 0.0 : ebwd >= 45.0 ? 1.5 : ebwd / 30.0;
  const double lcl = mllcl >= 1750.0 ? 0.0 : mllcl <= 750.0 ? 1.0 : (1750.0 - mllcl) / 750.0;
  const double cin = mlcin <= -200.0 ? 0.0 : mlcin >= -50.0 ? 1.0 : (mlcin + 200.0) / 150.0;
  const double cape03 = mlcape03 >= 100.0 ? 2.0 : mlcape03 / 50.0;
  const double lr = lapse <= 4.5 ? 0.0 : lapse >= 8.5 ? 2.0 : (lapse - 4.5) * 0.5;
  return (mlcape / 1700.0) * (esrh / 250.0) * shear * lcl * cin * cape03 * lr;
}

}  // namespace sondrel::params::composites
