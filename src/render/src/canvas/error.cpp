/*
 * Builds readable and debug texts for canvas errors and their nested sources. to_string and
 * debug_string dispatch on the CanvasError payload variant through two visitors: one writes a
 * sentence, the other a struct-like listing of every field. ErrorSource turns OS error numbers and
 * std::error_code values into an Io source whose message carries the system text.
 */
#include "velmora_render/canvas/error.hpp"

#include <cstring>
#include <string>

#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

using std::to_string;

// Fails to compile unless ComposePanel is the last kind and kCanvasErrorKindCount counts every
// kind up to it; std::visit below also needs one overload per payload alternative in both
// visitors.
static_assert(static_cast<std::size_t>(CanvasErrorKind::ComposePanel) + 1 == kCanvasErrorKindCount,
              "every error kind has exactly one payload alternative");

namespace e = render_error;

// Sentence-style messages; a nested source contributes only its message text, not its kind.
struct MessageVisitor {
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
};

// Lists each payload's fields by name; nested sources go through ErrorSource::debug_string, which
// adds their kind.
struct DebugVisitor {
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
};

}  // namespace

ErrorSource ErrorSource::os(int error_number) {
  // The strerror text is copied into a std::string at once, then the number is appended, so error
  // 2 reads as its system text followed by " (os error 2)".
  return {Kind::Io, std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")"};
}

ErrorSource ErrorSource::io(const std::error_code& error) {
  // System and generic category codes reuse os() so their text has the same errno form; codes from
  // other categories keep their own message without a number.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os(error.value());
  return {Kind::Io, error.message()};
}

std::string ErrorSource::debug_string() const {
  // Image sources print as Image(...) and every other kind as Io(...), around the message passed
  // through quote_debug.
  return std::string(kind == Kind::Image ? "Image(" : "Io(") + velmora_core::text::quote_debug(message) + ")";
}

std::string to_string(const CanvasError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const CanvasError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_render
