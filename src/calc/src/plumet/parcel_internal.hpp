#pragma once
// Library-internal parcel helpers: the column as the ascent reads it, the ascent itself and
// its summary.
#include <span>
#include <vector>

#include "plumet/parcel.hpp"

namespace plumet::detail {

// What a parcel meets on its way up from one starting height: after each 20 m step its
// pressure, the environment's temperature, humidity, virtual temperature and the two
// reciprocals of the lapse rate there, and the environment's layer. All of it follows from the
// starting height alone (the pressure steps through the environment's temperature), so
// ascents from one height share it: the first to reach a step works it out, the others read it.
struct AscentStep {
  double p, t, q, t_ve, inv_t_ve, inv_r_t;
  std::size_t layer;
};
struct AscentTrack {
  double start_height = 0.0;
  std::size_t count = 0;          // steps worked out
  std::vector<AscentStep> steps;  // the first `count`; grown, never shrunk
};

// One column as every parcel lifted through it reads it: heights (m, rising), pressures (Pa),
// temperatures (K) and specific humidity, the slope of temperature and humidity over each
// layer, and two heights of the summary. Prepared once per column; the spans must outlive it.
struct AscentColumn {
  std::span<const double> height, pressure, temperature, q;
  std::size_t levels = 0;                // levels with a height, a temperature and a humidity
  std::vector<double> t_slope, q_slope;  // per layer, K/m and 1/m (0 for a layer of no depth)
  // The first level of least moist static energy: negative buoyancy above it is not CIN.
  double z_min = 0.0;
  // Above this height every layer of the column cools by at most kStableLapse (the
  // stratosphere of a model column): a cold parcel whose buoyancy is negative there stays so.
  double z_stable = 0.0;
  // The tracks of the ascents through this column so far (the first track_count; the rest
  // are kept for their capacity). `prepare` forgets them.
  std::vector<AscentTrack> tracks;
  std::size_t track_count = 0;
  void prepare(std::span<const double> height, std::span<const double> pressure, std::span<const double> temperature,
               std::span<const double> q);
};

// The ascent of one parcel from `start` (Peters et al. 2022; 20 m Euler steps until the
// pressure falls below the column's top). With `profile` every point is kept there; without,
// the ascent may end early, where the rest of it could no longer change the summary: above
// `z_stable` and `z_min`, colder than -40 C, cooling by at least 7 K/km (mixing aside) and
// more than 1 K (virtual) colder than the environment. The summary is that of `summarize_lifted_profile` for
// the full profile.
CapeCinLfcEl ascend(const AscentColumn& column, const ParcelStart& start, double entrainment_rate, bool pseudoadiabatic,
                    ParcelProfile* profile);

// The buoyancy (m/s2) of every point of a profile against the column, as the ascent finds it.
void profile_buoyancy(ParcelProfile& profile, const AscentColumn& column);

// Several ascents through one column without profiles, each as `ascend` gives it; their steps
// are taken in turn so that the processor overlaps them. out[i] is the summary of ascents[i].
struct Ascent {
  ParcelStart start;
  double entrainment_rate = 0.0;
};
// Ascents from one starting height share their track (see AscentTrack), within the call and
// with later calls until the column is prepared again.
void ascend_together(AscentColumn& column, std::span<const Ascent> ascents, bool pseudoadiabatic,
                     std::span<CapeCinLfcEl> out);

// summarize_parcel_profile for a profile just lifted through the same column by
// parcel_profile_into, whose buoyancy is therefore already current. From the top down: the EL
// is the highest point of positive buoyancy, the LFC the highest point of negative buoyancy
// below z_min (the first level's height when there is none), CAPE the positive buoyancy above
// the LFC and CIN all negative buoyancy below z_min, each point weighing its step's depth.
CapeCinLfcEl summarize_lifted_profile(const ParcelProfile& profile, std::span<const double> height,
                                      std::span<const double> temperature, std::span<const double> q) noexcept;

}  // namespace plumet::detail
