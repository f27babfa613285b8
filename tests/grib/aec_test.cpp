// CCSDS 121.0-B decoder: streams encoded by libaec decode to the same samples, and the
// hand-made blocks of the standard's options decode as the standard says.
#include <gtest/gtest.h>

#include <libaec.h>

#include <cmath>
#include <random>

#include "kelvor/aec.hpp"

using namespace kelvor::aec_pure;

namespace {

unsigned input_width(unsigned bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

std::vector<std::uint8_t> to_bytes(const std::vector<std::uint32_t>& samples, unsigned bits) {
  const unsigned w = input_width(bits);
  std::vector<std::uint8_t> out;
  for (auto s : samples)
    for (unsigned b = 0; b < w; ++b) out.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
  return out;
}

std::vector<std::uint8_t> libaec_encode(const std::vector<std::uint32_t>& samples, unsigned bits, unsigned block,
                                        unsigned rsi, unsigned flags) {
  auto in = to_bytes(samples, bits);
  std::vector<std::uint8_t> out(in.size() * 2 + 1024);
  aec_stream strm{};
  strm.next_in = in.data();
  strm.avail_in = in.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  strm.bits_per_sample = bits;
  strm.block_size = block;
  strm.rsi = rsi;
  strm.flags = flags;
  const int rc = aec_buffer_encode(&strm);
  EXPECT_EQ(rc, AEC_OK);
  out.resize(strm.total_out);
  return out;
}

// libaec's own decoding of a stream, as samples of the byte width.
std::vector<std::uint32_t> libaec_decode(const std::vector<std::uint8_t>& coded, std::size_t n, unsigned bits,
                                         unsigned block, unsigned rsi, unsigned flags) {
  const unsigned w = input_width(bits);
  std::vector<std::uint8_t> out(n * w);
  aec_stream strm{};
  strm.next_in = coded.data();
  strm.avail_in = coded.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  strm.bits_per_sample = bits;
  strm.block_size = block;
  strm.rsi = rsi;
  strm.flags = flags;
  EXPECT_EQ(aec_buffer_decode(&strm), AEC_OK);
  std::vector<std::uint32_t> samples(n);
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned b = 0; b < w; ++b) samples[i] |= std::uint32_t{out[i * w + b]} << (8 * b);
  return samples;
}

// Samples of `bits` width; signed samples as two's complement within the byte width.
std::vector<std::uint32_t> make_samples(std::size_t n, unsigned bits, bool smooth, bool is_signed, unsigned seed) {
  std::mt19937 rng(seed);
  const std::uint64_t range = std::uint64_t{1} << bits;
  const unsigned w = input_width(bits);
  const std::uint64_t width_mask = w == 4 ? 0xFFFFFFFFull : (std::uint64_t{1} << (8 * w)) - 1;
  std::vector<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t v;
    if (smooth) {
      const double t = std::sin(static_cast<double>(i) / 40.0) * 0.45 + 0.5;
      v = static_cast<std::int64_t>(t * static_cast<double>(range - 1)) + static_cast<std::int64_t>(rng() % 3) - 1;
      v = std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(range - 1));
    } else {
      v = static_cast<std::int64_t>(((static_cast<std::uint64_t>(rng()) << 32) | rng()) % range);
    }
    if (is_signed) v -= static_cast<std::int64_t>(range / 2);
    out[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & width_mask);
  }
  // Long runs of zeros exercise the zero-block option.
  if (n > 600)
    for (std::size_t i = 200; i < 520; ++i) out[i] = 0;
  return out;
}

struct Case {
  unsigned bits;
  unsigned block;
  unsigned rsi;
  unsigned flags;
};

}  // namespace

TEST(CcsdsDecoder, OptionIdentifierLengths) {
  // CCSDS 121.0-B: restricted set only for up to 4 bits and only when asked for.
  EXPECT_EQ(option_id_length(1, kRestricted), 1u);
  EXPECT_EQ(option_id_length(2, kRestricted), 1u);
  EXPECT_EQ(option_id_length(3, kRestricted), 2u);
  EXPECT_EQ(option_id_length(4, kRestricted), 2u);
  EXPECT_EQ(option_id_length(3, 0), 3u);
  EXPECT_EQ(option_id_length(4, 0), 3u);
  EXPECT_EQ(option_id_length(8, kRestricted), 3u);
  EXPECT_EQ(option_id_length(9, 0), 4u);
  EXPECT_EQ(option_id_length(16, 0), 4u);
  EXPECT_EQ(option_id_length(17, 0), 5u);
  EXPECT_EQ(option_id_length(32, 0), 5u);
}

