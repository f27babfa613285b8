/*
 * Computes ECAPE, NCAPE, CAPE, CIN, LFC and EL for a surface-based, a mixed-layer and a
 * most-unstable parcel at every grid column, in parallel. run checks every array length and the
 * storm-motion settings first. Each column is then built as a surface level followed by those
 * model levels where pressure falls and height rises. Its storm motion comes from the given
 * components or from Bunkers, and its parcels are lifted together in per-thread scratch. Results
 * go into per-kind field arrays with one failure byte per column, which are packed into masks at
 * the end. In level-list mode, one pressure per level is shared by all columns instead of a full
 * pressure volume.
 */
#include "calvane/ecape_grid.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "calvane/wind.hpp"
#include "messages.hpp"
#include "plumet/ecape_internal.hpp"
#include "plumet/parcel.hpp"
#include "trevan_math/composite.hpp"
#include "velmora_core/physics.hpp"

namespace calvane::severe::grid {
namespace {

// A dewpoint capped at the temperature; a missing dewpoint (NaN) stays missing (std::min would
// give the temperature: saturated air where the file holds no humidity).
double capped_dewpoint(double t_k, double td_k) noexcept { return td_k > t_k ? t_k : td_k; }

// Buffers reused from column to column so that each column does not reallocate; every call
// overwrites them.
struct PointScratch {
  EcapeColumn column;
  std::vector<double> p_hpa;
  plumet::detail::EcapeScratch parcel;
};

// One instance per thread, reused for every column that thread handles.
PointScratch& point_scratch() {
  thread_local PointScratch scratch;
  return scratch;
}

// Slots a column does not fill keep their default-constructed values, and put copies their failed
// flag.
struct PointTriple {
  EcapePointResult sb, ml, mu;
};

// Given components are used only when both are present. Otherwise Bunkers motion is taken from the
// column, with pressures converted from Pa to hPa into the caller's buffer. Any type but
// LeftMoving or MeanWind takes the right mover.
std::pair<double, double> resolve_storm_motion(const EcapeColumn& col, plumet::StormMotionType type,
                                               std::optional<double> su, std::optional<double> sv,
                                               std::vector<double>& p_hpa) {
  if (su && sv) return {*su, *sv};
  p_hpa.resize(col.size());
  for (std::size_t i = 0; i < col.size(); ++i) p_hpa[i] = col.pressure_pa[i] / 100.0;
  const auto m = wind::bunkers_storm_motion(p_hpa, col.u_ms, col.v_ms, col.height_m);
  switch (type) {
    case plumet::StormMotionType::LeftMoving: return m.left_mover;
    case plumet::StormMotionType::MeanWind: return m.mean_wind;
    default: return m.right_mover;
  }
}

PointTriple compute_point(const EcapeGridArgs& a, bool level_list, std::size_t c, plumet::StormMotionType type) {
  PointScratch& s = point_scratch();
  EcapeColumn& col = s.column;
  build_surface_augmented_ecape_column(a, level_list, c, col);
  PointTriple out;
  // Fewer than two kept levels: all three results keep their defaults.
  if (col.size() < 2) return out;
  const auto [cu, cv] = resolve_storm_motion(col, type, a.storm_u, a.storm_v, s.p_hpa);
  plumet::EcapeParcelOptions opt;
  // A 100 hPa (10000 Pa) mixed layer and a 0–1000 m inflow layer.
  opt.mixed_layer_depth_pa = 10000.0;
  opt.inflow_bottom_m = 0.0;
  opt.inflow_top_m = 1000.0;
  opt.storm_u_ms = cu;
  opt.storm_v_ms = cv;
  opt.entrainment_rate_per_m = a.entrainment_rate;
  opt.pseudoadiabatic = a.pseudoadiabatic;
  opt.storm_motion_type = plumet::StormMotionType::UserDefined;
  // The column is checked and its shared values (humidity, NCAPE terms, inflow wind) are
  // computed once for the three parcels; a failed check fails all three.
  const auto prepared = plumet::detail::prepare_ecape_column(col.height_m, col.pressure_pa, col.temperature_k,
                                                             col.dewpoint_k, col.u_ms, col.v_ms, s.parcel);
  if (!prepared) return out;
  // The surface-based and mixed-layer parcels, and the most-unstable one unless it starts at the
  // surface with the surface-based parcel's CAPE (it is then the surface-based parcel: the result
  // depends on the kind only through the start and the CAPE). Their ascents are taken together.
  const std::size_t plane = a.nx * a.ny;
  // The precomputed CAPE fields are optional: a span whose length is not nx*ny, e.g. an empty one,
  // gives NaN for every column.
  auto cape_of = [&](std::span<const double> cape) {
    return cape.size() == plane ? cape[c] : std::numeric_limits<double>::quiet_NaN();
  };
  const double sb_cape = cape_of(a.sb_cape), mu_cape = cape_of(a.mu_cape);
  const plumet::ParcelKind kinds[2] = {plumet::ParcelKind::SurfaceBased, plumet::ParcelKind::MixedLayer};
  const double kind_capes[2] = {sb_cape, cape_of(a.ml_cape)};
  EcapePointResult* slots[3] = {};
  plumet::ParcelStart starts[3];
  double capes[3] = {};
  std::size_t n = 0;
  EcapePointResult* own[2] = {&out.sb, &out.ml};
  for (int i = 0; i < 2; ++i) {
    opt.parcel_kind = kinds[i];
    const auto start =
        plumet::parcel_start(col.height_m, col.pressure_pa, col.temperature_k, col.dewpoint_k, s.parcel.column.q, opt);
    // A kind whose start cannot be found is left out of the batch, and its result keeps its
    // default.
    if (!start) continue;
    starts[n] = *start;
    capes[n] = kind_capes[i];
    slots[n++] = own[i];
  }
  opt.parcel_kind = plumet::ParcelKind::MostUnstable;
  const std::size_t mu_level =
      plumet::reference_parcel_start(col.pressure_pa, col.temperature_k, col.dewpoint_k, opt).level;
  // NaN never equals NaN, so two missing CAPEs are counted as the same CAPE explicitly.
  const bool same_cape = std::isnan(mu_cape) ? std::isnan(sb_cape) : mu_cape == sb_cape;
  const bool mu_is_sb = mu_level == 0 && same_cape;
  if (!mu_is_sb) {
    // The most-unstable parcel starts at its reference level, with its optional height, theta and
    // moisture left empty.
    starts[n] = plumet::ParcelStart{mu_level, {}, {}, {}};
    capes[n] = mu_cape;
    slots[n++] = &out.mu;
  }
  plumet::detail::EcapeSummary results[3];
  plumet::detail::calc_ecape_prepared_together(col.height_m, col.pressure_pa, col.temperature_k, col.u_ms, col.v_ms,
                                               opt, std::span<const plumet::ParcelStart>(starts, n), s.parcel,
                                               std::span<plumet::detail::EcapeSummary>(results, n),
                                               std::span<const double>(capes, n));
  for (std::size_t i = 0; i < n; ++i) {
    const plumet::detail::EcapeSummary& r = results[i];
    EcapePointResult& slot = *slots[i];
    slot.ecape_jkg = r.ecape_jkg;
    slot.ncape_jkg = r.ncape_jkg;
    slot.cape_jkg = r.cape_jkg;
    slot.cin_jkg = r.cin_jkg;
    // A missing LFC or EL is written as 0.
    slot.lfc_m = r.lfc_m.value_or(0.0);
    slot.el_m = r.el_m.value_or(0.0);
    slot.failed = false;
  }
  // When the surface-based start failed, this copies its default result as well.
  if (mu_is_sb) out.mu = out.sb;
  return out;
}

// The fields of one parcel kind, sized for the grid and written column by column from the
// parallel loop (each column only its own slots; the failure flags as bytes, since the bits
// of neighbouring columns share a word, and packed into the mask after the loop).
struct KindFields {
  EcapeGridFieldsWithFailureMask fields;
  std::vector<unsigned char> failed;

