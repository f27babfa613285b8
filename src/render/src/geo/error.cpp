/*
 * Turns a GeoError into text by visiting its payload variant: to_string gives a readable message,
 * and debug_string gives a struct-like form with field names.
 */
#include "velmora_render/geo/error.hpp"

#include <string>

namespace velmora_render {
namespace {

using std::to_string;

// This ties the kind count to InvalidGridShape being the last kind, so adding a kind breaks the
// build until this file changes.
static_assert(static_cast<std::size_t>(GeoErrorKind::InvalidGridShape) + 1 == kGeoErrorKindCount,
              "every error kind has exactly one payload alternative");

namespace e = render_error;

struct MessageVisitor {
  std::string operator()(const e::InvalidGridShape& v) const {
    return "invalid grid shape: nx=" + to_string(v.nx) + ", ny=" + to_string(v.ny);
  }
};

struct DebugVisitor {
  std::string operator()(const e::InvalidGridShape& v) const {
    return "InvalidGridShape { nx: " + to_string(v.nx) + ", ny: " + to_string(v.ny) + " }";
  }
};

}  // namespace

std::string to_string(const GeoError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const GeoError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_render
