// Complex packing (5.2) and complex packing with spatial differencing (5.3).
//
// The data holds NG group references (bits_per_value wide), then from the next byte the
// group widths, then the group lengths, then the group members; each part starts on a byte
// boundary. With missing-value management (octet 23, WMO code table 5.5) a group of width 0
// is missing when its reference is all ones (primary) or all ones less one (secondary, only
// with management 2); a member of width w is missing when it is 2^w - 1 or 2^w - 2 likewise.
// Missing points decode to NaN; spatial differencing runs over the other points only.
#include <cmath>
#include <limits>

#include "bit_reader.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "row_sink.hpp"
#include "scale.hpp"

namespace kelvor {
namespace {

// Per-thread group descriptors, reused from message to message.
struct Scratch {
  std::vector<std::uint64_t> refs;
  std::vector<std::uint8_t> widths;
  std::vector<std::uint64_t> lengths;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

std::uint64_t all_ones(unsigned bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

// Reads the group references, widths and lengths into the scratch lists; gives the value
// count and the bit position of the first group member.
struct Headers {
  std::size_t total = 0;
  std::uint64_t members = 0;
};
tl::expected<Headers, GribError> decode_headers(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                std::size_t max_values) {
  Scratch& sc = scratch();
  const std::size_t ng = dr.num_groups;
  if (ng == 0) return Headers{};
  if (ng > max_values) return detail::unpack_error<detail::UnpackMessage::ComplexTooManyGroups>(ng, max_values);
  detail::BitReader br(data);
  sc.refs.resize(ng);
  sc.widths.resize(ng);
  sc.lengths.resize(ng);
  for (std::size_t g = 0; g < ng; ++g) sc.refs[g] = br.read(dr.bits_per_value);
  br.align();
  for (std::size_t g = 0; g < ng; ++g)
    sc.widths[g] = static_cast<std::uint8_t>(br.read(dr.group_width_bits) + dr.group_width_ref);
  br.align();
  std::uint64_t total = 0;
  for (std::size_t g = 0; g < ng; ++g) {
    std::uint64_t len = br.read(dr.group_length_bits) * dr.group_length_increment + dr.group_length_ref;
    if (g + 1 == ng) len = dr.last_group_length;
    sc.lengths[g] = len;
    // Compared before adding: a corrupt length near 2^64 must not wrap the sum.
    if (len > max_values - total) return detail::unpack_error<detail::UnpackMessage::ComplexGroupLengths>(max_values);
    total += len;
  }
  br.align();
  return Headers{static_cast<std::size_t>(total), br.position()};
}

// Calls sink(x, missing) for every group member in order, x = reference + packed member.
// With missing-value management (1 primary, 2 primary and secondary) a width-0 group is
// missing when its reference is all ones (or all ones less one), another member when its
// packed value is.
template <class Sink>
void for_each_member(std::span<const std::uint8_t> data, std::uint64_t pos, const DataRepresentation& dr, Sink&& sink) {
  const Scratch& sc = scratch();
  const std::uint8_t* d = data.data();
  // Bit positions below `safe` can be read with one 8-byte load.
  const std::uint64_t safe = data.size() >= 8 ? (data.size() - 8) * 8 : 0;
  const unsigned mvm = dr.missing_value_management;
  const bool manage = mvm == 1 || mvm == 2;
  detail::BitReader br(data);
  const std::size_t ng = sc.refs.size();
  for (std::size_t g = 0; g < ng; ++g) {
    const std::uint64_t len = sc.lengths[g];
    const unsigned w = sc.widths[g];
    const std::uint64_t ref = sc.refs[g];
    if (w == 0) {
      bool missing = false;
      if (manage && dr.bits_per_value > 0) {
        const std::uint64_t primary = all_ones(dr.bits_per_value);
        missing = ref == primary || (mvm == 2 && ref == primary - 1);
      }
      for (std::uint64_t i = 0; i < len; ++i) sink(ref, missing);
      continue;
    }
    const std::uint64_t primary = all_ones(w);
    const std::uint64_t secondary = mvm == 2 ? primary - 1 : primary;
    if (w <= 57 && pos + len * w <= safe) {
      const unsigned down = 64 - w;
      if (!manage) {
        for (std::uint64_t i = 0; i < len; ++i, pos += w)
          sink(ref + ((detail::load_be64(d + (pos >> 3)) << (pos & 7)) >> down), false);
      } else {
        for (std::uint64_t i = 0; i < len; ++i, pos += w) {
          const std::uint64_t x = (detail::load_be64(d + (pos >> 3)) << (pos & 7)) >> down;
          sink(ref + x, x == primary || x == secondary);
        }
      }
    } else {
      br.seek(pos);
      for (std::uint64_t i = 0; i < len; ++i) {
        const std::uint64_t x = br.read(w);
        sink(ref + x, manage && (x == primary || x == secondary));
      }
      pos = br.position();
    }
  }
}

// Scales a packed integer read as a 64-bit two's-complement value.
struct Scaler {
  detail::Scale scale;
  explicit Scaler(const DataRepresentation& dr) noexcept : scale(dr) {}
  double operator()(std::int64_t x) const noexcept { return scale(static_cast<double>(x)); }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where the decoders write: told the value count once the group headers are read (`start`,
// false to refuse the count), then given every value in storage order (`put`). A caller's
// list is filled through detail::RowSink (row_sink.hpp).
//
// VectorSink fills a list of that count in the result's type: doubles, or floats narrowed from
// the same doubles one by one (bit for bit what narrowing the double result gives), so a caller
// that keeps floats gets them without a double temporary.
template <class T>
struct VectorSink {
  std::vector<T> values;
  T* next = nullptr;
  bool start(std::size_t total) {
    values.resize(total);
    next = values.data();
    return true;
  }
  void put(double x) noexcept { *next++ = static_cast<T>(x); }
};

// Both decoders give false when the sink refused the value count.
template <class Sink>
tl::expected<bool, GribError> complex_values(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                             std::size_t max_values, Sink& sink) {
  auto headers = decode_headers(data, dr, max_values);
  if (!headers) return tl::unexpected(headers.error());
  if (!sink.start(headers->total)) return false;
  if (headers->total == 0) return true;
  const Scaler scale(dr);
  for_each_member(data, headers->members, dr, [&](std::uint64_t x, bool missing) {
    sink.put(missing ? kNaN : scale(static_cast<std::int64_t>(x)));
  });
  return true;
}

template <class Sink>
tl::expected<bool, GribError> complex_spatial_values(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                     std::size_t max_values, Sink& sink) {
  const unsigned m = dr.spatial_diff_order;
  const unsigned o = dr.extra_descriptor_octets;
  if (m == 0 || o == 0) return complex_values(data, dr, max_values, sink);
  const std::size_t descriptor_octets = static_cast<std::size_t>(m + 1) * o;
  if (data.size() < descriptor_octets)
    return detail::unpack_error<detail::UnpackMessage::SpatialDescriptorsShort>(data.size(), descriptor_octets);

  detail::BitReader br(data);
  std::int64_t initial[256];
  for (unsigned i = 0; i < m; ++i) initial[i] = static_cast<std::int64_t>(br.read(8 * o));
  // The minimum is sign and magnitude over 8 * o bits: the first bit is the sign. A field
  // wider than 64 bits keeps the last 64 bits of its magnitude.
  const std::uint64_t min_pos = br.position();
  const bool negative = br.read(1) != 0;
  br.seek(min_pos);
  const std::uint64_t raw_min = br.read(8 * o);
  const std::uint64_t magnitude = 8 * o <= 64 ? raw_min & all_ones(8 * o - 1) : raw_min;

  auto u = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
  auto s = [](std::uint64_t x) { return static_cast<std::int64_t>(x); };
  const std::uint64_t umin = negative ? std::uint64_t{0} - magnitude : magnitude;
  const auto groups = data.subspan(descriptor_octets);
  // One pass: decode, add the minimum, integrate in registers over the points that are not
  // missing, and scale into the result. Arithmetic wraps in 64 bits: corrupt data gives
  // wrong numbers, never undefined behaviour.
  auto headers = decode_headers(groups, dr, max_values);
  if (!headers) return tl::unexpected(headers.error());
  const std::size_t total = headers->total;
  if (!sink.start(total)) return false;
  if (total == 0) return true;
  const Scaler scale(dr);
  std::size_t i = 0;  // points that are not missing so far
  std::uint64_t p1 = 0, p2 = 0;
  if (m == 1) {
    for_each_member(groups, headers->members, dr, [&](std::uint64_t x, bool missing) {
      if (missing) {
        sink.put(kNaN);
        return;
      }
      p1 = i++ == 0 ? u(initial[0]) : x + umin + p1;
      sink.put(scale(s(p1)));
    });
  } else if (m == 2) {
    for_each_member(groups, headers->members, dr, [&](std::uint64_t x, bool missing) {
      if (missing) {
        sink.put(kNaN);
        return;
      }
      const std::uint64_t y = i >= 2 ? x + umin + 2 * p1 - p2 : u(initial[i]);
      ++i;
      p2 = p1;
      p1 = y;
      sink.put(scale(s(y)));
    });
  } else {
    for_each_member(groups, headers->members, dr, [&](std::uint64_t x, bool missing) {
      if (missing) {
        sink.put(kNaN);
        return;
      }
      const std::uint64_t y = i < m ? u(initial[i]) : x + umin;
      ++i;
      sink.put(scale(s(y)));
    });
  }
  return true;
}

// The whole list in the result's type.
template <class T, bool Spatial>
tl::expected<std::vector<T>, GribError> decoded_list(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                     std::size_t max_values) {
  VectorSink<T> sink;
  auto r = Spatial ? complex_spatial_values(data, dr, max_values, sink) : complex_values(data, dr, max_values, sink);
  if (!r) return tl::unexpected(r.error());
  return std::move(sink.values);
}

}  // namespace

tl::expected<std::vector<double>, GribError> unpack_complex(std::span<const std::uint8_t> data,
                                                            const DataRepresentation& dr, std::size_t max_values) {
  return decoded_list<double, false>(data, dr, max_values);
}

tl::expected<std::vector<double>, GribError> unpack_complex_spatial(std::span<const std::uint8_t> data,
                                                                    const DataRepresentation& dr,
                                                                    std::size_t max_values) {
  return decoded_list<double, true>(data, dr, max_values);
}

tl::expected<std::vector<float>, GribError> unpack_complex_f32(std::span<const std::uint8_t> data,
                                                               const DataRepresentation& dr, std::size_t max_values) {
  return decoded_list<float, false>(data, dr, max_values);
}

tl::expected<std::vector<float>, GribError> unpack_complex_spatial_f32(std::span<const std::uint8_t> data,
                                                                       const DataRepresentation& dr,
                                                                       std::size_t max_values) {
  return decoded_list<float, true>(data, dr, max_values);
}

namespace {

template <class T>
tl::expected<bool, GribError> into_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                        std::size_t max_values, detail::RowSink<T>& sink) {
  const std::size_t count = sink.fill != nullptr ? sink.fill_count : sink.out.size();
  if (sink.reverse && (sink.nx == 0 || count % sink.nx != 0)) return false;
  return dr.template_number == 3 ? complex_spatial_values(data, dr, max_values, sink)
                                 : complex_values(data, dr, max_values, sink);
}

}  // namespace

tl::expected<bool, GribError> unpack_complex_into_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                       std::size_t max_values, std::span<double> out, std::size_t nx,
                                                       bool reverse_rows) {
  detail::RowSink<double> sink{out, nx, reverse_rows};
  return into_rows(data, dr, max_values, sink);
}

tl::expected<bool, GribError> unpack_complex_into_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                       std::size_t max_values, std::span<float> out, std::size_t nx,
                                                       bool reverse_rows) {
  detail::RowSink<float> sink{out, nx, reverse_rows};
  return into_rows(data, dr, max_values, sink);
}

tl::expected<bool, GribError> unpack_complex_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr,
                                                  std::size_t max_values, std::vector<double>& out, std::size_t count,
                                                  std::size_t nx, bool reverse_rows) {
  detail::RowSink<double> sink{{}, nx, reverse_rows, &out, count};
  return into_rows(data, dr, max_values, sink);
}

}  // namespace kelvor
