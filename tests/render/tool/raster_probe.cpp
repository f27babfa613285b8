// Map rasters for tests/python/test_raster_fill.py (compared with SciPy and pyproj).
//
//   raster_probe feather W H < raw RGBA   ->  the feathered layer, raw RGBA
//   raster_probe fill < JSON request      ->  the map raster, raw RGBA (width x height x 4)
//
// The fill request: {"width", "height", "nx", "ny", "values" (null = NaN), "levels",
// "colors" ([r, g, b, a] per interval), optional "under", "over", "threshold", "nearest",
// "rgba" ([r, g, b, a] per grid point), "pixels" ([valid, px, py] per grid point),
// "extent" ([x_min, x_max, y_min, y_max]), "inverse": {"lats", "lons", "projection",
// optional "clip" ([west, east, south, north])}}. The projection is one of
//   {"kind": "plate_carree", "central_meridian"}, {"kind": "robinson", "central_meridian"},
//   {"kind": "albers", "sp1", "sp2", "central_meridian", "lat0"},
//   {"kind": "lcc", "sp1", "sp2", "central_meridian", "ref"},
//   {"kind": "mercator", "true_scale", "central_meridian"}.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_render/layers/raster_fill.hpp"
#include "velmora_render/layers/raster_triangles.hpp"

namespace {

using namespace velmora_render;
using nlohmann::json;

Rgba colour(const json& j) {
  return {j.at(0).get<std::uint8_t>(), j.at(1).get<std::uint8_t>(), j.at(2).get<std::uint8_t>(),
          j.at(3).get<std::uint8_t>()};
}

std::vector<double> numbers(const json& j) {
  std::vector<double> out;
  out.reserve(j.size());
  for (const json& v : j) out.push_back(v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>());
  return out;
}

std::optional<ProjectionProjector> projector(const json& p) {
  const std::string kind = p.at("kind");
  std::optional<ProjectionSpec> spec;
  std::optional<double> ref;
  std::optional<double> central;
  if (kind == "plate_carree") {
    spec = ProjectionSpec{ProjectionSpec::PlateCarree{}};
    central = p.at("central_meridian").get<double>();
  } else if (kind == "robinson") {
    spec = ProjectionSpec{ProjectionSpec::Robinson{p.at("central_meridian")}};
  } else if (kind == "albers") {
    spec = ProjectionSpec{
        ProjectionSpec::AlbersEqualArea{p.at("sp1"), p.at("sp2"), p.at("central_meridian"), p.at("lat0")}};
  } else if (kind == "lcc") {
    spec = ProjectionSpec{ProjectionSpec::LambertConformal{p.at("sp1"), p.at("sp2"), p.at("central_meridian")}};
    ref = p.at("ref").get<double>();
  } else if (kind == "mercator") {
    spec = ProjectionSpec{ProjectionSpec::Mercator{p.at("true_scale"), p.at("central_meridian")}};
  }
  if (!spec) return std::nullopt;
  auto built = spec->build_projector(ref, central, {}, {});
  if (!built) return std::nullopt;
  return *built;
}

void write_raw(const Canvas& c) { std::fwrite(c.rgba.data(), 1, c.rgba.size(), stdout); }

int feather(std::uint32_t w, std::uint32_t h) {
  Canvas c(w, h);
  const std::string in{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (in.size() != c.rgba.size()) {
    std::fprintf(stderr, "raster_probe: expected %zu bytes, got %zu\n", c.rgba.size(), in.size());
    return 2;
  }
  for (std::size_t i = 0; i < in.size(); ++i) c.rgba[i] = static_cast<std::uint8_t>(in[i]);
  feather_projected_raster_edges(c);
  write_raw(c);
  return 0;
}

int fill() {
  const json req = json::parse(std::cin);
  LeveledColormap map;
  map.levels = numbers(req.at("levels"));
  for (const json& c : req.at("colors")) map.colors.push_back(colour(c));
  if (req.contains("under")) map.under_color = colour(req["under"]);
  if (req.contains("over")) map.over_color = colour(req["over"]);
  if (req.contains("threshold")) map.threshold = req["threshold"].get<double>();

  const std::vector<double> values = numbers(req.at("values"));
  MapRasterSource s;
  s.values = values;
  s.nx = req.at("nx");
  s.ny = req.at("ny");
  s.nearest_sampling = req.value("nearest", false);
  std::vector<Rgba> rgba;
  if (req.contains("rgba")) {
    for (const json& c : req["rgba"]) rgba.push_back(colour(c));
    s.rgba_pixels = std::span<const Rgba>(rgba);
  }
  std::vector<ProjectedPixel> pixels;
  if (req.contains("pixels")) {
    for (const json& p : req["pixels"]) pixels.push_back({p.at(0).get<bool>(), p.at(1), p.at(2)});
    s.projected_pixels = std::span<const ProjectedPixel>(pixels);
  }
  if (req.contains("extent")) {
    const json& e = req["extent"];
    s.frame_extent = FrameExtent{e.at(0), e.at(1), e.at(2), e.at(3)};
  }
  std::vector<double> lats;
  std::vector<double> lons;
  if (req.contains("inverse")) {
    const json& inv = req["inverse"];
    lats = numbers(inv.at("lats"));
    lons = numbers(inv.at("lons"));
    const auto proj = projector(inv.at("projection"));
    if (!proj) {
      std::fprintf(stderr, "raster_probe: bad projection\n");
      return 2;
    }
    std::optional<GeographicClipBounds> clip;
    if (inv.contains("clip")) {
      const json& b = inv["clip"];
      clip = GeographicClipBounds{b.at(0), b.at(1), b.at(2), b.at(3)};
    }
    s.inverse_grid = InverseRasterLookup{lats, lons, *proj, clip};
  }
  write_raw(fill_map_raster(map, s, req.at("width"), req.at("height")));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "feather" && argc == 4) {
    return feather(static_cast<std::uint32_t>(std::stoul(argv[2])), static_cast<std::uint32_t>(std::stoul(argv[3])));
  }
  if (mode == "fill" && argc == 2) return fill();
  std::fprintf(stderr, "usage: raster_probe feather W H < rgba | raster_probe fill < request.json\n");
  return 2;
}
