// Corrupt input never crashes the decoder: real messages with bytes flipped, lengths
// changed and data cut short either decode or fail with an error value.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "kelvor/geometry.hpp"
#include "kelvor/message.hpp"
#include "kelvor/unpack.hpp"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(GribRobustness, MutatedMessagesFailCleanly) {
  const std::string root = std::string(VELMORA_SHARED_DATA) + "/grib2/";
  const char* files[] = {
      "pygrib-git/scanning_mode_with_bitmap.grib2",        // simple, bitmap
      "gribberish/aqm.t12z.ave_1hr_o3-HI-mercator.grib2",  // complex + differencing
      "gribberish/gfs.t18z.pgrb2.0p25.f186-RH.grib2",      // constant field
      "gribberish/hrrr.t06z.wrfsfcf01-CFRZR.grib2",       "cfgrib/regular_ll_msl.grib",
  };
  std::mt19937 rng(12345);
  int decoded = 0, failed = 0;
  for (const char* name : files) {
    const auto original = read_file(root + name);
    ASSERT_FALSE(original.empty()) << name;
    for (int round = 0; round < 90; ++round) {
      auto bytes = original;
      const int kind = round % 3;
      if (kind == 0) {
        // Flip a few bytes anywhere after the indicator section.
        for (int k = 0; k < 3; ++k) bytes[16 + rng() % (bytes.size() - 16)] = static_cast<std::uint8_t>(rng());
      } else if (kind == 1) {
        // Cut the buffer short.
        bytes.resize(16 + rng() % (bytes.size() - 16));
      } else {
        // Corrupt a template parameter within the first 200 octets.
        const std::size_t at = 16 + rng() % std::min<std::size_t>(200, bytes.size() - 16);
        bytes[at] = static_cast<std::uint8_t>(rng());
      }
      auto file = kelvor::Grib2File::from_bytes(bytes);
      if (!file) {
        ++failed;
        continue;
      }
      for (const auto& m : file->messages) {
        // Keep the test quick: no constant fields of millions of points.
        if (static_cast<std::uint64_t>(m.grid.nx) * m.grid.ny > 300'000u || m.grid.num_data_points > 300'000u) continue;
        auto values = kelvor::unpack_message(m);
        (void)kelvor::grid_latlon(m.grid);
        values ? ++decoded : ++failed;
      }
    }
  }
  EXPECT_GT(decoded + failed, 0);
}
