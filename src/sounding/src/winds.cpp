// Winds and storm motion. Every function checks first that the sounding has a wind at all,
// then its named arguments in order; then it samples the layer.
#include "sondrel/winds.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "profile_walk.hpp"
#include "walk.hpp"

namespace sondrel::winds {
namespace {

using constants::kNaN;
using profile::Profile;

ParamError missing(const char* what) { return param_error::Missing{what}; }

// Whether any of the first min(len(u), len(v)) levels has a wind.
bool has_wind(const Profile& prof) noexcept {
  // Only levels where both arrays have an entry are checked.
  const std::size_t n = std::min(prof.u.size(), prof.v.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(prof.u[i]) && std::isfinite(prof.v[i])) return true;
  }
  return false;
}

// The name of the first invalid argument, or nullptr.
const char* invalid(std::initializer_list<std::pair<const char*, double>> args) noexcept {
  for (const auto& [name, value] : args) {
    // Arguments are checked in the order given, so the error names the first one that is not
    // present.
    if (!profile::is_present(value)) return name;
  }
  return nullptr;
}

// "dp" when the step would never advance the layer sampling, else nullptr.
const char* invalid_step(double dp) noexcept { return (!profile::is_present(dp) || dp == 0.0) ? "dp" : nullptr; }

tl::unexpected<ParamError> invalid_argument(const char* name) {
  return tl::unexpected(ParamError{param_error::Message{std::string(name) + " is missing or invalid"}});
}

// Calls f(p, u, v) at every sample pbot, pbot - |dp|, ... while p >= ptop - |dp| - 0.0001 where
// the wind is present.
template <class F>
void sample_layer(const Profile& prof, double pbot, double ptop, double dp, F&& f) noexcept {
  // The sign of dp is ignored, and the walk always moves from pbot toward lower pressure. Example:
  // pbot 1000, ptop 500 and dp -1 give a limit of 498.9999 and samples at 1000, 999, ..., 499.
  const double step = std::fabs(dp);
  const double limit = ptop - step - 0.0001;
  std::size_t level = 0;
  for (double p = pbot; p >= limit;) {
    // The previous level is passed back in on each step, since the pressure only falls along the
    // walk.
    level = profile::detail::locate(prof, p, level);
    const auto [u, v] = profile::detail::interp_wind_at(prof, p, level);
    // Samples without an interpolated wind are skipped and not counted.
    if (!std::isnan(u) && !std::isnan(v)) f(p, u, v);
    // Stops once subtracting the step no longer lowers p.
    if (!detail::step_down(p, step)) break;
  }
}

}  // namespace

tl::expected<Vector, ParamError> wind_shear(const Profile& prof, double pbot, double ptop) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  if (const char* bad = invalid({{"pbot", pbot}, {"ptop", ptop}})) return invalid_argument(bad);
  // Shear is the top wind minus the bottom wind, taken at the two bounding pressures rather than
  // sampled through the layer.
  const auto [ub, vb] = prof.interp_wind(pbot);
  const auto [ut, vt] = prof.interp_wind(ptop);
  if (std::isnan(ub) || std::isnan(vb) || std::isnan(ut) || std::isnan(vt)) return tl::unexpected(missing("wind"));
  return Vector{ut - ub, vt - vb};
}

tl::expected<Vector, ParamError> mean_wind(const Profile& prof, double pbot, double ptop, double dp, double stu,
                                           double stv) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  if (const char* bad = invalid({{"pbot", pbot}, {"ptop", ptop}})) return invalid_argument(bad);
  if (const char* bad = invalid_step(dp)) return invalid_argument(bad);
  double su = 0.0, sv = 0.0, sp = 0.0;
  // Each wind is weighted by its pressure, so the lower levels count for more.
  sample_layer(prof, pbot, ptop, dp, [&](double p, double u, double v) {
    su += p * u;
    sv += p * v;
    sp += p;
  });
  // sp stays 0 when no sample had a wind, which is reported as a missing wind instead of dividing
  // by zero.
  if (!(sp >= 1e-10)) return tl::unexpected(missing("wind"));
  // The storm motion is subtracted after averaging; a zero motion gives the ground-relative mean.
  return Vector{su / sp - stu, sv / sp - stv};
}

