#pragma once
// Columns for the bridge tests: a synthetic warm, moist, veering column and the real Omaha
// sounding 14061619.OAX (SPC %RAW% text) read as a model column, its -9999 markers kept.
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora_sounding/column.hpp"

namespace bridge_test {

using velmora_sounding::bridge::SoundingColumn;

inline constexpr double kMsPerKt = 1852.0 / 3600.0;
inline constexpr double kMissing = -9999.0;

// Every 10 hPa from `p_sfc` to 100 hPa: temperature falling 7 degC/km from `t_sfc` (at least
// -60), dewpoint depression 3 degC growing 1.5 per km, wind from 150 degrees at 10 kt veering 60
// degrees and gaining 5 kt per km up to 6 km (m/s in the column).
inline SoundingColumn synthetic_column(double t_sfc = 30.0, double p_sfc = 1000.0) {
  SoundingColumn c;
  double h = 300.0, t = t_sfc;
  for (double p = p_sfc; p >= 100.0 - 1e-9; p -= 10.0) {
    if (!c.pressure_hpa.empty()) {
      const double p0 = c.pressure_hpa.back(), t0 = c.temperature_c.back();
      double dz = 287.04 * (t0 + 273.15) / 9.80665 * std::log(p0 / p);
      for (int k = 0; k < 3; ++k) {
        t = std::max(-60.0, t0 - 7.0 * dz / 1000.0);
        dz = 287.04 * ((t0 + t) / 2.0 + 273.15) / 9.80665 * std::log(p0 / p);
      }
      h += dz;
    }
    const double km = (h - 300.0) / 1000.0;
    const double dir = (150.0 + 60.0 * std::min(km, 6.0) / 6.0) * M_PI / 180.0;
    const double speed = (10.0 + 5.0 * std::min(km, 10.0)) * kMsPerKt;
    c.pressure_hpa.push_back(p);
    c.height_m_msl.push_back(h);
    c.temperature_c.push_back(t);
    c.dewpoint_c.push_back(t - 3.0 - 1.5 * km);
    c.u_ms.push_back(-speed * std::sin(dir));
    c.v_ms.push_back(-speed * std::cos(dir));
  }
  c.metadata.station_id = "SYN";
  c.metadata.valid_time = "2024-05-20 21Z";
  return c;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string oax_path() { return std::string(VELMORA_SHARED_DATA) + "/soundings/sharppy/14061619.OAX"; }

// The rows of an SPC %RAW% text as a column: winds from direction and speed (kt) to u and v
// (m/s); a missing direction or speed leaves both components as the marker.
inline SoundingColumn column_from_spc_text(const std::string& text) {
  SoundingColumn c;
  std::istringstream lines(text);
  std::string line;
  bool raw = false;
  while (std::getline(lines, line)) {
    if (line.find("%RAW%") != std::string::npos) {
      raw = true;
      continue;
    }
    if (line.find("%END%") != std::string::npos) break;
    if (!raw) continue;
    double v[6];
    std::istringstream row(line);
    char comma = 0;
    if (!(row >> v[0] >> comma >> v[1] >> comma >> v[2] >> comma >> v[3] >> comma >> v[4] >> comma >> v[5])) continue;
    c.pressure_hpa.push_back(v[0]);
    c.height_m_msl.push_back(v[1]);
    c.temperature_c.push_back(v[2]);
    c.dewpoint_c.push_back(v[3]);
    if (v[4] == kMissing || v[5] == kMissing) {
      c.u_ms.push_back(kMissing);
      c.v_ms.push_back(kMissing);
    } else {
      const double dir = v[4] * M_PI / 180.0;
      c.u_ms.push_back(-v[5] * kMsPerKt * std::sin(dir));
      c.v_ms.push_back(-v[5] * kMsPerKt * std::cos(dir));
    }
  }
  c.metadata.station_id = "OAX";
  c.metadata.valid_time = "140616/1900";
  return c;
}

}  // namespace bridge_test
