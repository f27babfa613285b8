// The column-to-profile bridge: profile, parameter set, ECAPE parcels and the finished image.
#include "velmora_sounding/bridge.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sondrel/render/full_sounding.hpp"
#include "velmora_sounding/overlay.hpp"
#include "velmora_sounding/units.hpp"

namespace velmora_sounding::bridge {
namespace {

// The parcel options both runs share.
plumet::EcapeParcelOptions common_options(velmora_core::ParcelKind kind) noexcept {
  // Both runs use a 10000 Pa (100 hPa) mixed layer, a 0 to 1000 m inflow layer, pseudoadiabatic
  // ascent and the right-moving storm motion, so the entraining and undiluted results differ only
  // in entrainment.
  plumet::EcapeParcelOptions options;
  options.mixed_layer_depth_pa = 10000.0;
  options.inflow_bottom_m = 0.0;
  options.inflow_top_m = 1000.0;
  options.pseudoadiabatic = true;
  options.parcel_kind = kind;
  options.storm_motion_type = plumet::StormMotionType::RightMoving;
  return options;
}

// Passes the inputs in the function's argument order, with height before pressure.
tl::expected<plumet::EcapeParcelResult, plumet::EcapeParcelError> run_parcel(const EcapeParcelFunction& run,
                                                                             const EcapeProfileInputs& in,
                                                                             const plumet::EcapeParcelOptions& opts) {
  return run(in.height_m, in.pressure_pa, in.temperature_k, in.dewpoint_k, in.u_ms, in.v_ms, opts);
}

// The minimum number of usable levels the parcel library is called with.
constexpr std::size_t kMinimumEcapeLevels = 3;

}  // namespace

const EcapeParcelFunction& library_ecape_parcel() {
  // Built once, on the first call, as a function-local static, so the returned reference stays
  // valid for callers that keep it.
  static const EcapeParcelFunction run = [](std::span<const double> height_m, std::span<const double> pressure_pa,
                                            std::span<const double> temperature_k, std::span<const double> dewpoint_k,
                                            std::span<const double> u_ms, std::span<const double> v_ms,
                                            const plumet::EcapeParcelOptions& options) {
    return plumet::calc_ecape_parcel(height_m, pressure_pa, temperature_k, dewpoint_k, u_ms, v_ms, options);
  };
  return run;
}

plumet::EcapeParcelOptions entraining_options(velmora_core::ParcelKind kind) noexcept {
  return common_options(kind);  // entrainment rate unset: the library derives it
}

plumet::EcapeParcelOptions undiluted_options(velmora_core::ParcelKind kind) noexcept {
  plumet::EcapeParcelOptions options = common_options(kind);
  // A zero entrainment rate gives the undiluted parcel, whose CAPE, CIN, LFC and EL the summary
  // reads.
  options.entrainment_rate_per_m = 0.0;
  return options;
}

EcapeProfileInputs ecape_profile_inputs(const sondrel::profile::Profile& profile) {
  EcapeProfileInputs in;
  // Each profile level is converted to SI units: 850 hPa becomes 85000 Pa, 20 degC becomes 293.15
  // K, and 20 kt becomes about 10.29 m/s.
  const std::size_t n = profile.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double p = profile.pres[i] * units::kPaPerHpa;
    const double z = profile.hght[i];
    const double t = profile.tmpc[i] + units::kZeroCelsiusK;
    // A level without a dewpoint between levels holding one takes their moisture, as the
    // analysis does.
    const double td = profile.moist_dwpc[i] + units::kZeroCelsiusK;
    const double u = profile.u[i] * units::kMsPerKnot;
    const double v = profile.v[i] * units::kMsPerKnot;
    const bool positive = std::isfinite(p) && p > 0.0 && std::isfinite(t) && t > 0.0 && std::isfinite(td) && td > 0.0;
    // A level is dropped when its pressure, temperature or dewpoint is not finite or not positive,
    // or when its height or either wind is not finite.
    if (!positive || !std::isfinite(z) || !std::isfinite(u) || !std::isfinite(v)) continue;
    // A level no higher than the last kept one (a repeated level) would fail the library's
    // order check and cost all three parcels.
    if (!in.height_m.empty() && !(z > in.height_m.back() && p < in.pressure_pa.back())) continue;
    in.pressure_pa.push_back(p);
    in.height_m.push_back(z);
    in.temperature_k.push_back(t);
    in.dewpoint_k.push_back(td);
    in.u_ms.push_back(u);
    in.v_ms.push_back(v);
  }
  // The first kept level defines the surface that the LFC and EL heights are measured from.
  if (!in.height_m.empty()) in.surface_height_m = in.height_m.front();
  return in;
}

