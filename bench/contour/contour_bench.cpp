// contour_bench: times the contour engine's two drivers on an analytic field.
//
//     contour_bench NX NY LEVELS THREADS
//
// The field is z = 3 sin(0.031 c) cos(0.047 r) + 0.5 sin(0.0961 c + 0.0799 r) on the grid of
// points (c + 0.3 r, r); LEVELS isoline levels and LEVELS + 1 thresholds (extend Both) are
// spread evenly over (-3.5, 3.5). THREADS 0 means the whole pool. Prints one JSON object:
// the best of three runs of each driver in milliseconds (wall and process CPU time) and the
// sizes of the results.
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "velmora_contour/engine.hpp"

namespace vc = velmora_contour;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: contour_bench NX NY LEVELS THREADS\n");
    return 2;
  }
  const std::size_t nx = std::strtoull(argv[1], nullptr, 10), ny = std::strtoull(argv[2], nullptr, 10);
  const std::size_t nlev = std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10));
  const std::size_t threads = std::strtoull(argv[4], nullptr, 10);
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0) limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);

  std::vector<vc::Point2> points;
  std::vector<double> values;
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      const double x = static_cast<double>(c), y = static_cast<double>(r);
      points.push_back({x + 0.3 * y, y});
      values.push_back(3.0 * std::sin(0.031 * x) * std::cos(0.047 * y) + 0.5 * std::sin(0.0961 * x + 0.0799 * y));
    }
  }
  const auto field = *vc::ScalarField2D::make(*vc::ProjectedGrid::make(nx, ny, std::move(points)), std::move(values));
  std::vector<double> levels, thresholds;
  const double step = 7.0 / static_cast<double>(nlev);
  for (std::size_t i = 0; i < nlev; ++i) levels.push_back(-3.5 + step * (static_cast<double>(i) + 0.5));
  for (std::size_t i = 0; i <= nlev; ++i) thresholds.push_back(-3.5 + step * static_cast<double>(i));
  const auto bins = *vc::LevelBins::with_extend(thresholds, vc::ExtendMode::Both);
  const vc::ContourEngine engine;

  // Best of three, in wall time and in the process's CPU time (on a loaded machine the CPU
  // time shows the work itself); each run's result is destroyed after its times are taken.
  struct Best {
    double wall = 1e300;
    double cpu = 1e300;
  };
  auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
  };
  auto best_ms = [&](auto&& run) {
    Best best;
    for (int k = 0; k < 3; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = cpu_now();
      const auto result = run();
      best.cpu = std::min(best.cpu, cpu_now() - c0);
      best.wall =
          std::min(best.wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  };
  std::size_t segments = 0, polygons = 0;
  const Best iso = best_ms([&] {
    auto layers = engine.extract_isolines(field, levels);
    segments = 0;
    for (const auto& layer : layers) segments += layer.segments.size();
    return layers;
  });
  const Best band = best_ms([&] {
    auto fill = engine.extract_filled_bands(field, bins);
    polygons = fill.piece_count();
    return fill;
  });
  std::printf(
      "{\"isolines_ms\": %.3f, \"bands_ms\": %.3f, \"isolines_cpu_ms\": %.3f, \"bands_cpu_ms\": %.3f, "
      "\"segments\": %zu, \"polygons\": %zu}\n",
      iso.wall, band.wall, iso.cpu, band.cpu, segments, polygons);
  return 0;
}
