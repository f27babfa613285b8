#pragma once
// Composite indices of plain numbers. An argument within 1 of -9999, or not finite, counts as
// missing and gives none.
#include <optional>

namespace sondrel::params::composites {

// Significant hail parameter. mucape J/kg, mumr g/kg, lr75 degC/km, t500 degC, shr06 m/s,
// frz_lvl m above the surface.
std::optional<double> ship(double mucape, double mumr, double lr75, double t500, double shr06, double frz_lvl) noexcept;
// Modified violent-tornado parameter. mlcape J/kg, esrh m2/s2, ebwd m/s, mllcl m, mlcin J/kg,
// mlcape03 J/kg, lapse degC/km (700-500 hPa).
std::optional<double> vtp_mod(double mlcape, double esrh, double ebwd, double mllcl, double mlcin, double mlcape03,
                              double lapse) noexcept;

}  // namespace sondrel::params::composites
