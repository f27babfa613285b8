#pragma once
// What the presentation probes share: a file's bytes, the projector as JSON and the smooth
// synthetic 2 m temperature they draw maps with.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora_render/geo/projection.hpp"

namespace velmora_probe {

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The projector's kind and the constants the probes' tests check.
inline nlohmann::json projector_json(const velmora_render::ProjectionProjector& projector) {
  namespace vr = velmora_render;
  nlohmann::json out = {{"kind", vr::projection_name(projector.kind())}};
  if (const auto* l = projector.get<vr::LambertConformal>()) {
    out["parallels"] = {l->standard_parallel_1, l->standard_parallel_2};
    out["central_meridian"] = l->central_meridian;
    out["reference_latitude"] = l->reference_latitude;
  } else if (const auto* p = projector.get<vr::ProjectionProjector::PlateCarree>()) {
    out["central_meridian"] = p->central_meridian;
  } else if (const auto* s = projector.get<vr::ProjectionProjector::PolarStereographic>()) {
    out["central_meridian"] = s->central_meridian;
    out["scale_k"] = s->scale_k;
    out["south_pole"] = s->south_pole;
  }
  return out;
}

// A smooth 2 m temperature (degrees F) from latitude and longitude, one value a grid node.
inline std::vector<float> synthetic_temperature_f(const std::vector<float>& lat, const std::vector<float>& lon) {
  std::vector<float> values(lat.size());
  for (std::size_t i = 0; i < lat.size(); ++i) {
    values[i] = static_cast<float>(105.0 - 1.4 * std::fabs(lat[i]) + 12.0 * std::sin(lon[i] * 3.14159265 / 45.0));
  }
  return values;
}

}  // namespace velmora_probe
