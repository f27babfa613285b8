#pragma once
// Decoder of the adaptive entropy coding of CCSDS 121.0-B (lossless data compression), as
// GRIB2 data representation template 5.42 stores it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kelvor::aec_pure {

// Options mask bits (GRIB2 5.42 octet 22, the CCSDS/libaec flag values).
inline constexpr unsigned kSigned = 1;
inline constexpr unsigned kThreeByte = 2;
inline constexpr unsigned kMsbFirst = 4;
inline constexpr unsigned kPreprocess = 8;
inline constexpr unsigned kRestricted = 16;
inline constexpr unsigned kPadRsi = 32;

struct Params {
  unsigned bits_per_sample = 0;  // 1 to 32
  unsigned block_size = 0;       // J, samples per block
  unsigned rsi = 0;              // reference sample interval, blocks
  unsigned flags = 0;            // options mask
  std::size_t max_samples = 0;   // samples wanted
};

// Length of the option identifier for a sample width (CCSDS 121.0-B: the restricted set
// applies to widths up to 4 only when the restricted flag is set).
unsigned option_id_length(unsigned bits_per_sample, unsigned flags) noexcept;
// Bytes a sample occupies in the byte form of the output: 1, 2 or 4.
unsigned bytes_per_sample(unsigned bits_per_sample) noexcept;

// One decode over the whole coded stream. The input ending inside a block is a normal
// stop: every sample placed so far is returned. Errors are texts.
class State {
 public:
  State(std::span<const std::uint8_t> data, const Params& params);
  // Decoded samples (at most max_samples), each the sample's bits within its byte width
  // (signed samples as two's complement of that width).
  tl::expected<std::vector<std::uint32_t>, std::string> run();
  // The same samples as bytes: bytes_per_sample octets each, least significant first.
  tl::expected<std::vector<std::uint8_t>, std::string> run_bytes();

 private:
  std::span<const std::uint8_t> data_;
  Params p_;
};

}  // namespace kelvor::aec_pure
