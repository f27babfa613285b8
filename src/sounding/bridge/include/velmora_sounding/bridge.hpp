#pragma once
// The column-to-profile bridge: a checked column becomes a sondrel profile, its parameter set
// and three entraining-CAPE (ECAPE) parcel summaries, and then the finished sounding image.
//
// ECAPE comes from plumet::calc_ecape_parcel (Peters et al. 2023), run twice per parcel on the
// profile's usable levels in SI units: once entraining (the library derives the rate) for ECAPE
// and NCAPE, given the parcel's CAPE as the table shows it, once undiluted (rate 0) for CAPE,
// CIN, the 0-3 and 0-6 km buoyancy integrals, LFC and EL. Heights in the summary are metres
// above the first usable level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "plumet/ecape.hpp"
#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_sounding/column.hpp"
#include "velmora_sounding/error.hpp"

namespace velmora_sounding::bridge {

using sondrel::constants::kNaN;

// One ECAPE parcel; NaN where unavailable (all eight when the summary cannot be computed).
struct EcapeParcelSummary {
  double ecape = kNaN;       // J/kg, entraining run
  double ncape = kNaN;       // J/kg, entraining run
  double cape = kNaN;        // J/kg, undiluted run
  double cin = kNaN;         // J/kg, undiluted run
  double cape_0_3km = kNaN;  // J/kg, positive buoyancy over the lowest 3000 m of the undiluted path
  double cape_0_6km = kNaN;  // J/kg, the same over 6000 m
  double lfc_agl_m = kNaN;   // m above surface_height_m, undiluted run
  double el_agl_m = kNaN;    // m above surface_height_m, undiluted run
};

// The order of the three summaries: surface-based, mixed-layer, most-unstable.
inline constexpr std::array<velmora_core::ParcelKind, 3> kEcapeParcelKinds = {velmora_core::ParcelKind::SurfaceBased,
                                                                              velmora_core::ParcelKind::MixedLayer,
                                                                              velmora_core::ParcelKind::MostUnstable};
using EcapeSummaries = std::array<EcapeParcelSummary, 3>;

// The profile's usable levels in SI units, ground first, heights rising and pressures falling.
struct EcapeProfileInputs {
  std::vector<double> pressure_pa;
  std::vector<double> height_m;  // m above mean sea level
  std::vector<double> temperature_k;
  std::vector<double> dewpoint_k;
  std::vector<double> u_ms;
  std::vector<double> v_ms;
  double surface_height_m = kNaN;  // the first kept height: the base of every AGL height
};

// The parcel library's entry, as the bridge calls it (tests count or replace the calls).
using EcapeParcelFunction = std::function<tl::expected<plumet::EcapeParcelResult, plumet::EcapeParcelError>(
    std::span<const double> height_m, std::span<const double> pressure_pa, std::span<const double> temperature_k,
    std::span<const double> dewpoint_k, std::span<const double> u_ms, std::span<const double> v_ms,
    const plumet::EcapeParcelOptions& options)>;

// The default: plumet::calc_ecape_parcel.
const EcapeParcelFunction& library_ecape_parcel();

// The two option records of one parcel: the entraining run (rate left to the library) and the
// undiluted run (rate 0); inflow layer 0-1000 m, 100 hPa mixed layer, pseudo-adiabatic ascent,
// Bunkers right-mover storm motion.
plumet::EcapeParcelOptions entraining_options(velmora_core::ParcelKind kind) noexcept;
plumet::EcapeParcelOptions undiluted_options(velmora_core::ParcelKind kind) noexcept;

// The usable levels of the profile (step 3 of from_column): a level is kept when its pressure,
// temperature and dewpoint are finite and above zero (Pa, K), its height and wind finite, and it
// lies strictly above the last kept level (height higher and pressure lower), so a repeated
// level cannot fail the library's order check.
EcapeProfileInputs ecape_profile_inputs(const sondrel::profile::Profile& profile);

// Both runs of one parcel; eight NaN when either run fails. A finite `shown_cape_jkg` is the
// parcel's CAPE as the sounding's table shows it: the entraining run takes it as the undiluted
// CAPE of the ECAPE formula (plumet::EcapeParcelOptions::undiluted_cape_jkg), so that the ECAPE
// is at most that CAPE; NaN leaves the library's own undiluted CAPE.
EcapeParcelSummary verified_ecape_parcel(const EcapeProfileInputs& inputs, velmora_core::ParcelKind kind,
                                         const EcapeParcelFunction& run = library_ecape_parcel(),
                                         double shown_cape_jkg = kNaN);

// Positive buoyancy of a parcel path integrated over height from its first point up to `depth`
// m above it (J/kg), layer by layer with linear buoyancy and only the positive part of a layer
// that crosses zero. Fewer than two path points (or arrays of different lengths): 0 when the
// result's CAPE is exactly 0, else NaN.
double positive_buoyancy_to_depth(const plumet::EcapeParcelResult& result, double depth_m) noexcept;

// Replaces the overlay in render_full_png (tests make it fail).
using OverlayFunction = std::function<tl::expected<void, SoundingBridgeError>(velmora_render::Canvas& canvas)>;

struct NativeSounding {
  sondrel::profile::Profile profile;
  sondrel::render::compositor::ComputedParams params;
  SoundingMetadata metadata;
  EcapeSummaries ecape;  // surface-based, mixed-layer, most-unstable

  // Checks the column, builds the profile, the parameter set and the three ECAPE summaries
  // (all NaN, without calling the library, when fewer than 3 levels are usable).
  static tl::expected<NativeSounding, SoundingBridgeError> from_column(
      const SoundingColumn& column, const EcapeParcelFunction& run = library_ecape_parcel());

  // The finished 2400 x 1800 PNG: the sondrel composition with the overlay's title, panels and
  // table. A failed overlay or encoding is the Image error; no half-finished image is returned.
  tl::expected<std::vector<std::uint8_t>, SoundingBridgeError> render_full_png(
      const OverlayFunction* overlay = nullptr) const;
};

}  // namespace velmora_sounding::bridge
