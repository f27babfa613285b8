/*
 * Builds GRIB2 byte messages for decoder tests. Callers append sections 3 to 7 in order, and each
 * is written with a 4-octet big-endian length and its section number. finish() then wraps them in
 * a 16-octet section 0, an optional section 1 holding the reference time, and the "7777" trailer.
 * simple_packing keeps the packed bits in data_, so it must run before the no-argument
 * data_section(). The octet helpers take octet numbers of the whole section, so octet 6 is body
 * index 0.
 */
#pragma once
// Hand-made GRIB2 messages for decoder tests: sections are appended in order and the
// message is closed with section 0's length and "7777".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kelvor/message.hpp"

namespace kelvor_test {

class MessageBuilder {
 public:
  kelvor::DateTime reference{2024, 5, 17, 12, 0, 0};
  bool skip_section1 = false;
  std::uint8_t discipline = 0;

  // A section with the given number; `body` is everything after the 5-octet header.
  void section(std::uint8_t number, const std::vector<std::uint8_t>& body) {
    // The length counts the 5-octet header (4 length octets plus the number) as well as the body.
    put32(sections_, static_cast<std::uint32_t>(body.size() + 5));
    sections_.push_back(number);
    sections_.insert(sections_.end(), body.begin(), body.end());
  }

  // Template 3.0 with angles in degrees (micro-degree units) and the resolution-and-component
  // flags (flag table 3.3).
  void grid_latlon(std::uint32_t nx, std::uint32_t ny, double la1, double lo1, double la2, double lo2,
                   std::uint8_t scan, std::uint8_t flags = 0) {
    // The body covers octets 6 to 72 of a 72-octet section, so octet 72, the scanning mode, lands
    // at body index 66.
    std::vector<std::uint8_t> b(72 - 5, 0);
    set32(b, 7, nx * ny);
    set16(b, 13, 0);
    set8(b, 15, 6);
    set32(b, 31, nx);
    set32(b, 35, ny);
    set32(b, 43, 0xFFFFFFFFu);
    set32(b, 47, sm(la1));
    set32(b, 51, sm(lo1));
    set8(b, 55, flags);
    set32(b, 56, sm(la2));
    set32(b, 60, sm(lo2));
    // The increment is the span divided by the gaps in micro-degrees: lo1 0, lo2 1, nx 2 gives
    // 1000000. A single column writes 0.
    set32(b, 64, static_cast<std::uint32_t>(std::llround(nx > 1 ? std::fabs(lo2 - lo1) / (nx - 1) * 1e6 : 0)));
    set32(b, 68, static_cast<std::uint32_t>(std::llround(ny > 1 ? std::fabs(la2 - la1) / (ny - 1) * 1e6 : 0)));
    set8(b, 72, scan);
    section(3, b);
  }

  // Template 4.x header (octets 10-28) plus `extra` octets from octet 35 on.
  void product(std::uint16_t tmpl, std::uint8_t category, std::uint8_t number, std::uint8_t level_type,
               std::uint8_t factor, std::uint32_t value, const std::vector<std::uint8_t>& extra = {},
               std::uint8_t time_unit = 1, std::uint32_t forecast_time = 0) {
    std::vector<std::uint8_t> b(34 - 5, 0);
    set16(b, 8, tmpl);
    set8(b, 10, category);
    set8(b, 11, number);
    set8(b, 18, time_unit);
    set32(b, 19, forecast_time);
    set8(b, 23, level_type);
    set8(b, 24, factor);
    set32(b, 25, value);
    set8(b, 29, 255);
    b.insert(b.end(), extra.begin(), extra.end());
    section(4, b);
  }

  // Template 5.0 simple packing of integers values - min with E = D = 0.
  void simple_packing(const std::vector<double>& values, unsigned bits) {
    // The reference value is the minimum of the values, or 0 when there are none.
    double ref = values.empty() ? 0 : values[0];
    for (double v : values) ref = std::min(ref, v);
    std::vector<std::uint8_t> b(21 - 5, 0);
    set32(b, 6, static_cast<std::uint32_t>(values.size()));
    set16(b, 10, 0);
    // The reference is stored as the bit pattern of a 32-bit IEEE float in octets 12 to 15. memcpy
    // moves the bits without converting them.
    float r = static_cast<float>(ref);
    std::uint32_t rb;
    std::memcpy(&rb, &r, 4);
    set32(b, 12, rb);
    set8(b, 20, static_cast<std::uint8_t>(bits));
    section(5, b);
    // The packed octets wait here until data_section() appends them as section 7.
    data_ = pack(values, ref, bits);
  }

