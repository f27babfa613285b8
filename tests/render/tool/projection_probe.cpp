// Projects points for tests/python/test_projection_pyproj.py, which compares them with pyproj.
//
//   projection_probe forward SPEC < "lat lon" lines   ->  "x y" lines
//   projection_probe inverse SPEC < "x y" lines       ->  "lat lon" lines, or "none"
//
// SPEC: plate_carree:CM | robinson:CM | albers:SP1,SP2,CM,LAT0 | lcc:SP1,SP2,CM,REF |
//       stere:TRUE_LAT,CM,SOUTH(0/1) | merc:TRUE_LAT,CM
// Numbers are printed with 17 significant digits. Polar stereographic inverses use the unit's
// own inverse (the projector's inverse leaves that projection out).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velmora_render/geo/projection.hpp"

namespace {

using namespace velmora_render;

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
  return out;
}

std::optional<ProjectionProjector> parse(const std::string& spec_text) {
  const auto colon = spec_text.find(':');
  const std::string name = spec_text.substr(0, colon);
  const auto v = colon == std::string::npos ? std::vector<double>{} : numbers(spec_text.substr(colon + 1));
  auto need = [&](std::size_t n) { return v.size() == n; };
  std::optional<ProjectionSpec> spec;
  std::optional<double> ref;
  std::optional<double> lon0;
  if (name == "plate_carree" && need(1)) {
    spec = ProjectionSpec{ProjectionSpec::PlateCarree{}};
    lon0 = v[0];
  } else if (name == "robinson" && need(1)) {
    spec = ProjectionSpec{ProjectionSpec::Robinson{v[0]}};
  } else if (name == "albers" && need(4)) {
    spec = ProjectionSpec{ProjectionSpec::AlbersEqualArea{v[0], v[1], v[2], v[3]}};
  } else if (name == "lcc" && need(4)) {
    spec = ProjectionSpec{ProjectionSpec::LambertConformal{v[0], v[1], v[2]}};
    ref = v[3];
  } else if (name == "stere" && need(3)) {
    spec = ProjectionSpec{ProjectionSpec::PolarStereographic{v[0], v[1], v[2] != 0.0}};
  } else if (name == "merc" && need(2)) {
    spec = ProjectionSpec{ProjectionSpec::Mercator{v[0], v[1]}};
  }
  if (!spec) return std::nullopt;
  auto projector = spec->build_projector(ref, lon0, {}, {});
  if (!projector) return std::nullopt;
  return *projector;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: projection_probe forward|inverse SPEC\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto projector = parse(argv[2]);
  if (!projector || (mode != "forward" && mode != "inverse")) {
    std::fprintf(stderr, "projection_probe: bad arguments\n");
    return 2;
  }
  double a = 0;
  double b = 0;
  while (std::scanf("%lf %lf", &a, &b) == 2) {
    if (mode == "forward") {
      const auto xy = projector->project(a, b);
      std::printf("%.17g %.17g\n", xy.x, xy.y);
      continue;
    }
    std::optional<GeoLatLon> ll;
    if (const auto* ps = projector->get<ProjectionProjector::PolarStereographic>()) {
      ll = ps->inverse(a, b);
    } else {
      ll = projector->inverse(a, b);
    }
    if (ll) {
      std::printf("%.17g %.17g\n", ll->latitude, ll->longitude);
    } else {
      std::printf("none\n");
    }
  }
  return 0;
}
