// The watch-type tree.
#include "sondrel/watch_type.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sondrel/profile.hpp"

namespace sondrel::watch_type {
namespace {

std::uint8_t code(WatchCode c) { return static_cast<std::uint8_t>(c); }

// The tornado tree: the first rule that fires, if any.
std::optional<WatchCode> tornado(const WatchInputs& in) {
  // a and b are the two STP inputs and j is MLCIN. The rules are tried in order, and the first one
  // that matches returns.
  const double a = in.stp_cin, b = in.stp_fixed, j = in.ml_cin;
  // Every tornado rule requires eff_base to equal exactly 0, so any other value gives no tornado
  // code.
  const bool s0 = in.eff_base == 0.0;
  const double pair = (in.tor_pair_a + in.tor_pair_b) * 0.5;
  if (a >= 3.0) {
    if (b >= 3.0 && in.tor_speed >= 15.0 && in.srh_0_1km >= 200.0 && in.tor_srh_b >= 200.0 && in.lapse_0_3km >= 5.0 &&
        in.shear_0_8km > 45.0 && j > -50.0 && in.sb_lcl_hght < 1000.0 && in.ml_lcl_hght < 1200.0 && s0) {
      return WatchCode::TorStrong;
    }
    // With STP-CIN of 3 or more, an MLCIN above -125 gives Tor whenever the strong test above
    // fails.
    if (j > -125.0 && s0) return WatchCode::Tor;
  }
  if (a < 3.0 && b >= 4.0 && j > -125.0 && s0) return WatchCode::Tor;
  if ((a >= 1.0 || b >= 1.0) && (in.tor_speed >= 15.0 || in.shear_0_8km >= 40.0) && j > -50.0 && s0) {
    return WatchCode::Tor;
  }
  // This is the same as a >= 1 or b >= 1. It is reached with a >= 3 only when MLCIN is -125 or
  // lower; for example, a 3 and j -140 give TorMarginal two lines down.
  if (a >= 1.0 || (a < 1.0 && b >= 1.0)) {
    if (pair >= 60.0 && in.lapse_0_3km >= 5.0 && j > -50.0 && s0) return WatchCode::Tor;
    if (j > -150.0 && s0) return WatchCode::TorMarginal;
  }
  if (((a >= 0.5 && in.srh_0_1km >= 150.0) || (b >= 0.5 && in.tor_srh_b >= 150.0)) && j > -50.0 && s0) {
    return WatchCode::TorMarginal;
  }
  return std::nullopt;
}

// The severe tree: the first rule that fires, if any.
std::optional<WatchCode> severe(const WatchInputs& in) {
  const double k = in.mu_cin;
  // Every severe rule is gated on MUCIN: the three Severe rules need at least -50 and the marginal
  // rule needs -75.
  if ((in.stp_cin >= 1.0 || in.stp_fixed >= 1.0 || in.scp >= 4.0) && k >= -50.0) return WatchCode::Severe;
  if (in.scp >= 2.0 && (in.ship >= 1.0 || in.dcape >= 750.0) && k >= -50.0) return WatchCode::Severe;
  if (in.svr_index_a >= 30000.0 && in.svr_index_b >= 0.6 && k >= -50.0) return WatchCode::Severe;
  if (k >= -75.0 && (in.scp >= 0.5 || in.svr_index_c >= 0.5 || in.ship >= 0.5)) return WatchCode::SevereMarginal;
  return std::nullopt;
}

}  // namespace

double heat_index_f(double t_c, double td_c) noexcept {
  const double t = t_c * 9.0 / 5.0 + 32.0;
  // Below 40 degF the temperature is returned unchanged, in Fahrenheit.
  if (t < 40.0) return t;
  // Relative humidity is the ratio of the saturation vapour pressures at the dewpoint and at the
  // temperature, capped at 100.
  const double rh = std::min(100.0, 100.0 * profile::sat_vapor_pressure(td_c) / profile::sat_vapor_pressure(t_c));
  const double simple = 0.5 * (t + 61.0 + (t - 68.0) * 1.2 + 0.094 * rh);
  // The simple estimate stands while its mean with the temperature stays below 80 degF; otherwise
  // the full regression applies.
  if ((t + simple) / 2.0 < 80.0) return simple;
  double hi = -42.379 + 2.04901523 * t + 10.14333127 * rh - 0.22475541 * t * rh - 0.00683783 * t * t -
              0.05481717 * rh * rh + 0.00122874 * t * t * rh + 0.00085282 * t * rh * rh - 1.99e-6 * t * t * rh * rh;
  // Hot, very dry air lowers the regression value, and warm, very humid air raises it.
  if (80.0 < t && t < 112.0 && rh < 13.0) {
    hi -= (13.0 - rh) / 4.0 * std::sqrt((17.0 - std::fabs(t - 95.0)) / 17.0);
  } else if (80.0 < t && t < 87.0 && rh > 85.0) {
    hi += ((rh - 85.0) / 10.0) * ((87.0 - t) / 5.0);
  }
  return hi;
}

std::vector<std::uint8_t> possible_watch(const WatchInputs& in) {
  std::vector<std::uint8_t> out;
  // Codes are appended in a fixed order (tornado, severe, code 5, blizzard, heat), and NoWatch
  // always comes last, so the result is never empty.
  if (const auto c = tornado(in)) out.push_back(code(*c));
  if (const auto c = severe(in)) out.push_back(code(*c));
  if (in.code5_level >= 2 && in.code5_value < 25.0) out.push_back(code(WatchCode::Code5));
  // The surface wind is converted to mph, and the precipitation text must contain "Snow" with that
  // capitalisation.
  if (in.sfc_wspd * constants::kKnotToMph > 35.0 && in.sfc_tmpc <= 0.0 &&
      in.precip_type.find("Snow") != std::string::npos) {
    out.push_back(code(WatchCode::Blizzard));
  }
  if (heat_index_f(in.sfc_tmpc, in.sfc_dwpc) > 105.0) out.push_back(code(WatchCode::Heat));
  out.push_back(code(WatchCode::NoWatch));
  return out;
}

}  // namespace sondrel::watch_type