  void bitmap_bits(const std::vector<int>& bits) {
    std::vector<std::uint8_t> b(1, 0);
    // Octet 6 is the bitmap indicator (0), followed by one bit per point, first point in the high
    // bit, padded to whole octets: 10 bits take 2 octets.
    b.resize(1 + (bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) b[1 + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    section(6, b);
  }
  void bitmap_indicator(std::uint8_t indicator) { section(6, {indicator}); }
  void data_section() { section(7, data_); }
  void data_section(const std::vector<std::uint8_t>& bytes) { section(7, bytes); }

  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> out = {'G', 'R', 'I', 'B', 0, 0, discipline, 2};
    std::vector<std::uint8_t> s1;
    if (!skip_section1) {
      std::vector<std::uint8_t> b(21 - 5, 0);
      set16(b, 13, reference.year);
      set8(b, 15, reference.month);
      set8(b, 16, reference.day);
      set8(b, 17, reference.hour);
      set8(b, 18, reference.minute);
      set8(b, 19, reference.second);
      put32(s1, 21);
      s1.push_back(1);
      s1.insert(s1.end(), b.begin(), b.end());
    }
    // The total adds 16 octets for section 0 and 4 for "7777". It is written as an 8-octet
    // big-endian length.
    const std::uint64_t total = 16 + s1.size() + sections_.size() + 4;
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
    out.insert(out.end(), s1.begin(), s1.end());
    out.insert(out.end(), sections_.begin(), sections_.end());
    out.insert(out.end(), {'7', '7', '7', '7'});
    return out;
  }

  std::vector<std::uint8_t> simple_latlon_message(const std::vector<double>& values, std::uint32_t nx,
                                                  std::uint32_t ny) {
    // This fixed grid runs from 50N 0E to 49N 1E with scan 0. The product is template 4.0 with
    // level type 1, packed at 8 bits.
    grid_latlon(nx, ny, 50, 0, 49, 1, 0);
    product(0, 0, 0, 1, 0, 0);
    simple_packing(values, 8);
    data_section();
    return finish();
  }

  static std::vector<std::uint8_t> pack(const std::vector<double>& values, double ref, unsigned bits) {
    std::vector<std::uint8_t> out((values.size() * bits + 7) / 8, 0);
    std::size_t pos = 0;
    for (double v : values) {
      // Each value is stored as round(v - ref) in `bits` bits, high bit first, continuing across
      // octet boundaries. Values {3, 5} at 8 bits give octets 0x00 and 0x02.
      const auto x = static_cast<std::uint64_t>(std::llround(v - ref));
      for (unsigned b = 0; b < bits; ++b, ++pos)
        if ((x >> (bits - 1 - b)) & 1) out[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
    }
    return out;
  }

  // Octet helpers on a section body (octet numbers of the whole section, body from octet 6).
  static void set8(std::vector<std::uint8_t>& b, std::size_t octet, std::uint8_t v) { b[octet - 6] = v; }
  static void set16(std::vector<std::uint8_t>& b, std::size_t octet, std::uint16_t v) {
    b[octet - 6] = static_cast<std::uint8_t>(v >> 8);
    b[octet - 5] = static_cast<std::uint8_t>(v);
  }
  static void set32(std::vector<std::uint8_t>& b, std::size_t octet, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[octet - 6 + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  // Sign-and-magnitude micro-degrees.
  static std::uint32_t sm(double deg) {
    const auto mag = static_cast<std::uint32_t>(std::llround(std::fabs(deg) * 1e6));
    // The sign goes in the top bit, so -90 becomes 90000000 with 0x80000000 set.
    return deg < 0 ? (mag | 0x80000000u) : mag;
  }

 private:
  // Appends v in big-endian order, unlike set32, which overwrites octets already in place.
  static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> sections_;
  std::vector<std::uint8_t> data_;
};

}  // namespace kelvor_test