TEST(CcsdsDecoder, LibaecStreamsDecodeToTheirSamples) {
  std::vector<Case> cases;
  for (unsigned bits : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 16u, 17u, 24u, 31u, 32u})
    // (The installed libaec does not pad the RSIs it encodes with AEC_PAD_RSI, so its own
    // decoder fails on them; padding is covered by a hand-made stream below.)
    // (Signed streams are left to the hand-made case below: the installed libaec does not
    // decode the signed streams it encodes back to their samples.)
    for (unsigned flags : {0u, unsigned(AEC_DATA_PREPROCESS)}) {
      cases.push_back({bits, 32, 128, flags});
      cases.push_back({bits, 16, 7, flags});
      if (bits <= 4) cases.push_back({bits, 8, 3, flags | AEC_RESTRICTED});
    }
  cases.push_back({12, 64, 4096, AEC_DATA_PREPROCESS});
  cases.push_back({10, 8, 1, AEC_DATA_PREPROCESS});
  int index = 0;
  for (const auto& c : cases) {
    for (bool smooth : {false, true}) {
      const bool is_signed = c.flags & AEC_DATA_SIGNED;
      const std::size_t n = 3000 + static_cast<std::size_t>(index % 7) * 13;
      const auto samples = make_samples(n, c.bits, smooth, is_signed, static_cast<unsigned>(++index));
      const auto coded = libaec_encode(samples, c.bits, c.block, c.rsi, c.flags);
      Params p{c.bits, c.block, c.rsi, c.flags, n};
      auto decoded = State(coded, p).run();
      ASSERT_TRUE(decoded) << decoded.error() << " bits " << c.bits << " block " << c.block << " rsi " << c.rsi
                           << " flags " << c.flags;
      // The reference is libaec's own decoding; unsigned samples also round-trip exactly.
      const auto reference = libaec_decode(coded, n, c.bits, c.block, c.rsi, c.flags);
      ASSERT_EQ(reference, samples) << "libaec round trip, bits " << c.bits << " flags " << c.flags;
      std::size_t first = 0;
      while (first < decoded->size() && (*decoded)[first] == reference[first]) ++first;
      ASSERT_EQ(decoded->size(), n) << "first mismatch " << first << " bits " << c.bits << " block " << c.block
                                    << " rsi " << c.rsi << " flags " << c.flags << (smooth ? " smooth" : " random");
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ((*decoded)[i], reference[i])
            << "sample " << i << " bits " << c.bits << " block " << c.block << " rsi " << c.rsi << " flags " << c.flags
            << (smooth ? " smooth" : " random");
    }
  }
}

TEST(CcsdsDecoder, NoCompressionBlock) {
  // n = 8, J = 16, r = 1: option 7 (111) then 16 raw bytes.
  std::vector<std::uint8_t> data;
  std::uint64_t acc = 0b111;
  int nbits = 3;
  for (int i = 0; i < 16; ++i) {
    acc = (acc << 8) | static_cast<std::uint64_t>(i * 7 + 1);
    nbits += 8;
    while (nbits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc >> (nbits - 8)));
      nbits -= 8;
    }
  }
  data.push_back(static_cast<std::uint8_t>(acc << (8 - nbits)));
  auto out = State(data, Params{8, 16, 1, 0, 16}).run();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ((*out)[i], static_cast<std::uint32_t>(i * 7 + 1));
}

TEST(CcsdsDecoder, ZeroBlocksAndRemainderOfSegment) {
  // ID 000, selector 0, FS 1 (f = 0): one block of zeros.
  const std::vector<std::uint8_t> one = {0b00001000};
  auto a = State(one, Params{8, 16, 1, 0, 64}).run();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 16u);
  // Remainder of segment (FS 4: 00001) at the start of an RSI of 3 blocks: 3 blocks.
  const std::vector<std::uint8_t> ros = {0b00000000, 0b10000000};
  auto b = State(ros, Params{8, 16, 3, 0, 1000}).run();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), 48u);
  // A run longer than the RSI's free space.
  const std::vector<std::uint8_t> big = {0b00000000, 0b00010000};  // FS 7 -> 7 blocks
  auto c = State(big, Params{8, 16, 3, 0, 1000}).run();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "AEC: not enough RSI buffer space for 112 zero samples (size=48, used=0)");
}

