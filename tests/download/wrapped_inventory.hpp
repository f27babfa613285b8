#pragma once
// A file past 4 GiB for the real RRFS prslev inventory, whose 32-bit writer printed offsets past
// 2 GiB as negative numbers and wrapped twice: a sparse file with one real 188-byte GRIB2 message
// (HRRR CFRZR, its forecast time set to the line number so each message is told apart) at every
// listed offset, holes between them, ending right after the last message. The offsets are
// unwrapped by Python, independently of the library, and returned in line order.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velmora_test {

inline const std::filesystem::path kRrfsInventory =
    std::filesystem::path(VELMORA_SHARED_DATA) / "idx/ref_rrfs.t18z.prslev.f000.grib2.inv";

inline std::vector<std::uint64_t> write_sparse_rrfs_file(const std::filesystem::path& out) {
  const auto text = run_python(
      "import eccodes, sys\n"
      "inv, out, msg = sys.argv[1:4]\n"
      "W = 2 ** 32\n"
      "offsets, prev = [], 0\n"
      "for line in open(inv):\n"
      "    f = line.split(':')\n"
      "    if len(f) < 6: continue\n"
      "    v = int(f[1]) % W\n"
      "    c = prev - prev % W + v\n"
      "    if c < prev: c += W\n"
      "    offsets.append(c); prev = c\n"
      "with open(msg, 'rb') as g: h = eccodes.codes_grib_new_from_file(g)\n"
      "with open(out, 'wb') as o:\n"
      "    for i, c in enumerate(offsets):\n"
      "        eccodes.codes_set(h, 'forecastTime', i + 1)\n"
      "        o.seek(c); o.write(eccodes.codes_get_message(h))\n"
      "print(' '.join(map(str, offsets)))\n",
      {kRrfsInventory.string(), out.string(),
       (std::filesystem::path(VELMORA_SHARED_DATA) / "grib2/gribberish/hrrr.t06z.wrfsfcf01-CFRZR.grib2").string()});
  std::vector<std::uint64_t> offsets;
  std::istringstream in(text);
  for (std::uint64_t v; in >> v;) offsets.push_back(v);
  return offsets;
}

// Patterns selecting the messages on both sides of each wrap, the step past 4 GiB and the last one.
inline const std::vector<std::string> kRrfsWrapPatterns = {"HGT:425 mb",
                                                           "TMP:425 mb",
                                                           "DZDT:900 mb",
                                                           "UGRD:900 mb",
                                                           "UGRD:914 m above mean sea level",
                                                           "VGRD:914 m above mean sea level",
                                                           "WTMP:surface"};
inline const std::vector<std::uint32_t> kRrfsWrapMessages = {368, 369, 661, 662, 982, 983, 1078};

}  // namespace velmora_test
