// CCSDS 121.0-B adaptive entropy decoder.
//
// Each block starts with an option identifier: 0 selects the low-entropy options (a 1-bit
// selector: second extension, or a run of zero blocks), all ones selects no compression,
// anything between the split-sample option with k = id - 1. With preprocessing the first
// block of each reference sample interval (RSI) carries a reference sample and the other
// samples are mapped prediction errors of the unit-delay predictor, undone on output.
#include <algorithm>

#include "kelvor/aec.hpp"
#include "messages.hpp"

namespace kelvor::aec_pure {

// The identifier is 3 bits for samples up to 8 bits, 4 up to 16 and 5 above; with kRestricted and
// n <= 4 it is 1 bit for n <= 2, else 2. For example, n = 12 gives 4 bits, so id_max is 15.
unsigned option_id_length(unsigned n, unsigned flags) noexcept {
  if ((flags & kRestricted) && n <= 4) return n <= 2 ? 1 : 2;
  if (n > 16) return 5;
  if (n > 8) return 4;
  return 3;
}

// Container width in bytes; n = 12 uses 2 bytes and n = 20 uses 4.
unsigned bytes_per_sample(unsigned n) noexcept { return n <= 8 ? 1 : (n <= 16 ? 2 : 4); }

namespace {

using detail::aec_text;
using detail::AecMessage;

// Second extension: beta(m) and ms(m) = beta(m)(beta(m)+1)/2 for m = 0..90.
struct SeTable {
  std::uint8_t beta[91];
  std::uint8_t ms[91];
  // Entries are filled in order of b, with b + 1 entries per b: m = 0 gives beta 0, m = 1..2 give
  // beta 1, m = 3..5 give beta 2 with ms 3. For b = 0..12 that is 1 + 2 + ... + 13 = 91 entries,
  // exactly the table size.
  constexpr SeTable() : beta(), ms() {
    unsigned m = 0;
    for (unsigned b = 0; b <= 12; ++b)
      for (unsigned i = 0; i <= b && m < 91; ++i, ++m) {
        beta[m] = static_cast<std::uint8_t>(b);
        ms[m] = static_cast<std::uint8_t>(b * (b + 1) / 2);
      }
  }
};
constexpr SeTable kSe;

// MSB-first reader with a top-aligned 64-bit accumulator; reads fail at end of input.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> d) : p_(d.data()), end_(d.data() + d.size()) {}

  // n = 0 is handled apart because shifting the 64-bit accumulator by 64 is undefined. A read that
  // the remaining input cannot supply fails without consuming any bits.
  bool get(unsigned n, std::uint32_t& out) {
    if (n == 0) {
      out = 0;
      return true;
    }
    if (nbits_ < n) {
      refill();
      if (nbits_ < n) return false;
    }
    out = static_cast<std::uint32_t>(acc_ >> (64 - n));
    acc_ <<= n;
    nbits_ -= n;
    return true;
  }

  // Fundamental sequence: the count of 0 bits before the next 1 bit (consumed).
  bool get_fs(std::uint32_t& out) {
    std::uint32_t count = 0;
    for (;;) {
      // Refilling below 57 bits keeps several bytes in view. The bits below the top nbits_ are
      // always zero, so clz only counts real zeros when z < nbits_.
      if (nbits_ < 57) refill();
      if (nbits_ == 0) return false;
      if (acc_ != 0) {
        const unsigned z = static_cast<unsigned>(__builtin_clzll(acc_));
        if (z < nbits_) {
          out = count + z;
          // The shift is split in two because z + 1 reaches 64 when z is 63, and a single shift by
          // 64 would be undefined.
          acc_ <<= z;
          acc_ <<= 1;
          nbits_ -= z + 1;
          return true;
        }
      }
      // Every valid bit was zero, so they all count toward the sequence and the scan continues
      // after the next refill.
      count += nbits_;
      acc_ = 0;
      nbits_ = 0;
    }
  }

  // Drops the rest of the current byte.
  void align() {
    // Refill adds whole bytes, so nbits_ % 8 is what remains of the current input byte.
    const unsigned drop = nbits_ % 8;
    acc_ <<= drop;
    nbits_ -= drop;
  }

