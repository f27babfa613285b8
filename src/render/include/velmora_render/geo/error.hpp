#pragma once
// The geo layer's error: a field or grid whose shape its arrays do not fill. Its message
// (`to_string`) and debug form (`debug_string`) live in error.cpp; the renderer's error
// (map/error.hpp) lifts it as it is.

#include <cstddef>
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"

namespace velmora_render {

// The numeric value is the variant's position.
enum class GeoErrorKind : std::uint8_t {
  InvalidGridShape = 0,
};

// Payload records, one per kind, named after the kind (canvas/error.hpp tells why they share
// one namespace).
namespace render_error {
struct InvalidGridShape {
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool operator==(const InvalidGridShape&) const = default;
};
}  // namespace render_error

// Alternatives in the order of GeoErrorKind; implicit from any payload record.
class GeoError : public velmora_core::VariantError<GeoErrorKind, render_error::InvalidGridShape> {
 public:
  using VariantError::VariantError;
};
inline constexpr std::size_t kGeoErrorKindCount = GeoError::kKindCount;

// The display form, e.g. "invalid grid shape: nx=3, ny=4".
std::string to_string(const GeoError& error);
// The debug form, e.g. "InvalidGridShape { nx: 3, ny: 4 }".
std::string debug_string(const GeoError& error);

}  // namespace velmora_render
