// Entry point of data unpacking: point count, dispatch by data representation template,
// the simple templates, and the constant-field, bitmap and length rules shared by all.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "bit_reader.hpp"
#include "kelvor/aec.hpp"
#include "kelvor/rows.hpp"
#include "kelvor/unpack.hpp"
#include "messages.hpp"
#include "row_sink.hpp"
#include "scale.hpp"

namespace kelvor {
namespace {

using detail::Scale;
using detail::unpack_error;
using detail::UnpackMessage;

// Turns a GRIB2 message's packed data section into a field of values, one per grid point.
// unpack_message finds the point count from the grid, picks a decoder by the data representation
// template number, then applies the rules every template shares: a constant field is spread over
// all points, extra values are cut to the point count, and a bitmap places the values with NaN at
// unset points. unpack_message_f32 decodes templates 2 and 3 straight to float when there is no
// bitmap and the field is not constant, and otherwise narrows unpack_message's result. The row
// entry points write simple or complex data directly into caller storage, but only when that gives
// the same values as unpack_message; otherwise they return false so the caller can take the
// general path.
std::vector<double> read_scaled(std::span<const std::uint8_t> data, const DataRepresentation& dr, std::size_t count) {
  std::vector<double> out(count);
  const Scale scale(dr);
  detail::BitReader br(data);
  const unsigned w = dr.bits_per_value;
  // Each value is read as a w-bit unsigned integer from consecutive bits, widened through int64,
  // then scaled by Scale; the caller chooses count.
  for (std::size_t i = 0; i < count; ++i) out[i] = scale(static_cast<double>(static_cast<std::int64_t>(br.read(w))));
  return out;
}

std::vector<double> unpack_ieee_values(std::span<const std::uint8_t> data, unsigned width) {
  std::vector<double> out;
  if (width == 32) {
    // Trailing bytes too few for a whole value are dropped: for example, 10 bytes at width 32 give
    // 2 floats. Any width other than 32 is read as 8-byte big-endian doubles.
    out.resize(data.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(detail::load_be_f32(data.data() + 4 * i));
  } else {
    out.resize(data.size() / 8);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::bit_cast<double>(detail::load_be64(data.data() + 8 * i));
  }
  return out;
}

}  // namespace

std::vector<double> apply_scaling(std::span<const std::int64_t> packed, const DataRepresentation& dr) {
  std::vector<double> out(packed.size());
  const Scale scale(dr);
  // Uses the same Scale as reading packed bits, so integers decoded elsewhere give identical
  // values.
  for (std::size_t i = 0; i < packed.size(); ++i) out[i] = scale(static_cast<double>(packed[i]));
  return out;
}

std::vector<double> unpack_simple(std::span<const std::uint8_t> data, const DataRepresentation& dr) {
  // Zero bits per value means a constant field holding reference_value, but empty data gives no
  // value. unpack_message still fills such a field from reference_value afterwards.
  if (dr.bits_per_value == 0) {
    if (data.empty()) return {};
    return {static_cast<double>(dr.reference_value)};
  }
  // The count is every whole value that fits in the bits. For example, 100 bytes at 12 bits give
  // 800 / 12 = 66 values, and the padding bits are ignored; values past the point count are cut
  // later.
  return read_scaled(data, dr, data.size() * 8 / dr.bits_per_value);
}

tl::expected<std::vector<double>, GribError> unpack_ccsds(std::span<const std::uint8_t> data,
                                                          const DataRepresentation& dr, std::size_t point_count) {
  const unsigned bits = dr.bits_per_value;
  if (data.empty() || bits == 0) return std::vector<double>{};
  // Widths above 32 bits per sample are rejected before the decoder runs.
  if (bits > 32) return unpack_error<UnpackMessage::AecBitsPerSample>(bits);
  const std::size_t block = dr.ccsds_block_size, rsi = dr.ccsds_rsi;
  if (block == 0 || rsi == 0)
    return unpack_error<UnpackMessage::AecDecode>(detail::aec_text<detail::AecMessage::ZeroBlockOrRsi>(block, rsi));
  std::size_t samples = dr.num_packed_values;
  // A declared packed-value count larger than the grid is an error rather than being truncated.
  if (samples > point_count) return unpack_error<UnpackMessage::AecTooManyPackedValues>(samples, point_count);
  // With no declared count, the sample count is estimated and rounded up to whole rsi*block
  // intervals. For example, 1000 bytes at 16 bits give 500 samples, which is below the interval
  // 128*32 = 4096, so 4096 samples are requested, then capped at point_count.
  if (samples == 0) {
    const std::size_t interval = rsi * block;
    samples = data.size() * 8 / bits;
    if (samples < interval) samples = interval;
    samples = (samples + interval - 1) / interval * interval;
    // Samples past the point count would be cut off afterwards: never decode them.
    samples = std::min(samples, point_count);
  }
  aec_pure::Params params;
  params.bits_per_sample = bits;
  params.block_size = static_cast<unsigned>(block);
  params.rsi = static_cast<unsigned>(rsi);
  params.flags = dr.ccsds_flags;
  params.max_samples = samples;
  aec_pure::State state(data, params);
  auto decoded = state.run();
  // The decoder's own error text is carried inside the AecDecode message.
  if (!decoded) return unpack_error<UnpackMessage::AecDecode>(decoded.error());
  std::vector<double> out(decoded->size());
  const Scale scale(dr);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = scale(static_cast<double>((*decoded)[i]));
  return out;
}

tl::expected<std::size_t, GribError> message_point_count(const GridDefinition& grid) {
  const std::uint64_t declared = grid.num_data_points;
  // A declared count is trusted only when it is in [1, kMaxGridPoints); otherwise the count is
  // derived from the row counts of a reduced grid, or from nx*ny.
  if (declared >= 1 && declared < kMaxGridPoints) return static_cast<std::size_t>(declared);
  std::uint64_t n = 0;
  if (grid.is_reduced) {
    if (!grid.points_per_row || grid.points_per_row->empty()) return unpack_error<UnpackMessage::NoGridPoints>();
    for (std::uint32_t c : *grid.points_per_row) n += c;
  } else {
    // The product is taken in 64 bits, so 100000 x 100000 reaches the limit check instead of
    // wrapping.
    n = static_cast<std::uint64_t>(grid.nx) * grid.ny;
  }
  if (n > kMaxGridPoints)
    return unpack_error<UnpackMessage::TooManyGridPoints>(n, grid.nx, grid.ny, grid.is_reduced ? "true" : "false");
  if (n == 0) return unpack_error<UnpackMessage::NoGridPoints>();
  return static_cast<std::size_t>(n);
}

void flip_rows(std::vector<double>& values, std::size_t nx, std::size_t ny) { reverse_row_order(values, nx, ny); }

tl::expected<std::vector<double>, GribError> unpack_message(const Grib2Message& message) {
  const auto count = message_point_count(message.grid);
  if (!count) return tl::unexpected(count.error());
  const std::size_t n = *count;
  const DataRepresentation& dr = message.data_rep;
  const std::span<const std::uint8_t> data(message.data);

  tl::expected<std::vector<double>, GribError> decoded;
  switch (dr.template_number) {
    case 0: decoded = unpack_simple(data, dr); break;
    case 2: decoded = unpack_complex(data, dr, n); break;
    case 3: decoded = unpack_complex_spatial(data, dr, n); break;
    // Empty data is accepted as an empty result before the width is checked, so an empty section
    // with width 16 is not an error.
    case 4:
      if (data.empty())
        decoded = std::vector<double>{};
      else if (dr.bits_per_value != 32 && dr.bits_per_value != 64)
        return unpack_error<UnpackMessage::IeeeBitsPerValue>(dr.bits_per_value);
      else
        decoded = unpack_ieee_values(data, dr.bits_per_value);
      break;
    case 40: decoded = unpack_jpeg2000(data, dr); break;
    case 41: decoded = unpack_png(data, dr); break;
    case 42: decoded = unpack_ccsds(data, dr, n); break;
    // The first four bytes are one big-endian float placed first. The rest is simple-packed at
    // bits_per_value, and it is skipped when the width is zero.
    case 50: {
      std::vector<double> out;
      if (data.size() >= 4) {
        out.push_back(static_cast<double>(detail::load_be_f32(data.data())));
        if (dr.bits_per_value != 0 && data.size() > 4) {
          auto rest = read_scaled(data.subspan(4), dr, (data.size() - 4) * 8 / dr.bits_per_value);
          out.insert(out.end(), rest.begin(), rest.end());
        }
      }
      decoded = std::move(out);
      break;
    }
    // Uses the same leading float, with the remainder decoded by unpack_complex against the grid's
    // point count; an error from that call is returned unchanged.
    case 51: {
      std::vector<double> out;
      if (data.size() >= 4) {
        out.push_back(static_cast<double>(detail::load_be_f32(data.data())));
        if (data.size() > 4) {
          auto rest = unpack_complex(data.subspan(4), dr, n);
          if (!rest) return tl::unexpected(rest.error());
          out.insert(out.end(), rest->begin(), rest->end());
        }
      }
      decoded = std::move(out);
      break;
    }
    case 61: {
      // Logarithmic pre-processing stored Z = ln(Y + B); the field is Y = exp(Z) - B.
      std::vector<double> out = unpack_simple(data, dr);
      const double b = static_cast<double>(dr.log_preprocessing_b);
      for (double& v : out) v = std::exp(v) - b;
      decoded = std::move(out);
      break;
    }
    default:
      return tl::unexpected(
          GribError::unsupported_template(dr.template_number, std::string(detail::kDataRepresentationTemplate)));
  }
  if (!decoded) return tl::unexpected(decoded.error());
  std::vector<double> values = std::move(*decoded);

  // A constant field (zero width with at most one value on a grid of two or more points) is spread
  // to all n points. When template 61 gave nothing, the reference value has not been through exp
  // yet, so the transform is applied here; a single decoded value already was.
  if (dr.bits_per_value == 0 && values.size() < 2 && n >= 2) {
    const double c = values.empty() ? static_cast<double>(dr.reference_value) : values[0];
    if (dr.template_number == 61 && values.empty())
      values.assign(n, std::exp(c) - static_cast<double>(dr.log_preprocessing_b));
    else
      values.assign(n, c);
  }
  if (!message.bitmap) {
    // Without a bitmap, extra values are cut to n. A shorter result is returned as it is, without
    // padding.
    if (values.size() > n) values.resize(n);
    return values;
  }
  const std::vector<bool>& bitmap = *message.bitmap;
  // The output is NaN everywhere, min(bitmap size, n) long, and each set bit takes the next value
  // in order. For example, bitmap 1,0,1 with values [5, 7] gives [5, NaN, 7]. Once the values run
  // out, the remaining set points stay NaN.
  std::vector<double> out(std::min(bitmap.size(), n), std::numeric_limits<double>::quiet_NaN());
  std::size_t next = 0;
  for (std::size_t i = 0; i < out.size() && next < values.size(); ++i)
    if (bitmap[i]) out[i] = values[next++];
  return out;
}

tl::expected<std::vector<float>, GribError> unpack_message_f32(const Grib2Message& message) {
  const DataRepresentation& dr = message.data_rep;
  // Only templates 2 and 3 without a bitmap have float decoders. Every other case decodes in
  // double and is narrowed at the end.
  if (!message.bitmap && (dr.template_number == 2 || dr.template_number == 3)) {
    const auto count = message_point_count(message.grid);
    if (!count) return tl::unexpected(count.error());
    const std::size_t n = *count;
    const std::span<const std::uint8_t> data(message.data);
    auto decoded = dr.template_number == 2 ? unpack_complex_f32(data, dr, n) : unpack_complex_spatial_f32(data, dr, n);
    if (!decoded) return tl::unexpected(decoded.error());
    // A constant field (no bits per value, fewer than two values) takes unpack_message's rule.
    if (!(dr.bits_per_value == 0 && decoded->size() < 2 && n >= 2)) {
      // Follows unpack_message's length rule here: trim to n, never pad.
      if (decoded->size() > n) decoded->resize(n);
      return decoded;
    }
  }
  auto values = unpack_message(message);
  if (!values) return tl::unexpected(values.error());
  std::vector<float> out(values->size());
  // Each value is narrowed from double; NaN from the bitmap stays NaN.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>((*values)[i]);
  return out;
}

namespace {

// Simple packing (5.0) with at least the sink's count of values: the first ones, as
// unpack_message keeps them.
template <class T>
bool simple_rows(std::span<const std::uint8_t> data, const DataRepresentation& dr, detail::RowSink<T>& sink) {
  // A sink that fills a vector (fill set) takes fill_count values; otherwise it takes the size of
  // its span.
  const std::size_t count = sink.fill != nullptr ? sink.fill_count : sink.out.size();
  const unsigned w = dr.bits_per_value;
  // A constant field or data too short for count values is refused. For example, 100 bytes at 16
  // bits hold 50 values, fewer than 64, so the general path with its padding and constant rules is
  // used instead.
  if (w == 0 || data.size() * 8 / w < count) return false;
  // Reversing the row order needs whole rows, so count must be a nonzero multiple of nx.
  if (sink.reverse && (sink.nx == 0 || count % sink.nx != 0)) return false;
  if (!sink.start(count)) return false;
  const Scale scale(dr);
  detail::BitReader br(data);
  for (std::size_t i = 0; i < count; ++i) sink.put(scale(static_cast<double>(static_cast<std::int64_t>(br.read(w)))));
  return true;
}

// The message's data when it can be written straight into rows: simple or complex packing
// without a bitmap, with a point count of `count`.
tl::expected<bool, GribError> direct_candidate(const Grib2Message& message, std::size_t count) {
  const DataRepresentation& dr = message.data_rep;
  const unsigned t = dr.template_number;
  // A bitmap or any template other than 0, 2 or 3 gives false, not an error, so the caller falls
  // back.
  if (message.bitmap || (t != 0 && t != 2 && t != 3)) return false;
  const auto points = message_point_count(message.grid);
  if (!points) return tl::unexpected(points.error());
  // A constant field or a count other than the grid's takes unpack_message's rules.
  return *points == count;
}

template <class T>
tl::expected<bool, GribError> into(const Grib2Message& message, std::span<T> out, std::size_t nx, bool reverse_rows) {
  const auto candidate = direct_candidate(message, out.size());
  // Passes on both an error and a plain false.
  if (!candidate || !*candidate) return candidate;
  const std::span<const std::uint8_t> data(message.data);
  if (message.data_rep.template_number == 0) {
    detail::RowSink<T> sink{out, nx, reverse_rows};
    return simple_rows(data, message.data_rep, sink);
  }
  // Complex templates get out.size() as the point count, which direct_candidate has already
  // matched to the grid.
  return unpack_complex_into_rows(data, message.data_rep, out.size(), out, nx, reverse_rows);
}

}  // namespace

tl::expected<bool, GribError> unpack_message_into(const Grib2Message& message, std::span<double> out, std::size_t nx,
                                                  bool reverse_rows) {
  return into(message, out, nx, reverse_rows);
}

tl::expected<bool, GribError> unpack_message_into(const Grib2Message& message, std::span<float> out, std::size_t nx,
                                                  bool reverse_rows) {
  return into(message, out, nx, reverse_rows);
}

tl::expected<bool, GribError> unpack_message_rows(const Grib2Message& message, std::vector<double>& out,
                                                  bool reverse_rows) {
  const std::size_t nx = message.grid.nx;
  // The count here is nx*ny, and direct_candidate sends the message to the general path unless
  // that equals the grid's point count.
  const std::size_t count = nx * message.grid.ny;
  const auto candidate = direct_candidate(message, count);
  if (!candidate || !*candidate) return candidate;
  const std::span<const std::uint8_t> data(message.data);
  if (message.data_rep.template_number == 0) {
    // The span stays empty; the sink writes count values into out through its fill pointer.
    detail::RowSink<double> sink{{}, nx, reverse_rows, &out, count};
    return simple_rows(data, message.data_rep, sink);
  }
  return unpack_complex_rows(data, message.data_rep, count, out, count, nx, reverse_rows);
}

}  // namespace kelvor