tl::expected<Vector, ParamError> mean_wind_npw(const Profile& prof, double pbot, double ptop, double dp, double stu,
                                               double stv) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  if (const char* bad = invalid({{"pbot", pbot}, {"ptop", ptop}})) return invalid_argument(bad);
  if (const char* bad = invalid_step(dp)) return invalid_argument(bad);
  double su = 0.0, sv = 0.0;
  std::size_t count = 0;
  sample_layer(prof, pbot, ptop, dp, [&](double, double u, double v) {
    su += u;
    sv += v;
    ++count;
  });
  if (count == 0) return tl::unexpected(missing("wind"));
  // An unweighted mean of the samples, minus the storm motion.
  return Vector{su / static_cast<double>(count) - stu, sv / static_cast<double>(count) - stv};
}

tl::expected<Helicity, ParamError> helicity(const Profile& prof, double lower, double upper, double stu, double stv,
                                            double dp, bool exact) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  if (const char* bad = invalid({{"lower", lower}, {"upper", upper}, {"stu", stu}, {"stv", stv}}))
    return invalid_argument(bad);
  // dp matters only in sampled mode; exact mode never reads it.
  if (!exact) {
    if (const char* bad = invalid_step(dp)) return invalid_argument(bad);
  }
  // A zero-depth layer has zero helicity and needs no winds.
  if (std::fabs(lower - upper) < 1e-10) return Helicity{0.0, 0.0, 0.0};
  const double hs = prof.hght[prof.sfc_index];
  // lower and upper are heights above the surface, turned into pressures for both modes.
  const double pbot = prof.pres_at_height(lower + hs);
  const double ptop = prof.pres_at_height(upper + hs);
  if (std::isnan(pbot) || std::isnan(ptop)) return tl::unexpected(missing("pressure"));

  double pos = 0.0, neg = 0.0;
  std::size_t count = 0;
  double prev_u = kNaN, prev_v = kNaN;
  auto add = [&](double u, double v) {
    // Storm-relative winds are converted from knots to m/s before the cross product.
    const double sru = (u - stu) * constants::kKnotToMs;
    const double srv = (v - stv) * constants::kKnotToMs;
    if (count > 0) {
      // Each pair of consecutive storm-relative winds adds the cross product of the previous and
      // current vectors. Positive terms go to pos, and zero or negative terms go to neg.
      const double term = sru * prev_v - prev_u * srv;
      if (term > 0.0) {
        pos += term;
      } else {
        neg += term;
      }
    }
    prev_u = sru;
    prev_v = srv;
    ++count;
  };
  // Exact mode uses the interpolated winds at both bounds plus every observed level strictly
  // between them, in index order.
  if (exact) {
    const auto [ub, vb] = prof.interp_wind(pbot);
    const auto [ut, vt] = prof.interp_wind(ptop);
    if (std::isnan(ub) || std::isnan(vb) || std::isnan(ut) || std::isnan(vt)) return tl::unexpected(missing("wind"));
    add(ub, vb);
    for (std::size_t i = 0; i < prof.size(); ++i) {
      const double p = prof.pres[i];
      if (std::isfinite(p) && pbot > p && p > ptop && std::isfinite(prof.u[i]) && std::isfinite(prof.v[i])) {
        add(prof.u[i], prof.v[i]);
      }
    }
    add(ut, vt);
  } else {
    sample_layer(prof, pbot, ptop, dp, [&](double, double u, double v) { add(u, v); });
  }
  // At least two points are needed to form a single term.
  if (count < 2) return tl::unexpected(ParamError{param_error::TooFewPoints{2, count}});
  // Holds the total, the positive part and the negative part.
  return Helicity{pos + neg, pos, neg};
}

