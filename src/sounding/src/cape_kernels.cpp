// Parcel-family kernels. The polynomial coefficients are the fits' own; the t^7 coefficient
// of the vapour-pressure polynomial is -1.789232e-15 as the fit has it.
#include <cmath>

#include "kernels_internal.hpp"
#include "sondrel/constants.hpp"
#include "sondrel/params/cape_kernels.hpp"

namespace sondrel::params::cape {
namespace {
using constants::kZeroCelsiusK;
}  // namespace

// Computes 6.1078 divided by the eighth power of a degree-9 polynomial in t, built by squaring
// three times. At t = 0 the polynomial is 0.99999683, so the result is just above 6.1078.
double sat_vapor_pressure(double t) noexcept {
  const double pol =
      0.99999683 +
      t * (-0.009082695 +
           t * (7.8736169e-5 +
                t * (-6.111796e-7 +
                     t * (4.388418e-9 + t * (-2.988388e-11 +
                                             t * (2.1874425e-13 +
                                                  t * (-1.789232e-15 + t * (1.1112018e-17 + t * -3.0994571e-20))))))));
  const double pol2 = pol * pol;
  const double pol4 = pol2 * pol2;
  return 6.1078 / (pol4 * pol4);
}

double mixing_ratio(double p, double t) noexcept {
  // x and f form a correction factor applied to the saturation pressure at t. The result is
  // kEpsilonGPerKg * e / (p - e).
  const double x = 0.02 * (t - 12.5 + 7500.0 / p);
  const double f = 1.0 + 4.5e-6 * p + 0.0014 * x * x;
  const double e = f * sat_vapor_pressure(t);
  return constants::kEpsilonGPerKg * e / (p - e);
}

double virtual_temp(double p, double t, double td) noexcept {
  const double r = 0.001 * mixing_ratio(p, td);
  // A mixing ratio that is negative or not finite leaves t as it is. Otherwise the correction is
  // applied in kelvin.
  if (!std::isfinite(r) || r < 0.0) return t;
  return (1.0 + r / constants::kEpsilon) * (t + kZeroCelsiusK) / (1.0 + r) - kZeroCelsiusK;
}

double lcl_temp(double t, double td) noexcept {
  // s is the dewpoint depression. When t equals td, s is 0 and the result is t itself.
  const double s = t - td;
  return t - s * (1.2185 + 0.001278 * t + s * (-0.00219 + 1.173e-5 * s - 5.2e-6 * t));
}

double theta(double p, double t) noexcept {
  return (t + kZeroCelsiusK) * std::pow(1000.0 / p, constants::kPoisson) - kZeroCelsiusK;
}

double dry_adiabat_pres(double theta_c, double t) noexcept {
  return 1000.0 / std::pow((theta_c + kZeroCelsiusK) / (t + kZeroCelsiusK), constants::kInversePoisson);
}

double temp_at_mixing_ratio(double w, double p) noexcept {
  // The temperature is fitted against log10(w p / (kEpsilonInverseFitGPerKg + w)).
  const double x = std::log10(w * p / (constants::kEpsilonInverseFitGPerKg + w));
  const double c = std::pow(10.0, 0.0915 * x) - 1.2035;
  const double tk = std::pow(10.0, 0.0498646455 * x + 2.4082965) - 7.07475 + 38.9114 * c * c;
  return tk - kZeroCelsiusK;
}

double wobus(double t) noexcept {
  const double x = t - 20.0;
  // The cold and warm branches use separate polynomial fits, split at t = 20.
  if (x <= 0.0) {
    const double pol =
        1.0 + x * (-0.0088416605 + x * (0.00014714143 + x * (-9.671989e-7 + x * (-3.2607217e-8 + x * -3.8598073e-10))));
    const double pol2 = pol * pol;
    return 15.13 / (pol2 * pol2);
  }
  const double pol =
      1.0 + x * (0.0036182989 +
                 x * (-1.3603273e-5 +
                      x * (4.9618922e-7 +
                           x * (-6.1059365e-9 + x * (3.9401551e-11 + x * (-1.2588129e-13 + x * 1.668828e-16))))));
  const double pol2 = pol * pol;
  return 29.93 / (pol2 * pol2) + 0.96 * x - 14.8;
}

double wetlift_from_label(double thm, double p2, double down) noexcept {
  // At p2 within 0.001 of 1000, the label itself is the answer. `down` must be (p2 /
  // 1000)^kPoisson, so t1 starts on the dry adiabat through thm at p2.
  if (std::fabs(p2 - 1000.0) <= 0.001) return thm;
  const double pi = down;
  double t1 = (thm + kZeroCelsiusK) * pi - kZeroCelsiusK;
  double e1 = wobus(t1) - wobus(thm);
  double rate = 1.0;
  // Secant search on t. Each pass corrects by rate * e2 and stops once that correction is at most
  // 0.1 or after 100 passes. If e2 equals e1 the next rate is not finite, and t1 minus the last
  // correction is returned.
  for (int pass = 1;; ++pass) {
    const double t2 = t1 - e1 * rate;
    const double th2 = (t2 + kZeroCelsiusK) / pi - kZeroCelsiusK;
    const double e2 = th2 + wobus(t2) - wobus(th2) - thm;
    const double next = (t2 - t1) / (e2 - e1);
    const double eor = rate * e2;
    if (!std::isfinite(next)) return t1 - eor;
    if (std::fabs(eor) <= 0.1 || pass == 100) return t2 - eor;
    rate = next;
    t1 = t2;
    e1 = e2;
  }
}

double wetlift_with(double up, double t, double p2, double down) noexcept {
  // `up` must be (1000 / p)^kPoisson, making tha the potential temperature at the start.
  const double tha = (t + kZeroCelsiusK) * up - kZeroCelsiusK;
  return wetlift_from_label(tha - wobus(tha) + wobus(t), p2, down);
}

double theta_ln(double t, double ln_p) noexcept {
  // The static log is computed once. The function matches theta but takes ln p instead of p.
  static const double ln_1000 = std::log(1000.0);
  return (t + kZeroCelsiusK) * std::exp(constants::kPoisson * (ln_1000 - ln_p)) - kZeroCelsiusK;
}

double moist_label(double t, double td, double ln_p) noexcept {
  // Same label as wetlift_with builds, but wobus is evaluated at the LCL temperature of (t, td).
  const double th = theta_ln(t, ln_p);
  return th - wobus(th) + wobus(lcl_temp(t, td));
}

double temp_at_mixing_ratio_ln(double log_w, double ln_p) noexcept {
  constexpr double kLn10 = 2.302585092994046;
  // log_w stands for log10(w / (kEpsilonInverseFitGPerKg + w)). Adding ln_p / ln 10 gives the same
  // x as temp_at_mixing_ratio.
  const double x = log_w + ln_p / kLn10;
  const double c = std::exp(kLn10 * 0.0915 * x) - 1.2035;
  const double tk = std::exp(kLn10 * (0.0498646455 * x + 2.4082965)) - 7.07475 + 38.9114 * c * c;
  return tk - kZeroCelsiusK;
}

namespace {
// (100 / 1000)^0.28571426: the power of the lifts to 100 hPa.
double down_to_100() noexcept {
  static const double down = std::pow(100.0 / 1000.0, constants::kPoisson);
  return down;
}
}  // namespace

double thetae_from_label(double thm) noexcept {
  // Lifts the label to 100 hPa, then scales that kelvin temperature by kDescent100To1000.
  return (wetlift_from_label(thm, 100.0, down_to_100()) + kZeroCelsiusK) * constants::kDescent100To1000 - kZeroCelsiusK;
}

double wetlift(double p, double t, double p2) noexcept {
  // Both powers are recomputed on every call. light_lift calls wetlift_with directly with the
  // profile's stored pow_up and pow_down instead.
  return wetlift_with(std::pow(1000.0 / p, constants::kPoisson), t, p2, std::pow(p2 / 1000.0, constants::kPoisson));
}

}  // namespace sondrel::params::cape