double positive_buoyancy_to_depth(const plumet::EcapeParcelResult& result, double depth_m) noexcept {
  const auto& h = result.profile.height_m;
  const auto& b = result.profile.buoyancy_ms2;
  // With fewer than two samples, or mismatched arrays, a parcel reporting exactly zero CAPE gets
  // 0, and any other parcel gets NaN.
  if (h.size() < 2 || h.size() != b.size()) return result.cape_jkg == 0.0 ? 0.0 : kNaN;
  // Integrates positive buoyancy (m/s2 times m, so J/kg) by trapezoids, from the parcel's first
  // height up to depth_m above it.
  const double top = h[0] + depth_m;
  double sum = 0.0;
  for (std::size_t i = 1; i < h.size(); ++i) {
    const double h0 = h[i - 1], h1 = h[i], b0 = b[i - 1], b1 = b[i];
    if (!std::isfinite(h0) || !std::isfinite(h1) || !std::isfinite(b0) || !std::isfinite(b1)) continue;
    // Skips segments that start at or above the top, or that do not rise.
    if (!(h0 < top) || !(h0 < h1)) continue;
    const double dz = std::min(top, h1) - h0;
    if (!(dz > 0.0)) continue;
    // For a segment cut by the top, hi is the buoyancy interpolated at the top. With h0 2500, h1
    // 3500 and top 3000, dz is 500 and f is 0.5.
    const double f = std::clamp(dz / (h1 - h0), 0.0, 1.0);
    const double lo = b0;
    const double hi = b0 + (b1 - b0) * f;
    if (lo <= 0.0 && hi <= 0.0) continue;
    if (lo >= 0.0 && hi >= 0.0) {
      sum += dz * (lo + hi) * 0.5;
    } else if (lo < 0.0) {  // rising through zero: the triangle above the crossing
      // Only the positive triangle is counted. With lo -1, hi 1 and dz 100, g is 0.5 and the
      // segment adds 1 x 0.5 x 100 x 0.5 = 25.
      const double g = std::clamp(-lo / (hi - lo), 0.0, 1.0);
      sum += hi * 0.5 * dz * (1.0 - g);
    } else {  // falling through zero: the triangle below the crossing
      const double g = std::clamp(lo / (lo - hi), 0.0, 1.0);
      sum += lo * 0.5 * dz * g;
    }
  }
  return sum;
}

EcapeParcelSummary verified_ecape_parcel(const EcapeProfileInputs& inputs, velmora_core::ParcelKind kind,
                                         const EcapeParcelFunction& run, double shown_cape_jkg) {
  plumet::EcapeParcelOptions entraining_run = entraining_options(kind);
  // Passes the table's CAPE only when it is finite; otherwise the option stays unset.
  if (std::isfinite(shown_cape_jkg)) entraining_run.undiluted_cape_jkg = shown_cape_jkg;
  const auto entraining = run_parcel(run, inputs, entraining_run);
  const auto undiluted = run_parcel(run, inputs, undiluted_options(kind));
  // If either run fails, the parcel gets a default summary, not a partial one.
  if (!entraining || !undiluted) return {};
  // An absent LFC or EL height becomes NaN.
  const auto agl = [&](const std::optional<double>& z) { return z ? *z - inputs.surface_height_m : kNaN; };
  EcapeParcelSummary s;
  s.ecape = entraining->ecape_jkg;
  s.ncape = entraining->ncape_jkg;
  s.cape = undiluted->cape_jkg;
  s.cin = undiluted->cin_jkg;
  s.cape_0_3km = positive_buoyancy_to_depth(*undiluted, 3000.0);
  s.cape_0_6km = positive_buoyancy_to_depth(*undiluted, 6000.0);
  s.lfc_agl_m = agl(undiluted->lfc_m);
  s.el_agl_m = agl(undiluted->el_m);
  return s;
}

tl::expected<NativeSounding, SoundingBridgeError> NativeSounding::from_column(const SoundingColumn& column,
                                                                              const EcapeParcelFunction& run) {
  auto profile = column.to_sondrel_profile();
  // Any error from the column's checks or from profile building is returned as is.
  if (!profile) return tl::unexpected(std::move(profile.error()));
  NativeSounding out;
  out.params = sondrel::render::compositor::compute_all_params(*profile);
  const EcapeProfileInputs inputs = ecape_profile_inputs(*profile);
  // With fewer than 3 usable levels, the three ECAPE summaries keep their defaults.
  if (inputs.height_m.size() >= kMinimumEcapeLevels) {
    // Each parcel's ECAPE is given against the CAPE its table row shows.
    const double shown_cape[3] = {out.params.sb_parcel.cape, out.params.ml_parcel.cape, out.params.mu_parcel.cape};
    for (std::size_t i = 0; i < kEcapeParcelKinds.size(); ++i)
      out.ecape[i] = verified_ecape_parcel(inputs, kEcapeParcelKinds[i], run, shown_cape[i]);
  }
  // The profile is moved only after the parameters and ECAPE inputs have been computed from it.
  out.profile = std::move(*profile);
  out.metadata = column.metadata;
  return out;
}

tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> NativeSounding::render_full_png(
    const OverlayFunction* overlay) const {
  velmora_render::Canvas canvas = sondrel::render::compositor::compose_full_sounding(profile, params);
  // A supplied overlay is drawn instead of the built-in one. If it fails, its error is returned
  // and no PNG is encoded.
  if (overlay != nullptr) {
    if (auto drawn = (*overlay)(canvas); !drawn) return tl::unexpected(std::move(drawn.error()));
  } else {
    native_table::draw_overlay(canvas, profile, params, ecape, metadata);
  }
  return native_table::encode_png(canvas);
}

}  // namespace velmora_sounding::bridge
