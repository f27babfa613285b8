// extract_bench: extraction of many fields from one GRIB2 file, one thread and all threads.
// Prints one JSON object: the fields found, the best seconds of REPEATS runs on one thread and
// on all threads (default 5: the best run is the one least slowed by other work on the
// machine), and a digest of the bits of every extracted field (values and coordinates), equal
// for both. Run by bench/grib/bench_extract.py.
//   extract_bench FILE [REPEATS]
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "velmora_io/grib_extract.hpp"

namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;

// The 40 fields of bench/grib/bench_extract.py's HRRR-sized file: height, temperature,
// relative humidity, winds and absolute vorticity at six isobaric levels, and the 2 m
// temperature and dewpoint and the 10 m winds.
std::vector<FieldSelector> selectors() {
  std::vector<FieldSelector> out;
  for (const std::uint16_t hpa : {850, 700, 500, 300, 250, 200})
    for (const auto f :
         {CanonicalField::GeopotentialHeight, CanonicalField::Temperature, CanonicalField::RelativeHumidity,
          CanonicalField::UWind, CanonicalField::VWind, CanonicalField::AbsoluteVorticity})
      out.push_back(FieldSelector{f, VerticalSelector::isobaric_hpa(hpa), FieldProduct{}});
  out.push_back(FieldSelector{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct{}});
  out.push_back(FieldSelector{CanonicalField::Dewpoint, VerticalSelector::height_above_ground_m(2), FieldProduct{}});
  out.push_back(FieldSelector{CanonicalField::UWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}});
  out.push_back(FieldSelector{CanonicalField::VWind, VerticalSelector::height_above_ground_m(10), FieldProduct{}});
  return out;
}

struct Run {
  double seconds = 0.0;
  std::size_t found = 0, missing = 0;
  std::uint64_t digest = 1469598103934665603ULL;
};

void add(std::uint64_t& h, const std::vector<float>& v) {
  for (const float x : v) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    for (int i = 0; i < 4; ++i) {
      h ^= (b >> (8 * i)) & 0xffU;
      h *= 1099511628211ULL;
    }
  }
}

bool run(const std::vector<std::uint8_t>& bytes, int repeats, Run& r) {
  const auto sel = selectors();
  using Result = decltype(velmora_io::extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
      velmora_core::ModelId::Hrrr, bytes, std::nullopt, sel, std::nullopt, std::nullopt));
  std::optional<Result> kept;
  for (int k = 0; k < repeats; ++k) {
    kept.reset();  // the previous run's fields are freed before the next starts
    const auto t0 = std::chrono::steady_clock::now();
    kept = velmora_io::extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(
        velmora_core::ModelId::Hrrr, bytes, std::nullopt, sel, std::nullopt, std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (k == 0 || seconds < r.seconds) r.seconds = seconds;
  }
  const Result& out = *kept;
  if (!out) {
    std::fprintf(stderr, "extract_bench: %s\n", to_string(out.error()).c_str());
    return false;
  }
  r.found = out->fields.size();
  r.missing = out->missing.size();
  for (const auto& f : out->fields) {
    add(r.digest, f.values());
    add(r.digest, f.grid().lat());
    add(r.digest, f.grid().lon());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: extract_bench FILE [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Run one, all;
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    if (!run(bytes, repeats, one)) return 1;
  }
  if (!run(bytes, repeats, all)) return 1;
  std::printf(
      "{\"fields\":%zu,\"missing\":%zu,\"threads\":%d,\"seconds_one_thread\":%.6f,\"seconds_all_threads\":%.6f,"
      "\"digest_one_thread\":\"%016llx\",\"digest_all_threads\":\"%016llx\"}\n",
      all.found, all.missing, tbb::info::default_concurrency(), one.seconds, all.seconds,
      static_cast<unsigned long long>(one.digest), static_cast<unsigned long long>(all.digest));
  return 0;
}
