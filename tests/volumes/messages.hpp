/*
 * Fills a kelvor::Grib2Message from a Spec and a list of doubles, deriving grid spacing from the
 * corner coordinates and writing each value as its eight raw bytes.
 */
#pragma once
// In-memory GRIB2 messages for the decoder tests: a regular latitude/longitude grid and
// IEEE 64-bit packed values (data representation 5.4), so values come back exactly.
#include <bit>
#include <cstdint>
#include <vector>

#include "kelvor/message.hpp"

namespace volumes_test {

struct Spec {
  std::uint8_t discipline = 0, category = 0, number = 0, surface = 100;
  double level = 0;
  std::uint32_t nx = 3, ny = 2;
  double la1 = 50, lo1 = 250, la2 = 49, lo2 = 252;  // degrees
  std::uint8_t scan = 0;
};

inline kelvor::Grib2Message message(const Spec& s, const std::vector<double>& values) {
  kelvor::Grib2Message m;
  m.discipline = s.discipline;
  m.product.parameter_category = s.category;
  m.product.parameter_number = s.number;
  m.product.level_type = s.surface;
  m.product.level_value = s.level;
  m.grid.template_number = 0;
  m.grid.num_data_points = s.nx * s.ny;
  m.grid.nx = s.nx;
  m.grid.ny = s.ny;
  m.grid.la1 = s.la1;
  m.grid.lo1 = s.lo1;
  m.grid.la2 = s.la2;
  m.grid.lo2 = s.lo2;
  // With the defaults, dx is (252 - 250) / (3 - 1) = 1 degree; a single column gives 0 rather than
  // dividing by zero.
  m.grid.dx = s.nx > 1 ? (s.lo2 - s.lo1) / (s.nx - 1) : 0;
  // The absolute latitude difference keeps dy positive whichever way latitude runs; the defaults
  // give (50 - 49) / 1 = 1.
  m.grid.dy = s.ny > 1 ? (s.la1 > s.la2 ? s.la1 - s.la2 : s.la2 - s.la1) / (s.ny - 1) : 0;
  m.grid.scanning_mode = s.scan;
  m.data_rep.template_number = 4;
  m.data_rep.bits_per_value = 64;
  m.data_rep.num_packed_values = static_cast<std::uint32_t>(values.size());
  for (double v : values) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
    // Counting k down from 7 emits the most significant byte first, so the bytes are big-endian.
    for (int k = 7; k >= 0; --k) m.data.push_back(static_cast<std::uint8_t>(b >> (8 * k)));
  }
  return m;
}

}  // namespace volumes_test
