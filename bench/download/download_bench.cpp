// One cached fetch of a model file's selected fields: prints {"bytes", "seconds", "from_cache"}.
// Run by bench/download/run_bench.py against the loopback mirror.
//   download_bench CACHE_ROOT PATTERN...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "velmora_io/cached_fetch.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: download_bench CACHE_ROOT PATTERN...\n");
    return 2;
  }
  std::vector<std::string> patterns(argv + 2, argv + argc);
  const velmora_io::FetchRequest request{
      velmora_core::ModelRunRequest{velmora_core::ModelId::Hrrr, *velmora_core::CycleSpec::make("20240601", 12), 6,
                                    "sfc"},
      velmora_core::SourceId::Aws, patterns, std::nullopt};
  const auto start = std::chrono::steady_clock::now();
  const auto r = velmora_io::fetch_bytes_with_cache(request, argv[1], true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "%s\n", velmora_io::to_string(r.error()).c_str());
    return 1;
  }
  std::printf("{\"bytes\": %zu, \"seconds\": %.6f, \"from_cache\": %s}\n", r->result.bytes.size(), seconds,
              r->from_cache ? "true" : "false");
  return 0;
}