  // Failure bytes start at 1, so a column that is never written (nz of 0) stays failed. resize
  // fills the value fields with zeros.
  explicit KindFields(std::size_t n) : failed(n, 1) {
    for (auto* v :
         {&fields.ecape_jkg, &fields.ncape_jkg, &fields.cape_jkg, &fields.cin_jkg, &fields.lfc_m, &fields.el_m})
      v->resize(n);
  }
  void put(std::size_t c, const EcapePointResult& r) noexcept {
    fields.ecape_jkg[c] = r.ecape_jkg;
    fields.ncape_jkg[c] = r.ncape_jkg;
    fields.cape_jkg[c] = r.cape_jkg;
    fields.cin_jkg[c] = r.cin_jkg;
    fields.lfc_m[c] = r.lfc_m;
    fields.el_m[c] = r.el_m;
    failed[c] = r.failed ? 1 : 0;
  }
  // Moves the fields out, so it is called once per kind.
  EcapeGridFieldsWithFailureMask finish() {
    fields.failure_mask.assign(failed.begin(), failed.end());
    return std::move(fields);
  }
};

tl::expected<EcapeGridTriplet, std::string> run(const EcapeGridArgs& a, bool level_list) {
  using messages::ecape_grid_text;
  using messages::EcapeGridMessage;
  const std::size_t plane = a.nx * a.ny;
  // Volumes are level-major: the value for level k at column c is at k * plane + c.
  const std::size_t vol = plane * a.nz;
  if (level_list && a.pressure.size() != a.nz)
    return tl::make_unexpected(ecape_grid_text<EcapeGridMessage::PressureLevelsLength>());
  // The full pressure volume is only checked when no level list is given.
  if ((!level_list && a.pressure.size() != vol) || a.temperature_c.size() != vol || a.qvapor.size() != vol ||
      a.height_agl.size() != vol || a.u.size() != vol || a.v.size() != vol)
    return tl::make_unexpected(ecape_grid_text<EcapeGridMessage::VolumeInputsLength>());
  if (a.psfc.size() != plane || a.t2_k.size() != plane || a.q2.size() != plane || a.u10.size() != plane ||
      a.v10.size() != plane)
    return tl::make_unexpected(ecape_grid_text<EcapeGridMessage::SurfaceInputsLength>());
  // Refuses exactly one of the two components being given.
  if (a.storm_u.has_value() != a.storm_v.has_value())
    return tl::make_unexpected(ecape_grid_text<EcapeGridMessage::StormMotionPair>());
  const auto type = plumet::parse_storm_motion_type(a.storm_motion_type);
  if (!type)
    return tl::make_unexpected(ecape_grid_text<EcapeGridMessage::UnsupportedStormMotionType>(type.error().text));
  KindFields sb(plane), ml(plane), mu(plane);
  // No model levels: nothing can be lifted; every point fails (the fields' zeros stand).
  if (a.nz > 0) {
    // Each column index is written by one iteration only, so the field vectors need no locking.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plane), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t c = r.begin(); c != r.end(); ++c) {
        const PointTriple t = compute_point(a, level_list, c, *type);
        sb.put(c, t.sb);
        ml.put(c, t.ml);
        mu.put(c, t.mu);
      }
    });
  }
  return EcapeGridTriplet{sb.finish(), ml.finish(), mu.finish()};
}

}  // namespace

