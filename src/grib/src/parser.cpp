// GRIB2 edition 2 scanner and section/template parsers.
//
// A buffer may hold several messages with junk between them. Each message is read
// section by section; a field is emitted when the next section 3 or 4 starts and at the
// end of the message, carrying the grid in effect when its own section 4 was read.
#include <cmath>
#include <cstring>

#include "kelvor/message.hpp"
#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"

namespace kelvor {
namespace {

using Bytes = std::span<const std::uint8_t>;
using detail::parse_error;
using detail::ParseMessage;

// Shared error for the checked readers. It names the reader that failed, the offset and the span
// length.
tl::unexpected<GribError> out_of_range(const char* reader, std::size_t offset, std::size_t len) {
  return parse_error<ParseMessage::ReaderOutOfRange>(reader, offset, len);
}

}  // namespace

// An offset equal to the size is already out of range.
tl::expected<std::uint8_t, GribError> read_u8(Bytes s, std::size_t offset) {
  if (offset >= s.size()) return out_of_range("read_u8", offset, s.size());
  return s[offset];
}

tl::expected<std::uint16_t, GribError> read_u16(Bytes s, std::size_t offset) {
  // Testing `offset > size` first keeps `size - offset` from wrapping. An offset equal to the size
  // passes that test but then fails the two-octet check.
  if (offset > s.size() || s.size() - offset < 2) return out_of_range("read_u16", offset, s.size());
  // Big-endian, as all GRIB integers are: octets 0x01 0x02 give 258.
  return static_cast<std::uint16_t>((s[offset] << 8) | s[offset + 1]);
}

tl::expected<std::uint32_t, GribError> read_u32(Bytes s, std::size_t offset) {
  if (offset > s.size() || s.size() - offset < 4) return out_of_range("read_u32", offset, s.size());
  return (std::uint32_t{s[offset]} << 24) | (std::uint32_t{s[offset + 1]} << 16) | (std::uint32_t{s[offset + 2]} << 8) |
         std::uint32_t{s[offset + 3]};
}

// Same bound check, then eight octets shifted in, most significant first.
tl::expected<std::uint64_t, GribError> read_u64(Bytes s, std::size_t offset) {
  if (offset > s.size() || s.size() - offset < 8) return out_of_range("read_u64", offset, s.size());
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | s[offset + i];
  return v;
}

// GRIB stores signed integers as sign and magnitude, not two's complement: 0x80000005 reads as -5,
// and 0x80000000 reads as 0.
tl::expected<std::int32_t, GribError> read_signed_u32(Bytes s, std::size_t offset) {
  auto raw = read_u32(s, offset);
  if (!raw) return tl::unexpected(raw.error());
  const auto mag = static_cast<std::int32_t>(*raw & 0x7FFFFFFFu);
  return (*raw & 0x80000000u) ? -mag : mag;
}

// The factor octet is itself sign and magnitude, and the result is value / 10^factor. Factor 2
// with value 12345 gives 123.45. Factor 0x81, which is -1, with value 5 gives 50.
double scaled_value(std::uint8_t factor, std::uint32_t value) noexcept {
  const double v = static_cast<double>(value);
  if (factor == 0xFF) return v;  // missing scale factor: the value stands as it is
  const int magnitude = factor & 0x7F;
  if (factor & 0x80) return v * std::pow(10.0, magnitude);
  return v / std::pow(10.0, magnitude);
}

namespace {

// Unchecked helpers for octets already known to lie inside the section (1-based octets).
std::uint8_t o8(Bytes s, std::size_t octet) { return s[octet - 1]; }
// Performs no bounds check; callers must first confirm that octet and octet + 1 lie inside the
// section.
std::uint16_t o16(Bytes s, std::size_t octet) { return static_cast<std::uint16_t>((s[octet - 1] << 8) | s[octet]); }
// Dereferences the expected without testing it, so it is only correct when octets octet..octet+3
// are known to be present.
std::uint32_t o32(Bytes s, std::size_t octet) { return *read_u32(s, octet - 1); }
// Same precondition as o32: all four octets must be in range.
double signed32(Bytes s, std::size_t octet) { return static_cast<double>(*read_signed_u32(s, octet - 1)); }
// Decodes a 16-bit sign-and-magnitude value, as used for the binary and decimal scale factors:
// 0x8003 gives -3.
std::int16_t signed16(Bytes s, std::size_t octet) {
  const std::uint16_t raw = o16(s, octet);
  const auto mag = static_cast<std::int16_t>(raw & 0x7FFF);
  return (raw & 0x8000) ? static_cast<std::int16_t>(-mag) : mag;
}

// Whether the section reaches octet `last` (1-based).
bool holds(Bytes s, std::size_t last) { return s.size() >= last; }

// The big-endian integer is assembled first, then its bits are copied into a float. memcpy avoids
// the aliasing problems of a pointer cast.
float ieee32(Bytes s, std::size_t octet) {
  const std::uint32_t bits = o32(s, octet);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Month is range-checked before it indexes kDays. The Gregorian leap rule makes 1900 a 28-day
// February and 2000 a 29-day one.
bool valid_date(unsigned year, unsigned month, unsigned day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned limit = kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) limit = 29;
  return day <= limit;
}

// Date and time from 7 octets starting at the 1-based octet k (year in two octets).
tl::expected<DateTime, GribError> read_date_time(Bytes s, std::size_t k) {
  // The caller must ensure octets k..k+6 exist, since o16 and o8 are unchecked. Section 1 checks n
  // >= 19 for k = 13, and the statistical fields check k + 6.
  DateTime t;
  t.year = o16(s, k);
  t.month = o8(s, k + 2);
  t.day = o8(s, k + 3);
  t.hour = o8(s, k + 4);
  t.minute = o8(s, k + 5);
  t.second = o8(s, k + 6);
  // A calendar-invalid date, such as 2023-02-29, fails the whole read with the values as found.
  if (!valid_date(t.year, t.month, t.day)) return parse_error<ParseMessage::InvalidDate>(t.year, t.month, t.day);
  if (t.hour > 23 || t.minute > 59 || t.second > 59)
    return parse_error<ParseMessage::InvalidTime>(t.hour, t.minute, t.second);
  return t;
}

// ---- Grid definition templates (section 3) ----------------------------------------------

// 3.0 regular latitude/longitude; angles in units of the basic angle's subdivisions.
tl::expected<void, GribError> parse_grid_template_0(Bytes s, GridDefinition& g) {
  // 72 octets cover everything read here, up to the scanning mode at octet 72.
  if (s.size() < 72) return parse_error<ParseMessage::GridTemplate0TooShort>();
  g.nx = o32(s, 31);
  g.ny = o32(s, 35);
  const std::uint32_t basic = o32(s, 39), subdivisions = o32(s, 43);
  // Angles are counted in subdivisions of the basic angle. basic = 1 with subdivisions = 1000000
  // gives div = 1e6, so a raw 45000000 becomes 45.0. A zero in either field falls back to
  // millionths.
  const double div =
      (basic != 0 && subdivisions != 0) ? static_cast<double>(subdivisions) / static_cast<double>(basic) : 1e6;
  g.la1 = signed32(s, 47) / div;
  g.lo1 = signed32(s, 51) / div;
  g.resolution_flags = o8(s, 55);
  g.la2 = signed32(s, 56) / div;
  g.lo2 = signed32(s, 60) / div;
  // dx and dy are unsigned increments scaled by the same divisor as the corner angles.
  g.dx = o32(s, 64) / div;
  g.dy = o32(s, 68) / div;
  g.scanning_mode = o8(s, 72);
  return {};
}

// 3.1 rotated latitude/longitude: 3.0 plus the southern pole and the rotation angle.
tl::expected<void, GribError> parse_grid_template_1(Bytes s, GridDefinition& g) {
  // Octets 31-72 match template 0, so that parser fills them and applies its own length check
  // first.
  if (auto r = parse_grid_template_0(s, g); !r) return r;
  if (s.size() < 84) return parse_error<ParseMessage::GridTemplate1TooShort>();
  // The pole octets 73-80 are always read in millionths; the basic-angle divisor is not applied to
  // them. The rotation at 81-84 is an IEEE float.
  g.south_pole_lat = signed32(s, 73) / 1e6;
  g.south_pole_lon = signed32(s, 77) / 1e6;
  g.rotation_angle = ieee32(s, 81);
  return {};
}

// 3.10 Mercator.
tl::expected<void, GribError> parse_grid_template_10(Bytes s, GridDefinition& g) {
  // Octets 61-64 are not read, and dx and dy (65-72) are divided by 1000 rather than by 1e6 like
  // the angles.
  if (s.size() < 72) return parse_error<ParseMessage::GridTemplate10TooShort>();
  g.nx = o32(s, 31);
  g.ny = o32(s, 35);
  g.la1 = signed32(s, 39) / 1e6;
  g.lo1 = signed32(s, 43) / 1e6;
  g.resolution_flags = o8(s, 47);
  g.lad = signed32(s, 48) / 1e6;
  g.la2 = signed32(s, 52) / 1e6;
  g.lo2 = signed32(s, 56) / 1e6;
  g.scanning_mode = o8(s, 60);
  g.dx = o32(s, 65) / 1e3;
  g.dy = o32(s, 69) / 1e3;
  return {};
}

// 3.20 polar stereographic.
tl::expected<void, GribError> parse_grid_template_20(Bytes s, GridDefinition& g) {
  // 65 octets reach the scanning mode at octet 65. The projection centre flag sits just before it,
  // at 64.
  if (s.size() < 65) return parse_error<ParseMessage::GridTemplate20TooShort>();
  g.nx = o32(s, 31);
  g.ny = o32(s, 35);
  g.la1 = signed32(s, 39) / 1e6;
  g.lo1 = signed32(s, 43) / 1e6;
  g.resolution_flags = o8(s, 47);
  g.lad = signed32(s, 48) / 1e6;
  g.lov = signed32(s, 52) / 1e6;
  g.dx = o32(s, 56) / 1e3;
  g.dy = o32(s, 60) / 1e3;
  g.projection_centre = o8(s, 64);
  g.scanning_mode = o8(s, 65);
  return {};
}

// 3.30 Lambert conformal.
tl::expected<void, GribError> parse_grid_template_30(Bytes s, GridDefinition& g) {
  // 81 octets cover the southern pole longitude at 78-81, which is the last field read.
  if (s.size() < 81) return parse_error<ParseMessage::GridTemplate30TooShort>();
  g.nx = o32(s, 31);
  g.ny = o32(s, 35);
  g.la1 = signed32(s, 39) / 1e6;
  g.lo1 = signed32(s, 43) / 1e6;
  g.resolution_flags = o8(s, 47);
  g.lov = signed32(s, 52) / 1e6;
  g.dx = o32(s, 56) / 1e3;
  g.dy = o32(s, 60) / 1e3;
  g.scanning_mode = o8(s, 65);
  g.latin1 = signed32(s, 66) / 1e6;
  g.latin2 = signed32(s, 70) / 1e6;
  g.south_pole_lat = signed32(s, 74) / 1e6;
  g.south_pole_lon = signed32(s, 78) / 1e6;
  return {};
}

// 3.40 Gaussian latitude/longitude, regular or reduced.
tl::expected<void, GribError> parse_grid_template_40(Bytes s, GridDefinition& g) {
  if (s.size() < 72) return parse_error<ParseMessage::GridTemplate40TooShort>();
  // ni is kept separately because its raw value also marks a reduced grid below.
  const std::uint32_t ni = o32(s, 31);
  g.nx = ni;
  g.ny = o32(s, 35);
  const std::uint32_t basic = o32(s, 39), subdivisions = o32(s, 43);
  const double div =
      (basic != 0 && subdivisions != 0) ? static_cast<double>(subdivisions) / static_cast<double>(basic) : 1e6;
  g.la1 = signed32(s, 47) / div;
  g.lo1 = signed32(s, 51) / div;
  g.resolution_flags = o8(s, 55);
  g.la2 = signed32(s, 56) / div;
  g.lo2 = signed32(s, 60) / div;
  g.dx = o32(s, 64) / div;
  g.gaussian_n = o32(s, 68);
  g.scanning_mode = o8(s, 72);
  // With N parallels between a pole and the equator, dy is 90/N; for example N = 640 gives
  // 0.140625. Otherwise dy is the latitude span over the gaps, so 90 to -90 with ny = 181 gives
  // 1.0. ny < 2 avoids a division by zero.
  if (g.gaussian_n != 0)
    g.dy = 90.0 / g.gaussian_n;
  else if (g.ny < 2)
    g.dy = 0;
  else
    g.dy = std::fabs(g.la2 - g.la1) / (g.ny - 1);
  // Either of these two all-ones values in ni marks a reduced grid. The per-row point counts then
  // follow as two-octet values from octet 73.
  if (ni == 0xFFFFFFFEu || ni == 0xFFFFFFFFu) {
    g.is_reduced = true;
    // The row list is read only when every row fits; ny = 4, for example, needs 80 octets.
    // Otherwise the grid is still marked reduced but points_per_row keeps its default.
    if (s.size() >= 72 + 2 * static_cast<std::size_t>(g.ny)) {
      std::vector<std::uint32_t> rows(g.ny);
      for (std::size_t j = 0; j < g.ny; ++j) rows[j] = o16(s, 73 + 2 * j);
      g.points_per_row = std::move(rows);
    }
  }
  return {};
}

// 3.90 space view perspective.
tl::expected<void, GribError> parse_grid_template_90(Bytes s, GridDefinition& g) {
  // dx and dy are stored unscaled here, while xp and yp are divided by 1000.
  if (s.size() < 72) return parse_error<ParseMessage::GridTemplate90TooShort>();
  g.nx = o32(s, 31);
  g.ny = o32(s, 35);
  g.sub_satellite_lat = signed32(s, 39) / 1e6;
  g.sub_satellite_lon = signed32(s, 43) / 1e6;
  g.resolution_flags = o8(s, 47);
  g.dx = o32(s, 48);
  g.dy = o32(s, 52);
  g.xp = o32(s, 56) / 1e3;
  g.yp = o32(s, 60) / 1e3;
  g.scanning_mode = o8(s, 64);
  // Octets 69-72 give the camera distance from the Earth's centre in millionths of the radius.
  // Subtracting one radius gives the height above the surface; a raw 6610700 gives 5.6107 radii.
  g.camera_altitude = (o32(s, 69) / 1e6 - 1.0) * velmora_core::kGribSphereRadiusM;
  return {};
}

// ---- Product definition templates (section 4) -------------------------------------------

// Probability fields of 4.5 and 4.9 from octet 35.
void parse_pdt_probability_fields(Bytes s, ProductDefinition& p) {
  // Each octet is read only when the section reaches it, so a short section leaves the remaining
  // fields at their defaults.
  if (holds(s, 35)) p.probability_number = o8(s, 35);
  if (holds(s, 36)) p.probability_count = o8(s, 36);
  if (holds(s, 37)) p.probability_type = o8(s, 37);
  // Each limit is a scale-factor octet followed by a four-octet value, ending at factor_octet + 4.
  // An all-ones factor or value means missing. Factor 1 with value 2731 gives 273.1.
  auto limit = [&](std::size_t factor_octet) -> std::optional<double> {
    if (!holds(s, factor_octet + 4)) return std::nullopt;
    const std::uint8_t factor = o8(s, factor_octet);
    const std::uint32_t value = o32(s, factor_octet + 1);
    if (factor == 0xFF || value == 0xFFFFFFFFu) return std::nullopt;
    return scaled_value(factor, value);
  };
  p.lower_limit = limit(38);
  p.upper_limit = limit(43);
}

// Statistical fields of 4.8-4.12 from octet k: end of interval and the first time range.
void parse_pdt_statistical_fields(Bytes s, ProductDefinition& p, std::size_t k) {
  // k + 6 is the last octet of the seven-octet date. An invalid date is dropped and
  // end_of_interval keeps its default, rather than failing the message.
  if (s.size() >= k + 6) {
    if (auto t = read_date_time(s, k)) p.end_of_interval = *t;
  }
  // Relative to k: octet k+12 is the process, k+14 the time unit, and k+15..k+18 the length. For
  // template 4.8 (k = 35) these are octets 47, 49 and 50-53.
  if (holds(s, k + 12)) p.statistical_process = o8(s, k + 12);
  if (holds(s, k + 14)) p.statistical_time_unit = o8(s, k + 14);
  if (holds(s, k + 18)) p.statistical_time_length = o32(s, k + 15);
}

// Reads the ensemble type, perturbation number and ensemble size from octets 35-37, each only if
// present.
void parse_ensemble(Bytes s, ProductDefinition& p) {
  if (holds(s, 35)) p.ensemble_type = o8(s, 35);
  if (holds(s, 36)) p.perturbation_number = o8(s, 36);
  if (holds(s, 37)) p.ensemble_size = o8(s, 37);
}

// Reads the derived-forecast code at octet 35 and the ensemble size at 36, each only if present.
void parse_derived(Bytes s, ProductDefinition& p) {
  if (holds(s, 35)) p.derived_forecast = o8(s, 35);
  if (holds(s, 36)) p.ensemble_size = o8(s, 36);
}

// Satellite observation templates: octets 13 on describe the spectral bands, so they
// define no forecast time and no fixed surfaces.
bool is_satellite_observation(std::uint16_t tmpl) { return tmpl == 30 || tmpl == 31; }

// ---- Data representation templates (section 5) ------------------------------------------

// Simple layout shared by many templates: R, E, D and bits per value.
tl::expected<void, GribError> parse_drtemplate_simple(Bytes s, DataRepresentation& d) {
  // 20 octets cover R (12-15, an IEEE float), E (16-17) and D (18-19), both sign and magnitude,
  // and the bit width at octet 20.
  if (s.size() < 20) return parse_error<ParseMessage::SimplePackingTooShort>();
  d.reference_value = ieee32(s, 12);
  d.binary_scale = signed16(s, 16);
  d.decimal_scale = signed16(s, 18);
  d.bits_per_value = o8(s, 20);
  return {};
}

// 5.2 complex packing: the simple layout and the group descriptors.
tl::expected<void, GribError> parse_drtemplate_complex(Bytes s, DataRepresentation& d) {
  // Reads the simple layout first. 47 octets then reach the group-length width at octet 47, the
  // last descriptor read.
  if (auto r = parse_drtemplate_simple(s, d); !r) return r;
  if (s.size() < 47) return parse_error<ParseMessage::ComplexPackingTooShort>();
  d.group_splitting_method = o8(s, 22);
  d.missing_value_management = o8(s, 23);
  d.num_groups = o32(s, 32);
  d.group_width_ref = o8(s, 36);
  d.group_width_bits = o8(s, 37);
  d.group_length_ref = o32(s, 38);
  d.group_length_increment = o8(s, 42);
  d.last_group_length = o32(s, 43);
  d.group_length_bits = o8(s, 47);
  return {};
}

// 5.3 complex packing with spatial differencing.
tl::expected<void, GribError> parse_drtemplate_complex_spatial(Bytes s, DataRepresentation& d) {
  // Adds the differencing order and the descriptor octet count, which are octets 48 and 49, on top
  // of template 5.2.
  if (auto r = parse_drtemplate_complex(s, d); !r) return r;
  if (s.size() < 49) return parse_error<ParseMessage::ComplexSpatialTooShort>();
  d.spatial_diff_order = o8(s, 48);
  d.extra_descriptor_octets = o8(s, 49);
  return {};
}

// 5.42 CCSDS: the simple layout, the options mask, block size and reference sample interval.
tl::expected<void, GribError> parse_drtemplate_ccsds(Bytes s, DataRepresentation& d) {
  // 25 octets are needed because the reference sample interval is two octets at 24-25.
  if (auto r = parse_drtemplate_simple(s, d); !r) return r;
  if (s.size() < 25) return parse_error<ParseMessage::CcsdsPackingTooShort>();
  d.ccsds_flags = o8(s, 22);
  d.ccsds_block_size = o8(s, 23);
  d.ccsds_rsi = o16(s, 24);
  return {};
}

// 5.4 IEEE floating point: the manual's section is 12 octets, octet 12 the precision
// (1 = 32-bit, 2 = 64-bit, 3 = 128-bit). The width goes to bits_per_value; a precision the
// unpacker cannot read leaves a width it refuses.
void parse_drtemplate_ieee(Bytes s, DataRepresentation& d) {
  // Reading octet 12 without a check is valid only because parse_section5 rejects sections shorter
  // than 12 octets. Any unknown precision becomes width 0.
  switch (o8(s, 12)) {
    case 1: d.bits_per_value = 32; break;
    case 2: d.bits_per_value = 64; break;
    case 3: d.bits_per_value = 128; break;
    default: d.bits_per_value = 0; break;
  }
}

// 5.61 simple packing with logarithmic pre-processing: the simple layout and B (21-24).
tl::expected<void, GribError> parse_drtemplate_log(Bytes s, DataRepresentation& d) {
  // B is optional. A section shorter than 24 octets leaves log_preprocessing_b at its default.
  if (auto r = parse_drtemplate_simple(s, d); !r) return r;
  if (s.size() >= 24) d.log_preprocessing_b = ieee32(s, 21);
  return {};
}

// ---- Message scanning ---------------------------------------------------------------------

struct MessageState {
  // reference_time, grid and product persist across fields in one message, so a later field with
  // no new section 3 reuses the grid. data_rep, bitmap and data are reset after each emit.
  std::uint8_t discipline = 0;
  DateTime reference_time;
  GridDefinition grid;
  ProductDefinition product;
  DataRepresentation data_rep;
  std::optional<std::vector<bool>> bitmap;
  std::vector<std::uint8_t> data;
  // Holds the last explicit bitmap of this message, for section 6 indicator 254. A new
  // MessageState per message keeps it from crossing messages.
  std::optional<std::vector<bool>> previous_bitmap;
  // Set only by section 4, so emit without a preceding product produces nothing.
  bool pending = false;

