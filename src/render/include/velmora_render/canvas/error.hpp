#pragma once
// The renderer's error: one variant per way request validation, panel layout, contour
// geometry or file writing can refuse. Drawing itself never fails.
//
// Every variant has one fixed message (`to_string`) and one debug form (`debug_string`); both
// tables live in error.cpp beside a check that they cover every kind. Variants that wrap an
// image-library or I/O failure keep it as their cause (`source`).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "velmora_core/error_kit.hpp"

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

// The underlying cause of an error: an image-library failure or an operating-system I/O
// failure, kept as its display text.
struct ErrorSource {
  enum class Kind : std::uint8_t { Image, Io };
  Kind kind = Kind::Image;
  std::string message;

  static ErrorSource image(std::string message) { return {Kind::Image, std::move(message)}; }
  // "{system text} (os error {code})", the form every I/O message of the system uses.
  static ErrorSource os(int error_number);
  static ErrorSource io(const std::error_code& error);
  // Debug form: Image("...") or Io("...").
  std::string debug_string() const;
  bool operator==(const ErrorSource&) const = default;
};

// Payload records, one per kind, named after the kind.
namespace render_error {
struct InvalidGridShape {
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool operator==(const InvalidGridShape&) const = default;
};
struct LayerShapeMismatch {
  const char* layer = "";  // a static name
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const LayerShapeMismatch& o) const {
    return std::string_view(layer) == o.layer && expected == o.expected && actual == o.actual;
  }
};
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
struct ContourTopology {
  std::string message;  // the contour engine's error text
  bool operator==(const ContourTopology&) const = default;
};
struct InvalidPanelLayout {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::uint32_t panel_width = 0;
  std::uint32_t panel_height = 0;
  bool operator==(const InvalidPanelLayout&) const = default;
};
struct PanelLayoutOverflow {
  bool operator==(const PanelLayoutOverflow&) const = default;
};
struct TooManyPanels {
  std::size_t actual = 0;
  std::size_t capacity = 0;
  bool operator==(const TooManyPanels&) const = default;
};
struct PanelSizeMismatch {
  std::size_t index = 0;
  std::uint32_t expected_width = 0;
  std::uint32_t expected_height = 0;
  std::uint32_t actual_width = 0;
  std::uint32_t actual_height = 0;
  bool operator==(const PanelSizeMismatch&) const = default;
};
struct DecodeRenderedPng {
  ErrorSource source;
  bool operator==(const DecodeRenderedPng&) const = default;
};
struct ComposePanel {
  std::size_t index = 0;
  ErrorSource source;
  bool operator==(const ComposePanel&) const = default;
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

  // The cause: the image error of DecodeRenderedPng and ComposePanel, the I/O error of
  // WriteFile; nullptr for every other variant.
  const ErrorSource* source() const;
};

// The variant's name ("InvalidGridShape", ...).
const char* variant_name(VelmoraRenderErrorKind kind);
// The display form, e.g. "panel count 5 exceeds layout capacity 4".
std::string to_string(const VelmoraRenderError& error);
// The debug form with variant and member names, e.g. "TooManyPanels { actual: 5, capacity: 4 }",
// "ContourTopology(\"...\")", "PanelLayoutOverflow".
std::string debug_string(const VelmoraRenderError& error);

}  // namespace velmora_render
