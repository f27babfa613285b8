#include "velmora_render/canvas/error.hpp"

#include <array>
#include <cstring>
#include <string>

#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

using std::to_string;
using velmora_core::text::quote_debug;

constexpr std::array<const char*, kVelmoraRenderErrorKindCount> kVariantNames = {
    "InvalidGridShape",  "LayerShapeMismatch", "OverlayGridMismatch", "DegenerateProjectedGrid", "InvalidProjectedGrid",
    "ContourTopology",   "InvalidPanelLayout", "PanelLayoutOverflow", "TooManyPanels",           "PanelSizeMismatch",
    "DecodeRenderedPng", "ComposePanel",       "WriteFile",           "InvalidCanvasSize",       "CanvasOverMemory",
};
static_assert(std::variant_size_v<VelmoraRenderError::Payload> == kVelmoraRenderErrorKindCount,
              "every error kind has exactly one payload alternative");
static_assert(static_cast<std::size_t>(VelmoraRenderErrorKind::CanvasOverMemory) + 1 == kVelmoraRenderErrorKindCount);

namespace e = render_error;

struct MessageVisitor {
  std::string operator()(const e::InvalidGridShape& v) const {
    return "invalid grid shape: nx=" + to_string(v.nx) + ", ny=" + to_string(v.ny);
  }
  std::string operator()(const e::LayerShapeMismatch& v) const {
    return std::string("field grid shape does not match render layer length for ") + v.layer + ": expected " +
           to_string(v.expected) + ", got " + to_string(v.actual);
  }
  std::string operator()(const e::OverlayGridMismatch& v) const {
    return std::string("render request overlay grid does not match base field grid for ") + v.layer;
  }
  std::string operator()(const e::DegenerateProjectedGrid&) const {
    return "render request requires at least two x/y points per dimension";
  }
  std::string operator()(const e::InvalidProjectedGrid&) const {
    return "render request requires matching projected x/y arrays";
  }
  std::string operator()(const e::ContourTopology& v) const {
    return "failed to build projected contour topology: " + v.message;
  }
  std::string operator()(const e::InvalidPanelLayout& v) const {
    return "invalid panel layout: rows=" + to_string(v.rows) + ", columns=" + to_string(v.columns) +
           ", panel_width=" + to_string(v.panel_width) + ", panel_height=" + to_string(v.panel_height);
  }
  std::string operator()(const e::PanelLayoutOverflow&) const {
    return "panel layout dimensions overflowed u32 canvas bounds";
  }
  std::string operator()(const e::TooManyPanels& v) const {
    return "panel count " + to_string(v.actual) + " exceeds layout capacity " + to_string(v.capacity);
  }
  std::string operator()(const e::PanelSizeMismatch& v) const {
    return "panel " + to_string(v.index) + " had size " + to_string(v.actual_width) + "x" + to_string(v.actual_height) +
           ", expected " + to_string(v.expected_width) + "x" + to_string(v.expected_height);
  }
  std::string operator()(const e::DecodeRenderedPng& v) const {
    return "failed to decode rendered PNG into an RGBA image: " + v.source.message;
  }
  std::string operator()(const e::ComposePanel& v) const {
    return "failed to copy panel " + to_string(v.index) + " into the composed canvas: " + v.source.message;
  }
  std::string operator()(const e::WriteFile& v) const {
    return "failed to write rendered PNG to " + v.path + ": " + v.source.message;
  }
  std::string operator()(const e::InvalidCanvasSize& v) const {
    return "invalid canvas size " + to_string(v.width) + "x" + to_string(v.height) + " at supersample factor " +
           to_string(v.supersample_factor) + ": each side must be at least 1 pixel and the rendered canvas at most " +
           to_string(v.max_pixels) + " pixels";
  }
  std::string operator()(const e::CanvasOverMemory& v) const {
    return "canvas " + to_string(v.width) + "x" + to_string(v.height) + " at supersample factor " +
           to_string(v.supersample_factor) + " would need about " + to_string(v.estimate_bytes) + " bytes (" +
           gib(v.estimate_bytes) + ") to render on " + to_string(v.renders) + " render worker" +
           (v.renders == 1 ? "" : "s") + " at once, over the limit of " + to_string(v.limit_bytes) + " bytes (" +
           gib(v.limit_bytes) + "), half the physical memory; ask for a smaller width and height" +
           (v.renders == 1 ? std::string() : std::string(" or fewer render workers (VELMORA_RENDER_THREADS)"));
  }