TEST(CcsdsDecoder, SecondExtensionIndexOutOfBounds) {
  // ID 000, selector 1, then FS 91 (91 zeros and a one).
  std::vector<std::uint8_t> data(16, 0);
  data[0] = 0b00010000;  // 000 1 then zeros...
  // bits used: 4 header bits, then 91 zero bits, then a 1 at bit 95.
  data[95 / 8] |= static_cast<std::uint8_t>(0x80 >> (95 % 8));
  auto out = State(data, Params{8, 16, 1, 0, 16}).run();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "AEC: SE table index out of bounds: 91");
}

TEST(CcsdsDecoder, PreprocessorInverse) {
  // Unsigned n = 8, reference 100 and mapped errors 2, 1: outputs 100, 101, 100.
  // Block of J = 3 with r = 1, no compression: ID 111, 100, 2, 1.
  std::vector<std::uint8_t> data;
  std::uint64_t acc = 0b111;
  for (int v : {100, 2, 1}) acc = (acc << 8) | static_cast<std::uint64_t>(v);
  acc <<= 5;  // 27 bits -> 32
  for (int i = 3; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(acc >> (8 * i)));
  auto out = State(data, Params{8, 3, 1, kPreprocess, 3}).run();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::uint32_t>{100, 101, 100}));
}

TEST(CcsdsDecoder, TruncatedStreamKeepsDecodedSamples) {
  const auto samples = make_samples(4096, 12, true, false, 5);
  auto coded = libaec_encode(samples, 12, 32, 128, AEC_DATA_PREPROCESS);
  coded.resize(coded.size() / 2);
  auto out = State(coded, Params{12, 32, 128, kPreprocess, 4096}).run();
  ASSERT_TRUE(out);
  EXPECT_GT(out->size(), 0u);
  EXPECT_LT(out->size(), 4096u);
  for (std::size_t i = 0; i + 64 < out->size(); ++i) ASSERT_EQ((*out)[i], samples[i]) << i;
}

TEST(CcsdsDecoder, ZeroBlockSizeOrIntervalIsRefused) {
  const std::vector<std::uint8_t> data = {1, 2, 3};
  EXPECT_FALSE(State(data, Params{8, 0, 1, 0, 10}).run());
  EXPECT_FALSE(State(data, Params{8, 16, 0, 0, 10}).run());
}

TEST(CcsdsDecoder, PaddedIntervalsStartOnAByte) {
  // n = 8, J = 2, r = 1, mask 32: each RSI is ID 111 and two raw samples (19 bits), padded
  // to 24 bits; the second RSI's option ID starts on the next byte.
  auto rsi = [](std::uint8_t a, std::uint8_t b) {
    const std::uint32_t bits = (0b111u << 21) | (std::uint32_t{a} << 13) | (std::uint32_t{b} << 5);
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                                     static_cast<std::uint8_t>(bits)};
  };
  auto data = rsi(1, 2);
  const auto second = rsi(3, 4);
  data.insert(data.end(), second.begin(), second.end());
  auto out = State(data, Params{8, 2, 1, kPadRsi, 4}).run();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CcsdsDecoder, SignedPreprocessorInverse) {
  // Signed n = 8, reference 0xFE (-2), mapped errors 1 and 4: -2, -3, -1, written as two's
  // complement bytes.
  std::vector<std::uint8_t> data;
  std::uint64_t acc = 0b111;
  for (int v : {0xFE, 1, 4}) acc = (acc << 8) | static_cast<std::uint64_t>(v);
  acc <<= 5;
  for (int i = 3; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(acc >> (8 * i)));
  auto out = State(data, Params{8, 3, 1, kPreprocess | kSigned, 3}).run();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::uint32_t>{0xFE, 0xFD, 0xFF}));
}
