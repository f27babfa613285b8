// contour_probe: runs the contour engine on a request given as JSON on stdin.
//
// Request: {"op": "isolines" | "bands", "nx": N, "ny": M, "x": [...], "y": [...], "z": [...],
//           "levels": [...] (isolines) | "thresholds": [...], "extend": "Neither" | "Min" |
//           "Max" | "Both" (bands)}
// x, y and z hold one entry per grid point, row-major; null in z stands for NaN.
// Reply: {"layers": [{"level": L, "segments": [[x0, y0, x1, y1, col, row], ...]}, ...]} or
//        {"bins": [{"index": i, "lower": v|null, "upper": v|null, "include_upper": b}, ...],
//         "polygons": [{"bin": i, "col": c, "row": r, "ring": [[x, y], ...]}, ...]}
// or {"error": message} when the engine refuses the request.
#include <cstdio>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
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
  const std::vector<double> x = numbers(r.at("x")), y = numbers(r.at("y"));
  std::vector<vc::Point2> points;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) points.push_back({x[i], y[i]});
  auto grid = vc::ProjectedGrid::make(nx, ny, std::move(points));
  if (!grid) return {{"error", vc::to_string(grid.error())}};
  auto field = vc::ScalarField2D::make(std::move(*grid), numbers(r.at("z")));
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
  json bin_list = json::array();
  for (const auto& b : fill.bins) {
    bin_list.push_back(
        {{"index", b.index}, {"lower", edge(b.lower)}, {"upper", edge(b.upper)}, {"include_upper", b.include_upper}});
  }
  json polygons = json::array();
  for (const auto& p : fill.polygons) {
    json ring = json::array();
    for (const auto& pt : p.polygon.exterior) ring.push_back({pt.x, pt.y});
    polygons.push_back({{"bin", p.bin_index}, {"col", p.col}, {"row", p.row}, {"ring", std::move(ring)}});
  }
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
