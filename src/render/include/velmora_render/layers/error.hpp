#pragma once
// The data layers' error: a layer whose arrays do not match its field, or contour geometry the
// contour engine refuses. Messages (`to_string`) and debug forms (`debug_string`) live in
// error.cpp; the renderer's error (map/error.hpp) lifts it as it is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/error_kit.hpp"

namespace velmora_render {

// Kinds in declaration order; the numeric value is the variant's position.
enum class LayersErrorKind : std::uint8_t {
  LayerShapeMismatch = 0,
  ContourTopology = 1,
};

// Payload records, one per kind, named after the kind (canvas/error.hpp tells why they share
// one namespace).
namespace render_error {
struct LayerShapeMismatch {
  const char* layer = "";  // a static name
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const LayerShapeMismatch& o) const {
    return std::string_view(layer) == o.layer && expected == o.expected && actual == o.actual;
  }
};
struct ContourTopology {
  std::string message;  // the contour engine's error text
  bool operator==(const ContourTopology&) const = default;
};
}  // namespace render_error

// Alternatives in the order of LayersErrorKind; implicit from any payload record.
class LayersError : public velmora_core::VariantError<LayersErrorKind, render_error::LayerShapeMismatch,
                                                      render_error::ContourTopology> {
 public:
  using VariantError::VariantError;
};
inline constexpr std::size_t kLayersErrorKindCount = LayersError::kKindCount;

// The display form, e.g. "failed to build projected contour topology: ...".
std::string to_string(const LayersError& error);
// The debug form, e.g. "ContourTopology(\"...\")".
std::string debug_string(const LayersError& error);

}  // namespace velmora_render