 private:
  static std::string gib(std::uint64_t bytes) {
    return velmora_core::text::format_float_fixed(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 1) + " GiB";
  }
};

struct DebugVisitor {
  std::string operator()(const e::InvalidGridShape& v) const {
    return "InvalidGridShape { nx: " + to_string(v.nx) + ", ny: " + to_string(v.ny) + " }";
  }
  std::string operator()(const e::LayerShapeMismatch& v) const {
    return "LayerShapeMismatch { layer: " + quote_debug(v.layer) + ", expected: " + to_string(v.expected) +
           ", actual: " + to_string(v.actual) + " }";
  }
  std::string operator()(const e::OverlayGridMismatch& v) const {
    return "OverlayGridMismatch { layer: " + quote_debug(v.layer) + " }";
  }
  std::string operator()(const e::DegenerateProjectedGrid&) const { return "DegenerateProjectedGrid"; }
  std::string operator()(const e::InvalidProjectedGrid&) const { return "InvalidProjectedGrid"; }
  std::string operator()(const e::ContourTopology& v) const {
    return "ContourTopology(" + quote_debug(v.message) + ")";
  }
  std::string operator()(const e::InvalidPanelLayout& v) const {
    return "InvalidPanelLayout { rows: " + to_string(v.rows) + ", columns: " + to_string(v.columns) +
           ", panel_width: " + to_string(v.panel_width) + ", panel_height: " + to_string(v.panel_height) + " }";
  }
  std::string operator()(const e::PanelLayoutOverflow&) const { return "PanelLayoutOverflow"; }
  std::string operator()(const e::TooManyPanels& v) const {
    return "TooManyPanels { actual: " + to_string(v.actual) + ", capacity: " + to_string(v.capacity) + " }";
  }
  std::string operator()(const e::PanelSizeMismatch& v) const {
    return "PanelSizeMismatch { index: " + to_string(v.index) + ", expected_width: " + to_string(v.expected_width) +
           ", expected_height: " + to_string(v.expected_height) + ", actual_width: " + to_string(v.actual_width) +
           ", actual_height: " + to_string(v.actual_height) + " }";
  }
  std::string operator()(const e::DecodeRenderedPng& v) const {
    return "DecodeRenderedPng { source: " + v.source.debug_string() + " }";
  }
  std::string operator()(const e::ComposePanel& v) const {
    return "ComposePanel { index: " + to_string(v.index) + ", source: " + v.source.debug_string() + " }";
  }
  std::string operator()(const e::WriteFile& v) const {
    return "WriteFile { path: " + quote_debug(v.path) + ", source: " + v.source.debug_string() + " }";
  }
  std::string operator()(const e::InvalidCanvasSize& v) const {
    return "InvalidCanvasSize { width: " + to_string(v.width) + ", height: " + to_string(v.height) +
           ", supersample_factor: " + to_string(v.supersample_factor) + ", max_pixels: " + to_string(v.max_pixels) +
           " }";
  }
  std::string operator()(const e::CanvasOverMemory& v) const {
    return "CanvasOverMemory { width: " + to_string(v.width) + ", height: " + to_string(v.height) +
           ", supersample_factor: " + to_string(v.supersample_factor) + ", renders: " + to_string(v.renders) +
           ", estimate_bytes: " + to_string(v.estimate_bytes) + ", limit_bytes: " + to_string(v.limit_bytes) + " }";
  }
};

struct SourceVisitor {
  const ErrorSource* operator()(const e::DecodeRenderedPng& v) const { return &v.source; }
  const ErrorSource* operator()(const e::ComposePanel& v) const { return &v.source; }
  const ErrorSource* operator()(const e::WriteFile& v) const { return &v.source; }
  template <class Other>
  const ErrorSource* operator()(const Other&) const {
    return nullptr;
  }
};

}  // namespace

ErrorSource ErrorSource::os(int error_number) {
  return {Kind::Io, std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")"};
}

ErrorSource ErrorSource::io(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os(error.value());
  return {Kind::Io, error.message()};
}

std::string ErrorSource::debug_string() const {
  return std::string(kind == Kind::Image ? "Image(" : "Io(") + quote_debug(message) + ")";
}

const ErrorSource* VelmoraRenderError::source() const { return std::visit(SourceVisitor{}, payload()); }

const char* variant_name(VelmoraRenderErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const VelmoraRenderError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const VelmoraRenderError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_render