  // The grid and product are copied because later fields may reuse them. The bitmap and data are
  // moved out and then reset and cleared, leaving the state defined. data_rep is reset, so a field
  // with no own section 5 gets a default representation.
  void emit(std::vector<Grib2Message>& out) {
    if (!pending) return;
    Grib2Message m;
    m.discipline = discipline;
    m.reference_time = reference_time;
    m.grid = grid;
    m.product = product;
    m.data_rep = data_rep;
    m.bitmap = std::move(bitmap);
    m.data = std::move(data);
    out.push_back(std::move(m));
    data_rep = DataRepresentation{};
    bitmap.reset();
    data.clear();
    pending = false;
  }
};

tl::expected<void, GribError> parse_section3(Bytes s, MessageState& st) {
  // 14 octets are the minimum that still holds the template number at 13-14.
  if (s.size() < 14) return parse_error<ParseMessage::SectionTooShort>(3);
  GridDefinition g;
  g.num_data_points = o32(s, 7);
  g.template_number = o16(s, 13);
  // The Earth shape at octet 15 is read only when present; otherwise it keeps its default.
  if (s.size() > 14) g.shape_of_earth = o8(s, 15);
  tl::expected<void, GribError> r;
  switch (g.template_number) {
    case 0: r = parse_grid_template_0(s, g); break;
    case 1: r = parse_grid_template_1(s, g); break;
    case 10: r = parse_grid_template_10(s, g); break;
    case 20: r = parse_grid_template_20(s, g); break;
    case 30: r = parse_grid_template_30(s, g); break;
    case 40: r = parse_grid_template_40(s, g); break;
    case 90: r = parse_grid_template_90(s, g); break;
    // For an unlisted template only nx and ny are taken, when octets 31-38 exist. r stays a
    // success in that case, so the section is accepted.
    default:
      if (s.size() >= 38) {
        g.nx = o32(s, 31);
        g.ny = o32(s, 35);
      }
  }
  if (!r) return r;
  // The state's grid is replaced only after a successful template parse.
  st.grid = std::move(g);
  return {};
}

tl::expected<void, GribError> parse_section4(Bytes s, MessageState& st) {
  // 11 octets are the minimum that holds the category and number at octets 10-11.
  if (s.size() < 11) return parse_error<ParseMessage::SectionTooShort>(4);
  ProductDefinition p;
  p.template_number = o16(s, 8);
  // Each member is read when its octets lie inside the section; a shorter section leaves
  // the rest at zero. Template 4.31 with one band, for instance, is 25 octets long.
  p.parameter_category = o8(s, 10);
  p.parameter_number = o8(s, 11);
  if (holds(s, 12)) p.generating_process = o8(s, 12);
  if (!is_satellite_observation(p.template_number)) {
    if (holds(s, 18)) p.time_unit = o8(s, 18);
    if (holds(s, 22)) p.forecast_time = o32(s, 19);
    if (holds(s, 23)) p.level_type = o8(s, 23);
    // The first fixed surface: its type at octet 23, then the scale factor at 24 and the value at
    // 25-28.
    if (holds(s, 28)) p.level_value = scaled_value(o8(s, 24), o32(s, 25));
  }
  // Each template's extra fields start at a different octet, which is why the statistical block is
  // passed an explicit start (35, 48, 36, 38 or 37).
  switch (p.template_number) {
    case 1: parse_ensemble(s, p); break;
    case 2: parse_derived(s, p); break;
    case 5: parse_pdt_probability_fields(s, p); break;
    case 6:
      if (holds(s, 35)) p.percentile = o8(s, 35);
      break;
    case 8: parse_pdt_statistical_fields(s, p, 35); break;
    case 9:
      parse_pdt_probability_fields(s, p);
      parse_pdt_statistical_fields(s, p, 48);
      break;
    case 10:
      if (holds(s, 35)) p.percentile = o8(s, 35);
      parse_pdt_statistical_fields(s, p, 36);
      break;
    case 11:
      parse_ensemble(s, p);
      parse_pdt_statistical_fields(s, p, 38);
      break;
    case 12:
      parse_derived(s, p);
      parse_pdt_statistical_fields(s, p, 37);
      break;
    default: break;
  }
  st.product = std::move(p);
  // The field is emitted later, at the next section 3 or 4 or at the end of the message, once its
  // sections 5-7 have been read.
  st.pending = true;
  return {};
}

tl::expected<void, GribError> parse_section5(Bytes s, MessageState& st) {
  // 12 octets are needed so the template number (10-11) and the IEEE precision octet (12) can be
  // read unchecked.
  if (s.size() < 12) return parse_error<ParseMessage::SectionTooShort>(5);
  DataRepresentation d;
  d.num_packed_values = o32(s, 6);
  d.template_number = o16(s, 10);
  tl::expected<void, GribError> r;
  switch (d.template_number) {
    case 0:
    case 40:
    case 41:
    case 50:
    case 51: r = parse_drtemplate_simple(s, d); break;
    case 2: r = parse_drtemplate_complex(s, d); break;
    case 3: r = parse_drtemplate_complex_spatial(s, d); break;
    case 4: parse_drtemplate_ieee(s, d); break;
    case 42: r = parse_drtemplate_ccsds(s, d); break;
    case 61: r = parse_drtemplate_log(s, d); break;
    // Only the packed-value count and template number are kept for this template.
    case 200: break;  // run-length packing is refused by the unpacker; its layout differs
    default:
      // An unknown template is read with the simple layout when 20 octets allow it. Otherwise it
      // is left at its defaults with no error.
      if (s.size() >= 20) r = parse_drtemplate_simple(s, d);
  }
  if (!r) return r;
  st.data_rep = d;
  return {};
}

tl::expected<void, GribError> parse_section6(Bytes s, MessageState& st) {
  // The bitmap indicator is at octet 6; the bitmap itself follows from octet 7.
  if (s.size() < 6) return parse_error<ParseMessage::SectionTooShort>(6);
  const std::uint8_t indicator = o8(s, 6);
  if (indicator == 0) {
    // One bit per point, most significant bit first. Each octet gives 8 bits, so a section of 10
    // octets yields 32 bits, possibly more than there are points.
    std::vector<bool> bits((s.size() - 6) * 8);
    for (std::size_t i = 6; i < s.size(); ++i) {
      const std::uint8_t b = s[i];
      const std::size_t base = (i - 6) * 8;
      for (int k = 0; k < 8; ++k) bits[base + k] = (b >> (7 - k)) & 1;
    }
    // Copied for this field and moved into previous_bitmap, so a later 254 indicator in the same
    // message can reuse it.
    st.bitmap = bits;
    st.previous_bitmap = std::move(bits);
  } else if (indicator == 254) {
    // If no bitmap was defined earlier in this message, previous_bitmap is empty, so the field
    // ends up with no bitmap.
    st.bitmap = st.previous_bitmap;
  } else {
    // Any other indicator, including 255, leaves the field without a bitmap.
    st.bitmap.reset();
  }
  return {};
}

// Only sections 1 and 4 are read when `headers_only`: the grid, the data representation, the
// bitmap and the data are left empty.
tl::expected<void, GribError> parse_message(Bytes buf, std::size_t start, std::size_t end, std::uint8_t discipline,
                                            std::vector<Grib2Message>& out, bool headers_only) {
  MessageState st;
  st.discipline = discipline;
  std::size_t o = start;
  while (o < end) {
    // The end marker is checked before a header is read, and breaking here still emits the last
    // field below.
    if (o + 4 <= end && std::memcmp(buf.data() + o, "7777", 4) == 0) break;
    // A section header needs the four length octets and the section number octet.
    if (o + 5 > end) return parse_error<ParseMessage::TruncatedSectionHeader>();
    // Dereferencing without a check is valid here: o + 5 <= end, and scan_file keeps end within
    // the buffer.
    const std::uint32_t n = *read_u32(buf, o);
    const std::uint8_t number = buf[o + 4];
    // A length below 5 could fail to advance o, and a length past end would leave the message. o <
    // end, so `end - o` cannot wrap.
    if (n < 5 || n > end - o) return parse_error<ParseMessage::InvalidSectionLength>(number, n, o);
    const Bytes s = buf.subspan(o, n);
    tl::expected<void, GribError> r;
    switch (number) {
      case 1:
        // Section 1 must be at least 19 octets, because the reference date and time sit at 13-19.
        if (n < 19) return parse_error<ParseMessage::SectionTooShort>(1);
        if (auto t = read_date_time(s, 13))
          st.reference_time = *t;
        else
          return tl::unexpected(t.error());
        break;
      case 3:
        // The pending field is emitted before the new grid replaces the old one, so it keeps the
        // grid in effect when its section 4 was read.
        st.emit(out);
        if (!headers_only) r = parse_section3(s, st);
        break;
      case 4:
        // A new section 4 starts a new field, so the previous one is emitted first.
        st.emit(out);
        r = parse_section4(s, st);
        break;
      case 5:
        if (!headers_only) r = parse_section5(s, st);
        break;
      case 6:
        if (!headers_only) r = parse_section6(s, st);
        break;
      case 7:
        // The packed data starts after the five-octet section header.
        if (!headers_only) st.data.assign(s.begin() + 5, s.end());
        break;
      // Unrecognised sections are skipped whole, using their declared length.
      default: break;  // section 2 (local use) and unknown sections
    }
    // r is default-constructed as a success, so cases that never assign it pass.
    if (!r) return r;
    o += n;
  }
  // Emits the last pending field, whether the walk ended at "7777" or at end.
  st.emit(out);
  return {};
}

// p + t in decimal, exact also when a corrupt length makes the sum pass 2^64.
std::string end_text(std::uint64_t p, std::uint64_t t) {
  // The sum is widened to 128 bits before adding, so the error text shows the true end and not a
  // wrapped one.
  return velmora_core::text::format_u128(static_cast<unsigned __int128>(p) + t);
}

tl::expected<Grib2File, GribError> scan_file(Bytes bytes, bool headers_only) {
  Grib2File file;
  const std::size_t len = bytes.size();
  // Fewer than 16 octets cannot hold section 0, so the result is an empty file rather than an
  // error.
  if (len < 16) return file;
  std::size_t s = 0;
  // len >= 16 here, so `len - 3` cannot wrap. The search stops once fewer than four octets remain.
  while (s < len - 3) {
    std::size_t p = s;
    bool found = false;
    // Searches forward for "GRIB", skipping any junk between messages.
    for (; p + 4 <= len; ++p) {
      if (bytes[p] == 'G' && bytes[p + 1] == 'R' && bytes[p + 2] == 'I' && bytes[p + 3] == 'B') {
        found = true;
        break;
      }
    }
    if (!found) break;
    // A match too close to the end to hold octets 7-8 fails the whole scan.
    auto discipline = read_u8(bytes, p + 6);
    if (!discipline) return tl::unexpected(discipline.error());
    auto edition = read_u8(bytes, p + 7);
    if (!edition) return tl::unexpected(edition.error());
    // Any edition other than 2 stops the scan with an error; later messages are not tried.
    if (*edition != 2) return parse_error<ParseMessage::UnsupportedEdition>(*edition);
    auto total = read_u64(bytes, p + 8);
    if (!total) return tl::unexpected(total.error());
    const std::uint64_t t = *total;
    // p < len, so `len - p` cannot wrap. A message declared longer than the rest of the buffer is
    // an error.
    if (t > len - p) return parse_error<ParseMessage::MessageBeyondFile>(end_text(p, t), len);
    if (t < 16) {
      // A declared length too short to hold section 0: skip this match and search on.
      s = p + 4;
      continue;
    }
    // The message body runs from just after the 16-octet section 0 to the declared end, p + t.
    if (auto r = parse_message(bytes, p + 16, p + t, *discipline, file.messages, headers_only); !r)
      return tl::unexpected(r.error());
    // This stops the scan when fewer than 16 octets remain after the message; for example, len
    // 1000, p 0 and t 990 give 1006, which exceeds 1000.
    if (p + 16 + t > len) break;
    // The search resumes right after this message.
    s = p + t;
  }
  return file;
}

}  // namespace

// Fully decodes every section of every message.
tl::expected<Grib2File, GribError> Grib2File::from_bytes(Bytes bytes) { return scan_file(bytes, false); }

// Reads sections 1 and 4 only. Fields are still split at each section 3 or 4.
tl::expected<Grib2File, GribError> Grib2File::headers_from_bytes(Bytes bytes) { return scan_file(bytes, true); }

}  // namespace kelvor