 private:
  void refill() {
    // The limit of 56 keeps the shift 56 - nbits_ non-negative, so a whole byte always fits.
    while (nbits_ <= 56 && p_ < end_) {
      acc_ |= static_cast<std::uint64_t>(*p_++) << (56 - nbits_);
      nbits_ += 8;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t acc_ = 0;
  unsigned nbits_ = 0;
};

}  // namespace

State::State(std::span<const std::uint8_t> data, const Params& params) : data_(data), p_(params) {}

tl::expected<std::vector<std::uint32_t>, std::string> State::run() {
  const unsigned n = p_.bits_per_sample;
  const unsigned J = p_.block_size;
  const unsigned r = p_.rsi;
  if (n < 1 || n > 32) return tl::unexpected(aec_text<AecMessage::BitsPerSampleRange>(n));
  if (J == 0 || r == 0) return tl::unexpected(aec_text<AecMessage::ZeroBlockOrRsi>(J, r));
  // These two flags play no part in decoding here; run_bytes always writes the lowest byte first.
  const unsigned flags = p_.flags & ~(kThreeByte | kMsbFirst);
  const bool preprocess = flags & kPreprocess;
  const bool is_signed = flags & kSigned;
  const unsigned id_len = option_id_length(n, flags);
  const std::uint32_t id_max = (1u << id_len) - 1;
  // Largest sample value: 127 for signed n = 8 and 255 for unsigned. n = 32 is spelled out because
  // 1u << 32 is undefined.
  const std::uint32_t xmax = is_signed ? ((1u << (n - 1)) - 1) : (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
  // Masks each output to its container width, for example 0xFFFF for n = 12.
  const std::uint32_t byte_mask = bytes_per_sample(n) == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes_per_sample(n))) - 1;

  // buf holds one RSI, r blocks of J samples; it is emptied by flush.
  const std::size_t rsi_samples = static_cast<std::size_t>(r) * J;
  std::vector<std::uint32_t> buf(rsi_samples, 0);
  std::vector<std::uint32_t> out;
  out.reserve(std::min<std::size_t>(p_.max_samples, data_.size() * 8 + rsi_samples));
  std::size_t used = 0;
  Bits bits(data_);

  // Writes buf[0, used) out, undoing the preprocessor; returns false when output is full.
  auto flush = [&]() {
    std::size_t i = 0;
    if (preprocess && used > 0) {
      std::uint32_t ref = buf[0];
      std::int64_t pred;
      if (is_signed) {
        const std::uint32_t m = 1u << (n - 1);
        // Sign-extends an n-bit reference. For n = 8, ref 0xF0 gives (0x70 - 0x80) = -16.
        pred = static_cast<std::int64_t>(static_cast<std::int32_t>((ref ^ m) - m));
        if (n == 32) pred = static_cast<std::int32_t>(ref);
      } else {
        pred = ref;
      }
      std::int64_t p = pred;
      if (out.size() < p_.max_samples) out.push_back(static_cast<std::uint32_t>(p) & byte_mask);
      const std::uint32_t med = xmax / 2 + 1;
      for (i = 1; i < used && out.size() < p_.max_samples; ++i) {
        const std::uint32_t d = buf[i];
        // half is ceil(d / 2). Odd d steps down and even d steps up: d = 3 gives -2 and d = 4
        // gives +2.
        const std::uint32_t half = (d >> 1) + (d & 1);
        const std::int64_t step = (d & 1) ? -static_cast<std::int64_t>(d >> 1) - 1 : static_cast<std::int64_t>(d >> 1);
        if (!is_signed) {
          const std::uint32_t pu = static_cast<std::uint32_t>(p);
          // q selects the nearer bound of the range. When that distance is below half, d counts
          // from the bound itself. Example with n = 8: p = 10, d = 30 gives half 15 > 10, so p =
          // 30; with d = 4, p becomes 12.
          const std::uint32_t q = (pu & med) ? xmax : 0;
          if ((pu ^ q) < half)
            p = d ^ q;
          else
            p = static_cast<std::uint32_t>(pu + static_cast<std::uint32_t>(step));
        } else if (p < 0) {
          // For negative p the distance to the minimum, -xmax - 1, is xmax + p + 1.
          if (static_cast<std::int64_t>(xmax) + p + 1 < half)
            p = static_cast<std::int64_t>(d) - xmax - 1;
          else
            p += step;
        } else {
          if (static_cast<std::int64_t>(xmax) - p < half)
            p = static_cast<std::int64_t>(xmax) - d;
          else
            p += step;
        }
        out.push_back(static_cast<std::uint32_t>(p) & byte_mask);
      }
    } else {
      for (; i < used && out.size() < p_.max_samples; ++i) out.push_back(buf[i]);
    }
    used = 0;
    return out.size() < p_.max_samples;
  };