tl::expected<double, ParamError> critical_angle(const Profile& prof, double stu, double stv) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  if (const char* bad = invalid({{"stu", stu}, {"stv", stv}})) return invalid_argument(bad);
  // The shear vector runs from the surface-level wind to the wind 500 m above it.
  const double p500 = prof.pres_at_height(prof.hght[prof.sfc_index] + 500.0);
  if (std::isnan(p500)) return tl::unexpected(missing("pressure at 500 m"));
  const auto [u5, v5] = prof.interp_wind(p500);
  const auto [us, vs] = prof.interp_wind(prof.pres[prof.sfc_index]);
  if (std::isnan(u5) || std::isnan(v5) || std::isnan(us) || std::isnan(vs)) return tl::unexpected(missing("wind"));
  const double su = u5 - us, sv = v5 - vs;
  // The second vector runs from the surface wind to the storm motion.
  const double iu = stu - us, iv = stv - vs;
  const double ms = std::sqrt(su * su + sv * sv), mi = std::sqrt(iu * iu + iv * iv);
  if (ms < 1e-10 || mi < 1e-10) {
    return tl::unexpected(ParamError{param_error::Message{"zero-length vector in critical angle calculation"}});
  }
  // Clamping keeps rounding from pushing the cosine outside the domain of acos, and the angle is
  // returned in degrees.
  const double c = std::clamp((iu * su + iv * sv) / (mi * ms), -1.0, 1.0);
  return std::acos(c) * constants::kDegPerRad;
}

tl::expected<VectorPair, ParamError> non_parcel_bunkers_motion(const Profile& prof) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  const double ps = prof.pres[prof.sfc_index];
  const double p6 = prof.pres_at_height(prof.hght[prof.sfc_index] + 6000.0);
  if (std::isnan(p6)) return tl::unexpected(missing("pressure at 6 km"));
  // The unweighted 0-6 km mean wind and the 0-6 km shear both lie between the surface pressure and
  // the 6 km pressure; an error from either passes through.
  const auto mean = mean_wind_npw(prof, ps, p6, -1.0, 0.0, 0.0);
  if (!mean) return tl::unexpected(mean.error());
  const auto shear = wind_shear(prof, ps, p6);
  if (!shear) return tl::unexpected(shear.error());
  const auto [mu, mv] = *mean;
  const auto [su, sv] = *shear;
  const double mag = std::sqrt(su * su + sv * sv);
  if (mag < 1e-10) {
    return tl::unexpected(ParamError{param_error::Message{"near-zero 0-6 km shear; Bunkers motion undefined"}});
  }
  // k scales the shear to the fixed deviation. The first pair is the mean plus the shear turned 90
  // degrees clockwise, and the second is the mean plus it turned counter-clockwise. Example: a
  // shear of (20, 0) and a mean of (10, 10) give (10, 10 - D) and (10, 10 + D), with D the
  // deviation.
  const double k = constants::kBunkersDeviationKt / mag;
  return VectorPair{mu + k * sv, mv - k * su, mu - k * sv, mv + k * su};
}

tl::expected<VectorPair, ParamError> corfidi_mcs_motion(const Profile& prof) {
  if (!has_wind(prof)) return tl::unexpected(missing("wind"));
  const double ps = prof.pres[prof.sfc_index];
  // The cloud-layer mean runs from 850 hPa, or from the surface when its pressure is lower, up to
  // 300 hPa.
  const auto cloud = mean_wind_npw(prof, std::fmin(ps, 850.0), 300.0, -1.0, 0.0, 0.0);
  if (!cloud) return tl::unexpected(cloud.error());
  const double p15 = prof.pres_at_height(prof.hght[prof.sfc_index] + 1500.0);
  if (std::isnan(p15)) return tl::unexpected(missing("pressure at 1.5 km"));
  // The low-level mean runs from the surface to 1.5 km above it.
  const auto jet = mean_wind_npw(prof, ps, p15, -1.0, 0.0, 0.0);
  if (!jet) return tl::unexpected(jet.error());
  const double upu = cloud->first - jet->first, upv = cloud->second - jet->second;
  // The first pair is the upshear motion, the cloud-layer mean minus the low-level mean. The
  // second pair, the downshear motion, adds the cloud-layer mean to it.
  return VectorPair{upu, upv, upu + cloud->first, upv + cloud->second};
}

}  // namespace sondrel::winds
