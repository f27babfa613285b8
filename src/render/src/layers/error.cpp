/*
 * Turns a LayersError into text in two forms by visiting its payload variant: to_string gives a
 * readable sentence, and debug_string gives a struct-like form with string fields quoted by
 * quote_debug.
 */
#include "velmora_render/layers/error.hpp"

#include <string>

#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

using std::to_string;
using velmora_core::text::quote_debug;

// This check holds only while ContourTopology is the last kind. std::visit in to_string and
// debug_string also fails to compile if either visitor lacks an overload for a payload
// alternative, so a new kind needs a case in both visitors.
static_assert(static_cast<std::size_t>(LayersErrorKind::ContourTopology) + 1 == kLayersErrorKindCount,
              "every error kind has exactly one payload alternative");

namespace e = render_error;

struct MessageVisitor {
  std::string operator()(const e::LayerShapeMismatch& v) const {
    return std::string("field grid shape does not match render layer length for ") + v.layer + ": expected " +
           to_string(v.expected) + ", got " + to_string(v.actual);
  }
  std::string operator()(const e::ContourTopology& v) const {
    return "failed to build projected contour topology: " + v.message;
  }
};

struct DebugVisitor {
  std::string operator()(const e::LayerShapeMismatch& v) const {
    return "LayerShapeMismatch { layer: " + quote_debug(v.layer) + ", expected: " + to_string(v.expected) +
           ", actual: " + to_string(v.actual) + " }";
  }
  std::string operator()(const e::ContourTopology& v) const {
    return "ContourTopology(" + quote_debug(v.message) + ")";
  }
};

}  // namespace

std::string to_string(const LayersError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const LayersError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_render