  while (out.size() < p_.max_samples) {
    // used is 0 only at the start of an RSI, so this marks the block that carries the reference
    // sample.
    const bool ref = preprocess && used == 0;
    std::uint32_t id;
    // Running out of input ends decoding quietly; the samples read so far are still flushed at the
    // end.
    if (!bits.get(id_len, id)) break;
    bool ok = true;
    if (id == 0) {
      std::uint32_t second_extension;
      if (!bits.get(1, second_extension)) break;
      if (ref) {
        if (!bits.get(n, buf[used])) break;
        ++used;
      }
      if (second_extension) {
        unsigned i = ref ? 1 : 0;
        while (i < J) {
          std::uint32_t m;
          if (!bits.get_fs(m)) {
            ok = false;
            break;
          }
          // The second-extension table covers m = 0..90 only.
          if (m > 90) return tl::unexpected(aec_text<AecMessage::SeIndexOutOfBounds>(m));
          const std::uint32_t d1 = m - kSe.ms[m];
          // Each symbol m is a pair (beta - d1, d1); for example m = 4 gives 1, 1. With a
          // reference, i starts odd, so the first symbol yields only its d1.
          if ((i & 1) == 0) {
            buf[used++] = kSe.beta[m] - d1;
            ++i;
            if (i >= J) break;
          }
          buf[used++] = d1;
          ++i;
        }
      } else {
        std::uint32_t f;
        if (!bits.get_fs(f)) break;
        // z = f + 1 zero blocks. The value 5 means the rest of the segment: up to the end of the
        // RSI or the next multiple of 64 blocks, whichever comes first. For example, b = 10 gives
        // min(r - 10, 54). Values above 5 give f blocks.
        std::size_t z = f + 1;
        if (z == 5) {
          const std::size_t b = used / J;
          z = std::min<std::size_t>(r - b, 64 - (b % 64));
        } else if (z > 5) {
          z = f;
        }
        // When a reference is present it already fills the first sample of the run.
        const std::size_t run = z * J - (ref ? 1 : 0);
        if (run > rsi_samples - used)
          return tl::unexpected(aec_text<AecMessage::RsiBufferSpace>(run, rsi_samples, used));
        std::fill_n(buf.begin() + static_cast<std::ptrdiff_t>(used), run, 0u);
        used += run;
      }
    } else if (id == id_max) {
      for (unsigned i = 0; i < J; ++i) {
        if (!bits.get(n, buf[used])) {
          ok = false;
          break;
        }
        ++used;
      }
    } else {
      // Split option: all fundamental sequences (the high parts) come first, then k low bits for
      // each sample. A k of 32 or more is kept away from the undefined shift.
      const unsigned k = id - 1;
      if (ref) {
        if (!bits.get(n, buf[used])) break;
        ++used;
      }
      const std::size_t start = used;
      const unsigned count = J - (ref ? 1 : 0);
      for (unsigned i = 0; i < count; ++i) {
        std::uint32_t fs;
        if (!bits.get_fs(fs)) {
          ok = false;
          break;
        }
        buf[used++] = k >= 32 ? 0 : fs << k;
      }
      if (ok && k > 0) {
        for (unsigned i = 0; i < count; ++i) {
          std::uint32_t low;
          if (!bits.get(k, low)) {
            ok = false;
            break;
          }
          buf[start + i] += low;
        }
      }
    }
    if (!ok) break;
    // A full RSI is decoded before preprocessing is undone. kPadRsi skips to the next byte
    // boundary after each RSI.
    if (used == rsi_samples) {
      if (!flush()) break;
      if (flags & kPadRsi) bits.align();
    }
  }
  // A partial last RSI is still written out.
  if (used > 0) flush();
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> State::run_bytes() {
  auto samples = run();
  if (!samples) return tl::unexpected(samples.error());
  const unsigned width = bytes_per_sample(p_.bits_per_sample);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples->size() * width);
  for (std::uint32_t s : *samples)
    for (unsigned b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
  return bytes;
}

}  // namespace kelvor::aec_pure
