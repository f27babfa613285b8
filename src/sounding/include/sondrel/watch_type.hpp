#pragma once
// The kinds of weather watch a sounding's parameters support, as codes strongest first; the
// list always ends with code 8 (no watch). A fixed tree of thresholds: a tornado tree (codes
// 0-2), a severe tree (3-4) and three single tests (5-7).
#include <cstdint>
#include <string>
#include <vector>

#include "sondrel/constants.hpp"

namespace sondrel::watch_type {

enum class WatchCode : std::uint8_t {
  TorStrong = 0,
  Tor = 1,
  TorMarginal = 2,
  Severe = 3,
  SevereMarginal = 4,
  Code5 = 5,
  Blizzard = 6,
  Heat = 7,
  NoWatch = 8,
};

struct WatchInputs {
  std::string precip_type;               // searched for "Snow"
  double stp_cin = 0.0;                  // effective-layer STP with CIN
  double stp_fixed = 0.0;                // fixed-layer STP
  double tor_speed = constants::kNaN;    // a speed tested against 15
  double srh_0_1km = 0.0;                // m2/s2
  double tor_srh_b = 0.0;                // m2/s2
  double shear_0_8km = 0.0;              // kt
  double lapse_0_3km = 0.0;              // degC/km
  double sb_lcl_hght = constants::kNaN;  // m
  double ml_lcl_hght = constants::kNaN;  // m
  double ml_cin = constants::kNaN;       // J/kg
  double mu_cin = constants::kNaN;       // J/kg
  double eff_base = constants::kNaN;     // the tornado codes need exactly 0
  double scp = 0.0;                      // supercell composite
  double ship = 0.0;                     // significant hail parameter
  double svr_index_a = 0.0;              // tested against 30000
  double svr_index_b = 0.0;              // tested against 0.6
  double svr_index_c = 0.0;              // tested against 0.5
  double dcape = 0.0;                    // J/kg
  double precip_water = 0.0;             // not read
  double tor_pair_a = 0.0;               // mean of the pair tested against 60
  double tor_pair_b = 0.0;
  double code5_value = 0.0;           // tested against 25
  double sfc_tmpc = constants::kNaN;  // degC
  double sfc_dwpc = constants::kNaN;  // degC
  double sfc_pres = constants::kNaN;  // hPa, not read
  double sfc_wspd = constants::kNaN;  // kt
  std::uint8_t code5_level = 0;       // tested against 2
};

// Heat index (degF) of surface air at t and td (degC): the temperature itself below 40 degF,
// the simple form while it stays below 80 degF, else the NWS regression with its adjustments.
double heat_index_f(double t, double td) noexcept;

// The codes that hold, in increasing order, ending with 8.
std::vector<std::uint8_t> possible_watch(const WatchInputs& inputs);

}  // namespace sondrel::watch_type
