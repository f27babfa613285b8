#pragma once
// The renderer's error, the one its callers see: one variant per way request validation, panel
// layout, contour geometry or file writing can refuse. Drawing itself never fails.
//
// The lower layers declare the errors they raise (CanvasError, GeoError, LayersError) and their
// payload records; this error holds those records beside the map layer's own and lifts each
// lower error implicitly, so a lower layer's failure returns through the renderer's functions
// unchanged: the same record, the same message (`to_string`) and debug form (`debug_string`),
// under the renderer's kind. The map layer's own texts live in error.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/error_kit.hpp"
#include "velmora_render/canvas/error.hpp"
#include "velmora_render/geo/error.hpp"
#include "velmora_render/layers/error.hpp"

namespace velmora_render {

// Kinds in declaration order; the numeric value is the variant's position.
enum class VelmoraRenderErrorKind : std::uint8_t {
  InvalidGridShape = 0,
  LayerShapeMismatch = 1,
  OverlayGridMismatch = 2,
  DegenerateProjectedGrid = 3,
  InvalidProjectedGrid = 4,
  ContourTopology = 5,
  InvalidPanelLayout = 6,
  PanelLayoutOverflow = 7,
  TooManyPanels = 8,
  PanelSizeMismatch = 9,
  DecodeRenderedPng = 10,
  ComposePanel = 11,
  WriteFile = 12,
  InvalidCanvasSize = 13,
  CanvasOverMemory = 14,
};
inline constexpr std::size_t kVelmoraRenderErrorKindCount = 15;

// The map layer's payload records, one per kind, named after the kind.
namespace render_error {
struct OverlayGridMismatch {
  const char* layer = "";  // a static name
  bool operator==(const OverlayGridMismatch& o) const { return std::string_view(layer) == o.layer; }
};
struct DegenerateProjectedGrid {
  bool operator==(const DegenerateProjectedGrid&) const = default;
};
struct InvalidProjectedGrid {
  bool operator==(const InvalidProjectedGrid&) const = default;
};
struct WriteFile {
  std::string path;  // as displayed
  ErrorSource source;
  bool operator==(const WriteFile&) const = default;
};
// A canvas the renderer refuses before allocating it: a side of 0, or more than max_pixels
// pixels once multiplied by the effective supersample factor.
struct InvalidCanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t supersample_factor = 1;
  std::uint64_t max_pixels = 0;
  bool operator==(const InvalidCanvasSize&) const = default;
};
// A canvas the renderer refuses before allocating it because rendering it on `renders` workers
// at once would need more memory than `limit_bytes` (half the physical memory).
struct CanvasOverMemory {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t supersample_factor = 1;
  std::uint64_t renders = 1;         // renders in flight at once
  std::uint64_t estimate_bytes = 0;  // all of them together
  std::uint64_t limit_bytes = 0;
  bool operator==(const CanvasOverMemory&) const = default;
};
}  // namespace render_error

class VelmoraRenderError
    : public velmora_core::VariantError<
          VelmoraRenderErrorKind, render_error::InvalidGridShape, render_error::LayerShapeMismatch,
          render_error::OverlayGridMismatch, render_error::DegenerateProjectedGrid, render_error::InvalidProjectedGrid,
          render_error::ContourTopology, render_error::InvalidPanelLayout, render_error::PanelLayoutOverflow,
          render_error::TooManyPanels, render_error::PanelSizeMismatch, render_error::DecodeRenderedPng,
          render_error::ComposePanel, render_error::WriteFile, render_error::InvalidCanvasSize,
          render_error::CanvasOverMemory> {
 public:
  // Implicit from any payload record, so `return render_error::TooManyPanels{5, 4};` works
  // where a VelmoraRenderError is expected.
  using VariantError::VariantError;
  // A lower layer's error, lifted: the same record under the renderer's kind. Implicit, so a
  // lower layer's error returns where a VelmoraRenderError is expected.
  VelmoraRenderError(const CanvasError& error);  // NOLINT: implicit on purpose
  VelmoraRenderError(const GeoError& error);     // NOLINT: implicit on purpose
  VelmoraRenderError(const LayersError& error);  // NOLINT: implicit on purpose

  // The cause: the image error of DecodeRenderedPng and ComposePanel, the I/O error of
  // WriteFile; nullptr for every other variant.
  const ErrorSource* source() const;

  // Equal when both hold the same record; a lower layer's error compares as it is lifted.
  friend bool operator==(const VelmoraRenderError& a, const VelmoraRenderError& b) {
    return a.payload() == b.payload();
  }
};

// The renderer's kind of each kind of a lower layer: the kind its errors take when lifted.
VelmoraRenderErrorKind lift_kind(CanvasErrorKind kind);
VelmoraRenderErrorKind lift_kind(GeoErrorKind kind);
VelmoraRenderErrorKind lift_kind(LayersErrorKind kind);
// A lower layer's kind equals the renderer's kind it lifts to.
inline bool operator==(CanvasErrorKind kind, VelmoraRenderErrorKind lifted) { return lift_kind(kind) == lifted; }
inline bool operator==(GeoErrorKind kind, VelmoraRenderErrorKind lifted) { return lift_kind(kind) == lifted; }
inline bool operator==(LayersErrorKind kind, VelmoraRenderErrorKind lifted) { return lift_kind(kind) == lifted; }

// The variant's name ("InvalidGridShape", ...).
const char* variant_name(VelmoraRenderErrorKind kind);
// The display form, e.g. "panel count 5 exceeds layout capacity 4".
std::string to_string(const VelmoraRenderError& error);
// The debug form with variant and member names, e.g. "TooManyPanels { actual: 5, capacity: 4 }",
// "ContourTopology(\"...\")", "PanelLayoutOverflow".
std::string debug_string(const VelmoraRenderError& error);

}  // namespace velmora_render
