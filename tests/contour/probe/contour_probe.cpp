// contour_probe: runs the contour engine on a request given as JSON on stdin.
//
// Request: {"op": "isolines" | "bands" | "band_summary", "nx": N, "ny": M, "x": [...], "y": [...],
//           "z": [...], "levels": [...] (isolines) | "thresholds": [...], "extend": "Neither" |
//           "Min" | "Max" | "Both" (bands, band_summary)}
// x, y and z hold one entry per grid point, row-major; null in z stands for NaN. Instead of a
// list, "x_file", "y_file" or "z_file" names a file of little-endian 64-bit floats (large grids).
// Reply: {"layers": [{"level": L, "segments": [[x0, y0, x1, y1, col, row], ...]}, ...]} or
//        {"bins": [{"index": i, "lower": v|null, "upper": v|null, "include_upper": b}, ...],
//         "polygons": [{"bin": i, "col": c, "row": r, "ring": [[x, y], ...]}, ...]}
// or, for band_summary, {"bands": [{"index": i, "area": a, "rings": n}, ...], "polygons": n}
// (per bin the summed absolute ring area and the number of rings), or {"error": message} when
// the engine refuses the request.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora_contour/engine.hpp"

using nlohmann::json;
namespace vc = velmora_contour;

namespace {

std::vector<double> numbers(const json& j) {
  std::vector<double> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

// The list under `name`, or the raw doubles of the file under `name` + "_file".
std::vector<double> numbers_of(const json& r, const std::string& name) {
  if (r.contains(name + "_file")) {
    std::ifstream in(r.at(name + "_file").get<std::string>(), std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + name + "_file");
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<double> out(bytes / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(double)));
    return out;
  }
  return numbers(r.at(name));
}

json edge(const vc::BinEdge& e) { return e.kind == vc::BinEdge::Kind::Value ? json(e.value) : json(nullptr); }

vc::ExtendMode extend_of(const std::string& name) {
  if (name == "Min") return vc::ExtendMode::Min;
  if (name == "Max") return vc::ExtendMode::Max;
  if (name == "Both") return vc::ExtendMode::Both;
  return vc::ExtendMode::Neither;
}

json run(const json& r) {
  const std::size_t nx = r.at("nx").get<std::size_t>();
  const std::size_t ny = r.at("ny").get<std::size_t>();
  const std::vector<double> x = numbers_of(r, "x"), y = numbers_of(r, "y");
  std::vector<vc::Point2> points;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) points.push_back({x[i], y[i]});
  auto grid = vc::ProjectedGrid::make(nx, ny, std::move(points));
  if (!grid) return {{"error", vc::to_string(grid.error())}};
  auto field = vc::ScalarField2D::make(std::move(*grid), numbers_of(r, "z"));
  if (!field) return {{"error", vc::to_string(field.error())}};
  const vc::ContourEngine engine;

  if (r.at("op") == "isolines") {
    auto levels = vc::ContourLevels::make(numbers(r.at("levels")));
    if (!levels) return {{"error", vc::to_string(levels.error())}};
    json layers = json::array();
    for (const auto& layer : engine.extract_isolines(*field, *levels)) {
      json segments = json::array();
      for (const auto& s : layer.segments) segments.push_back({s.start.x, s.start.y, s.end.x, s.end.y, s.col, s.row});
      layers.push_back({{"level", layer.level}, {"segments", std::move(segments)}});
    }
    return {{"layers", std::move(layers)}};
  }

  auto bins = vc::LevelBins::with_extend(numbers(r.at("thresholds")), extend_of(r.value("extend", "Neither")));
  if (!bins) return {{"error", vc::to_string(bins.error())}};
  const vc::FillTopology fill = engine.extract_filled_bands(*field, *bins);
  if (r.at("op") == "band_summary") {
    std::vector<long double> area(fill.bins.size(), 0.0L);
    std::vector<std::size_t> rings(fill.bins.size(), 0);
    fill.for_each_piece([&](const vc::BandPiece& p, std::span<const vc::Point2> ring) {
      area[p.bin_index] += std::abs(static_cast<long double>(vc::shoelace_area(ring)));
      rings[p.bin_index] += 1;
    });
    json bands = json::array();
    for (std::size_t i = 0; i < fill.bins.size(); ++i) {
      bands.push_back({{"index", i}, {"area", static_cast<double>(area[i])}, {"rings", rings[i]}});
    }
    return {{"bands", std::move(bands)}, {"polygons", fill.piece_count()}};
  }
  json bin_list = json::array();
  for (const auto& b : fill.bins) {
    bin_list.push_back(
        {{"index", b.index}, {"lower", edge(b.lower)}, {"upper", edge(b.upper)}, {"include_upper", b.include_upper}});
  }
  json polygons = json::array();
  fill.for_each_piece([&](const vc::BandPiece& p, std::span<const vc::Point2> points) {
    json ring = json::array();
    for (const auto& pt : points) ring.push_back({pt.x, pt.y});
    polygons.push_back({{"bin", p.bin_index}, {"col", p.col}, {"row", p.row}, {"ring", std::move(ring)}});
  });
  return {{"bins", std::move(bin_list)}, {"polygons", std::move(polygons)}};
}

}  // namespace

int main() {
  try {
    const json request = json::parse(std::cin);
    std::cout << run(request).dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "contour_probe: " << e.what() << "\n";
    return 2;
  }
}
