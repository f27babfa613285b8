#pragma once
// The canvas layer's error: one variant per way panel layout, panel composition or decoding a
// rendered image can refuse. Drawing itself never fails.
//
// Each render layer declares the errors it raises (geo/error.hpp, layers/error.hpp); the one the
// renderer's callers see, VelmoraRenderError (map/error.hpp), is made of their payload records
// and lifts each of them. Every variant has one fixed message (`to_string`) and one debug form
// (`debug_string`); both tables live in error.cpp beside a check that they cover every kind.
// Variants that wrap an image-library or I/O failure keep it as their cause (`ErrorSource`).

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_render {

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

// Kinds in declaration order; the numeric value is the variant's position.
enum class CanvasErrorKind : std::uint8_t {
  InvalidPanelLayout = 0,
  PanelLayoutOverflow = 1,
  TooManyPanels = 2,
  PanelSizeMismatch = 3,
  DecodeRenderedPng = 4,
  ComposePanel = 5,
};

// Payload records, one per kind, named after the kind. The records of every render layer
// share this namespace: the renderer's error holds them as they are.
namespace render_error {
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
}  // namespace render_error

// Alternatives in the order of CanvasErrorKind; implicit from any payload record, so
// `return render_error::TooManyPanels{5, 4};` works where a CanvasError is expected.
class CanvasError : public velmora_core::VariantError<CanvasErrorKind, render_error::InvalidPanelLayout,
                                                      render_error::PanelLayoutOverflow, render_error::TooManyPanels,
                                                      render_error::PanelSizeMismatch, render_error::DecodeRenderedPng,
                                                      render_error::ComposePanel> {
 public:
  using VariantError::VariantError;
};
inline constexpr std::size_t kCanvasErrorKindCount = CanvasError::kKindCount;

// The display form, e.g. "panel count 5 exceeds layout capacity 4".
std::string to_string(const CanvasError& error);
// The debug form with variant and member names, e.g. "TooManyPanels { actual: 5, capacity: 4 }".
std::string debug_string(const CanvasError& error);

}  // namespace velmora_render