// The surface level is pushed first, at height 0, with the 2 m temperature and a dewpoint from the
// 2 m mixing ratio. If any of its values is non-finite, push_ecape_level drops it, the column
// stays empty, and the early return leaves compute_point with fewer than two levels.
void build_surface_augmented_ecape_column(const EcapeGridArgs& a, bool level_list, std::size_t c, EcapeColumn& col) {
  const std::size_t plane = a.nx * a.ny;
  const std::size_t nz = a.nz;
  col.clear();
  {
    const double ps = a.psfc[c], t2 = a.t2_k[c];
    push_ecape_level(col, ps, 0.0, t2, capped_dewpoint(t2, ecape_dewpoint_k(a.q2[c], ps)), a.u10[c], a.v10[c]);
  }
  if (nz == 0 || col.size() == 0) return;
  auto pressure_at = [&](std::size_t k) { return level_list ? a.pressure[k] : a.pressure[k * plane + c]; };
  bool bottom_up;
  // Level order is read from pressure first: if the first level's pressure is at least the last
  // one's, the levels run bottom-up. Otherwise the heights decide, and e.g. a last level lower
  // than the first is walked from k = nz - 1 down.
  if (pressure_at(0) >= pressure_at(nz - 1)) {
    bottom_up = true;
  } else {
    bottom_up = a.height_agl[(nz - 1) * plane + c] >= a.height_agl[c];
  }
  for (std::size_t step = 0; step < nz; ++step) {
    const std::size_t k = bottom_up ? step : nz - 1 - step;
    const std::size_t idx = k * plane + c;
    const double p = pressure_at(k);
    // Model temperatures come in Celsius and are shifted to kelvin.
    const double t = a.temperature_c[idx] + velmora_core::physics::kZeroCelsiusK;
    push_ecape_level(col, p, a.height_agl[idx], t, capped_dewpoint(t, ecape_dewpoint_k(a.qvapor[idx], p)), a.u[idx],
                     a.v[idx]);
  }
}

