#pragma once
// The map domain a product renders: a slug and its longitude/latitude box. Product lanes carry
// it from the request to every map; the place labels read its slug (which plan) and its box
// (which cities).

#include <string>

#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_presentation {

struct DomainSpec {
  std::string slug;
  double west = 0.0;   // degrees east
  double east = 0.0;   // degrees east; below west when the box crosses the antimeridian
  double south = 0.0;  // degrees north
  double north = 0.0;  // degrees north

  velmora_render::GeographicBounds bounds() const noexcept { return {west, east, south, north}; }

  bool operator==(const DomainSpec&) const = default;
};

}  // namespace velmora_presentation