// Unlike run, an unparsable type here falls back to RightMoving instead of refusing.
std::pair<double, double> resolve_grid_storm_motion(const EcapeColumn& column, std::string_view storm_motion_type,
                                                    std::optional<double> storm_u, std::optional<double> storm_v) {
  const auto type = plumet::parse_storm_motion_type(storm_motion_type);
  std::vector<double> p_hpa;
  return resolve_storm_motion(column, type ? *type : plumet::StormMotionType::RightMoving, storm_u, storm_v, p_hpa);
}

void EcapeColumn::clear() noexcept {
  pressure_pa.clear();
  height_m.clear();
  temperature_k.clear();
  dewpoint_k.clear();
  u_ms.clear();
  v_ms.clear();
}

// w is a mixing ratio and p is in Pa; the helper takes hPa, and its result is shifted by
// kZeroCelsiusK to kelvin.
double ecape_dewpoint_k(double w, double p_pa) noexcept {
  return trevan_math::composite::dewpoint_from_mixing_ratio(w, p_pa / 100.0) + velmora_core::physics::kZeroCelsiusK;
}

// A level is appended only if all its values are finite and, after the first, its pressure is
// lower and its height greater than the last kept level's. For example, a model level with
// pressure above the surface pressure is dropped, so the column stays strictly monotonic.
void push_ecape_level(EcapeColumn& col, double p, double h, double t, double td, double u, double v) {
  if (!std::isfinite(p) || !std::isfinite(h) || !std::isfinite(t) || !std::isfinite(td) || !std::isfinite(u) ||
      !std::isfinite(v))
    return;
  if (col.size() > 0 && !(p < col.pressure_pa.back() && h > col.height_m.back())) return;
  col.pressure_pa.push_back(p);
  col.height_m.push_back(h);
  col.temperature_k.push_back(t);
  col.dewpoint_k.push_back(td);
  col.u_ms.push_back(u);
  col.v_ms.push_back(v);
}

tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask(const EcapeGridArgs& args) {
  return run(args, false);
}

tl::expected<EcapeGridTriplet, std::string> compute_ecape_triplet_with_failure_mask_levels(const EcapeGridArgs& args) {
  return run(args, true);
}

}  // namespace calvane::severe::grid
